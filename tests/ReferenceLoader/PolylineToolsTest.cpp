// Polyline tools: closed and valid tests, lengths, tangents, locating a point,
// resampling with positions kept on their spot, smoothing and bounding boxes,
// each against values worked out by hand.
#include "ReferenceLoader/PolylineTools.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/PointHelpers.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fills in the coordinates alone. Directions and the two stored lengths keep their initial values,
// so a test that depends on them sets them itself.
Polyline polyline(const std::vector<cv::Point2f>& points)
{
    Polyline line;
    for (const cv::Point2f& p : points) line.points.emplace_back(p);
    return line;
}

std::vector<cv::Point2f> pointsOf(const Polyline& line)
{
    std::vector<cv::Point2f> out;
    for (const PolylinePoint& p : line.points) out.push_back(p.p);
    return out;
}

// For coordinates worked out by hand, where square roots and divisions leave rounding in the last
// digits. Tests that compare two computations with each other use exact equality instead.
void expectNear(const cv::Point2f& actual, const cv::Point2f& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
}

// The segment must match exactly, while t gets some room because it is a quotient of two lengths.
// A result just across a joint, such as (0, 0.99999) for (1, 0), therefore fails although it names
// nearly the same spot.
void expectPosition(const PolylinePosition& actual, int segment, float t, const std::string& what)
{
    EXPECT_EQ(actual.segment, segment) << what;
    EXPECT_NEAR(actual.t, t, 1e-4) << what;
}

}  // namespace

TEST(PolylineTools, ClosedAndValid)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        // Closed means that the last point equals the first exactly and that there are at least
        // two points: an end 1e-6 off the start leaves the line open, and a single point is not
        // closed although it is its own start and end.
        bool closed;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"one point", {{1, 1}}, false},
        {"two equal points", {{1, 1}, {1, 1}}, true},
        {"open", {{0, 0}, {1, 0}}, false},
        {"triangle repeating its start", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, true},
        {"end a hair off the start", {{0, 0}, {1, 0}, {0, 1e-6f}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isClosedPolyline(polyline(c.points)), c.closed) << c.name;

    EXPECT_TRUE(isValidPosition(PolylinePosition(0, 0)));
    EXPECT_FALSE(isValidPosition(PolylinePosition(-1, 0)));
    // A valid position has a segment that is not negative and a t that is a number. The function
    // sees no line, so whether the line has a segment 3 is not its question; toNormal deals with
    // that case further down.
    EXPECT_FALSE(isValidPosition(PolylinePosition(3, kNaN)));
}

TEST(PolylineTools, LineLengths)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        float length;
        float longest;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"one point", {{4, 4}}, 0, 0},
        {"3-4-5 then a unit step", {{0, 0}, {3, 4}, {3, 5}}, 6, 5},
        {"repeated point", {{0, 0}, {0, 0}, {0, 2}}, 2, 2},
    };
    for (const Case& c : cases) {
        Polyline line = polyline(c.points);
        // Stale values on purpose: empty and one-point lines have no segment to measure, and the
        // 99 would show if the function returned early without setting both results to 0.
        line.length = 99;
        line.maxSegmentLength = 99;
        computeLineLengths(line);
        EXPECT_FLOAT_EQ(line.length, c.length) << c.name;
        EXPECT_FLOAT_EQ(line.maxSegmentLength, c.longest) << c.name;
    }
}

TEST(PolylineTools, Tangents)
{
    // Both components of a unit vector at 45 degrees, about 0.7071; the corners below turn by 90
    // degrees, so their tangents lie half way between the two segments.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        // The expected unit directions, one for each point. An end of an open line takes the
        // direction of its one segment. An inner point takes the direction from the point before
        // it to the point after it, both pulled to 1 pixel away: at (10, 0) these are (9, 0) and
        // (10, 1), whose difference (1, 1) gives (h, h). Using the full neighbours would give
        // about (0.98, 0.2).
        std::vector<cv::Point2f> dirs;
    };
    const Case cases[] = {
        {"open pair", {{0, 0}, {2, 0}}, {{1, 0}, {1, 0}}},
        {"corner", {{0, 0}, {1, 0}, {1, 1}}, {{1, 0}, {h, h}, {0, 1}}},
        // Neighbours 10 and 2 pixels away count as the points 1 pixel towards them.
        {"far neighbours", {{0, 0}, {10, 0}, {10, 2}}, {{1, 0}, {h, h}, {0, 1}}},
        // Closed: the start takes the rule of an inner point, with p[n-2] before it.
        {"closed square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, {{h, -h}, {h, h}, {-h, h}, {-h, -h}, {h, -h}}},
        // Equal neighbours give no direction: (0, 0), not NaN.
        {"spike back onto itself", {{0, 0}, {1, 0}, {0, 0}, {0, 1}}, {{1, 0}, {0, 0}, {-h, h}, {0, 1}}},
    };
    for (const Case& c : cases) {
        Polyline line = polyline(c.points);
        computeTangents(line);
        // An assertion that stops the test, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(line.points.size(), c.dirs.size()) << c.name;
        for (std::size_t i = 0; i < c.dirs.size(); ++i) {
            expectNear(line.points[i].dir, c.dirs[i], std::string(c.name) + " point " + std::to_string(i));
        }
    }

    // Closed lines of two or three points and single points keep their directions.
    for (const std::vector<cv::Point2f>& points :
         {std::vector<cv::Point2f>{{0, 0}, {1, 0}, {0, 0}}, std::vector<cv::Point2f>{{0, 0}, {0, 0}},
          std::vector<cv::Point2f>{{5, 5}}}) {
        Polyline line = polyline(points);
        // (7, 7) is no unit vector, so a computed direction could not be mistaken for an untouched
        // one.
        for (PolylinePoint& p : line.points) p.dir = cv::Point2f(7, 7);
        computeTangents(line);
        for (const PolylinePoint& p : line.points) EXPECT_EQ(p.dir, cv::Point2f(7, 7)) << points.size() << " points";
    }
}

