// Online settings: defaults, the example file, the reading order under a
// failing key, rank options keying the criteria both ways, the writer's key
// set, round trips, loading through the reload guard and safe saving.
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/StationFolders.h"
#include "settings/OnlineSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;

// Every key the reader knows (not errorFactor), with non-default values that a
// float holds exactly, and criteria under two ranks.
const char* const fullOnlineFile = R"({
    "DebugView": true,
    "RankOptions": {"critical": 1, "default": 0, "cosmetic": -1, "minor": 5},
    "OnlinePanelInfo": {"laminateThresh": 11.5, "conductorThresh": 12.5},
    "GlobalSettings": {"winBorder": 17, "border": 33},
    "OnlineAlign": {"refOffset": [12, -4], "initErrorSize": [640, 480], "highThresh": 0.75,
                    "lowThresh": 0.5, "lowThreshSize": 201},
    "Registration": {"refScale": 2.5, "matchScale": 3, "uniqueThresh": 0.125, "mismatchThresh": 0.375,
                     "erodeKernel": [5, 7], "offsetThresh": 1.5},
    "Binarization": {"relativeLowThresh": 41.5, "relativeHighThresh": 16.5, "absoluteLowThresh": 17.5,
                     "absoluteHighThresh": 18.5, "laminateHighGrayLevel": 19.5, "laminateLowGrayLevel": 20.5,
                     "histThresh": 51.5, "multiLowThresh": 21.5, "multiHighThresh": 31.5},
    "ClearanceDetector": {"enable": false, "upper": 1.25, "lower": 0.75, "minSize": 0.0625},
    "DrillMatcher": {"shapeMissThresh": 0.25, "drillFilterEnable": false, "laminateDrillFilterAbsolute": 1.25,
                     "laminateDrillFilterRatio": 1.5, "conductorDrillFilterAbsolute": 1.75,
                     "conductorDrillFilterRatio": 2.25},
    "DrillDetector": {"minDrillRadius": 0.5, "maxDrillRadius": 2.5, "missingEnable": false,
                      "radiusEnable": true, "radiusLower": 0.625, "radiusUpper": 1.375,
                      "nickProtEnable": false, "nickAbsolute": 3.5, "protAbsolute": 4.5,
                      "nickRatio": 5.5, "protRatio": 6.5, "shiftEnable": false, "shiftThresh": 7.5,
                      "breakageEnable": true, "breakageThresh": 8.5, "ringThinEnable": false,
                      "ringThinThresh": 9.5, "ringCutEnable": true, "islandEnable": false,
                      "islandSizeAbsolute": 10.5, "islandSizeRatio": 11.5, "blockEnable": true,
                      "blockAreaRatio": 12.5},
    "NonCircleDrillDetector": {"missingEnable": false, "nickProtEnable": true, "nickAbsolute": 13.5,
                               "protAbsolute": 14.5, "blockEnable": true, "blockAreaRatio": 15.5},
    "TopologyDetector": {"islandEnable": false, "pinholeEnable": true,
                         "criterions": {"critical": {"island": {"size": 0.5, "area": 0.25}},
                                        "minor": {"pinhole": {"size": 1.5}}}},
    "LineDetector": {"nickEnable": false, "protEnable": true, "minSizeEnable": false, "maxSizeEnable": false,
                     "criterions": {"critical": {"minSizeAbsolute": 0.125,
                                                 "minSize": [{"begin": 1, "end": 2, "sizeRatio": 3}]}}},
    "CirclePadDetector": {"nickEnable": true, "protEnable": false, "minSizeEnable": true, "maxSizeEnable": false,
                          "criterions": {"minor": {"maxSize": [{"begin": 4, "end": 5, "ratio": 6}]}}},
    "RectangleDetector": {"nickEnable": false, "protEnable": false,
                          "criterions": {"critical": {"nick": [{"begin": 7, "end": 8, "disAbsolute": 9,
                                                                "disRatio": 10, "length": 11, "area": 12}]}}},
    "PolygonDetector": {"highFreqNickEnable": false, "highFreqProtEnable": true, "lowFreqNickEnable": false,
                        "lowFreqProtEnable": true, "lowFreqWHRatio": 6.5,
                        "criterions": {"minor": {"etchTolerance": 0.5, "lowFreqProt": {"length": 2}}}},
    "PostProcessing": {
        "UncriticalFilter": {"polygonNick": 0.5, "polygonProt": 1.5, "criticalIsland": 2.5, "cosmeticIsland": 3.5,
                             "criticalPinhole": 4.5, "cosmeticPinhole": 5.5, "criticalIslandEnable": false,
                             "cosmeticIslandEnable": true, "criticalPinholeEnable": true,
                             "cosmeticPinholeEnable": false},
        "OxideFilter": {"circleNick": 91.5, "lineNick": 92.5, "pinhole": 93.5, "polygonNick": 94.5}},
    "POA": {"searchSize": 3.5, "lengthWeight": 4.5},
    "SpacingDetector": {"enable": false, "criterions": {"critical": {"distance": 0.25}}},
    "Summerize": {"distance": 0.375, "mode": 4},
    "AnomalyColor": {"conductorEnable": true, "laminateEnable": false,
                     "criterions": {"minor": {"laminate": {"threshold": 91, "area": 0.5}}}},
    "Version": "2.19.10"
})";

// Most tests compare records through this form. It stays null when the writer adds nothing, and a
// member the writer skips, such as a spare value, cannot make two records differ here.
json written(const OnlineSettings& settings)
{
    json js;
    writeOnlineSettings(settings, js);
    return js;
}

// Takes an object or null; null has no entries and gives an empty set. Asking for a key while
// walking an array throws, so a section that turns into an array fails the test.
std::set<std::string> keysOf(const json& object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
}

