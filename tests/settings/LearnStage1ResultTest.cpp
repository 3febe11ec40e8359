// Stage-one learn result: the reading rule, the reload guard, the file names
// and a write-then-read round trip.
#include "settings/LearnStageResults.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/StationFolders.h"
#include "tests/support/IntFieldChecks.h"
#include "tests/support/TestSupport.h"

using lumo::test::TempFolder;

namespace {

// The messages about reading or skipping a file are logged under this tag. Several tests need
// them, because a skipped load and a real one both return true.
const char kGuardTag[] = "loadWithLastWriteTimeChecking";

json validFile()
{
    // Each call parses a new object, so a test can edit its copy freely. The values differ from
    // those in earlierRecord, which lets a check tell a field that was read from one left alone.
    return json::parse(R"({"state": 2, "matchOnline": [1.5, 2.5], "matchRef": [3, 4], "cameraCenter": 640})");
}

// A record that already holds values of an earlier load.
LearnStage1Result earlierRecord()
{
    // The 9 differs both from the 2 in validFile and from the 0 that a failed parse sets, so the
    // three outcomes for state can be told apart.
    LearnStage1Result result;
    result.state = 9;
    result.cameraCenter = 77;
    result.matchPoints.matchOnline = cv::Point2f(-1, -1);
    result.matchPoints.matchRef = cv::Point2f(-2, -2);
    return result;
}

std::string stage1File(const TempFolder& folder, const std::string& label = "ccd0")
{
    // The default label ccd0 is the name the loader forms for camera index 0, which most of the
    // tests here pass.
    return folder / ("Stage1/" + label + ".json");
}

// The path the loader hands to the guard, as it appears in the log.
std::string guardedPath(const TempFolder& folder, const std::string& label)
{
    // Four backslashes in the literal are two in the string, so the log is expected to show
    // doubled separators on both sides of Stage1.
    return toWindowsPath(folder.path().c_str()) + "\\\\Stage1\\\\" + label + ".json";
}

// The keyed fields of a record, as the writer puts them: compares records whole.
json writtenForm(const LearnStage1Result& result)
{
    // Fields without a key do not take part in the comparison, so two records that differ only in
    // those compare as equal.
    json js;
    writeLearnStage1Result(result, js);
    return js;
}

}  // namespace

TEST(LearnStage1Result, ParserReadsEveryKeyOrFailsKeepingWhatCameBefore)
{
    // loads is the result expected from both the parser and the loader. The last four members are
    // the record expected after the direct parse, with fields the parse did not reach still
    // holding the values of earlierRecord.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool loads;
        int state;
        cv::Point2f matchOnline;
        cv::Point2f matchRef;
        int cameraCenter;
    };
    const cv::Point2f online(1.5f, 2.5f), ref(3, 4), oldOnline(-1, -1), oldRef(-2, -2);
    // The rows show the reading order state, matchOnline, matchRef, cameraCenter. With
    // cameraCenter missing, both points are new and only the 77 is old; with matchRef cut to one
    // entry, matchOnline alone is new. Entries beyond the second are ignored, so [3, 4, 5] still
    // gives (3, 4). Unlike the learn settings, a missing key fails.
    const Case cases[] = {
        {"valid", [](json&) {}, true, 2, online, ref, 640},
        {"cameraCenter missing", [](json& j) { j.erase("cameraCenter"); }, false, 0, online, ref, 77},
        {"matchRef short", [](json& j) { j["matchRef"] = json::array({3}); }, false, 0, online, oldRef, 77},
        {"matchRef longer",
         [](json& j) {
             j["matchRef"] = json::array({3, 4, 5});
         },
         true, 2, online, ref, 640},
        {"state a string", [](json& j) { j["state"] = "2"; }, false, 0, oldOnline, oldRef, 77},
        {"state a boolean", [](json& j) { j["state"] = true; }, false, 0, oldOnline, oldRef, 77},
        {"matchOnline element a string",
         [](json& j) {
             j["matchOnline"] = json::array({"a", 2});
         },
         false, 0, oldOnline, oldRef, 77},
        {"matchOnline an object", [](json& j) { j["matchOnline"] = json::object(); }, false, 0, oldOnline, oldRef, 77},
        {"root an array", [](json& j) { j = json::array({j}); }, false, 0, oldOnline, oldRef, 77},
        {"root null", [](json& j) { j = nullptr; }, false, 0, oldOnline, oldRef, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json js = validFile();
        c.edit(js);
        LearnStage1Result parsed = earlierRecord();
        EXPECT_EQ(parseLearnStage1Result(js, &parsed), c.loads);
        // A failed parse sets state to 0 whatever it had read.
        EXPECT_EQ(parsed.state, c.loads ? c.state : 0);
        EXPECT_EQ(parsed.matchPoints.matchOnline, c.matchOnline);
        EXPECT_EQ(parsed.matchPoints.matchRef, c.matchRef);
        EXPECT_EQ(parsed.cameraCenter, c.cameraCenter);

        // The loader parses into a copy: a failed load leaves the earlier record whole.
        TempFolder folder;
        // The edited JSON is also sent through a file, so each case covers the loader with the
        // same input as the parser.
        lumo::test::writeTextFile(stage1File(folder), js.dump());
        LearnStage1Result loaded = earlierRecord();
        EXPECT_EQ(loadLearnStage1Result(folder.path().c_str(), 0, loaded), c.loads);
        EXPECT_EQ(loaded.load.loaded, c.loads);
        // On failure the loaded record still has state 9, not the 0 that the direct parse leaves,
        // because the copy with the 0 is dropped.
        EXPECT_EQ(writtenForm(loaded), writtenForm(c.loads ? parsed : earlierRecord()));
    }
}

