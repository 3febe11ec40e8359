// Straight lines in the implicit form a·x + b·y + c = 0, a line that may be
// missing, and the operations on them. Coefficients are never normalised: each
// tolerance below is an absolute bound on the unnormalised coefficients.
#pragma once

#include <opencv2/core.hpp>

struct Line {
    double a;
    double b;
    double c;
    double norm;  // √(a² + b²) at construction; changing a coefficient later leaves it as it was

    Line();  // the zero line, norm 0
    Line(double a, double b, double c);

    // |a·x + b·y + c| / norm. The zero line gives 0/0; callers that may hold a
    // degenerate line test norm themselves.
    double distance(double x, double y) const;

    // axis 0: value is x, solves for y; axis 1: value is y, solves for x. The
    // given coordinate is written before the test, even when solving fails.
    // A line parallel to the sought axis (within 1e-5) solves only for the value
    // it passes through, and then writes 0 for the other coordinate.
    // axis 2 returns false; any other axis returns true; neither writes anything.
    bool solve(double* x, double* y, double value, int axis) const;
};

struct OptionalLine {
    bool valid;  // whether line holds a line
    Line line;   // the zero line while valid is false

    OptionalLine();  // invalid, the zero line
    OptionalLine(const Line& line);

    bool isValid() const;

    // False with out untouched when invalid.
    bool get(Line& out) const;

    // −1.0 when invalid.
    double distance(double x, double y) const;
    double distance(const cv::Point2f& p) const;

    // Solves the held line, valid or not.
    bool solve(double* x, double* y, double value, int axis) const;
};

// v = (vx, vy, x0, y0), the layout cv::fitLine gives for 2-D points.
Line lineFromDirection(const cv::Vec4d& v);

// Always valid; two equal points give the zero line.
OptionalLine lineFromPoints(const cv::Point& p1, const cv::Point& p2);

// Invalid for fewer than two points, or for input cv::fitLine does not accept.
OptionalLine fitLineToPoints(cv::InputArray points, int distType, double param, double reps, double aeps);

// False for an invalid line or for lines parallel within 1e-5 (corner untouched).
bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2d& corner);
bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2f& corner2d);

// The line through p perpendicular to srcline; false (dstline untouched) when srcline is invalid.
bool perpendicularLine(const OptionalLine& srcline, const cv::Point2d& p, OptionalLine& dstline);

// |a1·b2 − a2·b1| < tol and |a1·a2 + b1·b2| < tol respectively, on the
// unnormalised coefficients; false when either line is invalid.
bool areParallel(const OptionalLine& line1, const OptionalLine& line2, double tol);
bool arePerpendicular(const OptionalLine& line1, const OptionalLine& line2, double tol);
