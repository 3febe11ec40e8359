// A file's last write time and the text in which the reload guards compare it.
#pragma once

#include <ctime>
#include <string>

// Local time as "%Y-%m-%d %H:%M:%S", so writes within one second compare equal.
std::string formatTime(std::time_t t);

// The file's last write time; throws the file-system library's exception when unreadable.
std::time_t getFileLastWriteTime(const char* path);

// The same time without an exception: false when it cannot be read, for
// instance when the file was renamed away a moment before.
bool queryLastWriteTime(const char* path, std::time_t& time);
