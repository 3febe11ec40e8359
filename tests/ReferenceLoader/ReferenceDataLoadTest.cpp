// The reference-data load of one folder: its log lines by outcome, the guard
// over nine files (and not the two optional ones), the version check, the
// cost of an unchanged folder counted in file calls, corrupt folders failing
// cleanly, an error of the conversion reaching the caller with the earlier
// converted data whole, and the trim of prepareRefData.
#include "ReferenceLoader/ReferenceDataLoad.h"

#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "StreamBytes.h"
#include "core/MemorySpace.h"
#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "ReferenceLoader/ReferenceConversion.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "tests/support/GuardSeams.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::LogLine;
using lumo::test::StreamBytes;

// Only lines logged under this tag are compared by messages(), so lines of other parts of the
// program do not disturb the exact lists expected below.
const char kTag[] = "loadReferenceData";

// Coordinates here are those before scaling. Loaded at scale 2, a window made with x = 8 and its
// fixed y = 1 and side 6 lands at (16, 2) with 12 x 12 pixels, which FirstLoadConvertsAndLabels
// checks.
ReferenceWindow sampleWindow(int id, float x)
{
    ReferenceWindow w;
    w.id = id;
    w.attribute = 10 + id;
    w.rect = {x, 1, 6, 6};  // 12 x 12 pixels at scale 2
    ContourInfo contour;
    contour.flag = true;
    contour.contour = ArenaPointList{{1, 1}, {5, 1}};
    // The third point repeats the first on purpose: the load trims it, so a converted window ends
    // up with two control points.
    contour.controlPoints = ArenaPointList{{1, 1}, {5, 1}, {1, 1}};
    w.content.contourInfos.push_back(contour);
    return w;
}

// One folder on disk, one panel image and one record shared by the load calls of a test. The
// record is kept between calls, which is what makes the skipping of unchanged folders and the
// survival of earlier data testable.
class ReferenceDataLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lists inside a window's content live on the arena, so it has to be created before
        // sampleWindow fills any of them.
        createMemorySpace();
        panel = cv::Mat(40, 40, CV_8UC1, cv::Scalar(0));
        // A white band over rows 0 to 5 of a black panel. The contour line of each sample window
        // falls into it after scaling, which gives that line the label 1 in the first test.
        panel(cv::Rect(0, 0, 40, 6)).setTo(255);
        windows = {sampleWindow(1, 0), sampleWindow(2, 8)};
        writeFolder(3, 19, 0, 2.0f);
        lumo::test::clearLog();
    }

    // Writes the complete folder from the current member windows, so a test that wants other
    // windows assigns that member first. The files end up dated 100 seconds back, which may be the
    // very second of an earlier call; a test that needs a reload therefore moves the time of a
    // guarded file itself or starts from a new record.
    void writeFolder(int major, int minor, int patch, float scale)
    {
        lumo::test::makeFolders(dir);
        lumo::ReferenceWindowPersistor persistor(dir);
        persistor.saveVersion(major, minor, patch);
        persistor.saveWindowReferences(windows);
        PanelInformation info;
        info.scale = scale;
        info.pieceContours = {{{{0, 0}, {10, 0}, {10, 5}}}};
        persistor.savePanelInformation(info);
        StepInformation step;
        step.name = "pcs";
        step.clearances = {lumo::test::clearance(1, 2, 3)};
        persistor.saveStepInformations({step});
        ClassifiedDrills drills;
        drills.circleDrills.resize(1);
        persistor.saveClassifiedDrills(drills);
        // An empty hierarchy is enough for the conversion, but its file has to be there because it
        // is one of the nine guarded ones.
        persistor.savePanelHierarchy(PanelHierarchy());
        // Files written in the current second are read again at the next
        // request; dated back, an unchanged folder is skipped.
        lumo::test::setFileTimesBelow(dir, std::time(nullptr) - 100);
    }

    // Passes the same record every time, so a second call in a test meets the path, times and
    // converted data the first one left.
    bool load() { return loadReferenceData(dir.c_str(), data, panel); }

    std::string file(const std::string& name) const { return dir + "/" + name; }
    // The path as the load names it: the folder in Windows form, the file joined by two backslashes.
    std::string guardedPath(const std::string& name) const { return toWindowsPath(dir.c_str()) + "\\\\" + name; }

    // Keeps the order of the log. A comparison with a whole list therefore also proves that no
    // other line was logged under the tag, while back() looks at the outcome of the latest load
    // only.
    static std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const LogLine& line : lumo::test::readLog()) {
            if (line.tag == kTag) out.push_back(line.message);
        }
        return out;
    }

    // A good first load, the log then cleared.
    void loadOnce()
    {
        // The ASSERT macros return from the enclosing function, which is why this helper returns
        // void; on a failure they leave the helper and not the test that called it.
        ASSERT_TRUE(load());
        ASSERT_TRUE(data.load.loaded);
        lumo::test::clearLog();
    }

    // Has to stay declared before dir: members are initialised in the order of their declaration,
    // and dir is built from this folder.
    lumo::test::TempFolder folder;
    const std::string dir = folder / "Reference/job/top/Inspect";
    std::vector<ReferenceWindow> windows;
    cv::Mat panel;
    ConvertedReferenceData data;
};

}  // namespace