// Tangents and lengths made together are those made one after the other,
// bit for bit, for every kind of line the two handle apart.
TEST(PolylineTools, TangentsWithLengthsAreTangentsThenLengths)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
    };
    std::vector<cv::Point2f> wavy;
    for (int i = 0; i < 50; ++i) {
        // Around 10000 neighbouring floats lie about 0.001 apart, so sums and differences round
        // visibly. The exact comparison below then also notices when the combined function does
        // the same arithmetic in another order.
        wavy.emplace_back(static_cast<float>(1e4 + i * 0.7 + std::sin(i)), static_cast<float>(5e3 + std::cos(i * 0.3)));
    }
    const Case cases[] = {
        {"empty", {}},
        {"one point", {{4, 4}}},
        {"open pair", {{0, 0}, {2, 1}}},
        {"closed pair", {{1, 1}, {1, 1}}},
        {"closed three", {{0, 0}, {1, 0}, {0, 0}}},
        {"far neighbours", {{0, 0}, {10, 0}, {10, 2}}},
        {"closed square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
        {"repeated point", {{0, 0}, {0, 0}, {0, 2}, {3, 3}}},
        {"fifty wavy points far off", wavy},
    };
    for (const Case& c : cases) {
        Polyline apart = polyline(c.points);
        // The marker directions go in before the copy, so both lines start out equal. For the
        // short closed lines and the single point, which keep their directions, the comparison
        // then shows that the combined function leaves them alone too.
        for (PolylinePoint& p : apart.points) p.dir = cv::Point2f(7, 7);
        Polyline together = apart;
        computeTangents(apart);
        computeLineLengths(apart);
        // Only this copy needs the stale lengths: apart gets its lengths from computeLineLengths,
        // which the test above already checks against leftovers.
        together.length = 99;
        together.maxSegmentLength = 99;
        computeTangentsAndLengths(together);
        EXPECT_EQ(together.length, apart.length) << c.name;
        EXPECT_EQ(together.maxSegmentLength, apart.maxSegmentLength) << c.name;
        for (std::size_t i = 0; i < apart.points.size(); ++i) {
            EXPECT_EQ(together.points[i].dir, apart.points[i].dir) << c.name << " point " << i;
        }
    }
}

TEST(PolylineTools, LocateOnPolyline)
{
    const Polyline bend = polyline({{0, 0}, {10, 0}, {10, 10}});
    struct Case {
        const char* name;
        Polyline line;
        cv::Point2f q;
        // The distance has to be strictly below this: (5, 1) lies exactly 1 from the first segment
        // and is not found with a tolerance of 1.
        float tolerance;
        // -1 when nothing lies near enough. It can also be the index of the last vertex, with t 0:
        // on the bend, which has segments 0 and 1, a point beyond the end is reported as (2, 0).
        // Code that uses segment + 1 as an index must allow for that.
        int segment;
        // The fraction of the segment's length from its start. A miss has t 0, except on a
        // one-point line, where the expected miss is (-1, -1).
        float t;
    };
    const Case cases[] = {
        {"no points", polyline({}), {0, 0}, 5, -1, 0},
        {"one point, near", polyline({{1, 1}}), {1.5f, 1}, 1, 0, 0},
        {"one point, far", polyline({{1, 1}}), {3, 1}, 1, -1, -1},
        {"on the first segment", bend, {5, 0.5f}, 1, 0, 0.5f},
        {"exactly at the tolerance", bend, {5, 1}, 1, -1, 0},
        {"on the second segment", bend, {10, 5}, 1, 1, 0.5f},
        {"past 0.999 of a segment: the joint", bend, {9.995f, 0}, 1, 1, 0},
        {"below 0.001 of a segment: its start", bend, {0.005f, 0}, 1, 0, 0},
        {"beyond the end: the last vertex", bend, {10, 10.5f}, 1, 2, 0},
    };
    for (const Case& c : cases) {
        expectPosition(locateOnPolyline(c.line, c.q, c.tolerance), c.segment, c.t, c.name);
    }
}

