// Circle estimators and the affine-to-circle fit.
#include "geometry/CircleFit.h"

#include <cmath>
#include <cstddef>

#include "core/MemoryPool.h"
#include "geometry/PointHelpers.h"

namespace {

// In squared distance, so a point stops pulling once it lies more than about 0.0265 (the root of
// 0.0007) from the circle. On the unit circle of fitAffineToCircle that is 2.65 % of the radius,
// about 5.3 pixels for a radius of 200; in raw pixel coordinates the same cap would switch off
// nearly all points.
constexpr float kResidualCap = 0.0007f;
constexpr float kGradientStep = 1e-6f;

// The loss, gradient and descent over a run of points, so that the fit can
// run them on its pooled list of normalised points.
float lossOver(const AffineParams& m, const cv::Point2f* pts, std::size_t n, const Circle& circle)
{
    if (n == 0) return 0.f;
    float sum = 0.f;
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2f& p = pts[i];
        const cv::Point2f q(m.a * p.x + m.b * p.y + m.tx, m.c * p.x + m.d * p.y + m.ty);
        const float e = pointNorm(q - circle.center) - circle.radius;
        // A capped point adds the same constant before and after a small move, so it drops out of
        // the gradient but still counts in n. fmin also turns a NaN residual into the cap.
        sum += std::fmin(e * e, kResidualCap);
    }
    return sum / static_cast<float>(n);
}

AffineParams gradientOver(const AffineParams& model, const cv::Point2f* pts, std::size_t n, const Circle& circle)
{
    // Shared by all six differences, so one gradient costs seven passes over the points.
    const float l0 = lossOver(model, pts, n, circle);
    float AffineParams::*const components[] = {&AffineParams::a, &AffineParams::b,  &AffineParams::c,
                                               &AffineParams::d, &AffineParams::tx, &AffineParams::ty};
    // Starts with the identity's ones in a and d; the loop must therefore overwrite every
    // component.
    AffineParams gradient;
    for (float AffineParams::*k : components) {
        // A fresh copy each time, so that only one component is displaced.
        AffineParams moved = model;
        moved.*k += kGradientStep;
        gradient.*k = (lossOver(moved, pts, n, circle) - l0) / kGradientStep;
    }
    return gradient;
}

void descendOver(AffineParams& model, const cv::Point2f* pts, std::size_t n, const Circle& circle, int steps,
                 float rate)
{
    if (n == 0) return;
    for (int step = 0; step < steps; ++step) {
        // Taken once before any component moves, so all six updates start from the same model.
        const AffineParams g = gradientOver(model, pts, n, circle);
        model.a -= rate * g.a;
        model.b -= rate * g.b;
        model.c -= rate * g.c;
        model.d -= rate * g.d;
        model.tx -= rate * g.tx;
        model.ty -= rate * g.ty;
    }
}

}  // namespace

Circle circleFromThreePoints(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3)
{
    // p2 equal to p3 is left to the determinant below, whose terms then cancel.
    if (p1 == p2 || p1 == p3) return Circle();
    const float x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
    // Four times the signed triangle area. For (0,0), (2,0), (0,2) it is 8, and the sums below
    // give the centre (8/8, 8/8) = (1, 1).
    const float d = 2.f * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (std::fabs(d) < 1e-6f) return Circle();
    const float s1 = x1 * x1 + y1 * y1;
    const float s2 = x2 * x2 + y2 * y2;
    const float s3 = x3 * x3 + y3 * y3;
    Circle circle;
    circle.center.x = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    circle.center.y = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    circle.radius = pointNorm(circle.center - p1);
    return circle;
}

