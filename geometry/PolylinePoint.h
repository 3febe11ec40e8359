// One vertex of a converted conductor polyline: its position and its unit
// tangent. The tangent stays (0, 0) until the polyline tools compute it.
#pragma once

#include <opencv2/core.hpp>

struct PolylinePoint {
    cv::Point2f p;    // the vertex, in pixels
    cv::Point2f dir;  // unit tangent direction, (0, 0) until computed

    PolylinePoint() : p(0.f, 0.f), dir(0.f, 0.f) {}
    PolylinePoint(const cv::Point2f& point) : p(point), dir(0.f, 0.f) {}
};