// Every segment measured in order, the first strictly nearer one kept: the
// search that nearestOnPolyline must agree with while it skips far segments.
// distance is the winner's, or the float maximum when no segment wins.
PolylinePosition nearestByEverySegment(const Polyline& line, const cv::Point2f& q, float& distance)
{
    const auto& p = line.points;
    // Starting at the float maximum with a strict comparison below settles the special cases:
    // among equal distances the earliest segment stays, and a distance that is infinite or not a
    // number never wins. If no segment wins, the result stays (-1, 0).
    float best = std::numeric_limits<float>::max();
    PolylinePosition result(-1, 0);
    for (std::size_t k = 1; k < p.size(); ++k) {
        cv::Point2f foot;
        const float d = distanceToSegment(p[k - 1].p, p[k].p, q, foot);
        if (d < best) {
            best = d;
            // t is the distance from the segment's start to the foot, divided by the segment's
            // length. For a repeated point that is 0/0, and the NaN is kept: it fails both
            // comparisons below, so no rounding to a vertex takes place.
            result = PolylinePosition(static_cast<int>(k - 1),
                                      pointNorm(foot - p[k - 1].p) / pointNorm(p[k].p - p[k - 1].p));
            // Positions within a thousandth of a vertex are put on it, so that a joint has a
            // single form: t 0 of the segment that starts there. On a ten-pixel segment a foot at
            // 9.995 gives 0.9995 and becomes (k, 0), the next segment's start or, after the last
            // segment, the last vertex.
            if (result.t < 0.001f) {
                result.t = 0;
            } else if (result.t > 0.999f) {
                result = PolylinePosition(static_cast<int>(k), 0);
            }
        }
    }
    distance = best;
    return result;
}

// The search that locateOnPolyline must agree with.
PolylinePosition locateByEverySegment(const Polyline& line, const cv::Point2f& q, float tolerance)
{
    float best = 0;
    const PolylinePosition result = nearestByEverySegment(line, q, best);
    // The tolerance is applied once, after the search, so it cannot influence which segment is
    // nearest. When no segment won, best is still the float maximum and the answer is a miss for
    // the tolerances used here.
    return best < tolerance ? result : PolylinePosition(-1, 0);
}

// Equal, or both NaN.
bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(PolylineTools, LocatingSkipsOnlySegmentsThatCannotWin)
{
    // A fixed seed: repeated runs with the same standard library draw the same lines, so a trial
    // number from a failure message can be found again.
    std::mt19937 rng(7);
    struct Scale {
        const char* name;
        float extent;
    };
    // The larger the coordinates, the coarser the floats: near 1000000 neighbours lie 0.0625
    // apart. A bound used to skip segments must allow for that rounding, or it would drop a
    // segment that the full search picks.
    for (const Scale& scale : {Scale{"window pixels", 100}, Scale{"panel pixels", 50000}, Scale{"far off", 1e6f}}) {
        std::uniform_real_distribution<float> coordinate(0, scale.extent);
        std::uniform_real_distribution<float> step(-3, 3);
        for (int trial = 0; trial < 400; ++trial) {
            Polyline line;
            cv::Point2f p(coordinate(rng), coordinate(rng));
            for (int i = 0; i < 40; ++i) {
                line.points.emplace_back(p);
                p += cv::Point2f(step(rng), step(rng));
                // Doubles the points at i = 3, 10, 17, 24, 31 and 38, which makes 46 points in
                // each line and six segments of length zero.
                if (i % 7 == 3) line.points.emplace_back(line.points.back());  // repeated points too
            }
            // Walks over all 46 points as the trials go on, the doubled ones included, so points
            // exactly on a joint are searched at the start, the middle and the end of a line.
            const PolylinePoint& on = line.points[trial % line.points.size()];
            for (const cv::Point2f& q :
                 {on.p, on.p + cv::Point2f(0.3f, -0.2f), cv::Point2f(coordinate(rng), coordinate(rng))}) {
                // The three limits bring out hits and misses: 0.01 suits points on the line, while
                // 255 lets even the random query of the 100-pixel case be found, since no two
                // points of that square are more than about 142 apart.
                for (float tolerance : {0.01f, 1.0f, 255.0f}) {
                    // A repeated point's segment gives the fraction 0/0 in both searches.
                    const PolylinePosition fast = locateOnPolyline(line, q, tolerance);
                    const PolylinePosition full = locateByEverySegment(line, q, tolerance);
                    EXPECT_TRUE(fast.segment == full.segment &&
                                (fast.t == full.t || (std::isnan(fast.t) && std::isnan(full.t))))
                        << scale.name << " trial " << trial << " q " << q << " tolerance " << tolerance;
                }
            }
        }
    }
}

