// Segment intersections, the gap between parallel lines and fits at a fixed angle.
#include "geometry/Intersections.h"

#include <algorithm>
#include <cmath>

#include "geometry/PointHelpers.h"

namespace {

double cross(const cv::Point2f& u, const cv::Point2f& v)
{
    return static_cast<double>(u.x) * v.y - static_cast<double>(u.y) * v.x;
}

// Cross products this small count as zero, so that nearly touching or nearly
// collinear segments are treated as touching or collinear.
double zeroIfTiny(double value, double tol) { return std::fabs(value) < tol ? 0.0 : value; }

bool nearAngle(float angle, float k) { return std::fabs(angle - k) < 1.f; }

}  // namespace

bool intersectSegmentWithLine(const OptionalLine& line, const cv::Point2f& p1, const cv::Point2f& p2, cv::Point2f& out)
{
    const double tol = 1e-5f;
    Line coeff;
    line.get(coeff);
    const double s1 = coeff.a * p1.x + coeff.b * p1.y + coeff.c;
    const double s2 = coeff.a * p2.x + coeff.b * p2.y + coeff.c;
    if (s1 * s2 > tol) {
        return false;
    }
    // Both ends on one side beyond the tolerance: the product alone misses this
    // when both are close to the line, and would report a point off the segment.
    if ((s1 >= tol && s2 >= tol) || (s1 <= -tol && s2 <= -tol)) {
        return false;
    }
    if (std::fabs(s1) < tol) {
        out = std::fabs(s2) < tol ? (p1 + p2) * 0.5f : p1;
        return true;
    }
    if (std::fabs(s2) < tol) {
        out = p2;
        return true;
    }
    const OptionalLine line1 = lineThroughPoints(p1, p2);
    return intersectLines(line1, line, out);
}

bool intersectSegments(const cv::Point2f& p0, const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3,
                       cv::Point2f& out)
{
    const double tol = 0.001;
    double d1 = zeroIfTiny(cross(p1 - p0, p2 - p0), tol);
    double d2 = zeroIfTiny(cross(p1 - p0, p3 - p0), tol);
    double d3 = zeroIfTiny(cross(p3 - p2, p0 - p2), tol);
    double d4 = zeroIfTiny(cross(p3 - p2, p1 - p2), tol);
    if (d1 * d2 > 0.0 || d3 * d4 > 0.0) {
        return false;
    }
    d1 = std::fabs(d1);
    d2 = std::fabs(d2);
    d3 = std::fabs(d3);
    d4 = std::fabs(d4);
    if (d1 == 0.0 && d2 == 0.0 && d3 == 0.0 && d4 == 0.0) {
        std::vector<cv::Point2f> validPoints;
        if (inSegmentBox(p0, p2, p3)) validPoints.push_back(p0);
        if (inSegmentBox(p1, p2, p3)) validPoints.push_back(p1);
        if (inSegmentBox(p2, p0, p1)) validPoints.push_back(p2);
        if (inSegmentBox(p3, p0, p1)) validPoints.push_back(p3);
        if (validPoints.size() < 2) {
            return false;
        }
        std::sort(validPoints.begin(), validPoints.end(), pointLess);
        out = (validPoints.front() + validPoints.back()) * 0.5f;
        return true;
    }
    // Both ends of p2–p3 on the line of p0–p1 within the tolerance while p0–p1
    // is not on the line of p2–p3: the parameter would be infinite or not a number.
    if (d1 + d2 == 0.0) {
        return false;
    }
    const double t = d3 / (d1 + d2);
    out = p0 * (1.0 - t) + p1 * t;
    return true;
}

bool pointLess(const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

float distanceBetweenParallelLines(const OptionalLine& line0, const OptionalLine& line1)
{
    Line l0;
    Line l1;
    line0.get(l0);
    line1.get(l1);
    const bool sameDirection = l0.a * l1.a > 0.0 || l0.b * l1.b > 0.0;
    const double offset0 = l0.c / l0.norm;
    const double offset1 = l1.c / l1.norm;
    return static_cast<float>(sameDirection ? std::fabs(offset0 - offset1) : std::fabs(offset0 + offset1));
}

OptionalLine fitLineAtAngle(const std::vector<cv::Point2f>& pts, float angle)
{
    if (pts.empty()) {
        return OptionalLine();
    }
    const float n = static_cast<float>(pts.size());
    // Near the axes and diagonals the coefficients are taken exactly instead of
    // from tanf, which grows without bound toward 90 and 270 degrees.
    if (nearAngle(angle, 0.f) || nearAngle(angle, 180.f) || nearAngle(angle, 360.f)) {
        float sum = 0.f;
        for (const cv::Point2f& p : pts) sum += p.y;
        return OptionalLine(Line(0.0, 1.0, -sum / n));
    }
    if (nearAngle(angle, 90.f) || nearAngle(angle, 270.f)) {
        float sum = 0.f;
        for (const cv::Point2f& p : pts) sum += p.x;
        return OptionalLine(Line(1.0, 0.0, -sum / n));
    }
    if (nearAngle(angle, 45.f) || nearAngle(angle, 225.f)) {
        float sum = 0.f;
        for (const cv::Point2f& p : pts) sum += p.x - p.y;
        return OptionalLine(Line(1.0, -1.0, -sum / n));
    }
    if (nearAngle(angle, 135.f) || nearAngle(angle, 315.f)) {
        float sum = 0.f;
        for (const cv::Point2f& p : pts) sum += p.x + p.y;
        return OptionalLine(Line(1.0, 1.0, -sum / n));
    }
    const float k = -tanf(angle / 180.f * 3.1415927f);
    float sum = 0.f;
    for (const cv::Point2f& p : pts) sum += k * p.x + p.y;
    return OptionalLine(Line(k, 1.0, -sum / n));
}