// Gives each test its own folder and one settings file in it. The Settings folder is not created
// here: tests that save without calling writeFile() first make it themselves.
class OnlineSettingsTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are initialised from top to bottom: folder is
    // built from temp, and file from folder.
    TempFolder temp;
    std::string folder = temp / "Settings";
    std::string file = folder + "/LumoOnlineSettings.json";
    // Lies well in the past, so the second of each write is already over. The repeated load in the
    // reload test needs that to be answered without reading the file again.
    std::time_t time = 1600000000;

    // Each write gets a later time, so the guard always sees a changed file.
    void writeFile(const std::string& text)
    {
        lumo::test::writeTextFile(file, text);
        // The step happens before the value is passed, so the first file gets 1600000010 and the
        // next 1600000020.
        lumo::test::setFileTime(file, time += 10);
    }

    // Loads into the record it is given without clearing it, so a test can stack several files on
    // one record and see what carries over.
    bool loadText(OnlineSettings& settings, const std::string& text)
    {
        writeFile(text);
        return loadOnlineSettings(settings, folder.c_str());
    }
};

TEST_F(OnlineSettingsTest, DefaultsAreTheBuiltInValues)
{
    const OnlineSettings s;
    EXPECT_TRUE(s.debugView.hasValue);
    // A default of false is still a value. hasValue separates it from a member that has none and
    // is therefore left out of the output.
    EXPECT_FALSE(s.debugView.value);
    EXPECT_EQ(s.rankOptions, (std::map<std::string, int>{{"critical", 1}, {"default", 0}, {"cosmetic", -1}}));
    EXPECT_FALSE(s.onlinePanelInfo.laminateThresh.hasValue);
    EXPECT_EQ(s.onlineAlign.initErrorSize.value, cv::Size(1024, 1024));
    EXPECT_FALSE(s.onlineAlign.refOffset.hasValue);
    EXPECT_EQ(s.binarization.relativeLowThresh.value, 40.0);
    EXPECT_EQ(s.binarization.relativeHighThresh.value, 15.0);
    EXPECT_TRUE(s.drillDetector.minDrillRadius.hasValue);
    EXPECT_FALSE(s.drillDetector.blockEnable.value);
    // The spare members have defaults too, but they do not appear among the keys written for this
    // section.
    EXPECT_TRUE(s.topologyDetector.spareEnable2.value);
    EXPECT_FALSE(s.topologyDetector.spareValue1.hasValue);
    EXPECT_EQ(s.lineDetector.criterions.size(), 1u);
    // Criteria are stored under the rank id and not the rank name; 0 is the id of "default".
    EXPECT_EQ(s.lineDetector.criterions.count(0), 1u);
    EXPECT_EQ(s.anomalyColor.criterions.at(0).conductor.threshold.value, 80);
    EXPECT_EQ(s.postProcessing.oxideFilter.polygonNick.value, 90.0f);
    EXPECT_EQ(s.summerize.mode.value, 2);
    EXPECT_FALSE(s.version.hasValue);
    EXPECT_FALSE(s.load.loaded);
}

TEST_F(OnlineSettingsTest, ExampleFileSetsTheOffsetAndCreatesTheCriticalLineCriterion)
{
    OnlineSettings settings;
    ASSERT_TRUE(loadText(settings, R"({
        "DebugView": false,
        "GlobalSettings": {"border": 32, "winBorder": 16},
        "LineDetector": {"criterions": {"critical": {}}, "maxSizeEnable": true},
        "OnlineAlign": {"initErrorSize": [1024, 1024], "refOffset": [12, -4]},
        "RankOptions": {"cosmetic": -1, "critical": 1, "default": 0}
    })"));
    EXPECT_TRUE(settings.load.loaded);
    EXPECT_TRUE(settings.onlineAlign.refOffset.hasValue);
    EXPECT_EQ(settings.onlineAlign.refOffset.value, cv::Point(12, -4));
    // The built-in entry for "default" stays and "critical" adds a second under id 1. An empty
    // object in the file is enough to create it.
    ASSERT_EQ(settings.lineDetector.criterions.size(), 2u);
    // The new entry comes with the built-in criterion values, here two nick ranges, and not with
    // empty lists.
    EXPECT_EQ(settings.lineDetector.criterions.at(1).nick.size(), 2u);

    OnlineSettings expected;
    expected.onlineAlign.refOffset = OptionalValue<cv::Point>(cv::Point(12, -4));
    // Indexing the map creates a default criterion under id 1, which is what the empty "critical"
    // object should give.
    expected.lineDetector.criterions[1];
    // The other keys of the example repeat the built-in values, so the offset and the new
    // criterion are the whole difference from a default record.
    EXPECT_EQ(written(settings), written(expected));
}

TEST_F(OnlineSettingsTest, ValuesThatHoldNoKeysChangeNothing)
{
    // Covers three levels: a root that is not an object, a section that is not one, and a criteria
    // list or entry that is not one. At each level the value is passed over and the load still
    // succeeds.
    const char* const texts[] = {
        "{}",
        "[1, 2]",
        "null",
        "5",
        R"({"GlobalSettings": 5, "OnlineAlign": [1, 2], "Binarization": null})",
        R"({"PostProcessing": {"UncriticalFilter": 3, "OxideFilter": null}})",
        R"({"LineDetector": {"criterions": 5}, "SpacingDetector": {"criterions": null}})",
        R"({"TopologyDetector": {"criterions": {"cosmetic": 3}}, "Summerize": "x"})",
    };
    const json defaults = written(OnlineSettings());
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        OnlineSettings settings;
        ASSERT_TRUE(loadText(settings, text));
        json out = written(settings);
        // A criterion member that is not an object still creates its entry.
        if (out["TopologyDetector"]["criterions"].contains("cosmetic")) {
            // The name has id -1, which a default record does not hold, so the entry is taken out
            // before the comparison. What is left must equal the defaults exactly.
            out["TopologyDetector"]["criterions"].erase("cosmetic");
        }
        EXPECT_EQ(out, defaults);
    }
}

