// The reload guard of one file, seen through results, record fields, the
// loader's calls and the log.
#include "core/ReloadGuard.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/JsonFile.h"
#include "core/TimeText.h"
#include "platform/Platform.h"
#include "tests/support/GuardSeams.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::LogLine;
using lumo::test::TempFolder;

const std::string S = "\\\\";
const char kGuard[] = "loadWithLastWriteTimeChecking";
const std::time_t kTime = 1683219789;

// What a loader saw and what it answers.
struct Probe {
    int calls = 0;
    std::string path;
    bool result = true;
};

bool probeLoader(const char* path, void* data)
{
    Probe* probe = static_cast<Probe*>(data);
    ++probe->calls;
    probe->path = path;
    return probe->result;
}

bool throwingLoader(const char*, void*) { throw std::runtime_error("broken stream"); }

bool jsonLoader(const char* path, void* data) { return loadJsonFile(path, *static_cast<json*>(data)); }

// Sub-second write times, which setFileTime cannot set.
void setFileTimeNs(const std::string& path, std::time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Messages logged by the guard, in order.
std::vector<std::string> guardLog()
{
    std::vector<std::string> messages;
    for (const LogLine& line : lumo::test::readLog()) {
        if (line.tag == kGuard) messages.push_back(line.message);
    }
    return messages;
}

// A file at native path "data/<name>" and its Windows-form text.
std::string writeDataFile(const std::string& name, const std::string& text, std::time_t t)
{
    lumo::test::writeTextFile("data/" + name, text);
    lumo::test::setFileTime("data/" + name, t);
    return "data" + S + name;
}

TEST(ReloadGuard, UnchangedFileIsNotLoadedAgain)
{
    TempFolder folder;
    const std::string path = writeDataFile("a.json", "{}", kTime);
    FileLoadRecord record;
    Probe probe;

    EXPECT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.path, path);
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.lastWriteTime, formatTime(kTime));
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "load success"}));

    lumo::test::clearLog();
    EXPECT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "file is alerady loaded"}));
}

TEST(ReloadGuard, WhatCountsAsAChange)
{
    struct Case {
        const char* name;
        // Changes the file or the path text after the first load; returns the text to load next.
        std::string (*change)(const std::string& path);
        bool reloads;
    };
    const Case cases[] = {
        {"later second",
         [](const std::string& path) {
             lumo::test::setFileTime("data/later.json", kTime + 1);
             return path;
         },
         true},
        {"rewritten within the same second",
         [](const std::string& path) {
             lumo::test::writeTextFile("data/same.json", "{\"a\": 1}");
             setFileTimeNs("data/same.json", kTime, 700000000);
             return path;
         },
         false},
        {"same file, other path text", [](const std::string&) { return "data" + S + S + "other.json"; }, true},
    };
    const char* files[] = {"later.json", "same.json", "other.json"};
    TempFolder folder;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = writeDataFile(files[i], "{}", kTime);
        setFileTimeNs("data/" + std::string(files[i]), kTime, 200000000);
        FileLoadRecord record;
        Probe probe;
        ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));

        const std::string next = c.change(path);
        EXPECT_TRUE(loadWithLastWriteTimeChecking(next.c_str(), &record, probeLoader, &probe));
        EXPECT_EQ(probe.calls, c.reloads ? 2 : 1);
        EXPECT_TRUE(record.loaded);
        EXPECT_EQ(record.path, next);
    }
}

TEST(ReloadGuard, MissingFileMarksNotLoadedAndKeepsPathAndTime)
{
    TempFolder folder;
    const std::string path = writeDataFile("a.json", "{}", kTime);
    FileLoadRecord record;
    Probe probe;
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));

    boost::filesystem::remove("data/a.json");
    lumo::test::clearLog();
    EXPECT_FALSE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(record.loaded);
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.lastWriteTime, formatTime(kTime));
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "warning: file is not exist"}));

    // The same file back with the same time still loads: the record no longer holds it.
    writeDataFile("a.json", "{}", kTime);
    EXPECT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
    EXPECT_EQ(probe.calls, 2);
}

