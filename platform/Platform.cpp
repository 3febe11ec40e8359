// POSIX forms of the Windows calls the station code relies on.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace lumo::platform {

std::string toNativePath(const std::string& path)
{
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

bool queryFileStatus(const char* path, FileStatus* status)
{
    if (path == nullptr) return false;
    struct stat info {};
    if (::stat(toNativePath(path).c_str(), &info) != 0) return false;
    if (status != nullptr) {
        status->size = static_cast<std::int64_t>(info.st_size);
        status->lastWriteTime = info.st_mtime;
        status->isDirectory = S_ISDIR(info.st_mode);
    }
    return true;
}

bool fileExists(const char* path)
{
    return path != nullptr && ::access(toNativePath(path).c_str(), F_OK) == 0;
}

void openInput(std::ifstream& stream, const std::string& path, std::ios::openmode mode)
{
    stream.open(toNativePath(path), mode);
}

void openOutput(std::ofstream& stream, const std::string& path, std::ios::openmode mode)
{
    stream.open(toNativePath(path), mode);
}

cv::Mat readImage(const std::string& path, int flags)
{
    // The decoder throws instead of returning empty on some broken headers (an
    // image too large to allocate); callers treat both as an undecodable file.
    try {
        return cv::imread(toNativePath(path), flags);
    } catch (const std::exception&) {
        return cv::Mat();
    }
}

bool writeImage(const std::string& path, const cv::Mat& image)
{
    return cv::imwrite(toNativePath(path), image);
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return std::rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

bool removeFile(const std::string& path)
{
    return std::remove(toNativePath(path).c_str()) == 0;
}

namespace {

// Advice to the kernel on the whole pages inside [begin, end); madvise takes
// whole pages only, so a partial first or last page is left as it is.
void adviseWholePages(const void* begin, const void* end, int advice)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (begin == nullptr || pageSize <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace

void adviseHugePages(void* block, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    adviseWholePages(block, static_cast<char*>(block) + bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void discardPages(const void* begin, const void* end)
{
#if defined(MADV_DONTNEED)
    adviseWholePages(begin, end, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

void Sleep(unsigned long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int localtime_s(std::tm* out, const std::time_t* t)
{
    if (out == nullptr || t == nullptr) return EINVAL;
    return ::localtime_r(t, out) != nullptr ? 0 : errno;
}

}  // namespace lumo::platform
