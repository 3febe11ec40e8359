// Registration window: transforms from the caller's mapping, corrections,
// bound tests and the overlap of the online and reference images.
#include "geometry/RegistrationWindow.h"

#include <algorithm>

#include "geometry/PointHelpers.h"

namespace {

// Top-left, top-right, bottom-right, bottom-left: the order of the window's corners.
void rectCorners(const cv::Rect2f& rect, cv::Point2f (&out)[4])
{
    // The corners run round the outline, so neighbours in out share an edge: a rect at (10, 20) of
    // size 30×40 gives (10, 20), (40, 20), (40, 60), (10, 60).
    const cv::Point2f tl = rect.tl();
    out[0] = tl;
    out[1] = cv::Point2f(tl.x + rect.width, tl.y);
    out[2] = rect.br();
    out[3] = cv::Point2f(tl.x, tl.y + rect.height);
}

// A host may hand back any matrix; one that is not 2×3 single-channel would
// make the conversion throw, so it counts as the singular (all-zero) transform.
cv::Matx23d localTransformFrom(const cv::Mat& reg_M)
{
    // An empty default matrix has dims 0 and stops at the first test, before its rows and columns
    // matter.
    if (reg_M.dims != 2 || reg_M.rows != 2 || reg_M.cols != 3 || reg_M.channels() != 1) {
        return cv::Matx23d::zeros();
    }
    cv::Mat values;
    // Brings any depth to double, since the constructor below reads six doubles row by row through
    // the raw pointer and copies them.
    reg_M.convertTo(values, CV_64F);
    return cv::Matx23d(values.ptr<double>());  // a fresh matrix: continuous
}

// The translation by the window's top-left corner followed by refToOnline.
void updateLocalToOnline(RegistrationWindow& w)
{
    // Reads refRect and refToOnline, so both must be current. Starting from a new transform keeps
    // the translation of an earlier call from being added again.
    const cv::Point2f tl = w.refRect.tl();
    w.localToOnline = AffineTransform();
    w.localToOnline.translateAffine(cv::Point2d(tl.x, tl.y));
    w.localToOnline.composeAffineInPlace(w.refToOnline.matrix());
}

void updateCornersAndBox(RegistrationWindow& w)
{
    cv::Point2f refCorners[4];
    rectCorners(w.refRect, refCorners);
    for (int i = 0; i < 4; ++i) {
        w.corners[i] = w.refToOnline.transformPoint(refCorners[i]);
    }
    w.onlineRect = boundingBoxOfCorners(w.corners);
}

}  // namespace

void RegistrationMapping::toReferencePoints(const std::vector<cv::Point2f>& onlinePoints,
                                            std::vector<cv::Point2f>& refPoints)
{
    // refPoints must be a different vector from onlinePoints, because assign overwrites it before
    // the first input is read. A point that toReference leaves unwritten stays (0, 0).
    refPoints.assign(onlinePoints.size(), cv::Point2f(0.f, 0.f));
    for (size_t i = 0; i < onlinePoints.size(); ++i) {
        toReference(onlinePoints[i], &refPoints[i]);
    }
}

void RegistrationMapping::toOnlinePoints(const std::vector<cv::Point2f>& refPoints,
                                         std::vector<cv::Point2f>& onlinePoints)
{
    onlinePoints.assign(refPoints.size(), cv::Point2f(0.f, 0.f));
    for (size_t i = 0; i < refPoints.size(); ++i) {
        toOnline(refPoints[i], &onlinePoints[i]);
    }
}

RegistrationMapping::~RegistrationMapping() = default;

void RegistrationWindow::setRefRect(const cv::Rect2f& rect, RegistrationMapping& mapping)
{
    refRect = rect;
    computeTransforms(mapping);
}

void RegistrationWindow::computeTransforms(RegistrationMapping& mapping)
{
    // One affine serves the whole window, taken at its middle: a rect at (10, 20) of size 30×40
    // asks the mapping at (25, 40). Only the returned matrix places the window; onlineLoc is not
    // read afterwards.
    const cv::Point2f refLoc = (refRect.tl() + refRect.br()) / 2.f;
    cv::Point2f onlineLoc(0.f, 0.f);
    const cv::Mat reg_M = mapping.toOnline(refLoc, &onlineLoc);
    refToOnline = AffineTransform(localTransformFrom(reg_M));
    onlineToRef = refToOnline.invertAffine();
    updateLocalToOnline(*this);
    updateCornersAndBox(*this);
}

void RegistrationWindow::applyAffine(const cv::Matx23d& a)
{
    // With tl (10, 20) and a doubling both axes, an online point that mapped to (13, 20) passes
    // through (3, 0) and (6, 0) and now maps to (16, 20), while one that mapped to tl stays. Calls
    // accumulate until computeTransforms starts again from the mapping.
    const cv::Point2f tl = refRect.tl();
    onlineToRef.translateAffine(cv::Point2d(-tl.x, -tl.y));
    onlineToRef.composeAffineInPlace(a);
    onlineToRef.translateAffine(cv::Point2d(tl.x, tl.y));
    // Inverted only after all three steps; the two updates below read refToOnline and would
    // otherwise place the window without the correction.
    refToOnline = onlineToRef.invertAffine();
    updateLocalToOnline(*this);
    updateCornersAndBox(*this);
}

bool RegistrationWindow::insideBounds(const cv::Rect2f& refBounds, const cv::Rect2f& onlineBounds) const
{
    return rectInsideRect(refRect, refBounds) && rectInsideRect(onlineRect, onlineBounds);
}

cv::Rect2f boundingBoxOfCorners(const cv::Point2f (&corners)[4])
{
    // Starting from a real corner rather than 0 keeps boxes that lie wholly at negative or
    // positive coordinates tight. Four equal points give a box of zero width and height.
    float minX = corners[0].x;
    float maxX = corners[0].x;
    float minY = corners[0].y;
    float maxY = corners[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    return cv::Rect2f(minX, minY, maxX - minX, maxY - minY);
}

void computeOverlapRegions(RegistrationMapping& mapping, const cv::Rect& onlineImage, const cv::Rect& refImage,
                           cv::Rect2f& onlineRegion, cv::Rect2f& refRegion)
{
    cv::Point2f onlineCorners[4];
    rectCorners(cv::Rect2f(0.f, 0.f, static_cast<float>(onlineImage.width), static_cast<float>(onlineImage.height)),
                onlineCorners);
    cv::Point2f refCorners[4];
    for (int i = 0; i < 4; ++i) {
        refCorners[i] = cv::Point2f(0.f, 0.f);
        mapping.toReference(onlineCorners[i], &refCorners[i]);
    }
    // Example: a 100×80 online image shifted by (50, 10) covers (50, 10) size 100×80; a 120×200
    // reference clips that to 70×80, which maps back to (0, 0) size 70×80. Under a rotation the
    // box also takes in reference area outside the online image.
    refRegion = boundingBoxOfCorners(refCorners);
    refRegion &= cv::Rect2f(refImage);

    // Without any overlap the intersection is the zero rectangle, so all four corners are (0, 0)
    // and the online box has no area either, provided the mapping answers equal points equally.
    rectCorners(refRegion, refCorners);
    for (int i = 0; i < 4; ++i) {
        onlineCorners[i] = cv::Point2f(0.f, 0.f);
        mapping.toOnline(refCorners[i], &onlineCorners[i]);
    }
    onlineRegion = boundingBoxOfCorners(onlineCorners);
    onlineRegion &= cv::Rect2f(onlineImage);
}
