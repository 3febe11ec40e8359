// Per-camera results of the three learning stages and their files.
// Each stage leaves "ccd<N>.json" in Stage1, Stage2 or Stage3 below the Learn
// folder; stage two adds "ccd<N>_conductorHist1D.png" and
// "ccd<N>_laminateHist1D.png" beside it. Every key of a result file is
// required: a parse that meets a missing key, a short array or a value of the
// wrong type sets `state` to 0 and fails, keeping what it assigned before. The
// loaders parse into a copy of the record, so a failed load leaves the record
// whole (its `state` included) and the next request reads the file again.
// The host reads these records in place, so the member order is layout.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/JsonFile.h"

// Carried for the host; no key of any result file fills it.
struct LearnResultBlock {
    int extraInt1 = 0;
    int extraInt2 = 0;
    std::vector<int> extraList;
    int extraInt3 = 1;
};

// ---- Stage one ----

struct MatchPoints {
    cv::Point2f matchRef = cv::Point2f(0, 0);     // "matchRef" [x, y]
    cv::Point2f matchOnline = cv::Point2f(0, 0);  // "matchOnline" [x, y]
};

struct LearnStage1Result {
    FileLoadRecord load;
    LearnResultBlock block1;
    LearnResultBlock block2;
    int state = 0;  // "state"; 0 after a failed parse

    int extraInt = 0;
    int cameraCenter = 0;  // "cameraCenter"
    double extraDouble1 = 0;
    double extraDouble2 = 0;
    MatchPoints matchPoints;
};

// ---- Stage two ----

struct EtchSize {
    bool valid = false;  // "valid"
    float global = 0;    // "global"
    float local = 0;     // "local"
    float extraFloat = 0;
};

// Stored in the file as the enumerator's name. Unscoped with a fixed 32-bit
// base, so host code may name the values with or without `ColorMode::`.
enum ColorMode : std::int32_t {
    RED_GREEN = 0,
    C3_GRAY_BIAS = 1,
    C1_GRAY_BIAS = 2,
};

struct ColorWeight {
    float red;
    float green;
    float blue;
    float bias;
    float extraFloat;

    ColorWeight(float red, float green, float blue, float bias, float extraFloat)
        : red(red), green(green), blue(blue), bias(bias), extraFloat(extraFloat)
    {
    }
};

struct GrayWeight {
    float gray = 1;
    float bias = 0;
};

struct BinarizationParams {
    double extraDouble1 = 20;
    double extraDouble2 = 15;
    double absoluteLowThresh = 80;
    double absoluteHighThresh = 120;
    double laminateLowGrayLevel = 25;
    double laminateHighGrayLevel = 90;
    double conductorGrayLevel = 150;
    double extraDouble3 = 50;
    int extraInt1 = 256;
    int extraInt2 = 16;
    cv::Size extraSize = cv::Size(5, 5);
};

// "OnlinePanelInfo"
struct PanelThresholds {
    double laminateThresh = 65;
    double conductorThresh = 180;
};

// 8-bit single-channel images from the two PNG files; empty until read.
struct HistogramPair {
    cv::Mat conductorHist;
    cv::Mat laminateHist;
};

// "panelStats" / "histStats"; each key is the member's name.
struct HistStats {
    int conductorGL = 0;
    double conductorAreaPCT = 0;
    int lowLaminateGL = 0;
    double lowLaminateAreaPCT = 0;
    int lowLaminateLowerGL = 0;
    int highLaminateGL = 0;
    double highLaminateAreaPCT = 0;
    int highLaminateUpperGL = 0;
};

struct RegistrationKey {
    int id;                   // "id"
    cv::Point2f onlinePoint;  // "onlinePoint" [x, y]
    cv::Point2f refPoint;     // "refPoint" [x, y]

    RegistrationKey(int id, const cv::Point2f& onlinePoint, const cv::Point2f& refPoint)
        : id(id), onlinePoint(onlinePoint), refPoint(refPoint)
    {
    }
};

// "regisistorResult"
struct RegistrationResult {
    bool valid = false;                 // "valid"
    std::vector<RegistrationKey> keys;  // "keys"; null in the file when empty
};

struct LearnStage2Result {
    FileLoadRecord load;
    LearnResultBlock block1;
    LearnResultBlock block2;
    int state = 0;