Circle fitCircleLeastSquares(const std::vector<cv::Point2f>& pts)
{
    const int n = static_cast<int>(pts.size());
    if (n < 3) return Circle();
    cv::Mat A(n, 3, CV_32F);
    cv::Mat b(n, 1, CV_32F);
    for (int i = 0; i < n; ++i) {
        const cv::Point2f& p = pts[static_cast<std::size_t>(i)];
        A.at<float>(i, 0) = 2.f * p.x;
        A.at<float>(i, 1) = 2.f * p.y;
        // Each row states 2·x·cx + 2·y·cy − q = x² + y² with q = cx² + cy² − r², which makes the
        // circle equation linear in cx, cy and q.
        A.at<float>(i, 2) = -1.f;
        b.at<float>(i, 0) = p.x * p.x + p.y * p.y;
    }
    cv::Mat x;
    if (!cv::solve(A, b, x, cv::DECOMP_NORMAL)) return Circle();
    const float x0 = x.at<float>(0), x1 = x.at<float>(1), x2 = x.at<float>(2);
    const float squared = x0 * x0 + x1 * x1 - x2;
    // The negated comparison rejects NaN as well as negative values.
    if (!(squared >= 0.f) || !std::isfinite(squared)) return Circle();
    Circle circle;
    circle.center = {x0, x1};
    circle.radius = sqrtf(squared);
    return circle;
}

Circle fitCircleRobust(const std::vector<cv::Point2f>& pts, float ratio, std::vector<char>& mask)
{
    const std::size_t n = pts.size();
    Circle best;
    std::size_t bestCount = 0;
    // Done before the size check, so that mask matches pts even when no circle is tried.
    mask.assign(n, 0);
    if (n < 3) return best;
    // For n = 10 this is 3: the triples are (0,3,6), (1,4,7), (2,5,8). Point 9 defines no circle
    // but is still tested as an inlier.
    const std::size_t third = n / 3;
    PoolVector<char> this_inliers;
    for (std::size_t i = 0; i < third; ++i) {
        const Circle circle = circleFromThreePoints(pts[i], pts[i + third], pts[i + 2 * third]);
        this_inliers.assign(n, 0);
        std::size_t count = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // A failed triple has radius 0, and 0 is never greater than a distance, so it gathers
            // no inliers and cannot be kept.
            if (ratio * circle.radius > std::fabs(pointNorm(pts[j] - circle.center) - circle.radius)) {
                this_inliers[j] = 1;
                ++count;
            }
        }
        // Strict, so the earliest triple wins a tie.
        if (count > bestCount) {
            best = circle;
            bestCount = count;
            mask.assign(this_inliers.begin(), this_inliers.end());
        }
    }
    return best;
}

float affineCircleLoss(const AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle)
{
    return lossOver(model, pts.data(), pts.size(), circle);
}

AffineParams affineLossGradient(const AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle)
{
    return gradientOver(model, pts.data(), pts.size(), circle);
}

void descendAffineParams(AffineParams& model, const std::vector<cv::Point2f>& pts, const Circle& circle, int steps,
                         float rate)
{
    descendOver(model, pts.data(), pts.size(), circle, steps, rate);
}

cv::Matx23d fitAffineToCircle(const std::vector<cv::Point2f>& pts, const Circle& circle)
{
    const float r = circle.radius;
    if (r == 0.f || !std::isfinite(r)) return cv::Matx23d(1, 0, 0, 0, 1, 0);
    Circle normCircle;
    normCircle.radius = 1.f;
    PoolVector<cv::Point2f> norm_pts;
    norm_pts.reserve(pts.size());
    for (const cv::Point2f& p : pts) norm_pts.push_back((p - circle.center) / r);

    AffineParams model;
    descendOver(model, norm_pts.data(), norm_pts.size(), normCircle, 100, 0.3f);
    descendOver(model, norm_pts.data(), norm_pts.size(), normCircle, 10, 0.03f);

    const double rd = r, cx = circle.center.x, cy = circle.center.y;
    const cv::Matx33d scaleBack(rd, 0, cx, 0, rd, cy, 0, 0, 1);
    const cv::Matx33d affine(model.a, model.b, model.tx, model.c, model.d, model.ty, 0, 0, 1);
    const cv::Matx33d scale(1.0 / rd, 0, 0, 0, 1.0 / rd, 0, 0, 0, 1);
    const cv::Matx33d shift(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
    const cv::Matx33d transMat = scaleBack * affine * scale * shift;
    return cv::Matx23d(transMat(0, 0), transMat(0, 1), transMat(0, 2), transMat(1, 0), transMat(1, 1), transMat(1, 2));
}