TEST_F(OnlineSettingsTest, PointsAndSizesNeedExactlyTwoEntries)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const OnlineSettings&)> check;
    };
    // A wrong count is not a failure: the key is passed over and the member keeps what it had. So
    // three entries leave refOffset without a value, and the one-entry kernel leaves the built-in
    // 3 by 3 instead of setting a width of 9.
    const Case cases[] = {
        {"three-entry offset", R"({"OnlineAlign": {"refOffset": [1, 2, 3]}})",
         [](const OnlineSettings& s) { EXPECT_FALSE(s.onlineAlign.refOffset.hasValue); }},
        {"two-entry offset", R"({"OnlineAlign": {"refOffset": [1, 2]}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.onlineAlign.refOffset.value, cv::Point(1, 2)); }},
        {"error size", R"({"OnlineAlign": {"initErrorSize": [640, 480]}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.onlineAlign.initErrorSize.value, cv::Size(640, 480)); }},
        {"one-entry kernel", R"({"Registration": {"erodeKernel": [9]}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.registration.erodeKernel.value, cv::Size(3, 3)); }},
        {"error factor not read", R"({"OnlineAlign": {"errorFactor": [0.5, 1.5]}})",
         [](const OnlineSettings& s) { EXPECT_FALSE(s.onlineAlign.errorFactor.hasValue); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineSettings settings;
        ASSERT_TRUE(loadText(settings, c.text));
        c.check(settings);
    }
}

TEST_F(OnlineSettingsTest, OnlyTheMaxSizeFlagsReadNumbers)
{
    struct Case {
        const char* value;
        bool expected;
    };
    // A nonzero number counts as true. The value 0.5 matters because cutting it to an int first
    // would give 0 and so false.
    const Case cases[] = {{"0.5", true}, {"0", false}, {"true", true}, {"false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        OnlineSettings settings;
        const std::string v = c.value;
        // The value goes into the text without quotes, so it arrives as a JSON number or boolean
        // and not as a string.
        ASSERT_TRUE(loadText(settings, R"({"LineDetector": {"maxSizeEnable": )" + v +
                                           R"(}, "CirclePadDetector": {"maxSizeEnable": )" + v + "}}"));
        EXPECT_EQ(settings.lineDetector.maxSizeEnable.value, c.expected);
        EXPECT_EQ(settings.circlePadDetector.maxSizeEnable.value, c.expected);
    }
    OnlineSettings settings;
    // The neighbouring minSizeEnable accepts booleans only, so even 1 fails the whole load.
    // DebugView below does the same with 0.
    EXPECT_FALSE(loadText(settings, R"({"LineDetector": {"minSizeEnable": 1}})"));
    EXPECT_FALSE(loadText(settings, R"({"DebugView": 0})"));
}

// A failing key ends the parse; what the reading order put before it stays applied.
TEST_F(OnlineSettingsTest, FailingKeyEndsTheParseAfterWhatWasReadBeforeIt)
{
    // The check runs after the parse has thrown, on the same record, so it sees exactly what was
    // applied up to the failing key.
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const OnlineSettings&)> check;
    };
    // Position in the text does not count; the reader asks for keys in its own order. Each case
    // puts good values on one or both sides of a bad one to show which were reached. Moving a read
    // in the parser changes what these cases find.
    const Case cases[] = {
        {"drill flag given as a number",
         R"({"GlobalSettings": {"border": 7}, "DrillDetector": {"radiusUpper": 3, "missingEnable": 1,
             "radiusLower": 4}, "TopologyDetector": {"islandEnable": false}})",
         [](const OnlineSettings& s) {
             // GlobalSettings is read before DrillDetector, so its border of 7 is already in the
             // record when missingEnable fails.
             EXPECT_EQ(s.globalSettings.border.value, 7);
             EXPECT_EQ(s.drillDetector.radiusUpper.value, 1.2f);  // after missingEnable
             EXPECT_EQ(s.drillDetector.radiusLower.value, 0.7f);
             EXPECT_TRUE(s.topologyDetector.islandEnable.value);
         }},
        {"conductor threshold before laminate", R"({"OnlinePanelInfo": {"laminateThresh": "x", "conductorThresh": 5}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.onlinePanelInfo.conductorThresh.value, 5.0); }},
        {"lower before upper", R"({"ClearanceDetector": {"lower": "x", "upper": 2, "enable": false}})",
         [](const OnlineSettings& s) {
             // The flag comes last in the text but is read first, so it is applied before lower
             // fails.
             EXPECT_FALSE(s.clearanceDetector.enable.value);
             // The 2 in the file is not reached, because upper is read after lower; the built-in
             // 1.17 stays.
             EXPECT_EQ(s.clearanceDetector.upper.value, 1.17);
         }},
        {"upper after lower", R"({"ClearanceDetector": {"upper": "x", "lower": 0.5}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.clearanceDetector.lower.value, 0.5); }},
        {"conductor drill filter before laminate",
         R"({"DrillMatcher": {"laminateDrillFilterAbsolute": "x", "conductorDrillFilterRatio": 0.5}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.drillMatcher.conductorDrillFilterRatio.value, 0.5f); }},
        {"cosmetic before critical",
         R"({"PostProcessing": {"UncriticalFilter": {"criticalIsland": "x", "cosmeticIsland": 0.5,
             "criticalPinhole": 0.5}}})",
         [](const OnlineSettings& s) {
             // The order is cosmeticIsland, criticalIsland, criticalPinhole: the first is applied,
             // the second fails and the third keeps its built-in 0.07.
             EXPECT_EQ(s.postProcessing.uncriticalFilter.cosmeticIsland.value, 0.5f);
             EXPECT_EQ(s.postProcessing.uncriticalFilter.criticalPinhole.value, 0.07f);
         }},
        {"rank options emptied first", R"({"RankOptions": {"a": 1, "b": "x", "c": 3}})",
         [](const OnlineSettings& s) {
             // The three built-in ranks are gone, since the map is cleared before it is filled.
             // JSON objects are walked in key order, so "a" gets in, "b" fails and "c" is not
             // reached.
             EXPECT_EQ(s.rankOptions, (std::map<std::string, int>{{"a", 1}}));
         }},
        {"sections after post processing",
         R"({"PolygonDetector": {"lowFreqWHRatio": 2}, "PostProcessing": {"OxideFilter": {"pinhole": "x"}},
             "POA": {"searchSize": 1}, "Version": "9"})",
         [](const OnlineSettings& s) {
             EXPECT_EQ(s.polygonDetector.lowFreqWHRatio.value, 2.0f);
             // POA and Version follow PostProcessing in the reading order, so both stay without a
             // value although the file gives them.
             EXPECT_FALSE(s.poa.searchSize.hasValue);
             EXPECT_FALSE(s.version.hasValue);
         }},
        {"summerize before anomaly color",
         R"({"SpacingDetector": {"enable": false}, "Summerize": {"mode": "fast"}, "AnomalyColor": {"laminateEnable": true}})",
         [](const OnlineSettings& s) {
             EXPECT_FALSE(s.spacingDetector.enable.value);
             // Summerize fails on its mode before AnomalyColor is looked at, so the laminate flag
             // keeps its built-in false.
             EXPECT_FALSE(s.anomalyColor.laminateEnable.value);
         }},
        {"criteria after the section's flags",
         R"({"LineDetector": {"minSizeEnable": false, "criterions": {"default": {"minSizeAbsolute": []}}},
             "CirclePadDetector": {"nickEnable": false}})",
         [](const OnlineSettings& s) {
             // The flags of a section are read before its criteria. The bad minSizeAbsolute
             // therefore comes too late to stop minSizeEnable, but it does stop the
             // CirclePadDetector section after it.
             EXPECT_FALSE(s.lineDetector.minSizeEnable.value);
             EXPECT_TRUE(s.circlePadDetector.nickEnable.value);
         }},
        {"version not a string", R"({"AnomalyColor": {"conductorEnable": true}, "Version": 3})",
         [](const OnlineSettings& s) {
             EXPECT_TRUE(s.anomalyColor.conductorEnable.value);
             EXPECT_FALSE(s.version.hasValue);
         }},
        {"null key of a section", R"({"GlobalSettings": {"winBorder": null}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.globalSettings.winBorder.value, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineSettings settings;
        // Calls the parser directly, because the loader works on a copy and would hide a partial
        // read. The texts must be valid JSON: a syntax error would throw here as well, before the
        // reader ran. In the last case a null key inside a section throws, whereas a whole section
        // that is null is passed over.
        EXPECT_ANY_THROW(parseOnlineSettings(json::parse(c.text), settings));
        c.check(settings);
    }
}

