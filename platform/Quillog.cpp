// The file logger behind Quillog: a process-wide mutex keeps lines whole, and
// each line is appended and flushed at once so readers see it immediately.
#include "platform/Quillog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string oneLine(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return out;
}

void makeParentFolders(const std::string& file)
{
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        ::mkdir(file.substr(0, pos).c_str(), 0777);
    }
}

std::string timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof(text) - n, ".%03ld", millis);
    return text;
}

}  // namespace

void Quillog::put(const std::string& logFile, const std::string& tag, const std::string& message)
{
    try {
        const std::string line = timeStamp() + "\t" +
            std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000) + "\t" +
            oneLine(tag) + "\t" + oneLine(message) + "\n";
        std::lock_guard<std::mutex> lock(logMutex());
        std::FILE* file = std::fopen(logFile.c_str(), "ab");
        if (file == nullptr) {
            makeParentFolders(logFile);
            file = std::fopen(logFile.c_str(), "ab");
        }
        if (file == nullptr) return;
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    } catch (...) {
        // A logger that cannot log stays silent; the caller never learns of it.
    }
}

void Quillog::sync()
{
    // Lines are flushed as they are written; taking the lock waits for a line
    // that another thread is writing right now.
    std::lock_guard<std::mutex> lock(logMutex());
}
