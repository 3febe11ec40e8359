// Conversion into pixel units, field by field on small hand-made references:
// scales, piece masks clipped to the panel with their rounding, holes, the
// rank image and its saturation, step layouts, windows with their lines,
// control points and thin residues, drills and their components, clearances,
// and an exception inside a parallel loop reaching the caller.
#include "ReferenceLoader/ReferenceConversion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/AffineTransform.h"
#include "ReferenceLoader/PixelRounding.h"
#include "ReferenceLoader/PolylineTools.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;

// The other members keep their defaults, so a test that fills one part of the reference sees the
// output of that part next to empty neighbours.
ReferenceData reference(float scale)
{
    ReferenceData refData;
    refData.scale = scale;
    return refData;
}

// The cv::Mat accessor takes the row first, hence the swap of x and y. The image must be CV_8UC1
// and the position inside it. The value is widened to int so that a failed expectation prints a
// number and not a character.
int pixel(const cv::Mat& image, int x, int y) { return image.at<uchar>(y, x); }

// The matrix is shared with the caller, since assigning a cv::Mat copies the header and not the
// elements. Tests below rely on this when they compare data pointers of a placement and its node.
// Children are left empty for the caller to add.
PanelHierarchyNode node(int id, const std::string& name, cv::Rect2f rect, cv::Mat transform)
{
    PanelHierarchyNode n;
    n.id = id;
    n.name = name;
    n.rect = rect;
    n.transform = transform;
    return n;
}

// The 2 x 3 affine matrix in double that moves a point by (dx, dy) and leaves its orientation and
// size alone. Step transforms are read as cv::Matx23d, so this shape is the well-formed one.
cv::Mat translation(double dx, double dy) { return (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy); }

// Ids come out in placement order, duplicates included, so comparing two of these lists checks
// which nodes were placed and in what order.
std::vector<int> placementIds(const StepLayout& step)
{
    std::vector<int> ids;
    for (const PiecePlacement& placement : step.placements) ids.push_back(placement.nodeId);
    return ids;
}

// A generated case: its name, the seed of its generator and one count.
struct SeededCase {
    const char* name;
    unsigned seed;
    // The number of distinct names for tangledHierarchy in one test, the number of OpenMP threads
    // in another.
    int count;
};

// The step layouts as plainly as they can be written: nodes copied onto a
// stack, each step looked for among those made so far, and every basic
// information entry tried for each new step's mask.
std::vector<StepLayout> plainStepLayouts(const PanelHierarchy& hierarchy)
{
    // Used as a stack: the last list in key order and the last node in it are taken first. This
    // order decides which node of a name builds the mask and in which order steps and placements
    // appear.
    std::vector<PanelHierarchyNode> loop_list;
    for (const auto& entry : hierarchy.nodes) {
        for (PanelHierarchyNode n : entry.second) {
            // A nameless top-level node takes the key of its list. Children are stacked below with
            // their names unchanged, so a nameless child stays nameless.
            if (n.name.empty()) n.name = entry.first;
            loop_list.push_back(n);
        }
    }
    std::vector<StepLayout> out;
    while (!loop_list.empty()) {
        const PanelHierarchyNode currect = loop_list.back();
        loop_list.pop_back();
        // Children are stacked before the name and type of their parent are looked at, so a parent
        // that gives no step still has its subtree visited.
        for (const auto& entry : currect.children) {
            for (const PanelHierarchyNode& child : entry.second) loop_list.push_back(child);
        }
        const auto info = hierarchy.basicInfos.find(currect.name);
        // Two reasons to place nothing: the name has no basic information, or its type is not 2.
        if (info == hierarchy.basicInfos.end() || info->second.type != 2) continue;
        PiecePlacement placement;
        placement.nodeId = currect.id;
        placement.transform = currect.transform;
        auto step = std::find_if(out.begin(), out.end(), [&](const StepLayout& s) { return s.name == currect.name; });
        if (step == out.end()) {
            out.emplace_back();
            // The step is named and kept before its rectangle is known to be usable. If the
            // rectangle turns out empty, the step stays without a mask and this node is not
            // placed; a later node of the same name finds the step, adds its placement and does
            // not try to build the mask again.
            out.back().name = currect.name;
            // The mask lives in the step's own frame, so the node's rectangle is taken back
            // through the inverse of its transform. For a rectangle (0, 0, 4, 2) moved by (10, 20)
            // this gives the corners (-10, -20) and (-6, -18).
            const AffineTransform toBase = AffineTransform(cv::Matx23d(currect.transform)).invertAffine();
            // Building the rectangle from two points sorts their coordinates, so a mirroring
            // transform still gives a size that is not negative.
            const cv::Rect2f rect(toBase.transformPoint(currect.rect.tl()), toBase.transformPoint(currect.rect.br()));
            // The corners are rounded one by one and the size follows from them. A side from 2 to
            // 2.5 gives 2 and 2, so nothing is left; a side from 3 to 3.5 gives 3 and 4, so one
            // pixel is left.
            const cv::Rect rect2i(roundHalfToEven(rect.tl()), roundHalfToEven(rect.br()));
            if (rect2i.width <= 0 || rect2i.height <= 0) continue;
            PieceLayout& layout = out.back().layout;
            layout.mask = cv::Mat::zeros(rect2i.size(), CV_8UC1);
            layout.tl = rect2i.tl();
            for (const auto& entry : hierarchy.basicInfos) {
                // An entry joins the mask when either its key or its own name matches, so several
                // entries can draw into one step. Their types are not looked at here.
                if (entry.first != currect.name && entry.second.name != currect.name) continue;
                if (entry.second.contours.empty()) continue;
                // The offset moves the contours from the step's frame into the mask, whose pixel
                // (0, 0) stands for layout.tl. The contours of one entry go in together and those
                // of the next entry in a further call, since overlapping fills may come out
                // differently when grouped another way.
                cv::drawContours(layout.mask, entry.second.contours, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8,
                                 cv::noArray(), INT_MAX, -layout.tl);
            }
            // The iterator from the search was the end of the list, and adding an element may have
            // moved the storage, so it is taken anew.
            step = out.end() - 1;
        }
        step->placements.push_back(placement);
    }
    return out;
}

// A hierarchy of a few names used over and over: nodes placed several times
// at several levels, names that differ from their keys or are empty, entries
// named like other keys (their contours join that step's mask), steps of
// other types, names without basic information, singular transforms, and
// overlapping contours.
PanelHierarchy tangledHierarchy(unsigned seed, int names)
{
    // The order in which function arguments are evaluated is open in C++, so a seed need not give
    // the same hierarchy with different compilers. Tests therefore compare two results for one
    // built hierarchy and do not write down expected values for a seed.
    std::mt19937 rng(seed);
    // Gives 0 to n - 1 and needs n above zero. The plain remainder is enough here, because the
    // cases need variety and not an even spread.
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto nameOf = [](int i) { return "n" + std::to_string(i); };
    PanelHierarchy hierarchy;
    for (int i = 0; i < names; ++i) {
        if (below(6) == 0) continue;  // no basic information
        BasicInfo info;
        // About one entry in three draws its name from the whole set, so it may belong to another
        // key and add its contours to that key's step.
        info.name = below(3) == 0 ? nameOf(below(names)) : nameOf(i);
        // Type 1 stands for an entry that is known but not placed; with type 2 the nodes become
        // steps.
        info.type = below(5) == 0 ? 1u : 2u;
        for (int c = below(3); c > 0; --c) {
            // Coordinates run from -4 to 19, so triangles can stick out of a mask or miss it,
            // which exercises the clipping as well as the fill.
            const cv::Point at(below(24) - 4, below(24) - 4);
            info.contours.push_back(
                {at, at + cv::Point(4 + below(12), below(3)), at + cv::Point(below(9), 4 + below(12))});
        }
        hierarchy.basicInfos[nameOf(i)] = info;
    }
    // The entry carries the name of n0, so its triangle also joins the mask of a step called n0.
    if (below(2) == 0) hierarchy.basicInfos[""] = {nameOf(0), 2, {{{1, 1}, {6, 1}, {6, 6}}}};
    int id = 0;
    // A std::function is used because the lambda calls itself, and it can do so only through a
    // variable that already has a type.
    std::function<void(NodeMap&, int)> grow = [&](NodeMap& level, int depth) {
        for (int k = 1 + below(3); k > 0; --k) {
            const std::string key = nameOf(below(names));
            // One to three nodes go under the key. When the same key is drawn again on this level,
            // its list simply grows.
            for (int count = 1 + below(3); count > 0; --count) {
                const int choice = below(6);
                const std::string name = choice == 0 ? "" : choice == 1 ? nameOf(below(names)) : key;
                // One transform in eight is singular: its linear part has the determinant 1 * 4 -
                // 2 * 2 = 0, so there is no inverse to take the node's rectangle back. The others
                // move by whole pixels from -20 to 19.
                const cv::Mat transform = below(8) == 0 ? (cv::Mat_<double>(2, 3) << 1, 2, 0, 2, 4, 0)
                                                        : translation(below(40) - 20, below(40) - 20);
                // Sides are 0.5 to 29.5 long and positions are whole, so after a whole-pixel move
                // one corner lies on a half. The direction in which halves round therefore shows
                // in the mask size.
                const cv::Rect2f rect(static_cast<float>(below(10)), static_cast<float>(below(10)), 0.5f + below(30),
                                      0.5f + below(30));
                level[key].push_back(node(++id, name, rect, transform));
                // Nodes nest at most four levels deep, depth 0 to 3. The recursion changes only
                // the children of the node just added and not this level, so the reference to its
                // map stays valid.
                if (depth < 3 && below(2) == 0) grow(level[key].back().children, depth + 1);
            }
        }
    };
    grow(hierarchy.nodes, 0);
    return hierarchy;
}

