// JSON files and the reload guard. Every loader reads its file through
// loadWithLastWriteTimeChecking, which skips the read when the record already
// holds that file (same path text, same last-write second, and that second was
// over when the file was read).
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
                                // (marked when that second was not over: rememberedWriteTime)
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

// The time text a guard remembers after a successful load of files with this
// write time text. Times are compared to the second, so a write later in the
// second in which the file was read would go unseen: while that second is not
// over (`settled` false), the text is marked so that no later query equals it
// and the next request reads the files again.
std::string rememberedWriteTime(const std::string& text, bool settled);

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
