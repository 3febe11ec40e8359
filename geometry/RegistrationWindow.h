// Registration between the online image of a board and its reference image:
// the mapping a caller supplies, one reference window with its local transforms
// and its corners in the online image, and the overlap of the two images.
// Transforms are held in double; points and rectangles are float image coordinates.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/AffineTransform.h"

// The caller's model of how the online image lies over the reference image.
// The library implements none; it only calls the single-point conversions.
// The batch conversions have bodies of their own, so that a host needs to
// implement only toReference and toOnline. The object is the caller's: the
// operations below use it through a reference and never keep or delete it.
class RegistrationMapping {
public:
    // Each online point converted by toReference; the matrices are dropped.
    virtual void toReferencePoints(const std::vector<cv::Point2f>& onlinePoints, std::vector<cv::Point2f>& refPoints);

    // Writes the reference point that corresponds to onlinePoint. The
    // returned matrix plays no part here.
    virtual cv::Mat toReference(cv::Point2f onlinePoint, cv::Point2f* refPoint) = 0;

    // Each reference point converted by toOnline; the matrices are dropped.
    virtual void toOnlinePoints(const std::vector<cv::Point2f>& refPoints, std::vector<cv::Point2f>& onlinePoints);

    // Writes the online point that corresponds to refPoint and returns the
    // local affine transform (reference -> online) that holds there, as a 2×3
    // single-channel matrix of any depth.
    virtual cv::Mat toOnline(cv::Point2f refPoint, cv::Point2f* onlinePoint) = 0;

    // Declared last so that the four conversions keep their slot order.
    virtual ~RegistrationMapping();
};

// One rectangular window of the reference image and where it lies in the
// online image. Filled by setRefRect, then changed only by applyAffine; both
// recompute corners and onlineRect from the transforms.
struct RegistrationWindow {
    cv::Rect2f refRect;      // the window, reference coordinates
    cv::Rect2f onlineRect;   // bounding box of corners
    cv::Point2f corners[4];  // refRect's top-left, top-right, bottom-right, bottom-left under refToOnline
    AffineTransform refToOnline;
    AffineTransform onlineToRef;    // the inverse of refToOnline
    AffineTransform localToOnline;  // window-local (origin at refRect's top-left) -> online

    // Stores rect, then computeTransforms(mapping).
    void setRefRect(const cv::Rect2f& rect, RegistrationMapping& mapping);

    // Takes refToOnline from the mapping at the centre of refRect and derives
    // the rest from it. A matrix the mapping returns in any other shape than
    // 2×3 single-channel counts as the all-zero transform, as a singular one
    // does: its inverse is all zeros too and every corner lands on (0, 0).
    void computeTransforms(RegistrationMapping& mapping);

    // Composes the correction a, given in reference coordinates about refRect's
    // top-left corner tl: onlineToRef becomes T(tl) · a · T(−tl) · onlineToRef,
    // and refToOnline its inverse.
    void applyAffine(const cv::Matx23d& a);

    // Whether refRect lies inside refBounds and onlineRect inside onlineBounds,
    // each within 0.01 on every edge.
    bool insideBounds(const cv::Rect2f& refBounds, const cv::Rect2f& onlineBounds) const;
};

// The smallest axis-aligned rectangle holding all four points (a rotated
// window's box, where the corners of one diagonal may share a coordinate).
cv::Rect2f boundingBoxOfCorners(const cv::Point2f (&corners)[4]);

// refRegion: the part of refImage that the online image covers; onlineRegion:
// that part mapped back and clipped to onlineImage. The online image is taken
// in its own frame: its corners are (0, 0) to (width, height) whatever its x
// and y, while the final clip uses onlineImage as given.
void computeOverlapRegions(RegistrationMapping& mapping, const cv::Rect& onlineImage, const cv::Rect& refImage,
                           cv::Rect2f& onlineRegion, cv::Rect2f& refRegion);