// Every field the conversion writes, as bytes, so that two conversions can be
// held to the same bits.
class ConvertedBytes {
public:
    // Copies the object's own bytes. A pointer is thus recorded as an address and not by what it
    // points to, so lists and matrices need the other methods.
    template <typename T>
    void pod(const T& v)
    {
        bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    template <typename List>
    void pods(const List& list)
    {
        // The length goes in front so that neighbouring lists cannot blur into each other: {1},
        // {2, 3} and {1, 2}, {3} would otherwise give the same bytes.
        pod(list.size());
        for (const auto& v : list) pod(v);
    }
    void image(const cv::Mat& m)
    {
        pod(m.rows);
        pod(m.cols);
        // An empty matrix is recorded with -1, so two empty masks count as equal whatever element
        // type they carry.
        pod(m.empty() ? -1 : m.type());
        // Rows are copied one by one because a matrix may have padding between them, and the
        // padding is not part of the result.
        for (int r = 0; r < m.rows; ++r) bytes_.append(m.ptr<char>(r), static_cast<std::size_t>(m.cols) * m.elemSize());
    }
    void lines(const LineSet& set)
    {
        pod(set.nextId);
        pod(set.lines.size());
        for (const ConductorLine& line : set.lines) {
            pod(line.id);
            pod(line.label);
            pod(line.flag);
            pod(line.length);
            pod(line.maxSegmentLength);
            pods(line.points);
            pods(line.positions);
            pods(line.keyTriples);
        }
    }
    template <typename Contours>
    void contours(const Contours& list)
    {
        // The outer length is recorded here and the inner ones by pods, so moving a point from one
        // contour to the next changes the bytes.
        pod(list.size());
        for (const auto& contour : list) pods(contour);
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Turns a whole conversion into one string, so a single comparison covers it. A difference can
// only be noticed in what is appended here: a field added to the converted data needs a line of
// its own, or the thread test will not see it.
std::string bytesOf(const ConvertedReferenceData& data)
{
    ConvertedBytes b;
    b.pod(data.scale);
    b.pod(data.scalePerMm);
    b.pod(data.windows.size());
    for (const ConvertedWindow& w : data.windows) {
        b.pod(w.id);
        b.pod(w.attribute);
        b.pod(w.rect);
        b.pod(w.features.size());
        for (const FeatureInfo& f : w.features) {
            b.pod(f.index);
            b.pod(f.category);
            b.pod(f.kind);
            b.pods(f.outline);
            b.pod(f.region.position);
            b.pod(f.region.size);
            b.contours(f.region.contours);
            b.pods(f.region.contourCodes);
            b.pods(f.region.contourIds);
            b.pods(f.path.points);
            b.pod(f.path.size);
            b.pod(f.path.factor);
            b.pods(f.markPoints);
        }
        b.lines(w.lines);
        b.pods(w.controlPoints);
    }
    b.pod(data.pieceLayouts.size());
    for (const PieceLayout& piece : data.pieceLayouts) {
        b.pod(piece.tl);
        b.image(piece.mask);
    }
    b.pod(data.stepLayouts.size());
    for (const StepLayout& step : data.stepLayouts) {
        b.pods(step.name);
        b.pod(step.layout.tl);
        b.image(step.layout.mask);
        for (const PiecePlacement& placement : step.placements) {
            b.pod(placement.nodeId);
            // The address is meant here. A placement shares the matrix of its node, so two
            // conversions of the same reference must give the same pointer; a copied matrix would
            // show as a difference.
            b.pod(placement.transform.data);
        }
    }
    b.image(data.rankImage);
    b.pod(data.drills.size());
    for (const ConvertedDrill& drill : data.drills) {
        b.pod(drill.id);
        b.pod(drill.rect);
        b.pod(drill.center);
        b.pod(drill.radius);
        for (const LineSet& set : drill.lines) b.lines(set);
        b.pod(drill.components.size());
        for (const ComponentInfo& c : drill.components) {
            b.pod(c.kind);
            b.pod(c.center);
            b.pod(c.radius);
            for (const LineSet& set : c.lines) b.lines(set);
        }
    }
    b.pods(data.clearances);
    b.contours(data.clearanceContours);
    return b.bytes();
}

// A reference with something in every part, windows of very different sizes,
// piece regions with holes across their edges, and rank areas over a panel
// image of several bands of rows.
ReferenceData busyReference(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    // A circle of the given number of points, with up to 0.1 added to each coordinate so that
    // points rarely fall on exact halves or on each other. The first point is not repeated at the
    // end, so the list itself is open.
    auto ring = [&](cv::Point2f centre, float radius, int points) {
        PointList list;
        for (int i = 0; i < points; ++i) {
            const float angle = static_cast<float>(2 * CV_PI * i / points);
            list.emplace_back(centre.x + radius * std::cos(angle) + 0.1f * unit(rng),
                              centre.y + radius * std::sin(angle) + 0.1f * unit(rng));
        }
        return list;
    };
    // The window data keeps its points in arena lists while pieces, holes and drills take plain
    // ones, so the rings for windows are copied over.
    auto arena = [](const PointList& list) { return ArenaPointList(list.begin(), list.end()); };
    ReferenceData refData = reference(0.5f);
    for (int id = 0; id < 150; ++id) {
        ReferenceWindow w;
        w.id = id;
        w.attribute = id % 3;
        w.rect = {10.f * id, 5, 60, 60};
        // Windows get 0 to 4 lines: ids 0 to 4 give 0, 2, 4, 1 and 3, and then the pattern
        // repeats. With the changing ring sizes below, the work per window is uneven, and threads
        // finish their windows out of order.
        for (int c = (id * 7) % 5; c > 0; --c) {
            const cv::Point2f centre(30 + 10.f * c, 30);
            ContourInfo info;
            info.flag = c % 2 == 0;
            // Rings have 12 to 132 points, and the radius grows with both the line number and id %
            // 11.
            info.contour = arena(ring(centre, 5.f + 3 * c + (id % 11) * 4, 12 + (id % 13) * 10));
            // The same circle as the contour but with its own jitter, so control points lie close
            // to the line without being points of it.
            info.controlPoints = arena(ring(centre, 5.f + 3 * c + (id % 11) * 4, 6));
            ThinResidue residue;
            residue.value = 0.25f * c;
            residue.points = arena(ring(centre, 4.f + 3 * c, 3));
            info.thinResidues.push_back(residue);
            w.content.contourInfos.push_back(info);
        }
        FeatureInfo feature;
        feature.index = id;
        feature.outline = arena(ring({20, 20}, 6, 8));
        feature.path.points = arena(ring({20, 20}, 4, id % 2 == 0 ? 4 : 5));
        feature.path.size = 1.5f;
        w.content.featureInfos.push_back(feature);
        refData.windows.push_back(w);
    }
    for (int p = 0; p < 9; ++p) {
        // Nine pieces on a grid with centres 140 apart and radii of 60 to 100, so large neighbours
        // overlap. At scale 0.5 the last row is centred near pixel row 190 with a radius of at
        // least 45, so a panel of 200 rows cuts it off.
        refData.pieceContours.push_back({ring({100.f + 140 * (p % 3), 100.f + 140 * (p / 3)}, 60.f + 5 * p, 40)});
    }
    // The holes climb in slanting rows: x goes on to about 1236 while y starts over after 120
    // holes. Some fall inside pieces, some cross an edge, and those far to the right miss the
    // pieces.
    for (int h = 0; h < 300; ++h) refData.holes.push_back(ring({10.f + 4.1f * h, 10.f + 3.3f * (h % 120)}, 3, 8));
    refData.rankAreas.resize(2);
    for (int a = 0; a < 30; ++a) {
        RankArea area;
        // Ranks run from -2 to 4, which gives grey values from 126 to 132 around the background of
        // 128.
        area.rank = a % 7 - 2;
        // Neighbouring centres are about 60 apart and the radius is 90, so consecutive areas
        // overlap and the result depends on the order in which they are drawn.
        area.polygon = ring({40.f * a, 45.f * a}, 90, 16);
        // Even areas go to the first list and odd ones to the second, so drawing list by list is
        // not the order in which the areas were made.
        refData.rankAreas[a % 2].push_back(area);
    }
    for (int d = 0; d < 70; ++d) {
        CircleDrill drill;
        drill.id = d;
        // Radii cycle from 1 to 6, and the drill's own contour below is one unit wider than the
        // circle's.
        drill.circle = {20.f * d, 15, 1.f + d % 6, {ring({20.f * d, 15}, 1.f + d % 6, 10)}};
        drill.contours = {ring({20.f * d, 15}, 2.f + d % 6, 12)};
        refData.classifiedDrills.circleDrills.push_back(drill);
    }
    for (int d = 0; d < 12; ++d) {
        NonCircleDrill drill;
        drill.id = 100 + d;
        drill.outline = ring({30.f * d, 60}, 7, 12);
        drill.contoursA = {ring({30.f * d, 60}, 6, 12)};
        drill.contoursB = {ring({30.f * d, 60}, 5, 12)};
        // One circle without contours and one with a contour, so both kinds of component occur in
        // each of these drills.
        drill.circles = {{30.f * d, 60, 2, {}}, {30.f * d + 3, 60, 1.5f, {ring({30.f * d + 3, 60}, 1.5f, 6)}}};
        drill.nonCircles = {{ring({30.f * d, 62}, 2, 6), {ring({30.f * d, 62}, 1, 6)}}};
        refData.classifiedDrills.nonCircleDrills.push_back(drill);
    }
    refData.clearances.resize(5);
    for (int c = 0; c < 40; ++c) {
        Clearance clearance;
        clearance.kind = c % 14;
        clearance.center = {unit(rng) * 100, unit(rng) * 100};
        clearance.firstSize = {1, 2};
        clearance.secondSize = {3, 4};
        // Dealt out in turn, which leaves eight clearances in each of the five lists and makes the
        // flattened order differ from the order of creation.
        refData.clearances[c % 5].push_back(clearance);
    }
    for (int c = 0; c < 20; ++c) refData.clearanceContours.push_back(ring({5.f * c, 7}, 2, 6));
    refData.panelHierarchy = tangledHierarchy(seed, 6);
    return refData;
}

// The conversion with the given number of OpenMP threads.
std::string convertedOn(int threads, const ReferenceData& refData, const cv::Mat& panel)
{
    // The thread count is a setting that outlives the call, so the value found here is put back
    // for the tests that run later in the same process.
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    // A fresh result for each run, so nothing left from an earlier conversion can make two runs
    // look alike.
    ConvertedReferenceData out;
    convertReferenceData(refData, panel, out);
    omp_set_num_threads(previous);
    return bytesOf(out);
}

}  // namespace

TEST(ReferenceConversion, EmptyReferenceGivesScalesAndABackgroundRankImage)
{
    ConvertedReferenceData out;
    // The matrix is given as 8 rows by 10 columns, while cv::Size below names the width first.
    convertReferenceData(reference(10), cv::Mat(8, 10, CV_8UC1, cv::Scalar(0)), out);
    EXPECT_EQ(out.scale, 10.0f);
    // There are 25.4 millimetres to the inch. The comparison is exact, so the value must come from
    // the same division in single precision.
    EXPECT_EQ(out.scalePerMm, 10.0f / 25.4f);
    ASSERT_EQ(out.rankImage.size(), cv::Size(10, 8));
    EXPECT_EQ(out.rankImage.type(), CV_8UC1);
    // The grey value is the rank plus 128, so a panel without rank areas is 128 throughout, and
    // the zeros of the panel image must not shine through.
    EXPECT_EQ(cv::countNonZero(out.rankImage != 128), 0);
    EXPECT_TRUE(out.windows.empty() && out.pieceLayouts.empty() && out.stepLayouts.empty() && out.drills.empty() &&
                out.clearances.empty() && out.clearanceContours.empty());
}

TEST(ReferenceConversion, EmptyPanelImageGivesEmptyRankImageAndMasks)
{
    ReferenceData refData = reference(1);
    refData.pieceContours = {{{{0, 0}, {4, 0}, {4, 4}}}};
    ConvertedReferenceData out;
    convertReferenceData(refData, cv::Mat(), out);
    EXPECT_TRUE(out.rankImage.empty());
    // The piece still gets its entry, with nothing in it, so the layouts keep the same numbering
    // as the piece contours.
    ASSERT_EQ(out.pieceLayouts.size(), 1u);
    EXPECT_TRUE(out.pieceLayouts[0].mask.empty());
    EXPECT_EQ(out.pieceLayouts[0].tl, cv::Point(0, 0));
}

TEST(ReferenceConversion, PieceMasksAreClippedAndRoundHalvesAwayFromZero)
{
    struct Case {
        const char* name;
        ContourList group;
        cv::Point tl;
        cv::Size size;
    };
    // The second case in numbers: x from -5 to 30 is cut to columns 0 to 19 and y from -3 to 4 to
    // rows 0 to 4, hence 20 x 5. The three cases after it have no pixel on the panel.
    const Case cases[] = {
        // 2.5 rounds to 3 and 10.5 to 11 (halves away from zero); br is one past the largest point.
        {"inside", {{{2.5f, 2}, {10.5f, 2}, {10.5f, 6}, {2.5f, 6}}}, {3, 2}, {9, 5}},
        {"partly outside", {{{-5, -3}, {30, -3}, {30, 4}}}, {0, 0}, {20, 5}},
        {"outside", {{{25, 25}, {30, 25}, {30, 30}}}, {0, 0}, {0, 0}},
        {"no points", {{}}, {0, 0}, {0, 0}},
        {"no contours", {}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        PieceLayout out;
        // A value that no case expects. It shows that the corner is written even when the mask
        // comes out empty, where a forgotten reset would leave (7, 7).
        out.tl = cv::Point(7, 7);
        convertRegion(c.group, out, 1, cv::Size(20, 10));
        EXPECT_EQ(out.tl, c.tl) << c.name;
        EXPECT_EQ(out.mask.size(), c.size) << c.name;
        if (out.mask.empty()) continue;
        // The part that matters to users of a mask: placed at tl, it must lie wholly within the 20
        // x 10 panel. Empty masks have left the loop before this.
        EXPECT_GE(out.tl.x, 0) << c.name;
        EXPECT_LE(out.tl.x + out.mask.cols, 20) << c.name;
        EXPECT_LE(out.tl.y + out.mask.rows, 10) << c.name;
    }

    PieceLayout square;
    convertRegion({{{1, 1}, {4, 1}, {4, 3}, {1, 3}}}, square, 2, cv::Size(20, 10));  // (2,2)-(8,6) in pixels
    EXPECT_EQ(square.tl, cv::Point(2, 2));
    ASSERT_EQ(square.mask.size(), cv::Size(7, 5));
    // The fill includes the outline itself: columns 2 to 8 and rows 2 to 6 are 7 * 5 = 35 pixels,
    // the whole mask.
    EXPECT_EQ(cv::countNonZero(square.mask), 35);
}

TEST(ReferenceConversion, HolesAreCutWithHalvesToEven)
{
    ReferenceData refData = reference(1);
    // Ten rows of twenty pixels, filled completely, so each zero in the mask must come from a
    // hole.
    refData.pieceContours = {{{{0, 0}, {19, 0}, {19, 9}, {0, 9}}}};
    // x 10.5 -> 10 and 11.5 -> 12; y 2.5 -> 2 and 5.5 -> 6.
    // A second hole lies beside the piece (it changes nothing), a third overlaps its edge.
    refData.holes = {{{10.5f, 2.5f}, {11.5f, 2.5f}, {11.5f, 5.5f}, {10.5f, 5.5f}},
                     {{30, 0}, {40, 0}, {40, 9}},
                     {{18, 8}, {25, 8}, {25, 12}, {18, 12}}};
    ConvertedReferenceData out;
    convertReferenceData(refData, cv::Mat(10, 20, CV_8UC1, cv::Scalar(0)), out);
    const cv::Mat& mask = out.pieceLayouts.at(0).mask;
    ASSERT_EQ(mask.size(), cv::Size(20, 10));
    struct Case {
        int x, y, value;
    };
    // The first four probes sit on the edges of the hole, the other four one pixel outside it. If
    // the halves were rounded away from zero as for the pieces, 10.5 would become 11 and 2.5 would
    // become 3, and the probes at column 10 and row 2 would fail.
    for (const Case& c : {Case{10, 4, 0}, Case{12, 4, 0}, Case{11, 2, 0}, Case{11, 6, 0}, Case{9, 4, 255},
                          Case{13, 4, 255}, Case{11, 1, 255}, Case{11, 7, 255}}) {
        EXPECT_EQ(pixel(mask, c.x, c.y), c.value) << c.x << "," << c.y;
    }
    EXPECT_EQ(pixel(mask, 19, 9), 0);
    EXPECT_EQ(pixel(mask, 17, 9), 255);
    // The first hole takes columns 10 to 12 and rows 2 to 6, 15 pixels. Of the third only columns
    // 18 and 19 in rows 8 and 9 lie on the piece, 4 pixels. That leaves 181.
    EXPECT_EQ(cv::countNonZero(mask), 200 - 3 * 5 - 2 * 2);
}

TEST(ReferenceConversion, RankImageValuesSaturateAndLaterAreasWin)
{
    // A square from its upper left corner and side. Both ends are drawn, so a side of 3 from x =
    // 10 covers four columns, 10 to 13.
    auto area = [](int rank, cv::Point2f tl, float side) {
        RankArea a;
        a.rank = rank;
        a.polygon = {tl, tl + cv::Point2f(side, 0), tl + cv::Point2f(side, side), tl + cv::Point2f(0, side)};
        return a;
    };
    ReferenceData refData = reference(1);
    // -0.7 + 0.5 truncates to 0, 3.2 + 0.5 to 3: the first square covers pixels 0..3.
    refData.rankAreas = {{area(-1, {-0.7f, -0.7f}, 3.9f), area(200, {10, 0}, 3)},
                         {area(0, {20, 0}, 3), area(5, {2, 2}, 2)}};
    ConvertedReferenceData out;
    convertReferenceData(refData, cv::Mat(10, 30, CV_8UC1, cv::Scalar(0)), out);
    const cv::Mat& rank = out.rankImage;
    struct Case {
        const char* name;
        int x, y, value;
    };
    // The values are the rank plus 128 kept within a byte: -1 gives 127, 200 would give 328 and
    // stops at 255, and 5 gives 133. Pixel (3, 3) lies in the first square and in the last one,
    // and the area drawn later decides it.
    const Case cases[] = {
        {"rank -1", 0, 0, 127},
        {"rank -1, far corner", 3, 0, 127},
        {"beyond it", 3, 5, 128},
        {"rank 200 saturates", 11, 1, 255},
        {"rank 0 is the background", 21, 1, 128},
        {"a later area overwrites", 3, 3, 133},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(rank, c.x, c.y), c.value) << c.name;
}

TEST(ReferenceConversion, StepLayoutsShareNamesAndSkipWhatCannotBePlaced)
{
    PanelHierarchy hierarchy;
    // In the mask, whose corner is (-10, -20), this contour covers columns 0 and 1 of rows 0 and
    // 1.
    hierarchy.basicInfos["pcs"] = {"pcs", 2, {{{-10, -20}, {-9, -20}, {-9, -19}, {-10, -19}}}};
    hierarchy.basicInfos["board"] = {"board", 1, {}};
    // Type 3 does not keep these contours out: the type that counts is that of the entry found for
    // the node being placed. The point (-7, -19) becomes column 3 of row 1.
    hierarchy.basicInfos["alias"] = {"pcs", 3, {{{-7, -19}, {-7, -19}}}};  // matched by its name "pcs"
    hierarchy.basicInfos[""] = {"", 2, {}};
    // Taken last first: node 2 builds the mask (the node rect mapped back by
    // its inverse transform: (-10, -20) to (-6, -18)), node 1 only adds a placement.
    hierarchy.nodes["pcs"] = {node(1, "pcs", {0, 0, 4, 2}, translation(20, 0)),
                              node(2, "pcs", {0, 0, 4, 2}, translation(10, 20))};
    // The name is known but its type is 1, so no step may appear for it.
    hierarchy.nodes["board"] = {node(3, "board", {}, translation(0, 0))};
    // Its key is used in place of the missing name, and this top node gives no step. Its children
    // are visited all the same.
    PanelHierarchyNode top = node(4, "", {0, 0, 1, 1}, translation(0, 0));
    top.children["x"] = {node(5, "", {0, 0, 1, 1}, translation(0, 0))};
    top.children["ghost"] = {node(6, "ghost", {}, translation(0, 0))};
    hierarchy.nodes["loose"] = {top};

    lumo::test::TempFolder folder;
    ArenaVector<StepLayout> out;
    convertStepLayouts(hierarchy, out);

    // "loose" (key of the nameless top node) has no basic information; its
    // nameless child matches the entry with the empty key.
    EXPECT_TRUE(lumo::test::logHas("convert", "warning: basicInfos not contain loose"));
    EXPECT_TRUE(lumo::test::logHas("convert", "warning: basicInfos not contain ghost"));
    // "pcs" comes first: the last top-level list is taken first.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].name, "");
    EXPECT_EQ(placementIds(out[1]), std::vector<int>{5});

    const StepLayout& pcs = out[0];
    EXPECT_EQ(pcs.name, "pcs");
    // Node 2 comes before node 1 because the list is taken from its end.
    EXPECT_EQ(placementIds(pcs), (std::vector<int>{2, 1}));
    EXPECT_EQ(pcs.layout.tl, cv::Point(-10, -20));
    ASSERT_EQ(pcs.layout.mask.size(), cv::Size(4, 2));
    // Columns 0 and 1 from "pcs", column 3 of row 1 from the entry named "pcs".
    const cv::Mat expected = (cv::Mat_<uchar>(2, 4) << 255, 255, 0, 0, 255, 255, 0, 255);
    EXPECT_EQ(cv::countNonZero(pcs.layout.mask != expected), 0) << pcs.layout.mask;
    // The placement shares the node's matrix.
    EXPECT_EQ(pcs.placements[0].transform.data, hierarchy.nodes["pcs"][1].transform.data);
}

TEST(ReferenceConversion, SingularFirstTransformLeavesAnEmptyStep)
{
    PanelHierarchy hierarchy;
    hierarchy.basicInfos["pcs"] = {"pcs", 2, {{{0, 0}, {1, 0}, {1, 1}}}};
    // The determinant is 1 * 1 - 1 * 1 = 0, so the node's rectangle cannot be taken back into the
    // step's frame.
    const cv::Mat singular = (cv::Mat_<double>(2, 3) << 1, 1, 0, 1, 1, 0);
    hierarchy.nodes["pcs"] = {node(1, "pcs", {0, 0, 4, 2}, translation(0, 0)), node(2, "pcs", {0, 0, 4, 2}, singular)};
    ArenaVector<StepLayout> out;
    convertStepLayouts(hierarchy, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].layout.mask.empty());
    // Node 2 is taken first, opens the step and drops out. Node 1 has a usable transform and is
    // placed, but the step is already there, so the mask stays empty.
    EXPECT_EQ(placementIds(out[0]), std::vector<int>{1});
}

TEST(ReferenceConversion, StepLayoutsMatchThePlainWalkOnTangledHierarchies)
{
    const SeededCase cases[] = {
        {"three names", 1, 3},   {"five names", 2, 5},       {"eight names", 3, 8},  {"two names", 4, 2},
        {"twelve names", 5, 12}, {"five names again", 6, 5}, {"forty names", 7, 40}, {"one name", 8, 1},
    };
    lumo::test::TempFolder folder;  // names without basic information are logged
    std::size_t placements = 0;
    for (const SeededCase& c : cases) {
        // Seeds are spread by 1000 per case and the rounds stay below that, so no two of the 200
        // hierarchies start from the same seed.
        for (unsigned round = 0; round < 25; ++round) {
            const PanelHierarchy hierarchy = tangledHierarchy(c.seed * 1000 + round, c.count);
            const std::vector<StepLayout> expected = plainStepLayouts(hierarchy);
            ArenaVector<StepLayout> out;
            convertStepLayouts(hierarchy, out);
            const std::string at = std::string(c.name) + ", round " + std::to_string(round);
            ASSERT_EQ(out.size(), expected.size()) << at;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const StepLayout& got = out[i];
                const StepLayout& want = expected[i];
                EXPECT_EQ(got.name, want.name) << at;
                EXPECT_EQ(got.layout.tl, want.layout.tl) << at << ", step " << want.name;
                // Fatal on failure, since comparing matrices of different sizes below would throw
                // instead of naming the case.
                ASSERT_EQ(got.layout.mask.size(), want.layout.mask.size()) << at << ", step " << want.name;
                if (!want.layout.mask.empty()) {
                    EXPECT_EQ(got.layout.mask.type(), CV_8UC1) << at;
                    EXPECT_EQ(cv::countNonZero(got.layout.mask != want.layout.mask), 0) << at << ", step " << want.name;
                }
                EXPECT_EQ(placementIds(got), placementIds(want)) << at << ", step " << want.name;
                // The ids above are checked without stopping the test, so the lengths may still
                // differ here. The smaller one keeps the index inside both lists.
                for (std::size_t k = 0; k < std::min(got.placements.size(), want.placements.size()); ++k) {
                    // The plain walk copies nodes, but copies of a cv::Mat share their elements,
                    // so both sides must point to the data of the node in the hierarchy.
                    EXPECT_EQ(got.placements[k].transform.data, want.placements[k].transform.data) << at;
                }
                placements += want.placements.size();
            }
        }
    }
    EXPECT_GT(placements, 100u);  // the cases do place steps
}

TEST(ReferenceConversion, MalformedStepTransformReachesTheCaller)
{
    ReferenceData refData = reference(1);
    refData.panelHierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
    // A step transform has two rows and three columns. This one has two columns, so it cannot be
    // read as an affine matrix, and the error must come out of the whole conversion as the OpenCV
    // exception it started as.
    refData.panelHierarchy.nodes["pcs"] = {node(1, "pcs", {0, 0, 4, 2}, cv::Mat::eye(2, 2, CV_64F))};
    ConvertedReferenceData out;
    EXPECT_THROW(convertReferenceData(refData, cv::Mat(4, 4, CV_8UC1), out), cv::Exception);
}

TEST(ReferenceConversion, ResultDoesNotDependOnTheNumberOfThreads)
{
    const SeededCase cases[] = {
        // count: threads
        {"two threads", 11, 2},
        {"five threads", 12, 5},
        {"more threads than cores", 13, 2 * omp_get_num_procs() + 1},
    };
    lumo::test::TempFolder folder;                          // names without basic information are logged
    const cv::Mat panel(700, 520, CV_8UC1, cv::Scalar(0));  // several bands of the rank image
    for (const SeededCase& c : cases) {
        const ReferenceData refData = busyReference(c.seed);
        // The run on one thread is the yardstick, and the same reference and panel go into both
        // runs, because shared matrices are compared by address.
        const std::string one = convertedOn(1, refData, panel);
        // Makes sure that the comparison is about a substantial result and does not pass on two
        // nearly empty strings.
        EXPECT_GT(one.size(), 100000u) << c.name;
        // A plain truth check is used because a failed equality would print both strings, which
        // are large and binary.
        EXPECT_TRUE(one == convertedOn(c.count, refData, panel)) << c.name;
    }
}

TEST(ReferenceConversion, HolesAndRankAreasMatchThePlainDrawing)
{
    struct Case {
        const char* name;
        unsigned seed;
        cv::Size panel;
    };
    // The sizes are width and height, so the panels have 200, 700 and 257 rows. A shape that
    // crosses from one band to the next is where drawing by bands could differ from drawing in one
    // go, and a last band of a single row is the narrowest such case.
    const Case cases[] = {
        {"one band", 21, {300, 200}},
        {"several bands", 22, {520, 700}},
        {"a band and one row", 23, {400, 257}},
    };
    lumo::test::TempFolder folder;
    for (const Case& c : cases) {
        const ReferenceData refData = busyReference(c.seed);
        ConvertedReferenceData out;
        convertReferenceData(refData, cv::Mat(c.panel, CV_8UC1, cv::Scalar(0)), out);

        // Every hole drawn into every mask in one call, and every area in turn onto 128.
        std::vector<std::vector<cv::Point>> holes;
        for (const PointList& hole : refData.holes) {
            holes.emplace_back();
            // Scaled first and rounded afterwards, with halves to even. In the other order the
            // error of the rounding would be scaled as well.
            for (const cv::Point2f& p : hole) holes.back().push_back(roundHalfToEven(p * refData.scale));
        }
        ASSERT_EQ(out.pieceLayouts.size(), refData.pieceContours.size()) << c.name;
        for (std::size_t k = 0; k < refData.pieceContours.size(); ++k) {
            PieceLayout expected;
            // The outline of the piece comes from the library's own function, so this comparison
            // judges the holes alone. The outline has its own test with values worked out by hand.
            convertRegion(refData.pieceContours[k], expected, refData.scale, c.panel);
            // A piece off the panel has no pixels, and drawing into an empty matrix would throw.
            if (!expected.mask.empty()) {
                cv::drawContours(expected.mask, holes, -1, cv::Scalar(0), cv::FILLED, cv::LINE_8, cv::noArray(),
                                 INT_MAX, -expected.tl);
            }
            EXPECT_EQ(out.pieceLayouts[k].tl, expected.tl) << c.name << ", piece " << k;
            ASSERT_EQ(out.pieceLayouts[k].mask.size(), expected.mask.size()) << c.name << ", piece " << k;
            if (expected.mask.empty()) continue;
            EXPECT_EQ(cv::countNonZero(out.pieceLayouts[k].mask != expected.mask), 0) << c.name << ", piece " << k;
        }
        cv::Mat rank(c.panel, CV_8UC1, cv::Scalar(128));
        for (const std::vector<RankArea>& list : refData.rankAreas) {
            for (const RankArea& area : list) {
                std::vector<std::vector<cv::Point>> polygon(1);
                for (const cv::Point2f& p : area.polygon) {
                    // Rank areas add 0.5 and cut off the fraction, unlike the holes above: 4.5
                    // becomes 5 here and 4 there.
                    polygon[0].emplace_back(static_cast<int>(p.x * refData.scale + 0.5f),
                                            static_cast<int>(p.y * refData.scale + 0.5f));
                }
                // The ranks made by busyReference stay between -2 and 4, so saturation plays no
                // part in this comparison.
                cv::drawContours(rank, polygon, -1, cv::Scalar(area.rank + 128), cv::FILLED);
            }
        }
        ASSERT_EQ(out.rankImage.size(), c.panel) << c.name;
        EXPECT_EQ(cv::countNonZero(out.rankImage != rank), 0) << c.name;
    }
}

// The parts may run side by side, but the caller must see the failure that running windows, steps
// and drills one after another would have met first. The step warnings follow the same rule: they
// appear in the log only if the windows before them succeeded.
TEST(ReferenceConversion, FailuresRankAsIfThePartsRanInTurn)
{
    struct Case {
        const char* name;
        bool brokenWindow;
        bool brokenStep;
        bool brokenDrill;
        // The two kinds of failure have different exception types, so the type alone tells whether
        // the steps failed or one of the other two parts did.
        const char* thrown;  // "length" or "matrix"
        bool warned;         // the step warning reached the log
    };
    // In the second and third cases two parts fail together, which is what tests the ranking: the
    // window wins over the step, and the step wins over the drill.
    const Case cases[] = {
        {"a window: no step warnings", true, false, false, "length", false},
        {"a window before a step", true, true, false, "length", false},
        {"a step after its warnings", false, true, true, "matrix", true},
        {"a drill after the steps", false, false, true, "length", true},
    };
    for (const Case& c : cases) {
        lumo::test::TempFolder folder;
        ReferenceData refData = reference(1);
        // Enough windows to share out among a team, with the broken one at index 33 well behind
        // the start, so other parts have a chance to fail before it is reached.
        refData.windows.resize(40);
        if (c.brokenWindow) {
            ContourInfo endless;
            endless.contour = ArenaPointList{{0, 0}, {1e9f, 0}};  // far too long to resample
            refData.windows[33].content.contourInfos.push_back(endless);
        }
        // The ghost is taken first and warned about; the step after it may be broken.
        refData.panelHierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
        refData.panelHierarchy.nodes["pcs"] = {
            node(1, "pcs", {0, 0, 4, 2}, c.brokenStep ? cv::Mat::eye(2, 2, CV_64F) : translation(0, 0))};
        refData.panelHierarchy.nodes["z"] = {node(2, "ghost", {}, translation(0, 0))};
        refData.classifiedDrills.circleDrills.resize(3);
        // A circle without a finite circumference has no number of outline points, so this drill
        // fails with the same exception type as the endless window line.
        if (c.brokenDrill)
            refData.classifiedDrills.circleDrills[1].circle.radius = std::numeric_limits<float>::infinity();
        ConvertedReferenceData out;
        std::string thrown = "none";
        // The two exception types are not related, so the order of the handlers does not matter.
        // An exception of another type would leave the test and fail it.
        try {
            convertReferenceData(refData, cv::Mat(4, 4, CV_8UC1), out);
        } catch (const std::length_error&) {
            thrown = "length";
        } catch (const cv::Exception&) {
            thrown = "matrix";
        }
        EXPECT_EQ(thrown, c.thrown) << c.name;
        EXPECT_EQ(lumo::test::logHas("convert", "warning: basicInfos not contain ghost"), c.warned) << c.name;
    }
}

TEST(ReferenceConversion, WindowFieldsFeaturesAndLines)
{
    ReferenceWindow window;
    window.id = 7;
    window.attribute = 3;
    window.rect = {1, 2, 3, 4};
    FeatureInfo feature;
    feature.index = 5;
    // Values differ from field to field, so two fields swapped in the copying would be noticed.
    feature.category = FeatureCategory{2};
    feature.kind = FeatureKind{9};
    feature.outline = ArenaPointList{{1, 1}};
    feature.region.position = {1, 2};
    feature.region.size = 3;
    feature.region.contours = ArenaContourList{ArenaPointList{{1, 0}, {0, 1}}};
    feature.region.contourCodes = ArenaVector<ContourCode>{ContourCode{4}};
    feature.region.contourIds = ArenaVector<int>{8};
    // This list, the spot and the box are filled only to show that they are not carried over: the
    // result must hold their defaults.
    feature.region.extraLists.emplace_back(2, 1u);
    feature.path.points = ArenaPointList{{2, 2}};
    feature.path.size = 1.5f;
    feature.path.factor = 0.25f;
    feature.spot.point = {9, 9};
    feature.box.ids = ArenaVector<int>{1};
    feature.markPoints = ArenaPointList{{3, 1}};
    window.content.featureInfos.push_back(feature);

    ContourInfo open;
    open.flag = false;
    // The repeated point is dropped; a control point 0.5 pixels off is found with tolerance 1.
    open.contour = ArenaPointList{{0, 0}, {0, 0}, {3, 0}};
    // At scale 2 the second one becomes (3, 0.5). The resampled line has its points at x = 0, 1.5,
    // 3, 4.5 and 6, so the nearest is number 2.
    open.controlPoints = ArenaPointList{{0, 0}, {1.5f, 0.25f}};
    ThinResidue short_residue;
    short_residue.value = 2;
    // Two points do not make a triple. The value is still carried over, while the positions must
    // stay at (-1, 0), the mark for not found.
    short_residue.points = ArenaPointList{{1, 0}, {2, 0}};
    open.thinResidues.push_back(short_residue);
    ContourInfo closed;
    closed.flag = true;
    closed.contour = ArenaPointList{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}};
    ThinResidue residue;
    residue.value = 0.5f;
    // In pixels these are (3, 0), (6, 3) and (0, 0) on a square of side 6. They lie 3, 9 and 0
    // pixels along it, which at a spacing of 1.5 gives the points 2, 6 and 0.
    residue.points = ArenaPointList{{1.5f, 0}, {3, 1.5f}, {0, 0}};
    closed.thinResidues.push_back(residue);
    window.content.contourInfos = {open, closed};

