// The reference description of one reference folder in board units, as the
// reference-data images carry it: pieces, rank areas and holes, inspection
// windows with their contours and features, step clearances, classified
// drills, the panel hierarchy and the data's version.
//
// Two allocator families: every container inside a window's content draws from
// the offline arena (MemorySpaceAllocator); all other lists use the ordinary
// heap. The families are distinct types, so an arena point list is not an
// ordinary point list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "core/MemorySpace.h"
#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/PanelHierarchy.h"

// ---- Containers ----

template <typename T>
using ArenaVector = std::vector<T, MemorySpaceAllocator<T>>;
using ArenaPointList = ArenaVector<cv::Point2f>;
using ArenaContourList = ArenaVector<ArenaPointList>;

using PointList = std::vector<cv::Point2f>;
using ContourList = std::vector<PointList>;

// ---- Window content (arena) ----

// Codes of a feature, carried through as stored; each is four bytes in a stream.
enum class FeatureCategory : std::uint32_t {};
enum class FeatureKind : std::uint32_t {};
enum class ContourCode : std::uint32_t {};

struct ThinResidue {
    float value = 0;
    ArenaPointList points;  // the first three are located on the contour
};

struct ContourInfo {
    bool flag = false;
    ArenaPointList controlPoints;  // may repeat the first point at its end
    ArenaPointList contour;
    ArenaPointList auxPoints;
    ArenaVector<ThinResidue> thinResidues;
};

struct FeatureRegion {
    cv::Point2f position;
    float size = 0;
    ArenaContourList contours;
    ArenaVector<ContourCode> contourCodes;
    ArenaVector<int> contourIds;
    ArenaVector<ArenaVector<std::uint64_t>> extraLists;  // never stored in a stream
};

struct FeaturePath {
    ArenaPointList points;
    float size = 0;
    float factor = 0;
};

struct FeatureSpot {
    cv::Point2f point;
    ArenaContourList contours;
};

struct FeatureBox {
    cv::Rect2f rect;
    ArenaContourList contours;
    ArenaVector<int> ids;
};

// Also the element of the converted windows' feature lists, which the host
// reads in place: member order and types are fixed.
struct FeatureInfo {
    int index = 0;
    FeatureCategory category = FeatureCategory{0};
    FeatureKind kind = FeatureKind{4};
    ArenaPointList outline;
    FeatureRegion region;
    FeaturePath path;
    FeatureSpot spot;
    FeatureBox box;
    ArenaPointList markPoints;
};

struct WindowContent {
    ArenaVector<ContourInfo> contourInfos;
    ArenaVector<FeatureInfo> featureInfos;
};

struct ReferenceWindow {
    int id = 0;
    int attribute = 0;
    cv::Rect2f rect;
    WindowContent content;
};

// ---- Panel, steps and drills (ordinary heap) ----

// Seven 4-byte values; the stream form is these 28 bytes as they lie in memory.
struct Clearance {
    int kind = 13;
    cv::Point2f center;
    cv::Size2f firstSize;
    cv::Size2f secondSize;
};
static_assert(sizeof(Clearance) == 28, "a clearance is stored as 28 bytes without padding");
static_assert(std::is_trivially_copyable<Clearance>::value, "a clearance is stored byte for byte");
template <>
struct IsRawStreamKind<Clearance> : std::true_type {
};

struct RankArea {
    int rank = 0;  // drawn as grey value 128 + rank
    PointList polygon;
};

struct PanelInformation {
    float scale = 0;
    float auxValue = 0;
    std::vector<ContourList> pieceContours;
    std::vector<std::vector<RankArea>> rankAreas;
    ContourList holes;
};

struct StepInformation {
    std::string name;
    std::vector<float> values;
    std::vector<Clearance> clearances;  // in the coordinates of the first instance
    ContourList clearanceContours;      // likewise
    std::vector<cv::Mat> transforms;    // 2x3 float or double, one per instance; 0 is the stored geometry
    std::vector<cv::Rect2f> boxes;
    std::vector<ContourList> contourGroups;
};

struct DrillCircle {
    float x = 0;
    float y = 0;
    float radius = 0;
    ContourList contours;
};

struct CircleDrill {
    DrillCircle circle;
    int id = 0;
    int code = -1;
    bool padDrill = false;  // four bytes in a stream
    float value = 0;
    ContourList contours;
};

struct DrillShape {
    PointList outline;
    ContourList contours;
};

struct NonCircleDrill {
    int id = 0;
    int code = -1;
    PointList outline;
    ContourList contoursA;
    ContourList contoursB;
    std::vector<DrillCircle> circles;
    std::vector<DrillShape> nonCircles;
};

struct ClassifiedDrills {
    std::vector<CircleDrill> circleDrills;
    std::vector<NonCircleDrill> nonCircleDrills;
};

// ---- The whole reference description ----

struct ReferenceData {
    float scale = 0;  // board units to panel-image pixels; 0 until panel information is read
    float auxValue = 0;
    std::string version;  // major.minor.patch
    PanelHierarchy panelHierarchy;
    std::vector<ReferenceWindow> windows;
    std::vector<ContourList> pieceContours;  // one contour list per piece
    std::vector<std::vector<RankArea>> rankAreas;
    ContourList holes;
    std::vector<std::vector<Clearance>> clearances;  // one list per step instance
    ContourList clearanceContours;
    ClassifiedDrills classifiedDrills;
    std::vector<float> stepValues;
};

// Empties what a load refills from scratch. scale, auxValue, version,
// panelHierarchy and rankAreas stay: their own readers replace them.
void clearReferenceData(ReferenceData& refData);
