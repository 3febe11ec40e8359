// The logger: one whole line per call, in the named file, whatever happens.
#include "platform/Quillog.h"

#include <sstream>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;

std::vector<std::string> fileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(lumo::test::readTextFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Quillog, AppendsTagAndMessage)
{
    TempFolder folder;
    Quillog::put("OfflineData", "V2.19.10");
    Quillog::put("~OfflineData", "");
    Quillog::put("loadJsonFile", "load D:\\\\a.json failed!");
    Quillog::sync();

    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].tag, "OfflineData");
    EXPECT_EQ(log[0].message, "V2.19.10");
    EXPECT_EQ(log[1].tag, "~OfflineData");
    EXPECT_EQ(log[1].message, "");
    EXPECT_EQ(log[2].message, "load D:\\\\a.json failed!");

    // "YYYY-MM-DD HH:MM:SS.mmm", thread number, tag, and the empty message last
    const std::string line = fileLines("DebugMessage/Tarvel.log").at(1);
    ASSERT_GT(line.size(), 24u);
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    EXPECT_EQ(line[23], '\t');
    const std::string thread = line.substr(24, line.find('\t', 24) - 24);
    EXPECT_FALSE(thread.empty());
    EXPECT_EQ(thread.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(line.substr(24 + thread.size()), "\t~OfflineData\t");
}

TEST(Quillog, OneCallIsOneLine)
{
    TempFolder folder;
    Quillog::put("tag", "first\nsecond\tthird\r");
    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "first second third ");
}

TEST(Quillog, CreatesTheFoldersOfTheNamedFile)
{
    TempFolder folder;
    Quillog::put("logs/deep/other.log", "tag", "message");
    const std::vector<std::string> lines = fileLines("logs/deep/other.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\ttag\tmessage"), std::string::npos);
}

TEST(Quillog, ConcurrentLinesStayWhole)
{
    TempFolder folder;
    const int threads = 8;
    const int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            // Long messages, so a torn write would show inside a line.
            const std::string body(500, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) Quillog::put("t" + std::to_string(t), body + std::to_string(i));
        });
    }
    for (std::thread& writer : writers) writer.join();

    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    ASSERT_EQ(fileLines("DebugMessage/Tarvel.log").size(), static_cast<size_t>(threads * perThread));
    ASSERT_EQ(log.size(), static_cast<size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const lumo::test::LogLine& line : log) {
        const int t = std::stoi(line.tag.substr(1));
        ASSERT_EQ(line.message, std::string(500, static_cast<char>('a' + t)) + std::to_string(next[t]));
        ++next[t];  // each thread's lines keep their order
    }
}

TEST(Quillog, FailedWriteDoesNotThrow)
{
    TempFolder folder;
    // A plain file where the log folder should be: the file cannot be made.
    lumo::test::writeTextFile("DebugMessage", "not a folder");
    EXPECT_NO_THROW(Quillog::put("tag", "message"));
    EXPECT_NO_THROW(Quillog::put("", "tag", "message"));
    EXPECT_NO_THROW(Quillog::sync());
    EXPECT_EQ(lumo::test::readTextFile("DebugMessage"), "not a folder");
}

}  // namespace
