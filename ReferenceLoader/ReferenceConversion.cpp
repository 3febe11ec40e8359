// Conversion of the reference data into pixel units.
#include "ReferenceLoader/ReferenceConversion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <opencv2/imgproc.hpp>

#include "geometry/AffineTransform.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"
#include "ReferenceLoader/ParallelErrors.h"
#include "ReferenceLoader/PixelRounding.h"
#include "ReferenceLoader/PolylineTools.h"

namespace {

using IntContours = std::vector<std::vector<cv::Point>>;

// "控制点不在轮廓上 win_id = " (control point not on the contour) in GB2312,
// the code page of the station's console.
const char kControlPointNotOnContour[] =
    "\xBF\xD8\xD6\xC6\xB5\xE3\xB2\xBB\xD4\xDA\xC2\xD6\xC0\xAA\xC9\xCF win_id = ";

constexpr double kTwoPi = 6.283185307179586;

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
PolylinePosition locateControlPoint(const ConductorLine& line, SegmentBoxes& boxes, const cv::Point2f& q,
                                    int windowId)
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
LineKeyTriple locateThinResidue(const ConductorLine& line, SegmentBoxes& boxes, const ThinResidue& residue, float s)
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
        triple.positions[2] = PolylinePosition(static_cast<int>(line.points.size()) - 1, 0);
    }
    return triple;
}

