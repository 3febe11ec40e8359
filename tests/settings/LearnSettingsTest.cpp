// Learn settings: fields without defaults, the reading order under a failing
// key, reloads over an earlier file, and the writer's output.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "settings/LearnSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;

// Every key of the file, with values a float holds exactly.
const char* const fullLearnFile = R"({
    "Binarization": {"relativeLowThresh": 1.5, "relativeHighThresh": 2.5, "absoluteLowThresh": 3.5,
                     "absoluteHighThresh": 4.5, "laminateHighGrayLevel": 5.5, "laminateLowGrayLevel": 6.5,
                     "histThresh": 7.5},
    "ColorWidth": {"red": 0.25, "green": 0.5, "blue": 0.75},
    "DrillThickness": 0.5,
    "Etch": {"thinLength": 8.25},
    "GlobalSettings": {"winBorder": 9, "border": 10},
    "OnlinePanelInfo": {"laminateThresh": 11.5, "conductorThresh": 12.5},
    "OnlineAlign": {"preOffset": [13, -14], "matchWindowSize": [15, 16], "highThresh": 0.875,
                    "lowThresh": 0.625, "lowThreshSize": 17},
    "POA": {"searchSize": 18.5, "lengthWeight": 19.5},
    "Registration": {"refScale": 20.5, "matchScale": 21, "uniqueThresh": 22.5, "mismatchThresh": 23.5,
                     "erodeKernel": [24, 25], "offsetThresh": 26.5},
    "Stretching": {"mode": "color", "modeOptions": ["gray", "color"],
                   "initGrayWeight": {"gray": 27.5, "bias": 28.5},
                   "initColorWeight": {"red": 29.5, "green": 30.5, "blue": 31.5, "bias": 32.5},
                   "defaultColorWeight": {"red": 33.5, "green": 34.5, "blue": 35.5, "bias": 36.5},
                   "greenMin": 37.5, "greenMax": 38.5, "conductGLMin": 39.5, "conductGLMax": 40.5}
})";

// GoogleTest builds a new fixture object for each TEST_F, so every test starts in its own
// temporary folder with no settings file in it until the test writes one.
class LearnSettingsTest : public ::testing::Test {
protected:
    // The three members are initialised in the order they are declared, and each is built from the
    // one before it, so temp must stay first and folder must stay ahead of file.
    TempFolder temp;
    std::string folder = temp / "Settings";
    std::string file = folder + "/LumoLearnSettings.json";

    // The loader skips a file whose last write time it has already seen, so a test that writes
    // twice and wants the second text read must pass a different time. Two calls with the default
    // would both leave 1600000000 on the file.
    void writeFile(const std::string& text, std::time_t time = 1600000000)
    {
        lumo::test::writeTextFile(file, text);
        // The time is set after the text, because writing the file would itself move the last
        // write time to the present.
        lumo::test::setFileTime(file, time);
    }
};

TEST_F(LearnSettingsTest, FreshRecordHoldsNoValues)
{
    // The host names the two weight structures without the record's scope.
    static_assert(std::is_same<decltype(LearnSettings::Stretching::initGrayWeight), GrayWeightSettings>::value,
                  "gray weights are a namespace-scope structure");
    static_assert(std::is_same<decltype(LearnSettings::Stretching::defaultColorWeight), ColorWeightSettings>::value,
                  "color weights are a namespace-scope structure");
    const LearnSettings settings;
    json js;
    EXPECT_TRUE(writeLearnSettings(settings, js));
    // A default json value is null, and the writer adds a key only for a field that has a value.
    // With no values at all nothing is assigned, so js stays null rather than becoming an empty
    // object, and the writer still returns true.
    EXPECT_TRUE(js.is_null());
    EXPECT_FALSE(settings.load.loaded);
    EXPECT_FALSE(settings.stretching.modeOptions.hasValue);
    // The value member can be read even while hasValue is false; here it is simply an empty
    // vector. Code that needs to know whether the file gave the key has to look at hasValue.
    EXPECT_TRUE(settings.stretching.modeOptions.value.empty());
}

