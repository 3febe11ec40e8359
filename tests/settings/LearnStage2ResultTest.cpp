// Stage-two learn result: the reading rule over its nested blocks, the colour
// mode text, the registration keys, the two histogram images beside the JSON
// file and a write-then-read round trip.
#include "settings/LearnStageResults.h"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "tests/support/IntFieldChecks.h"
#include "tests/support/TestSupport.h"

using lumo::test::TempFolder;

namespace {

// A record with a value in every keyed field, different from the defaults.
LearnStage2Result sampleRecord()
{
    LearnStage2Result r;
    r.state = 4;
    r.etchSize.valid = true;
    r.etchSize.global = 1.5f;
    r.etchSize.local = 2.5f;
    r.colorMode = ColorMode::C3_GRAY_BIAS;
    // The arguments are red, green, blue, bias and extraFloat. The last one has no key in the
    // file, and the 1 given here equals its default, so a record read back shows the same value.
    r.colorWeight = ColorWeight(0.25f, 0.5f, 0.75f, -3, 1);
    r.grayWeight.gray = 0.9f;
    r.grayWeight.bias = 4;
    r.binarizateThresh = 33.5f;
    r.binarization.absoluteLowThresh = 81;
    r.binarization.absoluteHighThresh = 121;
    r.binarization.laminateLowGrayLevel = 26;
    r.binarization.laminateHighGrayLevel = 91;
    r.binarization.conductorGrayLevel = 151;
    r.panelThresholds.laminateThresh = 66;
    r.panelThresholds.conductorThresh = 181;
    // The braces fill the members by position: the first is conductorGL, the fourth
    // lowLaminateAreaPCT and the last highLaminateUpperGL. Reordering the members of the structure
    // would shift these values without a word from the compiler wherever the types still fit.
    r.histStats = {200, 0.4, 40, 0.3, 20, 90, 0.2, 120};
    r.conductorRGB = cv::Vec3d(10, 20, 30);
    r.laminateRGB = cv::Vec3d(40, 50, 60);
    r.registrationResult.valid = true;
    // Two keys are needed so that a case can spoil the second and check that the first one stays.
    r.registrationResult.keys.emplace_back(7, cv::Point2f(1, 2), cv::Point2f(3, 4));
    r.registrationResult.keys.emplace_back(8, cv::Point2f(5, 6), cv::Point2f(7, 8));
    return r;
}

json validFile()
{
    // The JSON comes from the writer, so the cases start from the key names that it uses, among
    // them condutorRGB and regisistorResult. Edits in the cases must use the same spelling to
    // reach those values.
    json js;
    writeLearnStage2Result(sampleRecord(), js);
    return js;
}

// A record that already holds values of an earlier load.
LearnStage2Result earlierRecord()
{
    // The marked fields hold values that sampleRecord does not use, so a check can tell whether a
    // key was read. Fields not set here, such as lowLaminateGL, start from their defaults.
    LearnStage2Result r;
    r.state = 9;
    r.colorMode = ColorMode::C1_GRAY_BIAS;
    r.etchSize.global = -1;
    r.etchSize.local = -1;
    r.binarization.absoluteHighThresh = -1;
    r.binarization.conductorGrayLevel = -1;
    r.histStats.conductorGL = -1;
    r.conductorRGB = cv::Vec3d(-1, -1, -1);
    r.laminateRGB = cv::Vec3d(-1, -1, -1);
    // This one key shows when the list is cleared. If valid has the wrong type, the list still has
    // its one entry; if keys is missing, the list is already empty.
    r.registrationResult.keys.emplace_back(-1, cv::Point2f(), cv::Point2f());
    return r;
}

std::string stage2Head(const TempFolder& folder, const std::string& label = "ccd0")
{
    // The result has no extension: callers add .json for the record, or _conductorHist1D.png and
    // _laminateHist1D.png for the two images beside it.
    return folder / ("Stage2/" + label);
}

// One row of 256 single-channel bytes, all with the same value, so looking at one pixel is enough
// to tell which image was loaded.
cv::Mat histogramImage(std::uint8_t value) { return cv::Mat(1, 256, CV_8UC1, cv::Scalar(value)); }

void writePng(const std::string& nativePath, const cv::Mat& image)
{
    // ASSERT_TRUE needs a function that returns void, and a failure leaves this helper only; the
    // test that called it runs on.
    ASSERT_TRUE(lumo::platform::writeImage(nativePath, image));
}

// The keyed fields of a record, as the writer puts them: compares records whole.
json writtenForm(const LearnStage2Result& result)
{
    // The histogram images are not part of this form, so tests that care about them check them
    // separately.
    json js;
    writeLearnStage2Result(result, js);
    return js;
}

}  // namespace

