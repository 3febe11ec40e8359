// The working modes end to end on a sample station: handle types, which
// records a mode brings up to date, early exit on a failing loader, and the
// log lines of a request.
#include <ctime>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "SampleStation.h"
#include "core/StationFolders.h"
#include "interface/LumoOfflineData.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

namespace {

using Type = LumoOfflineDataRef::Type;
using lumo::test::LogLine;

// Dereferences the owner unchecked, so it may be used only on a valid handle. The reference points
// into the facade's records and dangles once they are destroyed; handles of one station all lead
// to the same records.
const OfflineData& records(const LumoOfflineDataRef& ref) { return *static_cast<const OfflineData*>(ref.owner); }

// Each test gets a new folder with a complete sample station and an empty log, so tests can remove
// or replace files without affecting one another.
class LoadSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample.root = folder / "station";
        ASSERT_TRUE(writeSampleStation(sample));
        // Written a moment ago, so dated back: a repeated request skips them.
        lumo::test::setFileTimesBelow(sample.root, 1683219789);
        // Cleared last, so that the tests see only lines caused by their own requests.
        lumo::test::clearLog();
    }

    std::string stageFile(int stage) const
    {
        return sampleLearnFolder(sample) + "/Stage" + std::to_string(stage) + "/ccd0.json";
    }

    // (tag, message) lines whose tag is one of the mode tags.
    static std::vector<LogLine> modeLines(const std::string& prefix)
    {
        std::vector<LogLine> out;
        for (const LogLine& line : lumo::test::readLog()) {
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test. The prefix "loadData4" selects the frames of all modes at once.
            if (line.tag.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    // Built on each call from the sample's root and names, so the paths follow the sample as it
    // stands.
    StationFolders folders() const { return StationFolders(sample.root, sample.name1, sample.name2); }

    // Removes a file named by its Windows-form path.
    static void removeFile(const std::string& windowsPath)
    {
        // remove returns false when there was nothing to delete. The check stops a mistyped path
        // from passing as a missing file that was in fact never touched.
        ASSERT_TRUE(boost::filesystem::remove(lumo::platform::toNativePath(windowsPath)));
    }

    // The messages of the reload guard's "start load" lines, in order.
    static std::vector<std::string> loadedPaths()
    {
        // Holds attempts, not successes: a file whose loading fails is listed too, while one the
        // guard skips is not. That makes the list fit for checking both the order of a chain and
        // where it stopped.
        std::vector<std::string> out;
        const std::string prefix = "start load ";
        for (const LogLine& line : lumo::test::readLog()) {
            if (line.tag == "loadWithLastWriteTimeChecking" && line.message.rfind(prefix, 0) == 0) {
                out.push_back(line.message.substr(prefix.size()));
            }
        }
        return out;
    }

    // One mode together with the log tag that reports its failure, so the failure tests can run
    // the same checks over several modes.
    struct ModeRequest {
        const char* tag;
        std::function<LumoOfflineDataRef()> request;
        bool readsReference;  // runs the whole reference chain
    };
    // The modes that start with the calibration, by the tag of their "failed" line.
    static std::vector<ModeRequest> calibratedModes(LumoOfflineData& station)
    {
        // getOfflineData4Inspect appears under the temporary tag because it hands over to that
        // frame, which writes the final line; the learn request likewise reports as stage one. The
        // lambdas hold station by reference, so it must outlive the returned list.
        return {
            {"loadData4Classify", [&station] { return station.getOfflineData4Classify(0); }, false},
            {"loadData4TemporarilyInspect", [&station] { return station.getOfflineData4Inspect(0); }, true},
            {"loadData4LearnStageOne", [&station] { return station.getOfflineData4Learn(0); }, true},
            {"loadData4Debug", [&station] { return station.getOfflineData4Debug(0); }, true},
        };
    }

    // Runs request on a cleared log: an invalid handle without owner, and the mode's "failed" last.
    static void expectFailedRequest(const std::string& tag, const std::function<LumoOfflineDataRef()>& request)
    {
        // Cleared here so that the last line and anything read from the log afterwards belong to
        // this request alone.
        lumo::test::clearLog();
        const LumoOfflineDataRef ref = request();
        EXPECT_EQ(ref.type, Type::Invalid);
        EXPECT_EQ(ref.owner, nullptr);
        const std::vector<LogLine> log = lumo::test::readLog();
        // back() on an empty vector is undefined, so the test must stop here if nothing was
        // logged.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().tag, tag);
        EXPECT_EQ(log.back().message, "failed");
    }

    lumo::test::TempFolder folder;
    SampleStation sample;
};

// All requests go to one facade, in the order of the braces, so later modes find records loaded by
// earlier ones. An empty temporary folder falls back to the ordinary settings, and the handle then
// says Inspect, not TemporarilyInspect.
TEST_F(LoadSequenceTest, EveryModeSucceedsWithItsType)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const std::string temporaryFolder = sampleTemporarySettingsFolder(sample);
    struct Case {
        const char* name;
        LumoOfflineDataRef ref;
        Type expected;
    } cases[] = {
        {"classify", station.getOfflineData4Classify(0), Type::Classify},
        {"inspect", station.getOfflineData4Inspect(0), Type::Inspect},
        {"temporarily, empty folder", station.getOfflineData4TemporarilyInspect(0, ""), Type::Inspect},
        {"temporarily", station.getOfflineData4TemporarilyInspect(0, temporaryFolder.c_str()),
         Type::TemporarilyInspect},
        {"learn", station.getOfflineData4Learn(0), Type::Learn},
        {"debug", station.getOfflineData4Debug(0), Type::Debug},
    };
    // Taken by reference: copying a Case would copy its handle and register one more with the
    // owner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ref.type, c.expected);
        EXPECT_TRUE(c.ref.valid());
        EXPECT_EQ(c.ref.info.root, sample.root);
        EXPECT_EQ(c.ref.info.name1, sample.name1);
        EXPECT_EQ(c.ref.info.name2, sample.name2);
    }
    // Any of the six handles would do, since they share the owner. Reading through the classify
    // handle also shows data that other modes loaded after it was issued.
    const OfflineData& data = records(cases[0].ref);
    // One entry for each handle in cases; temporaries made on the way must have unregistered
    // themselves.
    EXPECT_EQ(data.liveRefs.size(), 6u);
    EXPECT_EQ(data.calibration.stationConfig["stationName"], "sample");
    EXPECT_FLOAT_EQ(data.referenceInspect.ccdTargets.targets.scale, 0.5f);
    EXPECT_EQ(data.referenceLearn.registrationTargets.targets.size(), 2u);
    // The two settings records stay apart: 24 comes from the station's own settings, 8 from the
    // temporary folder.
    EXPECT_EQ(data.onlineSettings.globalSettings.winBorder.value, 24);
    EXPECT_EQ(data.temporaryOnlineSettings.globalSettings.winBorder.value, 8);
    EXPECT_FLOAT_EQ(data.learnSettings.etch.thinLength.value, 3.5f);
    EXPECT_EQ(data.learnStage3.refCorner.point, cv::Point(8, 9));
}