TEST(LearnStage1Result, EveryIntFieldIsReadAsAnInt)
{
    using R = LearnStage1Result;
    const lumo::test::RecordFile<R> file{validFile(), earlierRecord(),
                                         [](const json& js, R& r) { return parseLearnStage1Result(js, &r); },
                                         [](const json& js, R& r) {
                                             // Every call gets its own folder, so a file from an
                                             // earlier call cannot be picked up.
                                             TempFolder folder;
                                             lumo::test::writeTextFile(stage1File(folder), js.dump());
                                             return loadLearnStage1Result(folder.path().c_str(), 0, r);
                                         },
                                         writtenForm};
    // The number that ends each row is what a parse failing at that key leaves in the field: 0 for
    // state, which a failure resets, and the 77 of earlierRecord for cameraCenter, which it does
    // not touch.
    lumo::test::expectIntFieldsReadAsInts<R>(file, {
                                                       {"/state", [](const R& r) { return r.state; }, 0},
                                                       {"/cameraCenter", [](const R& r) { return r.cameraCenter; }, 77},
                                                   });
}

TEST(LearnStage1Result, MalformedJsonKeepsStateAndLogsTheParserText)
{
    TempFolder folder;
    // The text ends inside an array, so it fails as JSON before any field is read. That is why
    // state is expected to stay 9.
    lumo::test::writeTextFile(stage1File(folder), R"({"state": 2, "matchOnline": [1.5,)");
    LearnStage1Result result = earlierRecord();

    EXPECT_FALSE(loadLearnStage1Result(folder.path().c_str(), 0, result));
    EXPECT_EQ(result.state, 9);
    EXPECT_FALSE(result.load.loaded);
    bool parserText = false;
    // The exception text of the JSON library contains parse_error. Looking for that part alone
    // keeps the check independent of the position and wording that follow it; the general "load
    // failed" message is checked separately.
    for (const lumo::test::LogLine& line : lumo::test::readLog()) {
        if (line.tag == kGuardTag && line.message.find("parse_error") != std::string::npos) parserText = true;
    }
    EXPECT_TRUE(parserText);
    EXPECT_TRUE(lumo::test::logHas(kGuardTag, "load failed"));
}

TEST(LearnStage1Result, MissingFileFailsAndChangesNothing)
{
    TempFolder folder;
    LearnStage1Result result = earlierRecord();
    EXPECT_FALSE(loadLearnStage1Result(folder.path().c_str(), 0, result));
    EXPECT_TRUE(lumo::test::logHas(kGuardTag, "warning: file is not exist"));
    // The record must keep its earlier values even for state, which the parser itself would have
    // set to 0 on failure.
    EXPECT_EQ(result.state, 9);
    EXPECT_EQ(result.cameraCenter, 77);
}

TEST(LearnStage1Result, UnchangedFileIsSkippedAndAChangedOneReadAgain)
{
    TempFolder folder;
    const std::string file = stage1File(folder);
    lumo::test::writeTextFile(file, validFile().dump());
    // A fixed time makes the next request see exactly the same last write time, however fast or
    // slow the test runs.
    lumo::test::setFileTime(file, 1700000000);
    LearnStage1Result result;
    ASSERT_TRUE(loadLearnStage1Result(folder.path().c_str(), 0, result));

    result.state = 5;  // a skipped load would not overwrite this
    lumo::test::clearLog();
    EXPECT_TRUE(loadLearnStage1Result(folder.path().c_str(), 0, result));
    EXPECT_TRUE(lumo::test::logHas(kGuardTag, "file is alerady loaded"));
    EXPECT_EQ(result.state, 5);

    // The text of the file is left as it was and only its time changes. That alone causes a new
    // read, which replaces the 5 set above with the 2 from the file.
    lumo::test::setFileTime(file, 1700000100);
    EXPECT_TRUE(loadLearnStage1Result(folder.path().c_str(), 0, result));
    EXPECT_EQ(result.state, 2);
}