TEST(LearnStage2Result, ParserReadsEveryKeyOrFailsKeepingWhatCameBefore)
{
    // check looks at the record after the direct parse, which started from earlierRecord. For a
    // failing case it shows which fields were read before the bad key and which still hold the
    // earlier values.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool loads;
        std::function<void(const LearnStage2Result&)> check;
    };
    const Case cases[] = {
        {"valid", [](json&) {}, true,
         [](const LearnStage2Result& r) {
             EXPECT_EQ(r.state, 4);
             EXPECT_TRUE(r.etchSize.valid);
             EXPECT_EQ(r.etchSize.global, 1.5f);
             EXPECT_EQ(r.etchSize.local, 2.5f);
             EXPECT_EQ(r.colorMode, ColorMode::C3_GRAY_BIAS);
             EXPECT_EQ(r.colorWeight.blue, 0.75f);
             EXPECT_EQ(r.colorWeight.bias, -3);
             EXPECT_EQ(r.colorWeight.extraFloat, 1);  // no key: keeps its default
             EXPECT_EQ(r.grayWeight.gray, 0.9f);
             EXPECT_EQ(r.binarizateThresh, 33.5f);
             EXPECT_EQ(r.binarization.absoluteHighThresh, 121);
             EXPECT_EQ(r.binarization.laminateHighGrayLevel, 91);
             EXPECT_EQ(r.panelThresholds.conductorThresh, 181);
             EXPECT_EQ(r.histStats.highLaminateUpperGL, 120);
             EXPECT_EQ(r.histStats.lowLaminateAreaPCT, 0.3);
             EXPECT_EQ(r.conductorRGB, cv::Vec3d(10, 20, 30));
             EXPECT_EQ(r.laminateRGB, cv::Vec3d(40, 50, 60));
             EXPECT_TRUE(r.registrationResult.valid);
             // The size is asserted first because the lines below index the list. Exactly two also
             // means that the key with id -1 from the earlier record is gone: reading replaces the
             // list rather than adding to it.
             ASSERT_EQ(r.registrationResult.keys.size(), 2u);
             EXPECT_EQ(r.registrationResult.keys[0].id, 7);
             EXPECT_EQ(r.registrationResult.keys[0].onlinePoint, cv::Point2f(1, 2));
             EXPECT_EQ(r.registrationResult.keys[0].refPoint, cv::Point2f(3, 4));
             EXPECT_EQ(r.registrationResult.keys[1].id, 8);
             EXPECT_EQ(r.registrationResult.keys[1].refPoint, cv::Point2f(7, 8));
         }},
        {"colorMode in lower case", [](json& j) { j["colorMode"] = "c3_gray_bias"; }, true,
         [](const LearnStage2Result& r) { EXPECT_EQ(r.colorMode, ColorMode::C3_GRAY_BIAS); }},
        {"colorMode in mixed case", [](json& j) { j["colorMode"] = "Red_Green"; }, true,
         [](const LearnStage2Result& r) { EXPECT_EQ(r.colorMode, ColorMode::RED_GREEN); }},
        {"colorMode unknown", [](json& j) { j["colorMode"] = "BLUE"; }, true,
         [](const LearnStage2Result& r) { EXPECT_EQ(r.colorMode, ColorMode::C1_GRAY_BIAS); }},
        {"colorMode with non-ASCII letters",
         [](json& j) {
             // The literal is split because a hex escape takes in every hex digit that follows.
             // Joined with the next piece, \x89 would swallow the d as well. Text that matches no
             // mode does not fail the load, and the record ends with C1_GRAY_BIAS.
             j["colorMode"] =
                 "r\xC3\xA9\xC3\x89"
                 "d_green";
         },
         true, [](const LearnStage2Result& r) { EXPECT_EQ(r.colorMode, ColorMode::C1_GRAY_BIAS); }},
        {"colorMode a number", [](json& j) { j["colorMode"] = 1; }, false,
         [](const LearnStage2Result& r) {
             // etchSize has been read by the time colorMode fails. A mode that is not text at all
             // ends the parse, whereas an unknown text does not.
             EXPECT_EQ(r.etchSize.global, 1.5f);
             EXPECT_EQ(r.colorMode, ColorMode::C1_GRAY_BIAS);
         }},
        {"etchSize global missing", [](json& j) { j["etchSize"].erase("global"); }, false,
         [](const LearnStage2Result& r) {
             // Inside etchSize, valid and local are read before global, so both are new while
             // global keeps its -1.
             EXPECT_TRUE(r.etchSize.valid);
             EXPECT_EQ(r.etchSize.local, 2.5f);
             EXPECT_EQ(r.etchSize.global, -1);
         }},
        {"Binarization absoluteHighThresh missing", [](json& j) { j["Binarization"].erase("absoluteHighThresh"); },
         false,
         [](const LearnStage2Result& r) {
             // laminateHighGrayLevel is read before absoluteHighThresh and conductorGrayLevel
             // after it, so the first is new and the other two stay at -1.
             EXPECT_EQ(r.binarization.laminateHighGrayLevel, 91);
             EXPECT_EQ(r.binarization.absoluteHighThresh, -1);
             EXPECT_EQ(r.binarization.conductorGrayLevel, -1);
         }},
        {"panelStats not an object", [](json& j) { j["panelStats"] = 5; }, false,
         [](const LearnStage2Result& r) {
             // The panel thresholds are read ahead of panelStats, so they are in place when the 5
             // under panelStats ends the parse.
             EXPECT_EQ(r.panelThresholds.conductorThresh, 181);
             EXPECT_EQ(r.histStats.conductorGL, -1);
         }},
        {"condutorRGB longer", [](json& j) { j["condutorRGB"].push_back(40); }, true,
         [](const LearnStage2Result& r) { EXPECT_EQ(r.conductorRGB, cv::Vec3d(10, 20, 30)); }},
        {"condutorRGB short",
         [](json& j) {
             // Three entries are the minimum. With four, the first three are used and the load
             // succeeds; with these two it fails.
             j["condutorRGB"] = json::array({10, 20});
         },
         false,
         [](const LearnStage2Result& r) {
             EXPECT_EQ(r.histStats.conductorGL, 200);
             // The colour is replaced as a whole or not at all: the 10 and 20 from the short array
             // do not show up in the record.
             EXPECT_EQ(r.conductorRGB, cv::Vec3d(-1, -1, -1));
         }},
        {"conductorRGB spelled right",
         [](json& j) {
             // The reader knows the colour only by the key condutorRGB, and a file with the other
             // spelling fails as if the key were missing. Changing the name in the reader alone
             // would make it reject the files that the writer produces.
             j["conductorRGB"] = j["condutorRGB"];
             j.erase("condutorRGB");
         },
         false, [](const LearnStage2Result& r) { EXPECT_EQ(r.conductorRGB, cv::Vec3d(-1, -1, -1)); }},
        {"keys null", [](json& j) { j["regisistorResult"]["keys"] = nullptr; }, true,
         [](const LearnStage2Result& r) { EXPECT_TRUE(r.registrationResult.keys.empty()); }},
        {"keys missing", [](json& j) { j["regisistorResult"].erase("keys"); }, false,
         [](const LearnStage2Result& r) {
             // valid is read before the list, and the list is cleared before keys is looked up, so
             // the earlier key is gone although the load fails. A null under keys, by contrast, is
             // accepted as an empty list.
             EXPECT_TRUE(r.registrationResult.valid);
             EXPECT_TRUE(r.registrationResult.keys.empty());
         }},
        {"keys an object",
         [](json& j) {
             // Only an array or null is accepted under keys; a single object is not taken as a
             // list of one.
             j["regisistorResult"]["keys"] = json::object({{"id", 1}});
         },
         false, [](const LearnStage2Result& r) { EXPECT_TRUE(r.registrationResult.keys.empty()); }},
        {"second key without onlinePoint", [](json& j) { j["regisistorResult"]["keys"][1].erase("onlinePoint"); },
         false,
         [](const LearnStage2Result& r) {
             // The first key of the file is kept and the second is not appended half filled. The
             // one entry has id 7, so it is not the earlier key with id -1.
             ASSERT_EQ(r.registrationResult.keys.size(), 1u);
             EXPECT_EQ(r.registrationResult.keys[0].id, 7);
         }},
        {"valid a string", [](json& j) { j["regisistorResult"]["valid"] = "true"; }, false,
         [](const LearnStage2Result& r) { ASSERT_EQ(r.registrationResult.keys.size(), 1u); }},
        {"root an array", [](json& j) { j = json::array({j}); }, false,
         [](const LearnStage2Result& r) { EXPECT_EQ(r.colorMode, ColorMode::C1_GRAY_BIAS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json js = validFile();
        c.edit(js);
        LearnStage2Result parsed = earlierRecord();
        EXPECT_EQ(parseLearnStage2Result(js, &parsed), c.loads);
        if (!c.loads) {
            // The file has a 4 under state and most failing cases get past it, yet a failed parse
            // always ends with 0 here.
            EXPECT_EQ(parsed.state, 0);
        }
        c.check(parsed);

        // The loader parses into a copy: a failed load leaves the earlier record whole.
        TempFolder folder;
        lumo::test::writeTextFile(stage2Head(folder) + ".json", js.dump());
        LearnStage2Result loaded = earlierRecord();
        EXPECT_EQ(loadLearnStage2Result(folder.path().c_str(), 0, loaded), c.loads);
        EXPECT_EQ(loaded.load.loaded, c.loads);
        // After success the loader must agree with the direct parse in every keyed field. After a
        // failure the record must be the earlier one, with state 9 and its one key, whatever the
        // parse had already changed in its copy.
        EXPECT_EQ(writtenForm(loaded), writtenForm(c.loads ? parsed : earlierRecord()));
    }
}

TEST(LearnStage2Result, EveryIntFieldIsReadAsAnInt)
{
    using R = LearnStage2Result;
    const lumo::test::RecordFile<LearnStage2Result> file{
        validFile(), earlierRecord(),
        [](const json& js, LearnStage2Result& r) { return parseLearnStage2Result(js, &r); },
        [](const json& js, LearnStage2Result& r) {
            // A new folder for every call keeps the file of one call from being seen by the next.
            TempFolder folder;
            lumo::test::writeTextFile(stage2Head(folder) + ".json", js.dump());
            return loadLearnStage2Result(folder.path().c_str(), 0, r);
        },
        writtenForm};
    // The id is checked on the second key: a failing key is not appended, the first one stays.
    const auto lastKeyId = [](const R& r) {
        // An empty list gives -100, an id that no key in these records has, so a list that was
        // wrongly emptied does not look like a kept key.
        return r.registrationResult.keys.empty() ? -100 : r.registrationResult.keys.back().id;
    };
    // Each row ends with the value left when its key fails. state is reset to 0, conductorGL keeps
    // the -1 of earlierRecord, and the other grey levels keep their default 0. For the id, keys/1
    // is the second key, so the last entry is then the first key with id 7.
    lumo::test::expectIntFieldsReadAsInts<R>(
        file,
        {
            {"/state", [](const R& r) { return r.state; }, 0},
            {"/panelStats/histStats/conductorGL", [](const R& r) { return r.histStats.conductorGL; }, -1},
            {"/panelStats/histStats/lowLaminateGL", [](const R& r) { return r.histStats.lowLaminateGL; }, 0},
            {"/panelStats/histStats/lowLaminateLowerGL", [](const R& r) { return r.histStats.lowLaminateLowerGL; }, 0},
            {"/panelStats/histStats/highLaminateGL", [](const R& r) { return r.histStats.highLaminateGL; }, 0},
            {"/panelStats/histStats/highLaminateUpperGL", [](const R& r) { return r.histStats.highLaminateUpperGL; },
             0},
            {"/regisistorResult/keys/1/id", lastKeyId, 7},
        });
}

TEST(LearnStage2Result, MalformedJsonKeepsStateAndLeavesTheImages)
{
    TempFolder folder;
    lumo::test::writeTextFile(stage2Head(folder) + ".json", "{\"state\": 1");
    // A readable image lies beside the cut-off JSON. It must stay unread, because a failed JSON
    // load ends the request before the images are looked at.
    writePng(stage2Head(folder) + "_conductorHist1D.png", histogramImage(7));
    LearnStage2Result result = earlierRecord();

    EXPECT_FALSE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    // The text fails as JSON before the record parser runs, and the loader works on a copy in any
    // case, so state is neither read nor reset to 0.
    EXPECT_EQ(result.state, 9);
    EXPECT_TRUE(result.hist.conductorHist.empty());
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "load failed"));
}

