// Small helpers on points, segments, masks, rectangles and lines in float
// image coordinates, and the comparison of a "major.minor.build" version text.
// "In float" means single-precision arithmetic; "in double" widens the inputs first.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/Line.h"
#include "geometry/PolylinePoint.h"

// −1, 0 or 1 as (major, minor) of version is older than, equal to or newer
// than (major, minor). The build numbers play no part. A component the text
// does not supply counts as 0.
int compareVersion(const std::string& version, int major, int minor, int build);

// √(x² + y²) in float; 0 when the sum is not a number.
float pointNorm(const cv::Point2f& p);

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
float distanceToSegment(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& q, cv::Point2f& foot);
