// Operations on the conductor polylines of the converted reference data:
// lengths, unit tangents, locating a point, resampling at an even 1.5-pixel
// spacing that keeps attached positions on their spot, smoothing, and the
// bounding boxes of float point lists. Single precision unless noted. Lists
// that outlive a call draw from the offline arena like the lines themselves;
// scratch lists that die with the call (segment lengths, segment boxes) are
// lists of the calling thread, reused from call to call.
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

// Two or more points and the last equals the first (exact float comparison).
bool isClosedPolyline(const Polyline& line);

// length = sum of the segment lengths, maxSegmentLength = the longest.
void computeLineLengths(Polyline& line);

// Unit tangent of every point; a neighbour farther than 1 pixel counts as the
// point at distance 1 towards it. Closed lines of 2 or 3 points are left alone.
void computeTangents(Polyline& line);

// The nearest position of q on the line, whatever its distance, which goes to
// distance: the first of equally near segments; (0, 0) for a one-point line;
// (-1, 0) and infinity for an empty one.
PolylinePosition nearestOnPolyline(const Polyline& line, const cv::Point2f& q, float& distance);

// The axis-aligned boxes of a line's segments (segment i joins points i and
// i + 1) and the largest |x| + |y| of its points: what the search for a
// nearest position reads of every segment. A line searched for many points
// builds them once; box distances then take a few vector instructions per
// segment. The search scratch lives here too.
struct SegmentBoxes {
    std::vector<float> minX, maxX, minY, maxY;
    float largest = 0;
    std::vector<float> distances;  // squared box distances of the last search
};

// The boxes of the line's current points.
void segmentBoxesOf(const Polyline& line, SegmentBoxes& boxes);

// nearestOnPolyline with boxes built from the line as it is now.
PolylinePosition nearestOnPolyline(const Polyline& line, SegmentBoxes& boxes, const cv::Point2f& q, float& distance);

// The nearest position of q on the line when nearer than tolerance (strict),
// otherwise (-1, 0); a one-point line gives (0, 0) or (-1, -1).
PolylinePosition locateOnPolyline(const Polyline& line, const cv::Point2f& q, float tolerance);

// What locateOnPolyline gives for tolerance, from a nearestOnPolyline result:
// one search serves several tolerances.
PolylinePosition withinTolerance(const Polyline& line, const PolylinePosition& nearest, float distance,
                                 float tolerance);

// Resamples the line at kNormalSpacing from its start, keeping its last point,
// and rewrites every valid position onto the new points. Positions that are not
// valid, or name a segment the line does not have, stay as they are. Throws
// std::length_error for a line longer than kMaxResampledPoints spacings
// (infinity included); a NaN coordinate makes its segments zero long.
void toNormal(Polyline& line, ArenaVector<PolylinePosition>& positions);

// toNormal over the line's positions followed by the three of every key triple.
void normalizeLine(ConductorLine& line);

// Moves every point towards the chord between its third neighbours on either
// side by three eighths of its distance from it. Lines under 7 points stay.
void smoothPolyline(Polyline& line);
void smoothLine(ConductorLine& line);

// The box of the points; an empty list gives the box at (-max, -max) whose
// size overflows to infinity.
cv::Rect2f boundingBox(const std::vector<cv::Point2f>& points);
// The box of all lists together.
cv::Rect2f boundingBox(const std::vector<std::vector<cv::Point2f>>& contours);
