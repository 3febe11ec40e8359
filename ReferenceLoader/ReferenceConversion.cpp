// Conversion of the reference data into pixel units.
#include "ReferenceLoader/ReferenceConversion.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "core/MemorySpace.h"
#include "geometry/AffineTransform.h"
#include "geometry/PointHelpers.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"
#include "ReferenceLoader/ParallelErrors.h"
#include "ReferenceLoader/PixelRounding.h"
#include "ReferenceLoader/PolylineTools.h"
#include "core/ThreadPolicy.h"

namespace {

using IntContours = std::vector<std::vector<cv::Point>>;

// "控制点不在轮廓上 win_id = " (control point not on the contour) in GB2312,
// the code page of the station's console.
const char kControlPointNotOnContour[] = "\xBF\xD8\xD6\xC6\xB5\xE3\xB2\xBB\xD4\xDA\xC2\xD6\xC0\xAA\xC9\xCF win_id = ";

constexpr double kTwoPi = 6.283185307179586;

// A mask of size, every pixel 0. Made by the matrix's own fill rather than
// cv::Mat::zeros: a matrix expression goes through an operation object that
// OpenCV makes on first use, and the thread that first uses it on the
// conversion's team makes it inside OpenCV, where the race checker cannot see
// the other threads wait for it.
cv::Mat zeroMask(cv::Size size) { return cv::Mat(size, CV_8UC1, cv::Scalar(0)); }

// Fills every contour of the list with value, skipping empty contours, which
// draw nothing and which the drawing code refuses.
void fillContours(cv::Mat& image, const IntContours& contours, int value, cv::Point offset)
{
    if (image.empty()) return;
    const auto isEmpty = [](const std::vector<cv::Point>& contour) { return contour.empty(); };
    if (std::any_of(contours.begin(), contours.end(), isEmpty)) {
        IntContours drawn;
        std::remove_copy_if(contours.begin(), contours.end(), std::back_inserter(drawn), isEmpty);
        fillContours(image, drawn, value, offset);
        return;
    }
    if (contours.empty()) return;
    cv::drawContours(image, contours, -1, cv::Scalar(value), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, offset);
}

// Appended into reserved room rather than zero-filled and overwritten.
template <typename Points>
void scalePoints(const Points& src, Points& dst, float s)
{
    dst.clear();
    dst.reserve(src.size());
    for (const auto& point : src) dst.push_back(point * s);
}

template <typename Contours>
void scaleContours(const Contours& src, Contours& dst, float s)
{
    dst.resize(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) scalePoints(src[i], dst[i], s);
}

// The features keep index, codes, ids and the path factor; geometry is
// scaled; extraLists, spot and box keep the defaults of a new record.
void convertFeature(const FeatureInfo& src, FeatureInfo& dst, float s)
{
    dst.index = src.index;
    dst.category = src.category;
    dst.kind = src.kind;
    dst.region.position = src.region.position * s;
    dst.region.size = src.region.size * s;
    scaleContours(src.region.contours, dst.region.contours, s);
    dst.region.contourCodes = src.region.contourCodes;
    dst.region.contourIds = src.region.contourIds;
    scalePoints(src.path.points, dst.path.points, s);
    dst.path.size = src.path.size * s;
    dst.path.factor = src.path.factor;
    scalePoints(src.markPoints, dst.markPoints, s);
    scalePoints(src.outline, dst.outline, s);
}

// A control point is looked for near its line first, then ever farther. The
// nearest position does not depend on the tolerance, so the line is searched
// once and the tolerances are tried on its distance.
PolylinePosition locateControlPoint(PointRun line, SegmentBoxes& boxes, const cv::Point2f& q, int windowId)
{
    float distance = 0;
    const PolylinePosition nearest = nearestOnPolyline(line, boxes, q, distance);
    PolylinePosition position = nearest;
    for (float tolerance : {0.01f, 1.0f, 255.0f}) {
        position = withinTolerance(line, nearest, distance, tolerance);
        if (isValidPosition(position)) return position;
    }
    std::cout << kControlPointNotOnContour << windowId << std::endl;
    return position;
}

// A residue is expected to hold three points; a shorter one keeps the
// default, not-found positions rather than reading past its list.
LineKeyTriple locateThinResidue(PointRun line, SegmentBoxes& boxes, const ThinResidue& residue, float s)
{
    LineKeyTriple triple;
    triple.value = residue.value;
    if (residue.points.size() < 3) return triple;
    for (std::size_t j = 0; j < 3; ++j) {
        float distance = 0;  // as locateOnPolyline with tolerance 255, on the line's boxes
        const PolylinePosition nearest = nearestOnPolyline(line, boxes, residue.points[j] * s, distance);
        triple.positions[j] = withinTolerance(line, nearest, distance, 255.0f);
    }
    if (isClosedPolyline(line) && triple.positions[2] == PolylinePosition(0, 0)) {
        triple.positions[2] = PolylinePosition(static_cast<int>(line.size) - 1, 0);
    }
    return triple;
}

// The scaled contours of a window's lines, one after another, until the lines
// are resampled: only the resampled points stay, so these are kept in lists
// of the calling thread, reused from window to window, instead of on the
// arena, which would keep them as abandoned fresh pages.
struct WindowPoints {
    std::vector<PolylinePoint> points;
    std::vector<std::size_t> ends;  // one past the last point of each line

