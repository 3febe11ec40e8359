// Polyline tools: lengths, tangents, locating, resampling and smoothing.
#include "ReferenceLoader/PolylineTools.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <vector>

#include "geometry/PointHelpers.h"

namespace {

// A zero norm is replaced so that a degenerate direction becomes (0, 0), not NaN.
cv::Point2f unitVector(const cv::Point2f& d)
{
    float m = pointNorm(d);
    if (m == 0.0f) m = 0.00001f;
    return d / m;
}

// The segment lengths of p, followed by the arc length at each vertex when
// withStarts is set (lengths[n - 1 + i] for vertex i), in a list of the
// calling thread. Lines are converted by the hundred thousand, and these
// lists live for one call only: reusing one list per thread keeps them off
// the arena, which never reuses memory, so they cost no fresh pages and no
// turn at the arena's lock.
const std::vector<float>& segmentLengths(PointRun p, bool withStarts)
{
    thread_local std::vector<float> lengths;
    const std::size_t n = p.size;
    lengths.clear();
    if (n < 2) return lengths;
    lengths.resize(withStarts ? 2 * n - 1 : n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) lengths[i] = pointNorm(p[i + 1].p - p[i].p);
    if (withStarts) {
        float* const startOf = lengths.data() + (n - 1);
        startOf[0] = 0.0f;
        for (std::size_t i = 1; i < n; ++i) startOf[i] = startOf[i - 1] + lengths[i - 1];
    }
    return lengths;
}

// Direction at p from its neighbours; a neighbour farther than one pixel is
// replaced by the point at distance one towards it, so that a long segment
// does not outweigh a short one.
cv::Point2f tangentAt(const cv::Point2f& p, cv::Point2f pre, float preLength, cv::Point2f next, float nextLength)
{
    if (preLength > 1.0f) pre = p + (pre - p) / preLength;
    if (nextLength > 1.0f) next = p + (next - p) / nextLength;
    return unitVector(next - pre);
}

// The tangents of the line from its segment lengths L (segmentLengths).
// Closed lines of 2 or 3 points and lines under two points are left alone.
void tangentsFrom(Polyline& line, const float* L)
{
    auto& p = line.points;
    const std::size_t n = p.size();
    const bool closed = isClosedPolyline(line);
    if (n <= 1 || (closed && (n == 2 || n == 3))) return;
    if (n == 2) {
        const cv::Point2f d = unitVector(p[1].p - p[0].p);
        p[0].dir = d;
        p[1].dir = d;
        return;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        p[i].dir = tangentAt(p[i].p, p[i - 1].p, L[i - 1], p[i + 1].p, L[i]);
    }
    if (closed) {
        p[n - 1].dir = tangentAt(p[0].p, p[n - 2].p, L[n - 2], p[1].p, L[0]);
        p[0].dir = p[n - 1].dir;
    } else {
        p[0].dir = unitVector(p[1].p - p[0].p);
        p[n - 1].dir = unitVector(p[n - 1].p - p[n - 2].p);
    }
}

// length and maxSegmentLength of the line from its segment lengths L.
void lengthsFrom(Polyline& line, const float* L)
{
    line.length = 0;
    line.maxSegmentLength = 0;
    for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
        line.length += L[i];
        line.maxSegmentLength = std::max(line.maxSegmentLength, L[i]);
    }
}

// The move of p towards the chord pre–next: three eighths of its distance from it.
cv::Point2f calc(const cv::Point2f& p, const cv::Point2f& pre, const cv::Point2f& next)
{
    const cv::Point2f a = p - pre;
    const cv::Point2f b = next - p;
    cv::Point2f d = next - pre;
    const float m = pointNorm(d);
    if (m == 0.0f) return cv::Point2f(0, 0);
    d = d / m;
    const cv::Point2f normal(-d.y, d.x);
    const double c = static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    const double half = (c / m) / 2;
    cv::Point2f fix(static_cast<float>(normal.x * half), static_cast<float>(normal.y * half));
    return fix * 0.75f;
}

// The first of the largest, as std::max({x, y, z}) picks it (NaN included),
// in the form that compiles to branch-free max instructions in the scan.
inline float largestOfThree(float x, float y, float z)
{
    return std::max(std::max(x, y), z);  // each step keeps its left side unless it is below
}

