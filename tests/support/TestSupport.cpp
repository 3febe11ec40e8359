// Test helpers: temporary folders, log reading, file times.
#include "TestSupport.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include <boost/filesystem.hpp>

namespace lumo::test {

TempFolder::TempFolder()
{
    char buffer[4096];
    previous_ = ::getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : ".";
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/lumo-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempFolder::~TempFolder()
{
    // The working directory is restored before the folder is deleted, so the process is not left
    // in a removed directory.
    if (::chdir(previous_.c_str()) != 0) {
        // nothing sensible to do in a destructor
    }
    // The error_code overload reports failures without throwing, which a destructor must not do.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

std::vector<LogLine> readLog()
{
    std::vector<LogLine> lines;
    // The path is relative, so this reads the log of the current TempFolder; a missing file gives
    // an empty list.
    std::ifstream in("DebugMessage/Tarvel.log");
    std::string line;
    while (std::getline(in, line)) {
        // time <TAB> thread <TAB> tag <TAB> message
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        const size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
        // Lines with fewer than three tabs are skipped. A message may hold further tabs, since
        // everything after the third belongs to it.
        if (c == std::string::npos) continue;
        lines.push_back({line.substr(b + 1, c - b - 1), line.substr(c + 1)});
    }
    return lines;
}

void clearLog() { std::remove("DebugMessage/Tarvel.log"); }

bool logHas(const std::string& tag, const std::string& message)
{
    // The file is read anew on each call, and both texts must match in full.
    for (const LogLine& line : readLog()) {
        if (line.tag == tag && line.message == message) return true;
    }
    return false;
}

void makeFolders(const std::string& path) { boost::filesystem::create_directories(path); }

void writeTextFile(const std::string& path, const std::string& text)
{
    const boost::filesystem::path p(path);
    // A bare file name has no parent folder to create.
    if (p.has_parent_path()) boost::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readTextFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are; an unreadable file gives an empty text, the same as
    // an empty one.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A PNG whose header claims 10^6 x 10^6 pixels, which the decoder refuses by throwing.
std::string bigEndian32(std::uint32_t value)
{
    std::string s(4, '\0');
    // 1000000 is 0x000F4240 and becomes the bytes 00 0F 42 40.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return s;
}

std::uint32_t pngCrc(const std::string& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    // unsigned char keeps bytes above 127 from being sign-extended into the upper bits of c.
    for (unsigned char b : bytes) {
        c ^= b;
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the CRC also covers the type.
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian32(pngCrc(type + data));
}

std::string pngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string oversizedPng()
{
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    const std::string header = bigEndian32(1000000) + bigEndian32(1000000) + std::string("\x08\x00\x00\x00\x00", 5);
    const std::string emptyDeflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return pngSignature() + pngChunk("IHDR", header) + pngChunk("IDAT", emptyDeflate) + pngChunk("IEND", "");
}

void setFileTime(const std::string& path, std::time_t t)
{
    struct utimbuf times {};
    times.actime = t;
    times.modtime = t;
    if (::utime(path.c_str(), &times) != 0) throw std::runtime_error("utime failed: " + path);
}

void setFileTimesBelow(const std::string& folder, std::time_t t)
{
    for (const auto& entry : boost::filesystem::recursive_directory_iterator(folder)) {
        // Folders and FIFOs keep their times.
        if (boost::filesystem::is_regular_file(entry.status())) setFileTime(entry.path().string(), t);
    }
}

void replaceWithFifo(const std::string& path)
{
    // mkfifo fails on a path that exists, so the old file has to go first.
    boost::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed: " + path);
}

bool returnsWithin(const std::function<void()>& work, std::chrono::seconds limit, const std::string& fifoPath)
{
    // The task stores an exception from work in the future; thrown straight out of the thread, it
    // would end the process.
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool returned = done.wait_for(limit) == std::future_status::ready;
    if (!returned) {
        // Whoever waits in open for the other end gets it; a reader then reads
        // the end of the file, a writer's lines go nowhere instead of ending
        // the process.
        std::signal(SIGPIPE, SIG_IGN);
        // Work may open the FIFO more than once, so this repeats until it returns. Work must not
        // block on anything else, because there is no second limit.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            // Opening for both reading and writing does not wait for a partner on Linux, and
            // O_NONBLOCK lets the read below stop once the FIFO is empty.
            const int fd = ::open(fifoPath.c_str(), O_RDWR | O_NONBLOCK);
            if (fd < 0) continue;
            char drained[4096];
            // Draining makes room for a writer blocked on a full pipe.
            while (::read(fd, drained, sizeof drained) > 0) {}
            ::close(fd);
        }
    }
    // Join comes before get, because an exception leaving with the thread still joinable would
    // terminate the process.
    runner.join();
    done.get();  // rethrows what work threw
    return returned;
}

}  // namespace lumo::test