    void clear()
    {
        points.clear();
        ends.clear();
    }
    PointRun line(std::size_t k) const
    {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return PointRun(points.data() + begin, ends[k] - begin);
    }
};

// The line's points go to the end of scratch; the line itself receives its
// flag, positions and triples.
void buildLine(const ContourInfo& c, ConductorLine& line, WindowPoints& scratch, float s, int windowId)
{
    line.flag = c.flag;
    const std::size_t begin = scratch.points.size();
    for (const cv::Point2f& point : c.contour) {
        const cv::Point2f q = point * s;
        if (scratch.points.size() > begin && scratch.points.back().p == q) continue;  // consecutive duplicates
        scratch.points.emplace_back(q);
    }
    scratch.ends.push_back(scratch.points.size());
    const PointRun points = scratch.line(scratch.ends.size() - 1);
    // Not resampled: the line keeps the room of its contour, as the bound on
    // the converted size counts it.
    if (points.size < 2) line.points.reserve(c.contour.size());
    // Every control point and residue point is searched on the same points:
    // their segment boxes are built once, in lists the thread reuses.
    thread_local SegmentBoxes boxes;
    segmentBoxesOf(points, boxes);
    line.positions.reserve(c.controlPoints.size());
    for (const cv::Point2f& point : c.controlPoints) {
        line.positions.push_back(locateControlPoint(points, boxes, point * s, windowId));
    }
    line.keyTriples.reserve(c.thinResidues.size());
    for (const ThinResidue& residue : c.thinResidues) {
        line.keyTriples.push_back(locateThinResidue(points, boxes, residue, s));
    }
}

// The closed polygon approximating a circle, one point per pixel of
// circumference, as a line set with tangents and lengths.
LineSet circleLineSet(const cv::Point2f& center, float r)
{
    const double wanted = std::floor(static_cast<double>(r) * kTwoPi) + 1;
    if (!(wanted <= kMaxResampledPoints)) {
        throw std::length_error("drill circle of radius " + std::to_string(r) + " cannot be drawn");
    }
    const int n = wanted < 2 ? 2 : static_cast<int>(wanted);
    ContourList contour(1, PointList(n));
    PointList& points = contour[0];
    for (int i = 0; i + 1 < n; ++i) {
        const double angle = i * kTwoPi / (n - 1);
        points[i] = cv::Point2f(center.x + static_cast<float>(std::cos(angle)) * r,
                                center.y + static_cast<float>(std::sin(angle)) * r);
    }
    points[n - 1] = points[0];
    LineSet set(contour);
    for (ConductorLine& line : set.lines) {
        computeTangents(line);
        computeLineLengths(line);
    }
    return set;
}

// Contours scaled and shifted into a drill's frame, as resampled and smoothed lines.
LineSet contourLineSet(const ContourList& contours, float scale, const cv::Point2f& offset)
{
    ContourList moved(contours.size());
    for (std::size_t i = 0; i < contours.size(); ++i) {
        moved[i].resize(contours[i].size());
        for (std::size_t k = 0; k < contours[i].size(); ++k) {
            moved[i][k] = cv::Point2f(contours[i][k].x * scale + offset.x, contours[i][k].y * scale + offset.y);
        }
    }
    LineSet set(moved);
    for (ConductorLine& line : set.lines) {
        normalizeLine(line);
        computeTangents(line);
        smoothLine(line);
        normalizeLine(line);
        computeTangents(line);
        computeLineLengths(line);
    }
    return set;
}

void convertCircleDrill(const CircleDrill& d, ConvertedDrill& o, float s)
{
    o.id = d.id;
    o.center = cv::Point2f(d.circle.x * s, d.circle.y * s);
    o.radius = d.circle.radius * s;
    const float side = (o.radius + kDrillMargin) * 2;
    o.rect = cv::Rect2f(o.center.x - o.radius - kDrillMargin, o.center.y - o.radius - kDrillMargin, side, side);
    const cv::Point2f tl = o.rect.tl();
    o.center -= tl;
    o.lines[0] = circleLineSet(o.center, o.radius);
    o.lines[2] = contourLineSet(d.contours, s, -tl);
    o.lines[1] = contourLineSet(d.circle.contours, s, -tl);
}

void convertNonCircleDrill(const NonCircleDrill& d, ConvertedDrill& o, float s)
{
    o.id = d.id;
    ContourList outline(1);
    scalePoints(d.outline, outline[0], s);
    const cv::Rect2f box = boundingBox(outline);
    o.rect = cv::Rect2f(box.x - kDrillMargin, box.y - kDrillMargin, box.width + 2 * kDrillMargin,
                        box.height + 2 * kDrillMargin);
    const cv::Point2f tl = o.rect.tl();
    for (cv::Point2f& point : outline[0]) point -= tl;
    o.lines[0] = contourLineSet(outline, 1.0f, cv::Point2f(0, 0));
    o.lines[2] = contourLineSet(d.contoursA, s, -tl);
    o.lines[1] = contourLineSet(d.contoursB, s, -tl);

    o.components.clear();
    o.components.reserve(d.circles.size() + d.nonCircles.size());
    for (const DrillCircle& c : d.circles) {
        ComponentInfo component;
        component.kind = 0;
        component.center = cv::Point2f(c.x * s, c.y * s) - tl;
        component.radius = c.radius * s;
        component.lines[0] = circleLineSet(component.center, component.radius);
        component.lines[1] = contourLineSet(c.contours, s, -tl);
        o.components.push_back(std::move(component));
    }
    for (const DrillShape& e : d.nonCircles) {
        ComponentInfo component;
        component.kind = 1;
        component.lines[0] = contourLineSet(ContourList(1, e.outline), s, -tl);
        component.lines[1] = contourLineSet(e.contours, s, -tl);
        o.components.push_back(std::move(component));
    }
}

// The holes in panel pixels, rounded with halves to even, with the box of
// each (empty for an empty hole), found while the points are rounded.
struct HolePixels {
    IntContours contours;
    std::vector<cv::Rect> boxes;
};

HolePixels holePixels(const ContourList& holes, float s)
{
    HolePixels pixels;
    pixels.contours.resize(holes.size());
    pixels.boxes.resize(holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i) {
        std::vector<cv::Point>& contour = pixels.contours[i];
        contour.reserve(holes[i].size());
        cv::Point tl(INT_MAX, INT_MAX);
        cv::Point br(INT_MIN, INT_MIN);
        for (const cv::Point2f& point : holes[i]) {
            const cv::Point q = roundHalfToEven(point * s);
            contour.push_back(q);
            tl.x = std::min(tl.x, q.x);
            tl.y = std::min(tl.y, q.y);
            br.x = std::max(br.x, q.x);
            br.y = std::max(br.y, q.y);
        }
        // The box cv::boundingRect gives for integer points: the last pixel included.
        if (!contour.empty()) pixels.boxes[i] = cv::Rect(tl.x, tl.y, br.x - tl.x + 1, br.y - tl.y + 1);
    }
    return pixels;
}

// Every hole is cut out of every piece mask. A hole whose box misses a mask
// changes none of its pixels (a closed outline beside the mask crosses each of
// its rows an even number of times), so each mask is drawn only with the holes
// that reach it: the same pixels, without filling thousands of far holes.
// Each mask is cut on its own.
void cutHoles(const HolePixels& holes, PieceLayout& piece)
{
    if (piece.mask.empty()) return;
    const cv::Rect maskRect(piece.tl, piece.mask.size());
    IntContours reaching;
    for (std::size_t i = 0; i < holes.contours.size(); ++i) {
        if (!holes.contours[i].empty() && (holes.boxes[i] & maskRect).area() > 0) reaching.push_back(holes.contours[i]);
    }
    fillContours(piece.mask, reaching, 0, -piece.tl);
}

// The rank image is as large as the panel (hundreds of megabytes), and most
// of filling it is the kernel handing out fresh pages: they are asked for as
// huge pages, and the image is filled in bands of rows that the team shares
// with the rest of the conversion, so that the memory-bound filling overlaps
// the arithmetic of the windows.
constexpr int kRankBandRows = 256;

cv::Mat unfilledImage(cv::Size size)
{
    cv::Mat image(size, CV_8UC1);
    if (!image.empty()) lumo::platform::adviseHugePages(image.data, image.total());
    return image;
}

int rankBands(const cv::Mat& image) { return (image.rows + kRankBandRows - 1) / kRankBandRows; }

void fillRankBand(cv::Mat& image, int band, uchar value)
{
    const int first = band * kRankBandRows;
    const int count = std::min(kRankBandRows, image.rows - first);
    const std::size_t rowBytes = static_cast<std::size_t>(image.cols);  // continuous: one byte per pixel
    std::memset(image.ptr<uchar>(first), value, rowBytes * static_cast<std::size_t>(count));
}

// Drawn once the whole image holds 128, in order: later areas overwrite earlier ones.
void drawRankAreas(cv::Mat& rankImage, const std::vector<std::vector<RankArea>>& rankAreas, float s)
{
    for (const std::vector<RankArea>& list : rankAreas) {
        for (const RankArea& area : list) {
            IntContours polygon(1);
            polygon[0].reserve(area.polygon.size());
            for (const cv::Point2f& point : area.polygon) {
                polygon[0].emplace_back(truncateTowardZero(point.x * s + 0.5f), truncateTowardZero(point.y * s + 0.5f));
            }
            // The 8-bit image saturates: rank 200 draws 255, rank -200 draws 0.
            fillContours(rankImage, polygon, area.rank + 128, cv::Point(0, 0));
        }
    }
}

// A step node waiting on the stack; top-level nodes without a name take their key.
struct QueuedNode {
    const PanelHierarchyNode* node;
    const std::string* name;
};

using BasicInfoEntry = std::map<std::string, BasicInfo>::value_type;

// The basic information entries in the order of their BasicInfo name, entries
// of one name in key order, built once per conversion: a step's mask takes
// the contours of the entry under its name and of every entry named like it,
// and looking the names up here instead of walking all entries for every step
// keeps a hierarchy of many step names linear.
class EntriesByName {
public:
    explicit EntriesByName(const std::map<std::string, BasicInfo>& basicInfos)
    {
        entries_.reserve(basicInfos.size());
        for (const BasicInfoEntry& entry : basicInfos) entries_.push_back(&entry);
        std::stable_sort(entries_.begin(), entries_.end(), [](const BasicInfoEntry* a, const BasicInfoEntry* b) {
            return a->second.name < b->second.name;
        });
    }