// How far distanceToSegment may fall below the true distance: its foot may
// overshoot an end by its 0.001 tolerance, and its float line coefficients
// lose precision with the size of the coordinates (a float keeps about 1e-7
// of it). Both terms are kept well above those errors. size bounds
// |q.x| + |q.y| + |a.x| + |a.y| + |b.x| + |b.y| over the segments a–b it is
// used for; a larger size only measures more segments.
inline float measureSlack(float size) { return 0.002f + 1e-5f * size; }

// The squared distance of q from a box: no point of what the box holds is nearer.
inline float boxDistanceSquared(float minX, float maxX, float minY, float maxY, const cv::Point2f& q)
{
    const float dx = largestOfThree(minX - q.x, 0.0f, q.x - maxX);
    const float dy = largestOfThree(minY - q.y, 0.0f, q.y - maxY);
    return dx * dx + dy * dy;
}

// The first index in [begin, end) whose value is strictly the smallest, and
// begin when none is below infinity (all NaN or infinite).
inline std::size_t firstSmallest(const float* values, std::size_t begin, std::size_t end)
{
    std::size_t smallest = begin;
    float value = std::numeric_limits<float>::infinity();
    for (std::size_t i = begin; i < end; ++i) {
        if (values[i] < value) {
            value = values[i];
            smallest = i;
        }
    }
    return smallest;
}

}  // namespace

bool isClosedPolyline(const Polyline& line) { return isClosedPolyline(PointRun(line)); }

bool isClosedPolyline(PointRun p)
{
    return p.size >= 2 && p[0].p.x == p[p.size - 1].p.x && p[0].p.y == p[p.size - 1].p.y;
}

void computeLineLengths(Polyline& line) { lengthsFrom(line, segmentLengths(PointRun(line), false).data()); }

void computeTangents(Polyline& line) { tangentsFrom(line, segmentLengths(PointRun(line), false).data()); }

void computeTangentsAndLengths(Polyline& line)
{
    const float* const L = segmentLengths(PointRun(line), false).data();
    tangentsFrom(line, L);
    lengthsFrom(line, L);
}

void segmentBoxesOf(const Polyline& line, SegmentBoxes& boxes) { segmentBoxesOf(PointRun(line), boxes); }

void segmentBoxesOf(PointRun p, SegmentBoxes& boxes)
{
    const std::size_t segments = p.size < 2 ? 0 : p.size - 1;
    boxes.minX.resize(segments);
    boxes.maxX.resize(segments);
    boxes.minY.resize(segments);
    boxes.maxY.resize(segments);
    boxes.largest = p.size == 0 ? 0.0f : std::fabs(p[0].p.x) + std::fabs(p[0].p.y);
    for (std::size_t i = 0; i < segments; ++i) {
        const cv::Point2f& a = p[i].p;
        const cv::Point2f& b = p[i + 1].p;
        boxes.minX[i] = std::min(a.x, b.x);
        boxes.maxX[i] = std::max(a.x, b.x);
        boxes.minY[i] = std::min(a.y, b.y);
        boxes.maxY[i] = std::max(a.y, b.y);
        boxes.largest = std::max(boxes.largest, std::fabs(b.x) + std::fabs(b.y));
    }
    // A group box holds the boxes of its segments (min and max are exact), so
    // its distance from a point is never above theirs: a group out of reach
    // has no segment within reach. A NaN side of a segment's box is passed
    // over here; such a segment's distance is NaN and never wins.
    const std::size_t groups = (segments + kSegmentsPerGroup - 1) / kSegmentsPerGroup;
    boxes.groupMinX.resize(groups);
    boxes.groupMaxX.resize(groups);
    boxes.groupMinY.resize(groups);
    boxes.groupMaxY.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t begin = g * kSegmentsPerGroup;
        const std::size_t end = std::min(segments, begin + kSegmentsPerGroup);
        float minX = boxes.minX[begin], maxX = boxes.maxX[begin];
        float minY = boxes.minY[begin], maxY = boxes.maxY[begin];
        for (std::size_t i = begin + 1; i < end; ++i) {
            minX = std::min(minX, boxes.minX[i]);
            maxX = std::max(maxX, boxes.maxX[i]);
            minY = std::min(minY, boxes.minY[i]);
            maxY = std::max(maxY, boxes.maxY[i]);
        }
        boxes.groupMinX[g] = minX;
        boxes.groupMaxX[g] = maxX;
        boxes.groupMinY[g] = minY;
        boxes.groupMaxY[g] = maxY;
    }
}

