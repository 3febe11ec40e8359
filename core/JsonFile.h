// JSON files and the reload guard. Every loader reads its file through
// loadWithLastWriteTimeChecking, which skips the read when the record already
// holds that file (same path text, same last-write second, and no write in that
// second can have followed the read).
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

// The memory of the reload guard, heading (or closing) every loaded record.
struct FileLoadRecord {
    bool loaded = false;
    std::string path;           // path of the last successful load, byte for byte
    std::string lastWriteTime;  // the file's write time at that load, as formatTime writes it
};

// What a reload guard knows of a data file's write time.
struct FileWriteTime {
    std::string text;      // as formatTime writes it
    bool settled = false;  // the write time lies in a second that is already over
};

// The file's status and write time, for a reload guard. False, and never an
// exception, when the file is missing, is not a regular file (a folder, or a
// FIFO whose reader would wait for a writer) or vanishes before its write time
// can be read: a guard treats all of these as a missing file.
bool queryFileWriteTime(const char* path, FileWriteTime& writeTime);

// Times are compared to the second, so a write later in the second in which
// the files were read would go unseen. A load of files whose second was not
// over (`settled` false) is therefore remembered as unsettled, apart from the
// record: the host reads the record, which holds the plain time text. The
// next request reads such files once more. That read settles the load when
// the guards' clock has passed the second of the unsettled one: the files had
// that time text then already, so their writer has finished that second and
// any later write shows as a new text. A file dated ahead of the clock is thus
// read twice, not at every request.

// True when record holds a load that was unsettled when it was made and is to
// be read once more, although its path and time text are unchanged.
bool loadIsUnsettled(const FileLoadRecord& record);

// A successful load of the files named by path (one path, or several
// concatenated) with this time text: record holds them from now on. second is
// the guards' clock read after the files' write times were queried.
void rememberLoad(FileLoadRecord& record, const std::string& path, const std::string& time, bool settled,
                  std::time_t second);

// The clock by which the guards tell whether a write time's second is over:
// the system's, in whole seconds. A test replaces it to step through seconds
// without sleeping; the previous clock is returned.
using GuardClock = std::time_t (*)();
std::time_t guardClock();
GuardClock replaceGuardClock(GuardClock clock);

// Reads a file into the object behind data; may throw.
using FileLoader = bool (*)(const char* path, void* data);

// Loads path through loader unless record says it holds that unchanged file.
// A standard exception of the loader becomes a failed load with its text logged.
// A file that is missing, not a regular file, or gone before its write time is
// read is reported as not existing.
bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data);

// Parses the whole file (tried once more under its gb2312 name) and replaces j
// by its value; a parse error throws and leaves j as it was.
bool loadJsonFile(const char* path, json& j);

// Writes j indented by 4 with a final line break. The text is produced before
// the file is touched and replaces it in one rename, so a failed save leaves an
// existing file whole. Exceptions of the JSON serialiser pass to the caller.
bool saveJsonFile(const char* path, const json& j);

// The file's last write time; throws the file-system library's exception when unreadable.
std::time_t getFileLastWriteTime(const char* path);

// Local time as "%Y-%m-%d %H:%M:%S", so writes within one second compare equal.
std::string formatTime(std::time_t t);

std::string utf8ToGb2312(const char* text);
std::string gb2312ToUtf8(const char* text);
