// The three ways the conversion turns float pixels into integer pixels. Which
// one a path uses is part of the converted result, so each is named:
//   halves to even       hole contours, step and window rectangles (OpenCV's rounding)
//   halves away from 0   piece contours and label look-ups (roundf)
//   truncation           rank areas, of value + 0.5 toward zero
// Stored coordinates are outside input: each value is first bounded to
// +-kPixelLimit (NaN to -kPixelLimit), so the conversion to int is always
// defined and the drawing code never meets coordinates near the int range.
#pragma once

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

// Far beyond any panel image, far inside the range OpenCV draws with.
constexpr float kPixelLimit = float(1 << 28);

inline float boundedPixel(float v) { return std::max(-kPixelLimit, std::min(v, kPixelLimit)); }

inline int roundHalfToEven(float v) { return static_cast<int>(std::nearbyint(boundedPixel(v))); }

inline int roundHalfAwayFromZero(float v) { return static_cast<int>(std::roundf(boundedPixel(v))); }

inline int truncateTowardZero(float v) { return static_cast<int>(boundedPixel(v)); }

inline cv::Point roundHalfToEven(const cv::Point2f& p) { return cv::Point(roundHalfToEven(p.x), roundHalfToEven(p.y)); }

inline cv::Point roundHalfAwayFromZero(const cv::Point2f& p)
{
    return cv::Point(roundHalfAwayFromZero(p.x), roundHalfAwayFromZero(p.y));
}