// One set of segment boxes reused from line to line, longer and shorter ones,
// each built once and searched for many points, finds what the full search finds.
TEST(PolylineTools, SharedSegmentBoxesFindWhatTheFullSearchFinds)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(0, 20000);
    std::uniform_real_distribution<float> step(-2, 2);
    // Lives outside the loop on purpose: each line is built over what the line before it left
    // behind.
    SegmentBoxes boxes;
    for (int trial = 0; trial < 300; ++trial) {
        Polyline line;
        cv::Point2f p(coordinate(rng), coordinate(rng));
        // Between 2 and 51 points, rising and falling from trial to trial: trial 7 has 51 points
        // and trial 8 has 8. Boxes left over from the longer line would show up as wrong segments
        // in the shorter one.
        const int points = 2 + (trial * 7) % 50;
        for (int i = 0; i < points; ++i) {
            line.points.emplace_back(p);
            p += cv::Point2f(step(rng), step(rng));
        }
        // The boxes describe the points as they are now, so they are built after the last point is
        // added and before the first search.
        segmentBoxesOf(line, boxes);
        for (int k = 0; k < 10; ++k) {
            // A vertex moved by at most half a pixel along each axis, thus at most about 0.71
            // away. That is below the tolerance of 1, so these queries test which segment is found
            // rather than whether one is.
            const cv::Point2f q = line.points[(trial + k) % points].p + cv::Point2f(step(rng), step(rng)) * 0.25f;
            float distance = 0;
            const PolylinePosition nearest = nearestOnPolyline(line, boxes, q, distance);
            // Search and tolerance are two calls here, so the distance from the first must be
            // handed to the second together with its position. The pair has to agree with the full
            // search that applies the same limit.
            const PolylinePosition found = withinTolerance(line, nearest, distance, 1.0f);
            const PolylinePosition full = locateByEverySegment(line, q, 1.0f);
            const bool bothNan = std::isnan(found.t) && std::isnan(full.t);
            EXPECT_TRUE(found.segment == full.segment && (found.t == full.t || bothNan))
                << "trial " << trial << " point " << k;
        }
    }
}

