// Lines, optional lines and the line operations.
#include "geometry/Line.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// Below this a coefficient or a determinant counts as zero.
constexpr double kLineEps = 1e-5;

}  // namespace

Line::Line() : a(0.0), b(0.0), c(0.0), norm(0.0) {}

Line::Line(double a_, double b_, double c_) : a(a_), b(b_), c(c_), norm(std::sqrt(a_ * a_ + b_ * b_)) {}

double Line::distance(double x, double y) const { return std::fabs(a * x + b * y + c) / norm; }

bool Line::solve(double* x, double* y, double value, int axis) const
{
    if (axis == 2) {
        return false;
    }
    if (axis == 0) {
        *x = value;
        // For a vertical line b is 0 and the division further down would fail, so x is compared
        // with the line's own crossing instead. With 1·x + 0·y − 3 = 0, -c / a is 3: value 3
        // succeeds with y = 0, value 4 fails.
        if (std::fabs(b) < kLineEps) {
            // Vertical: every y fits if the line passes through x = value, none otherwise.
            if (std::fabs((-c / a) - value) < kLineEps) {
                *y = 0.0;
                return true;
            }
            return false;
        }
        *y = -(a * value + c) / b;
        return true;
    }
    if (axis == 1) {
        *y = value;
        // The mirror case: a horizontal line has no single x for a given y, so only the height it
        // runs at is accepted.
        if (std::fabs(a) < kLineEps) {
            if (std::fabs((-c / b) - value) < kLineEps) {
                *x = 0.0;
                return true;
            }
            return false;
        }
        *x = -(b * value + c) / a;
        return true;
    }
    return true;
}

OptionalLine::OptionalLine() : valid(false), line() {}

OptionalLine::OptionalLine(const Line& l) : valid(true), line(l) {}

bool OptionalLine::isValid() const { return valid; }

bool OptionalLine::get(Line& out) const
{
    if (!valid) {
        return false;
    }
    out = line;
    return true;
}

double OptionalLine::distance(double x, double y) const
{
    if (!valid) {
        return -1.0;
    }
    return line.distance(x, y);
}

double OptionalLine::distance(const cv::Point2f& p) const
{
    if (!valid) {
        return -1.0;
    }
    return distance(static_cast<double>(p.x), static_cast<double>(p.y));
}

// An invalid line holds the zero line, so for axis 0 or 1 the test compares against 0/0, which is
// not a number. The comparison fails and the result is false, but the given coordinate has been
// written by then.
bool OptionalLine::solve(double* x, double* y, double value, int axis) const { return line.solve(x, y, value, axis); }

Line lineFromDirection(const cv::Vec4d& v)
{
    const double vx = v[0];
    const double vy = v[1];
    const double x0 = v[2];
    const double y0 = v[3];
    // The normal (vy, -vx) is the direction turned by a right angle, and c is chosen so that (x0,
    // y0) gives exactly zero. Direction (1, 0) through (2, 3) gives 0·x − 1·y + 3 = 0, that is y =
    // 3.
    return Line(vy, -vx, vx * y0 - vy * x0);
}

OptionalLine lineFromPoints(const cv::Point& p1, const cv::Point& p2)
{
    const int dx = p1.x - p2.x;
    const int dy = p1.y - p2.y;
    return OptionalLine(lineFromDirection(cv::Vec4d(dx, dy, p1.x, p1.y)));
}

OptionalLine fitLineToPoints(cv::InputArray points, int distType, double param, double reps, double aeps)
{
    if (points.total() < 2) {
        return OptionalLine();
    }
    cv::Vec4d lineP;
    try {
        cv::fitLine(points, lineP, distType, param, reps, aeps);
    } catch (const cv::Exception&) {
        // A point set of the wrong shape or type: geometry reports no errors, it just has no line.
        return OptionalLine();
    }
    return OptionalLine(lineFromDirection(lineP));
}

bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2d& corner)
{
    Line first;
    Line second;
    if (!l1.get(first) || !l2.get(second)) {
        return false;
    }
    const double a1 = first.a, b1 = first.b, c1 = first.c;
    const double a2 = second.a, b2 = second.b, c2 = second.c;
    // The determinant grows with the norms of both lines, so the same angle between them can pass
    // or fail the bound depending on how the coefficients are scaled.
    const double det = a1 * b2 - a2 * b1;
    if (std::fabs(det) < kLineEps) {
        return false;
    }
    // An axis-parallel line gives one coordinate directly; solving from it keeps
    // that coordinate exact instead of passing it through the determinant.
    double x = 0.0;
    double y = 0.0;
    if (std::fabs(a1) < kLineEps) {
        y = -c1 / b1;
        // This is the second line solved for x with y = -c1 / b1 put in; the three branches below
        // follow the same pattern with the roles exchanged. For y = 2 as (0, 1, -2) and x = y as
        // (1, -1, 0), y is 2 and x is (2 − 0) / 1 = 2.
        x = (b2 * c1 / b1 - c2) / a2;
    } else if (std::fabs(a2) < kLineEps) {
        y = -c2 / b2;
        x = (b1 * c2 / b2 - c1) / a1;
    } else if (std::fabs(b1) < kLineEps) {
        x = -c1 / a1;
        y = (a2 * c1 / a1 - c2) / b2;
    } else if (std::fabs(b2) < kLineEps) {
        x = -c2 / a2;
        y = (a1 * c2 / a2 - c1) / b1;
    } else {
        // Cramer's rule gives y, then the first line gives x; a1 is known to be non-zero here. For
        // x + y − 4 = 0 and x − y − 2 = 0, det is -2, y = (-4 + 2) / -2 = 1 and x = 3.
        y = (c1 * a2 - c2 * a1) / det;
        x = (-b1 * y - c1) / a1;
    }
    corner = cv::Point2d(x, y);
    return true;
}

bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2f& corner2d)
{
    cv::Point2d corner;
    if (!intersectLines(l1, l2, corner)) {
        return false;
    }
    corner2d = cv::Point2f(static_cast<float>(corner.x), static_cast<float>(corner.y));
    return true;
}

bool perpendicularLine(const OptionalLine& srcline, const cv::Point2d& p, OptionalLine& dstline)
{
    Line src;
    if (!srcline.get(src)) {
        return false;
    }
    double a = 1.0;
    double b = 0.0;
    if (std::fabs(src.a) < kLineEps) {
        a = 1.0;
        b = 0.0;
    } else if (std::fabs(src.b) < kLineEps) {
        a = 0.0;
        b = 1.0;
    } else {
        a = 1.0;
        // This makes the dot product of the two normals zero: src.a · 1 + src.b · (-src.a /
        // src.b). For src with a = 2 and b = 4 through p = (3, 2), b is -0.5 and c is -3 + 1 = -2.
        b = -src.a / src.b;
    }
    const double c = -p.x * a - p.y * b;
    dstline = OptionalLine(Line(a, b, c));
    return true;
}

bool areParallel(const OptionalLine& line1, const OptionalLine& line2, double tol)
{
    Line l1;
    Line l2;
    if (!line1.get(l1) || !line2.get(l2)) {
        return false;
    }
    return std::fabs(l1.a * l2.b - l2.a * l1.b) < tol;
}

bool arePerpendicular(const OptionalLine& line1, const OptionalLine& line2, double tol)
{
    Line l1;
    Line l2;
    if (!line1.get(l1) || !line2.get(l2)) {
        return false;
    }
    return std::fabs(l1.a * l2.a + l1.b * l2.b) < tol;
}
