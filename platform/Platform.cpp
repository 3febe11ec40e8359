// POSIX forms of the Windows calls the station code relies on.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/GrayPng.h"

namespace lumo::platform {

std::string toNativePath(const std::string& path)
{
    std::string native;
    native.reserve(path.size());
    for (const char c : path) {
        const bool separator = c == '\\' || c == '/';
        if (!separator) {
            native.push_back(c);
        } else if (native.empty() || native.back() != '/') {
            native.push_back('/');
        }
    }
    return native;
}

FileCallCounts& fileCallCounts()
{
    static FileCallCounts counts;
    return counts;
}

bool queryFileStatus(const char* path, FileStatus* status)
{
    fileCallCounts().statusQueries.fetch_add(1, std::memory_order_relaxed);
    if (path == nullptr) return false;
    struct stat info {};
    if (::stat(toNativePath(path).c_str(), &info) != 0) return false;
    if (status != nullptr) {
        status->size = static_cast<std::int64_t>(info.st_size);
        status->lastWriteTime = info.st_mtime;
        status->isDirectory = S_ISDIR(info.st_mode);
        status->isRegularFile = S_ISREG(info.st_mode);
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

InputFile::~InputFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& path)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(toNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<std::int64_t>(info.st_size);
    return true;
}

long InputFile::read(void* buffer, std::size_t bytes)
{
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, bytes);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

bool InputFile::readFully(void* buffer, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        const long got = read(static_cast<std::uint8_t*>(buffer) + done, bytes - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

cv::Mat readImage(const std::string& path, int flags)
{
    // The decoder throws instead of returning empty on some broken headers (an
    // image too large to allocate); callers treat both as an undecodable file.
    fileCallCounts().imageReads.fetch_add(1, std::memory_order_relaxed);
    try {
        return cv::imread(toNativePath(path), flags);
    } catch (const std::exception&) {
        return cv::Mat();
    }
}

namespace {

// The whole file in one buffer; false when it cannot be opened, is no regular
// file, is too large for the fast path or cannot be read to its end.
bool readWholeFile(const std::string& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size)
{
    InputFile file;
    if (!file.open(path) || file.size() >= kLargestGrayPngFile) return false;
    size = static_cast<std::size_t>(file.size());
    bytes.reset(new std::uint8_t[size > 0 ? size : 1]);
    return file.readFully(bytes.get(), size);
}

}  // namespace

cv::Mat readGrayImage(const std::string& path)
{
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    try {
        if (readWholeFile(path, bytes, size)) {
            cv::Mat image;
            switch (decodeGrayPng(bytes.get(), size, image)) {
            case GrayPngResult::Decoded:
                return image;
            case GrayPngResult::Corrupt:
                return cv::Mat();
            case GrayPngResult::Unsupported:
                break;
            }
        }
    } catch (const std::exception&) {
        // no memory for the file or the image: as undecodable as a broken one
        return cv::Mat();
    }
    bytes.reset();
    return readImage(path, cv::IMREAD_GRAYSCALE);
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
