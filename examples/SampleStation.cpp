// Sample station writer.
#include "SampleStation.h"

#include <iostream>

#include <boost/filesystem.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/JsonFile.h"
#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "ReferenceLoader/TargetStreams.h"
#include "settings/LearnSettings.h"
#include "settings/LearnStageResults.h"
#include "settings/OnlineSettings.h"

namespace {

// Hands ok back unchanged, so a save can be reported and its result collected in one expression. A
// failure is only printed; the caller decides whether to go on.
bool check(bool ok, const std::string& what)
{
    if (!ok) std::cerr << "sample station: cannot write " << what << "\n";
    return ok;
}

// Missing parent folders are created too, and a folder that already exists is no error. A real
// failure throws, so it leaves writeSampleStation as an exception and not as a false result.
void makeFolder(const std::string& folder) { boost::filesystem::create_directories(folder); }

// Writes one result for each learn stage into its own subfolder of the learn folder, all three
// under the same camera name, such as ccd0 for index 0.
bool writeLearnStages(const SampleStation& sample)
{
    const std::string learn = sampleLearnFolder(sample);
    const std::string name = ccdName(sample.ccdIndex);

    LearnStage1Result stage1;
    stage1.state = 1;
    stage1.cameraCenter = 1024;
    // These coordinates are multiples of a quarter, which a float holds exactly.
    stage1.matchPoints.matchRef = cv::Point2f(10.5f, 20.25f);
    stage1.matchPoints.matchOnline = cv::Point2f(11.0f, 19.75f);

    LearnStage2Result stage2;
    stage2.state = 1;
    stage2.etchSize.valid = true;
    stage2.etchSize.global = 1.5f;
    stage2.etchSize.local = 0.75f;
    stage2.colorMode = C3_GRAY_BIAS;
    stage2.binarizateThresh = 96;
    stage2.conductorRGB = cv::Vec3d(200, 180, 120);
    stage2.laminateRGB = cv::Vec3d(60, 90, 40);
    stage2.registrationResult.valid = true;
    stage2.registrationResult.keys.emplace_back(1, cv::Point2f(5, 6), cv::Point2f(5.5f, 6.5f));
    // One row of 256 bytes each, filled with 7 and 3; the different constants make swapped
    // histograms visible when the file is read back.
    stage2.hist.conductorHist = cv::Mat(1, 256, CV_8UC1, cv::Scalar(7));
    stage2.hist.laminateHist = cv::Mat(1, 256, CV_8UC1, cv::Scalar(3));

    LearnStage3Result stage3;
    stage3.state = 1;
    stage3.refOffset = cv::Point(12, -4);
    stage3.thinLength = 2.5f;
    stage3.imageSize = cv::Size(640, 480);
    stage3.boardCorner.valid = true;
    stage3.boardCorner.tablePoint = cv::Point2f(100, 200);
    // Given row by row: an identity with a shift of (3, 4). As an affine map it takes the table
    // point (100, 200) to (103, 204).
    stage3.boardCorner.tableToImage = cv::Matx23d(1, 0, 3, 0, 1, 4);
    stage3.refCorner.valid = true;
    stage3.refCorner.point = cv::Point(8, 9);

    bool ok = true;
    for (const char* stage : {"Stage1", "Stage2", "Stage3"}) makeFolder(learn + "/" + stage);
    // The save stands to the left of "&& ok" on purpose: with ok first, one failure would
    // short-circuit the later saves and they would not be attempted.
    ok = check(saveLearnStage1Result((learn + "/Stage1").c_str(), name.c_str(), stage1), "stage one") && ok;
    ok = check(saveLearnStage2Result((learn + "/Stage2").c_str(), name.c_str(), stage2), "stage two") && ok;
    ok = check(saveLearnStage3Result((learn + "/Stage3").c_str(), name.c_str(), stage3), "stage three") && ok;
    return ok;
}

// Both folders depend on the root alone, so writing a second sample with other names under the
// same root replaces the station and defect files; the camera file is replaced only when its index
// is the same.
bool writeCalibrationAndDefectTypes(const SampleStation& sample)
{
    const StationFolders folders(sample.root, sample.name1, sample.name2);
    makeFolder(folders.calibration);
    makeFolder(folders.globalSettings);

    // In these brace lists, a list made up of pairs that start with a string becomes a JSON object
    // and any other list an array. So offset is an array of two numbers, and defects is an array
    // of two objects.
    const json station = {{"stationName", "sample"}, {"ccdCount", 2}, {"pixelSizeUm", 7.5}};
    const json camera = {{"ccdIndex", sample.ccdIndex}, {"offset", {12.5, -3.0}}, {"scale", 1.0}};
    const json defects = {{"defects", {{{"id", 1}, {"name", "open"}}, {{"id", 2}, {"name", "short"}}}}};

    bool ok =
        check(saveJsonFile(getStationConfigPath(folders.calibration.c_str()).c_str(), station), "station calibration");
    ok = check(saveJsonFile(getCcdCalibrationPath(folders.calibration.c_str(), sample.ccdIndex).c_str(), camera),
               "camera calibration") &&
         ok;
    ok = check(saveJsonFile(getDefectTypeDescriptionPath(folders.globalSettings.c_str()).c_str(), defects),
               "defect types") &&
         ok;
    return ok;
}

// Derives the fields from id, so targets with different ids can be told apart: id 2 gives intB 4,
// floatA 1, pointA (20, 40) and gray value 80. The gray value fits a byte up to id 6 (240); beyond
// that it saturates at 255.
UniqueTarget sampleUniqueTarget(int id)
{
    UniqueTarget target;
    target.intA = id;
    target.intB = 2 * id;
    target.floatA = 0.5f * static_cast<float>(id);
    target.pointA = cv::Point(10 * id, 20 * id);
    target.imageA = cv::Mat(4, 4, CV_8UC1, cv::Scalar(40 * id));
    target.size = cv::Size(4, 4);
    target.pointB = cv::Point(id, id);
    return target;
}

// The camera targets, the registration and complement targets and the two
// panel images of one reference folder.
bool writeReferenceTargetsAndImages(const std::string& folder)
{
    makeFolder(folder);
    const char* dir = folder.c_str();

    CcdMatchTargets ccdTargets;
    ccdTargets.scale = 0.5f;
    ccdTargets.size = cv::Size(640, 480);
    CornerTarget corner;
    corner.image = cv::Mat(2, 2, CV_8UC1, cv::Scalar(200));
    corner.position = cv::Point(16, 32);
    ccdTargets.cornerTargetsA.push_back(corner);
    ValuedTarget valued;
    valued.image = cv::Mat(3, 3, CV_8UC1, cv::Scalar(90));
    valued.size = cv::Size(3, 3);
    valued.value = 0.25f;
    ccdTargets.valuedTargetsA.push_back(valued);

    // cv::Mat takes rows before columns, so this is 64 wide and 48 high, whereas cv::Rect takes x,
    // y, width, height. The filled block covers columns 8 to 31 and rows 8 to 23.
    cv::Mat panel(48, 64, CV_8UC1, cv::Scalar(0));
    cv::rectangle(panel, cv::Rect(8, 8, 24, 16), cv::Scalar(220), cv::FILLED);
    cv::Mat critical(48, 64, CV_8UC1, cv::Scalar(30));
    cv::rectangle(critical, cv::Rect(20, 10, 10, 10), cv::Scalar(140), cv::FILLED);

    bool ok = check(saveCcdMatchTargets(getCcdTargetsPath(dir), ccdTargets), "camera targets");
    // The registration file gets ids 1 and 2 and the complement file id 3, so the contents of the
    // two files do not overlap.
    ok = check(saveUniqueTargets(getRegistrationTargetsPath(dir), {sampleUniqueTarget(1), sampleUniqueTarget(2)}),
               "registration targets") &&
         ok;
    ok = check(saveUniqueTargets(getComplementTargetsPath(dir), {sampleUniqueTarget(3)}), "complement targets") && ok;
    ok = check(lumo::platform::writeImage(getPanelImagePath(dir), panel), "panel image") && ok;
    ok = check(lumo::platform::writeImage(getPanelCriticalImagePath(dir), critical), "panel critical image") && ok;
    return ok;
}

// The reference streams are in board units; at the sample's scale of 4 pixels
// per unit the 64 x 48 panel image is 16 x 12 units, and every window, piece
// and drill lies inside it.
constexpr float kSampleScale = 4;

// Windows of 3 x 3 units on a 4 x 2 grid, each with one closed conductor
// contour (control points repeating their first point, one thin residue) and
// one feature whose four-point path gives it a width.
ReferenceWindow sampleWindow(int id)
{
    ReferenceWindow window;
    window.id = id;
    window.attribute = 1;
    // The column is id % 4 and the row id / 4. Window 5 starts at (4, 6); window 7, the last one
    // written, starts at (12, 6) and ends at (15, 9), inside the 16 x 12 panel. An id of 8 would
    // start at y 12 and fall outside.
    window.rect = cv::Rect2f(4.0f * static_cast<float>(id % 4), 6.0f * static_cast<float>(id / 4), 3, 3);
    ContourInfo contour;
    contour.flag = true;
    // The shapes do not depend on id: the windows differ only in their id, their rect and the
    // feature's index. All coordinates lie between 0.5 and 2.5, within the window's side of 3.
    contour.contour = ArenaPointList{{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}, {0.5f, 0.5f}};
    contour.controlPoints = ArenaPointList{{0.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 0.5f}};
    ThinResidue residue;
    residue.value = 0.25f;
    residue.points = ArenaPointList{{1.5f, 0.5f}, {2.5f, 1.5f}, {1.5f, 2.5f}};
    contour.thinResidues.push_back(residue);
    window.content.contourInfos.push_back(contour);
    FeatureInfo feature;
    feature.index = id;
    feature.outline = ArenaPointList{{1, 1}, {2, 1}, {2, 2}};
    feature.path.points = ArenaPointList{{0.5f, 1}, {2.5f, 1}, {2.5f, 1.5f}, {0.5f, 1.5f}};
    feature.path.size = 0.1f;
    window.content.featureInfos.push_back(feature);
    return window;
}

// The eleven byte-stream images of a reference folder, written by the persistor.
void writeReferenceStreams(const std::string& folder)
{
    std::vector<ReferenceWindow> windows;
    for (int id = 0; id < 8; ++id) windows.push_back(sampleWindow(id));

    PanelInformation panel;
    panel.scale = kSampleScale;
    // Two pieces of 8 x 6 units, one from (0, 0) and one from (8, 6), which ends exactly at the
    // panel's far corner (16, 12).
    panel.pieceContours = {{{{0, 0}, {8, 0}, {8, 6}, {0, 6}}}, {{{8, 6}, {16, 6}, {16, 12}, {8, 12}}}};
    panel.holes = {{{2, 2}, {3, 2}, {3, 3}, {2, 3}}};
    RankArea area;
    area.rank = 1;
    area.polygon = {{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}};
    panel.rankAreas = {{area}};

    StepInformation step;
    step.name = "pcs";
    Clearance clearance;
    clearance.center = {1, 1};
    clearance.firstSize = {0.2f, 0.2f};
    clearance.secondSize = {0.3f, 0.3f};
    step.clearances = {clearance};
    // Both are 2 x 3 matrices of doubles: the identity and a shift by 8 in x. As affine maps they
    // take the clearance centre (1, 1) to (1, 1) and (9, 1).
    step.transforms = {cv::Mat::eye(2, 3, CV_64F), (cv::Mat_<double>(2, 3) << 1, 0, 8, 0, 1, 0)};

    ClassifiedDrills drills;
    CircleDrill drill;
    drill.circle.x = 2;
    drill.circle.y = 1;
    drill.circle.radius = 0.5f;
    drill.id = 1;
    drills.circleDrills = {drill};
    NonCircleDrill slot;
    slot.id = 2;
    // The outline repeats its first point to close the 2 x 1 slot. The circles of radius 0.5 at x
    // 10.5 and 11.5 reach its ends at 10 and 12; move them together with the outline.
    slot.outline = {{10, 2}, {12, 2}, {12, 3}, {10, 3}, {10, 2}};
    slot.circles = {{10.5f, 2.5f, 0.5f, {}}, {11.5f, 2.5f, 0.5f, {}}};
    drills.nonCircleDrills = {slot};

    PanelHierarchy hierarchy;
    hierarchy.rect = {0, 0, 16, 12};
    hierarchy.basicInfos["pcs"] = {"pcs", 2, {{{0, 0}, {8, 0}, {8, 6}, {0, 6}}}};
    // Gives one node for each of the step's two transforms. The x offset is 8 * (id - 1), so node
    // 1 sits at 0 and node 2 at 8, and rect and transform must use the same offset. Ids start at
    // 1, hence the subtraction.
    for (int id = 1; id <= 2; ++id) {
        PanelHierarchyNode node;
        node.id = id;
        node.name = "pcs";
        node.rect = {8.0f * static_cast<float>(id - 1), 0, 8, 6};
        node.transform = (cv::Mat_<double>(2, 3) << 1, 0, 8.0 * (id - 1), 0, 1, 0);
        hierarchy.nodes["pcs"].push_back(node);
    }

    lumo::ReferenceWindowPersistor persistor(folder);
    persistor.saveVersion(3, 19, 0);
    persistor.saveWindowReferences(windows);
    persistor.savePanelInformation(panel);
    persistor.saveStepInformations({step});
    persistor.saveClassifiedDrills(drills);
    persistor.savePanelHierarchy(hierarchy);
}

// The station's own and the temporary online settings go to different folders with different
// winBorder values, 24 and 8, so a reader can tell which file it got. The temporary settings leave
// the binarization threshold as constructed.
bool writeSettings(const SampleStation& sample)
{
    const StationFolders folders(sample.root, sample.name1, sample.name2);
    makeFolder(folders.settings);
    makeFolder(sampleTemporarySettingsFolder(sample));

    OnlineSettings online;
    online.globalSettings.winBorder = OptionalValue<int>(24);
    online.binarization.relativeLowThresh = OptionalValue<double>(42.0);
    OnlineSettings temporary;
    temporary.globalSettings.winBorder = OptionalValue<int>(8);

    LearnSettings learn;
    learn.etch.thinLength = OptionalValue<float>(3.5f);
    learn.globalSettings.border = OptionalValue<int>(40);

    bool ok = check(saveOnlineSettings(online, folders.settings.c_str()), "online settings");
    ok = check(saveOnlineSettings(temporary, sampleTemporarySettingsFolder(sample).c_str()),
               "temporary online settings") &&
         ok;
    ok = check(saveLearnSettings(learn, folders.settings.c_str()), "learn settings") && ok;
    return ok;
}

}  // namespace