    ConvertedWindow dst;
    convertWindow(window, dst, 2);
    EXPECT_EQ(dst.id, 7);
    EXPECT_EQ(dst.attribute, 3);
    // Position and size are both scaled.
    EXPECT_EQ(dst.rect, cv::Rect2f(2, 4, 6, 8));

    ASSERT_EQ(dst.features.size(), 1u);
    const FeatureInfo& f = dst.features[0];
    EXPECT_EQ(f.index, 5);
    EXPECT_EQ(f.category, FeatureCategory{2});
    EXPECT_EQ(f.kind, FeatureKind{9});
    EXPECT_EQ(f.outline[0], cv::Point2f(2, 2));
    EXPECT_EQ(f.region.position, cv::Point2f(2, 4));
    EXPECT_EQ(f.region.size, 6.0f);
    EXPECT_EQ(f.region.contours[0][1], cv::Point2f(0, 2));
    // Codes and ids are not lengths, so they pass through unscaled, as does the factor of the path
    // below, while its size is doubled.
    EXPECT_EQ(f.region.contourCodes[0], ContourCode{4});
    EXPECT_EQ(f.region.contourIds[0], 8);
    EXPECT_TRUE(f.region.extraLists.empty());
    EXPECT_EQ(f.path.points[0], cv::Point2f(4, 4));
    EXPECT_EQ(f.path.size, 3.0f);
    EXPECT_EQ(f.path.factor, 0.25f);
    EXPECT_EQ(f.spot.point, cv::Point2f(0, 0));
    EXPECT_TRUE(f.box.ids.empty());
    EXPECT_EQ(f.markPoints[0], cv::Point2f(6, 2));

