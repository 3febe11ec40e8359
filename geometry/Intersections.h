// Where a segment meets a line, where two segments meet (overlapping collinear
// segments included), the gap between parallel lines, and the line at a given
// angle through a point set's centroid. Float image coordinates throughout.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/Line.h"

// The point where segment p1–p2 meets line; out is untouched when false.
// An end whose value a·x + b·y + c (unnormalised) lies within 1e-5 of zero is
// the meeting point (the midpoint when both do); ends on one side of the line
// beyond that bound give false. An invalid line counts as the zero line, on
// which every point lies.
bool intersectSegmentWithLine(const OptionalLine& line, const cv::Point2f& p1, const cv::Point2f& p2, cv::Point2f& out);

// The meeting point of segments p0–p1 and p2–p3; for overlapping collinear
// segments the middle of the overlap. out is untouched when false.
bool intersectSegments(const cv::Point2f& p0, const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3,
                       cv::Point2f& out);

// By x, then by y.
bool pointLess(const cv::Point2f& a, const cv::Point2f& b);

// The gap between two lines taken as parallel (parallelism is not tested).
// An invalid line counts as the zero line.
float distanceBetweenParallelLines(const OptionalLine& line0, const OptionalLine& line1);

// The line at angle degrees through the centroid of pts; invalid for no points.
OptionalLine fitLineAtAngle(const std::vector<cv::Point2f>& pts, float angle);