TEST(LearnStage2Result, ImagesFollowTheFilesWhileTheJsonIsUnchanged)
{
    TempFolder folder;
    const std::string head = stage2Head(folder);
    lumo::test::writeTextFile(head + ".json", validFile().dump());
    // The JSON file keeps this time until it is removed at the end, so the requests after the
    // first one skip it, and what changes in the record comes from the images.
    lumo::test::setFileTime(head + ".json", 1700000000);
    LearnStage2Result result;

    ASSERT_TRUE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    // Missing images are not an error: the load succeeds and the images are empty.
    EXPECT_TRUE(result.hist.conductorHist.empty());
    EXPECT_TRUE(result.hist.laminateHist.empty());

    writePng(head + "_conductorHist1D.png", histogramImage(11));
    writePng(head + "_laminateHist1D.png", histogramImage(22));
    lumo::test::clearLog();
    ASSERT_TRUE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    // This message shows that the JSON was skipped, while the checks below show that the images
    // were read all the same. They have no such guard and are read on every successful request.
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "file is alerady loaded"));
    ASSERT_EQ(result.hist.conductorHist.size(), cv::Size(256, 1));
    // The image must come back with one channel. The at<std::uint8_t> access below relies on that
    // type.
    EXPECT_EQ(result.hist.conductorHist.type(), CV_8UC1);
    EXPECT_EQ(result.hist.conductorHist.at<std::uint8_t>(0, 100), 11);
    EXPECT_EQ(result.hist.laminateHist.at<std::uint8_t>(0, 100), 22);

    // One image can no longer be decoded and the other is gone. Both cases give an empty image in
    // place of the one loaded before, and the request still succeeds.
    lumo::test::writeTextFile(head + "_laminateHist1D.png", "not a png");
    ASSERT_EQ(std::remove((head + "_conductorHist1D.png").c_str()), 0);
    ASSERT_TRUE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    EXPECT_TRUE(result.hist.conductorHist.empty());
    EXPECT_TRUE(result.hist.laminateHist.empty());

    // A failing JSON load leaves the images alone.
    writePng(head + "_conductorHist1D.png", histogramImage(33));
    // This request brings the image with value 33 into the record, so there is something to keep
    // when the next one fails.
    ASSERT_TRUE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    ASSERT_EQ(std::remove((head + ".json").c_str()), 0);
    // The missing JSON file fails the request even though its contents were loaded earlier, and
    // the images are then neither read again nor cleared.
    EXPECT_FALSE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    EXPECT_FALSE(result.hist.conductorHist.empty());
}