TEST(ReloadGuard, WhatIsNoLoadableFile)
{
    struct Case {
        const char* name;
        void (*make)();  // puts something at data/x.json
    };
    const Case cases[] = {
        {"missing", [] { lumo::test::makeFolders("data"); }},
        {"folder", [] { lumo::test::makeFolders("data/x.json"); }},
        {"FIFO",
         [] {
             lumo::test::makeFolders("data");
             ASSERT_EQ(::mkfifo("data/x.json", 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make();
        const std::string path = "data" + S + "x.json";
        FileWriteTime writeTime;
        EXPECT_FALSE(queryFileWriteTime(path.c_str(), writeTime));

        FileLoadRecord record;
        Probe probe;
        EXPECT_FALSE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
        EXPECT_EQ(probe.calls, 0);
        EXPECT_FALSE(record.loaded);
        EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "warning: file is not exist"}));
    }
}

TEST(ReloadGuard, WriteTimeOfARegularFile)
{
    TempFolder folder;
    const std::time_t future = std::time(nullptr) + 3600;
    struct Case {
        const char* name;
        std::time_t time;
        bool settled;
    };
    const Case cases[] = {
        {"past second", kTime, true},
        {"future second", future, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeDataFile("a.json", "{}", c.time);
        FileWriteTime writeTime;
        ASSERT_TRUE(queryFileWriteTime(path.c_str(), writeTime));
        EXPECT_EQ(writeTime.text, formatTime(c.time));
        EXPECT_EQ(writeTime.settled, c.settled);

        // The record holds the plain time text either way; only the guard
        // knows that the future second is not over, and reads the file once more.
        FileLoadRecord record;
        Probe probe;
        ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
        EXPECT_EQ(record.lastWriteTime, writeTime.text);
        ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
        EXPECT_EQ(probe.calls, c.settled ? 1 : 2);
    }
}

// A station whose clock runs ahead dates every file in the future. Such a
// file is read once more at the first request after the second of its load,
// then skipped; a rewrite is still seen at once, and the record never holds
// more than the plain time text.
TEST(ReloadGuard, FileDatedAheadIsReadOnceMoreThenSkipped)
{
    struct Request {
        const char* name;
        std::time_t clock;        // the guard clock's second at the request
        const char* rewrite;      // new file text, written (dated further ahead) before the request; nullptr: none
        const char* guardResult;  // the guard's second log line
        int value;                // the value loaded so far
    };
    const std::time_t t0 = kTime;
    const Request requests[] = {
        {"first request", t0, nullptr, "load success", 1},
        {"later second: read once more", t0 + 1, nullptr, "load success", 1},
        {"settled", t0 + 2, nullptr, "file is alerady loaded", 1},
        {"still settled", t0 + 3, nullptr, "file is alerady loaded", 1},
        {"rewritten", t0 + 4, R"({"v": 2})", "load success", 2},
        {"after the rewrite: read once more", t0 + 5, nullptr, "load success", 2},
        {"settled again", t0 + 6, nullptr, "file is alerady loaded", 2},
    };
    TempFolder folder;
    lumo::test::SteppedClock clock(t0);
    std::time_t fileTime = t0 + 7200;
    const std::string path = writeDataFile("a.json", R"({"v": 1})", fileTime);
    FileLoadRecord record;
    json j;
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        if (r.rewrite != nullptr) {
            lumo::test::writeTextFile("data/a.json", r.rewrite);
            lumo::test::setFileTime("data/a.json", fileTime += 60);
        }
        clock.set(r.clock);
        lumo::test::clearLog();
        EXPECT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
        EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, r.guardResult}));
        EXPECT_EQ(j["v"], r.value);
        EXPECT_TRUE(record.loaded);
        EXPECT_EQ(record.lastWriteTime, formatTime(fileTime));
    }
}

// A file written in the second of its load may be written again in that
// second; the next request reads it again even when its clock is past that
// second, and only the request after that one skips it.
TEST(ReloadGuard, RewriteWithinTheSecondOfTheLoadIsRead)
{
    TempFolder folder;
    const std::time_t t0 = kTime;
    lumo::test::SteppedClock clock(t0);
    const std::string path = writeDataFile("a.json", R"({"v": 1})", t0);
    setFileTimeNs("data/a.json", t0, 100000000);
    FileLoadRecord record;
    json j;
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(record.lastWriteTime, formatTime(t0));

    lumo::test::writeTextFile("data/a.json", R"({"v": 2})");
    setFileTimeNs("data/a.json", t0, 900000000);
    clock.set(t0 + 1);
    lumo::test::clearLog();
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(j["v"], 2);
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "load success"}));
    EXPECT_EQ(record.lastWriteTime, formatTime(t0));

    clock.set(t0 + 2);
    lumo::test::clearLog();
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "file is alerady loaded"}));
}