// Lines of 1 to 200 segments, searched through the line and through its
// points kept aside, for points on, near and far from them: the position and
// the distance are those of the walk over every segment, bit for bit, also
// where segments tie, points repeat, coordinates are huge or not numbers.
TEST(PolylineTools, NearestFindsWhatEverySegmentFinds)
{
    const float inf = std::numeric_limits<float>::infinity();
    enum class Shape { Walk, Repeats, OutAndBack, Grid, Polygon };
    struct Case {
        const char* name;
        Shape shape;
        float extent;   // where the lines lie
        float step;     // how far a point moves on
        float special;  // a coordinate put in one point of every line, or 0
    };
    const Case cases[] = {
        {"random walks in a window", Shape::Walk, 100, 3, 0},
        {"random walks on a panel", Shape::Walk, 50000, 2, 0},
        {"repeated and coincident points", Shape::Repeats, 1000, 2, 0},
        {"out and back over the same points: ties", Shape::OutAndBack, 500, 2, 0},
        {"out and back on a panel, where the slack is widest", Shape::OutAndBack, 50000, 1, 0},
        {"polygons far off", Shape::Polygon, 1e5f, 3, 0},
        {"integer grid zigzags: ties at integer points", Shape::Grid, 200, 1, 0},
        {"polygons around the point", Shape::Polygon, 300, 5, 0},
        {"huge coordinates", Shape::Walk, 1e9f, 1e4f, 0},
        {"coordinates near the float range", Shape::Walk, 1e36f, 1e33f, 0},
        {"a point that is not a number", Shape::Walk, 1000, 3, std::numeric_limits<float>::quiet_NaN()},
        {"an infinite point", Shape::Walk, 1000, 3, inf},
    };
    std::mt19937 rng(2024);
    SegmentBoxes boxes;
    for (const Case& c : cases) {
        // Symmetric about zero, unlike in the tests above, so negative coordinates and lines
        // across the axes occur as well.
        std::uniform_real_distribution<float> coordinate(-c.extent, c.extent);
        std::uniform_real_distribution<float> step(-c.step, c.step);
        std::uniform_int_distribution<int> small(-3, 3);
        for (int trial = 0; trial < 120; ++trial) {
            // Since 37 and 200 have no common factor, the 120 trials have 120 different lengths:
            // 1, 38, 75 and so on, with 23 in trial 6. Short lines and long ones alternate on the
            // shared boxes.
            const int segments = 1 + (trial * 37) % 200;
            Polyline line;
            cv::Point2f p(coordinate(rng), coordinate(rng));
            if (c.shape == Shape::Grid) p = cv::Point2f(static_cast<float>(small(rng)), static_cast<float>(small(rng)));
            // Kept because p moves on with the walks. For a polygon it is the middle, about
            // equally far from all vertices, which makes it the query where many segments compete.
            const cv::Point2f centre = p;
            while (line.points.size() < static_cast<std::size_t>(segments) + 1) {
                switch (c.shape) {
                case Shape::Walk:
                    line.points.emplace_back(p);
                    p += cv::Point2f(step(rng), step(rng));
                    break;
                case Shape::Repeats:
                    line.points.emplace_back(p);
                    if (rng() % 3 == 0) line.points.emplace_back(p);  // a zero-long segment
                    if (rng() % 5 == 0 && line.points.size() > 3) p = line.points[rng() % line.points.size()].p;
                    p += cv::Point2f(std::round(step(rng)), std::round(step(rng)));  // often back on a point
                    break;
                case Shape::OutAndBack: {
                    // The outward part has this many points, and the way back repeats them in
                    // reverse. With 4 segments half is 3: points 0, 1 and 2 go out, then sizes 3
                    // and 4 copy points 1 and 0. With 5 segments one point is left over; it takes
                    // the outward branch again, which also keeps the index below from going under
                    // zero.
                    const std::size_t half = (static_cast<std::size_t>(segments) + 2) / 2;
                    const std::size_t size = line.points.size();
                    if (size < half || size > 2 * half - 2) {
                        line.points.emplace_back(p);
                        p += cv::Point2f(step(rng), step(rng));
                    } else {
                        const cv::Point2f back = line.points[2 * half - 2 - size].p;  // copied: the list grows
                        line.points.emplace_back(back);
                    }
                    break;
                }
                case Shape::Grid:
                    line.points.emplace_back(p);
                    // The remainder is -1, 0 or 1 for each axis, so coordinates stay whole numbers
                    // and distances are often exactly equal. A step of (0, 0) is possible and
                    // gives a segment of length zero.
                    p += cv::Point2f(static_cast<float>(small(rng) % 2), static_cast<float>(small(rng) % 2));
                    break;
                case Shape::Polygon: {
                    // The point with index segments has made a full turn, so the polygon closes on
                    // its first vertex up to rounding. Its radius is c.step, while extent says
                    // only where the centre may lie.
                    const double angle = 2 * CV_PI * static_cast<double>(line.points.size()) / segments;
                    line.points.emplace_back(centre + cv::Point2f(static_cast<float>(c.step * std::cos(angle)),
                                                                  static_cast<float>(c.step * std::sin(angle))));
                    break;
                }
                }
            }
            // Repeats can add two points in one round and so end up with one too many; cutting the
            // list keeps the number of segments as computed.
            line.points.resize(static_cast<std::size_t>(segments) + 1);
            // NaN differs from 0 as well, so this test lets both special values through. Over four
            // trials the value goes to x, to y, to x negated and to y negated.
            if (c.special != 0) {
                cv::Point2f& spoiled = line.points[rng() % line.points.size()].p;
                (trial % 2 == 0 ? spoiled.x : spoiled.y) = trial % 4 < 2 ? c.special : -c.special;
            }
            // Has to follow the spoiling of the point, otherwise the boxes would describe a line
            // that no longer exists.
            segmentBoxesOf(line, boxes);
            const cv::Point2f on = line.points[rng() % line.points.size()].p;
            const cv::Point2f mid = (line.points[0].p + line.points[line.points.size() / 2].p) * 0.5f;
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // Points on, near and between the vertices, one rounded to whole numbers for the ties
            // of the grid, one random, and four with a coordinate that is NaN or infinite. On a
            // spoiled line the ordinary ones may carry such a value too, as they are derived from
            // its points.
            const std::vector<cv::Point2f> queries = {on,
                                                      on + cv::Point2f(step(rng), step(rng)) * 0.1f,
                                                      mid,
                                                      centre,
                                                      cv::Point2f(std::round(mid.x), std::round(mid.y)),
                                                      cv::Point2f(coordinate(rng), coordinate(rng)),
                                                      cv::Point2f(nan, on.y),
                                                      cv::Point2f(on.x, nan),
                                                      cv::Point2f(inf, on.y),
                                                      cv::Point2f(-on.x, -inf)};
            for (std::size_t k = 0; k < queries.size(); ++k) {
                const cv::Point2f& q = queries[k];
                float expectedDistance = 0;
                // The distance is compared along with the position, so when no segment wins, the
                // fast searches must also return the float maximum that the full search leaves.
                const PolylinePosition expected = nearestByEverySegment(line, q, expectedDistance);
                float distance = 0;
                // This overload needs no boxes from the caller. The one below takes the same
                // points as a run together with boxes built beforehand, and both must give the
                // same answer.
                const PolylinePosition fromLine = nearestOnPolyline(line, q, distance);
                float runDistance = 0;
                const PolylinePosition fromRun = nearestOnPolyline(PointRun(line), boxes, q, runDistance);
                const std::string what = std::string(c.name) + ", trial " + std::to_string(trial) + ", " +
                                         std::to_string(segments) + " segments, query " + std::to_string(k);
                EXPECT_TRUE(fromLine.segment == expected.segment && sameFloat(fromLine.t, expected.t) &&
                            sameFloat(distance, expectedDistance))
                    << what << ": (" << fromLine.segment << ", " << fromLine.t << ") at " << distance << ", not ("
                    << expected.segment << ", " << expected.t << ") at " << expectedDistance;
                EXPECT_TRUE(fromRun.segment == expected.segment && sameFloat(fromRun.t, expected.t) &&
                            sameFloat(runDistance, expectedDistance))
                    << what << " through its points";
            }
        }
    }
}

