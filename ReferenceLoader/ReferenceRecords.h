// The records a reference folder, the calibration folder and the global
// settings fill for the host, and the seven loaders that fill them: the
// calibration pair, the defect-type description, the three target images and
// the two panel images. The host reads these records in place, so member
// order and types are part of the library's interface.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "core/JsonFile.h"
#include "ReferenceLoader/ConvertedReferenceData.h"

// ---- JSON records ----

struct CalibrationRecord {
    FileLoadRecord load;  // shared by both files, so the pair is read on every call
    json stationConfig;   // "StationConfig.json"
    json params;          // "ccd" + N + ".json"
};

struct DefectTypeDescription {
    FileLoadRecord load;
    json description;  // "defectTypeDescription.json"
};

// ---- Targets ----
// The library carries the target fields to the host without reading them; the
// values of the two enumerations belong to the tool that writes the folder.

enum class TargetCorner : int {};
enum class TargetType : int {};

struct CornerTarget {
    cv::Mat image;
    cv::Point position;
    TargetCorner corner = TargetCorner{0};
};

struct TypedTarget {
    cv::Mat image;
    cv::Point position;
    cv::Size size;
    TargetType type = TargetType{0};
};

struct ValuedTarget {
    cv::Mat image;
    cv::Point position;
    cv::Size size;
    float value = 0;
};

// Content of "ccd_targets.png".
struct CcdMatchTargets {
    float scale = 1.0f;
    cv::Size size;
    std::vector<CornerTarget> cornerTargetsA;
    std::vector<CornerTarget> cornerTargetsB;
    std::vector<TypedTarget> typedTargets;
    std::vector<ValuedTarget> valuedTargetsA;
    std::vector<ValuedTarget> valuedTargetsB;
};

// One element of "registration_targets_x2.png" and "complement_targets_x2.png".
struct UniqueTarget {
    int intA = 0;
    int intB = 0;
    float floatA = 0;
    float floatB = 0;
    float floatC = 0;
    float floatD = 0;
    cv::Point pointA;
    cv::Mat imageA;
    cv::Size size;
    cv::Point pointB;
    cv::Mat imageB;
};

struct CcdMatchTargetsRecord {
    FileLoadRecord load;
    CcdMatchTargets targets;
};

struct UniqueTargetsRecord {
    FileLoadRecord load;
    std::vector<UniqueTarget> targets;
};

struct PanelImageRecord {
    FileLoadRecord load;
    cv::Mat image;
};

// ---- One reference folder ----

struct ReferenceRecord {
    CcdMatchTargetsRecord ccdTargets;         // "ccd_targets.png"
    UniqueTargetsRecord registrationTargets;  // "registration_targets_x2.png"
    UniqueTargetsRecord complementTargets;    // "complement_targets_x2.png"
    PanelImageRecord panelImage;              // "panel_image.png", binarised
    PanelImageRecord panelCriticalImage;      // "panel_critical_image.png", grey
    ConvertedReferenceData referenceData;
};

// ---- Loaders ----
// Each reads its file through the reload guard and returns true when the
// record holds the file's current contents. Folders are "/"-separated as the
// load sequences pass them. A failed load leaves the targets as they were; a
// panel image that cannot be decoded leaves the image empty.

// Reads "StationConfig.json", then (only when that succeeded) the camera's file.
bool loadCalibration(const char* folder, int ccdIndex, CalibrationRecord& record);
bool loadDefectTypeDescription(const char* folder, DefectTypeDescription& record);
bool loadCcdMatchTargets(const char* folder, CcdMatchTargetsRecord& record);
bool loadRegistrationTargets(const char* folder, UniqueTargetsRecord& record);
bool loadComplementTargets(const char* folder, UniqueTargetsRecord& record);
// Binarised: grey values above 128 become 255, all others 0.
bool loadPanelImage(const char* folder, PanelImageRecord& record);
// Kept as stored, in grey.
bool loadPanelCriticalImage(const char* folder, PanelImageRecord& record);
