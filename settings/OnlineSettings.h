// The online (inspection) settings record, read from "LumoOnlineSettings.json"
// in the Settings folder or in the folder of a temporary inspection. Fields
// carry their built-in defaults and change only for the keys a file holds; a
// record is never reset between loads. Member order is layout: the host reads
// the record in place.
//
// Rank options name the ranks and give each an id. The criterion maps of the
// detector sections are keyed by rank id in the record and by rank name in the
// file, so both directions go through rankOptions.
#pragma once

#include <map>
#include <string>

#include <opencv2/core/types.hpp>

#include "core/JsonFile.h"
#include "settings/DetectorCriteria.h"
#include "settings/OptionalValue.h"

struct OnlineSettings {
    struct OnlinePanelInfo {
        OptionalValue<double> laminateThresh;
        OptionalValue<double> conductorThresh;
    };

    struct GlobalSettings {
        OptionalValue<int> winBorder{16};
        OptionalValue<int> border{32};
    };

    struct OnlineAlign {
        OptionalValue<cv::Point> refOffset;
        OptionalValue<cv::Size> initErrorSize{cv::Size(1024, 1024)};
        OptionalValue<cv::Point2f> errorFactor;  // written, never read
        OptionalValue<float> highThresh{0.7f};
        OptionalValue<float> lowThresh{0.55f};
        OptionalValue<int> lowThreshSize{200};
    };

    struct Registration {
        OptionalValue<float> refScale{2.0f};
        OptionalValue<int> matchScale{2};
        OptionalValue<double> uniqueThresh{0.02};
        OptionalValue<double> mismatchThresh{0.5};
        OptionalValue<cv::Size> erodeKernel{cv::Size(3, 3)};
        OptionalValue<double> offsetThresh;
    };

    struct Binarization {
        OptionalValue<double> relativeLowThresh{40.0};
        OptionalValue<double> relativeHighThresh{15.0};
        OptionalValue<double> absoluteLowThresh;
        OptionalValue<double> absoluteHighThresh;
        OptionalValue<double> laminateHighGrayLevel;
        OptionalValue<double> laminateLowGrayLevel;
        OptionalValue<double> histThresh{50.0};
        OptionalValue<double> multiLowThresh{20.0};
        OptionalValue<double> multiHighThresh{30.0};
    };

    struct ClearanceDetector {
        OptionalValue<bool> enable{true};
        OptionalValue<double> upper{1.17};
        OptionalValue<double> lower{0.82};
        OptionalValue<double> minSize{0.01};
    };

    struct DrillMatcher {
        OptionalValue<float> shapeMissThresh{0.05f};
        OptionalValue<bool> drillFilterEnable{true};
        OptionalValue<float> laminateDrillFilterAbsolute{0.15f};
        OptionalValue<float> laminateDrillFilterRatio{0.2f};
        OptionalValue<float> conductorDrillFilterAbsolute{0.05f};
        OptionalValue<float> conductorDrillFilterRatio{0.2f};
    };

    struct DrillDetector {
        OptionalValue<float> minDrillRadius{0.0f};
        OptionalValue<float> maxDrillRadius{1.0f};
        OptionalValue<bool> missingEnable{true};
        OptionalValue<bool> radiusEnable{true};
        OptionalValue<float> radiusLower{0.7f};
        OptionalValue<float> radiusUpper{1.2f};
        OptionalValue<bool> nickProtEnable{true};
        OptionalValue<float> nickAbsolute{0.05f};
        OptionalValue<float> protAbsolute{0.05f};
        OptionalValue<float> nickRatio{0.2f};
        OptionalValue<float> protRatio{0.2f};
        OptionalValue<bool> shiftEnable{true};
        OptionalValue<float> shiftThresh{0.2f};
        OptionalValue<bool> breakageEnable{true};
        OptionalValue<float> breakageThresh{0.03f};
        OptionalValue<bool> ringThinEnable{true};
        OptionalValue<float> ringThinThresh{0.05f};
        OptionalValue<bool> ringCutEnable{true};
        OptionalValue<bool> islandEnable{true};
        OptionalValue<float> islandSizeAbsolute{0.08f};
        OptionalValue<float> islandSizeRatio{0.3f};
        OptionalValue<bool> blockEnable{false};
        OptionalValue<float> blockAreaRatio{0.2f};
    };

    struct NonCircleDrillDetector {
        OptionalValue<bool> missingEnable{true};
        OptionalValue<bool> nickProtEnable{true};
        OptionalValue<float> nickAbsolute{0.05f};
        OptionalValue<float> protAbsolute{0.05f};
        OptionalValue<bool> blockEnable{false};
        OptionalValue<float> blockAreaRatio{0.2f};
    };

    // Each map starts with one default criterion under id 0, the "default" rank.
    struct TopologyDetector {
        OptionalValue<bool> islandEnable{true};
        OptionalValue<bool> pinholeEnable{true};
        // Reserved places the host sees; no file sets them and none is written.
        OptionalValue<bool> spareEnable1{true};
        OptionalValue<bool> spareEnable2{true};
        OptionalValue<float> spareValue1;
        OptionalValue<float> spareValue2;
        std::map<int, TopologyCriterion> criterions{{0, TopologyCriterion()}};
    };

