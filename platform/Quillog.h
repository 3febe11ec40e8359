// Quillog: the station's file logger. One line per call, appended to the named
// log file (relative to the working directory); the folder is created on demand.
// Nothing here ever throws into the caller.
#pragma once

#include <string>
#include <vector>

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

    // The lines put would append for each message in turn, written to the
    // file at once: one look at the file and one write for all of them, for
    // a caller with many lines ready (a thousand lines one by one take
    // milliseconds). Lines another thread puts meanwhile come before or
    // after them, never between.
    static void put(const std::string& logFile, const std::string& tag, const std::vector<std::string>& messages);
    // Into the inspection product's log, as the single put. The name is made
    // anew on each call: a static here would be one more name the library
    // exports, and a caller with many lines calls once.
    static void put(const std::string& tag, const std::vector<std::string>& messages)
    {
        put("DebugMessage/Tarvel.log", tag, messages);
    }

    // Makes sure everything put so far has reached its file.
    static void sync();
};