// Empty and one-point lines, through the line and through its points.
TEST(PolylineTools, NearestOnLinesWithoutSegments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        cv::Point2f q;
        PolylinePosition position;
        float distance;  // NaN: not a number
    };
    // These lines are checked against fixed values, because the full search has no loop round for
    // them: it would give the float maximum for an empty line, where infinity is expected, and
    // would miss the single point, which is found here as (0, 0). The distance 5 is the 3-4-5
    // triangle from (1, 1) to (4, 5).
    const Case cases[] = {
        {"empty", {}, {1, 1}, {-1, 0}, std::numeric_limits<float>::infinity()},
        {"empty, NaN query", {}, {nan, 1}, {-1, 0}, std::numeric_limits<float>::infinity()},
        {"one point", {{1, 1}}, {4, 5}, {0, 0}, 5},
        // pointNorm makes a sum that is not a number zero.
        {"one point, NaN query", {{1, 1}}, {nan, 5}, {0, 0}, 0},
    };
    SegmentBoxes boxes;
    for (const Case& c : cases) {
        const Polyline line = polyline(c.points);
        segmentBoxesOf(line, boxes);
        // No distance is negative, so a -1 that is still there afterwards would mean that the
        // function never wrote its result.
        float distance = -1;
        EXPECT_EQ(nearestOnPolyline(line, c.q, distance), c.position) << c.name;
        EXPECT_EQ(distance, c.distance) << c.name;
        float runDistance = -1;
        EXPECT_EQ(nearestOnPolyline(PointRun(line), boxes, c.q, runDistance), c.position) << c.name;
        EXPECT_EQ(runDistance, c.distance) << c.name;
    }
}

TEST(PolylineTools, ToNormalResamplesAndMovesPositions)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        std::vector<PolylinePosition> positions;
        // The points expected at every 1.5 of length along the old line, followed by its old end.
        // The spacing is measured along the line, not straight across: in the corner case 3.0 is
        // reached at (2, 1), though that is only about 1.12 from (1.5, 0).
        std::vector<cv::Point2f> resampled;
        // The same spots named on the new points. In the 3.7 case the position lies at 3.35,
        // between the new points at 3.0 and 3.7, so it becomes segment 2 with t = 0.35 / 0.7 =
        // 0.5. The old last vertex becomes the new last vertex.
        std::vector<PolylinePosition> moved;
    };
    const Case cases[] = {
        // The point emitted at 3.0 gives way to the old end (carry below 0.001).
        {"length 3",
         {{0, 0}, {3, 0}},
         {{0, 0}, {1, 0}, {0, 0.25f}},
         {{0, 0}, {1.5f, 0}, {3, 0}},
         {{0, 0}, {2, 0}, {0, 0.5f}}},
        // The old end follows the point at 3.0; the last step is the carry 0.7.
        {"length 3.7",
         {{0, 0}, {3.7f, 0}},
         {{0, 3.35f / 3.7f}, {1, 0}},
         {{0, 0}, {1.5f, 0}, {3, 0}, {3.7f, 0}},
         {{2, 0.5f}, {3, 0}}},
        {"repeated point",
         {{0, 0}, {0, 0}, {3, 0}},
         {{2, 0}, {1, 0.5f}},
         {{0, 0}, {1.5f, 0}, {3, 0}},
         {{2, 0}, {1, 0}}},
        {"around a corner", {{0, 0}, {2, 0}, {2, 2}}, {{1, 0.5f}}, {{0, 0}, {1.5f, 0}, {2, 1}, {2, 2}}, {{2, 0}}},
        // Segments shorter than the spacing carry their length on to the next.
        {"unit steps",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}},
         {{0, 0}, {1.5f, 0}, {3, 0}},
         {{0, 1.0f / 3}, {1, 0}, {1, 2.0f / 3}}},
        // Positions that are not valid, or name a segment the line lacks, stay.
        {"invalid positions",
         {{0, 0}, {3, 0}},
         {{-1, 0}, {0, kNaN}, {5, 0.5f}, {1, 0.5f}},
         {{0, 0}, {1.5f, 0}, {3, 0}},
         {{-1, 0}, {0, kNaN}, {5, 0.5f}, {1, 0.5f}}},
        {"one point", {{2, 2}}, {{0, 0}}, {{2, 2}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        Polyline line = polyline(c.points);
        // toNormal rewrites the positions in place, and the table is constant, so it gets a copy.
        ArenaVector<PolylinePosition> positions(c.positions.begin(), c.positions.end());
        toNormal(line, positions);
        const std::vector<cv::Point2f> points = pointsOf(line);
        ASSERT_EQ(points.size(), c.resampled.size()) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) expectNear(points[i], c.resampled[i], c.name);
        ASSERT_EQ(positions.size(), c.moved.size()) << c.name;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const std::string what = std::string(c.name) + " position " + std::to_string(i);
            EXPECT_EQ(positions[i].segment, c.moved[i].segment) << what;
            // NaN is equal to nothing, itself included, so a position that should have stayed NaN
            // needs its own check.
            if (std::isnan(c.moved[i].t)) {
                EXPECT_TRUE(std::isnan(positions[i].t)) << what;
            } else {
                EXPECT_NEAR(positions[i].t, c.moved[i].t, 1e-4) << what;
            }
        }
    }
}