TEST_F(ReferenceDataLoadTest, FirstLoadConvertsAndLabels)
{
    ASSERT_TRUE(load());
    const std::string F = toWindowsPath(dir.c_str());
    // The whole log of a successful load: the folder, the version read from it, the outcome.
    EXPECT_EQ(messages(), (std::vector<std::string>{F, "parse refData success. V3.19.0", "load success"}));

    EXPECT_TRUE(data.load.loaded);
    std::string paths;
    // The recorded path is the nine guarded paths run together with no separator, in the order in
    // which the guard visits them. The two optional files are not part of it.
    for (const char* name : {"reference_panel_hierarchy.png", "reference_panel_info.png", "reference_version_info.png",
                             "reference_window_0.png", "reference_window_1.png", "reference_window_2.png",
                             "reference_window_3.png", "reference_window_4.png", "reference_window_5.png"}) {
        paths += guardedPath(name);
    }
    EXPECT_EQ(data.load.path, paths);
    EXPECT_EQ(data.load.lastWriteTime.size(), 9u * 19u);  // nine "YYYY-MM-DD hh:mm:ss" texts

    EXPECT_EQ(data.scale, 2.0f);
    ASSERT_EQ(data.windows.size(), 2u);
    EXPECT_EQ(data.windows[1].id, 2);
    // The second window was made at x = 8, y = 1 with side 6; times the scale of 2 this gives 16,
    // 2 and 12.
    EXPECT_EQ(data.windows[1].rect, cv::Rect2f(16, 2, 12, 12));
    // prepareRefData dropped the control point repeating the first.
    EXPECT_EQ(data.windows[0].lines.lines.at(0).positions.size(), 2u);
    EXPECT_EQ(data.windows[0].controlPoints.size(), 2u);
    // The line (2,2)-(10,2) in the window's frame lies on the panel's band.
    EXPECT_EQ(data.windows[0].lines.lines[0].label, 1);
    EXPECT_EQ(data.pieceLayouts.size(), 1u);
    EXPECT_EQ(data.rankImage.size(), panel.size());
    // One clearance and one circle drill were written by writeFolder into the two optional files,
    // so both were read here.
    EXPECT_EQ(data.clearances.size(), 1u);
    EXPECT_EQ(data.drills.size(), 1u);
}

TEST_F(ReferenceDataLoadTest, UnchangedFolderCostsOnlyNineStatusQueries)
{
    loadOnce();
    const auto& counts = lumo::platform::fileCallCounts();
    const long status = counts.statusQueries;
    const long images = counts.imageReads;
    const char* const arena = memorySpaceState().cursor;
    const ConvertedWindow* const windowsBefore = data.windows.data();

    EXPECT_TRUE(load());
    EXPECT_EQ(messages(), (std::vector<std::string>{toWindowsPath(dir.c_str()), "file is alerady loaded"}));
    EXPECT_EQ(counts.statusQueries - status, 9);
    EXPECT_EQ(counts.imageReads - images, 0);
    EXPECT_EQ(memorySpaceState().cursor, arena);  // nothing decoded into or converted onto the arena
    EXPECT_EQ(data.windows.data(), windowsBefore);
    EXPECT_TRUE(data.load.loaded);
}