TEST_F(LearnSettingsTest, ReadsOnlyWhatTheFileHolds)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const LearnSettings&)> check;
    };
    // All of these inputs load. A root or a section that is not an object counts as holding no
    // keys, unknown keys are passed over, and a number with a fraction is cut to its whole part in
    // an int field, so 2.9 gives 2. Values of the wrong type under a known key are the ones that
    // fail, see WrongTypesFailTheLoad.
    const Case cases[] = {
        {"empty object", "{}",
         [](const LearnSettings& s) {
             // Writing the record back and expecting null checks every keyed field at once: a
             // single field with a value would turn js into an object.
             json js;
             writeLearnSettings(s, js);
             EXPECT_TRUE(js.is_null());
         }},
        {"root not an object", "[1, 2]", [](const LearnSettings& s) { EXPECT_FALSE(s.drillThickness.hasValue); }},
        {"drill thickness only", R"({"DrillThickness": 0.5})",
         [](const LearnSettings& s) {
             EXPECT_TRUE(s.drillThickness.hasValue);
             EXPECT_EQ(s.drillThickness.value, 0.5f);
             // The written form shows that no other field gained a value along the way. 0.5 has an
             // exact float form, so the comparison with the parsed text needs no tolerance.
             json js;
             writeLearnSettings(s, js);
             EXPECT_EQ(js, json::parse(R"({"DrillThickness": 0.5})"));
         }},
        {"three-entry offset", R"({"OnlineAlign": {"preOffset": [3, 4, 5]}})",
         [](const LearnSettings& s) { EXPECT_FALSE(s.onlineAlign.preOffset.hasValue); }},
        {"two-entry offset", R"({"OnlineAlign": {"preOffset": [3, 4]}})",
         [](const LearnSettings& s) {
             // Two entries become a point. The three-entry array of the case above leaves the
             // field without a value but does not fail the load, unlike the array [1, "2"], whose
             // second entry has the wrong type.
             EXPECT_TRUE(s.onlineAlign.preOffset.hasValue);
             EXPECT_EQ(s.onlineAlign.preOffset.value, cv::Point(3, 4));
         }},
        {"section not an object", R"({"Binarization": 5, "Etch": null})",
         [](const LearnSettings& s) { EXPECT_FALSE(s.binarization.relativeLowThresh.hasValue); }},
        {"fraction into an int", R"({"GlobalSettings": {"winBorder": 2.9}})",
         [](const LearnSettings& s) { EXPECT_EQ(s.globalSettings.winBorder.value, 2); }},
        {"unknown keys", R"({"Unknown": {"a": 1}, "POA": {"other": "x"}})",
         [](const LearnSettings& s) { EXPECT_FALSE(s.poa.searchSize.hasValue); }},
    };
    std::time_t time = 1600000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, since a reload keeps fields that the new file lacks, and
        // values of one case would otherwise show up in the next.
        LearnSettings settings;
        writeFile(c.text, time += 10);
        EXPECT_TRUE(loadLearnSettings(settings, folder.c_str()));
        EXPECT_TRUE(settings.load.loaded);
        c.check(settings);
    }
}

TEST_F(LearnSettingsTest, FailingKeyEndsTheParseWithEarlierSectionsRead)
{
    // Each section holds at least one good value, so the checks below show how far the parse got.
    // The text "big" under refScale stops it in Registration, after eight sections have been read
    // and before Stretching.
    const json js = json::parse(R"({"Binarization": {"histThresh": 1}, "ColorWidth": {"blue": 2}, "DrillThickness": 3,
                  "Etch": {"thinLength": 4}, "GlobalSettings": {"border": 5},
                  "OnlinePanelInfo": {"conductorThresh": 6, "laminateThresh": 7},
                  "OnlineAlign": {"lowThreshSize": 8}, "POA": {"lengthWeight": 9},
                  "Registration": {"matchScale": 10, "refScale": "big", "offsetThresh": 11},
                  "Stretching": {"mode": "gray"}})");
    LearnSettings settings;
    // The parser lets the exception out to its caller and works directly on the record it is
    // given, so the values read so far stay visible here. loadLearnSettings instead turns such a
    // failure into a false return.
    EXPECT_ANY_THROW(parseLearnSettings(js, &settings));
    EXPECT_EQ(settings.binarization.histThresh.value, 1.0);
    EXPECT_EQ(settings.colorWidth.blue.value, 2.0f);
    EXPECT_EQ(settings.drillThickness.value, 3.0f);
    EXPECT_EQ(settings.etch.thinLength.value, 4.0f);
    EXPECT_EQ(settings.globalSettings.border.value, 5);
    EXPECT_EQ(settings.onlinePanelInfo.laminateThresh.value, 7.0);
    EXPECT_EQ(settings.onlineAlign.lowThreshSize.value, 8);
    EXPECT_EQ(settings.poa.lengthWeight.value, 9.0f);
    // refScale is read before matchScale, so the section stops before it.
    EXPECT_FALSE(settings.registration.matchScale.hasValue);
    EXPECT_FALSE(settings.registration.offsetThresh.hasValue);
    // The mode is well formed in the file; it has no value because Stretching is read after
    // Registration.
    EXPECT_FALSE(settings.stretching.mode.hasValue);
}