PolylinePosition nearestOnPolyline(const Polyline& line, const cv::Point2f& q, float& distance)
{
    thread_local SegmentBoxes boxes;
    segmentBoxesOf(line, boxes);
    return nearestOnPolyline(line, boxes, q, distance);
}

PolylinePosition nearestOnPolyline(const Polyline& line, SegmentBoxes& boxes, const cv::Point2f& q, float& distance)
{
    return nearestOnPolyline(PointRun(line), boxes, q, distance);
}

PolylinePosition nearestOnPolyline(PointRun p, SegmentBoxes& boxes, const cv::Point2f& q, float& distance)
{
    const std::size_t n = p.size;
    if (n == 0) {
        distance = std::numeric_limits<float>::infinity();
        return PolylinePosition(-1, 0);
    }
    if (n == 1) {
        distance = pointNorm(q - p[0].p);
        return PolylinePosition(0, 0);
    }

    // The first segment at the smallest distance wins. Any one segment's
    // distance bounds that minimum from above, so a segment whose box lies
    // farther than it (by more than distanceToSegment can undercut the true
    // distance) cannot win and is not measured, nor is a group whose box lies
    // that far. The nearest segment box in the nearest group box is the guess
    // that gives the bound: which segment it is changes what is measured, not
    // what wins.
    const std::size_t segments = n - 1;
    const std::size_t groups = boxes.groupMinX.size();
    boxes.distances.resize(groups);
    float* const groupBox = boxes.distances.data();
    const float* const minX = boxes.minX.data();
    const float* const maxX = boxes.maxX.data();
    const float* const minY = boxes.minY.data();
    const float* const maxY = boxes.maxY.data();
    const float* const groupMinX = boxes.groupMinX.data();
    const float* const groupMaxX = boxes.groupMaxX.data();
    const float* const groupMinY = boxes.groupMinY.data();
    const float* const groupMaxY = boxes.groupMaxY.data();
    for (std::size_t g = 0; g < groups; ++g) {
        groupBox[g] = boxDistanceSquared(groupMinX[g], groupMaxX[g], groupMinY[g], groupMaxY[g], q);
    }
    const std::size_t guessGroup = firstSmallest(groupBox, 0, groups);
    const std::size_t groupBegin = guessGroup * kSegmentsPerGroup;
    const std::size_t groupEnd = std::min(segments, groupBegin + kSegmentsPerGroup);
    float segmentBox[kSegmentsPerGroup];
    for (std::size_t i = groupBegin; i < groupEnd; ++i) {
        segmentBox[i - groupBegin] = boxDistanceSquared(minX[i], maxX[i], minY[i], maxY[i], q);
    }
    const std::size_t guess = groupBegin + firstSmallest(segmentBox, 0, groupEnd - groupBegin);
    cv::Point2f guessFoot;
    const float bound = distanceToSegment(p[guess].p, p[guess + 1].p, q, guessFoot);
    // One slack for every segment, from the largest coordinates on the line
    // (with a little room for the rounding of the sums). A NaN or infinite
    // reach skips nothing.
    const float reach = bound + measureSlack((std::fabs(q.x) + std::fabs(q.y) + 2 * boxes.largest) * 1.001f);
    const float reachSquared = reach * reach;

    float best = std::numeric_limits<float>::max();
    std::size_t winner = 0;  // one past the winning segment; 0 for none
    cv::Point2f winnerFoot;
    for (std::size_t g = 0; g < groups; ++g) {
        if (groupBox[g] > reachSquared) continue;
        const std::size_t end = std::min(segments, (g + 1) * kSegmentsPerGroup);
        for (std::size_t i = g * kSegmentsPerGroup; i < end; ++i) {
            if (boxDistanceSquared(minX[i], maxX[i], minY[i], maxY[i], q) > reachSquared) continue;
            cv::Point2f foot = guessFoot;  // the guess is not measured twice
            const float d = i == guess ? bound : distanceToSegment(p[i].p, p[i + 1].p, q, foot);
            if (d < best) {
                best = d;
                winner = i + 1;
                winnerFoot = foot;
            }
        }
    }
    distance = best;
    if (winner == 0) return PolylinePosition(-1, 0);

    PolylinePosition result(static_cast<int>(winner - 1),
                            pointNorm(winnerFoot - p[winner - 1].p) / pointNorm(p[winner].p - p[winner - 1].p));
    if (result.t < 0.001f) {
        result.t = 0;
    } else if (result.t > 0.999f) {
        result = PolylinePosition(static_cast<int>(winner), 0);
    }
    return result;
}

