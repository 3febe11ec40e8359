// Point, segment, mask, rectangle, line and version helpers.
#include "geometry/PointHelpers.h"

#include <cmath>
#include <cstdio>

int compareVersion(const std::string& version, int major, int minor, int build)
{
    (void)build;
    int refMajor = 0;
    int refMinor = 0;
    int refBuild = 0;
    // sscanf stops at the first part that does not match and leaves the remaining variables alone,
    // so their zeros stand: "3.x.7" compares as 3.0.
    std::sscanf(version.c_str(), "%d.%d.%d", &refMajor, &refMinor, &refBuild);
    if (refMajor != major) {
        return refMajor < major ? -1 : 1;
    }
    if (refMinor != minor) {
        return refMinor < minor ? -1 : 1;
    }
    return 0;
}

bool pointsWithin(const cv::Point2f& p, const cv::Point2f& q, float tol) { return pointNorm(p - q) < tol; }

bool anyPointsWithin(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b, float tol)
{
    for (const cv::Point2f& p : a) {
        for (const cv::Point2f& q : b) {
            // Pairs are tested until the first hit, so the cost can reach the product of both
            // sizes; an empty list on either side gives false.
            if (pointsWithin(p, q, tol)) {
                return true;
            }
        }
    }
    return false;
}

bool anyPointsWithin(const std::vector<PolylinePoint>& a, const std::vector<PolylinePoint>& b, float tol)
{
    for (const PolylinePoint& p : a) {
        for (const PolylinePoint& q : b) {
            if (pointsWithin(p.p, q.p, tol)) {
                return true;
            }
        }
    }
    return false;
}

bool inSegmentBox(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b)
{
    // Each test rejects p only when both ends lie strictly on the same side of it, so a and b may
    // come in any order. For a point already known to be collinear with a and b, as in
    // intersectSegments, being in the box means being on the segment.
    if (a.x > p.x && b.x > p.x) {
        return false;
    }
    if (a.y > p.y && b.y > p.y) {
        return false;
    }
    if (p.x > a.x && p.x > b.x) {
        return false;
    }
    if (p.y > a.y && p.y > b.y) {
        return false;
    }
    return true;
}

bool areCollinear(const cv::Point2f& p0, const cv::Point2f& p1, const cv::Point2f& p2, float tol)
{
    const cv::Point2f d1 = p1 - p0;
    const cv::Point2f d2 = p2 - p1;
    // The cross product is twice the area of the triangle, not a distance, so it grows with the
    // segment lengths: (0, 0), (10, 0), (20, 1) gives 10. Coinciding neighbours give 0 and count
    // as collinear.
    return std::fabs(d1.x * d2.y - d1.y * d2.x) <= tol;
}

bool maskContains(const cv::Point2f& p, const cv::Mat& mask)
{
    if (mask.empty()) {
        return false;
    }
    // Bounds are checked on the rounded floats, before the conversion to int,
    // so that far-off or not-a-number points are rejected instead of overflowing.
    const float rx = roundf(p.x);
    const float ry = roundf(p.y);
    // The negated comparisons also catch values that are not a number. With 10 columns, x = 9.4
    // rounds to 9 and is inside, 9.5 rounds to 10 and is outside, and -0.4 rounds to zero and is
    // inside.
    if (!(rx >= 0.f) || !(ry >= 0.f) || rx >= static_cast<float>(mask.cols) || ry >= static_cast<float>(mask.rows)) {
        return false;
    }
    const cv::Point ip(static_cast<int>(rx), static_cast<int>(ry));
    return mask.at<uchar>(ip) != 0;
}

std::vector<cv::Point2f>& removeDuplicatePoints(std::vector<cv::Point2f>& pts)
{
    size_t kept = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < kept; ++j) {
            if (pts[j] == pts[i]) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            // Compacts in place: kept never exceeds i, so no unread point is overwritten. A, B, A,
            // C becomes A, B, C with kept = 3. Equality is exact, so points that differ by
            // rounding both stay.
            pts[kept++] = pts[i];
        }
    }
    pts.resize(kept);
    return pts;
}

bool rectsIntersect(const cv::Rect& a, const cv::Rect& b, float)
{
    const cv::Rect i = a & b;
    // Rectangles that merely share an edge have an intersection of zero width or height and do not
    // count.
    return i.width > 0 && i.height > 0;
}

bool rectInsideRect(const cv::Rect2f& a, const cv::Rect2f& b)
{
    const float tol = 0.01f;
    const cv::Rect2f i = a & b;
    return std::fabs(i.x - a.x) <= tol && std::fabs(i.y - a.y) <= tol &&
           std::fabs((i.x + i.width) - (a.x + a.width)) <= tol && std::fabs((i.y + i.height) - (a.y + a.height)) <= tol;
}

OptionalLine lineThroughPoints(const cv::Point2f& p1, const cv::Point2f& p2)
{
    // The order of the points fixes the sign that signedDistanceToLine returns: from (0, 0) to (4,
    // 0) the line is (0, 4, 0) and the point (0, 3) gives +3; swapping the ends gives -3. Equal
    // points give the zero line.
    const float a = p2.y - p1.y;
    const float b = p1.x - p2.x;
    const float c = p2.x * p1.y - p1.x * p2.y;
    return OptionalLine(Line(a, b, c));
}

OptionalLine lineThroughPointWithDirection(const cv::Point2f& p, const cv::Point2f& dir)
{
    // dir must not be zero, as both components are divided by its length. The normal points
    // opposite to that of lineThroughPoints for the same travel direction: dir (1, 0) gives b =
    // -1.
    const double length = cv::norm(dir);
    const cv::Point2f normedDir(static_cast<float>(dir.x / length), static_cast<float>(dir.y / length));
    const float a = normedDir.y;
    const float b = -normedDir.x;
    const float c = normedDir.x * p.y - normedDir.y * p.x;
    return OptionalLine(Line(a, b, c));
}

float signedDistanceToLine(const cv::Point2f& p, const OptionalLine& line)
{
    Line l;
    line.get(l);
    return static_cast<float>((l.a * p.x + l.b * p.y + l.c) / l.norm);
}