    // Calls draw on every entry whose key or BasicInfo name is name, once
    // each, in key order; keyed is the entry under name.
    template <typename Draw>
    void forEachMatching(const std::string& name, const BasicInfoEntry& keyed, Draw draw) const
    {
        const auto named = std::equal_range(entries_.begin(), entries_.end(), name, ByName());
        bool keyedDrawn = false;
        for (auto it = named.first; it != named.second; ++it) {
            const BasicInfoEntry& entry = **it;
            if (!keyedDrawn && keyed.first <= entry.first) {
                keyedDrawn = true;
                if (&entry != &keyed) draw(keyed);
            }
            draw(entry);
        }
        if (!keyedDrawn) draw(keyed);
    }

private:
    struct ByName {
        bool operator()(const BasicInfoEntry* entry, const std::string& name) const
        {
            return entry->second.name < name;
        }
        bool operator()(const std::string& name, const BasicInfoEntry* entry) const
        {
            return name < entry->second.name;
        }
    };

    std::vector<const BasicInfoEntry*> entries_;
};

// The integer rectangle of a step's mask in its base frame: the node's
// rectangle mapped back through the node's transform.
cv::Rect stepMaskRect(const PanelHierarchyNode& currect)
{
    const cv::Matx23d transform = currect.transform;  // not 2 x 3: the matrix library's error
    const AffineTransform trans_to_base = AffineTransform(transform).invertAffine();
    const cv::Point2f a = trans_to_base.transformPoint(currect.rect.br());
    const cv::Point2f b = trans_to_base.transformPoint(currect.rect.tl());
    const cv::Rect2f step_rect(b, a);
    const cv::Point tl = roundHalfToEven(step_rect.tl());
    const cv::Point br = roundHalfToEven(step_rect.br());
    return cv::Rect(tl, br);
}

void buildStepMask(const EntriesByName& entries, const BasicInfoEntry& keyed, const PanelHierarchyNode& currect,
                   const std::string& name, StepLayout& step, bool& placed)
{
    const cv::Rect step_rect_2i = stepMaskRect(currect);
    placed = step_rect_2i.width > 0 && step_rect_2i.height > 0;
    if (!placed) return;
    if (static_cast<double>(step_rect_2i.width) * step_rect_2i.height > kMaxStepMaskPixels) {
        throw std::length_error("step \"" + name + "\": mask of " + std::to_string(step_rect_2i.width) + " x " +
                                std::to_string(step_rect_2i.height) + " pixels");
    }
    step.layout.mask = zeroMask(step_rect_2i.size());
    step.layout.tl = step_rect_2i.tl();
    // Each entry is filled on its own, as filling several lists at once would
    // leave out where their contours overlap.
    entries.forEachMatching(name, keyed, [&](const BasicInfoEntry& entry) {
        fillContours(step.layout.mask, entry.second.contours, 255, -step.layout.tl);
    });
}

// The step layouts; each warning goes to warn, in order, as it arises.
template <typename Warn>
void stepLayouts(const PanelHierarchy& hierarchy, ArenaVector<StepLayout>& out, Warn warn)
{
    std::vector<QueuedNode> loop_list;
    for (const auto& entry : hierarchy.nodes) {
        for (const PanelHierarchyNode& node : entry.second) {
            loop_list.push_back({&node, node.name.empty() ? &entry.first : &node.name});
        }
    }
    out.clear();

    // Built once: the entries by their names, and where the step of each name
    // stands in out (its first one; names point into the hierarchy).
    const EntriesByName entries(hierarchy.basicInfos);
    std::unordered_map<std::string_view, std::size_t> stepOf;

    while (!loop_list.empty()) {
        const QueuedNode queued = loop_list.back();
        loop_list.pop_back();
        const PanelHierarchyNode& currect = *queued.node;
        const std::string& name = *queued.name;

        for (const auto& entry : currect.children) {
            for (const PanelHierarchyNode& child : entry.second) loop_list.push_back({&child, &child.name});
        }

        const auto info = hierarchy.basicInfos.find(name);
        if (info == hierarchy.basicInfos.end()) {
            warn("warning: basicInfos not contain " + name);
            continue;
        }
        if (info->second.type != 2) continue;

        PiecePlacement placement;
        placement.nodeId = currect.id;
        placement.transform = currect.transform;

        const auto known = stepOf.find(name);
        std::size_t step = 0;
        if (known != stepOf.end()) {
            step = known->second;
        } else {
            step = out.size();
            stepOf.emplace(name, step);
            out.emplace_back();
            out.back().name = name;
            bool placed = false;
            buildStepMask(entries, *info, currect, name, out.back(), placed);
            if (!placed) continue;
        }
        out[step].placements.push_back(placement);
    }
}

}  // namespace

