// The time text the guards compare and a file's write time under a Windows-form path.
#include "core/TimeText.h"

#include <cstdlib>
#include <exception>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

const std::string S = "\\\\";
const std::time_t kTime = 1683219789;

// The text is in local time, so the zone is fixed to UTC before the first call, and tzset makes
// the C library read it. The setting stays in force for the rest of the process.
TEST(TimeText, LocalTimeToTheSecond)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(formatTime(kTime), "2023-05-04 17:03:09");
    EXPECT_EQ(formatTime(0), "1970-01-01 00:00:00");
}

TEST(TimeText, LastWriteTimeOfAWindowsPath)
{
    lumo::test::TempFolder folder;
    lumo::test::writeTextFile("data/a.json", "{}");
    lumo::test::setFileTime("data/a.json", kTime);
    // The file was written under a forward slash, so the doubled backslashes must lead back to the
    // same file.
    const std::string path = "data" + S + "a.json";
    EXPECT_EQ(getFileLastWriteTime(path.c_str()), kTime);
    EXPECT_THROW(getFileLastWriteTime(("data" + S + "missing.json").c_str()), std::exception);
}

TEST(TimeText, QueryWithoutAnException)
{
    lumo::test::TempFolder folder;
    lumo::test::writeTextFile("data/a.json", "{}");
    lumo::test::setFileTime("data/a.json", kTime);
    std::time_t time = 0;
    EXPECT_TRUE(queryLastWriteTime(("data" + S + "a.json").c_str(), time));
    EXPECT_EQ(time, kTime);
    // A failed query reports false and leaves the caller's time alone, so the value from the
    // successful query survives.
    EXPECT_FALSE(queryLastWriteTime(("data" + S + "missing.json").c_str(), time));
    EXPECT_EQ(time, kTime);
}

}  // namespace