    ASSERT_EQ(dst.lines.lines.size(), 2u);
    // Ids are handed out from 0 in the order of the contours, so after two lines the next free one
    // is 2.
    EXPECT_EQ(dst.lines.nextId, 2);
    const ConductorLine& first = dst.lines.lines[0];
    EXPECT_EQ(first.id, 0);
    EXPECT_FALSE(first.flag);
    // (0,0)-(6,0) resampled at 1.5: five points; tangents and length computed.
    ASSERT_EQ(first.points.size(), 5u);
    EXPECT_EQ(first.points[1].p, cv::Point2f(1.5f, 0));
    EXPECT_EQ(first.points[1].dir, cv::Point2f(1, 0));
    EXPECT_FLOAT_EQ(first.length, 6);
    ASSERT_EQ(first.positions.size(), 2u);
    EXPECT_EQ(first.positions[0], PolylinePosition(0, 0));
    EXPECT_EQ(first.positions[1], PolylinePosition(2, 0));  // (3, 0.5) lies 0.5 off (3, 0)
    ASSERT_EQ(first.keyTriples.size(), 1u);
    EXPECT_EQ(first.keyTriples[0].value, 2.0f);
    for (const PolylinePosition& p : first.keyTriples[0].positions) EXPECT_EQ(p, PolylinePosition(-1, 0));

