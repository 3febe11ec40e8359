// The one place that knows how the station's Windows-form paths and calls map
// onto this system. Paths stay Windows texts everywhere else (they are compared
// and logged byte for byte); they become native only right before a file is touched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

namespace lumo::platform {

// Every run of separators (backslashes, slashes, in any mix) becomes one "/". The
// station's paths double every separator; kept doubled, they would make a deep
// root reach the system's path length limit long before its real length does.
std::string toNativePath(const std::string& path);

// What the station reads of a file's status (the _stat64i32 fields it uses).
struct FileStatus {
    std::int64_t size = 0;
    std::time_t lastWriteTime = 0;
    bool isDirectory = false;
    bool isRegularFile = false;  // false for folders, FIFOs, devices, sockets
};

// Status of the file named by a Windows-form path; false when it cannot be queried.
bool queryFileStatus(const char* path, FileStatus* status);

// Running totals of the file status queries and image decodes of the
// process, so a test can see that an unchanged folder is not read again.
struct FileCallCounts {
    std::atomic<long> statusQueries{0};
    std::atomic<long> imageReads{0};
};
FileCallCounts& fileCallCounts();

// True when the file named by a Windows-form path exists (_access with mode 0).
bool fileExists(const char* path);

// Opens a stream on the regular file named by a Windows-form path. Anything
// else (a FIFO, a device, a folder) leaves the stream unopened, as a missing
// file does, and is never waited on.
void openInput(std::ifstream& stream, const std::string& path, std::ios::openmode mode = std::ios::in);
void openOutput(std::ofstream& stream, const std::string& path,
                std::ios::openmode mode = std::ios::out | std::ios::trunc);

// A regular file named by a Windows-form path, read front to back in pieces
// of the caller's buffer, so a large file need not be held whole. Every file
// the library reads is opened through here or the stream openers above: they
// never wait on a FIFO or a device in place of a file.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened or is no regular file; opening
    // never blocks, whatever the path names.
    bool open(const std::string& path);
    // The file's size when it was opened.
    std::int64_t size() const { return size_; }
    // Reads up to bytes into buffer: the count read, 0 at the end of the file,
    // -1 when the read fails.
    long read(void* buffer, std::size_t bytes);
    // Reads exactly bytes; false when the file ends or fails before.
    bool readFully(void* buffer, std::size_t bytes);
    // A name that leads to this very file while it is open, for a decoder that
    // opens by name; empty where the system offers none.
    std::string sameFileName() const;

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

// cv::imread / cv::imwrite on a Windows-form path. A file that cannot be
// decoded, however the decoder fails, reads as an empty image, and so does
// anything but a regular file: the decoder is handed the file opened by
// InputFile, never a FIFO to wait on.
cv::Mat readImage(const std::string& path, int flags);
bool writeImage(const std::string& path, const cv::Mat& image);

// readImage(path, cv::IMREAD_GRAYSCALE) with the same pixels, faster for the
// 8-bit grayscale PNGs the library writes: the file is read in one go and
// decoded by decodeGrayPng; any other file goes to cv::imread. A corrupt file
// reads as an empty image, including one whose checksums do not match.
cv::Mat readGrayImage(const std::string& path);

// Renames a file over another (both Windows-form paths); false on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Removes a file named by a Windows-form path; false when it was not removed.
bool removeFile(const std::string& path);

// Asks the kernel to back the page-aligned part of a large block with huge
// pages, so touching fresh memory costs one fault per huge page instead of one
// per small page. Only advice: where the system does not offer it, nothing happens.
void adviseHugePages(void* block, std::size_t bytes);

// A block of fresh memory in a mapping of its own, aligned to the huge page
// size and advised to be backed by huge pages: for buffers of many megabytes
// written front to back once, where fresh small pages would cost a fault each.
// Where the system has no such mappings it is an ordinary heap block. The
// bytes start as zeros. Throws std::bad_alloc when there is no memory.
class PageBlock {
public:
    explicit PageBlock(std::size_t bytes);
    ~PageBlock();
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes of the mapping at data_; 0 for a heap block
};

// Gives the whole pages inside [begin, end) of a private memory block back to
// the kernel: for bytes that are never read again, so they stop counting as
// resident while the rest of the block is still in use. A later touch finds
// zeros. Only advice: where the system does not offer it, nothing happens.
void discardPages(const void* begin, const void* end);

// Sleeps the calling thread for the given milliseconds.
void Sleep(unsigned long milliseconds);

// Local time of t into out; 0 on success, an errno value otherwise.
int localtime_s(std::tm* out, const std::time_t* t);

}  // namespace lumo::platform
