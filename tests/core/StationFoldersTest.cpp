// Station folders and data-file paths: the texts the loaders open, compare and log.
#include "core/StationFolders.h"

#include <gtest/gtest.h>

namespace {

// Two backslash characters, the separator every file path uses.
const std::string S = "\\\\";

// The folder texts are the root, a fixed part and the two names joined by single forward slashes,
// with no clean-up. A root that already ends in a slash therefore gives a doubled one, as in
// "D:/st//Calibration", and backslashes in the root stay as they are next to the forward slashes
// added after it.
TEST(StationFolders, FoldersJoinTheirPiecesUnchanged)
{
    struct Case {
        const char* name;
        std::string root, name1, name2;
        StationFolders expected;
    };
    // All six parameters are strings, so two swapped arguments in a row would still compile. The
    // order is calibration, inspect reference, learn reference, settings, global settings, learn.
    // Assigning by field name keeps the expectation independent of the joining constructor that it
    // checks.
    auto folders = [](std::string c, std::string ri, std::string rl, std::string s, std::string g, std::string l) {
        StationFolders f;
        f.calibration = c;
        f.referenceInspect = ri;
        f.referenceLearn = rl;
        f.settings = s;
        f.globalSettings = g;
        f.learn = l;
        return f;
    };
    // Calibration and global settings depend on the root alone; the other four also take both
    // names. An empty name still gets its separators: with root "r", name1 "x" and an empty name2,
    // settings ends in a slash, "r/Settings/x/", while the inspect reference has two in the
    // middle, "r/Reference/x//Inspect".
    const Case cases[] = {
        {"plain", "D:/st", "a", "b",
         folders("D:/st/Calibration", "D:/st/Reference/a/b/Inspect", "D:/st/Reference/a/b/Learn", "D:/st/Settings/a/b",
                 "D:/st/GlobalSettings", "D:/st/Learn/a/b")},
        {"trailing slash", "D:/st/", "a", "b",
         folders("D:/st//Calibration", "D:/st//Reference/a/b/Inspect", "D:/st//Reference/a/b/Learn",
                 "D:/st//Settings/a/b", "D:/st//GlobalSettings", "D:/st//Learn/a/b")},
        {"empty name1", "r", "", "x",
         folders("r/Calibration", "r/Reference//x/Inspect", "r/Reference//x/Learn", "r/Settings//x", "r/GlobalSettings",
                 "r/Learn//x")},
        {"empty name2", "r", "x", "",
         folders("r/Calibration", "r/Reference/x//Inspect", "r/Reference/x//Learn", "r/Settings/x/", "r/GlobalSettings",
                 "r/Learn/x/")},
        {"backslash root", "D:\\st", "a", "b",
         folders("D:\\st/Calibration", "D:\\st/Reference/a/b/Inspect", "D:\\st/Reference/a/b/Learn",
                 "D:\\st/Settings/a/b", "D:\\st/GlobalSettings", "D:\\st/Learn/a/b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes the root first, then the two names in the order in which they
        // appear in the path.
        const StationFolders f(c.root, c.name1, c.name2);
        EXPECT_EQ(f.calibration, c.expected.calibration);
        EXPECT_EQ(f.referenceInspect, c.expected.referenceInspect);
        EXPECT_EQ(f.referenceLearn, c.expected.referenceLearn);
        EXPECT_EQ(f.settings, c.expected.settings);
        EXPECT_EQ(f.globalSettings, c.expected.globalSettings);
        EXPECT_EQ(f.learn, c.expected.learn);
    }
}

// The six checks are one expression, so a failure here does not say which folder held text.
TEST(StationFolders, DefaultIsEmpty)
{
    const StationFolders f;
    EXPECT_TRUE(f.calibration.empty() && f.referenceInspect.empty() && f.referenceLearn.empty() && f.settings.empty() &&
                f.globalSettings.empty() && f.learn.empty());
}

// Each forward slash turns into two backslash characters, while a backslash already in the path is
// copied once. The conversion is thus not uniform: "D:\\st/a" in source holds one backslash, and
// the result has one after the drive and two before the "a".
TEST(StationFolders, WindowsPathDoublesOnlySlashes)
{
    struct Case {
        const char* name;
        // A plain pointer, because the last row passes null, which a std::string could not be
        // built from.
        const char* path;
        std::string expected;
    };
    // Slashes are converted one at a time and runs are not merged, so "//" becomes four
    // backslashes. Null and the empty text both give an empty result.
    const Case cases[] = {
        {"plain", "D:/data/x", "D:" + S + "data" + S + "x"},
        {"doubled slash", "D:/st//Calibration", "D:" + S + "st" + S + S + "Calibration"},
        {"leading and trailing", "/a/", S + "a" + S},
        {"only slashes", "//", S + S},
        {"backslashes kept single", "D:\\st/a", "D:\\st" + S + "a"},
        {"empty", "", ""},
        {"null", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWindowsPath(c.path), c.expected);
    }
}

// The number is written as plain decimal without padding, so sorting the names as text puts
// "ccd10" before "ccd7". A negative number is not refused but keeps its sign.
TEST(StationFolders, CcdNameKeepsSignAndNoLeadingZeros)
{
    EXPECT_EQ(ccdName(0), "ccd0");
    EXPECT_EQ(ccdName(7), "ccd7");
    EXPECT_EQ(ccdName(10), "ccd10");
    EXPECT_EQ(ccdName(-1), "ccd-1");
}

TEST(StationFolders, EveryBuilderJoinsItsFileName)
{
    const char* dir = "D:/data/Reference/a/b/Inspect";
    // The converted folder is spelled out by hand instead of calling toWindowsPath, so a change in
    // that conversion shows up here too. It ends with a separator, which leaves only the file name
    // to add in each row.
    const std::string w = "D:" + S + "data" + S + "Reference" + S + "a" + S + "b" + S + "Inspect" + S;
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // The builders run while this table is being filled, before any row is compared. File names
    // are matched exactly, including upper and lower case and the mix of underscores and capitals.
    const Case cases[] = {
        {"station config", getStationConfigPath(dir), w + "StationConfig.json"},
        {"ccd7", getCcdCalibrationPath(dir, 7), w + "ccd7.json"},
        {"ccd10", getCcdCalibrationPath(dir, 10), w + "ccd10.json"},
        {"ccd-1", getCcdCalibrationPath(dir, -1), w + "ccd-1.json"},
        {"ccd targets", getCcdTargetsPath(dir), w + "ccd_targets.png"},
        {"registration targets", getRegistrationTargetsPath(dir), w + "registration_targets_x2.png"},
        {"complement targets", getComplementTargetsPath(dir), w + "complement_targets_x2.png"},
        {"panel image", getPanelImagePath(dir), w + "panel_image.png"},
        {"panel critical image", getPanelCriticalImagePath(dir), w + "panel_critical_image.png"},
        {"version info", getReferenceVersionInfoPath(dir), w + "reference_version_info.png"},
        {"window 0", getReferenceWindow0Path(dir), w + "reference_window_0.png"},
        {"window 1", getReferenceWindow1Path(dir), w + "reference_window_1.png"},
        {"window 2", getReferenceWindow2Path(dir), w + "reference_window_2.png"},
        {"window 3", getReferenceWindow3Path(dir), w + "reference_window_3.png"},
        {"window 4", getReferenceWindow4Path(dir), w + "reference_window_4.png"},
        {"window 5", getReferenceWindow5Path(dir), w + "reference_window_5.png"},
        {"panel info", getReferencePanelInfoPath(dir), w + "reference_panel_info.png"},
        {"panel hierarchy", getReferencePanelHierarchyPath(dir), w + "reference_panel_hierarchy.png"},
        {"defect types", getDefectTypeDescriptionPath(dir), w + "defectTypeDescription.json"},
        {"online settings", getOnlineSettingsPath(dir), w + "LumoOnlineSettings.json"},
        {"learn settings", getLearnSettingsPath(dir), w + "LumoLearnSettings.json"},
        {"reference settings", getReferenceSettingsPath(dir), w + "LumoReferenceSettings.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path, c.expected);
    }
}

TEST(StationFolders, BuilderEdgeFolders)
{
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // These folders are named objects because the rows below pass pointers into their strings,
    // which must stay valid while the builders run.
    const StationFolders trailing("D:/st/", "a", "b");
    const StationFolders backslashRoot("D:\\st", "a", "b");
    const StationFolders emptyName1("r", "", "x");
    // A builder puts its separator before the file name whatever the folder holds. Null and empty
    // folders therefore both give a path that starts with two backslashes, such as the separator
    // followed by "panel_image.png", and not a bare file name.
    const Case cases[] = {
        // The doubled slash of a trailing root becomes four backslashes.
        {"trailing slash root", getStationConfigPath(trailing.calibration.c_str()),
         "D:" + S + "st" + S + S + "Calibration" + S + "StationConfig.json"},
        {"backslash root", getCcdCalibrationPath(backslashRoot.calibration.c_str(), 3),
         "D:\\st" + S + "Calibration" + S + "ccd3.json"},
        {"empty name1", getPanelImagePath(emptyName1.referenceInspect.c_str()),
         "r" + S + "Reference" + S + S + "x" + S + "Inspect" + S + "panel_image.png"},
        {"empty folder", getPanelImagePath(""), S + "panel_image.png"},
        {"null folder", getOnlineSettingsPath(nullptr), S + "LumoOnlineSettings.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path, c.expected);
    }
}

}  // namespace