PolylinePosition withinTolerance(const Polyline& line, const PolylinePosition& nearest, float distance, float tolerance)
{
    return withinTolerance(PointRun(line), nearest, distance, tolerance);
}

PolylinePosition withinTolerance(PointRun points, const PolylinePosition& nearest, float distance, float tolerance)
{
    if (distance < tolerance) return nearest;
    return points.size == 1 ? PolylinePosition(-1, -1) : PolylinePosition(-1, 0);
}

PolylinePosition locateOnPolyline(const Polyline& line, const cv::Point2f& q, float tolerance)
{
    float distance = 0;
    const PolylinePosition nearest = nearestOnPolyline(line, q, distance);
    return withinTolerance(line, nearest, distance, tolerance);
}

void toNormal(Polyline& line, ArenaVector<PolylinePosition>& positions)
{
    if (line.points.size() < 2) return;
    ArenaVector<PolylinePoint> resampled;
    toNormal(PointRun(line), positions.data(), positions.size(), resampled);
    line.points = std::move(resampled);
}

void toNormal(PointRun p, PolylinePosition* positions, std::size_t count, ArenaVector<PolylinePoint>& resampled)
{
    const float s = kNormalSpacing;
    const std::size_t n = p.size;
    if (n < 2) {
        resampled.assign(p.points, p.points + n);
        return;
    }

    const float* const L = segmentLengths(p, true).data();
    const float* const startOf = L + (n - 1);  // arc length at each old vertex
    float total = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) total += L[i];
    const double wanted = std::ceil(static_cast<double>(total) / s) + 10;
    if (!(wanted <= kMaxResampledPoints)) {
        throw std::length_error("conductor line of length " + std::to_string(total) + " cannot be resampled");
    }

    resampled.clear();
    resampled.reserve(static_cast<std::size_t>(wanted));
    resampled.push_back(p[0]);
    float carry = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float acc = L[i] + carry;
        // No point falls on a segment that does not reach the next spacing:
        // for 0 <= acc < s the quotient acc / s rounds below 1 (true of every
        // float there), so k is 0 and the carry is acc. Most window segments
        // are shorter than the spacing; the divisions are left out for them.
        if (acc >= 0 && acc < s) {
            carry = acc;
            continue;
        }
        const cv::Point2f dir = (p[i + 1].p - p[i].p) / L[i];
        const int k = static_cast<int>(std::floor(acc / s));
        for (int j = 1; j <= k; ++j) {
            resampled.emplace_back(p[i].p + dir * (static_cast<float>(j) * s - carry));
        }
        carry = acc - static_cast<float>(k) * s;
    }
    float lastStep = s;
    if (carry >= 0.001f) {
        resampled.push_back(p[n - 1]);
        lastStep = carry;
    } else {
        resampled.back() = p[n - 1];
    }

    const int N = static_cast<int>(resampled.size());
    for (std::size_t k = 0; k < count; ++k) {
        PolylinePosition& position = positions[k];
        if (!isValidPosition(position)) continue;
        if (position.segment == 0 && position.t == 0) continue;
        const std::size_t segment = static_cast<std::size_t>(position.segment);
        if (segment + 1 == n && position.t == 0) {
            position = PolylinePosition(N - 1, 0);
            continue;
        }
        if (segment + 1 >= n) continue;  // no such segment: nothing to measure it by
        const float a = position.t * L[segment] + startOf[segment];
        const int g = static_cast<int>(std::floor(a / s));
        const float along = a - static_cast<float>(g) * s;
        if (g + 2 < N) {
            position = PolylinePosition(g, along / s);
        } else if (g + 2 == N) {
            position = PolylinePosition(g, along / lastStep);
            if (position.t > 0.999f) position = PolylinePosition(g + 1, 0);
        } else {
            std::cout << "toNormal error " << g << std::endl;
            position = PolylinePosition(N - 1, 0);
        }
    }
}