// A guarded file that cannot be queried stops the guard there: one removed,
// or one whose time query fails after its status query found it (renamed away
// in between). The next request after the folder is whole loads again.
TEST_F(ReferenceDataLoadTest, GuardedFileThatCannotBeQueriedStopsTheGuard)
{
    struct Case {
        const char* name;
        bool removed;
        const char* timeFails;  // suffix of the paths whose time query fails
        int timeQueries;
    };
    const Case cases[] = {
        {"removed", true, "no such file", 6},
        {"time query fails after the status query", false, "reference_window_3.png", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFolder(3, 19, 0, 2.0f);
        ConvertedReferenceData fresh;
        data = std::move(fresh);
        loadOnce();
        if (c.removed) {
            ASSERT_TRUE(boost::filesystem::remove(file("reference_window_3.png")));
        }
        {
            lumo::test::FailingWriteTimeQuery failing(c.timeFails);
            const long status = lumo::platform::fileCallCounts().statusQueries;
            EXPECT_FALSE(load());
            EXPECT_EQ(messages(), (std::vector<std::string>{
                                      toWindowsPath(dir.c_str()),
                                      "error: file " + guardedPath("reference_window_3.png") + " is not exist"}));
            // Hierarchy, panel, version and windows 0 to 3; windows 4 and 5 are not looked at.
            EXPECT_EQ(lumo::platform::fileCallCounts().statusQueries - status, 7);
            EXPECT_EQ(failing.queries(), c.timeQueries);
            EXPECT_FALSE(data.load.loaded);
            EXPECT_EQ(data.windows.size(), 2u);  // the earlier conversion stays
        }
        writeFolder(3, 19, 0, 2.0f);
        lumo::test::clearLog();
        EXPECT_TRUE(load());
        EXPECT_EQ(messages().back(), "load success");
    }
}

TEST_F(ReferenceDataLoadTest, OnlyTheGuardedFilesCauseAReload)
{
    loadOnce();
    // Older than the 100 seconds set by writeFolder. The reload further down thus shows that a
    // guarded file counts as changed when its time differs, also when it went backwards.
    const std::time_t earlier = std::time(nullptr) - 1000;
    lumo::test::setFileTime(file("reference_step_info.png"), earlier);
    lumo::test::setFileTime(file("classified_drills.png"), earlier);
    EXPECT_TRUE(load());
    EXPECT_EQ(messages().back(), "file is alerady loaded");

    lumo::test::setFileTime(file("reference_window_2.png"), earlier);
    lumo::test::clearLog();
    EXPECT_TRUE(load());
    EXPECT_EQ(messages().back(), "load success");

    // Without the two optional files the folder still loads.
    ASSERT_TRUE(boost::filesystem::remove(file("reference_step_info.png")));
    ASSERT_TRUE(boost::filesystem::remove(file("classified_drills.png")));
    // The last load recorded this file at the time earlier, so another 10 seconds back forces a
    // reload. Without that the folder would be skipped and the lists from before the removal would
    // stay.
    lumo::test::setFileTime(file("reference_window_2.png"), earlier - 10);
    EXPECT_TRUE(load());
    // Both lists had one entry after the previous load; a missing optional file empties its list
    // and does not keep the old one.
    EXPECT_TRUE(data.clearances.empty());
    EXPECT_TRUE(data.drills.empty());
}

TEST_F(ReferenceDataLoadTest, OnlyVersion3Point19Loads)
{
    struct Case {
        const char* name;
        int major, minor, patch;
        const char* text;  // nullptr: accepted
    };
    const Case cases[] = {
        {"3.19.0", 3, 19, 0, nullptr},
        {"3.19.12", 3, 19, 12, nullptr},
        {"3.18.5", 3, 18, 5, "3.18.5"},
        {"4.19.0", 4, 19, 0, "4.19.0"},
    };
    for (const Case& c : cases) {
        ConvertedReferenceData fresh;
        data = std::move(fresh);
        writeFolder(c.major, c.minor, c.patch, 2.0f);
        lumo::test::clearLog();
        const bool loaded = load();
        EXPECT_EQ(loaded, c.text == nullptr) << c.name;
        EXPECT_EQ(data.load.loaded, loaded) << c.name;
        if (c.text != nullptr) {
            EXPECT_EQ(messages().back(),
                      std::string("reference version ") + c.text + " cannot be loaded. expect V3.19.x")
                << c.name;
            EXPECT_TRUE(data.windows.empty()) << c.name;
        } else {
            EXPECT_EQ(messages().back(), "load success") << c.name;
        }
    }

    // A version image that cannot be decoded reads as 0.0.0.
    lumo::test::writeTextFile(file("reference_version_info.png"), "not an image");
    lumo::test::clearLog();
    EXPECT_FALSE(load());
    EXPECT_EQ(messages().back(), "reference version 0.0.0 cannot be loaded. expect V3.19.x");
}

TEST_F(ReferenceDataLoadTest, ZeroScaleIsRefusedAndLoadsAgainNextTime)
{
    loadOnce();
    writeFolder(3, 19, 0, 0.0f);
    // The rewritten files may carry the same times as those of the first load. A time well ahead
    // on one guarded file makes sure that the folder counts as changed.
    const std::time_t later = std::time(nullptr) + 1000;
    lumo::test::setFileTime(file("reference_panel_info.png"), later);
    // The version line comes before the failure: the files are read without complaint and the zero
    // scale is refused only at the conversion, by a false result and not by an exception.
    const std::vector<std::string> refused{toWindowsPath(dir.c_str()), "parse refData success. V3.19.0",
                                           "convert failed"};
    // Nothing on disk changes between the passes, yet the second one goes through the same three
    // lines. A refused folder is not remembered as loaded.
    for (int pass = 0; pass < 2; ++pass) {
        lumo::test::clearLog();
        EXPECT_FALSE(load()) << pass;
        EXPECT_EQ(messages(), refused) << pass;
        EXPECT_FALSE(data.load.loaded);
        EXPECT_EQ(data.scale, 2.0f);  // the earlier conversion stays
    }
}

// Errors met while reading are caught inside the load and become a log line and a false result,
// unlike the conversion errors of the test after this one.
TEST_F(ReferenceDataLoadTest, CorruptFoldersFailCleanlyAndKeepTheEarlierRecord)
{
    struct Case {
        const char* name;
        const char* file;
        StreamBytes stream;
        bool image;  // false: the file holds bytes that are no image at all
    };
    // Each stream breaks off early or starts with a count it cannot honour, for example 5 followed
    // by a single integer. The last case differs from a version file that is no image: that one
    // reads as 0.0.0 and is refused as a wrong version, while a decodable image with too few bytes
    // ends in "load failed".
    const Case cases[] = {
        {"negative window count", "reference_window_1.png", StreamBytes().i32(-1), true},
        {"truncated windows", "reference_window_4.png", StreamBytes().i32(5).i32(7), true},
        {"huge window count", "reference_window_0.png", StreamBytes().i32(0x7fffffff), true},
        {"truncated panel information", "reference_panel_info.png", StreamBytes().f32(2), true},
        {"truncated hierarchy", "reference_panel_hierarchy.png", StreamBytes().f32(0).f32(0), true},
        {"undecodable window file", "reference_window_5.png", StreamBytes(), false},
        {"truncated version", "reference_version_info.png", StreamBytes().i32(3), true},
    };
    // Grows by 10 seconds at each use, so no file time repeats: the first case loads with now +
    // 110 and is spoiled at now + 120, the second uses now + 130 and now + 140. Each of these
    // loads thus sees a changed folder.
    std::time_t time = std::time(nullptr) + 100;
    for (const Case& c : cases) {
        writeFolder(3, 19, 0, 2.0f);
        lumo::test::setFileTime(file("reference_window_0.png"), time += 10);
        ASSERT_TRUE(load()) << c.name;
        // Taken anew in each case, since the good load just before has converted the folder again
        // and may have moved the vector.
        const ConvertedWindow* const windowsBefore = data.windows.data();
        if (c.image) {
            lumo::test::writeStream(file(c.file), c.stream);
        } else {
            lumo::test::writeTextFile(file(c.file), "not an image");
        }
        lumo::test::setFileTime(file(c.file), time += 10);
        lumo::test::clearLog();

        EXPECT_FALSE(load()) << c.name;
        const std::vector<std::string> lines = messages();
        ASSERT_EQ(lines.size(), 3u) << c.name;  // F, the error's text, "load failed"
        EXPECT_FALSE(lines[1].empty()) << c.name;
        EXPECT_EQ(lines[2], "load failed") << c.name;
        EXPECT_FALSE(data.load.loaded) << c.name;
        EXPECT_EQ(data.windows.data(), windowsBefore) << c.name;
        EXPECT_EQ(data.windows.size(), 2u) << c.name;
    }
}

TEST_F(ReferenceDataLoadTest, ConversionErrorReachesTheCallerWithTheEarlierDataWhole)
{
    loadOnce();
    const ConvertedWindow* const windowsBefore = data.windows.data();

    struct Case {
        const char* name;
        ReferenceWindow window;
    };
    ReferenceWindow endless = sampleWindow(3, 0);
    endless.content.contourInfos[0].contour.push_back({1e9f, 1});  // too long to resample, in the window loop
    ReferenceWindow offPanel = sampleWindow(4, 30);                // 60..72 pixels: beyond the 40-pixel panel
    const Case cases[] = {{"exception in a parallel loop", endless}, {"window outside the panel", offPanel}};
    std::time_t time = std::time(nullptr) + 100;
    for (const Case& c : cases) {
        windows = {sampleWindow(1, 0), c.window};
        writeFolder(3, 19, 0, 2.0f);
        lumo::test::setFileTime(file("reference_window_5.png"), time += 10);
        lumo::test::clearLog();
        EXPECT_ANY_THROW(load()) << c.name;
        EXPECT_FALSE(data.load.loaded) << c.name;
        EXPECT_EQ(data.windows.data(), windowsBefore) << c.name;
        ASSERT_EQ(data.windows.size(), 2u) << c.name;
        EXPECT_EQ(data.windows[1].id, 2) << c.name;
        EXPECT_EQ(messages().size(), 3u) << c.name;  // F, "parse refData success. V3.19.0", the error
    }

    windows = {sampleWindow(1, 0), sampleWindow(5, 8)};
    writeFolder(3, 19, 0, 2.0f);
    EXPECT_TRUE(load());
    EXPECT_EQ(data.windows.at(1).id, 5);
}

// A few hundred bytes of reference data that would take far more in pixel
// units than the limit allows (lowered here to 1 MiB, so the test stays small;
// the check is the same at the arena's 2 GiB): the conversion is refused, its
// error logged and passed on, the earlier converted data kept whole.
TEST_F(ReferenceDataLoadTest, ConversionOverTheLimitFailsWithTheEarlierDataWhole)
{
    const std::size_t limit = std::size_t(1) << 20;
    struct Case {
        const char* name;
        const char* part;  // named by the error
        std::function<void(lumo::ReferenceWindowPersistor&)> write;
    };
    const Case cases[] = {
        {"40 long lines in one window", "window 9",
         [this](lumo::ReferenceWindowPersistor& persistor) {
             ReferenceWindow window = sampleWindow(9, 0);
             ContourInfo line;
             line.contour = ArenaPointList{{0, 1}, {10000, 1}};  // 20000 pixels
             window.content.contourInfos.assign(40, line);
             persistor.saveWindowReferences({windows[0], windows[1], window});
         }},
        {"three large drills", "classified_drills.png",
         [](lumo::ReferenceWindowPersistor& persistor) {
             ClassifiedDrills drills;
             drills.circleDrills.resize(3);
             for (CircleDrill& drill : drills.circleDrills) drill.circle.radius = 10000;  // 20000 pixels
             persistor.saveClassifiedDrills(drills);
         }},
        {"three large step masks", "reference_panel_hierarchy.png",
         [](lumo::ReferenceWindowPersistor& persistor) {
             PanelHierarchy hierarchy;
             for (const char* name : {"a", "b", "c"}) {
                 hierarchy.basicInfos[name] = {name, 2, {}};
                 PanelHierarchyNode node;
                 node.name = name;
                 node.rect = cv::Rect2f(0, 0, 700, 700);
                 node.transform = cv::Mat::eye(2, 3, CV_64F);
                 hierarchy.nodes[name] = {node};
             }
             persistor.savePanelHierarchy(hierarchy);
         }},
    };
    std::time_t time = std::time(nullptr) + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFolder(3, 19, 0, 2.0f);
        lumo::test::setFileTime(file("reference_window_0.png"), time += 10);
        loadOnce();
        const ConvertedWindow* const windowsBefore = data.windows.data();

        lumo::ReferenceWindowPersistor persistor(dir);
        c.write(persistor);
        lumo::test::setFileTimesBelow(dir, time += 10);
        ReferenceData refData;
        persistor.load(refData);
        ASSERT_TRUE(prepareRefData(refData));
        const std::size_t total = convertedDataSize(refData, panel.size());
        ASSERT_GT(total, limit);
        const std::string error = std::string(c.part) + ": the data in pixel units would take " +
                                  std::to_string(total) + " bytes, over the limit of " + std::to_string(limit) +
                                  " bytes";

        lumo::test::clearLog();
        const std::size_t previous = setConversionLimit(limit);
        try {
            load();
            ADD_FAILURE() << "the conversion was not refused";
        } catch (const std::length_error& e) {
            EXPECT_EQ(e.what(), error);
        }
        setConversionLimit(previous);
        EXPECT_EQ(messages(),
                  (std::vector<std::string>{toWindowsPath(dir.c_str()), "parse refData success. V3.19.0", error}));
        EXPECT_FALSE(data.load.loaded);
        EXPECT_EQ(data.windows.data(), windowsBefore);
        ASSERT_EQ(data.windows.size(), 2u);
        EXPECT_EQ(data.windows[1].id, 2);
        EXPECT_EQ(data.drills.size(), 1u);
        EXPECT_TRUE(data.stepLayouts.empty());

        // At the arena's size the same folder converts.
        EXPECT_TRUE(load());
    }
}

