// Affine transforms: constructions, inverse, compositions and point mapping.
#include "geometry/AffineTransform.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

cv::Matx33d extendToFull(const cv::Matx23d& m)
{
    return cv::Matx33d(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), 0.0, 0.0, 1.0);
}

cv::Matx23d translation(double tx, double ty) { return cv::Matx23d(1.0, 0.0, tx, 0.0, 1.0, ty); }

// An estimate is unusable when the fit failed (empty), degenerated to nothing
// (all zero, as for collinear points) or ran into non-finite values. A sum of
// zero alone is no reason: a mirror such as [-1 0 0; 0 1 0] sums to zero.
bool isUsableEstimate(const cv::Mat& estimate)
{
    if (estimate.empty() || estimate.rows != 2 || estimate.cols != 3 || estimate.channels() != 1) {
        return false;
    }
    cv::Mat values;
    estimate.convertTo(values, CV_64F);
    if (!cv::checkRange(values)) {
        return false;
    }
    return cv::countNonZero(values) > 0;
}

cv::Point2f meanOffset(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst)
{
    cv::Point2f offset(0.f, 0.f);
    for (size_t i = 0; i < src.size(); ++i) {
        offset += dst[i] - src[i];
    }
    return offset / static_cast<float>(src.size());
}

}  // namespace

AffineTransform::AffineTransform() : m(cv::Matx23d::eye()) {}

AffineTransform::AffineTransform(const cv::Matx23d& m_) : m(m_) {}

AffineTransform::AffineTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst)
    : m(cv::Matx23d::eye())
{
    if (src.empty() || src.size() != dst.size()) {
        return;
    }
    if (src.size() == 1) {
        m(0, 2) = dst[0].x - src[0].x;
        m(1, 2) = dst[0].y - src[0].y;
        return;
    }
    if (src.size() == 2) {
        m = similarityFromSegments(src, dst);
        return;
    }
    cv::Mat estimate;
    try {
        if (src.size() == 3) {
            estimate = cv::getAffineTransform(src, dst);
        } else {
            estimate = cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10);
        }
    } catch (const cv::Exception&) {
        // Geometry reports no errors; a fit that cannot run counts as a failed fit.
        estimate.release();
    }
    if (isUsableEstimate(estimate)) {
        cv::Mat values;
        estimate.convertTo(values, CV_64F);
        m = cv::Matx23d(values.ptr<double>());
    } else {
        const cv::Point2f offset = meanOffset(src, dst);
        m(0, 2) = offset.x;
        m(1, 2) = offset.y;
    }
}

AffineTransform::AffineTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, bool)
    : m(cv::Matx23d::eye())
{
    if (src.empty() || src.size() != dst.size()) {
        return;
    }
    const cv::Point2f offset = meanOffset(src, dst);
    m(0, 2) = offset.x;
    m(1, 2) = offset.y;
}

cv::Matx23d AffineTransform::matrix() const { return m; }

AffineTransform AffineTransform::invertAffine() const
{
    // cv::Matx::inv yields all zeros for a singular matrix, which is what we hand on.
    const cv::Matx33d fullInv = extendToFull(m).inv(cv::DECOMP_LU);
    return AffineTransform(
        cv::Matx23d(fullInv(0, 0), fullInv(0, 1), fullInv(0, 2), fullInv(1, 0), fullInv(1, 1), fullInv(1, 2)));
}

cv::Matx23d AffineTransform::composeAffine(const cv::Matx23d& m1, const cv::Matx23d& m2) const
{
    return m2 * extendToFull(m1);
}

void AffineTransform::composeAffineInPlace(const cv::Matx23d& t) { m = composeAffine(m, t); }

cv::Point2f AffineTransform::transformPoint(const cv::Point2f& p) const
{
    const double x = p.x;
    const double y = p.y;
    return cv::Point2f(static_cast<float>(m(0, 0) * x + m(0, 1) * y + m(0, 2)),
                       static_cast<float>(m(1, 0) * x + m(1, 1) * y + m(1, 2)));
}

void AffineTransform::translateAffine(const cv::Point2d& t)
{
    m(0, 2) += t.x;
    m(1, 2) += t.y;
}

cv::Matx23d AffineTransform::similarityFromSegments(const std::vector<cv::Point2f>& src,
                                                    const std::vector<cv::Point2f>& dst) const
{
    const cv::Matx23d translate0 = translation(-src[0].x, -src[0].y);
    const cv::Matx23d translate1 = translation(dst[0].x, dst[0].y);
    const cv::Point2f srcP = src[1] - src[0];
    const cv::Point2f dstP = dst[1] - dst[0];
    const double ls = cv::norm(srcP);
    const double ld = cv::norm(dstP);
    if (ls == 0.0) {
        return composeAffine(translate0, translate1);
    }
    const double s = ld / ls;
    const cv::Matx23d transScale(s, 0.0, 0.0, 0.0, s, 0.0);
    double angle = 0.0;
    if (ld != 0.0) {
        // Rounding can carry the cosine of parallel segments just past ±1,
        // where acos has no value.
        const double cosine = std::clamp(srcP.ddot(dstP) / (ls * ld), -1.0, 1.0);
        angle = std::acos(cosine);
        if (srcP.cross(dstP) < 0.0) {
            angle = -angle;
        }
    }
    const cv::Matx23d transRotate(std::cos(angle), -std::sin(angle), 0.0, std::sin(angle), std::cos(angle), 0.0);
    cv::Matx23d trans = composeAffine(translate0, transScale);
    trans = composeAffine(trans, transRotate);
    trans = composeAffine(trans, translate1);
    return trans;
}