void convertWindow(const ReferenceWindow& src, ConvertedWindow& dst, float s)
{
    dst.id = src.id;
    dst.attribute = src.attribute;
    dst.rect = cv::Rect2f(src.rect.x * s, src.rect.y * s, src.rect.width * s, src.rect.height * s);

    const auto& featureInfos = src.content.featureInfos;
    dst.features.resize(featureInfos.size());
    for (std::size_t k = 0; k < featureInfos.size(); ++k) convertFeature(featureInfos[k], dst.features[k], s);

    const auto& contourInfos = src.content.contourInfos;
    const std::size_t first = dst.lines.lines.size();
    dst.lines.lines.reserve(first + contourInfos.size());
    // Every line is located before any is resampled, so the messages of the
    // window come in that order.
    thread_local WindowPoints scratch;
    scratch.clear();
    for (const ContourInfo& c : contourInfos) {
        // Added first and built in place: the same line as building it aside
        // and adding a copy, without a second copy on the arena.
        dst.lines.add(ConductorLine());
        buildLine(c, dst.lines.lines.back(), scratch, s, dst.id);
    }
    for (std::size_t k = 0; k < dst.lines.lines.size(); ++k) {
        ConductorLine& line = dst.lines.lines[k];
        if (k < first) {
            normalizeLine(line);
        } else {
            normalizeLine(scratch.line(k - first), line);
        }
        computeTangentsAndLengths(line);
    }

    std::size_t controlPoints = dst.controlPoints.size();
    for (const ContourInfo& c : contourInfos) controlPoints += c.controlPoints.size();
    dst.controlPoints.reserve(controlPoints);
    for (const ContourInfo& c : contourInfos) {
        for (const cv::Point2f& point : c.controlPoints) dst.controlPoints.emplace_back(point.x * s, point.y * s);
    }
}

void convertRegion(const ContourList& group, PieceLayout& out, float s, cv::Size panelSize)
{
    IntContours pixels(group.size());
    cv::Point tl(INT_MAX, INT_MAX);
    cv::Point br(INT_MIN, INT_MIN);
    for (std::size_t i = 0; i < group.size(); ++i) {
        pixels[i].reserve(group[i].size());
        for (const cv::Point2f& point : group[i]) {
            const cv::Point q(roundHalfAwayFromZero(point.x * s), roundHalfAwayFromZero(point.y * s));
            pixels[i].push_back(q);
            tl.x = std::min(tl.x, q.x);
            tl.y = std::min(tl.y, q.y);
            br.x = std::max(br.x, q.x);
            br.y = std::max(br.y, q.y);
        }
    }
    br += cv::Point(1, 1);  // no overflow: pixels are bounded far inside the int range
    tl.x = std::max(tl.x, 0);
    tl.y = std::max(tl.y, 0);
    br.x = std::min(br.x, panelSize.width);
    br.y = std::min(br.y, panelSize.height);

    if (tl.x < br.x && tl.y < br.y) {
        out.tl = tl;
        out.mask = zeroMask(cv::Size(br.x - tl.x, br.y - tl.y));
        fillContours(out.mask, pixels, 255, -tl);
    } else {
        out.tl = cv::Point(0, 0);
        out.mask.release();
    }
}

void convertStepLayouts(const PanelHierarchy& hierarchy, ArenaVector<StepLayout>& out)
{
    stepLayouts(hierarchy, out, [](const std::string& warning) { Quillog::put("convert", warning); });
}

void convertDrills(const ClassifiedDrills& drills, ArenaVector<ConvertedDrill>& out, float s)
{
    const std::size_t nc = drills.circleDrills.size();
    out.clear();
    out.resize(nc + drills.nonCircleDrills.size());
    lumo::parallelFor(nc, [&](std::size_t i) { convertCircleDrill(drills.circleDrills[i], out[i], s); });
    lumo::parallelFor(drills.nonCircleDrills.size(),
                      [&](std::size_t k) { convertNonCircleDrill(drills.nonCircleDrills[k], out[nc + k], s); });
}