    const ConductorLine& second = dst.lines.lines[1];
    EXPECT_EQ(second.id, 1);
    EXPECT_TRUE(second.flag);
    ASSERT_EQ(second.points.size(), 17u);  // 24 pixels around at 1.5, the start repeated
    const LineKeyTriple& triple = second.keyTriples.at(0);
    EXPECT_EQ(triple.value, 0.5f);
    EXPECT_EQ(triple.positions[0], PolylinePosition(2, 0));
    EXPECT_EQ(triple.positions[1], PolylinePosition(6, 0));
    // A closed line's third point found at its start is moved to its end.
    EXPECT_EQ(triple.positions[2], PolylinePosition(16, 0));

    // The window collects the control points of its lines in pixels. The closed line has none, so
    // both come from the open one.
    ASSERT_EQ(dst.controlPoints.size(), 2u);
    EXPECT_EQ(cv::Point2f(dst.controlPoints[1]), cv::Point2f(3, 0.5f));
}

TEST(ReferenceConversion, ControlPointOffTheContourIsReportedAndKeptInvalid)
{
    ReferenceWindow window;
    window.id = 12;
    ContourInfo contour;
    contour.contour = ArenaPointList{{0, 0}, {3, 0}};
    // The line runs along y = 0, so the second point is 300 pixels away from it, far outside the
    // tolerance for finding a position.
    contour.controlPoints = ArenaPointList{{0, 0}, {0, 300}};
    window.content.contourInfos.push_back(contour);
    ConvertedWindow dst;
    // Standard output is held back from here until it is fetched below, because this message goes
    // there. Each capture has to be ended by fetching it.
    testing::internal::CaptureStdout();
    convertWindow(window, dst, 1);
    // The message is compared byte for byte. Its first part is written with escapes, so the
    // expected bytes do not depend on how the source is saved or read.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\xBF\xD8\xD6\xC6\xB5\xE3\xB2\xBB\xD4\xDA\xC2\xD6\xC0\xAA\xC9\xCF win_id = 12\n");
    const ConductorLine& line = dst.lines.lines.at(0);
    // The point that was not found keeps its place in the list with an invalid position, so the
    // positions still match the control points by index.
    ASSERT_EQ(line.positions.size(), 2u);
    EXPECT_EQ(line.positions[0], PolylinePosition(0, 0));
    EXPECT_EQ(line.positions[1], PolylinePosition(-1, 0));
    EXPECT_EQ(dst.controlPoints.size(), 2u);
}