    struct LineDetector {
        OptionalValue<bool> nickEnable{true};
        OptionalValue<bool> protEnable{true};
        OptionalValue<bool> minSizeEnable{true};
        OptionalValue<bool> maxSizeEnable{true};  // stored in files as a number
        std::map<int, LineCriterion> criterions{{0, LineCriterion()}};
    };

    struct CirclePadDetector {
        OptionalValue<bool> nickEnable{true};
        OptionalValue<bool> protEnable{true};
        OptionalValue<bool> minSizeEnable{true};
        OptionalValue<bool> maxSizeEnable{true};  // stored in files as a number
        std::map<int, CirclePadCriterion> criterions{{0, CirclePadCriterion()}};
    };

    struct RectangleDetector {
        OptionalValue<bool> nickEnable{true};
        OptionalValue<bool> protEnable{true};
        std::map<int, RectangleCriterion> criterions{{0, RectangleCriterion()}};
    };

    struct PolygonDetector {
        OptionalValue<bool> highFreqNickEnable{true};
        OptionalValue<bool> highFreqProtEnable{true};
        OptionalValue<bool> lowFreqNickEnable{true};
        OptionalValue<bool> lowFreqProtEnable{true};
        OptionalValue<float> lowFreqWHRatio{5.0f};
        std::map<int, PolygonCriterion> criterions{{0, PolygonCriterion()}};
    };

    struct AnomalyColor {
        OptionalValue<bool> conductorEnable{false};
        OptionalValue<bool> laminateEnable{false};
        std::map<int, AnomalyColorCriterion> criterions{{0, AnomalyColorCriterion()}};
    };

    struct POA {
        OptionalValue<float> searchSize;
        OptionalValue<float> lengthWeight;
    };

    struct SpacingDetector {
        OptionalValue<bool> enable{true};
        std::map<int, SpacingCriterion> criterions{{0, SpacingCriterion()}};
    };

    struct UncriticalFilter {
        OptionalValue<float> polygonNick{0.03f};
        OptionalValue<float> polygonProt{0.03f};
        OptionalValue<float> criticalIsland{0.07f};
        OptionalValue<float> cosmeticIsland{0.07f};
        OptionalValue<float> criticalPinhole{0.07f};
        OptionalValue<float> cosmeticPinhole{0.07f};
        OptionalValue<bool> criticalIslandEnable{true};
        OptionalValue<bool> cosmeticIslandEnable{true};
        OptionalValue<bool> criticalPinholeEnable{true};
        OptionalValue<bool> cosmeticPinholeEnable{true};
    };

    struct OxideFilter {
        OptionalValue<float> circleNick{90.0f};
        OptionalValue<float> lineNick{90.0f};
        OptionalValue<float> pinhole{90.0f};
        OptionalValue<float> polygonNick{90.0f};
    };

    struct PostProcessing {
        UncriticalFilter uncriticalFilter;  // "UncriticalFilter"
        OxideFilter oxideFilter;            // "OxideFilter"
    };

    // Section "Summerize", spelled so in every file.
    struct Summerize {
        OptionalValue<double> distance{0.2};
        OptionalValue<int> mode{2};
    };

    OptionalValue<bool> debugView{false};
    std::map<std::string, int> rankOptions{{"critical", 1}, {"default", 0}, {"cosmetic", -1}};
    OnlinePanelInfo onlinePanelInfo;
    GlobalSettings globalSettings;
    OnlineAlign onlineAlign;
    Registration registration;
    Binarization binarization;
    ClearanceDetector clearanceDetector;
    DrillMatcher drillMatcher;
    DrillDetector drillDetector;
    NonCircleDrillDetector nonCircleDrillDetector;
    TopologyDetector topologyDetector;
    LineDetector lineDetector;
    CirclePadDetector circlePadDetector;
    RectangleDetector rectangleDetector;
    PolygonDetector polygonDetector;
    AnomalyColor anomalyColor;
    POA poa;
    SpacingDetector spacingDetector;
    PostProcessing postProcessing;
    Summerize summerize;
    OptionalValue<std::string> version;
    FileLoadRecord load;  // the reload guard of the file
};

// Loads getOnlineSettingsPath(folder) into settings through the reload guard.
bool loadOnlineSettings(OnlineSettings& settings, const char* folder);

// Writes settings to getOnlineSettingsPath(folder). The text is complete before
// the file is replaced: a text the JSON library cannot serialise (a string that
// is not UTF-8) raises its type error and leaves an existing file whole.
bool saveOnlineSettings(const OnlineSettings& settings, const char* folder);

// True when folder holds "LumoOnlineSettings.json"; the record is not read.
bool onlineSettingsExist(const OnlineSettings& settings, const char* folder);

// The id of the first rank (in name order) whose name equals name ignoring
// ASCII case, or -100 when there is none.
int findRankId(const OnlineSettings& settings, const std::string& name);

// Updates settings from the keys that js holds; always true, failures are the
// JSON library's exceptions, after which the fields read before stay updated.
bool parseOnlineSettings(const json& js, OnlineSettings& settings);

// Clears js and stores every field that holds a value; js stays null when none does.
bool writeOnlineSettings(const OnlineSettings& settings, json& js);

// The guard's callback: parses the file at path into the OnlineSettings at record.
// The parse runs on a copy, so a failed read leaves the record whole.
bool readOnlineSettingsFile(const char* path, void* record);

// Byte-wise equality after mapping the 26 ASCII capitals to lower case.
bool equalsIgnoreCase(const std::string& a, const std::string& b);
