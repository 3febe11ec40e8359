// The learn settings record, read by learning stage one from
// "LumoLearnSettings.json" in the Settings folder. No field has a built-in
// default: a field holds a value only after a file gave its key, and a later
// file that lacks the key leaves it as it was. Member order is layout.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "core/JsonFile.h"
#include "settings/OptionalValue.h"

// The weight structures of the stretching section are plain members (not
// optional themselves) and are named without the record's scope.
struct GrayWeightSettings {
    OptionalValue<float> gray;
    OptionalValue<float> bias;
};

struct ColorWeightSettings {
    OptionalValue<float> red;
    OptionalValue<float> green;
    OptionalValue<float> blue;
    OptionalValue<float> bias;
};

struct LearnSettings {
    struct OnlinePanelInfo {
        OptionalValue<double> laminateThresh;
        OptionalValue<double> conductorThresh;
    };

    struct GlobalSettings {
        OptionalValue<int> winBorder;
        OptionalValue<int> border;
    };

    struct Etch {
        OptionalValue<float> thinLength;
    };

    struct OnlineAlign {
        OptionalValue<cv::Point> preOffset;
        OptionalValue<cv::Size> matchWindowSize;
        OptionalValue<cv::Point2f> errorFactor;  // has no key: never read or written
        OptionalValue<float> highThresh;
        OptionalValue<float> lowThresh;
        OptionalValue<int> lowThreshSize;
    };

    struct Registration {
        OptionalValue<float> refScale;
        OptionalValue<int> matchScale;
        OptionalValue<double> uniqueThresh;
        OptionalValue<double> mismatchThresh;
        OptionalValue<cv::Size> erodeKernel;
        OptionalValue<double> offsetThresh;
    };

    struct Binarization {
        OptionalValue<double> relativeLowThresh;
        OptionalValue<double> relativeHighThresh;
        OptionalValue<double> absoluteLowThresh;
        OptionalValue<double> absoluteHighThresh;
        OptionalValue<double> laminateHighGrayLevel;
        OptionalValue<double> laminateLowGrayLevel;
        OptionalValue<double> histThresh;
    };

    struct POA {
        OptionalValue<float> searchSize;
        OptionalValue<float> lengthWeight;
    };

    struct Stretching {
        OptionalValue<std::string> mode;
        OptionalValue<std::vector<std::string>> modeOptions;
        GrayWeightSettings initGrayWeight;
        ColorWeightSettings initColorWeight;
        ColorWeightSettings defaultColorWeight;
        OptionalValue<float> greenMin;
        OptionalValue<float> greenMax;
        OptionalValue<float> conductGLMin;
        OptionalValue<float> conductGLMax;
    };

    struct ColorWidth {
        OptionalValue<float> red;
        OptionalValue<float> green;
        OptionalValue<float> blue;
    };

    OnlinePanelInfo onlinePanelInfo;
    GlobalSettings globalSettings;
    Etch etch;
    OnlineAlign onlineAlign;
    Registration registration;
    Binarization binarization;
    POA poa;
    Stretching stretching;
    ColorWidth colorWidth;
    OptionalValue<float> drillThickness;  // a number directly under the root
    FileLoadRecord load;                  // the reload guard of the file
};

// Loads getLearnSettingsPath(folder) into settings through the reload guard.
bool loadLearnSettings(LearnSettings& settings, const char* folder);

// The guard's callback: parses the file at path into the LearnSettings at data.
// The parse runs on a copy, so a failed read leaves the record whole.
bool readLearnSettingsFile(const char* path, void* data);

// Updates settings from the keys that js holds; true unless a JSON type error
// is raised, which leaves the fields read before the failing key updated.
bool parseLearnSettings(const json& js, LearnSettings* settings);

// Clears js and stores every field that holds a value; js stays null when none does.
bool writeLearnSettings(const LearnSettings& settings, json& js);

// Writes settings to getLearnSettingsPath(folder), replacing an existing file
// only once the whole text is produced (a non-UTF-8 string throws before that).
bool saveLearnSettings(const LearnSettings& settings, const char* folder);

// True when folder holds "LumoLearnSettings.json"; reads no record.
bool learnSettingsExist(const char* folder);