TEST(ReferenceConversion, CircleDrills)
{
    struct Case {
        const char* name;
        float radius;  // in board units; the scale is 2
        std::size_t outlinePoints;
    };
    // A circle of r pixels gets floor(2 * pi * r) + 1 points, roughly one per pixel of its
    // circumference. For r = 10 that is 62 + 1. For r = 0 the formula would give one, and the
    // outline still has two, a start and an end.
    const Case cases[] = {
        {"radius 1 pixel: floor(2 pi) + 1 points", 0.5f, 7},
        {"radius 0: two points at the centre", 0, 2},
        {"radius 10 pixels", 5, 63},
    };
    for (const Case& c : cases) {
        ClassifiedDrills drills;
        CircleDrill drill;
        drill.id = 4;
        drill.circle = {10, 20, c.radius, {{{10, 20}, {11, 20}}}};
        drill.contours = {{{9, 20}, {10, 21}}};
        drills.circleDrills = {drill};
        ArenaVector<ConvertedDrill> out;
        convertDrills(drills, out, 2);
        ASSERT_EQ(out.size(), 1u) << c.name;
        const ConvertedDrill& o = out[0];
        const float r = 2 * c.radius;
        EXPECT_EQ(o.id, 4) << c.name;
        EXPECT_EQ(o.radius, r) << c.name;
        // The rectangle is the circle's bounding square with a margin of 48 pixels on each side,
        // and its position is in panel pixels.
        EXPECT_EQ(o.rect, cv::Rect2f(20 - r - 48, 40 - r - 48, 2 * (r + 48), 2 * (r + 48))) << c.name;
        // The centre is relative to the rectangle and not to the panel, as are the lines below, so
        // both move along when the rectangle is placed.
        EXPECT_EQ(o.center, cv::Point2f(r + 48, r + 48)) << c.name;
        ASSERT_EQ(o.lines[0].lines.size(), 1u) << c.name;
        const ConductorLine& outline = o.lines[0].lines[0];
        ASSERT_EQ(outline.points.size(), c.outlinePoints) << c.name;
        // The outline is closed by repeating its first point exactly; a last point computed from
        // the angle would differ by rounding.
        EXPECT_EQ(outline.points.front().p, outline.points.back().p) << c.name;
        // The outline starts at angle zero, to the right of the centre.
        EXPECT_NEAR(outline.points[0].p.x, o.center.x + r, 1e-4) << c.name;
        // The circle's own contours go to element 1, the drill's to element 2, both in the rect's frame.
        EXPECT_EQ(o.lines[1].lines.at(0).points.front().p, cv::Point2f(20, 40) - o.rect.tl()) << c.name;
        EXPECT_EQ(o.lines[2].lines.at(0).points.front().p, cv::Point2f(18, 40) - o.rect.tl()) << c.name;
        EXPECT_TRUE(o.components.empty()) << c.name;
    }
}

TEST(ReferenceConversion, NonCircleDrillComponentsFollowItsCircles)
{
    ClassifiedDrills drills;
    // One circle drill with default values in front, so that the drill under test is expected at
    // index 1: circle drills come first in the common list.
    drills.circleDrills.resize(1);
    NonCircleDrill drill;
    drill.id = 9;
    drill.outline = {{10, 10}, {20, 10}, {20, 15}, {10, 15}};
    drill.contoursA = {{{11, 11}, {12, 11}}};
    drill.contoursB = {{{13, 11}, {14, 11}}};
    drill.circles = {{12, 12, 1, {}}, {18, 12, 1, {{{18, 11}, {18, 13}}}}};
    drill.nonCircles = {{{{14, 11}, {16, 11}, {16, 13}}, {}}};
    drills.nonCircleDrills = {drill};

    ArenaVector<ConvertedDrill> out;
    convertDrills(drills, out, 1);
    ASSERT_EQ(out.size(), 2u);
    const ConvertedDrill& o = out[1];
    EXPECT_EQ(o.id, 9);
    // The outline spans 10 to 20 across and 10 to 15 down. With 48 pixels on each side its corner
    // is (-38, -38), and taking that off a panel point adds 38 to both coordinates.
    EXPECT_EQ(o.rect, cv::Rect2f(10 - 48, 10 - 48, 10 + 96, 5 + 96));
    // The centre and radius describe circles, so for the other drills they stay at zero.
    EXPECT_EQ(o.center, cv::Point2f(0, 0));
    EXPECT_EQ(o.radius, 0.0f);
    EXPECT_EQ(o.lines[0].lines.at(0).points.front().p, cv::Point2f(48, 48));
    // The numbering is crossed: the contours of list A go to element 2 and those of list B to
    // element 1. Swapping them would exchange (49, 49) and (51, 49).
    EXPECT_EQ(o.lines[2].lines.at(0).points.front().p, cv::Point2f(49, 49));
    EXPECT_EQ(o.lines[1].lines.at(0).points.front().p, cv::Point2f(51, 49));
    // Two circles and then one other shape. Kind 0 marks the circles and kind 1 the rest, and both
    // keep the order of their own list.
    ASSERT_EQ(o.components.size(), 3u);
    EXPECT_EQ(o.components[0].kind, 0);
    EXPECT_EQ(o.components[0].center, cv::Point2f(50, 50));
    EXPECT_EQ(o.components[0].radius, 1.0f);
    // The circle's outline is built by the same rule as that of a circle drill, seven points for a
    // radius of one pixel.
    EXPECT_EQ(o.components[0].lines[0].lines.at(0).points.size(), 7u);
    EXPECT_EQ(o.components[1].kind, 0);
    EXPECT_EQ(o.components[1].lines[1].lines.size(), 1u);
    EXPECT_EQ(o.components[2].kind, 1);
    EXPECT_EQ(o.components[2].center, cv::Point2f(0, 0));
    EXPECT_EQ(o.components[2].lines[0].lines.at(0).points.front().p, cv::Point2f(52, 49));
}

