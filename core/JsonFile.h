// JSON files and the reload guard. Every loader reads its file through
// loadWithLastWriteTimeChecking, which skips the read when the record already
// holds that file (same path text, same last-write second).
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

// Reads a file into the object behind data; may throw.
using FileLoader = bool (*)(const char* path, void* data);

// Loads path through loader unless record says it holds that unchanged file.
// A standard exception of the loader becomes a failed load with its text logged.
bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data);

// The status query and the write-time text of a file a reload guard keeps;
// false when the status cannot be queried, and the file counts as missing.
// Shared by the guard of single files and the guard over the reference streams.
bool queryGuardedWriteTime(const char* path, std::string& writeTime);

// Parses the whole file (tried once more under its gb2312 name); a parse error throws.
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
