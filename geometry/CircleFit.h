// Circles fitted to image points (through three points, algebraic least
// squares, and a robust fit over evenly spaced point triples), and the affine
// transform that moves a point set onto a given circle by gradient descent on
// a capped squared-residual loss. Single precision unless stated otherwise.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

// The default circle (centre at the origin, radius 0) is also "no circle".
struct Circle {
    cv::Point2f center = {0.f, 0.f};
    float radius = 0.f;
};

// x' = a·x + b·y + tx, y' = c·x + d·y + ty; the defaults form the identity.
// A loss gradient is held in one as well, component for component.
struct AffineParams {
    float a = 1.f;
    float b = 0.f;
    float c = 0.f;
    float d = 1.f;
    float tx = 0.f;
    float ty = 0.f;
};

// The circumcircle; the default circle when p1 equals p2 or p3 exactly, or when
// the points are collinear within 1e-6 of the doubled signed area.
Circle circleFromThreePoints(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3);

// The algebraic least-squares circle over the normal equations. The default
// circle for fewer than 3 points, when the solver finds the system singular
// (collinear points) and when the fit gives no real radius.
Circle fitCircleLeastSquares(const std::vector<cv::Point2f>& pts);

// Tries the circles through the point triples (i, i + n/3, i + 2n/3) for
// i < n/3 and keeps the first with the most inliers, points whose distance from
// the circle is strictly below ratio·radius. mask gets one entry per point:
// 1 for an inlier of the kept circle, 0 otherwise (all 0 when none is kept).
Circle fitCircleRobust(const std::vector<cv::Point2f>& pts, float ratio, std::vector<char>& mask);

// The mean over pts of min(e², 0.0007), e the distance of the moved point from
// the circle; 0 for no points. The cap ends the pull of far points.
float affineCircleLoss(const AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle);

// The forward-difference gradient of the loss with step 1e-6, in float: coarse
// where the loss is large against the step, and kept so.
AffineParams affineLossGradient(const AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle);

// steps times: every component of model moves by −rate × its gradient.
// Nothing happens for no points.
void descendAffineParams(AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle, int steps,
                         float rate);

// The affine transform, in the coordinates of pts, that moves them onto the
// circle: points normalised to the unit circle, 100 steps at rate 0.3 and 10 at
// 0.03, then composed back in double. The identity for a circle of radius 0
// (or a radius that is not a finite number), which has no normalised frame.
cv::Matx23d fitAffineToCircle(const std::vector<cv::Point2f>& pts, const Circle& circle);