    EtchSize etchSize;                                              // "etchSize"
    ColorMode colorMode = ColorMode::RED_GREEN;                     // "colorMode"
    ColorWeight colorWeight = ColorWeight(1, 0, 0, 0, 1);           // "colorWeight"
    GrayWeight grayWeight;                                          // "grayWeight"
    float binarizateThresh = 0;                                     // "binarizateThresh"
    BinarizationParams binarization;                                // "Binarization"
    PanelThresholds panelThresholds;                                // "OnlinePanelInfo"
    HistogramPair hist;                                             // the two PNG files
    HistStats histStats;                                            // "panelStats" / "histStats"
    cv::Vec<double, 3> conductorRGB = cv::Vec<double, 3>(0, 0, 0);  // "condutorRGB"
    cv::Vec<double, 3> laminateRGB = cv::Vec<double, 3>(0, 0, 0);   // "laminateRGB"
    RegistrationResult registrationResult;                          // "regisistorResult"
};

// ---- Stage three ----

struct BoardCorner {
    bool valid = false;                               // "valid"
    cv::Point2f tablePoint = cv::Point2f(0, 0);       // "tablePoint" [x, y]
    cv::Matx23d tableToImage = cv::Matx23d::zeros();  // "tableToImage", six numbers row by row
};

struct RefCorner {
    bool valid = false;                 // "valid"
    cv::Point point = cv::Point(0, 0);  // "point" [x, y]
};

struct LearnStage3Result {
    FileLoadRecord load;
    LearnResultBlock block1;
    LearnResultBlock block2;
    int state = 0;

    cv::Point refOffset = cv::Point(0, 0);         // "refOffset" [x, y]
    cv::Point refOffsetRotated = cv::Point(0, 0);  // "refOffsetRotated" [x, y]
    float thinLength = 0;                          // "thinLength"
    float drillThickness = 0;                      // "drillThickness"
    cv::Size imageSize = cv::Size(0, 0);           // "imageSize" [width, height]
    BoardCorner boardCorner;                       // "boardCorner"
    RefCorner refCorner;                           // "refCorner"
};

// ---- Loading ----
// `root` is the Learn folder in "/" form; the result is read from
// <root>\\Stage<k>\\ccd<N>.json through the reload guard of `result.load`.
// `dir` of the file loaders is taken as it stands.

bool loadLearnStage1Result(const char* root, int ccdIndex, LearnStage1Result& result);
bool loadLearnStage1ResultFile(const char* dir, const char* name, LearnStage1Result& result);
bool readLearnStage1ResultFile(const char* path, LearnStage1Result* result);
bool parseLearnStage1Result(const json& js, LearnStage1Result* result);

// Also re-reads the two histogram images after every successful guarded call,
// the skipped ones included; a missing image leaves an empty one.
bool loadLearnStage2Result(const char* root, int ccdIndex, LearnStage2Result& result);
bool loadLearnStage2ResultFile(const char* dir, const char* name, LearnStage2Result& result);
bool readLearnStage2ResultFile(const char* path, LearnStage2Result* result);
bool parseLearnStage2Result(const json& js, LearnStage2Result* result);

bool loadLearnStage3Result(const char* root, int ccdIndex, LearnStage3Result& result);
bool loadLearnStage3ResultFile(const char* dir, const char* name, LearnStage3Result& result);
bool readLearnStage3ResultFile(const char* path, LearnStage3Result* result);
bool parseLearnStage3Result(const json& js, LearnStage3Result* result);

// ---- Writing ----
// The writers add every keyed field to `js` (not cleared first) and return true.
// The savers write <dir>\\<name>.json, `dir` converted with toWindowsPath.

bool writeLearnStage1Result(const LearnStage1Result& result, json& js);
bool saveLearnStage1Result(const char* dir, const char* name, const LearnStage1Result& result);

// The saver also writes both histogram images and fails on an empty one,
// after the JSON file (and the images before it) have been written.
bool writeLearnStage2Result(const LearnStage2Result& result, json& js);
bool saveLearnStage2Result(const char* dir, const char* name, const LearnStage2Result& result);

bool writeLearnStage3Result(const LearnStage3Result& result, json& js);
bool saveLearnStage3Result(const char* dir, const char* name, const LearnStage3Result& result);
