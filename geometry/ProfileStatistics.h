// Small statistics of the image toolkit: a double-threshold (hysteresis)
// classification of a 1-D profile, the runs of set flags in such a
// classification, a percentile of the 8-bit pixels under a mask, and a
// weighted mean shift of a centre within a radius. Single precision except
// for the percentile's index.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "core/MemoryPool.h"

// The passes meanShiftCenter makes at most: with weights of both signs the
// centre can jump between two places for ever.
constexpr int kMeanShiftMaxPasses = 1000;

// flags (resized to values) = 1 for every value ≥ high and for every value
// ≥ low joined to one through neighbours ≥ low; 0 elsewhere.
void hysteresisThreshold(const std::vector<float>& values, float high, float low, std::vector<char>& flags);

// runs (cleared first) = the runs of consecutive set flags as {first, last},
// widened by one index on each side within bounds. Any non-zero flag counts
// as set, so a value other than 0 or 1 cannot stall the scan.
void findFlagRuns(const std::vector<char>& flags, std::vector<PoolVector<int>>& runs);

// The percent percentile (index round((count − 1) · percent / 100), halves away
// from zero) of the pixels of an 8-bit single-channel image where the mask,
// 8-bit single-channel of the same size, is non-zero; an empty mask takes every
// pixel. percent is clamped to 0 … 100, and a percent that is not a number
// counts as 0. 0.0 for another image or mask type, a mask of another size, or
// when no pixel qualifies.
double maskedPercentile(const cv::Mat& image, double percent, const cv::Mat& mask);

// Moves center to the weighted mean of the points within radius (the circle's
// edge included) until it no longer moves, no point lies within the radius, or
// kMeanShiftMaxPasses passes are made. Returns the selection of the last pass
// (1 = within the radius). A point without a weight (weights shorter than pts)
// weighs 0.
PoolVector<char> meanShiftCenter(const std::vector<cv::Point2f>& pts, const std::vector<float>& weights,
                                 cv::Point2f& center, float radius);