// Lies directly under the root and ignores name1 and name2, so samples that share a root share
// this folder.
std::string sampleTemporarySettingsFolder(const SampleStation& sample) { return sample.root + "/TemporarySettings"; }

// Takes the path from StationFolders instead of joining it here, so the sample follows any change
// of the folder layout.
std::string sampleLearnFolder(const SampleStation& sample)
{
    return StationFolders(sample.root, sample.name1, sample.name2).learn;
}

// Runs the steps one after another and goes on after a false result, so one run reports as many
// failed saves as it can; an exception ends it at once. The inspect and learn reference folders
// receive the same content.
bool writeSampleStation(const SampleStation& sample)
{
    bool ok = true;
    ok = writeCalibrationAndDefectTypes(sample) && ok;
    const StationFolders folders(sample.root, sample.name1, sample.name2);
    ok = writeReferenceTargetsAndImages(folders.referenceInspect) && ok;
    ok = writeReferenceTargetsAndImages(folders.referenceLearn) && ok;
    // Must follow the two calls above: they create the reference folders, and
    // writeReferenceStreams has no makeFolder call of its own.
    writeReferenceStreams(folders.referenceInspect);
    writeReferenceStreams(folders.referenceLearn);
    ok = writeSettings(sample) && ok;
    ok = writeLearnStages(sample) && ok;
    return ok;
}
