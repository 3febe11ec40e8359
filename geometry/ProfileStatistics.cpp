// Hysteresis classification, flag runs, masked percentiles and the mean shift.
#include "geometry/ProfileStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <deque>

namespace {

// The index-th smallest of the qualifying pixels, by a histogram of the 256
// values rather than a sort: the same value, in one pass.
double nthSmallest(const std::array<std::size_t, 256>& histogram, std::size_t index)
{
    std::size_t seen = 0;
    for (std::size_t value = 0; value < histogram.size(); ++value) {
        seen += histogram[value];
        // seen counts the pixels up to and including value, so the first value to push it past
        // index holds that rank. For pixels 5, 5, 9, index 1 gives 5 and index 2 gives 9.
        if (seen > index) return static_cast<double>(value);
    }
    return 0.0;
}

}  // namespace

void hysteresisThreshold(const std::vector<float>& values, float high, float low, std::vector<char>& flags)
{
    const std::size_t n = values.size();
    flags.assign(n, 0);
    if (n == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] >= high) flags[i] = 1;
    }
    // The end checks below read flags[1] and flags[n - 2], which need at least two values.
    if (n == 1) return;

    // Breadth first from the strong values; each index is queued only while
    // its flag is 0, so the queue ends.
    std::deque<std::size_t> seed;
    if (flags[0] && !flags[1]) seed.push_back(1);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!flags[i]) continue;
        if (!flags[i - 1]) seed.push_back(i - 1);
        if (!flags[i + 1]) seed.push_back(i + 1);
    }
    if (flags[n - 1] && !flags[n - 2]) seed.push_back(n - 2);
    while (!seed.empty()) {
        const std::size_t s = seed.front();
        seed.pop_front();
        // Also drops a value that is not a number, so growth stops there. With high 5, low 3 and
        // values 1, 3, 4, 6, 2, the 6 queues indices 2 and 4; 4 is dropped, 2 is set and queues 1,
        // which is set in turn, and 0 is dropped.
        if (!(values[s] >= low)) continue;
        // An index can be queued twice, once from each side; the second visit just sets the same
        // flag again.
        flags[s] = 1;
        if (s > 0 && !flags[s - 1]) seed.push_back(s - 1);
        if (s + 1 < n && !flags[s + 1]) seed.push_back(s + 1);
    }
}

void findFlagRuns(const std::vector<char>& flags, std::vector<PoolVector<int>>& runs)
{
    runs.clear();
    const int n = static_cast<int>(flags.size());
    int i = 0;
    while (i < n) {
        while (i < n && flags[static_cast<std::size_t>(i)] == 0) ++i;
        if (i == n) break;
        const int first = i;
        while (i < n && flags[static_cast<std::size_t>(i)] != 0) ++i;
        runs.push_back(PoolVector<int>{first, i - 1});
    }
    // Widening waits until the scan is over and does not merge runs, so close neighbours can
    // overlap: flags 0 1 0 1 0 give {1, 1} and {3, 3}, then {0, 2} and {2, 4}.
    for (PoolVector<int>& run : runs) {
        if (run[0] > 0) run[0] -= 1;
        if (run[1] < n - 1) run[1] += 1;
    }
}

double maskedPercentile(const cv::Mat& image, double percent, const cv::Mat& mask)
{
    if (image.type() != CV_8UC1) return 0.0;
    const bool everyPixel = mask.empty();
    if (!everyPixel && (mask.type() != CV_8UC1 || mask.size() != image.size())) return 0.0;

    std::array<std::size_t, 256> histogram{};
    std::size_t count = 0;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* pixels = image.ptr<uchar>(y);
        const uchar* masked = everyPixel ? nullptr : mask.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (masked != nullptr && masked[x] == 0) continue;
            ++histogram[pixels[x]];
            ++count;
        }
    }
    if (count == 0) return 0.0;
    // Not a number is handled first, because std::clamp would pass it through and the conversion
    // to an index below needs a finite value.
    const double clamped = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    // Ranks run from 0 to count - 1. With 4 pixels and 50 percent the position is 1.5, which
    // rounds to 2, the third smallest; no averaging of neighbouring values takes place.
    const double position = std::round(static_cast<double>(count - 1) * clamped * 0.01);
    const std::size_t index = std::min(static_cast<std::size_t>(position), count - 1);
    return nthSmallest(histogram, index);
}

PoolVector<char> meanShiftCenter(const std::vector<cv::Point2f>& pts, const std::vector<float>& weights,
                                 cv::Point2f& center, float radius)
{
    const std::size_t n = pts.size();
    const float r2 = radius * radius;
    PoolVector<char> selected(n, 0);
    for (int pass = 0; pass < kMeanShiftMaxPasses; ++pass) {
        cv::Point2f ave(0.f, 0.f);
        float wsum = 0.f;
        for (std::size_t i = 0; i < n; ++i) {
            const cv::Point2f diff = center - pts[i];
            // Comparing squares avoids a root for each point.
            if (r2 >= diff.x * diff.x + diff.y * diff.y) {
                const float weight = i < weights.size() ? weights[i] : 0.f;
                ave += pts[i] * weight;
                wsum += weight;
                selected[i] = 1;
            } else {
                selected[i] = 0;
            }
        }
        // Covers an empty circle as well as weights that are all zero or cancel out; returning
        // here keeps center where it is and avoids dividing by zero.
        if (wsum == 0.f) return selected;
        const cv::Point2f newCenter = ave / wsum;
        // Exact equality ends the search. Points (0, 0) and (2, 0) with weights 1 and 3, both in
        // reach, move center to (1.5, 0); the next pass gets the same mean and returns.
        if (newCenter == center) return selected;
        center = newCenter;
    }
    // Reached when the passes run out: center has already moved on, while selected still describes
    // the circle around its previous position.
    return selected;
}