// Inside a section the keys are read in their own order, not in member order.
TEST_F(LearnSettingsTest, FailingKeyInsideASectionEndsTheParseAfterTheKeysReadBeforeIt)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const LearnSettings&)> check;
    };
    // Each text puts a bad value under one key and good values under its neighbours. A neighbour
    // that has a value afterwards was read before the bad key, one without was due after it.
    // Reordering the reads inside these sections would break the cases.
    const Case cases[] = {
        {"conductor threshold before laminate", R"({"OnlinePanelInfo": {"laminateThresh": "x", "conductorThresh": 5}})",
         [](const LearnSettings& s) { EXPECT_EQ(s.onlinePanelInfo.conductorThresh.value, 5.0); }},
        {"thresholds before the offset",
         R"({"OnlineAlign": {"preOffset": "x", "lowThreshSize": 3, "matchWindowSize": [4, 5]}})",
         [](const LearnSettings& s) {
             // lowThreshSize gets its 3 before preOffset is tried; matchWindowSize comes after
             // preOffset, so its good [4, 5] is not reached.
             EXPECT_EQ(s.onlineAlign.lowThreshSize.value, 3);
             EXPECT_FALSE(s.onlineAlign.matchWindowSize.hasValue);
         }},
        {"weights before the green limits",
         R"({"Stretching": {"greenMin": 1, "modeOptions": ["a"],
             "defaultColorWeight": {"red": 2, "blue": "x", "bias": 3}}})",
         [](const LearnSettings& s) {
             // Traced through the section: modeOptions is read, then red gives 2, then blue throws
             // on "x". The bias of the same block and greenMin, which the text names first, are
             // due later and stay without values.
             EXPECT_TRUE(s.stretching.modeOptions.hasValue);
             EXPECT_EQ(s.stretching.defaultColorWeight.red.value, 2.0f);
             EXPECT_FALSE(s.stretching.defaultColorWeight.bias.hasValue);
             EXPECT_FALSE(s.stretching.greenMin.hasValue);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LearnSettings settings;
        EXPECT_ANY_THROW(parseLearnSettings(json::parse(c.text), &settings));
        c.check(settings);
    }
}

// The parse runs on a copy of the record: whatever made it fail, the host
// still reads the earlier contents whole, and the next request reads again.
TEST_F(LearnSettingsTest, FailedLoadKeepsTheEarlierRecordWhole)
{
    // The two texts fail at different stages. The first is valid JSON and stops at refScale, when
    // histThresh and thinLength have already been read; the second is cut off, so no field can be
    // read from it. The record must come out the same in both cases.
    const char* const failing[] = {
        R"({"Binarization": {"histThresh": 1}, "Etch": {"thinLength": 5}, "Registration": {"refScale": "big"}})",
        R"({"Binarization": {"histThresh": 1}, "Etch": {"thinLength": 5}, "GlobalSett)",
    };
    std::time_t time = 1600000000;
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        LearnSettings settings;
        // thinLength is 4 here and 5 in the first failing text, and histThresh is absent here, so
        // a value slipping through from the failed load would change the written form.
        writeFile(R"({"POA": {"searchSize": 3}, "Etch": {"thinLength": 4}})", time += 10);
        ASSERT_TRUE(loadLearnSettings(settings, folder.c_str()));
        json before;
        writeLearnSettings(settings, before);

        writeFile(text, time += 10);
        lumo::test::clearLog();
        EXPECT_FALSE(loadLearnSettings(settings, folder.c_str()));
        // loaded tells how the last request ended, not whether the record holds data: it is false
        // here although searchSize and thinLength are still in place.
        EXPECT_FALSE(settings.load.loaded);
        EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "load failed"));
        json after;
        writeLearnSettings(settings, after);
        EXPECT_EQ(after, before);
    }
}

TEST_F(LearnSettingsTest, WrongTypesFailTheLoad)
{
    // A known key must hold a value of its own type. Numbers in place of a list or a text fail,
    // and so does 1e12, which is beyond the range of an int. A null under searchSize fails too,
    // whereas a null in place of a whole section is passed over.
    const char* const texts[] = {
        R"({"Stretching": {"modeOptions": 3}})",
        R"({"Stretching": {"mode": 3}})",
        R"({"OnlineAlign": {"preOffset": 3}})",
        R"({"OnlineAlign": {"preOffset": [1, "2"]}})",
        R"({"GlobalSettings": {"winBorder": 1e12}})",
        R"({"POA": {"searchSize": null}})",
        "{not json",
    };
    std::time_t time = 1600000000;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        LearnSettings settings;
        writeFile(text, time += 10);
        EXPECT_FALSE(loadLearnSettings(settings, folder.c_str()));
        EXPECT_FALSE(settings.load.loaded);
    }
}