// An inspection is a thin entry around the temporary one: it logs its own start, then the inner
// frame logs start, the temporary folder (empty here) and the outcome. No closing line carries the
// tag loadData4Inspect.
TEST_F(LoadSequenceTest, InspectionLogsItsOwnStartThenTheTemporaryFrame)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    ASSERT_TRUE(station.getOfflineData4Inspect(0).valid());
    const std::vector<LogLine> lines = modeLines("loadData4");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].tag, "loadData4Inspect");
    EXPECT_EQ(lines[0].message, "start");
    EXPECT_EQ(lines[1].tag, "loadData4TemporarilyInspect");
    EXPECT_EQ(lines[1].message, "start");
    EXPECT_EQ(lines[2].tag, "loadData4TemporarilyInspect");
    EXPECT_EQ(lines[2].message, "");
    EXPECT_EQ(lines[3].tag, "loadData4TemporarilyInspect");
    EXPECT_EQ(lines[3].message, "success");
}

// The same inner frame without the extra first line, hence three lines instead of four. The handle
// type is Inspect, so the log tag and the type do not match in this case.
TEST_F(LoadSequenceTest, TemporaryInspectionWithoutFolderLogsOnlyItsOwnFrame)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef ref = station.getOfflineData4TemporarilyInspect(0, "");
    ASSERT_EQ(ref.type, Type::Inspect);
    const std::vector<LogLine> lines = modeLines("loadData4");
    ASSERT_EQ(lines.size(), 3u);
    // The empty second message is the folder argument, logged even when it is empty.
    const char* messages[] = {"start", "", "success"};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].tag, "loadData4TemporarilyInspect");
        EXPECT_EQ(lines[i].message, messages[i]);
    }
}

