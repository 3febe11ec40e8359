// The reference data of one reference folder in pixel units, as the host reads
// it in place: piece and step masks, the rank image, inspection windows with
// their conductor lines, drills and clearances.
//
// Every vector here, at every nesting level, draws from the offline arena
// (MemorySpaceAllocator), so a rebuild never hands memory back. Member order
// and types are shared with the host and must not change.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/JsonFile.h"
#include "core/MemorySpace.h"
#include "geometry/PolylinePoint.h"
#include "ReferenceLoader/ReferenceData.h"

// ---- Positions on a polyline ----

// The point the fraction t of the way from vertex segment to vertex
// segment + 1; the last vertex of an n-point polyline is (n - 1, 0).
// (-1, 0) means "not found".
struct PolylinePosition {
    int segment = -1;
    float t = 0;

    PolylinePosition() = default;
    PolylinePosition(int segment_, float t_) : segment(segment_), t(t_) {}
};

// Valid when it names a segment and t is a number.
bool isValidPosition(const PolylinePosition& position);

// Exact comparison of both fields: a position with a NaN fraction equals nothing, itself included.
inline bool operator==(const PolylinePosition& a, const PolylinePosition& b)
{
    return a.segment == b.segment && a.t == b.t;
}
inline bool operator!=(const PolylinePosition& a, const PolylinePosition& b) { return !(a == b); }

// The three located points of one thin residue and its value, carried unchanged.
struct LineKeyTriple {
    std::array<PolylinePosition, 3> positions;  // each (-1, 0) until located
    float value = 0;
};

// ---- Lines ----

// A point sequence; closed when it has two or more points and its last equals
// its first. The lengths are caches, filled by the polyline tools.
struct Polyline {
    ArenaVector<PolylinePoint> points;
    float length = 0;
    float maxSegmentLength = 0;
};

struct ConductorLine : Polyline {
    int id = 0;      // index in its line set
    int label = -1;  // connected component it touches; 0 when none
    bool flag = true;
    bool secondFlag = false;
    ArenaVector<PolylinePosition> positions;  // one per control point, valid or not
    ArenaVector<LineKeyTriple> keyTriples;    // one per thin residue
};

// An ordered set of conductor lines; the ids of its lines are their indices.
struct LineSet {
    ArenaVector<ConductorLine> lines;
    int nextId = 0;  // id of the next added line
    bool firstFlag = true;
    ConductorLine spareLine;
    bool secondFlag = false;

    LineSet() = default;
    // One line per contour, in order, with id i and the contour's points
    // (tangents (0, 0)); lengths and tangents are left to the polyline tools.
    explicit LineSet(const ArenaContourList& contours);
    explicit LineSet(const ContourList& contours);

    // Appends a copy of line that takes the id nextId.
    void add(const ConductorLine& line);
};

// ---- Layouts ----

// A region mask placed at tl: 255 inside, 0 outside and inside holes.
struct PieceLayout {
    cv::Point tl;
    cv::Mat mask;
};

// One placed instance of a step; transform shares the hierarchy node's matrix.
struct PiecePlacement {
    int nodeId = 0;
    cv::Mat transform;
};

// The mask of one named step in its base frame, and where it is placed.
struct StepLayout {
    PieceLayout layout;
    std::string name;
    ArenaVector<PiecePlacement> placements;
};

// ---- Windows and drills ----

struct FloatPoint {
    float x = 0;
    float y = 0;

    FloatPoint() = default;
    FloatPoint(float x_, float y_) : x(x_), y(y_) {}
    FloatPoint(const cv::Point2f& p) : x(p.x), y(p.y) {}
    operator cv::Point2f() const { return cv::Point2f(x, y); }
};

// Element of a list the host declares on windows but this library never fills.
struct WindowExtraRecord {
    int id = 0;
    float value = 0;
};

struct ConvertedWindow {
    int id = 0;
    int attribute = 0;
    cv::Rect2f rect;
    ArenaVector<FeatureInfo> features;
    LineSet lines;  // one line per contour record
    ArenaVector<FloatPoint> controlPoints;
    ArenaVector<WindowExtraRecord> extraRecords;  // always empty
};

// One circle or shape inside a non-circle drill, relative to the drill's rect.
struct ComponentInfo {
    int kind = 0;  // 0 circle, 1 shape
    cv::Point2f center;
    float radius = 0;
    std::array<LineSet, 2> lines;  // outline, stored contours
};

// A drill in panel pixels; its geometry is relative to the top-left of rect.
struct ConvertedDrill {
    int id = 0;
    cv::Rect2f rect;  // the drill grown by a 48-pixel margin
    cv::Point2f center;
    float radius = 0;
    std::array<LineSet, 3> lines;  // outline, then the two stored contour lists
    ArenaVector<ComponentInfo> components;
};

// ---- The whole record ----

struct ConvertedReferenceData {
    FileLoadRecord load;
    float scale = 0;       // pixels per board unit
    float scalePerMm = 0;  // scale / 25.4
    ArenaVector<PieceLayout> pieceLayouts;
    cv::Mat rankImage;
    ArenaVector<StepLayout> stepLayouts;
    ArenaVector<ConvertedWindow> windows;
    ArenaVector<ConvertedDrill> drills;
    ArenaVector<Clearance> clearances;
    ArenaContourList clearanceContours;
};