TEST(PrepareRefData, DropsALastControlPointRepeatingTheFirst)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        std::vector<cv::Point2f> kept;
    };
    const Case cases[] = {
        {"closing point", {{1, 1}, {2, 2}, {1, 1}}, {{1, 1}, {2, 2}}},
        {"single point", {{1, 1}}, {{1, 1}}},
        {"two equal points", {{1, 1}, {1, 1}}, {{1, 1}}},
        {"a hair apart", {{1, 1}, {2, 2}, {1, 1.0001f}}, {{1, 1}, {2, 2}, {1, 1.0001f}}},
        {"empty", {}, {}},
    };
    ReferenceData refData;
    refData.scale = 1;
    refData.windows.resize(1);
    for (const Case& c : cases) {
        ContourInfo contour;
        contour.controlPoints.assign(c.points.begin(), c.points.end());
        contour.contour.assign(c.points.begin(), c.points.end());
        refData.windows[0].content.contourInfos.push_back(contour);
    }
    ASSERT_TRUE(prepareRefData(refData));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ContourInfo& contour = refData.windows[0].content.contourInfos[i];
        EXPECT_EQ(std::vector<cv::Point2f>(contour.controlPoints.begin(), contour.controlPoints.end()), cases[i].kept)
            << cases[i].name;
        EXPECT_EQ(contour.contour.size(), cases[i].points.size()) << cases[i].name;  // other lists untouched
    }

    // Many windows, each with one of the cases: every window is trimmed.
    ReferenceData many;
    many.scale = 1;
    many.windows.resize(64);
    for (std::size_t w = 0; w < many.windows.size(); ++w) {
        const Case& c = cases[w % std::size(cases)];
        ContourInfo contour;
        contour.controlPoints.assign(c.points.begin(), c.points.end());
        many.windows[w].content.contourInfos.push_back(contour);
    }
    ASSERT_TRUE(prepareRefData(many));
    for (std::size_t w = 0; w < many.windows.size(); ++w) {
        const Case& c = cases[w % std::size(cases)];
        const ArenaPointList& kept = many.windows[w].content.contourInfos[0].controlPoints;
        EXPECT_EQ(std::vector<cv::Point2f>(kept.begin(), kept.end()), c.kept) << c.name << ", window " << w;
    }

    for (float zero : {0.0f, -0.0f}) {
        ReferenceData refused = refData;
        refused.scale = zero;
        refused.windows[0].content.contourInfos[1].controlPoints.push_back({1, 1});
        EXPECT_FALSE(prepareRefData(refused));
        EXPECT_EQ(refused.windows[0].content.contourInfos[1].controlPoints.size(), 2u);  // nothing changed
    }
}

