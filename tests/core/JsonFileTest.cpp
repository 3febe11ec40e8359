// JSON file reading and writing and the gb2312 fallback of their names, seen
// through results, the files on disk and the log.
#include "core/JsonFile.h"

#include <iterator>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/Gb2312.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;

// Holds two backslash characters at run time, since each escaped pair yields one. Paths built with
// it must reach the same files that the helpers and boost::filesystem name with a forward slash.
const std::string S = "\\\\";

TEST(LoadJsonFile, ReadsOneValue)
{
    struct Case {
        const char* name;
        std::string text;
        json expected;
    };
    // Trailing text is ignored: `{"a": 1} trailing` must load as `{"a": 1}`, so a parser that
    // demands the end of input after the value would fail the second case.
    const Case cases[] = {
        {"object", "{\"b\": [1, 2], \"a\": \"\xe5\x90\x8d\"}", json{{"a", "\xe5\x90\x8d"}, {"b", {1, 2}}}},
        {"text after the value is not read", "{\"a\": 1} trailing", json{{"a", 1}}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::writeTextFile("data/a.json", c.text);
        const std::string path = "data" + S + "a.json";
        json j;
        EXPECT_TRUE(loadJsonFile(path.c_str(), j));
        EXPECT_EQ(j, c.expected);
    }
}

TEST(LoadJsonFile, MissingFileLogsAndFails)
{
    TempFolder folder;
    const std::string path = "data" + S + "missing.json";
    json j;
    EXPECT_FALSE(loadJsonFile(path.c_str(), j));
    // The logged path keeps its doubled backslashes, exactly as the caller passed it.
    EXPECT_TRUE(lumo::test::logHas("loadJsonFile", "load " + path + " failed!"));
}

TEST(LoadJsonFile, FallsBackToTheGb2312Name)
{
    TempFolder folder;
    const std::string utf8Name = "\xe6\xa0\x87\xe5\xae\x9a.json";  // two Chinese characters
    const std::string gbName = utf8ToGb2312(utf8Name.c_str());
    // Six UTF-8 bytes become four gb2312 bytes. The test stops here on a mismatch, because the
    // file below is created under this name.
    ASSERT_EQ(gbName, "\xb1\xea\xb6\xa8.json");
    lumo::test::writeTextFile("data/" + gbName, "{\"ccd\": 3}");
    // With no file under the UTF-8 name, the load below can succeed only through the gb2312 name.
    ASSERT_FALSE(boost::filesystem::exists("data/" + utf8Name));

    json j;
    EXPECT_TRUE(loadJsonFile(("data" + S + utf8Name).c_str(), j));
    EXPECT_EQ(j, json({{"ccd", 3}}));
    EXPECT_EQ(gb2312ToUtf8(gbName.c_str()), utf8Name);
}

TEST(SaveJsonFile, SortedIndentedWithFinalLineBreak)
{
    TempFolder folder;
    lumo::test::makeFolders("data");
    const std::string path = "data" + S + "out.json";
    lumo::test::writeTextFile("data/out.json", std::string(400, 'x'));  // longer than the new text
    json j;
    j["b"] = {1, 2};
    // Keys go in as b, a and z, c, so the sorted text expected below can't come from insertion
    // order. A list of pairs that start with a string becomes an object, while `{1, 2}` above
    // becomes an array.
    j["a"] = {{"z", true}, {"c", "\xe5\x90\x8d"}};

    ASSERT_TRUE(saveJsonFile(path.c_str(), j));
    EXPECT_EQ(lumo::test::readTextFile("data/out.json"),
              "{\n"
              "    \"a\": {\n"
              "        \"c\": \"\xe5\x90\x8d\",\n"
              "        \"z\": true\n"
              "    },\n"
              "    \"b\": [\n"
              "        1,\n"
              "        2\n"
              "    ]\n"
              "}\n");
    // The default-constructed iterator marks the end, so this counts entries: a leftover temporary
    // file would make it 2.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator("data"), {}), 1);
}

TEST(SaveJsonFile, InvalidUtf8LeavesTheOldFileWhole)
{
    TempFolder folder;
    const std::string old = "{\n    \"a\": 1\n}\n";
    lumo::test::writeTextFile("data/out.json", old);
    const json j = {{"a", "\xff\xfe"}};
    // The byte 0xff never occurs in UTF-8, so serialising throws, and the exception reaches the
    // caller instead of a false result.
    EXPECT_THROW(saveJsonFile(("data" + S + "out.json").c_str(), j), json::type_error);
    // Opening the target for writing before the text is complete would already have emptied it.
    EXPECT_EQ(lumo::test::readTextFile("data/out.json"), old);
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator("data"), {}), 1);
}

TEST(SaveJsonFile, UnwritableFolderLogsAndFails)
{
    TempFolder folder;
    const std::string path = "missing" + S + "out.json";
    // Capture has to start before the save, as the failure is expected on standard output as well
    // as in the log.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saveJsonFile(path.c_str(), json{{"a", 1}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "save " + path + " failed!\n");
    EXPECT_TRUE(lumo::test::logHas("saveJsonFile", "save " + path + " failed!"));
}

TEST(SaveJsonFile, RoundTrip)
{
    TempFolder folder;
    lumo::test::makeFolders("data");
    const std::string path = "data" + S + "out.json";
    // Covers a fraction, a negative number, a null inside an array and an empty object, which must
    // not come back as null.
    const json j = {{"name", "\xe6\xa0\x87"}, {"values", {1.5, -2, nullptr}}, {"empty", json::object()}};
    ASSERT_TRUE(saveJsonFile(path.c_str(), j));
    json back;
    ASSERT_TRUE(loadJsonFile(path.c_str(), back));
    EXPECT_EQ(back, j);
}

}  // namespace