TEST(ReferenceConversion, ClearancesFlattenedAndScaled)
{
    Clearance a;
    a.kind = 3;
    a.center = {1, 2};
    a.firstSize = {1, 0.5f};
    a.secondSize = {2, 3};
    Clearance b = a;
    b.kind = 4;
    ArenaVector<Clearance> flat;
    // The lists are joined in order and the empty one in the middle leaves no gap: a, b, a. Centre
    // and both sizes are doubled, the kind is kept.
    flattenClearances({{a}, {}, {b, a}}, flat, 2);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0].kind, 3);
    EXPECT_EQ(flat[1].kind, 4);
    EXPECT_EQ(flat[2].center, cv::Point2f(2, 4));
    EXPECT_EQ(flat[2].firstSize, cv::Size2f(2, 1));
    EXPECT_EQ(flat[2].secondSize, cv::Size2f(4, 6));
    // The same output is used again, so this also shows that earlier contents are removed before
    // new ones are added.
    flattenClearances({}, flat, 2);
    EXPECT_TRUE(flat.empty());

    ArenaContourList contours;
    scaleClearanceContours({{{1, 1}, {2, 3}}, {}}, contours, 3);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0][1], cv::Point2f(6, 9));
    // A contour without points keeps its place, so the indices of the contours after it do not
    // move.
    EXPECT_TRUE(contours[1].empty());
}

// An exception may not leave an OpenMP region on its own; that would end the program. It has to be
// caught inside the loop and thrown again after the loop, with its type kept, which is what the
// exact exception types check.
TEST(ReferenceConversion, ExceptionInAParallelLoopReachesTheCaller)
{
    ReferenceData refData = reference(1);
    refData.windows.resize(8);
    ContourInfo endless;
    endless.contour = ArenaPointList{{0, 0}, {1e9f, 0}};  // far too long to resample
    refData.windows[5].content.contourInfos.push_back(endless);
    ConvertedReferenceData out;
    EXPECT_THROW(convertReferenceData(refData, cv::Mat(4, 4, CV_8UC1), out), std::length_error);

    // The drills have a loop of their own and can be converted without the rest, so the same
    // promise is checked on a direct call.
    ClassifiedDrills drills;
    drills.circleDrills.resize(4);
    drills.circleDrills[2].circle.radius = std::numeric_limits<float>::infinity();
    ArenaVector<ConvertedDrill> converted;
    EXPECT_THROW(convertDrills(drills, converted, 1), std::length_error);
}

// The step layouts' warnings of a whole conversion are the lines the step
// layouts alone log, in the same order, once each, whatever the team.
TEST(ReferenceConversion, StepWarningsOfTheConversionAreLoggedInOrderOnce)
{
    struct Case {
        const char* name;
        int threads;
        std::size_t windows;
    };
    // Without windows the steps have nothing to wait for, which is the case where their warnings
    // could come earliest.
    const Case cases[] = {{"one thread", 1, 40}, {"a team", 4, 40}, {"a team without windows", 4, 0}};
    ReferenceData refData = reference(1);
    // None of the three names has basic information, so each node gives one warning and no step.
    for (const char* key : {"a", "b", "c"}) refData.panelHierarchy.nodes[key] = {node(1, key, {}, translation(0, 0))};
    std::vector<std::string> alone;
    {
        // The log is read within a folder of its own, so the lines of this run do not mix with
        // those of the conversions below.
        lumo::test::TempFolder folder;
        ArenaVector<StepLayout> steps;
        convertStepLayouts(refData.panelHierarchy, steps);
        for (const lumo::test::LogLine& line : lumo::test::readLog()) alone.push_back(line.message);
    }
    // The stack takes the last key first, hence c, b, a. Fixing the list here makes sure that the
    // later comparison is not between two empty logs.
    ASSERT_EQ(alone, (std::vector<std::string>{"warning: basicInfos not contain c", "warning: basicInfos not contain b",
                                               "warning: basicInfos not contain a"}));
    const int previous = omp_get_max_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::TempFolder folder;
        refData.windows.resize(c.windows);
        omp_set_num_threads(c.threads);
        ConvertedReferenceData out;
        convertReferenceData(refData, cv::Mat(4, 4, CV_8UC1), out);
        std::vector<std::string> logged;
        for (const lumo::test::LogLine& line : lumo::test::readLog()) {
            // The tag must match too, whichever thread produced the warning.
            EXPECT_EQ(line.tag, "convert");
            logged.push_back(line.message);
        }
        EXPECT_EQ(logged, alone);
    }
    omp_set_num_threads(previous);
}

TEST(ReferenceConversion, HierarchyOutlinesSkipKeysWithoutBasicInformation)
{
    std::map<std::string, BasicInfo> basicInfos;
    basicInfos["pcs"] = {"pcs", 2, {{{0, 0}, {40, 0}}}};
    NodeMap nodes;
    PanelHierarchyNode ghost = node(1, "ghost", {}, translation(0, 0));
    // The child's outline runs from (0, 0) to (40, 0). Its transform moves it down by 50 and the
    // offset right by 10, so it is drawn from (10, 50) to (50, 50). It must appear although its
    // parent has no basic information.
    ghost.children["pcs"] = {node(2, "pcs", {}, translation(0, 50))};
    nodes["ghost"] = {ghost};
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(0));
    drawHierarchyOutlines(image, cv::Point2f(10, 0), basicInfos, nodes);
    EXPECT_EQ(pixel(image, 30, 50), 255);  // the child's outline, moved by its transform and the offset
    EXPECT_EQ(pixel(image, 30, 0), 0);     // nothing for the key without basic information
}

// What the converted data will hold is counted from the reference data alone:
// resampled line points (16 bytes each), mask pixels and the rank image. Each
// count is what the conversion then builds (the room its lines take).
TEST(ReferenceConversion, ConvertedSizeCountsPointsAndPixels)
{
    // Taken from the type, so the expected sizes follow if the resampled point changes.
    const std::size_t point = sizeof(PolylinePoint);
    struct Case {
        const char* name;
        ReferenceData refData;  // scale 2, on a 10 x 5 panel
        std::size_t bytes;
        std::size_t built;  // the same bytes, counted in what convertReferenceData made
    };
    std::vector<Case> cases;
    // A rank image of 10 * 5 pixels at one byte each is part of the other cases too, hence the 50
    // in front of each of them.
    cases.push_back({"nothing but the rank image", reference(2), 50, 0});
    {
        ReferenceData refData = reference(2);
        refData.windows.resize(1);
        ContourInfo line;
        // The length is 7.5 * 2 = 15 pixels, and 15 / 1.5 = 10 spacings. With 10 more points of
        // room that makes 20. The repeated point adds no length and so no room.
        line.contour = ArenaPointList{{0, 0}, {7.5f, 0}, {7.5f, 0}};  // 15 pixels: 10 spacings and 10 more
        refData.windows[0].content.contourInfos = {line};
        cases.push_back({"a window line", refData, 50 + 20 * point, 0});
    }
    {
        ReferenceData refData = reference(2);
        CircleDrill drill;
        drill.circle.radius = 0.5f;           // a circle of 7 points
        // The distance from (0, 0) to (3, 4) is 5, or 10 pixels. 10 / 1.5 is 6.67, taken up to 7,
        // and with 10 more that makes 17 points.
        drill.contours = {{{0, 0}, {3, 4}}};  // 10 pixels: 7 points and 10 more
        refData.classifiedDrills.circleDrills = {drill};
        cases.push_back({"a circle drill", refData, 50 + (7 + 17) * point, 0});
    }
    {
        ReferenceData refData = reference(2);
        refData.pieceContours = {{{{1, 1}, {20, 1}, {1, 2}}}};  // pixels (2, 2) to (40, 4), clipped to the panel
        // Clipping leaves columns 2 to 9 and rows 2 to 4, 8 * 3 pixels. Counting the unclipped
        // shape would give far more than is built.
        cases.push_back({"a piece mask", refData, 50 + 8 * 3, 0});
    }
    {
        ReferenceData refData = reference(2);
        PanelHierarchy& hierarchy = refData.panelHierarchy;
        hierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
        hierarchy.basicInfos["board"] = {"board", 1, {}};
        // Two nodes of one step: the mask comes from the one taken first, the last listed.
        hierarchy.nodes["pcs"] = {node(1, "pcs", {0, 0, 6, 6}, translation(0, 0)),
                                  node(2, "pcs", {0, 0, 4, 3}, translation(5, 0))};
        hierarchy.nodes["board"] = {node(3, "board", {0, 0, 100, 100}, translation(0, 0))};
        // The last node measures 4 x 3, which gives 12 pixels: the scale of 2 does not apply to
        // step masks. Neither the 6 x 6 node nor the board, whose type is 1, adds anything.
        cases.push_back({"a step mask", refData, 50 + 12, 0});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertedDataSize(c.refData, cv::Size(10, 5)), c.bytes);
        ConvertedReferenceData out;
        convertReferenceData(c.refData, cv::Mat(5, 10, CV_8UC1, cv::Scalar(0)), out);
        std::size_t built = out.rankImage.total();
        for (const ConvertedWindow& window : out.windows) {
            // Capacity and not size, because the count is about memory: it includes the spare room
            // that a line reserves beyond its points.
            for (const ConductorLine& line : window.lines.lines) built += line.points.capacity() * point;
        }
        for (const ConvertedDrill& drill : out.drills) {
            for (const LineSet& set : drill.lines) {
                for (const ConductorLine& line : set.lines) built += line.points.capacity() * point;
            }
        }
        for (const PieceLayout& piece : out.pieceLayouts) built += piece.mask.total();
        for (const StepLayout& step : out.stepLayouts) built += step.layout.mask.total();
        EXPECT_EQ(built, c.bytes);
    }
}

