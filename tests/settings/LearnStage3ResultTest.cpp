// Stage-three learn result: the reading rule with its nested corners, the
// order of the table-to-image matrix and a write-then-read round trip.
#include "settings/LearnStageResults.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/IntFieldChecks.h"
#include "tests/support/TestSupport.h"

using lumo::test::TempFolder;

namespace {

// Builds a new object on each call, so a case can edit its copy without spoiling the next one. The
// values differ from those earlierRecord() sets in the same fields, so a check can tell a field
// that was read from one that was left alone. Keep that difference when changing either side.
json validFile()
{
    return json::parse(R"({
        "state": 3,
        "refOffset": [10, -20],
        "refOffsetRotated": [30, 40],
        "thinLength": 1.25,
        "drillThickness": 0.5,
        "imageSize": [4096, 3000],
        "boardCorner": {"valid": true, "tablePoint": [5.5, 6.5], "tableToImage": [1, 2, 3, 4, 5, 6]},
        "refCorner": {"valid": true, "point": [7, 8]}
    })");
}

// Six nines, none of which occurs in the matrix of validFile(), so even one overwritten cell makes
// sameMatrix() return false.
const cv::Matx23d kOldTable(9, 9, 9, 9, 9, 9);

// Stands in for a record filled by an earlier load, with values that no test file holds.
// refCorner.valid is not set here and keeps its default; the case with five matrix entries relies
// on that being false.
LearnStage3Result earlierRecord()
{
    LearnStage3Result result;
    result.state = 9;
    result.refOffset = cv::Point(-1, -1);
    result.refOffsetRotated = cv::Point(-1, -1);
    result.thinLength = -1;
    result.drillThickness = -1;
    result.imageSize = cv::Size(1, 1);
    result.boardCorner.valid = false;
    result.boardCorner.tablePoint = cv::Point2f(-1, -1);
    result.boardCorner.tableToImage = kOldTable;
    result.refCorner.point = cv::Point(-1, -1);
    return result;
}

// The label has to match the index given to the loader: index 0 reads ccd0.json, the default here,
// and index -1 reads ccd-1.json. With a mismatched pair the load would find no file.
std::string stage3File(const TempFolder& folder, const std::string& label = "ccd0")
{
    return folder / ("Stage3/" + label + ".json");
}

// Compares the six cells exactly, without a tolerance. That suits whole numbers, and it makes the
// round trip prove that no digit of a double is lost in the text.
bool sameMatrix(const cv::Matx23d& a, const cv::Matx23d& b)
{
    for (int i = 0; i < 6; ++i) {
        if (a.val[i] != b.val[i]) return false;
    }
    return true;
}

// The keyed fields of a record, as the writer puts them: compares records whole.
json writtenForm(const LearnStage3Result& result)
{
    // The object starts as null and the writer's return value is dropped, so a difference shows up
    // only through the keys themselves. Fields the writer leaves out take no part in a comparison.
    json js;
    writeLearnStage3Result(result, js);
    return js;
}

}  // namespace

