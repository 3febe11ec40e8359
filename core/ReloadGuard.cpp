// The reload guard: the status and time queries, the comparison with the
// record, the memory of unsettled loads, and the one-file guard built on it.
#include "core/ReloadGuard.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/TimeText.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"

namespace {

std::time_t systemClock() { return std::time(nullptr); }

std::atomic<GuardClock> currentClock{systemClock};
std::atomic<WriteTimeQuery> currentWriteTimeQuery{queryLastWriteTime};

// A load made while its files' second was not over.
struct UnsettledLoad {
    std::string path;
    std::string time;
    std::time_t second;  // the guards' clock after the queries of that load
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

// True when record holds a load that was unsettled when it was made and is to
// be read once more, although its path and time text are unchanged.
bool loadIsUnsettled(const FileLoadRecord& record)
{
    const std::lock_guard<std::mutex> lock(unsettledMutex);
    const auto it = unsettledLoads.find(&record);
    return it != unsettledLoads.end() && it->second.path == record.path && it->second.time == record.lastWriteTime;
}

// Remembers whether the successful load of path with this time text into
// record, queried at second, is settled.
void rememberSettling(const FileLoadRecord& record, const std::string& path, const std::string& time, bool settled,
                      std::time_t second)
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

}  // namespace

bool queryFileWriteTime(const char* path, FileWriteTime& writeTime)
{
    lumo::platform::FileStatus status;
    if (!lumo::platform::queryFileStatus(path, &status) || !status.isRegularFile) return false;
    // The file may be renamed away or replaced between the two queries; its
    // time then counts as unreadable rather than throwing.
    std::time_t time = 0;
    if (!currentWriteTimeQuery.load()(path, time)) return false;
    writeTime.text = formatTime(time);
    writeTime.settled = time < guardClock();
    return true;
}

namespace lumo {

ReloadGuard::ReloadGuard(FileLoadRecord& record, std::string tag) : record_(record), tag_(std::move(tag)) {}

ReloadGuard::Check ReloadGuard::check(const std::vector<std::string>& paths, MissingMessage missingMessage)
{
    for (const std::string& path : paths) {
        FileWriteTime writeTime;
        if (!queryFileWriteTime(path.c_str(), writeTime)) {
            Quillog::put(tag_, missingMessage(path));
            record_.loaded = false;
            return Check::missing;
        }
        path_ += path;
        time_ += writeTime.text;
        settled_ = settled_ && writeTime.settled;
    }
    second_ = guardClock();
    if (path_ != record_.path || time_ != record_.lastWriteTime || loadIsUnsettled(record_)) record_.loaded = false;
    if (record_.loaded) {
        Quillog::put(tag_, "file is alerady loaded");
        return Check::unchanged;
    }
    return Check::changed;
}

void ReloadGuard::succeed()
{
    rememberSettling(record_, path_, time_, settled_, second_);
    record_.loaded = true;
    record_.path = path_;
    record_.lastWriteTime = time_;
    Quillog::put(tag_, "load success");
}

}  // namespace lumo

bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data)
{
    static const std::string tag = "loadWithLastWriteTimeChecking";
    const std::string pathText = path != nullptr ? path : "";
    Quillog::put(tag, "start load " + pathText);

    lumo::ReloadGuard guard(*record, tag);
    const lumo::ReloadGuard::Check check =
        guard.check({pathText}, [](const std::string&) { return std::string("warning: file is not exist"); });
    if (check != lumo::ReloadGuard::Check::changed) return check == lumo::ReloadGuard::Check::unchanged;

    try {
        record->loaded = loader(pathText.c_str(), data);
    } catch (const std::exception& e) {
        Quillog::put(tag, e.what());
        record->loaded = false;
    }

    if (record->loaded) {
        guard.succeed();
    } else {
        Quillog::put(tag, "load failed");
    }
    return record->loaded;
}

std::time_t guardClock() { return currentClock.load()(); }

GuardClock replaceGuardClock(GuardClock clock) { return currentClock.exchange(clock); }

WriteTimeQuery replaceWriteTimeQuery(WriteTimeQuery query) { return currentWriteTimeQuery.exchange(query); }