void flattenClearances(const std::vector<std::vector<Clearance>>& src, ArenaVector<Clearance>& dst, float s)
{
    dst.clear();
    if (src.empty()) return;
    std::size_t total = 0;
    for (const std::vector<Clearance>& list : src) total += list.size();
    dst.resize(total);
    std::size_t k = 0;
    for (const std::vector<Clearance>& list : src) {
        for (const Clearance& clearance : list) {
            Clearance& scaled = dst[k++];
            scaled.kind = clearance.kind;
            scaled.center = clearance.center * s;
            scaled.firstSize = cv::Size2f(clearance.firstSize.width * s, clearance.firstSize.height * s);
            scaled.secondSize = cv::Size2f(clearance.secondSize.width * s, clearance.secondSize.height * s);
        }
    }
}

void scaleClearanceContours(const ContourList& src, ArenaContourList& dst, float s)
{
    dst.resize(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        dst[i].resize(src[i].size());
        for (std::size_t k = 0; k < src[i].size(); ++k) dst[i][k] = src[i][k] * s;
    }
}

void drawHierarchyOutlines(cv::Mat image, cv::Point2f offset, const std::map<std::string, BasicInfo>& basicInfos,
                           const NodeMap& nodes)
{
    for (const auto& entry : nodes) {
        const auto info = basicInfos.find(entry.first);
        for (const PanelHierarchyNode& node : entry.second) {
            if (info != basicInfos.end()) {
                const AffineTransform transform{cv::Matx23d(node.transform)};
                for (const std::vector<cv::Point>& contour : info->second.contours) {
                    for (std::size_t k = 1; k < contour.size(); ++k) {
                        const cv::Point2f a = transform.transformPoint(cv::Point2f(contour[k - 1])) + offset;
                        const cv::Point2f b = transform.transformPoint(cv::Point2f(contour[k])) + offset;
                        cv::line(image, roundHalfToEven(a), roundHalfToEven(b), cv::Scalar(255), 20, cv::LINE_8);
                    }
                }
            }
            drawHierarchyOutlines(image, offset, basicInfos, node.children);
        }
    }
}

namespace {

// The parts of the conversion, cut into units that one loop hands out to the
// team as its threads come free. The windows cost what their contours hold,
// and the serial parts (step layouts, hole pixels, clearances, the rank areas)
// and the memory-bound filling of the rank image run beside them instead of
// after them. Every unit writes only outputs of its own, sized before the loop,
// so the converted data does not depend on which thread takes which unit.
enum class Part {
    Steps,
    HolePixels,
    Clearances,
    ClearanceContours,
    RankBand,
    RankAreas,
    Windows,
    Piece,
    CircleDrills,
    NonCircleDrills
};

struct Unit {
    Part part;
    std::size_t begin;
    std::size_t end;
};

// Units small enough to balance, large enough that handing them out costs
// nothing beside them.
constexpr std::size_t kWindowsPerUnit = 8;
constexpr std::size_t kCircleDrillsPerUnit = 32;
constexpr std::size_t kNonCircleDrillsPerUnit = 4;
// Bands of the rank image handed out before the first windows.
constexpr std::size_t kEarlyRankBands = 8;

void addRanges(std::vector<Unit>& units, Part part, std::size_t count, std::size_t perUnit)
{
    for (std::size_t begin = 0; begin < count; begin += perUnit) {
        units.push_back({part, begin, std::min(count, begin + perUnit)});
    }
}

// The serial parts first, so that they end early; the bands of the rank image
// among the first half of the windows, so that its areas are drawn while the
// windows go on, a few of them first, while the lists are sized; the short
// pieces and drills last, where they fill the gaps.
std::vector<Unit> conversionUnits(const ReferenceData& refData, int bands)
{
    std::vector<Unit> units = {
        {Part::Steps, 0, 1}, {Part::HolePixels, 0, 1}, {Part::Clearances, 0, 1}, {Part::ClearanceContours, 0, 1}};
    std::vector<Unit> windows;
    addRanges(windows, Part::Windows, refData.windows.size(), kWindowsPerUnit);
    const std::size_t bandCount = static_cast<std::size_t>(bands);
    const std::size_t spread = (windows.size() + 1) / 2;
    std::size_t band = 0;
    for (; band < std::min(bandCount, kEarlyRankBands); ++band) units.push_back({Part::RankBand, band, band + 1});
    for (std::size_t w = 0; w < windows.size(); ++w) {
        for (; band < bandCount && band * spread <= w * bandCount; ++band)
            units.push_back({Part::RankBand, band, band + 1});
        units.push_back(windows[w]);
    }
    for (; band < bandCount; ++band) units.push_back({Part::RankBand, band, band + 1});
    if (bandCount == 0) units.push_back({Part::RankAreas, 0, 1});
    addRanges(units, Part::Piece, refData.pieceContours.size(), 1);
    addRanges(units, Part::CircleDrills, refData.classifiedDrills.circleDrills.size(), kCircleDrillsPerUnit);
    addRanges(units, Part::NonCircleDrills, refData.classifiedDrills.nonCircleDrills.size(), kNonCircleDrillsPerUnit);
    return units;
}

// What each part threw, kept by part and element. The first failure in the
// order the parts would run one after another is the one rethrown: the window
// list, windows, step layouts, the piece list, pieces, holes, rank image, the
// drill list, circle drills, non-circle drills, clearances, clearance contours.
struct ConversionErrors {
    std::exception_ptr windowList;  // the lists sized for the windows, pieces and drills
    std::exception_ptr pieceList;
    std::exception_ptr drillList;
    std::vector<std::exception_ptr> windows;
    std::exception_ptr steps;
    std::vector<std::exception_ptr> pieces;
    std::exception_ptr holePixels;
    std::vector<std::exception_ptr> holes;
    std::exception_ptr rank;
    std::vector<std::exception_ptr> circleDrills;
    std::vector<std::exception_ptr> nonCircleDrills;
    std::exception_ptr clearances;
    std::exception_ptr clearanceContours;