TEST(LearnStage1Result, FailedParseIsReadAgainOnTheNextRequest)
{
    TempFolder folder;
    json js = validFile();
    // cameraCenter is the last key to be read, so this parse fails after the other fields have
    // been filled in the copy.
    js.erase("cameraCenter");
    const std::string file = stage1File(folder);
    lumo::test::writeTextFile(file, js.dump());
    lumo::test::setFileTime(file, 1700000000);
    LearnStage1Result result;
    ASSERT_FALSE(loadLearnStage1Result(folder.path().c_str(), 0, result));

    // The file and its time are the same for both requests. If the failed load were remembered as
    // done, the second request would be skipped and would return true without the record ever
    // having been filled.
    lumo::test::clearLog();
    EXPECT_FALSE(loadLearnStage1Result(folder.path().c_str(), 0, result));
    EXPECT_FALSE(lumo::test::logHas(kGuardTag, "file is alerady loaded"));
    EXPECT_TRUE(lumo::test::logHas(kGuardTag, "load failed"));
    // Neither read changed the record.
    EXPECT_EQ(writtenForm(result), writtenForm(LearnStage1Result()));
}

TEST(LearnStage1Result, FileIsNamedByTheCameraIndex)
{
    struct Case {
        int ccdIndex;
        const char* label;
    };
    // The index goes into the name as plain decimal text, without padding and without a range
    // check: 12 gives ccd12 and -1 gives ccd-1.
    const Case cases[] = {{0, "ccd0"}, {12, "ccd12"}, {-1, "ccd-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        lumo::test::writeTextFile(stage1File(folder, c.label), validFile().dump());
        LearnStage1Result result;
        EXPECT_TRUE(loadLearnStage1Result(folder.path().c_str(), c.ccdIndex, result));
        EXPECT_TRUE(lumo::test::logHas(kGuardTag, "start load " + guardedPath(folder, c.label)));
        EXPECT_EQ(result.cameraCenter, 640);
    }
}

TEST(LearnStage1Result, WrittenRecordReadsBackKeyedFieldsOnly)
{
    TempFolder folder;
    lumo::test::makeFolders(folder / "Stage1");
    LearnStage1Result written;
    written.state = -3;
    written.cameraCenter = 1024;
    // 0.1f and 1e-3f have no exact binary form, so they show that the file keeps enough digits for
    // the same float to come back; the checks below compare without a tolerance.
    written.matchPoints.matchOnline = cv::Point2f(0.1f, -7.25f);
    written.matchPoints.matchRef = cv::Point2f(1e-3f, 12345.5f);
    // The extra fields have no key. They get values other than their defaults here, so the checks
    // at the end can show that a read record has the defaults instead.
    written.extraInt = 4;
    written.extraDouble1 = 2.5;
    written.block1.extraInt1 = 8;
    written.block2.extraList = {1, 2};
    // The saver takes the Stage1 folder itself and a ready label, while the loader below takes the
    // folder above it and an index, and forms Stage1 and ccd3 on its own.
    ASSERT_TRUE(saveLearnStage1Result((folder / "Stage1").c_str(), "ccd3", written));

    const json file = json::parse(lumo::test::readTextFile(stage1File(folder, "ccd3")));
    // Both must be written as whole numbers, without a decimal point, to match the fields they are
    // read into.
    EXPECT_TRUE(file["state"].is_number_integer());
    EXPECT_TRUE(file["cameraCenter"].is_number_integer());

    LearnStage1Result read;
    ASSERT_TRUE(loadLearnStage1Result(folder.path().c_str(), 3, read));
    EXPECT_EQ(read.state, -3);
    EXPECT_EQ(read.cameraCenter, 1024);
    EXPECT_EQ(read.matchPoints.matchOnline, written.matchPoints.matchOnline);
    EXPECT_EQ(read.matchPoints.matchRef, written.matchPoints.matchRef);
    EXPECT_EQ(read.extraInt, 0);
    EXPECT_EQ(read.extraDouble1, 0);
    EXPECT_EQ(read.block1.extraInt1, 0);
    EXPECT_TRUE(read.block2.extraList.empty());
    EXPECT_EQ(read.block2.extraInt3, 1);
}
