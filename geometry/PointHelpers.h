// Small helpers on points, segments, masks, rectangles and lines in float
// image coordinates, and the comparison of a "major.minor.build" version text.
// "In float" means single-precision arithmetic; "in double" widens the inputs first.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/Line.h"
#include "geometry/PolylinePoint.h"

// −1, 0 or 1 as (major, minor) of version is older than, equal to or newer
// than (major, minor). The build numbers play no part. A component the text
// does not supply counts as 0.
int compareVersion(const std::string& version, int major, int minor, int build);

// √(x² + y²) in float; 0 when the sum is not a number. Inline: the polyline
// tools take it for every segment of every line.
inline float pointNorm(const cv::Point2f& p)
{
    const float s = p.x * p.x + p.y * p.y;
    if (s >= 0.f) {
        return std::sqrt(s);
    }
    return 0.f;
}

// pointNorm(p − q) < tol (strict).
bool pointsWithin(const cv::Point2f& p, const cv::Point2f& q, float tol);

// Whether any element of a lies within tol of any element of b.
bool anyPointsWithin(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b, float tol);
bool anyPointsWithin(const std::vector<PolylinePoint>& a, const std::vector<PolylinePoint>& b, float tol);

// Whether p lies in the closed axis-aligned box spanned by a and b (no tolerance).
bool inSegmentBox(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b);

// |(p1 − p0) × (p2 − p1)| ≤ tol, in float.
bool areCollinear(const cv::Point2f& p0, const cv::Point2f& p1, const cv::Point2f& p2, float tol);

// Whether the 8-bit mask pixel nearest p (roundf, halves away from zero) is set;
// false for an empty mask and for points off the mask.
bool maskContains(const cv::Point2f& p, const cv::Mat& mask);

// Drops every point equal to an earlier one; first occurrences keep their order.
std::vector<cv::Point2f>& removeDuplicatePoints(std::vector<cv::Point2f>& pts);

// Whether a & b is non-empty; the float argument plays no part.
bool rectsIntersect(const cv::Rect& a, const cv::Rect& b, float);

// Whether a lies inside b up to 0.01 on every edge.
bool rectInsideRect(const cv::Rect2f& a, const cv::Rect2f& b);

// The line through both points, coefficients formed in float. Always valid.
OptionalLine lineThroughPoints(const cv::Point2f& p1, const cv::Point2f& p2);

// The line through p along dir, with coefficients of norm 1. Always valid.
OptionalLine lineThroughPointWithDirection(const cv::Point2f& p, const cv::Point2f& dir);

// (a·x + b·y + c) / norm, positive where a·x + b·y + c > 0. An invalid line
// counts as the zero line and gives 0/0.
float signedDistanceToLine(const cv::Point2f& p, const OptionalLine& line);

// The distance of q from the segment a–b; foot receives the nearest point on it.
// The line along the segment and its perpendicular through q have the
// coefficients lineThroughPointWithDirection gives them (unit direction in
// float, constants in float, everything after that in double); they are
// written out here because the polyline search calls this for every segment
// it cannot rule out, and building the two lines cost more than the distance.
inline float distanceToSegment(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& q, cv::Point2f& foot)
{
    if (a == b) {
        foot = a;
        return pointNorm(q - a);
    }
    const cv::Point2f dir = b - a;
    // The perpendicular (−dir.y, dir.x) has the same norm, and its unit
    // vector is (−u.y, u.x): negation is exact in both divisions.
    const double length = std::sqrt(static_cast<double>(dir.x) * dir.x + static_cast<double>(dir.y) * dir.y);
    const cv::Point2f u(static_cast<float>(dir.x / length), static_cast<float>(dir.y / length));
    const double a1 = u.y;
    const double b1 = -u.x;
    const double c1 = u.x * a.y - u.y * a.x;
    const double norm1 = std::sqrt(a1 * a1 + b1 * b1);
    const double a2 = u.x;
    const double b2 = u.y;
    const double c2 = -u.y * q.y - u.x * q.x;
    const double det = a1 * b2 - a2 * b1;
    const cv::Point2f f(static_cast<float>((c2 * b1 - c1 * b2) / det), static_cast<float>((c1 * a2 - c2 * a1) / det));
    // A little slack keeps feet that rounding puts just past an end on the segment.
    const float tol = 0.001f;
    const bool outside = (a.x - tol > f.x && b.x - tol > f.x) || (a.y - tol > f.y && b.y - tol > f.y) ||
                         (f.x > a.x + tol && f.x > b.x + tol) || (f.y > a.y + tol && f.y > b.y + tol);
    if (!outside) {
        foot = f;
        return static_cast<float>(std::fabs(a1 * q.x + b1 * q.y + c1) / norm1);
    }
    const float d1 = pointNorm(q - a);
    const float d2 = pointNorm(q - b);
    if (d2 > d1) {
        foot = a;
        return d1;
    }
    foot = b;
    return d2;
}