TEST(PolylineTools, ToNormalPutsAPositionPastTheLastSegmentOnTheLastVertex)
{
    // 3.0005 long: the end replaces the point at 3.0, so a position at 3.00035
    // lies beyond the last new segment.
    Polyline line = polyline({{0, 0}, {3.0005f, 0}});
    ArenaVector<PolylinePosition> positions{PolylinePosition(0, 0.99995f)};
    // The message goes to standard output and is part of what is tested. Capturing has to start
    // before the call, and the text is fetched right after it so that later output goes to the
    // console again.
    testing::internal::CaptureStdout();
    toNormal(line, positions);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "toNormal error 2\n");
    EXPECT_EQ(positions[0], PolylinePosition(2, 0));
}

TEST(PolylineTools, ToNormalRefusesALineTooLongToResample)
{
    // At one point every 1.5 this line would need more than 66 million points.
    Polyline line = polyline({{0, 0}, {1e8f, 0}});
    ArenaVector<PolylinePosition> positions;
    EXPECT_THROW(toNormal(line, positions), std::length_error);
    // The refusal comes before the line is touched: both original points are still there after the
    // exception.
    EXPECT_EQ(line.points.size(), 2u);

    // An infinite length is refused as well; a coordinate that is not a
    // number makes its segments zero long (pointNorm), so only the end stays.
    Polyline endless = polyline({{0, 0}, {std::numeric_limits<float>::infinity(), 0}});
    EXPECT_THROW(toNormal(endless, positions), std::length_error);
    Polyline broken = polyline({{0, 0}, {kNaN, 0}, {3, 0}});
    toNormal(broken, positions);
    ASSERT_EQ(broken.points.size(), 1u);
    EXPECT_EQ(broken.points[0].p, cv::Point2f(3, 0));
}

TEST(PolylineTools, NormalizeLineRewritesControlPositionsAndTriples)
{
    ConductorLine line;
    for (const cv::Point2f& p : {cv::Point2f(0, 0), cv::Point2f(3.7f, 0)}) line.points.emplace_back(p);
    line.positions = {PolylinePosition(0, 0), PolylinePosition(1, 0)};
    LineKeyTriple triple;
    // The middle position is one that is not valid and must come through unchanged, while its
    // neighbours in the same triple move: the first to the spot at 3.35, the last to the new end.
    triple.positions = {PolylinePosition(0, 3.35f / 3.7f), PolylinePosition(-1, 0), PolylinePosition(1, 0)};
    line.keyTriples.push_back(triple);
    normalizeLine(line);
    EXPECT_EQ(line.points.size(), 4u);
    EXPECT_EQ(line.positions[0], PolylinePosition(0, 0));
    EXPECT_EQ(line.positions[1], PolylinePosition(3, 0));
    expectPosition(line.keyTriples[0].positions[0], 2, 0.5f, "triple point 0");
    EXPECT_EQ(line.keyTriples[0].positions[1], PolylinePosition(-1, 0));
    EXPECT_EQ(line.keyTriples[0].positions[2], PolylinePosition(3, 0));
}

