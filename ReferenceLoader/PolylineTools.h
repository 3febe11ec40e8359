// Operations on the conductor polylines of the converted reference data:
// lengths, unit tangents, locating a point, resampling at an even 1.5-pixel
// spacing that keeps attached positions on their spot, smoothing, and the
// bounding boxes of float point lists. Single precision unless noted. Lists
// that outlive a call draw from the offline arena like the lines themselves;
// scratch lists that die with the call (segment lengths, segment boxes, the
// positions a resampling moves) are lists of the calling thread, reused from
// call to call.
//
// No operation refreshes what another caches: after toNormal or
// smoothPolyline the caller runs computeTangents and computeLineLengths.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ConvertedReferenceData.h"

// Spacing of the resampled points, in pixels.
constexpr float kNormalSpacing = 1.5f;

// The longest run of points toNormal builds. A conductor line is at most a few
// thousand pixels long; a stored coordinate far beyond that is a broken file,
// and resampling it would take the memory of the machine.
constexpr double kMaxResampledPoints = double(1 << 24);

// Points a search or a resampling reads without owning them: a line's own
// points, or points a caller keeps in a list of its thread until they are
// resampled into a line, so that only the resampled points reach the arena.
struct PointRun {
    const PolylinePoint* points = nullptr;
    std::size_t size = 0;

    PointRun() = default;
    PointRun(const PolylinePoint* points_, std::size_t size_) : points(points_), size(size_) {}
    explicit PointRun(const Polyline& line) : points(line.points.data()), size(line.points.size()) {}
    const PolylinePoint& operator[](std::size_t i) const { return points[i]; }
};

// Two or more points and the last equals the first (exact float comparison).
bool isClosedPolyline(const Polyline& line);
bool isClosedPolyline(PointRun points);

// length = sum of the segment lengths, maxSegmentLength = the longest.
void computeLineLengths(Polyline& line);

// Unit tangent of every point; a neighbour farther than 1 pixel counts as the
// point at distance 1 towards it. Closed lines of 2 or 3 points are left alone.
void computeTangents(Polyline& line);

// computeTangents then computeLineLengths, with each segment measured once.
void computeTangentsAndLengths(Polyline& line);

// The nearest position of q on the line, whatever its distance, which goes to
// distance: the first of equally near segments; (0, 0) for a one-point line;
// (-1, 0) and infinity for an empty one.
PolylinePosition nearestOnPolyline(const Polyline& line, const cv::Point2f& q, float& distance);

// Segments whose boxes are joined into one box of a group: a search passes
// over the group boxes and looks inside a group only when its box is within
// reach, so the far part of a long line costs one box per group.
constexpr std::size_t kSegmentsPerGroup = 8;

// The axis-aligned boxes of a line's segments (segment i joins points i and
// i + 1), the boxes of each run of kSegmentsPerGroup segments (the last run
// may be shorter) and the largest |x| + |y| of its points: what the search for
// a nearest position reads of every segment. A line searched for many points
// builds them once. The search scratch lives here too.
struct SegmentBoxes {
    std::vector<float> minX, maxX, minY, maxY;
    std::vector<float> groupMinX, groupMaxX, groupMinY, groupMaxY;
    float largest = 0;
    std::vector<float> distances;  // squared distances of the group boxes in the last search
};

// The boxes of the line's current points.
void segmentBoxesOf(const Polyline& line, SegmentBoxes& boxes);
void segmentBoxesOf(PointRun points, SegmentBoxes& boxes);

// nearestOnPolyline with boxes built from the line (or the points) as it is now.
PolylinePosition nearestOnPolyline(const Polyline& line, SegmentBoxes& boxes, const cv::Point2f& q, float& distance);
PolylinePosition nearestOnPolyline(PointRun points, SegmentBoxes& boxes, const cv::Point2f& q, float& distance);

// The nearest position of q on the line when nearer than tolerance (strict),
// otherwise (-1, 0); a one-point line gives (0, 0) or (-1, -1).
PolylinePosition locateOnPolyline(const Polyline& line, const cv::Point2f& q, float tolerance);

// What locateOnPolyline gives for tolerance, from a nearestOnPolyline result:
// one search serves several tolerances.
PolylinePosition withinTolerance(const Polyline& line, const PolylinePosition& nearest, float distance,
                                 float tolerance);
PolylinePosition withinTolerance(PointRun points, const PolylinePosition& nearest, float distance, float tolerance);

// Resamples the line at kNormalSpacing from its start, keeping its last point,
// and rewrites every valid position onto the new points. Positions that are not
// valid, or name a segment the line does not have, stay as they are. Throws
// std::length_error for a line longer than kMaxResampledPoints spacings
// (infinity included); a NaN coordinate makes its segments zero long.
void toNormal(Polyline& line, ArenaVector<PolylinePosition>& positions);

// toNormal of points that are not a line's own: the resampled points replace
// what resampled held (reserved as toNormal reserves them); count positions
// from positions are rewritten. Fewer than two points are copied as they are.
// resampled must not hold the points themselves. On std::length_error nothing
// has changed.
void toNormal(PointRun points, PolylinePosition* positions, std::size_t count, ArenaVector<PolylinePoint>& resampled);

// toNormal over the line's positions followed by the three of every key triple.
void normalizeLine(ConductorLine& line);

// normalizeLine of a line whose points are still the given ones, kept aside
// by the caller: the resampled points become the line's.
void normalizeLine(PointRun points, ConductorLine& line);

// Moves every point towards the chord between its third neighbours on either
// side by three eighths of its distance from it. Lines under 7 points stay.
void smoothPolyline(Polyline& line);
void smoothLine(ConductorLine& line);

// The box of the points; an empty list gives the box at (-max, -max) whose
// size overflows to infinity.
cv::Rect2f boundingBox(const std::vector<cv::Point2f>& points);
// The box of all lists together.
cv::Rect2f boundingBox(const std::vector<std::vector<cv::Point2f>>& contours);