// The parse runs on a copy of the record: whatever made it fail, the host
// still reads the earlier contents whole, and the next request reads again.
TEST_F(OnlineSettingsTest, FailedLoadKeepsTheEarlierRecordWhole)
{
    // Three kinds of failure: a key of the wrong type after good ones, a rank map that is cleared
    // before it fails, and a text that breaks off in the middle.
    const char* const failing[] = {
        R"({"GlobalSettings": {"border": 7}, "DrillDetector": {"missingEnable": 1}})",
        R"({"RankOptions": {"a": 1, "b": "x"}})",
        R"({"GlobalSettings": {"border": 7}, "POA": {"searchSi)",
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        OnlineSettings settings;
        // The starting values differ from the built-in ones, so a record reset to its defaults
        // would be noticed as well as a partly updated one.
        ASSERT_TRUE(loadText(settings, R"({"GlobalSettings": {"border": 3}, "RankOptions": {"x": 4}})"));
        json before;
        writeOnlineSettings(settings, before);

        // Cleared after the first load, so that the message found below comes from the failing
        // one.
        lumo::test::clearLog();
        EXPECT_FALSE(loadText(settings, text));
        // The contents stay but the record no longer counts as loaded, which is what makes the
        // next request read the file again.
        EXPECT_FALSE(settings.load.loaded);
        EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "load failed"));
        json after;
        writeOnlineSettings(settings, after);
        EXPECT_EQ(after, before);
    }
}

// Numbers that do not fit an int field fail the load instead of wrapping.
TEST_F(OnlineSettingsTest, IntFieldsRejectNumbersOutsideTheIntRange)
{
    // The four numbers sit at different depths: a rank id, a plain key, a point entry and a
    // criterion. 2147483648 is one more than the largest 32-bit int, and 1e10 arrives as a
    // floating-point number, so both number types are tested.
    const char* const texts[] = {
        R"({"RankOptions": {"critical": 3000000000}})",
        R"({"GlobalSettings": {"winBorder": 1e10}})",
        R"({"OnlineAlign": {"refOffset": [1, -5000000000]}})",
        R"({"AnomalyColor": {"criterions": {"default": {"conductor": {"threshold": 2147483648}}}}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        OnlineSettings settings;
        lumo::test::clearLog();
        EXPECT_FALSE(loadText(settings, text));
        bool logged = false;
        for (const auto& line : lumo::test::readLog()) {
            // Looks for the phrase in any line of the log, since the rest of the message differs
            // with the key.
            logged = logged || line.message.find("does not fit into an int") != std::string::npos;
        }
        EXPECT_TRUE(logged);
        // Holds for all four texts, as none of them may leave a wrapped or partly read number in
        // the record.
        EXPECT_EQ(settings.anomalyColor.criterions.at(0).conductor.threshold.value, 80);
    }
}