// Order matters because a chain stops at the first failing required file. The full list of
// attempted paths is compared, so an additional, missing or swapped read fails the test.
TEST_F(LoadSequenceTest, ChainsReadTheirFilesInOrder)
{
    const StationFolders f = folders();
    const std::string calibration = f.calibration;
    const std::string inspect = f.referenceInspect;
    const std::string learnFolder = f.learn;
    // The station logs Windows-form paths with doubled separators, so the expected text needs two
    // backslashes before the file name; the literal has four because each is escaped.
    auto stage = [&](int k) {
        return toWindowsPath((learnFolder + "/Stage" + std::to_string(k)).c_str()) + "\\\\ccd0.json";
    };
    const std::vector<std::string> calibrationFiles = {getStationConfigPath(calibration.c_str()),
                                                       getCcdCalibrationPath(calibration.c_str(), 0)};
    // Takes the first list by value and returns it extended, which lets the calls below nest
    // without changing the shared lists.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> stages = {stage(1), stage(2), stage(3)};
    // The fixed order in which the reference files are read; the classify chain takes only the
    // first of them.
    const std::vector<std::string> reference = {
        getCcdTargetsPath(inspect.c_str()), getRegistrationTargetsPath(inspect.c_str()),
        getComplementTargetsPath(inspect.c_str()), getPanelImagePath(inspect.c_str()),
        getPanelCriticalImagePath(inspect.c_str())};

    struct Case {
        const char* name;
        std::function<LumoOfflineDataRef(LumoOfflineData&)> request;
        std::vector<std::string> files;
    } cases[] = {
        {"classify", [](LumoOfflineData& s) { return s.getOfflineData4Classify(0); },
         join(join(calibrationFiles, {getCcdTargetsPath(inspect.c_str())}), stages)},
        {"inspect", [](LumoOfflineData& s) { return s.getOfflineData4Inspect(0); },
         join(join(join(calibrationFiles, reference),
                   {getOnlineSettingsPath(f.settings.c_str()), getDefectTypeDescriptionPath(f.globalSettings.c_str())}),
              stages)},
        {"debug", [](LumoOfflineData& s) { return s.getOfflineData4Debug(0); },
         join(join(join(calibrationFiles, reference), {getOnlineSettingsPath(f.settings.c_str())}), stages)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::clearLog();
        // A fresh station for each case. With records from the previous case the guard would skip
        // unchanged files, and they would be absent from the list.
        LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
        ASSERT_TRUE(c.request(station).valid());
        EXPECT_EQ(loadedPaths(), c.files);
    }
}

// The station configuration is the first file of each calibrated chain. Without it a mode must not
// go on to the camera's calibration file, so exactly one path is attempted. The failure is not
// remembered as a load: the next mode tries the same file again.
TEST_F(LoadSequenceTest, MissingStationConfigFailsEveryCalibratedModeAtOnce)
{
    removeFile(getStationConfigPath(folders().calibration.c_str()));
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    for (const ModeRequest& c : calibratedModes(station)) {
        SCOPED_TRACE(c.tag);
        expectFailedRequest(c.tag, c.request);
        EXPECT_EQ(loadedPaths(), std::vector<std::string>{getStationConfigPath(folders().calibration.c_str())});
    }
}

// Complement targets are optional: their absence gives a warning and an unloaded record, not a
// failed request. The critical panel image comes last among the reference files, so finding it
// loaded shows that the chain went on to the end.
TEST_F(LoadSequenceTest, MissingComplementTargetsDoNotStopTheChain)
{
    removeFile(getComplementTargetsPath(folders().referenceInspect.c_str()));
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef ref = station.getOfflineData4Inspect(0);
    ASSERT_TRUE(ref.valid());
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "warning: file is not exist"));
    EXPECT_FALSE(records(ref).referenceInspect.complementTargets.load.loaded);
    EXPECT_TRUE(records(ref).referenceInspect.panelCriticalImage.load.loaded);
}