// The error names the window or file of the item whose bytes take the running
// total past the limit, in the order windows, step masks, rank image, pieces,
// circle drills, non-circle drills, and gives the whole total, saturated at
// the largest size when the sum does not fit.
TEST(ReferenceConversion, TheSizeCheckNamesThePartThatPassesTheLimit)
{
    const std::size_t point = sizeof(PolylinePoint);
    // Scale 2 on a 10 x 5 panel; windows 11 to 14 with lines of 15, none, 30
    // and 60 pixels: 20, 0, 30 and 50 resampled points.
    ReferenceData refData = reference(2);
    // At scale 2 and a spacing of 1.5, a line of 30 pixels has 20 spacings and one of 60 pixels
    // has 40, and each gets 10 points of spare room.
    const float lengths[] = {7.5f, 0, 15, 30};
    for (int i = 0; i < 4; ++i) {
        ReferenceWindow window;
        window.id = 11 + i;
        if (lengths[i] > 0) {
            ContourInfo line;
            line.contour = ArenaPointList{{0, 0}, {lengths[i], 0}};
            window.content.contourInfos = {line};
        }
        refData.windows.push_back(window);
    }
    refData.panelHierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
    refData.panelHierarchy.nodes["pcs"] = {node(1, "pcs", {0, 0, 4, 3}, translation(0, 0))};  // 12 pixels
    refData.pieceContours = {{{{1, 1}, {20, 1}, {1, 2}}}};  // 8 x 3 pixels once clipped to the panel
    CircleDrill circle;
    circle.circle.radius = 0.5f;           // 7 points
    circle.contours = {{{0, 0}, {3, 4}}};  // 17 points
    refData.classifiedDrills.circleDrills = {circle};
    NonCircleDrill shape;
    shape.outline = {{0, 0}, {3, 4}};  // 17 points
    refData.classifiedDrills.nonCircleDrills = {shape};
    const cv::Size panel(10, 5);
    const std::size_t windows = (20 + 30 + 50) * point;
    // The terms stand in the order in which the check adds them up: windows, step mask, rank
    // image, piece, circle drill, other drill. The limits in the cases below are partial sums of
    // this line.
    const std::size_t total = windows + 12 + 50 + 24 + (7 + 17) * point + 17 * point;
    ASSERT_EQ(convertedDataSize(refData, panel), total);

    // Rank image 4.6e18 bytes and 200 piece masks of 7.2e16 each: more than a size holds.
    ReferenceData huge = reference(1);
    huge.windows.resize(1);
    huge.windows[0].id = 3;
    ContourInfo line;
    line.contour = ArenaPointList{{0, 0}, {15, 0}};
    huge.windows[0].content.contourInfos = {line};
    const float far = kPixelLimit;
    // The masks come to about 1.44e19 bytes and the rank image to 4.6e18. Each of these fits a
    // 64-bit size, whose largest value is about 1.84e19, but their sum of about 1.9e19 does not,
    // so the total must stop at the largest value instead of wrapping round to a small one.
    huge.pieceContours.assign(200, ContourList{{{0, 0}, {far, far}}});
    const cv::Size hugePanel(INT_MAX, INT_MAX);
    ASSERT_EQ(convertedDataSize(huge, hugePanel), SIZE_MAX);

    struct Case {
        const char* name;
        const ReferenceData* refData;
        cv::Size panel;
        std::size_t limit;
        const char* part;  // empty: within the limit
        std::size_t total;
    };
    // A part is named when the running total is greater than the limit; being equal is still
    // allowed. With a limit of 20 points window 11 just fits, window 12 adds nothing and window 13
    // goes over. With one byte less it is window 11. A limit of the largest size accepts even a
    // saturated total, since nothing can be greater.
    const Case cases[] = {
        {"the first window", &refData, panel, 0, "window 11", total},
        {"the first window at its last byte", &refData, panel, 20 * point - 1, "window 11", total},
        {"a window after one without lines", &refData, panel, 20 * point, "window 13", total},
        {"the last window", &refData, panel, 50 * point, "window 14", total},
        {"the step masks", &refData, panel, windows, "reference_panel_hierarchy.png", total},
        {"the rank image", &refData, panel, windows + 12, "reference_panel_info.png", total},
        {"a piece after the rank image", &refData, panel, windows + 12 + 50, "reference_panel_info.png", total},
        {"a circle drill", &refData, panel, windows + 12 + 50 + 24, "classified_drills.png", total},
        {"the last non-circle drill", &refData, panel, total - 1, "classified_drills.png", total},
        {"at the limit itself", &refData, panel, total, "", total},
        {"a saturated total past the limit in a window", &huge, hugePanel, 0, "window 3", SIZE_MAX},
        {"a saturated total past the limit in the pieces", &huge, hugePanel, SIZE_MAX - 1, "reference_panel_info.png",
         SIZE_MAX},
        {"a saturated total at the largest limit", &huge, hugePanel, SIZE_MAX, "", SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            checkConvertedDataSize(*c.refData, c.panel, c.limit);
            // Reached only when nothing was thrown, so it fails for a case that names a part.
            EXPECT_STREQ(c.part, "");
        } catch (const std::length_error& error) {
            // The total in the message is that of the whole reference and not the sum at which the
            // limit was passed, which is why the cases of one reference share it.
            EXPECT_EQ(error.what(), std::string(c.part) + ": the data in pixel units would take " +
                                        std::to_string(c.total) + " bytes, over the limit of " +
                                        std::to_string(c.limit) + " bytes");
        }
    }
}

// Over the limit the conversion builds nothing: its error names the part that
// takes the total past the limit, the total and the limit.
TEST(ReferenceConversion, ConvertedDataOverTheLimitIsRefusedBeforeAnythingIsBuilt)
{
    ReferenceData refData = reference(2);
    refData.windows.resize(2);
    refData.windows[1].id = 7;
    ContourInfo line;
    // 1500 units are 3000 pixels, or 2000 spacings of 1.5. With 10 points of spare room for each
    // line, the three lines take 3 * 2010 points.
    line.contour = ArenaPointList{{0, 0}, {1500, 0}};
    refData.windows[1].content.contourInfos.assign(3, line);
    CircleDrill drill;
    drill.circle.radius = 100;
    refData.classifiedDrills.circleDrills = {drill};
    const cv::Mat panel(5, 10, CV_8UC1, cv::Scalar(0));
    const std::size_t total = convertedDataSize(refData, panel.size());
    const std::size_t point = sizeof(PolylinePoint);
    const std::size_t windows = 3 * (2000 + 10) * point;
    // The drill has a radius of 200 pixels, and floor(2 * pi * 200) + 1 = 1257 points. The 50
    // bytes are the rank image.
    ASSERT_EQ(total, windows + 50 + 1257 * point);

    struct Case {
        const char* name;
        std::size_t limit;
        const char* part;  // empty: converted
    };
    // The first limit is one byte short for the windows and the second one byte short for the
    // whole, so the first failure falls on the window and the second on the last part added.
    const Case cases[] = {
        {"the window passes the limit", windows - 1, "window 7"},
        {"the drills pass it", total - 1, "classified_drills.png"},
        {"at the limit itself", total, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t previous = setConversionLimit(c.limit);
        // The setter returns the limit it replaces. Seeing the default again in each round also
        // shows that the round before put it back.
        EXPECT_EQ(previous, kMemorySpaceSize);
        ConvertedReferenceData out;
        try {
            convertReferenceData(refData, panel, out);
            EXPECT_STREQ(c.part, "");
            EXPECT_EQ(out.windows.size(), 2u);
        } catch (const std::length_error& error) {
            EXPECT_EQ(error.what(), std::string(c.part) + ": the data in pixel units would take " +
                                        std::to_string(total) + " bytes, over the limit of " + std::to_string(c.limit) +
                                        " bytes");
            // A refused conversion must leave the result as it was constructed, down to the scale,
            // so a caller cannot mistake it for a partly converted one.
            EXPECT_TRUE(out.windows.empty());
            EXPECT_TRUE(out.rankImage.empty());
            EXPECT_EQ(out.scale, 0.0f);
        }
        // The limit outlives the call, so it is restored after success and after the expected
        // failure; otherwise later conversions would run under a limit made for this test.
        setConversionLimit(previous);
    }
}
