// One 2-D affine transform, (x, y) -> (a00·x + a01·y + a02, a10·x + a11·y + a12),
// with its constructions from corresponding points, inverse and compositions.
// "Compose m1 with m2" always means m1 first, then m2: m2 · [m1; 0 0 1].
#pragma once

#include <vector>

#include <opencv2/core.hpp>

class AffineTransform {
public:
    cv::Matx23d m;  // row 0 = (a00, a01, a02), row 1 = (a10, a11, a12)

    AffineTransform();  // identity
    AffineTransform(const cv::Matx23d& m);

    // The transform mapping src[i] to dst[i]: a translation for one pair, a
    // similarity for two, the exact affine for three, a RANSAC fit for more.
    // Empty or unequal lists give the identity; an estimate that fails (empty,
    // all zero, or not finite) falls back to the mean translation.
    AffineTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

    // The mean translation from src to dst; the flag only selects this constructor.
    AffineTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, bool);

    cv::Matx23d matrix() const;

    // A singular transform inverts to all zeros.
    AffineTransform invertAffine() const;

    // m2 · [m1; 0 0 1]; the held matrix plays no part.
    cv::Matx23d composeAffine(const cv::Matx23d& m1, const cv::Matx23d& m2) const;

    // The held transform followed by t.
    void composeAffineInPlace(const cv::Matx23d& t);

    // Computed in double, narrowed to float.
    cv::Point2f transformPoint(const cv::Point2f& p) const;

    // A translation applied after the held transform.
    void translateAffine(const cv::Point2d& t);

    // The similarity mapping segment src[0]–src[1] onto dst[0]–dst[1].
    // REQUIRES: both lists hold at least two points; only the first two are read.
    cv::Matx23d similarityFromSegments(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) const;
};
