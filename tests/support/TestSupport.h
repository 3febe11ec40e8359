// Helpers shared by the test binaries: a temporary station folder that is also
// the working directory (so the log file lands inside it), the log's lines,
// and explicit file times so reload tests never sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::test {

struct LogLine {
    std::string tag;
    std::string message;
};

// Makes a fresh folder, changes into it, and removes it when destroyed.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
    std::string previous_;
};

// Every (tag, message) written to DebugMessage/Tarvel.log of the working directory.
std::vector<LogLine> readLog();
// Forgets what was logged so far.
void clearLog();
// True when the log holds (tag, message).
bool logHas(const std::string& tag, const std::string& message);

// Writes text to a native path, creating parent folders.
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);
void makeFolders(const std::string& path);
// PNG pieces for tests that build files by hand: a 32-bit value most
// significant byte first, the CRC of a chunk's type and data, a whole chunk
// (length, type, data, CRC) and the 8-byte file signature.
std::string bigEndian32(std::uint32_t value);
std::uint32_t pngCrc(const std::string& bytes);
std::string pngChunk(const std::string& type, const std::string& data);
std::string pngSignature();
// The bytes of a PNG whose header claims 10^6 x 10^6 pixels: OpenCV's decoder
// refuses it by throwing rather than by returning an empty image.
std::string oversizedPng();
// Sets a native file's modification time.
void setFileTime(const std::string& path, std::time_t t);
// Sets the modification time of every file below a native folder. The reload
// guard reads a file written in the current second again at the next request,
// so a test that expects an unchanged file to be skipped dates it back first.
void setFileTimesBelow(const std::string& folder, std::time_t t);

// A FIFO at a native path, in place of the file that was there.
void replaceWithFifo(const std::string& path);
// Runs work on a thread of its own and waits up to limit for it to return.
// True when it did. Otherwise it is taken to wait on the FIFO at fifoPath:
// the FIFO is opened at both ends, again and again, until work gets past it,
// and the result is false.
bool returnsWithin(const std::function<void()>& work, std::chrono::seconds limit, const std::string& fifoPath);

}  // namespace lumo::test