TEST_F(LoadSequenceTest, TemporaryInspectionUsesTheSecondSettingsRecord)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const std::string temporaryFolder = sampleTemporarySettingsFolder(sample);
    const LumoOfflineDataRef temporary = station.getOfflineData4TemporarilyInspect(0, temporaryFolder.c_str());
    ASSERT_EQ(temporary.type, Type::TemporarilyInspect);
    // The folder passed in is itself the message of the frame's second line, the one that is empty
    // for an ordinary inspection.
    EXPECT_TRUE(lumo::test::logHas("loadData4TemporarilyInspect", temporaryFolder));
    EXPECT_TRUE(records(temporary).temporaryOnlineSettings.load.loaded);
    // The temporary request must leave the station's ordinary settings alone. The reverse is
    // checked below: an ordinary inspection keeps the temporary value 8.
    EXPECT_FALSE(records(temporary).onlineSettings.load.loaded);

    const LumoOfflineDataRef inspect = station.getOfflineData4Inspect(0);
    ASSERT_EQ(inspect.type, Type::Inspect);
    EXPECT_TRUE(records(inspect).onlineSettings.load.loaded);
    EXPECT_EQ(records(inspect).temporaryOnlineSettings.globalSettings.winBorder.value, 8);
}

// Classification needs only the camera targets, the first reference file. The other checks make
// sure that neither the remaining files of the Inspect folder nor the Learn folder are read for
// it.
TEST_F(LoadSequenceTest, ClassifyTouchesOnlyTheCameraTargetsOfTheReference)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef ref = station.getOfflineData4Classify(0);
    ASSERT_TRUE(ref.valid());
    const ReferenceRecord& reference = records(ref).referenceInspect;
    EXPECT_TRUE(reference.ccdTargets.load.loaded);
    EXPECT_FALSE(reference.registrationTargets.load.loaded);
    EXPECT_FALSE(reference.panelImage.load.loaded);
    EXPECT_FALSE(records(ref).referenceLearn.ccdTargets.load.loaded);
}

TEST_F(LoadSequenceTest, DebugLeavesTheDefectTypesAlone)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef debug = station.getOfflineData4Debug(0);
    ASSERT_TRUE(debug.valid());
    EXPECT_FALSE(records(debug).defectTypeDescription.load.loaded);
    EXPECT_TRUE(station.getOfflineData4Inspect(0).valid());
    // Read through the older debug handle: it sees the records as they are now, including what the
    // inspection has loaded since.
    EXPECT_TRUE(records(debug).defectTypeDescription.load.loaded);
}