TEST_F(LearnSettingsTest, ReloadKeepsFieldsTheNewFileLacks)
{
    LearnSettings settings;
    writeFile(R"({"POA": {"searchSize": 3}})", 1600000000);
    ASSERT_TRUE(loadLearnSettings(settings, folder.c_str()));

    // The log is cleared so that the message checked below can come only from the second request.
    lumo::test::clearLog();
    // The file still has the time of the first load, so the request succeeds without reading it
    // again.
    ASSERT_TRUE(loadLearnSettings(settings, folder.c_str()));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "file is alerady loaded"));

    // The time moves on by 100 seconds, which makes the loader read the file. The new text has no
    // POA section, so searchSize keeps the 3 of the first file while thinLength takes the 1 of the
    // second.
    writeFile(R"({"Etch": {"thinLength": 1}})", 1600000100);
    ASSERT_TRUE(loadLearnSettings(settings, folder.c_str()));
    EXPECT_EQ(settings.poa.searchSize.value, 3.0f);
    EXPECT_EQ(settings.etch.thinLength.value, 1.0f);
}

TEST_F(LearnSettingsTest, MissingFileFailsAndChangesNothing)
{
    // No test text is written here, so neither the file nor its Settings folder exists.
    LearnSettings settings;
    EXPECT_FALSE(learnSettingsExist(folder.c_str()));
    EXPECT_FALSE(loadLearnSettings(settings, folder.c_str()));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "warning: file is not exist"));
}

TEST_F(LearnSettingsTest, EmptyRecordSavesAsNull)
{
    lumo::test::makeFolders(folder);
    ASSERT_TRUE(saveLearnSettings(LearnSettings(), folder.c_str()));
    EXPECT_TRUE(learnSettingsExist(folder.c_str()));
    // The saved text is the null that the writer leaves for an empty record, followed by the
    // newline that ends the file.
    EXPECT_EQ(lumo::test::readTextFile(file), "null\n");
    LearnSettings settings;
    // A null root loads like any other root that is not an object, so a file saved from an empty
    // record can be read back without an error.
    EXPECT_TRUE(loadLearnSettings(settings, folder.c_str()));
}

TEST_F(LearnSettingsTest, EveryFieldRoundTripsThroughAFile)
{
    LearnSettings original;
    ASSERT_TRUE(parseLearnSettings(json::parse(fullLearnFile), &original));
    // errorFactor is given a value on purpose: if the writer had a key for it, the comparison with
    // the source text would fail.
    original.onlineAlign.errorFactor = OptionalValue<cv::Point2f>(cv::Point2f(1, 2));
    json written;
    writeLearnSettings(original, written);
    EXPECT_EQ(written, json::parse(fullLearnFile));  // errorFactor has no key

    lumo::test::makeFolders(folder);
    ASSERT_TRUE(saveLearnSettings(original, folder.c_str()));
    const std::string text = lumo::test::readTextFile(file);
    EXPECT_EQ(text, written.dump(4) + "\n");
    // The 22 characters are the brace, the newline, four spaces, the quoted section name of 14
    // characters, the colon and a space. They pin the four-space indent and Binarization as the
    // first section in the file.
    EXPECT_EQ(text.substr(0, 22), "{\n    \"Binarization\": ");

    LearnSettings readBack;
    ASSERT_TRUE(loadLearnSettings(readBack, folder.c_str()));
    // The value set in the original is lost on the way through the file, so the field comes back
    // without one.
    EXPECT_FALSE(readBack.onlineAlign.errorFactor.hasValue);
    EXPECT_EQ(readBack.stretching.modeOptions.value, (std::vector<std::string>{"gray", "color"}));
    EXPECT_EQ(readBack.registration.erodeKernel.value, cv::Size(24, 25));
    EXPECT_EQ(readBack.stretching.defaultColorWeight.bias.value, 36.5f);
    // The second written form covers every keyed field, so the single checks above serve to pin
    // the types: a list of texts, a cv::Size and a float in a nested block.
    json again;
    writeLearnSettings(readBack, again);
    EXPECT_EQ(again, written);
}

}  // namespace
