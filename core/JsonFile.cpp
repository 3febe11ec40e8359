// Reload guard, time text, JSON file reading and writing, gb2312 names.
#include "core/JsonFile.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <boost/filesystem.hpp>
#include <boost/locale/encoding.hpp>

#include "platform/Platform.h"
#include "platform/Quillog.h"

bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data)
{
    static const std::string tag = "loadWithLastWriteTimeChecking";
    const std::string pathText = path != nullptr ? path : "";
    Quillog::put(tag, "start load " + pathText);

    FileWriteTime writeTime;
    if (!queryFileWriteTime(pathText.c_str(), writeTime)) {
        Quillog::put(tag, "warning: file is not exist");
        record->loaded = false;
        return false;
    }

    const std::time_t second = guardClock();
    if (pathText != record->path || writeTime.text != record->lastWriteTime || loadIsUnsettled(*record)) {
        record->loaded = false;
    }
    if (record->loaded) {
        Quillog::put(tag, "file is alerady loaded");
        return true;
    }

    try {
        record->loaded = loader(pathText.c_str(), data);
    } catch (const std::exception& e) {
        Quillog::put(tag, e.what());
        record->loaded = false;
    }

    if (record->loaded) {
        rememberLoad(*record, pathText, writeTime.text, writeTime.settled, second);
        Quillog::put(tag, "load success");
    } else {
        Quillog::put(tag, "load failed");
    }
    return record->loaded;
}

bool loadJsonFile(const char* path, json& j)
{
    const std::string pathText = path != nullptr ? path : "";
    std::ifstream stream;
    lumo::platform::openInput(stream, pathText);
    if (!stream.is_open()) {
        lumo::platform::openInput(stream, utf8ToGb2312(pathText.c_str()));
    }
    if (!stream.is_open()) {
        Quillog::put("loadJsonFile", "load " + pathText + " failed!");
        return false;
    }
    // The parser builds its value in place, so a broken file would leave a
    // half-read value behind: it reads into a value of its own, which replaces
    // j only once the parse is through.
    json parsed;
    stream >> parsed;
    stream.close();
    j = std::move(parsed);
    return true;
}

bool saveJsonFile(const char* path, const json& j)
{
    const std::string pathText = path != nullptr ? path : "";
    const std::string text = j.dump(4, ' ', false) + "\n";

    std::string target = pathText;
    std::string temporary = target + ".saving";
    std::ofstream stream;
    lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open()) {
        target = utf8ToGb2312(pathText.c_str());
        temporary = target + ".saving";
        lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    bool written = false;
    if (stream.is_open()) {
        stream << text;
        stream.close();
        written = !stream.fail() && lumo::platform::replaceFile(temporary, target);
        if (!written) lumo::platform::removeFile(temporary);
    }
    if (!written) {
        const std::string message = "save " + pathText + " failed!";
        Quillog::put("saveJsonFile", message);
        std::cout << message << std::endl;
        return false;
    }
    return true;
}

namespace {

boost::filesystem::path nativePath(const char* path)
{
    return boost::filesystem::path(lumo::platform::toNativePath(path != nullptr ? path : ""));
}

std::time_t systemClock()
{
    return std::time(nullptr);
}

std::atomic<GuardClock> currentClock{systemClock};

// A load made while its files' second was not over.
struct UnsettledLoad {
    std::string path;
    std::string time;
    std::time_t second;  // the guards' clock after the query of that load
};

// Keyed by the record's address: records are the host's and keep their layout.
// A record that is destroyed leaves its entry behind, so the table is bounded;
// dropping an entry only loses the one more read it asked for.
constexpr std::size_t kMaxUnsettledLoads = 4096;

std::mutex unsettledMutex;
std::unordered_map<const FileLoadRecord*, UnsettledLoad> unsettledLoads;

void dropOldestUnsettledLoad()
{
    auto oldest = unsettledLoads.begin();
    for (auto it = unsettledLoads.begin(); it != unsettledLoads.end(); ++it) {
        if (it->second.second < oldest->second.second) oldest = it;
    }
    if (oldest != unsettledLoads.end()) unsettledLoads.erase(oldest);
}

}  // namespace

bool queryFileWriteTime(const char* path, FileWriteTime& writeTime)
{
    lumo::platform::FileStatus status;
    if (!lumo::platform::queryFileStatus(path, &status) || !status.isRegularFile) return false;
    // The file may be renamed away or replaced between the two queries; its
    // time then counts as unreadable rather than throwing.
    boost::system::error_code error;
    const std::time_t time = boost::filesystem::last_write_time(nativePath(path), error);
    if (error) return false;
    writeTime.text = formatTime(time);
    writeTime.settled = time < guardClock();
    return true;
}

bool loadIsUnsettled(const FileLoadRecord& record)
{
    const std::lock_guard<std::mutex> lock(unsettledMutex);
    const auto it = unsettledLoads.find(&record);
    return it != unsettledLoads.end() && it->second.path == record.path && it->second.time == record.lastWriteTime;
}

void rememberLoad(FileLoadRecord& record, const std::string& path, const std::string& time, bool settled,
                  std::time_t second)
{
    {
        const std::lock_guard<std::mutex> lock(unsettledMutex);
        const auto it = unsettledLoads.find(&record);
        const bool seenBefore = it != unsettledLoads.end() && it->second.path == path && it->second.time == time;
        if (settled || (seenBefore && it->second.second < second)) {
            if (it != unsettledLoads.end()) unsettledLoads.erase(it);
        } else if (it != unsettledLoads.end()) {
            it->second = UnsettledLoad{path, time, second};
        } else {
            if (unsettledLoads.size() >= kMaxUnsettledLoads) dropOldestUnsettledLoad();
            unsettledLoads.emplace(&record, UnsettledLoad{path, time, second});
        }
    }
    record.loaded = true;
    record.path = path;
    record.lastWriteTime = time;
}

std::time_t guardClock()
{
    return currentClock.load()();
}

GuardClock replaceGuardClock(GuardClock clock)
{
    return currentClock.exchange(clock);
}

std::time_t getFileLastWriteTime(const char* path)
{
    return boost::filesystem::last_write_time(nativePath(path));
}

std::string formatTime(std::time_t t)
{
    std::tm local{};
    lumo::platform::localtime_s(&local, &t);
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}

std::string utf8ToGb2312(const char* text)
{
    return boost::locale::conv::from_utf(std::string(text != nullptr ? text : ""), "gb2312",
                                         boost::locale::conv::skip);
}

std::string gb2312ToUtf8(const char* text)
{
    return boost::locale::conv::to_utf<char>(std::string(text != nullptr ? text : ""), "gb2312",
                                             boost::locale::conv::skip);
}
