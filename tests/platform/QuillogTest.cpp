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

// Splits the raw text at newlines, so tests can check the exact layout that the parsed entries of
// readLog() no longer show. An empty file gives no lines, and a last line without a newline still
// counts.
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
    // The literal stands for two backslashes, and the message must keep both: the logger does not
    // treat them as an escape.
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
    // The time takes positions 0 to 22, a tab sits at 23 and the thread number starts at 24. The
    // length check comes first because the fixed indexes below need it.
    ASSERT_GT(line.size(), 24u);
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    EXPECT_EQ(line[23], '\t');
    const std::string thread = line.substr(24, line.find('\t', 24) - 24);
    EXPECT_FALSE(thread.empty());
    EXPECT_EQ(thread.find_first_not_of("0123456789"), std::string::npos);
    // The comparison runs to the end of the line, so an empty message still has the tab before it
    // and nothing after.
    EXPECT_EQ(line.substr(24 + thread.size()), "\t~OfflineData\t");
}

TEST(Quillog, OneCallIsOneLine)
{
    TempFolder folder;
    // Tab separates fields and newline ends an entry, so inside a message each of them, and the
    // carriage return, becomes one space. The final \r is replaced, not trimmed, which leaves the
    // trailing space.
    Quillog::put("tag", "first\nsecond\tthird\r");
    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "first second third ");
}

TEST(Quillog, CreatesTheFoldersOfTheNamedFile)
{
    TempFolder folder;
    // The three-argument form names its own file; the two-argument form writes to
    // DebugMessage/Tarvel.log. Neither logs nor deep exists beforehand.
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
        // t is captured by value because the loop goes on changing it while the threads run.
        writers.emplace_back([t] {
            // Long messages, so a torn write would show inside a line.
            const std::string body(500, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) Quillog::put("t" + std::to_string(t), body + std::to_string(i));
        });
    }
    // All writers must be finished before the file is read, and destroying a thread that was not
    // joined would end the process.
    for (std::thread& writer : writers) writer.join();

    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    // 8 threads of 300 calls make 2400 lines. A lost newline or a split message changes this
    // count.
    ASSERT_EQ(fileLines("DebugMessage/Tarvel.log").size(), static_cast<size_t>(threads * perThread));
    ASSERT_EQ(log.size(), static_cast<size_t>(threads * perThread));
    // Holds the number each thread's next line must carry. Lines of different threads may
    // interleave freely, but within one thread a lost, repeated or swapped line breaks the match.
    std::vector<int> next(threads, 0);
    for (const lumo::test::LogLine& line : log) {
        const int t = std::stoi(line.tag.substr(1));
        ASSERT_EQ(line.message, std::string(500, static_cast<char>('a' + t)) + std::to_string(next[t]));
        ++next[t];  // each thread's lines keep their order
    }
}

TEST(Quillog, ConcurrentLinesToSeveralFilesStayWholeAndApart)
{
    TempFolder folder;
    const std::vector<std::string> files = {"DebugMessage/Tarvel.log", "logs/a.log", "logs/b/c.log"};
    const int threads = 12;
    const int perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &files] {
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) {
                // Each thread moves through the three files in turn: t = 1 writes to files[1],
                // files[2], files[0] and so on, so all files are in use at once.
                const std::string& file = files[(t + i) % files.size()];
                // The message begins with its file's name, so a line that lands in another file
                // can be recognised there.
                Quillog::put(file, "t" + std::to_string(t), file + " " + body + std::to_string(i));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::size_t total = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Starts at -1 so that message 0 passes the greater-than check. In one file a thread's
        // numbers rise in steps of three, so only the order is compared.
        std::vector<int> last(threads, -1);
        for (const std::string& line : fileLines(file)) {
            // time, thread, tag, message: exactly four fields, the message whole
            const std::size_t tag = line.find('\t', line.find('\t') + 1) + 1;
            const std::size_t message = line.find('\t', tag) + 1;
            // find() returns npos when there is no tab, and npos + 1 wraps to 0, so 0 stands for a
            // missing field.
            ASSERT_NE(tag, 0u);
            ASSERT_NE(message, 0u);
            ASSERT_EQ(line.find('\t', message), std::string::npos);
            // Skips the letter t and leaves out the tab: for "t11" message - tag is 4, and the two
            // digits remain.
            const int t = std::stoi(line.substr(tag + 1, message - tag - 2));
            const std::string prefix = file + " " + std::string(300, static_cast<char>('a' + t));
            ASSERT_EQ(line.compare(message, prefix.size(), prefix), 0);
            const int i = std::stoi(line.substr(message + prefix.size()));
            EXPECT_EQ(files[(t + i) % files.size()], file);
            EXPECT_GT(i, last[t]);
            last[t] = i;
            ++total;
        }
    }
    // The checks in the loop see only lines that are there; the total is what reveals lost ones.
    EXPECT_EQ(total, static_cast<std::size_t>(threads * perThread));
}

TEST(Quillog, LinesFollowTheNamedFileWhenItGoesAway)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*between)();
    };
    // The log file stays open between lines; what happens to it meanwhile
    // must not swallow the lines that follow.
    const Case cases[] = {
        {"log file removed", [] { boost::filesystem::remove("DebugMessage/Tarvel.log"); }},
        {"log folder removed", [] { boost::filesystem::remove_all("DebugMessage"); }},
        {"log file moved aside",
         [] { boost::filesystem::rename("DebugMessage/Tarvel.log", "old.log"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so that each case starts without a log from the one before.
        TempFolder folder;
        Quillog::put("tag", "before");
        c.between();
        Quillog::put("tag", "after");
        const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
        // The line "before" left with the removed or moved file, so the named path must hold a new
        // file with just the later line, in a new folder where that was removed too.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].message, "after");
    }
}

TEST(Quillog, LinesGoToTheFileOfTheCurrentWorkingDirectory)
{
    TempFolder first;
    Quillog::put("tag", "first");
    {
        // Entering and leaving this scope changes which folder the relative log name refers to, so
        // a file kept open from an earlier call must not take the next line.
        TempFolder second;
        Quillog::put("tag", "second");
        const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].message, "second");
    }
    Quillog::put("tag", "first again");
    const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
    // Back in the first folder the logger appends to the existing file and does not start it
    // afresh.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, "first");
    EXPECT_EQ(log[1].message, "first again");
}

TEST(Quillog, FailedWriteDoesNotThrow)
{
    TempFolder folder;
    // A plain file where the log folder should be: the file cannot be made.
    lumo::test::writeTextFile("DebugMessage", "not a folder");
    // With a plain file in the folder's place, the line is lost without an exception. The last
    // check makes sure the logger did not overwrite or replace that file.
    EXPECT_NO_THROW(Quillog::put("tag", "message"));
    EXPECT_NO_THROW(Quillog::put("", "tag", "message"));
    EXPECT_NO_THROW(Quillog::sync());
    EXPECT_EQ(lumo::test::readTextFile("DebugMessage"), "not a folder");
}

}  // namespace