namespace {

// toNormal of points into resampled over the line's positions and the three of
// every key triple, gathered in one list of the calling thread: it lives for
// the call only and would otherwise be abandoned on the arena.
void normalizeInto(PointRun points, ConductorLine& line, ArenaVector<PolylinePoint>& resampled)
{
    thread_local std::vector<PolylinePosition> list;
    list.clear();
    list.reserve(line.positions.size() + 3 * line.keyTriples.size());
    list.insert(list.end(), line.positions.begin(), line.positions.end());
    for (const LineKeyTriple& triple : line.keyTriples) {
        list.insert(list.end(), triple.positions.begin(), triple.positions.end());
    }
    toNormal(points, list.data(), list.size(), resampled);
    std::size_t k = 0;
    for (PolylinePosition& position : line.positions) position = list[k++];
    for (LineKeyTriple& triple : line.keyTriples) {
        for (PolylinePosition& position : triple.positions) position = list[k++];
    }
}

}  // namespace

void normalizeLine(ConductorLine& line)
{
    if (line.points.size() < 2) return;  // nothing is resampled, no position moves
    ArenaVector<PolylinePoint> resampled;
    normalizeInto(PointRun(line), line, resampled);
    line.points = std::move(resampled);
}

void normalizeLine(PointRun points, ConductorLine& line) { normalizeInto(points, line, line.points); }

void smoothPolyline(Polyline& line)
{
    constexpr std::size_t h = 3;
    const auto& p = line.points;
    const std::size_t n = p.size();
    if (n < 2 * h + 1) return;
    const bool closed = isClosedPolyline(line);

    // The points are made in index order, so they are appended, not first
    // zero-filled and then overwritten.
    ArenaVector<PolylinePoint> smoothed;
    smoothed.reserve(n);
    auto smooth = [&](std::size_t i, const cv::Point2f& pre, const cv::Point2f& next) {
        smoothed.emplace_back(p[i].p + calc(p[i].p, pre, next));
    };
    for (std::size_t i = 0; i < h; ++i) {
        smooth(i, closed ? p[n - 1 - h + i].p : p[0].p, p[i + h].p);
    }
    for (std::size_t i = h; i + h < n; ++i) smooth(i, p[i - h].p, p[i + h].p);
    for (std::size_t k = 0; k < h; ++k) {
        smooth(n - h + k, p[n - 2 * h + k].p, closed ? p[k + 1].p : p[n - 1].p);
    }
    line.points = std::move(smoothed);
}

void smoothLine(ConductorLine& line) { smoothPolyline(line); }

cv::Rect2f boundingBox(const std::vector<cv::Point2f>& points)
{
    const float big = std::numeric_limits<float>::max();
    cv::Point2f tl(big, big);
    cv::Point2f br(-big, -big);
    for (const cv::Point2f& q : points) {
        if (q.x < tl.x) tl.x = q.x;
        if (q.y < tl.y) tl.y = q.y;
        if (q.x > br.x) br.x = q.x;
        if (q.y > br.y) br.y = q.y;
    }
    return cv::Rect2f(tl, br);
}

cv::Rect2f boundingBox(const std::vector<std::vector<cv::Point2f>>& contours)
{
    const float big = std::numeric_limits<float>::max();
    cv::Point2f tl(big, big);
    cv::Point2f br(-big, -big);
    for (const std::vector<cv::Point2f>& contour : contours) {
        const cv::Rect2f box = boundingBox(contour);
        const cv::Point2f boxBr(box.x + box.width, box.y + box.height);
        if (box.x < tl.x) tl.x = box.x;
        if (box.y < tl.y) tl.y = box.y;
        if (boxBr.x > br.x) br.x = boxBr.x;
        if (boxBr.y > br.y) br.y = boxBr.y;
    }
    return cv::Rect2f(tl, br);
}