TEST(LearnStage2Result, OversizedImageHeaderGivesAnEmptyImage)
{
    TempFolder folder;
    const std::string head = stage2Head(folder);
    lumo::test::writeTextFile(head + ".json", validFile().dump());
    lumo::test::writeTextFile(head + "_conductorHist1D.png", lumo::test::oversizedPng());
    writePng(head + "_laminateHist1D.png", histogramImage(5));
    LearnStage2Result result;
    // The record starts with an image, so finding it empty afterwards shows that the load cleared
    // it and did not just leave it unset.
    result.hist.conductorHist = histogramImage(1);

    EXPECT_TRUE(loadLearnStage2Result(folder.path().c_str(), 0, result));
    EXPECT_TRUE(result.hist.conductorHist.empty());
    // The two images are handled apart from each other: the unusable conductor image does not keep
    // the laminate image from being loaded.
    EXPECT_FALSE(result.hist.laminateHist.empty());
}

TEST(LearnStage2Result, SaverFailsOnAnEmptyImageAfterWritingWhatCameBefore)
{
    // conductor and laminate say which images the record holds, saved is the expected result, and
    // the last two members say which image files must exist afterwards.
    struct Case {
        const char* name;
        bool conductor;
        bool laminate;
        bool saved;
        bool conductorFile;
        bool laminateFile;
    };
    // The saver writes the JSON, then the conductor image, then the laminate image, and stops at
    // the first empty one. In the last row the laminate image has pixels but is not written,
    // because the empty conductor image comes before it.
    const Case cases[] = {
        {"both images", true, true, true, true, true},
        {"laminate empty", true, false, false, true, false},
        {"conductor empty", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        lumo::test::makeFolders(folder / "Stage2");
        LearnStage2Result record = sampleRecord();
        if (c.conductor) record.hist.conductorHist = histogramImage(1);
        if (c.laminate) record.hist.laminateHist = histogramImage(2);

        EXPECT_EQ(saveLearnStage2Result((folder / "Stage2").c_str(), "ccd0", record), c.saved);
        const std::string head = stage2Head(folder);
        // The JSON file is there in all three cases, so a false result does not mean that nothing
        // was written.
        EXPECT_TRUE(lumo::platform::fileExists((head + ".json").c_str()));
        EXPECT_EQ(lumo::platform::fileExists((head + "_conductorHist1D.png").c_str()), c.conductorFile);
        EXPECT_EQ(lumo::platform::fileExists((head + "_laminateHist1D.png").c_str()), c.laminateFile);
    }
}

TEST(LearnStage2Result, WrittenRecordReadsBackKeyedFieldsAndImages)
{
    struct Case {
        const char* name;
        bool withKeys;
    };
    const Case cases[] = {{"two keys", true}, {"no keys", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        lumo::test::makeFolders(folder / "Stage2");
        LearnStage2Result written = sampleRecord();
        if (!c.withKeys) written.registrationResult.keys.clear();
        written.colorMode = ColorMode::C1_GRAY_BIAS;
        // Neither field has a key. The values 3 and 1 differ from the defaults 0 and 256 that are
        // expected in the record read back.
        written.etchSize.extraFloat = 3;
        written.binarization.extraInt1 = 1;
        written.hist.conductorHist = histogramImage(40);
        written.hist.laminateHist = histogramImage(50);
        ASSERT_TRUE(saveLearnStage2Result((folder / "Stage2").c_str(), "ccd2", written));

        const json file = json::parse(lumo::test::readTextFile(stage2Head(folder, "ccd2") + ".json"));
        EXPECT_EQ(file["colorMode"], "C1_GRAY_BIAS");
        // An empty list is written as null, not as an empty array, which is why the reader has to
        // accept null under keys.
        EXPECT_EQ(file["regisistorResult"]["keys"].is_null(), !c.withKeys);

        LearnStage2Result read;
        // The record starts with a leftover key, so the case without keys shows that reading null
        // empties the list.
        read.registrationResult.keys.emplace_back(1, cv::Point2f(), cv::Point2f());
        ASSERT_TRUE(loadLearnStage2Result(folder.path().c_str(), 2, read));
        json again;
        writeLearnStage2Result(read, again);
        // Comparing the two JSON forms covers every keyed field. It also avoids comparing the
        // records themselves, whose fields without a key differ on purpose.
        EXPECT_EQ(again, file);
        EXPECT_EQ(read.registrationResult.keys.size(), written.registrationResult.keys.size());
        EXPECT_EQ(read.colorMode, ColorMode::C1_GRAY_BIAS);
        EXPECT_EQ(read.etchSize.extraFloat, 0);
        EXPECT_EQ(read.binarization.extraInt1, 256);
        EXPECT_EQ(read.binarization.extraSize, cv::Size(5, 5));
        EXPECT_EQ(read.block1.extraInt3, 1);
        // NORM_INF gives the largest difference between two pixels, so 0 means the images are
        // equal. PNG is lossless, which is why no tolerance is needed.
        EXPECT_EQ(cv::norm(read.hist.conductorHist, written.hist.conductorHist, cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(read.hist.laminateHist, written.hist.laminateHist, cv::NORM_INF), 0);
    }
}

TEST(LearnStage2Result, FileIsNamedByTheCameraIndex)
{
    TempFolder folder;
    // Only the JSON file is written, since the images are optional when loading. The index -1 goes
    // into the name unchanged, as in stage one.
    lumo::test::writeTextFile(stage2Head(folder, "ccd-1") + ".json", validFile().dump());
    LearnStage2Result result;
    EXPECT_TRUE(loadLearnStage2Result(folder.path().c_str(), -1, result));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking",
                                   "start load " + toWindowsPath(folder.path().c_str()) + "\\\\Stage2\\\\ccd-1.json"));
}
