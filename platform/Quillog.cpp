// The file logger behind Quillog: a process-wide mutex keeps lines whole. Each
// log file is opened once in append mode and kept open; every line is one
// write straight to the file, so nothing written is lost when the process dies.
// Only a regular file is written: a FIFO or a device in its place is never
// waited on (that wait would hold the mutex, and with it every logging
// thread); the line is dropped and the file is tried again with the next one.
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

// An open log file and the file it was opened on. torn: the last write
// stopped inside a line (a full disk), so the file does not end with a line
// break and the next line has to start with one.
struct OpenLog {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool torn = false;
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
    const long millis =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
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

// Opening a FIFO for writing waits for a reader: without one, O_NONBLOCK
// makes the open fail at once instead.
int openAppend(const std::string& logFile)
{
    return ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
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
// time stamps do that), which made every line cost half again. The file's
// type, when asked for, comes with its inode, without its times.
bool fileIdentity(int dirfd, const char* name, int flags, dev_t& device, ino_t& inode, bool* regular = nullptr)
{
    struct statx named {};
    const unsigned int wanted = regular != nullptr ? STATX_INO | STATX_TYPE : STATX_INO;
    if (::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT, wanted, &named) == 0) {
        if ((named.stx_mask & wanted) == wanted) {
            device = makedev(named.stx_dev_major, named.stx_dev_minor);
            inode = named.stx_ino;
            if (regular != nullptr) *regular = S_ISREG(named.stx_mode);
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
    if (regular != nullptr) *regular = S_ISREG(status.st_mode);
    return true;
}

// The kept stream of logFile, opened anew when the name no longer leads to the
// file it was opened on: the path is relative to the working directory, which
// may change, and the file may have been removed or moved aside meanwhile.
// Null when the file cannot be opened or is no regular file.
OpenLog* logStream(std::map<std::string, OpenLog>& open, const std::string& logFile)
{
    dev_t device = 0;
    ino_t inode = 0;
    const bool exists = fileIdentity(AT_FDCWD, logFile.c_str(), 0, device, inode);
    auto kept = open.find(logFile);
    if (kept != open.end()) {
        if (exists && device == kept->second.device && inode == kept->second.inode) {
            return &kept->second;
        }
        ::close(kept->second.fd);
        open.erase(kept);
    }

    int fd = openAppend(logFile);
    if (fd < 0) {
        makeParentFolders(logFile);
        fd = openAppend(logFile);
    }
    if (fd < 0) return nullptr;
    bool regular = false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (!fileIdentity(fd, "", AT_EMPTY_PATH, device, inode, &regular) || !regular || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (open.size() >= kMaxOpenLogs) closeAll(open);
    OpenLog& log = open[logFile];
    log = OpenLog{fd, device, inode, false};
    return &log;
}

// One write for the whole line; a short write (a full disk, a signal) goes on
// with the rest. A write that stops inside the line leaves the log torn, and
// the next line then goes out with the line break in front of it, so that it
// is not glued to the torn one. line starts with that break.
void writeLine(OpenLog& log, const std::string& line)
{
    const std::size_t skip = log.torn ? 0 : 1;
    const char* data = line.data() + skip;
    std::size_t left = line.size() - skip;
    while (left > 0) {
        const ssize_t n = ::write(log.fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
        log.torn = data[-1] != '\n';
    }
}

// One line of the log, with its line break.
void appendLogLine(std::string& lines, const std::string& tag, const std::string& message)
{
    appendTimeStamp(lines);
    lines += '\t';
    lines += threadText();
    lines += '\t';
    appendOneLine(lines, tag);
    lines += '\t';
    appendOneLine(lines, message);
    lines += '\n';
}

// Lines that begin with the break written only after a torn line, as one write.
void writeLines(const std::string& logFile, const std::string& lines)
{
    LogFiles& files = logFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    OpenLog* const log = logStream(files.open, logFile);
    if (log == nullptr) return;
    writeLine(*log, lines);
}

}  // namespace

void Quillog::put(const std::string& logFile, const std::string& tag, const std::string& message)
{
    try {
        std::string line;
        line.reserve(41 + tag.size() + message.size());
        line += '\n';  // written only after a torn line
        appendLogLine(line, tag, message);
        writeLines(logFile, line);
    } catch (...) {
        // A logger that cannot log stays silent; the caller never learns of it.
    }
}

void Quillog::put(const std::string& logFile, const std::string& tag, const std::vector<std::string>& messages)
{
    if (messages.empty()) return;
    try {
        std::size_t bytes = 1;
        for (const std::string& message : messages) bytes += 41 + tag.size() + message.size();
        std::string lines;
        lines.reserve(bytes);
        lines += '\n';  // written only after a torn line
        for (const std::string& message : messages) appendLogLine(lines, tag, message);
        writeLines(logFile, lines);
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