// A station replaces its files while it inspects: a file renamed away between
// the guard's status query and its time query is a missing file, never an
// exception out of the guard.
TEST(ReloadGuard, FileThatVanishesMeanwhileIsMissing)
{
    TempFolder folder;
    const std::string path = writeDataFile("a.json", "{}", kTime);
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread renamer([&stop, &running] {
        while (!stop) {
            std::rename("data/a.json", "data/b.json");
            std::rename("data/b.json", "data/a.json");
            running = true;
        }
    });
    while (!running) std::this_thread::yield();
    FileLoadRecord record;
    Probe probe;
    int thrown = 0;
    for (int request = 0; request < 4000; ++request) {
        try {
            loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe);
        } catch (const std::exception&) {
            ++thrown;
        }
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(thrown, 0);
    EXPECT_FALSE(lumo::test::logHas(kGuard, "load failed"));
}

// The same seen deterministically: the status query finds the file, the time
// query that follows does not.
TEST(ReloadGuard, TimeQueryFailingAfterTheStatusQueryIsAMissingFile)
{
    TempFolder folder;
    const std::string path = writeDataFile("a.json", "{}", kTime);
    FileLoadRecord record;
    Probe probe;
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));

    lumo::test::FailingWriteTimeQuery failing("a.json");
    const long status = lumo::platform::fileCallCounts().statusQueries;
    lumo::test::clearLog();
    EXPECT_FALSE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));
    EXPECT_EQ(lumo::platform::fileCallCounts().statusQueries - status, 1);
    EXPECT_EQ(failing.queries(), 1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(record.loaded);
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.lastWriteTime, formatTime(kTime));
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "warning: file is not exist"}));
}

// Two saves within one second: the second must not be hidden behind the
// first's time text. The write times lie ahead of the clock, so both saves
// fall in a second that is not over, however fast the test runs.
TEST(ReloadGuard, SecondSaveWithinTheLoadedSecondIsRead)
{
    TempFolder folder;
    const std::time_t second = std::time(nullptr) + 3600;
    const std::string path = writeDataFile("a.json", R"({"winBorder": 111})", kTime);
    setFileTimeNs("data/a.json", second, 100000000);
    FileLoadRecord record;
    json j;
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(j["winBorder"], 111);
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(record.path, path);

    lumo::test::writeTextFile("data/a.json", R"({"winBorder": 222})");
    setFileTimeNs("data/a.json", second, 400000000);
    lumo::test::clearLog();
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(j["winBorder"], 222);
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "load success"}));

    // Once the write time lies in the past, one more read, then skipped as before.
    lumo::test::setFileTime("data/a.json", kTime);
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(record.lastWriteTime, formatTime(kTime));
    lumo::test::clearLog();
    ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, "file is alerady loaded"}));
}

TEST(ReloadGuard, NullPathIsAMissingFile)
{
    TempFolder folder;
    FileLoadRecord record;
    Probe probe;
    EXPECT_FALSE(loadWithLastWriteTimeChecking(nullptr, &record, probeLoader, &probe));
    EXPECT_EQ(probe.calls, 0);
    EXPECT_TRUE(lumo::test::logHas(kGuard, "warning: file is not exist"));
}

TEST(ReloadGuard, FailedLoaderKeepsEarlierPathAndTime)
{
    struct Case {
        const char* name;
        FileLoader loader;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"returns false", probeLoader, {"load failed"}},
        {"throws", throwingLoader, {"broken stream", "load failed"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeDataFile("a.json", "{}", kTime);
        FileLoadRecord record;
        Probe probe;
        ASSERT_TRUE(loadWithLastWriteTimeChecking(path.c_str(), &record, probeLoader, &probe));

        lumo::test::setFileTime("data/a.json", kTime + 60);
        probe.result = false;
        lumo::test::clearLog();
        EXPECT_FALSE(loadWithLastWriteTimeChecking(path.c_str(), &record, c.loader, &probe));
        EXPECT_FALSE(record.loaded);
        EXPECT_EQ(record.path, path);
        EXPECT_EQ(record.lastWriteTime, formatTime(kTime));
        std::vector<std::string> expected{"start load " + path};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(guardLog(), expected);
    }
}

TEST(ReloadGuard, JsonSyntaxErrorLogsTheParserText)
{
    TempFolder folder;
    const std::string path = writeDataFile("bad.json", "{\"a\": x}", kTime);
    std::string parserText;
    try {
        json j;
        loadJsonFile(path.c_str(), j);
    } catch (const json::parse_error& e) {
        parserText = e.what();
    }
    ASSERT_FALSE(parserText.empty());

    lumo::test::clearLog();
    FileLoadRecord record;
    json j;
    EXPECT_FALSE(loadWithLastWriteTimeChecking(path.c_str(), &record, jsonLoader, &j));
    EXPECT_FALSE(record.loaded);
    EXPECT_EQ(guardLog(), (std::vector<std::string>{"start load " + path, parserText, "load failed"}));
}

}  // namespace