    // Where the list that units of this part write into failed, if it can.
    const std::exception_ptr* listOf(Part part) const
    {
        switch (part) {
        case Part::Windows:
            return &windowList;
        case Part::Piece:
            return &pieceList;
        case Part::CircleDrills:
        case Part::NonCircleDrills:
            return &drillList;
        default:
            return nullptr;
        }
    }

    void rethrowFirst() const
    {
        lumo::rethrowFirst({windowList});
        lumo::rethrowFirst(windows);
        lumo::rethrowFirst({steps, pieceList});
        lumo::rethrowFirst(pieces);
        lumo::rethrowFirst({holePixels});
        lumo::rethrowFirst(holes);
        lumo::rethrowFirst({rank, drillList});
        lumo::rethrowFirst(circleDrills);
        lumo::rethrowFirst(nonCircleDrills);
        lumo::rethrowFirst({clearances, clearanceContours});
    }
};

// The step layouts' warnings are logged by the calling thread, as they always
// were, and only once every window has converted without failing: in the
// order of the parts a failed window ends the conversion before the step
// layouts begin. The calling thread logs them as soon as it sees that, while
// the rest of the team goes on.
class StepWarnings {
public:
    explicit StepWarnings(std::size_t windowUnits) : windowUnitsLeft_(windowUnits) {}

    void add(const std::string& warning) { warnings_.push_back(warning); }
    void stepsDone() { stepsDone_.store(true); }
    bool ready() const { return windowUnitsLeft_.load() == 0 && stepsDone_.load(); }
    void windowUnitDone(bool failed)
    {
        if (failed) windowFailed_.store(true);
        windowUnitsLeft_.fetch_sub(1);
    }

    // On the calling thread only.
    void logWhenReady()
    {
        if (logged_ || !ready()) return;
        logged_ = true;
        if (windowFailed_.load()) return;
        Quillog::put("convert", warnings_);
    }

private:
    std::vector<std::string> warnings_;
    std::atomic<std::size_t> windowUnitsLeft_;
    std::atomic<bool> stepsDone_{false};
    std::atomic<bool> windowFailed_{false};
    bool logged_ = false;
};

bool anyFailed(const std::vector<std::exception_ptr>& errors, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        if (errors[i]) return true;
    }
    return false;
}

}  // namespace

void convertReferenceData(const ReferenceData& refData, const cv::Mat& panelImage, ConvertedReferenceData& out)
{
    checkConvertedDataSize(refData, panelImage.size(), conversionLimit());
    const float s = refData.scale;
    out.scale = s;
    out.scalePerMm = s / 25.4f;

    const ClassifiedDrills& drills = refData.classifiedDrills;
    const std::size_t nc = drills.circleDrills.size();

    ConversionErrors errors;
    errors.windows.resize(refData.windows.size());
    errors.pieces.resize(refData.pieceContours.size());
    errors.holes.resize(refData.pieceContours.size());
    errors.circleDrills.resize(nc);
    errors.nonCircleDrills.resize(drills.nonCircleDrills.size());

    const cv::Size panelSize = panelImage.size();
    // Made by a unit of their own, long before the pieces that cut them out.
    HolePixels holes;
    std::atomic<bool> holesMade(false);
    cv::Mat rankImage;
    lumo::runCaught(errors.rank, [&] { rankImage = unfilledImage(panelSize); });
    const int bands = errors.rank ? 0 : rankBands(rankImage);
    std::atomic<int> bandsLeft(bands);

    const std::vector<Unit> units = conversionUnits(refData, bands);
    StepWarnings warnings((refData.windows.size() + kWindowsPerUnit - 1) / kWindowsPerUnit);

    auto run = [&](const Unit& unit) {
        switch (unit.part) {
        case Part::Steps:
            lumo::runCaught(errors.steps, [&] {
                stepLayouts(refData.panelHierarchy, out.stepLayouts, [&](const std::string& w) { warnings.add(w); });
            });
            warnings.stepsDone();
            break;
        case Part::HolePixels:
            lumo::runCaught(errors.holePixels, [&] { holes = holePixels(refData.holes, s); });
            holesMade.store(true);
            break;
        case Part::Clearances:
            lumo::runCaught(errors.clearances, [&] { flattenClearances(refData.clearances, out.clearances, s); });
            break;
        case Part::ClearanceContours:
            lumo::runCaught(errors.clearanceContours,
                            [&] { scaleClearanceContours(refData.clearanceContours, out.clearanceContours, s); });
            break;
        case Part::RankBand:
            fillRankBand(rankImage, static_cast<int>(unit.begin), 128);
            if (bandsLeft.fetch_sub(1) != 1) break;
            [[fallthrough]];  // the last band: the image holds 128 everywhere
        case Part::RankAreas:
            if (errors.rank) break;  // no image to draw into
            lumo::runCaught(errors.rank, [&] { drawRankAreas(rankImage, refData.rankAreas, s); });
            break;
        case Part::Windows:
            for (std::size_t i = unit.begin; i < unit.end; ++i) {
                lumo::runCaught(errors.windows[i], [&] { convertWindow(refData.windows[i], out.windows[i], s); });
            }
            warnings.windowUnitDone(anyFailed(errors.windows, unit.begin, unit.end));
            break;
        case Part::Piece:
            lumo::runCaught(errors.pieces[unit.begin], [&] {
                convertRegion(refData.pieceContours[unit.begin], out.pieceLayouts[unit.begin], s, panelSize);
            });
            while (!holesMade.load()) std::this_thread::yield();
            if (errors.pieces[unit.begin] || errors.holePixels) break;
            lumo::runCaught(errors.holes[unit.begin], [&] { cutHoles(holes, out.pieceLayouts[unit.begin]); });
            break;
        case Part::CircleDrills:
            for (std::size_t i = unit.begin; i < unit.end; ++i) {
                lumo::runCaught(errors.circleDrills[i],
                                [&] { convertCircleDrill(drills.circleDrills[i], out.drills[i], s); });
            }
            break;
        case Part::NonCircleDrills:
            for (std::size_t k = unit.begin; k < unit.end; ++k) {
                lumo::runCaught(errors.nonCircleDrills[k],
                                [&] { convertNonCircleDrill(drills.nonCircleDrills[k], out.drills[nc + k], s); });
            }
            break;
        }
    };

    // The calling thread sizes the lists of windows, pieces and drills (tens of
    // thousands of records on fresh pages) while the team begins with the parts
    // that write elsewhere; a unit that writes into those lists waits for them.
    std::atomic<bool> sized(false);
    auto size = [&] {
        lumo::runCaught(errors.windowList, [&] {
            out.windows.clear();
            out.windows.resize(refData.windows.size());
        });
        lumo::runCaught(errors.pieceList, [&] {
            out.pieceLayouts.clear();
            out.pieceLayouts.resize(refData.pieceContours.size());
        });
        lumo::runCaught(errors.drillList, [&] {
            out.drills.clear();
            out.drills.resize(nc + drills.nonCircleDrills.size());
        });
        sized.store(true);
    };
    auto runSized = [&](const Unit& unit) {
        const std::exception_ptr* list = errors.listOf(unit.part);
        if (list != nullptr) {
            while (!sized.load()) std::this_thread::yield();
            if (*list) {  // the list it writes into could not be made
                if (unit.part == Part::Windows) warnings.windowUnitDone(true);
                return;
            }
        }
        run(unit);
    };

    const long n = static_cast<long>(units.size());
    const int team = lumo::ThreadPolicy::ofCallingThread().loopThreads(units.size());
#pragma omp parallel num_threads(team)
    {
        const MemorySpaceRegion region;
        const bool calling = omp_get_thread_num() == 0;
        if (calling) size();
#pragma omp for schedule(dynamic, 1) nowait
        for (long u = 0; u < n; ++u) {
            runSized(units[static_cast<std::size_t>(u)]);
            if (calling) warnings.logWhenReady();
        }
        // Every unit is handed out: the calling thread waits for the last
        // windows and logs while the others end theirs.
        if (calling) {
            while (!warnings.ready()) std::this_thread::yield();
            warnings.logWhenReady();
        }
    }
    errors.rethrowFirst();
    out.rankImage = rankImage;
}