// A line resampled from its points kept aside gets the points, positions and
// room of the same line resampled from its own points.
TEST(PolylineTools, NormalizingPointsKeptAsideIsNormalizingTheLine)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        std::vector<PolylinePosition> positions;
    };
    const Case cases[] = {
        {"empty", {}, {{0, 0}}},
        {"one point", {{2, 2}}, {{0, 0}, {-1, 0}}},
        {"length 3.7", {{0, 0}, {3.7f, 0}}, {{0, 3.35f / 3.7f}, {1, 0}, {-1, 0}}},
        {"closed square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {{0, 0}, {2, 0.5f}, {4, 0}, {7, 0.5f}}},
        {"a wavy ring", {}, {{3, 0.25f}, {10, 0.75f}, {0, 0.5f}, {59, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point2f> points = c.points;
        // The ring is the one case with no points and four positions; the case called empty has
        // one position and stays empty.
        if (points.empty() && c.positions.size() == 4) {
            // 61 points, the last a full turn after the first. The segments are about 0.84 long,
            // shorter than the spacing of 1.5, so resampling has to carry lengths over from one
            // segment to the next nearly all the way round.
            for (int i = 0; i <= 60; ++i) {
                const double angle = 2 * CV_PI * i / 60;
                points.emplace_back(static_cast<float>(100 + 8 * std::cos(angle) + 0.03 * std::sin(7 * angle)),
                                    static_cast<float>(50 + 8 * std::sin(angle)));
            }
        }
        ConductorLine own;
        for (const cv::Point2f& p : points) own.points.emplace_back(p);
        for (PolylinePoint& p : own.points) p.dir = cv::Point2f(0.6f, 0.8f);  // carried by the first and last
        own.positions.assign(c.positions.begin(), c.positions.end());
        LineKeyTriple triple;
        triple.positions = {c.positions.back(), PolylinePosition(0, 0.5f), c.positions.front()};
        own.keyTriples.push_back(triple);

        // Copied before own is normalized, since that call replaces its points. The PointRun below
        // is made from a pointer and a length into this vector, which therefore has to stay alive
        // and unchanged through the call.
        const std::vector<PolylinePoint> aside(own.points.begin(), own.points.end());
        // Starts with positions and triples but no points; the second normalizeLine takes the
        // points from the run and fills them in here.
        ConductorLine built;
        built.positions = own.positions;
        built.keyTriples = own.keyTriples;
        normalizeLine(own);
        normalizeLine(PointRun(aside.data(), aside.size()), built);

        ASSERT_EQ(built.points.size(), own.points.size()) << c.name;
        // The capacity is compared only for lines with at least one segment; for empty and
        // one-point lines the number of points has to match but not the room.
        if (points.size() >= 2) {
            EXPECT_EQ(built.points.capacity(), own.points.capacity()) << c.name;
        }
        for (std::size_t i = 0; i < own.points.size(); ++i) {
            EXPECT_TRUE(built.points[i].p == own.points[i].p && built.points[i].dir == own.points[i].dir)
                << c.name << " point " << i;
        }
        for (std::size_t i = 0; i < own.positions.size(); ++i) {
            EXPECT_TRUE(built.positions[i].segment == own.positions[i].segment &&
                        sameFloat(built.positions[i].t, own.positions[i].t))
                << c.name << " position " << i;
        }
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(built.keyTriples[0].positions[j].segment == own.keyTriples[0].positions[j].segment &&
                        sameFloat(built.keyTriples[0].positions[j].t, own.keyTriples[0].positions[j].t))
                << c.name << " triple position " << j;
        }
    }
}

TEST(PolylineTools, Smoothing)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        std::vector<cv::Point2f> smoothed;
    };
    // A zigzag that smoothing would visibly flatten, so an unchanged result shows that six points
    // are too few. The other two cases have seven, enough for a point with three neighbours on
    // each side.
    const std::vector<cv::Point2f> six{{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}};
    // Each point already lies on the chord between its neighbours, so its distance from the chord,
    // and with it the move, is zero.
    const std::vector<cv::Point2f> straight{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    const Case cases[] = {
        {"six points stay", six, six},
        {"a straight line stays", straight, straight},
        // The bump at 1 from the chord (0,0)-(6,0) moves by three eighths.
        {"one bump",
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0.625f}, {4, 0}, {5, 0}, {6, 0}}},
    };
    for (const Case& c : cases) {
        Polyline line = polyline(c.points);
        for (PolylinePoint& p : line.points) p.dir = cv::Point2f(1, 0);
        smoothPolyline(line);
        const std::vector<cv::Point2f> points = pointsOf(line);
        ASSERT_EQ(points.size(), c.smoothed.size()) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            expectNear(points[i], c.smoothed[i], std::string(c.name) + " point " + std::to_string(i));
        }
    }
}

TEST(PolylineTools, SmoothingAClosedLineLooksAcrossItsJoint)
{
    // The start's neighbours are p[5] (three back across the joint) and p[3]:
    // the chord (-3,-2)-(3,0) lies 6/sqrt(40) from the start, which moves by
    // three eighths of that, along the chord's normal.
    std::vector<cv::Point2f> points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, -2}, {-3, -2}, {-2, -1}, {-1, 0}, {0, 0}};
    Polyline closed = polyline(points);
    smoothPolyline(closed);
    expectNear(closed.points[0].p, {0.1125f, -0.3375f}, "closed start");
    // The start and its repetition must land on the same spot, or the line would no longer count
    // as closed, which takes exact equality.
    expectNear(closed.points[8].p, {0.1125f, -0.3375f}, "closed end");

    // Open, the start's earlier neighbour is itself, and it stays.
    points.back() = cv::Point2f(0, 1);
    Polyline open = polyline(points);
    smoothPolyline(open);
    expectNear(open.points[0].p, {0, 0}, "open start");
}

TEST(PolylineTools, BoundingBoxes)
{
    const cv::Rect2f box = boundingBox(std::vector<cv::Point2f>{{1, 2}, {3, -1}, {2, 0}});
    // The rectangle holds the corner and the size, not two corners: x runs from 1 to 3 and y from
    // -1 to 2, hence width 2 and height 3.
    EXPECT_EQ(box, cv::Rect2f(1, -1, 2, 3));

    const float big = std::numeric_limits<float>::max();
    // An empty list does not give an empty rectangle: the box starts at the lowest float and is
    // infinitely wide and high. Callers that may have no points must check for that before they
    // use the box.
    const cv::Rect2f none = boundingBox(std::vector<cv::Point2f>{});
    EXPECT_EQ(none.x, -big);
    EXPECT_EQ(none.y, -big);
    EXPECT_TRUE(std::isinf(none.width) && none.width > 0);
    EXPECT_TRUE(std::isinf(none.height) && none.height > 0);

    // Several lists give one box around all their points, not one for each: x from 0 to 6 and y
    // from 1 to 7, although the lists lie apart.
    const std::vector<std::vector<cv::Point2f>> lists{{{0, 1}, {1, 1}}, {{5, 5}, {6, 7}}};
    EXPECT_EQ(boundingBox(lists), cv::Rect2f(0, 1, 6, 6));
}