// Learning converts the Learn folder and the other reference modes the Inspect folder, each into
// its own record. The same expected numbers hold for both, so the loop only has to choose the
// record.
TEST_F(LoadSequenceTest, ReferenceModesBringTheConvertedReferenceData)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const std::string temporaryFolder = sampleTemporarySettingsFolder(sample);
    struct Case {
        const char* name;
        std::function<LumoOfflineDataRef()> request;
        // True selects referenceLearn, false referenceInspect, when the converted data is looked
        // up below.
        bool learnFolder;
    } cases[] = {
        {"learn", [&] { return station.getOfflineData4Learn(0); }, true},
        {"inspect", [&] { return station.getOfflineData4Inspect(0); }, false},
        {"temporarily", [&] { return station.getOfflineData4TemporarilyInspect(0, temporaryFolder.c_str()); }, false},
        {"debug", [&] { return station.getOfflineData4Debug(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LumoOfflineDataRef ref = c.request();
        ASSERT_TRUE(ref.valid());
        const OfflineData& data = records(ref);
        const ConvertedReferenceData& converted =
            (c.learnFolder ? data.referenceLearn : data.referenceInspect).referenceData;
        EXPECT_TRUE(converted.load.loaded);
        EXPECT_EQ(converted.scale, 4.0f);
        // ASSERT, because the lines below index this vector up to element 5.
        ASSERT_EQ(converted.windows.size(), 8u);
        EXPECT_EQ(converted.windows[5].rect, cv::Rect2f(16, 24, 12, 12));
        ASSERT_EQ(converted.windows[0].lines.lines.size(), 1u);
        // Window 0 covers the corner of the panel's bright rectangle, so its line has a region.
        EXPECT_EQ(converted.windows[0].lines.lines[0].label, 1);
        EXPECT_EQ(converted.windows[0].features.at(0).path.size, 2.0f);  // the width of its four-point path
        EXPECT_EQ(converted.pieceLayouts.size(), 2u);
        EXPECT_EQ(converted.rankImage.size(), cv::Size(64, 48));
        ASSERT_EQ(converted.stepLayouts.size(), 1u);
        EXPECT_EQ(converted.stepLayouts[0].placements.size(), 2u);
        EXPECT_EQ(converted.drills.size(), 2u);
        EXPECT_EQ(converted.clearances.size(), 2u);
    }
    // The Inspect folder was converted by the first inspection only.
    EXPECT_TRUE(lumo::test::logHas("loadReferenceData", "file is alerady loaded"));
}

// Each folder is broken in its own way: Inspect lacks one window file, and Learn has one that
// exists but cannot be decoded. Both must fail the request, so an unreadable file counts like a
// missing one here. Classification converts no reference data and must still succeed.
TEST_F(LoadSequenceTest, BrokenReferenceStreamsFailTheReferenceModes)
{
    removeFile(getReferenceWindow4Path(folders().referenceInspect.c_str()));
    lumo::test::writeTextFile(lumo::platform::toNativePath(getReferenceWindow2Path(folders().referenceLearn.c_str())),
                              "not an image");
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    for (const ModeRequest& c : calibratedModes(station)) {
        SCOPED_TRACE(c.tag);
        if (c.readsReference) {
            expectFailedRequest(c.tag, c.request);
        } else {
            EXPECT_TRUE(c.request().valid());
        }
    }
}

// Counts guard messages of the second request only, since the log is cleared between the two. The
// old file times set in SetUp matter: files dated too recently would be read again and the counts
// would change.
TEST_F(LoadSequenceTest, RepeatedRequestReadsOnlyTheCalibrationAgain)
{
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    ASSERT_TRUE(station.getOfflineData4Learn(0).valid());
    lumo::test::clearLog();
    ASSERT_TRUE(station.getOfflineData4Learn(0).valid());
    size_t skipped = 0;
    size_t loaded = 0;
    for (const LogLine& line : lumo::test::readLog()) {
        if (line.message == "file is alerady loaded") ++skipped;
        if (line.message == "load success") ++loaded;
    }
    EXPECT_EQ(loaded, 2u);   // the calibration pair shares one guard record
    EXPECT_EQ(skipped, 7u);  // five reference files, the reference data and the learn settings
}

// A root of about 3 600 characters: within the system's path limit, but not
// with every separator doubled as the station's paths are.
TEST_F(LoadSequenceTest, DeepRootLoadsEveryMode)
{
    // A copy, so the fixture's own station stays as written; only the root differs.
    SampleStation deep = sample;
    // Each level adds five characters: 720 * 5 = 3600. Doubling the separators adds at least
    // another 720, which takes the text past the 4096 bytes of Linux's PATH_MAX. Paths therefore
    // have to be reduced to single separators before the system sees them, and no fixed-size
    // buffer of that length would hold them.
    for (int level = 0; level < 720; ++level) deep.root += "/dddd";
    ASSERT_TRUE(writeSampleStation(deep));
    lumo::test::clearLog();

    LumoOfflineData station(deep.root.c_str(), deep.name1.c_str(), deep.name2.c_str());
    EXPECT_EQ(station.getOfflineData4Classify(0).type, Type::Classify);
    EXPECT_EQ(station.getOfflineData4Inspect(0).type, Type::Inspect);
    EXPECT_EQ(station.getOfflineData4Learn(0).type, Type::Learn);
    EXPECT_EQ(station.getOfflineData4Debug(0).type, Type::Debug);
    // The stage modes belong to the second facade, so it is tried on the deep root as well.
    LumoOfflineData2 learning(deep.root.c_str(), deep.name1.c_str(), deep.name2.c_str());
    EXPECT_EQ(learning.getOfflineData4LearnStageThree(0).type, Type::LearnStageThree);
}

// The facade owns the records and handles do not keep them alive. Destroying it invalidates both
// the original and the copy, which still tell what they were.
TEST_F(LoadSequenceTest, HandleOutlivesItsFacade)
{
    auto station = std::make_unique<LumoOfflineData>(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef ref = station->getOfflineData4Learn(0);
    ASSERT_TRUE(ref.valid());
    const LumoOfflineDataRef copy(ref);
    station.reset();
    EXPECT_FALSE(ref.valid());
    EXPECT_FALSE(copy.valid());
    EXPECT_EQ(copy.type, Type::Learn);
}

// A stage mode loads the results of the stages before it: stage two needs the first result, stage
// three the first and second. So learnStage2 is still unloaded after the first request and filled
// after the next.
TEST_F(LoadSequenceTest, LearnStageTwoAndThreeLoadTheirResults)
{
    LumoOfflineData2 station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef two = station.getOfflineData4LearnStageTwo(0);
    ASSERT_TRUE(two.valid());
    EXPECT_EQ(two.type, Type::LearnStageTwo);
    EXPECT_EQ(records(two).learnStage1.cameraCenter, 1024);
    EXPECT_FALSE(records(two).learnStage2.load.loaded);

    const LumoOfflineDataRef three = station.getOfflineData4LearnStageThree(0);
    ASSERT_TRUE(three.valid());
    EXPECT_EQ(three.type, Type::LearnStageThree);
    EXPECT_EQ(records(three).learnStage2.binarizateThresh, 96);
    // The histogram does not come from the stage's JSON file but from an image next to it, so its
    // width shows that this second file was read as well.
    EXPECT_EQ(records(three).learnStage2.hist.conductorHist.cols, 256);
    EXPECT_EQ(three.owner, two.owner);
}

// A failed request gives an invalid handle but does not roll back what was loaded before the
// failing step. The records are kept by the facade, so a later mode that needs only stage one can
// use them.
TEST_F(LoadSequenceTest, LearnStageThreeFailsAfterStageOneWhenStageTwoIsMissing)
{
    boost::filesystem::remove(stageFile(2));
    LumoOfflineData2 station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef three = station.getOfflineData4LearnStageThree(0);
    EXPECT_FALSE(three.valid());
    EXPECT_EQ(three.type, Type::Invalid);
    EXPECT_TRUE(lumo::test::logHas("loadData4LearnStageThree", "failed"));
    // Stage one was loaded before the failing step and stays loaded.
    const LumoOfflineDataRef two = station.getOfflineData4LearnStageTwo(0);
    ASSERT_TRUE(two.valid());
    EXPECT_TRUE(lumo::test::logHas("loadWithLastWriteTimeChecking", "file is alerady loaded"));
}

TEST_F(LoadSequenceTest, LearnStageTwoFailsWithoutStageOne)
{
    boost::filesystem::remove(stageFile(1));
    LumoOfflineData2 station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    EXPECT_EQ(station.getOfflineData4LearnStageTwo(0).type, Type::Invalid);
    const std::vector<LogLine> lines = modeLines("loadData4");
    // Only the start and the failure: the frame ends at the missing file and writes no success
    // line. ASSERT protects the two element reads that follow.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "start");
    EXPECT_EQ(lines[1].message, "failed");
}

// Copies of LumoOfflineData2 hold shares of one set of records, unlike the single owner in
// HandleOutlivesItsFacade. The handle stays valid when the first facade goes, because second still
// has a share, and turns invalid when the assignment gives up that last one.
TEST_F(LoadSequenceTest, CopiesOfTheSecondFacadeShareRecords)
{
    auto first = std::make_unique<LumoOfflineData2>(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    LumoOfflineData2 second(*first);
    const LumoOfflineDataRef ref = first->getOfflineData4LearnStageTwo(0);
    ASSERT_TRUE(ref.valid());
    EXPECT_EQ(second.getOfflineData4LearnStageTwo(0).owner, ref.owner);
    first.reset();
    EXPECT_TRUE(ref.valid());
    LumoOfflineData2 other(nullptr, nullptr, nullptr);
    second = other;  // drops the last share
    EXPECT_FALSE(ref.valid());
}

// Both cameras use the same records, so the threads keep replacing each other's data. What must
// stay exact is the handle: its info carries the index of its own request, not the one the other
// thread asked for last.
TEST_F(LoadSequenceTest, ConcurrentRequestsEachGetTheirOwnCameraIndex)
{
    SampleStation second = sample;
    // Same root and names, so the second call adds the files of camera 1 to the existing station.
    second.ccdIndex = 1;
    ASSERT_TRUE(writeSampleStation(second));
    LumoOfflineData2 station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    // Starts at -1 and is set only after all 20 rounds succeed; an early return leaves -1 and
    // fails the final comparison. Each thread writes its own element, so no lock is needed.
    std::vector<int> seen(2, -1);
    auto request = [&](int index) {
        for (int i = 0; i < 20; ++i) {
            const LumoOfflineDataRef ref = station.getOfflineData4LearnStageTwo(index);
            if (!ref.valid() || ref.info.ccdIndex != index) return;
        }
        seen[index] = index;
    };
    std::thread t0(request, 0);
    std::thread t1(request, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

// A station whose clock runs two hours ahead dates all its files in the
// future. Its reference data is parsed at the first Inspect request and once
// more at the first request in a later second, never again while the files
// stay as they are. The wait is for the clock's next second, not a measure.
TEST_F(LoadSequenceTest, StationDatedAheadParsesItsReferenceDataOnceMore)
{
    // 7200 seconds is two hours ahead, which keeps the files newer than the clock for the entire
    // test.
    lumo::test::setFileTimesBelow(sample.root, std::time(nullptr) + 7200);
    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    std::vector<std::string> outcomes;
    for (int request = 0; request < 4; ++request) {
        // Cleared for each request, otherwise lines of earlier rounds would be collected again.
        lumo::test::clearLog();
        ASSERT_TRUE(station.getOfflineData4Inspect(0).valid()) << request;
        for (const LogLine& line : lumo::test::readLog()) {
            // Filtered by tag because the guard of the single files logs the same two messages;
            // only the reference data's own outcome counts here, one for each request.
            if (line.tag == "loadReferenceData" &&
                (line.message == "load success" || line.message == "file is alerady loaded")) {
                outcomes.push_back(line.message);
            }
        }
        if (request == 0) {
            // Taken after the first request has finished, so the loop below ends in a second
            // strictly later than the load. Without the wait, the second request could fall into
            // the same second and the sequence of outcomes would depend on timing.
            const std::time_t done = std::time(nullptr);
            while (std::time(nullptr) <= done) lumo::platform::Sleep(10);
        }
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"load success", "load success", "file is alerady loaded",
                                                  "file is alerady loaded"}));
}

// A FIFO in place of a file that no reload guard watches reads as that file
// missing: the request returns, with the log and the records a missing file
// gives, instead of waiting for a writer while it holds the lock.
TEST_F(LoadSequenceTest, FifoInPlaceOfAnUnwatchedFileReadsAsTheFileMissing)
{
    // Native form, because the test itself removes and replaces these files, while the station's
    // folders are kept in Windows form.
    const std::string inspect = lumo::platform::toNativePath(folders().referenceInspect);
    const std::string stage2 = lumo::platform::toNativePath(sampleLearnFolder(sample)) + "/Stage2/";
    struct Case {
        const char* name;
        std::string file;
        std::function<bool(const OfflineData&)> asMissing;  // the record as the file missing leaves it
    };
    const Case cases[] = {
        {"drills", inspect + "/classified_drills.png",
         [](const OfflineData& d) { return d.referenceInspect.referenceData.drills.empty(); }},
        {"steps", inspect + "/reference_step_info.png",
         [](const OfflineData& d) { return d.referenceInspect.referenceData.clearances.empty(); }},
        {"stage-two histogram", stage2 + "ccd0_conductorHist1D.png",
         [](const OfflineData& d) {
             // The second condition shows that only the removed histogram is absent: its neighbour
             // from the same stage was still read.
             return d.learnStage2.hist.conductorHist.empty() && !d.learnStage2.hist.laminateHist.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same request twice on a fresh station: with the file removed, then with a FIFO in its place.
        std::vector<std::vector<std::string>> logs;
        // The missing file runs first, so logs[0] is the model and logs[1] the FIFO run that has
        // to match it.
        for (const bool fifo : {false, true}) {
            // The run before left the station without the file or with a FIFO in its place, so it
            // is rebuilt completely and dated back again; otherwise the two runs would not start
            // alike.
            boost::filesystem::remove_all(sample.root);
            ASSERT_TRUE(writeSampleStation(sample));
            lumo::test::setFileTimesBelow(sample.root, 1683219789);
            ASSERT_TRUE(boost::filesystem::remove(c.file));
            if (fifo) lumo::test::replaceWithFifo(c.file);
            lumo::test::clearLog();

            bool valid = false;
            bool missing = false;
            // A plain call would hang the test if the request blocked on opening the FIFO. The
            // limit turns that into a false result, and the findings come back through the
            // captured flags.
            const bool returned = lumo::test::returnsWithin(
                [&] {
                    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
                    const LumoOfflineDataRef ref = station.getOfflineData4Inspect(0);
                    valid = ref.valid() && ref.type == Type::Inspect;
                    missing = valid && c.asMissing(records(ref));
                },
                std::chrono::seconds(30), c.file);
            EXPECT_TRUE(returned) << (fifo ? "fifo" : "missing");
            EXPECT_TRUE(valid) << (fifo ? "fifo" : "missing");
            EXPECT_TRUE(missing) << (fifo ? "fifo" : "missing");
            std::vector<std::string> lines;
            // Tag and message are joined with a tab, and nothing that varies between runs is
            // included, so the logs can be compared line by line.
            for (const LogLine& line : lumo::test::readLog()) lines.push_back(line.tag + "\t" + line.message);
            logs.push_back(lines);
        }
        EXPECT_EQ(logs[1], logs[0]);
    }
}

// A FIFO in place of the log file holds up neither the facade's first line
// nor a request: their lines are dropped, and the log takes lines again once
// it is a file.
TEST_F(LoadSequenceTest, FifoInPlaceOfTheLogHoldsUpNoRequest)
{
    const std::string log = "DebugMessage/Tarvel.log";
    lumo::test::makeFolders("DebugMessage");
    lumo::test::replaceWithFifo(log);
    // Declared outside the lambda because the station must survive it: the same facade is used
    // again once the log is a regular file. The raw pointer is taken over by the unique_ptr below.
    LumoOfflineData* made = nullptr;
    bool valid = false;
    const bool returned = lumo::test::returnsWithin(
        [&] {
            // Constructed inside the limited call, since the constructor already logs and could
            // wait on the FIFO too.
            made = new LumoOfflineData(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
            valid = made->getOfflineData4Inspect(0).valid();
        },
        std::chrono::seconds(30), log);
    std::unique_ptr<LumoOfflineData> station(made);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(valid);

    ASSERT_TRUE(boost::filesystem::remove(log));
    // Guards the dereference below: station is null if the constructor was never completed.
    ASSERT_TRUE(station);
    EXPECT_TRUE(station->getOfflineData4Debug(0).valid());
    EXPECT_TRUE(lumo::test::logHas("loadData4Debug", "start"));
    // Lines written while the FIFO was in place are gone for good. The inspection succeeded, but
    // its start must not turn up later in the new log file, which rules out that lines were held
    // back and written afterwards.
    EXPECT_FALSE(lumo::test::logHas("loadData4Inspect", "start"));
}

}  // namespace
