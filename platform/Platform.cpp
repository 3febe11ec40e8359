// POSIX forms of the Windows calls the station code relies on.
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <new>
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

bool fileExists(const char* path) { return path != nullptr && ::access(toNativePath(path).c_str(), F_OK) == 0; }

namespace {

// A FIFO (or a device) opened the usual way waits for its other end, for ever
// when none comes, and the caller may hold a request's lock meanwhile. So every
// file is opened without waiting and kept only when it is a regular file; for
// the reads and writes that follow, the descriptor waits as usual again.
// -1 when the file cannot be opened or is no regular file.
int openRegularFile(const std::string& native, int access, struct stat& info)
{
    const int fd = ::open(native.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A name that leads to the very file open on fd, whatever its own name leads
// to by now, for the callers that can only open by name; empty where the
// system offers none (no /proc).
std::string descriptorName(int fd, const struct stat& info)
{
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
        return std::string();
    }
    return name;
}

// Opens stream on the regular file named by path, with the access it needs
// for the check; a FIFO or anything else leaves the stream unopened, with
// its failbit set as after any failed open.
template <typename Stream>
void openRegularStream(Stream& stream, const std::string& path, int access, std::ios::openmode mode)
{
    const std::string native = toNativePath(path);
    struct stat info {};
    const int fd = openRegularFile(native, access, info);
    if (fd < 0) {
        stream.setstate(std::ios::failbit);
        return;
    }
    const std::string same = descriptorName(fd, info);
    // Without /proc the checked name is opened again: only a file swapped in
    // between the two opens escapes the check.
    stream.open(same.empty() ? native : same, mode);
    ::close(fd);
}

}  // namespace

void openInput(std::ifstream& stream, const std::string& path, std::ios::openmode mode)
{
    openRegularStream(stream, path, O_RDONLY, mode);
}

void openOutput(std::ofstream& stream, const std::string& path, std::ios::openmode mode)
{
    // Created here if need be, as the stream would; the stream then truncates it when asked.
    openRegularStream(stream, path, O_WRONLY | O_CREAT, mode);
}

InputFile::~InputFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& path)
{
    if (fd_ >= 0) ::close(fd_);
    struct stat info {};
    fd_ = openRegularFile(toNativePath(path), O_RDONLY, info);
    if (fd_ < 0) return false;
    size_ = static_cast<std::int64_t>(info.st_size);
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::string InputFile::sameFileName() const
{
    if (fd_ < 0) return std::string();
    struct stat info {};
    info.st_dev = static_cast<dev_t>(device_);
    info.st_ino = static_cast<ino_t>(inode_);
    return descriptorName(fd_, info);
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

namespace {

// cv::imread of a file already opened and found regular. The decoder opens by
// name, so it is given the name of the open file itself: a FIFO put in place
// of the file meanwhile is never opened. The decoder throws instead of
// returning empty on some broken headers (an image too large to allocate);
// callers treat both as an undecodable file.
cv::Mat decodeOpenedImage(const InputFile& file, const std::string& path, int flags)
{
    fileCallCounts().imageReads.fetch_add(1, std::memory_order_relaxed);
    const std::string same = file.sameFileName();
    try {
        return cv::imread(same.empty() ? toNativePath(path) : same, flags);
    } catch (const std::exception&) {
        return cv::Mat();
    }
}

// The whole of an open file in one buffer; false when it is too large for the
// fast path or cannot be read to its end.
bool readWholeFile(InputFile& file, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size)
{
    if (file.size() >= kLargestGrayPngFile) return false;
    size = static_cast<std::size_t>(file.size());
    bytes.reset(new std::uint8_t[size > 0 ? size : 1]);
    return file.readFully(bytes.get(), size);
}

}  // namespace

cv::Mat readImage(const std::string& path, int flags)
{
    InputFile file;
    if (!file.open(path)) return cv::Mat();
    return decodeOpenedImage(file, path, flags);
}

cv::Mat readGrayImage(const std::string& path)
{
    InputFile file;
    if (!file.open(path)) return cv::Mat();  // missing, or no regular file: read as missing
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    try {
        if (readWholeFile(file, bytes, size)) {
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
    return decodeOpenedImage(file, path, cv::IMREAD_GRAYSCALE);
}

bool writeImage(const std::string& path, const cv::Mat& image) { return cv::imwrite(toNativePath(path), image); }

bool replaceFile(const std::string& from, const std::string& to)
{
    return std::rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

bool removeFile(const std::string& path) { return std::remove(toNativePath(path).c_str()) == 0; }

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

namespace {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    if (bytes > SIZE_MAX - (unit - 1)) throw std::bad_alloc();
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

PageBlock::PageBlock(std::size_t bytes)
{
#if defined(MAP_ANONYMOUS) && defined(MADV_HUGEPAGE)
    // Mapped with a huge page to spare, then trimmed to an aligned run: the
    // kernel backs only aligned huge pages.
    const std::size_t size = roundedUp(std::max<std::size_t>(bytes, 1), kHugePageBytes);
    if (size > SIZE_MAX - kHugePageBytes) throw std::bad_alloc();
    void* mapping = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = roundedUp(start, kHugePageBytes);
    const std::size_t head = aligned - start;
    if (head > 0) ::munmap(mapping, head);
    const std::size_t tail = kHugePageBytes - head;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    data_ = reinterpret_cast<std::uint8_t*>(aligned);
    mapped_ = size;
    ::madvise(data_, size, MADV_HUGEPAGE);
#else
    data_ = static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(bytes, 1), 1));
    if (data_ == nullptr) throw std::bad_alloc();
#endif
    size_ = bytes;
}

PageBlock::~PageBlock()
{
#if defined(MAP_ANONYMOUS) && defined(MADV_HUGEPAGE)
    ::munmap(data_, mapped_);
#else
    std::free(data_);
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

void Sleep(unsigned long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int localtime_s(std::tm* out, const std::time_t* t)
{
    if (out == nullptr || t == nullptr) return EINVAL;
    return ::localtime_r(t, out) != nullptr ? 0 : errno;
}

}  // namespace lumo::platform
