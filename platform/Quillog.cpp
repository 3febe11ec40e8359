// The file logger behind Quillog: a process-wide mutex keeps lines whole. Each
// log file is opened once in append mode and kept open; every line is one
// write straight to the file, so nothing written is lost when the process dies.
#include "platform/Quillog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// An open log file and the file it was opened on.
struct OpenLog {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Never destroyed: a line may still be logged while static objects go away.
struct LogFiles {
    std::mutex mutex;
    std::map<std::string, OpenLog> open;
};

LogFiles& logFiles()
{
    static LogFiles* files = new LogFiles;
    return *files;
}

// A process that names ever new log files must not run out of descriptors.
constexpr std::size_t kMaxOpenLogs = 16;

// Appends text with its line breaks and tabs as spaces.
void appendOneLine(std::string& line, const std::string& text)
{
    const std::size_t start = line.size();
    line += text;
    for (std::size_t i = start; i < line.size(); ++i) {
        char& c = line[i];
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
}

void makeParentFolders(const std::string& file)
{
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        ::mkdir(file.substr(0, pos).c_str(), 0777);
    }
}

// The date and time of a second, formatted once per second and thread: a
// request logs dozens of lines within one second.
struct SecondText {
    std::time_t second = -1;
    char text[32] = {};
    std::size_t length = 0;
};

void appendTimeStamp(std::string& line)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    thread_local SecondText cached;
    if (cached.second != seconds) {
        std::tm local{};
        localtime_r(&seconds, &local);
        cached.length = std::strftime(cached.text, sizeof(cached.text), "%Y-%m-%d %H:%M:%S", &local);
        cached.second = seconds;
    }
    line.append(cached.text, cached.length);
    const char fraction[] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                             static_cast<char>('0' + millis % 10)};
    line.append(fraction, sizeof(fraction));
}

// The thread column: a short number for the calling thread, made once.
const std::string& threadText()
{
    thread_local const std::string text =
        std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000);
    return text;
}

int openAppend(const std::string& logFile)
{
    return ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void closeAll(std::map<std::string, OpenLog>& open)
{
    for (auto& entry : open) ::close(entry.second.fd);
    open.clear();
}

// The device and inode that name leads to now, relative to dirfd (with
// AT_EMPTY_PATH and "", of dirfd itself); both ends of the comparison come from
// here, so they are encoded alike. Only the inode number is asked for: a query
// that includes the file's times makes the next write to it take a
// fine-grained time stamp and dirty the inode (file systems with multigrain
// time stamps do that), which made every line cost half again.
bool fileIdentity(int dirfd, const char* name, int flags, dev_t& device, ino_t& inode)
{
    struct statx named {};
    if (::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_INO, &named) == 0) {
        if ((named.stx_mask & STATX_INO) != 0) {
            device = makedev(named.stx_dev_major, named.stx_dev_minor);
            inode = named.stx_ino;
            return true;
        }
    } else if (errno != ENOSYS && errno != EPERM) {
        return false;
    }
    // A kernel or sandbox without statx, or a file system that gives no inode
    // number to it.
    struct stat status {};
    if (::fstatat(dirfd, name, &status, flags) != 0) return false;
    device = status.st_dev;
    inode = status.st_ino;
    return true;
}

// The kept stream of logFile, opened anew when the name no longer leads to the
// file it was opened on: the path is relative to the working directory, which
// may change, and the file may have been removed or moved aside meanwhile.
// -1 when the file cannot be opened.
int logStream(std::map<std::string, OpenLog>& open, const std::string& logFile)
{
    dev_t device = 0;
    ino_t inode = 0;
    const bool exists = fileIdentity(AT_FDCWD, logFile.c_str(), 0, device, inode);
    auto kept = open.find(logFile);
    if (kept != open.end()) {
        if (exists && device == kept->second.device && inode == kept->second.inode) {
            return kept->second.fd;
        }
        ::close(kept->second.fd);
        open.erase(kept);
    }

    int fd = openAppend(logFile);
    if (fd < 0) {
        makeParentFolders(logFile);
        fd = openAppend(logFile);
    }
    if (fd < 0) return -1;
    if (!fileIdentity(fd, "", AT_EMPTY_PATH, device, inode)) {
        ::close(fd);
        return -1;
    }
    if (open.size() >= kMaxOpenLogs) closeAll(open);
    open[logFile] = OpenLog{fd, device, inode};
    return fd;
}

// One write for the whole line; a short write (a full disk, a signal) goes on
// with the rest.
void writeLine(int fd, const std::string& line)
{
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void Quillog::put(const std::string& logFile, const std::string& tag, const std::string& message)
{
    try {
        std::string line;
        line.reserve(40 + tag.size() + message.size());
        appendTimeStamp(line);
        line += '\t';
        line += threadText();
        line += '\t';
        appendOneLine(line, tag);
        line += '\t';
        appendOneLine(line, message);
        line += '\n';
        LogFiles& files = logFiles();
        std::lock_guard<std::mutex> lock(files.mutex);
        const int fd = logStream(files.open, logFile);
        if (fd < 0) return;
        writeLine(fd, line);
    } catch (...) {
        // A logger that cannot log stays silent; the caller never learns of it.
    }
}

void Quillog::sync()
{
    // Lines reach the file as they are written; taking the lock waits for a
    // line that another thread is writing right now.
    LogFiles& files = logFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
}