TEST_F(OnlineSettingsTest, RankOptionsKeyTheCriteriaWhenReading)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const OnlineSettings&)> check;
    };
    // Ranks are read before the criteria that use them, so a file can define a name and use it in
    // the same load. A criterion whose name has no rank is passed over without failing.
    const Case cases[] = {
        {"new name replaces the ranks",
         R"({"RankOptions": {"major": 2}, "LineDetector": {"criterions": {"major": {}, "critical": {}}}})",
         [](const OnlineSettings& s) {
             // The file's ranks replace the built-in ones instead of being added to them, so
             // "critical" has no id here.
             EXPECT_EQ(s.rankOptions, (std::map<std::string, int>{{"major", 2}}));
             ASSERT_EQ(s.lineDetector.criterions.size(), 2u);
             // Entry 0 was in the map before the load and stays, even though no name leads to it
             // now. With the new entry 2 that makes two; the "critical" object adds nothing.
             EXPECT_EQ(s.lineDetector.criterions.count(0), 1u);
             EXPECT_EQ(s.lineDetector.criterions.count(2), 1u);
         }},
        {"names sharing an id read into one entry, the later name last",
         R"({"RankOptions": {"alpha": 1, "beta": 1},
             "SpacingDetector": {"criterions": {"beta": {"distance": 2}, "alpha": {"distance": 1}}},
             "TopologyDetector": {"criterions": {"alpha": {"island": {"size": 3}}, "beta": {"pinhole": {"size": 4}}}}})",
         [](const OnlineSettings& s) {
             // Both names lead to entry 1. "alpha" sets 1 and then "beta" sets 2, although the
             // text lists "beta" first, so the order of names decides and not the order in the
             // file.
             EXPECT_EQ(s.spacingDetector.criterions.at(1).distance.value, 2.0f);
             // The second name adds to the entry without resetting it: the island size from
             // "alpha" survives the read of "beta".
             EXPECT_EQ(s.topologyDetector.criterions.at(1).island.size.value, 3.0f);
             EXPECT_EQ(s.topologyDetector.criterions.at(1).pinhole.size.value, 4.0f);
         }},
        {"names match case-sensitively", R"({"SpacingDetector": {"criterions": {"Critical": {"distance": 2}}}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.spacingDetector.criterions.count(1), 0u); }},
        {"empty ranks read no criteria",
         R"({"RankOptions": {}, "SpacingDetector": {"criterions": {"default": {"distance": 2}}}})",
         [](const OnlineSettings& s) {
             EXPECT_TRUE(s.rankOptions.empty());
             // With no rank called "default", the distance of 2 finds no entry to go to and the
             // built-in 0.53 stays.
             EXPECT_EQ(s.spacingDetector.criterions.at(0).distance.value, 0.53f);
             // -100 is the answer for a name without a rank, so it should not be used as a real
             // rank id.
             EXPECT_EQ(findRankId(s, "default"), -100);
         }},
        {"null ranks", R"({"RankOptions": null})", [](const OnlineSettings& s) { EXPECT_TRUE(s.rankOptions.empty()); }},
        {"ranks not an object", R"({"RankOptions": [1, 2], "SpacingDetector": {"criterions": {"0": {"distance": 2}}}})",
         [](const OnlineSettings& s) {
             EXPECT_TRUE(s.rankOptions.empty());
             // The criterion key "0" is looked up as a name and not taken as an id, so entry 0 is
             // unchanged.
             EXPECT_EQ(s.spacingDetector.criterions.at(0).distance.value, 0.53f);
         }},
        {"fractional id truncates", R"({"RankOptions": {"a": 2.5}})",
         [](const OnlineSettings& s) { EXPECT_EQ(s.rankOptions.at("a"), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineSettings settings;
        ASSERT_TRUE(loadText(settings, c.text));
        c.check(settings);
    }
}

TEST_F(OnlineSettingsTest, RankOptionsNameTheCriteriaWhenWriting)
{
    OnlineSettings shared;
    // Two names share id 1 on purpose: writing goes from id back to name, and the output below
    // must use just one of them.
    shared.rankOptions = {{"alpha", 1}, {"beta", 1}, {"default", 0}};
    shared.spacingDetector.criterions[1].distance = OptionalValue<float>(2.0f);
    shared.spacingDetector.criterions[7];  // no rank carries id 7
    // Removes the only key this criterion writes, so that its entry has nothing to put in an
    // object.
    shared.spacingDetector.criterions[0].distance = OptionalValue<float>();
    const json out = written(shared)["SpacingDetector"]["criterions"];
    // Entry 1 appears once, under "alpha", the first of its two names in map order. Entry 7 is
    // dropped for want of a name, and the entry without a distance becomes null instead of an
    // empty object.
    EXPECT_EQ(out, json::parse(R"({"alpha": {"distance": 2.0}, "default": null})"));

    // Reading the null member back creates the entry and changes nothing in it.
    OnlineSettings readBack;
    // The built-in entry 0 has to go first, or its presence after the parse would prove nothing.
    readBack.spacingDetector.criterions.clear();
    ASSERT_TRUE(parseOnlineSettings(written(shared), readBack));
    EXPECT_EQ(readBack.spacingDetector.criterions.at(0).distance.value, 0.53f);
    EXPECT_EQ(readBack.spacingDetector.criterions.at(1).distance.value, 2.0f);
    // An entry that had no name when it was written is lost in the round trip.
    EXPECT_EQ(readBack.spacingDetector.criterions.count(7), 0u);

    OnlineSettings noRanks;
    // The criteria maps still hold their built-in entry, but without ranks there is no name to
    // write it under. The criterions key is then left out, while the section keeps its flags.
    noRanks.rankOptions.clear();
    const json noRanksOut = written(noRanks);
    EXPECT_FALSE(noRanksOut.contains("RankOptions"));
    EXPECT_FALSE(noRanksOut["LineDetector"].contains("criterions"));
    EXPECT_FALSE(noRanksOut["SpacingDetector"].contains("criterions"));
}

TEST_F(OnlineSettingsTest, DefaultRecordWritesExactlyItsDefaults)
{
    const json out = written(OnlineSettings());
    // Lists the members that have a built-in value; those without one leave no key at all.
    // Binarization, for example, shows five of its nine keys, and OnlineAlign has no refOffset. A
    // new member with a default needs its key added here.
    const std::map<std::string, std::set<std::string>> expected = {
        {"GlobalSettings", {"border", "winBorder"}},
        {"OnlineAlign", {"highThresh", "initErrorSize", "lowThresh", "lowThreshSize"}},
        {"Registration", {"erodeKernel", "matchScale", "mismatchThresh", "refScale", "uniqueThresh"}},
        {"Binarization",
         {"histThresh", "multiHighThresh", "multiLowThresh", "relativeHighThresh", "relativeLowThresh"}},
        {"ClearanceDetector", {"enable", "lower", "minSize", "upper"}},
        {"DrillMatcher",
         {"conductorDrillFilterAbsolute", "conductorDrillFilterRatio", "drillFilterEnable",
          "laminateDrillFilterAbsolute", "laminateDrillFilterRatio", "shapeMissThresh"}},
        {"DrillDetector",
         {"blockAreaRatio",  "blockEnable",    "breakageEnable", "breakageThresh", "islandEnable", "islandSizeAbsolute",
          "islandSizeRatio", "maxDrillRadius", "minDrillRadius", "missingEnable",  "nickAbsolute", "nickProtEnable",
          "nickRatio",       "protAbsolute",   "protRatio",      "radiusEnable",   "radiusLower",  "radiusUpper",
          "ringCutEnable",   "ringThinEnable", "ringThinThresh", "shiftEnable",    "shiftThresh"}},
        {"NonCircleDrillDetector",
         {"blockAreaRatio", "blockEnable", "missingEnable", "nickAbsolute", "nickProtEnable", "protAbsolute"}},
        {"TopologyDetector", {"criterions", "islandEnable", "pinholeEnable"}},
        {"LineDetector", {"criterions", "maxSizeEnable", "minSizeEnable", "nickEnable", "protEnable"}},
        {"CirclePadDetector", {"criterions", "maxSizeEnable", "minSizeEnable", "nickEnable", "protEnable"}},
        {"RectangleDetector", {"criterions", "nickEnable", "protEnable"}},
        {"PolygonDetector",
         {"criterions", "highFreqNickEnable", "highFreqProtEnable", "lowFreqNickEnable", "lowFreqProtEnable",
          "lowFreqWHRatio"}},
        {"PostProcessing", {"OxideFilter", "UncriticalFilter"}},
        {"SpacingDetector", {"criterions", "enable"}},
        {"Summerize", {"distance", "mode"}},
        {"AnomalyColor", {"conductorEnable", "criterions", "laminateEnable"}},
    };
    // These two are not sections with fixed keys, so they are added by hand and their contents are
    // checked separately below.
    std::set<std::string> sections = {"DebugView", "RankOptions"};
    for (const auto& section : expected) {
        SCOPED_TRACE(section.first);
        sections.insert(section.first);
        EXPECT_EQ(keysOf(out[section.first]), section.second);
        if (section.second.count("criterions") != 0) {
            // The built-in criteria maps hold entry 0 alone, so "default" is the one name that
            // appears, though three ranks exist.
            EXPECT_EQ(keysOf(out[section.first]["criterions"]), std::set<std::string>{"default"});
        }
    }
    EXPECT_EQ(keysOf(out), sections);  // no OnlinePanelInfo, POA or Version
    // The two filters lie one level deeper than the table reaches, so they are checked by their
    // number of keys.
    EXPECT_EQ(keysOf(out["PostProcessing"]["UncriticalFilter"]).size(), 10u);
    EXPECT_EQ(keysOf(out["PostProcessing"]["OxideFilter"]).size(), 4u);
    EXPECT_EQ(out["DebugView"], false);
    EXPECT_EQ(out["RankOptions"], json::parse(R"({"cosmetic": -1, "critical": 1, "default": 0})"));
    EXPECT_EQ(out["OnlineAlign"]["initErrorSize"], json::parse("[1024, 1024]"));
    EXPECT_EQ(out["Binarization"]["relativeLowThresh"], 40.0);
    EXPECT_EQ(out["Summerize"]["mode"], 2);
}

// Each block is assigned one empty initialiser per optional member; the
// criterion maps keep their default entry, which no rank name can key.
OnlineSettings recordWithoutValues()
{
    // Starts from a default record and removes its values. onlinePanelInfo, poa and version are
    // not touched below, as they have no value by default.
    OnlineSettings s;
    s.debugView = {};
    // The ranks have to go as well: they would be written themselves, and their names would bring
    // the criteria into the output.
    s.rankOptions.clear();
    s.globalSettings = {{}, {}};
    s.onlineAlign = {{}, {}, {}, {}, {}, {}};
    s.registration = {{}, {}, {}, {}, {}, {}};
    s.binarization = {{}, {}, {}, {}, {}, {}, {}, {}, {}};
    s.clearanceDetector = {{}, {}, {}, {}};
    s.drillMatcher = {{}, {}, {}, {}, {}, {}};
    // One pair of braces per optional member, 23 in this block. The count must follow the struct:
    // a member left out of such a list could keep its built-in value, and the record would no
    // longer be written as null.
    s.drillDetector = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    s.nonCircleDrillDetector = {{}, {}, {}, {}, {}, {}};
    s.topologyDetector = {{}, {}, {}, {}, {}, {}};
    s.lineDetector = {{}, {}, {}, {}};
    s.circlePadDetector = {{}, {}, {}, {}};
    s.rectangleDetector = {{}, {}};
    s.polygonDetector = {{}, {}, {}, {}, {}};
    s.anomalyColor = {{}, {}};
    s.spacingDetector = {{}};
    s.summerize = {{}, {}};
    s.postProcessing.uncriticalFilter = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    s.postProcessing.oxideFilter = {{}, {}, {}, {}};
    return s;
}

TEST_F(OnlineSettingsTest, RecordWithoutAnyValueIsWrittenAsNull)
{
    const OnlineSettings empty = recordWithoutValues();
    // Two spot checks that the brace lists really removed the values, which points to the cause
    // more directly than the comparison that follows.
    EXPECT_FALSE(empty.drillDetector.blockAreaRatio.hasValue);
    EXPECT_FALSE(empty.summerize.mode.hasValue);
    // Null and not an empty object, because no key is ever set on the output.
    EXPECT_TRUE(written(empty).is_null());

    lumo::test::makeFolders(folder);
    ASSERT_TRUE(saveOnlineSettings(empty, folder.c_str()));
    // Saving such a record is not refused; the file holds the word null and a line end.
    EXPECT_EQ(lumo::test::readTextFile(file), "null\n");
    OnlineSettings settings;
    // Loading that file succeeds and changes nothing, since a null root holds no keys. The values
    // cleared before the save are therefore the built-in ones again in the new record.
    EXPECT_TRUE(loadOnlineSettings(settings, folder.c_str()));
    EXPECT_EQ(written(settings), written(OnlineSettings()));
}

TEST_F(OnlineSettingsTest, EveryFieldRoundTripsThroughAFile)
{
    OnlineSettings original;
    ASSERT_TRUE(parseOnlineSettings(json::parse(fullOnlineFile), original));
    EXPECT_EQ(original.version.value, "2.19.10");
    EXPECT_EQ(original.onlineAlign.refOffset.value, cv::Point(12, -4));
    // The file calls this number sizeRatio in the line section, while the circle pad section uses
    // ratio for its ranges. The field is called ratio here.
    EXPECT_EQ(original.lineDetector.criterions.at(1).minSize.at(0).ratio.value, 3.0f);
    // The rank "minor" has id 5 in the same file, so its criteria are found under 5.
    EXPECT_EQ(original.anomalyColor.criterions.at(5).laminate.threshold.value, 91);

    // The output holds the input plus the default criteria under "default".
    json expected = json::parse(fullOnlineFile);
    const OnlineSettings defaults;
    const json defaultsOut = written(defaults);
    for (const char* section : {"TopologyDetector", "LineDetector", "CirclePadDetector", "RectangleDetector",
                                "PolygonDetector", "SpacingDetector", "AnomalyColor"}) {
        // The file names no "default" criteria, but the record has them built in and the writer
        // puts them out, so they are added to the expected side.
        expected[section]["criterions"]["default"] = defaultsOut[section]["criterions"]["default"];
    }
    // A criterion is written whole, defaults included, so compare entries read back.
    const json out = written(original);
    EXPECT_EQ(keysOf(out), keysOf(expected));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key());
        if (!it->is_object() || !it->contains("criterions")) {
            // Exact equality works because the numbers in the file can be held by a float without
            // rounding. A value such as 0.1 would come back slightly different and fail here.
            EXPECT_EQ(out[it.key()], *it);
            continue;
        }
        // Compares the names alone; the contents would differ, since the file gives just some of
        // the keys of a criterion.
        EXPECT_EQ(keysOf(out[it.key()]["criterions"]), keysOf((*it)["criterions"]));
        json flags = out[it.key()];
        // The criteria are taken out of both copies so that the plain keys of the section can be
        // compared exactly.
        flags.erase("criterions");
        json expectedFlags = *it;
        expectedFlags.erase("criterions");
        EXPECT_EQ(flags, expectedFlags);
    }

    lumo::test::makeFolders(folder);
    ASSERT_TRUE(saveOnlineSettings(original, folder.c_str()));
    EXPECT_TRUE(onlineSettingsExist(original, folder.c_str()));
    // The saved text is the written form indented by four spaces, with one line end added.
    EXPECT_EQ(lumo::test::readTextFile(file), out.dump(4) + "\n");
    OnlineSettings readBack;
    ASSERT_TRUE(loadOnlineSettings(readBack, folder.c_str()));
    // This is where the criteria contents are compared in full: both sides have now been through
    // the writer, so both hold whole criteria.
    EXPECT_EQ(written(readBack), out);
    EXPECT_EQ(readBack.rectangleDetector.criterions.at(1).nick.at(0).area.value, 12.0f);
    EXPECT_EQ(readBack.polygonDetector.criterions.at(5).lowFreqProt.length.value, 2.0f);
    EXPECT_EQ(readBack.topologyDetector.criterions.at(5).pinhole.size.value, 1.5f);
}