TEST_F(ReferenceDataLoadTest, FolderWrittenInTheCurrentSecondIsReadAgain)
{
    // Dated an hour ahead, every guarded file lies in a second that is not over.
    lumo::test::setFileTimesBelow(dir, std::time(nullptr) + 3600);
    // This load succeeds and is recorded, but a file time whose second is not over cannot prove
    // that the file stays as it is. The next call therefore reads everything again.
    loadOnce();
    EXPECT_TRUE(load());
    EXPECT_EQ(messages().back(), "load success");

    lumo::test::setFileTimesBelow(dir, std::time(nullptr) - 100);
    // Dating the files back is itself a change, so this call still reads the folder. Only the one
    // after it finds the recorded times unchanged and in the past, and skips.
    EXPECT_TRUE(load());
    lumo::test::clearLog();
    EXPECT_TRUE(load());
    EXPECT_EQ(messages().back(), "file is alerady loaded");
}

// A station whose clock runs ahead dates its reference folder in the future.
// The folder is parsed once more at the first request after the second of its
// load, then skipped, so the arena stops growing; a rewritten guarded file is
// parsed at once; the record holds the nine plain time texts.
TEST_F(ReferenceDataLoadTest, FolderDatedAheadIsParsedOnceMoreThenSkipped)
{
    struct Request {
        const char* name;
        std::time_t clock;  // the guard clock's second at the request
        bool rewrite;       // "reference_window_2.png" dated a minute further ahead before the request
        bool parsed;
    };
    const std::time_t t0 = std::time(nullptr);
    const Request requests[] = {
        {"first request", t0, false, true},      {"later second: parsed once more", t0 + 1, false, true},
        {"settled", t0 + 2, false, false},       {"still settled", t0 + 3, false, false},
        {"rewritten", t0 + 4, true, true},       {"after the rewrite: parsed once more", t0 + 5, false, true},
        {"settled again", t0 + 6, false, false},
    };
    lumo::test::SteppedClock clock(t0);
    const std::time_t ahead = t0 + 7200;
    lumo::test::setFileTimesBelow(dir, ahead);
    std::time_t windowTime = ahead;
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        if (r.rewrite) lumo::test::setFileTime(file("reference_window_2.png"), windowTime += 60);
        clock.set(r.clock);
        lumo::test::clearLog();
        const char* const arena = memorySpaceState().cursor;
        EXPECT_TRUE(load());
        const std::vector<std::string> lines = messages();
        EXPECT_EQ(lines.back(), r.parsed ? "load success" : "file is alerady loaded");
        if (!r.parsed) {
            EXPECT_EQ(memorySpaceState().cursor, arena);  // nothing decoded into or converted onto the arena
        }
        std::string times;
        for (int i = 0; i < 9; ++i) times += formatTime(i == 5 ? windowTime : ahead);
        EXPECT_EQ(data.load.lastWriteTime, times);
        EXPECT_TRUE(data.load.loaded);
    }
}
