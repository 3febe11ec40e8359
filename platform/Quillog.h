// Quillog: the station's file logger. One line per call, appended to the named
// log file (relative to the working directory); the folder is created on demand.
// Nothing here ever throws into the caller.
#pragma once

#include <string>

#include "platform/QuillogExport.h"

class QUILLOG_EXPORT Quillog {
public:
    // Appends "time<TAB>thread<TAB>tag<TAB>message" to logFile. Line breaks and
    // tabs inside tag or message are written as spaces so one call stays one line.
    static void put(const std::string& logFile, const std::string& tag, const std::string& message);

    // Every library line goes to the inspection product's log.
    static void put(const std::string& tag, const std::string& message)
    {
        static const std::string logFile = "DebugMessage/Tarvel.log";
        put(logFile, tag, message);
    }

    // Makes sure everything put so far has reached its file.
    static void sync();
};
