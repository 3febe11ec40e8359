// File write times through Boost.Filesystem on the native path, and their text.
#include "core/TimeText.h"

#include <boost/filesystem.hpp>

#include "platform/Platform.h"

namespace {

// Both write-time queries convert their path here, so they look at the same native file; null
// becomes the empty path.
boost::filesystem::path nativePath(const char* path)
{
    return boost::filesystem::path(lumo::platform::toNativePath(path != nullptr ? path : ""));
}

}  // namespace

std::string formatTime(std::time_t t)
{
    std::tm local{};
    lumo::platform::localtime_s(&local, &t);
    char buffer[80];
    // strftime returns the number of characters written, 19 for a four-digit year, and the string
    // is built from that count.
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}

std::time_t getFileLastWriteTime(const char* path) { return boost::filesystem::last_write_time(nativePath(path)); }

bool queryLastWriteTime(const char* path, std::time_t& time)
{
    boost::system::error_code error;
    const std::time_t t = boost::filesystem::last_write_time(nativePath(path), error);
    if (error) return false;
    // Assigned only after success, so the caller's value survives a failed query.
    time = t;
    return true;
}