TEST_F(OnlineSettingsTest, ErrorFactorIsWrittenButNotRead)
{
    OnlineSettings settings;
    // Set by hand, because no file can bring this value in.
    settings.onlineAlign.errorFactor = OptionalValue<cv::Point2f>(cv::Point2f(0.5f, 1.5f));
    // Given a value to show that even then a spare member adds no key to the section.
    settings.topologyDetector.spareValue1 = OptionalValue<float>(4.0f);
    const json out = written(settings);
    EXPECT_EQ(out["OnlineAlign"]["errorFactor"], json::parse("[0.5, 1.5]"));
    EXPECT_EQ(keysOf(out["TopologyDetector"]), (std::set<std::string>{"criterions", "islandEnable", "pinholeEnable"}));

    lumo::test::makeFolders(folder);
    ASSERT_TRUE(saveOnlineSettings(settings, folder.c_str()));
    OnlineSettings readBack;
    ASSERT_TRUE(loadOnlineSettings(readBack, folder.c_str()));
    // The key is in the file that was just loaded, so the missing value comes from the reader
    // passing it over and not from the writer leaving it out.
    EXPECT_FALSE(readBack.onlineAlign.errorFactor.hasValue);
}

TEST_F(OnlineSettingsTest, ReloadsChangeOnlyWhatTheNewFileMentions)
{
    OnlineSettings settings;
    ASSERT_TRUE(loadText(settings, R"({"POA": {"searchSize": 3}, "RankOptions": {"x": 4},
                                       "SpacingDetector": {"criterions": {"x": {"distance": 1}}}})"));
    lumo::test::clearLog();
    // File and write time are the same as before, so the guard reports success without reading.
    // The log line is what tells this apart from a second read.
    ASSERT_TRUE(loadOnlineSettings(settings, folder.c_str()));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "file is alerady loaded"));

    // The new file has one key. Members it does not mention keep what the first file gave them, so
    // a load adds to the record instead of starting again from the defaults.
    ASSERT_TRUE(loadText(settings, R"({"POA": {"lengthWeight": 2}})"));
    EXPECT_EQ(settings.poa.searchSize.value, 3.0f);
    EXPECT_EQ(settings.poa.lengthWeight.value, 2.0f);
    EXPECT_EQ(settings.rankOptions, (std::map<std::string, int>{{"x", 4}}));
    // "x" has id 4 through the ranks of the first file, and both its rank and its criterion
    // outlive the second load.
    EXPECT_EQ(settings.spacingDetector.criterions.at(4).distance.value, 1.0f);

    // A failed load marks the record not loaded, so the same file is read again.
    ASSERT_FALSE(loadText(settings, R"({"POA": {"lengthWeight": "x"}})"));
    lumo::test::clearLog();
    // Nothing was written in between, so the write time alone would let the guard skip the file.
    // It tries again and fails again.
    EXPECT_FALSE(loadOnlineSettings(settings, folder.c_str()));
    EXPECT_FALSE(lumo::test::logHas("loadWithLastWriteTimeChecking", "file is alerady loaded"));
}