void buildLine(const ContourInfo& c, ConductorLine& line, float s, int windowId)
{
    line.flag = c.flag;
    line.points.reserve(c.contour.size());
    for (const cv::Point2f& point : c.contour) {
        const cv::Point2f q = point * s;
        if (!line.points.empty() && line.points.back().p == q) continue;  // consecutive duplicates
        line.points.emplace_back(q);
    }
    // Every control point and residue point is searched on the same points:
    // their segment boxes are built once, in lists the thread reuses.
    thread_local SegmentBoxes boxes;
    segmentBoxesOf(line, boxes);
    line.positions.reserve(c.controlPoints.size());
    for (const cv::Point2f& point : c.controlPoints) {
        line.positions.push_back(locateControlPoint(line, boxes, point * s, windowId));
    }
    line.keyTriples.reserve(c.thinResidues.size());
    for (const ThinResidue& residue : c.thinResidues) {
        line.keyTriples.push_back(locateThinResidue(line, boxes, residue, s));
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

// The holes in panel pixels, rounded with halves to even.
IntContours holePixels(const ContourList& holes, float s)
{
    IntContours pixels(holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i) {
        pixels[i].reserve(holes[i].size());
        for (const cv::Point2f& point : holes[i]) pixels[i].push_back(roundHalfToEven(point * s));
    }
    return pixels;
}

// Every hole is cut out of every piece mask. A hole whose box misses a mask
// changes none of its pixels (a closed outline beside the mask crosses each of
// its rows an even number of times), so each mask is drawn only with the holes
// that reach it: the same pixels, without filling thousands of far holes.
// Each mask is cut on its own, so the masks share a parallel loop.
void cutHoles(const IntContours& holes, ArenaVector<PieceLayout>& pieces)
{
    std::vector<cv::Rect> boxes(holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (!holes[i].empty()) boxes[i] = cv::boundingRect(holes[i]);
    }
    lumo::parallelFor(pieces.size(), [&](std::size_t k) {
        PieceLayout& piece = pieces[k];
        if (piece.mask.empty()) return;
        const cv::Rect maskRect(piece.tl, piece.mask.size());
        IntContours reaching;
        for (std::size_t i = 0; i < holes.size(); ++i) {
            if (!holes[i].empty() && (boxes[i] & maskRect).area() > 0) reaching.push_back(holes[i]);
        }
        fillContours(piece.mask, reaching, 0, -piece.tl);
    });
}

// An 8-bit image of the given size holding value everywhere. The image is as
// large as the panel (hundreds of megabytes), and most of filling it is the
// kernel handing out fresh pages: they are asked for as huge pages, and bands
// of rows are filled by the team.
cv::Mat filledImage(cv::Size size, uchar value)
{
    cv::Mat image(size, CV_8UC1);
    if (image.empty()) return image;
    lumo::platform::adviseHugePages(image.data, image.total());
    const long rows = image.rows;
    const std::size_t rowBytes = static_cast<std::size_t>(image.cols);  // continuous: one byte per pixel
    constexpr long kBandRows = 64;
    const long bands = (rows + kBandRows - 1) / kBandRows;
#pragma omp parallel for schedule(static)
    for (long band = 0; band < bands; ++band) {
        const long first = band * kBandRows;
        const long count = std::min(kBandRows, rows - first);
        std::memset(image.ptr<uchar>(static_cast<int>(first)), value, rowBytes * static_cast<std::size_t>(count));
    }
    return image;
}

cv::Mat rankImageOf(const std::vector<std::vector<RankArea>>& rankAreas, cv::Size panelSize, float s)
{
    cv::Mat rankImage = filledImage(panelSize, 128);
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
    return rankImage;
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
        bool operator()(const BasicInfoEntry* entry, const std::string& name) const { return entry->second.name < name; }
        bool operator()(const std::string& name, const BasicInfoEntry* entry) const { return name < entry->second.name; }
    };

    std::vector<const BasicInfoEntry*> entries_;
};

void buildStepMask(const EntriesByName& entries, const BasicInfoEntry& keyed, const PanelHierarchyNode& currect,
                   const std::string& name, StepLayout& step, bool& placed)
{
    const cv::Matx23d transform = currect.transform;  // not 2 x 3: the matrix library's error
    const AffineTransform trans_to_base = AffineTransform(transform).invertAffine();
    const cv::Point2f a = trans_to_base.transformPoint(currect.rect.br());
    const cv::Point2f b = trans_to_base.transformPoint(currect.rect.tl());
    const cv::Rect2f step_rect(b, a);
    const cv::Point tl = roundHalfToEven(step_rect.tl());
    const cv::Point br = roundHalfToEven(step_rect.br());
    const cv::Rect step_rect_2i(tl, br);
    placed = step_rect_2i.width > 0 && step_rect_2i.height > 0;
    if (!placed) return;
    if (static_cast<double>(step_rect_2i.width) * step_rect_2i.height > kMaxStepMaskPixels) {
        throw std::length_error("step \"" + name + "\": mask of " + std::to_string(step_rect_2i.width) + " x " +
                                std::to_string(step_rect_2i.height) + " pixels");
    }
    step.layout.mask = cv::Mat::zeros(step_rect_2i.size(), CV_8UC1);
    step.layout.tl = step_rect_2i.tl();
    // Each entry is filled on its own, as filling several lists at once would
    // leave out where their contours overlap.
    entries.forEachMatching(name, keyed, [&](const BasicInfoEntry& entry) {
        fillContours(step.layout.mask, entry.second.contours, 255, -step.layout.tl);
    });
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
    dst.lines.lines.reserve(dst.lines.lines.size() + contourInfos.size());
    for (const ContourInfo& c : contourInfos) {
        // Added first and built in place: the same line as building it aside
        // and adding a copy, without a second copy on the arena.
        dst.lines.add(ConductorLine());
        buildLine(c, dst.lines.lines.back(), s, dst.id);
    }
    for (ConductorLine& line : dst.lines.lines) {
        normalizeLine(line);
        computeTangents(line);
        computeLineLengths(line);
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
        out.mask = cv::Mat::zeros(br.y - tl.y, br.x - tl.x, CV_8UC1);
        fillContours(out.mask, pixels, 255, -tl);
    } else {
        out.tl = cv::Point(0, 0);
        out.mask.release();
    }
}

void convertStepLayouts(const PanelHierarchy& hierarchy, ArenaVector<StepLayout>& out)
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
            Quillog::put("convert", "warning: basicInfos not contain " + name);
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

void convertReferenceData(const ReferenceData& refData, const cv::Mat& panelImage, ConvertedReferenceData& out)
{
    const float s = refData.scale;
    out.scale = s;
    out.scalePerMm = s / 25.4f;

    out.windows.clear();
    out.windows.resize(refData.windows.size());
    lumo::parallelFor(refData.windows.size(), [&](std::size_t i) { convertWindow(refData.windows[i], out.windows[i], s); });

    convertStepLayouts(refData.panelHierarchy, out.stepLayouts);

    const cv::Size panelSize = panelImage.size();
    out.pieceLayouts.clear();
    out.pieceLayouts.resize(refData.pieceContours.size());
    lumo::parallelFor(refData.pieceContours.size(),
                [&](std::size_t i) { convertRegion(refData.pieceContours[i], out.pieceLayouts[i], s, panelSize); });

    cutHoles(holePixels(refData.holes, s), out.pieceLayouts);

    out.rankImage = rankImageOf(refData.rankAreas, panelSize, s);

    convertDrills(refData.classifiedDrills, out.drills, s);
    flattenClearances(refData.clearances, out.clearances, s);
    scaleClearanceContours(refData.clearanceContours, out.clearanceContours, s);
}