// ---- The bound on the whole conversion ----
//
// Each line, drill outline and step mask has a bound of its own, but a few
// hundred bytes of reference data can name thousands of items near their
// bounds: gigabytes of points and pixels. What the outputs will hold is added
// up from the reference data alone, before anything is allocated.

namespace {

std::atomic<std::size_t> conversionBound{kMemorySpaceSize};

std::size_t saturatedAdd(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// The points a line of these points, times scale, holds once resampled
// (toNormal); none for a line beyond the resampling bound, which is refused
// with its own error. Each point is scaled once and kept for the next segment:
// the same products, and the same float sum in the same order.
template <typename Points>
std::size_t resampledBytes(const Points& points, float scale)
{
    if (points.size() < 2) return points.size() * sizeof(PolylinePoint);
    float total = 0;
    cv::Point2f previous = points[0] * scale;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const cv::Point2f next = points[i] * scale;
        total += pointNorm(next - previous);
        previous = next;
    }
    const double wanted = std::ceil(static_cast<double>(total) / kNormalSpacing) + 10;
    if (!(wanted <= kMaxResampledPoints)) return 0;
    return static_cast<std::size_t>(wanted) * sizeof(PolylinePoint);
}

template <typename Contours>
std::size_t contoursBytes(const Contours& contours, float scale)
{
    std::size_t bytes = 0;
    for (const auto& contour : contours) bytes = saturatedAdd(bytes, resampledBytes(contour, scale));
    return bytes;
}

// The circle polygon of circleLineSet.
std::size_t circleBytes(float r)
{
    const double wanted = std::floor(static_cast<double>(r) * kTwoPi) + 1;
    if (!(wanted <= kMaxResampledPoints)) return 0;
    return static_cast<std::size_t>(std::max(wanted, 2.0)) * sizeof(PolylinePoint);
}

std::size_t windowBytes(const ReferenceWindow& window, float s)
{
    std::size_t bytes = 0;
    for (const ContourInfo& c : window.content.contourInfos) bytes = saturatedAdd(bytes, resampledBytes(c.contour, s));
    return bytes;
}

std::size_t circleDrillBytes(const CircleDrill& d, float s)
{
    std::size_t bytes = circleBytes(d.circle.radius * s);
    bytes = saturatedAdd(bytes, contoursBytes(d.contours, s));
    return saturatedAdd(bytes, contoursBytes(d.circle.contours, s));
}

std::size_t nonCircleDrillBytes(const NonCircleDrill& d, float s)
{
    std::size_t bytes = resampledBytes(d.outline, s);
    bytes = saturatedAdd(bytes, contoursBytes(d.contoursA, s));
    bytes = saturatedAdd(bytes, contoursBytes(d.contoursB, s));
    for (const DrillCircle& c : d.circles) {
        bytes = saturatedAdd(bytes, circleBytes(c.radius * s));
        bytes = saturatedAdd(bytes, contoursBytes(c.contours, s));
    }
    for (const DrillShape& e : d.nonCircles) {
        bytes = saturatedAdd(bytes, resampledBytes(e.outline, s));
        bytes = saturatedAdd(bytes, contoursBytes(e.contours, s));
    }
    return bytes;
}

// The masks convertStepLayouts builds: one per step name, from the first node
// of that name it takes. A transform that cannot be read counts nothing here;
// the conversion raises its error in its own order.
std::size_t stepMaskBytes(const PanelHierarchy& hierarchy)
{
    std::vector<QueuedNode> loop_list;
    for (const auto& entry : hierarchy.nodes) {
        for (const PanelHierarchyNode& node : entry.second) {
            loop_list.push_back({&node, node.name.empty() ? &entry.first : &node.name});
        }
    }
    std::set<std::string> built;
    std::size_t bytes = 0;
    while (!loop_list.empty()) {
        const QueuedNode queued = loop_list.back();
        loop_list.pop_back();
        for (const auto& entry : queued.node->children) {
            for (const PanelHierarchyNode& child : entry.second) loop_list.push_back({&child, &child.name});
        }
        const auto info = hierarchy.basicInfos.find(*queued.name);
        if (info == hierarchy.basicInfos.end() || info->second.type != 2) continue;
        if (!built.insert(*queued.name).second) continue;
        cv::Rect rect;
        try {
            rect = stepMaskRect(*queued.node);
        } catch (const cv::Exception&) {
            continue;
        }
        if (rect.width <= 0 || rect.height <= 0) continue;
        const double pixels = static_cast<double>(rect.width) * rect.height;
        if (pixels > kMaxStepMaskPixels) continue;  // refused with its own error
        bytes = saturatedAdd(bytes, static_cast<std::size_t>(pixels));
    }
    return bytes;
}

// A piece mask: its region's box clipped to the panel.
std::size_t pieceMaskBytes(const ContourList& group, float s, cv::Size panelSize)
{
    cv::Point tl(INT_MAX, INT_MAX);
    cv::Point br(INT_MIN, INT_MIN);
    for (const PointList& contour : group) {
        for (const cv::Point2f& point : contour) {
            const cv::Point q(roundHalfAwayFromZero(point.x * s), roundHalfAwayFromZero(point.y * s));
            tl.x = std::min(tl.x, q.x);
            tl.y = std::min(tl.y, q.y);
            br.x = std::max(br.x, q.x + 1);
            br.y = std::max(br.y, q.y + 1);
        }
    }
    const long width = static_cast<long>(std::min(br.x, panelSize.width)) - std::max(tl.x, 0);
    const long height = static_cast<long>(std::min(br.y, panelSize.height)) - std::max(tl.y, 0);
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// What the size check measures, item by item, in the order the conversion
// makes them: every window (its lines), the step masks, the rank image, every
// piece mask, every circle drill, every non-circle drill. Each item is
// measured on its own, so that the team shares them all; the items of one
// file follow each other, and a sum of saturating additions does not depend
// on how it is grouped, so the total and the part that takes it past the
// limit are those of the parts added up one after another.
class ConvertedItems {
public:
    ConvertedItems(const ReferenceData& refData, cv::Size panelSize)
        : refData_(refData),
          panelSize_(panelSize),
          stepMasks_(refData.windows.size()),
          pieces_(stepMasks_ + 2),
          circleDrills_(pieces_ + refData.pieceContours.size()),
          nonCircleDrills_(circleDrills_ + refData.classifiedDrills.circleDrills.size()),
          count_(nonCircleDrills_ + refData.classifiedDrills.nonCircleDrills.size())
    {
    }

    std::size_t count() const { return count_; }

    std::size_t bytes(std::size_t item) const
    {
        const float s = refData_.scale;
        const ClassifiedDrills& drills = refData_.classifiedDrills;
        if (item < stepMasks_) return windowBytes(refData_.windows[item], s);
        if (item == stepMasks_) return stepMaskBytes(refData_.panelHierarchy);
        if (item < pieces_) {
            return static_cast<std::size_t>(std::max(panelSize_.width, 0)) *
                   static_cast<std::size_t>(std::max(panelSize_.height, 0));
        }
        if (item < circleDrills_) return pieceMaskBytes(refData_.pieceContours[item - pieces_], s, panelSize_);
        if (item < nonCircleDrills_) return circleDrillBytes(drills.circleDrills[item - circleDrills_], s);
        return nonCircleDrillBytes(drills.nonCircleDrills[item - nonCircleDrills_], s);
    }

    // The window or the file the item comes from.
    std::string partName(std::size_t item) const
    {
        if (item < stepMasks_) return "window " + std::to_string(refData_.windows[item].id);
        if (item == stepMasks_) return "reference_panel_hierarchy.png";
        if (item < circleDrills_) return "reference_panel_info.png";
        return "classified_drills.png";
    }

private:
    const ReferenceData& refData_;
    cv::Size panelSize_;
    std::size_t stepMasks_;  // where each kind of item begins: windows at 0, the rank image before the pieces
    std::size_t pieces_;
    std::size_t circleDrills_;
    std::size_t nonCircleDrills_;
    std::size_t count_;
};

// Items handed out to the team at a time: a few dozen windows, tens of
// microseconds, small beside the whole and many to balance.
constexpr std::size_t kSizedItemsPerChunk = 64;

// The bytes of every item. Items cost what they hold (a window a microsecond,
// the step masks a walk of the hierarchy), so the team takes them a chunk at a time.
std::vector<std::size_t> itemBytes(const ConvertedItems& items)
{
    std::vector<std::size_t> bytes(items.count(), 0);
    lumo::parallelForBalanced(items.count(), kSizedItemsPerChunk, [&](std::size_t i) { bytes[i] = items.bytes(i); });
    return bytes;
}

}  // namespace

std::size_t convertedDataSize(const ReferenceData& refData, cv::Size panelSize)
{
    std::size_t total = 0;
    for (const std::size_t bytes : itemBytes(ConvertedItems(refData, panelSize))) total = saturatedAdd(total, bytes);
    return total;
}

void checkConvertedDataSize(const ReferenceData& refData, cv::Size panelSize, std::size_t limit)
{
    const ConvertedItems items(refData, panelSize);
    const std::vector<std::size_t> bytes = itemBytes(items);
    std::size_t total = 0;
    std::size_t over = bytes.size();  // the item that takes the total past the limit
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        total = saturatedAdd(total, bytes[i]);
        if (over == bytes.size() && total > limit) over = i;
    }
    if (over == bytes.size()) return;
    throw std::length_error(items.partName(over) + ": the data in pixel units would take " + std::to_string(total) +
                            " bytes, over the limit of " + std::to_string(limit) + " bytes");
}

std::size_t conversionLimit() { return conversionBound.load(std::memory_order_relaxed); }

std::size_t setConversionLimit(std::size_t bytes) { return conversionBound.exchange(bytes, std::memory_order_relaxed); }