// Opening a FIFO for reading waits for a writer, under the exclusive lock of
// the whole load. The feeder stands in for a writer: if the loader opened the
// FIFO, the feeder would meet it and hand it a valid file.
TEST_F(OnlineSettingsTest, FifoInPlaceOfTheFileIsAMissingFile)
{
    lumo::test::makeFolders(folder);
    // A named pipe passes a plain test for existence, so the loader has to look at the kind of
    // file and not just at its name.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // The open inside waits until someone opens the pipe for reading, so it needs a thread of its
    // own; otherwise the test would block before reaching the loader.
    std::thread feeder([this] {
        const int fd = ::open(file.c_str(), O_WRONLY);
        if (fd < 0) return;
        const char text[] = "{\"GlobalSettings\": {\"border\": 7}}";
        // The length leaves out the closing zero byte of the array, which would not be valid JSON.
        if (::write(fd, text, sizeof(text) - 1) < 0) {
            // the test fails on the loaded values anyway
        }
        ::close(fd);
    });

    OnlineSettings settings;
    const bool loaded = loadOnlineSettings(settings, folder.c_str());
    // Release the feeder when nothing opened the FIFO.
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    // The thread can end only after some reader has opened the pipe, so the join must follow the
    // open above. The reader is closed after the join, because writing to a pipe without a reader
    // raises a signal that ends the process by default.
    feeder.join();
    if (reader >= 0) ::close(reader);

    EXPECT_FALSE(loaded);
    EXPECT_FALSE(settings.load.loaded);
    // 7 is the border in the text the feeder would have sent, so finding it would show that the
    // loader had read from the pipe.
    EXPECT_NE(settings.globalSettings.border.value, 7);
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "warning: file is not exist"));
}