TEST(LearnStage3Result, ParserReadsEveryKeyOrFailsKeepingWhatCameBefore)
{
    // Each case makes one edit to a valid file. The loads flag is expected of both the parser and
    // the loader, while check looks at the record the parser wrote to directly, where a partial
    // read is visible.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool loads;
        std::function<void(const LearnStage3Result&)> check;
    };
    // Together the cases fix the reading order: the plain fields up to imageSize, then boardCorner
    // with valid, tablePoint and tableToImage, then refCorner with valid and point. A failure at
    // one step leaves the later ones at their earlier values.
    const Case cases[] = {
        {"valid", [](json&) {}, true,
         [](const LearnStage3Result& r) {
             EXPECT_EQ(r.state, 3);
             EXPECT_EQ(r.refOffset, cv::Point(10, -20));
             EXPECT_EQ(r.refOffsetRotated, cv::Point(30, 40));
             EXPECT_FLOAT_EQ(r.thinLength, 1.25f);
             EXPECT_FLOAT_EQ(r.drillThickness, 0.5f);
             EXPECT_EQ(r.imageSize, cv::Size(4096, 3000));
             EXPECT_TRUE(r.boardCorner.valid);
             EXPECT_EQ(r.boardCorner.tablePoint, cv::Point2f(5.5f, 6.5f));
             EXPECT_TRUE(r.refCorner.valid);
             EXPECT_EQ(r.refCorner.point, cv::Point(7, 8));
         }},
        {"boardCorner valid as a number", [](json& j) { j["boardCorner"]["valid"] = 1; }, false,
         [](const LearnStage3Result& r) {
             EXPECT_EQ(r.imageSize, cv::Size(4096, 3000));
             // A number is not accepted as a flag, so 1 does not become true. tablePoint is intact
             // in the file but comes after valid, so it keeps -1, -1.
             EXPECT_FALSE(r.boardCorner.valid);
             EXPECT_EQ(r.boardCorner.tablePoint, cv::Point2f(-1, -1));
         }},
        {"tableToImage of five",
         [](json& j) {
             j["boardCorner"]["tableToImage"] = json::array({1, 2, 3, 4, 5});
         },
         false,
         [](const LearnStage3Result& r) {
             EXPECT_TRUE(r.boardCorner.valid);
             EXPECT_EQ(r.boardCorner.tablePoint, cv::Point2f(5.5f, 6.5f));
             // A short matrix is refused as a whole: the first five cells are not filled before
             // the failure.
             EXPECT_TRUE(sameMatrix(r.boardCorner.tableToImage, kOldTable));
             EXPECT_FALSE(r.refCorner.valid);
         }},
        {"tableToImage of seven", [](json& j) { j["boardCorner"]["tableToImage"].push_back(7); }, true,
         [](const LearnStage3Result& r) {
             // Six entries are the minimum, not an exact count. The seventh is ignored and the
             // first six fill the matrix.
             EXPECT_TRUE(sameMatrix(r.boardCorner.tableToImage, cv::Matx23d(1, 2, 3, 4, 5, 6)));
         }},
        {"imageSize short", [](json& j) { j["imageSize"] = json::array({640}); }, false,
         [](const LearnStage3Result& r) {
             EXPECT_FLOAT_EQ(r.drillThickness, 0.5f);
             // The lone 640 does not reach the width, so a size is never left half new and half
             // old.
             EXPECT_EQ(r.imageSize, cv::Size(1, 1));
         }},
        {"thinLength a string", [](json& j) { j["thinLength"] = "1.25"; }, false,
         [](const LearnStage3Result& r) {
             EXPECT_EQ(r.refOffsetRotated, cv::Point(30, 40));
             EXPECT_FLOAT_EQ(r.thinLength, -1);
         }},
        {"refCorner point missing", [](json& j) { j["refCorner"].erase("point"); }, false,
         [](const LearnStage3Result& r) {
             // Inside refCorner the flag is read before the point, so after this failure the
             // corner is marked valid while its point is still the earlier one.
             EXPECT_TRUE(r.refCorner.valid);
             EXPECT_EQ(r.refCorner.point, cv::Point(-1, -1));
         }},
        {"refCorner an array", [](json& j) { j["refCorner"] = json::array({true}); }, false,
         [](const LearnStage3Result& r) {
             EXPECT_TRUE(sameMatrix(r.boardCorner.tableToImage, cv::Matx23d(1, 2, 3, 4, 5, 6)));
         }},
        {"boardCorner missing", [](json& j) { j.erase("boardCorner"); }, false,
         [](const LearnStage3Result& r) { EXPECT_EQ(r.imageSize, cv::Size(4096, 3000)); }},
        {"root an array", [](json& j) { j = json::array({j}); }, false,
         [](const LearnStage3Result& r) { EXPECT_EQ(r.refOffset, cv::Point(-1, -1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json js = validFile();
        c.edit(js);
        LearnStage3Result parsed = earlierRecord();
        EXPECT_EQ(parseLearnStage3Result(js, &parsed), c.loads);
        if (!c.loads) {
            // The earlier record held 9 and most of the files hold 3, yet a failed parse leaves 0.
            // So state cannot be mistaken for a completed stage, even though other fields may
            // already be new.
            EXPECT_EQ(parsed.state, 0);
        }
        c.check(parsed);

        // The loader parses into a copy: a failed load leaves the earlier record whole.
        TempFolder folder;
        // The folder is created inside the loop, so the loader cannot pick up the file of the case
        // before.
        lumo::test::writeTextFile(stage3File(folder), js.dump());
        LearnStage3Result loaded = earlierRecord();
        EXPECT_EQ(loadLearnStage3Result(folder.path().c_str(), 0, loaded), c.loads);
        EXPECT_EQ(loaded.load.loaded, c.loads);
        // After success the loader must agree with the parser. After failure it must match an
        // untouched earlier record, with state 9 and not the 0 a direct parse leaves.
        EXPECT_EQ(writtenForm(loaded), writtenForm(c.loads ? parsed : earlierRecord()));
    }
}

TEST(LearnStage3Result, EveryIntFieldIsReadAsAnInt)
{
    using R = LearnStage3Result;
    const lumo::test::RecordFile<LearnStage3Result> file{
        validFile(), earlierRecord(),
        [](const json& js, LearnStage3Result& r) { return parseLearnStage3Result(js, &r); },
        [](const json& js, LearnStage3Result& r) {
            // Each call gets its own folder, which lives until the load has returned.
            TempFolder folder;
            lumo::test::writeTextFile(stage3File(folder), js.dump());
            return loadLearnStage3Result(folder.path().c_str(), 0, r);
        },
        writtenForm};
    // A row holds the JSON pointer of a number, a getter for its field and a fallback value. The
    // fallback equals what earlierRecord() sets, except for state, where it is the 0 that a failed
    // parse leaves.
    lumo::test::expectIntFieldsReadAsInts<R>(
        file, {
                  {"/state", [](const R& r) { return r.state; }, 0},
                  {"/refOffset/0", [](const R& r) { return r.refOffset.x; }, -1},
                  {"/refOffset/1", [](const R& r) { return r.refOffset.y; }, -1},
                  {"/refOffsetRotated/0", [](const R& r) { return r.refOffsetRotated.x; }, -1},
                  {"/refOffsetRotated/1", [](const R& r) { return r.refOffsetRotated.y; }, -1},
                  {"/imageSize/0", [](const R& r) { return r.imageSize.width; }, 1},
                  {"/imageSize/1", [](const R& r) { return r.imageSize.height; }, 1},
                  {"/refCorner/point/0", [](const R& r) { return r.refCorner.point.x; }, -1},
                  {"/refCorner/point/1", [](const R& r) { return r.refCorner.point.y; }, -1},
              });
}

TEST(LearnStage3Result, TableToImageIsRowMajorBothWays)
{
    TempFolder folder;
    lumo::test::writeTextFile(stage3File(folder), validFile().dump());
    LearnStage3Result result;
    ASSERT_TRUE(loadLearnStage3Result(folder.path().c_str(), 0, result));
    const cv::Matx23d& m = result.boardCorner.tableToImage;
    EXPECT_EQ(m(0, 0), 1);
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(0, 2), 3);
    // This cell tells the two orders apart: row-major puts entry 3 of the array here, which is 4,
    // while column-major would put 2.
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(m(1, 1), 5);
    EXPECT_EQ(m(1, 2), 6);

    json written;
    ASSERT_TRUE(writeLearnStage3Result(result, written));
    EXPECT_EQ(written["boardCorner"]["tableToImage"], json::array({1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
}

TEST(LearnStage3Result, MissingAndMalformedFilesFail)
{
    TempFolder folder;
    LearnStage3Result result = earlierRecord();
    EXPECT_FALSE(loadLearnStage3Result(folder.path().c_str(), 0, result));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "warning: file is not exist"));

    // The doubled comma makes the text invalid JSON, so this load fails on the text itself and not
    // on a key.
    lumo::test::writeTextFile(stage3File(folder), "{\"state\": 3,,}");
    EXPECT_FALSE(loadLearnStage3Result(folder.path().c_str(), 0, result));
    // Still 9 and not 0: the reset of state does not reach the caller's record.
    EXPECT_EQ(result.state, 9);
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "load failed"));
}

TEST(LearnStage3Result, WrittenRecordReadsBackKeyedFieldsOnly)
{
    TempFolder folder;
    lumo::test::makeFolders(folder / "Stage3");
    LearnStage3Result written;
    written.state = 1;
    written.refOffset = cv::Point(-5, 6);
    written.refOffsetRotated = cv::Point(7, -8);
    // 0.1 has no exact float form, and the comparison below is exact, so the written text must
    // carry enough digits to give the same float back.
    written.thinLength = 0.1f;
    written.drillThickness = 3.75f;
    written.imageSize = cv::Size(640, 480);
    written.boardCorner.valid = true;
    written.boardCorner.tablePoint = cv::Point2f(0.3f, -0.7f);
    // Mixes very small, fractional and large negative cells, so fixed-point or shortened output
    // would lose some of them.
    written.boardCorner.tableToImage = cv::Matx23d(0.1, -0.2, 300.5, 0.4, 1e-9, -600);
    written.refCorner.valid = true;
    written.refCorner.point = cv::Point(11, 12);
    // Set to something other than its default of 1, to show below that this field does not travel
    // through the file.
    written.block1.extraInt3 = 42;
    // Saving takes the Stage3 folder itself and a label; loading takes the parent folder and an
    // index. Both have to lead to Stage3/ccd-1.json.
    ASSERT_TRUE(saveLearnStage3Result((folder / "Stage3").c_str(), "ccd-1", written));

    LearnStage3Result read;
    ASSERT_TRUE(loadLearnStage3Result(folder.path().c_str(), -1, read));
    EXPECT_EQ(read.state, 1);
    EXPECT_EQ(read.refOffset, written.refOffset);
    EXPECT_EQ(read.refOffsetRotated, written.refOffsetRotated);
    EXPECT_EQ(read.thinLength, written.thinLength);
    EXPECT_EQ(read.drillThickness, written.drillThickness);
    EXPECT_EQ(read.imageSize, written.imageSize);
    EXPECT_TRUE(read.boardCorner.valid);
    EXPECT_EQ(read.boardCorner.tablePoint, written.boardCorner.tablePoint);
    EXPECT_TRUE(sameMatrix(read.boardCorner.tableToImage, written.boardCorner.tableToImage));
    EXPECT_TRUE(read.refCorner.valid);
    EXPECT_EQ(read.refCorner.point, written.refCorner.point);
    EXPECT_EQ(read.block1.extraInt3, 1);

    const json file = json::parse(lumo::test::readTextFile(stage3File(folder, "ccd-1")));
    // Checks the file and not the record, because a reader could turn -5.0 back into -5 and hide a
    // change in the number type.
    EXPECT_TRUE(file["refOffset"][0].is_number_integer());
    EXPECT_TRUE(file["imageSize"][1].is_number_integer());
}