// Two saves within one second: the second is read at the next request. The
// write times lie ahead of the clock, so both fall in a second that is not
// over however fast the test runs.
TEST_F(OnlineSettingsTest, SecondSaveWithinTheLoadedSecondIsRead)
{
    // One hour ahead, so the second cannot pass while the test runs.
    const std::time_t second = std::time(nullptr) + 3600;
    lumo::test::makeFolders(folder);
    OnlineSettings settings;
    settings.globalSettings.winBorder = OptionalValue<int>(111);
    ASSERT_TRUE(saveOnlineSettings(settings, folder.c_str()));
    // Comes after the save, because writing the file sets its time to the present.
    lumo::test::setFileTime(file, second);
    OnlineSettings loaded;
    ASSERT_TRUE(loadOnlineSettings(loaded, folder.c_str()));
    EXPECT_EQ(loaded.globalSettings.winBorder.value, 111);

    settings.globalSettings.winBorder = OptionalValue<int>(222);
    ASSERT_TRUE(saveOnlineSettings(settings, folder.c_str()));
    // Gives the second file the same time as the first, so the guard cannot tell them apart by
    // comparing write times.
    lumo::test::setFileTime(file, second);
    ASSERT_TRUE(loadOnlineSettings(loaded, folder.c_str()));
    // The same record is used for both loads. 111 here would mean that the guard had taken the
    // file as already loaded.
    EXPECT_EQ(loaded.globalSettings.winBorder.value, 222);
}

TEST_F(OnlineSettingsTest, MissingFileFails)
{
    OnlineSettings settings;
    // Neither the file nor its folder exists at this point, and asking about it creates neither.
    EXPECT_FALSE(onlineSettingsExist(settings, folder.c_str()));
    lumo::test::clearLog();
    EXPECT_FALSE(loadOnlineSettings(settings, folder.c_str()));
    const std::string path = getOnlineSettingsPath(folder.c_str());
    // The start line is logged with the full path even when nothing is there, so the log shows
    // where the loader looked.
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "start load " + path));
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "warning: file is not exist"));
}

// The text is produced before the file is touched, so an unwritable value keeps the old file.
TEST_F(OnlineSettingsTest, FailedSerialisationLeavesTheOldFileWhole)
{
    // Puts a known old file in place; its exact bytes are compared at the end.
    writeFile("{\"DebugView\": true}\n");
    OnlineSettings settings;
    // The byte 0xff cannot occur in UTF-8 text, and the JSON library refuses to serialise such a
    // string by throwing a type error.
    settings.version = OptionalValue<std::string>(std::string("bad \xff text"));
    // The exception reaches the caller and is not turned into a return value of false, so code
    // that saves must be ready for both.
    EXPECT_THROW(saveOnlineSettings(settings, folder.c_str()), json::type_error);
    EXPECT_EQ(lumo::test::readTextFile(file), "{\"DebugView\": true}\n");
}

TEST_F(OnlineSettingsTest, VersionIsWrittenOnlyWithAValue)
{
    OnlineSettings settings;
    EXPECT_FALSE(written(settings).contains("Version"));
    // An empty string is still a value: hasValue decides whether the key is written, not the
    // contents.
    settings.version = OptionalValue<std::string>(std::string());
    EXPECT_EQ(written(settings)["Version"], "");
}

TEST(OnlineSettingsRankTest, FindRankIdIgnoresAsciiCase)
{
    struct Case {
        const char* name;
        int id;
    };
    // Case is ignored but nothing is trimmed, so the trailing space in "critical " makes it an
    // unknown name with -100. The criteria names in a file are stricter and must match in case as
    // well.
    const Case cases[] = {
        {"critical", 1}, {"CRITICAL", 1}, {"Default", 0}, {"cosmetic", -1}, {"critical ", -100}, {"", -100},
    };
    const OnlineSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findRankId(settings, c.name), c.id);
    }
}

TEST(OnlineSettingsRankTest, EqualsIgnoreCaseFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(equalsIgnoreCase("AbC", "aBc"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    // A shared beginning is not enough; the lengths have to agree too.
    EXPECT_FALSE(equalsIgnoreCase("abc", "abcd"));
    // The two characters are 0x5B and 0x7B, the same distance of 0x20 as between 'A' and 'a'.
    // Setting that bit without first checking for a letter would make them equal.
    EXPECT_FALSE(equalsIgnoreCase("[", "{"));  // '[' is not a capital of '{'
    // These bytes also lie 0x20 apart and are a capital and its small letter in Latin-1, but bytes
    // outside ASCII are compared as they are.
    EXPECT_FALSE(equalsIgnoreCase("\xc4", "\xe4"));
    EXPECT_TRUE(equalsIgnoreCase("a-1", "A-1"));
}

}  // namespace
