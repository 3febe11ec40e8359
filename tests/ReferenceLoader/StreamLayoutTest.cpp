// Pins the stored form of every record stream: each record, with a value
// other than its default in every stored field, is written and its bytes are
// compared with the length and FNV-1a hash of the bytes the library wrote
// when the fixture was taken. Reading those bytes back and writing again must
// give the same bytes, so no stored field is lost on the way in.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/PanelHierarchy.h"
#include "ReferenceLoader/ReferenceStreams.h"
#include "ReferenceLoader/TargetStreams.h"
#include "StreamBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hashes the bytes in stream order. Each byte is mixed in before the multiplication, so the result
// depends on position as well as value, and two fields written in swapped order give a different
// hash even though the length is the same. An empty vector returns the starting constant.
std::uint64_t fnv1a(const Bytes& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        // Unsigned 64-bit overflow wraps modulo 2^64, which the algorithm relies on; a signed or
        // wider type would change the fixture hashes.
        hash *= 1099511628211ull;
    }
    return hash;
}

// Lets the fixtures below write a point list as plain braces while the result has the arena type
// that the window's fields take.
ArenaPointList arenaPoints(std::initializer_list<cv::Point2f> points)
{
    return ArenaPointList(points);
}

// The feature part counts upwards from 19 to 49, so within it no two stored numbers are equal and
// a swapped pair of fields cannot hide. Every list has at least one entry, since an empty one
// would store nothing of its element's form.
ReferenceWindow layoutWindow()
{
    ReferenceWindow w;
    w.id = 7;
    w.attribute = -3;
    w.rect = {1.5f, 2.5f, 30, 40};
    ContourInfo info;
    info.flag = true;
    info.controlPoints = arenaPoints({{1, 2}, {3, 4}});
    info.contour = arenaPoints({{5, 6}, {7, 8}, {9, 10}});
    info.auxPoints = arenaPoints({{11, 12}});
    ThinResidue residue;
    // The fractions used in these fixtures, such as 0.25, are exact in binary, so their stored
    // bytes do not depend on rounding.
    residue.value = 0.25f;
    residue.points = arenaPoints({{13, 14}, {15, 16}, {17, 18}});
    info.thinResidues.push_back(residue);
    w.content.contourInfos.push_back(info);

    FeatureInfo f;
    f.index = 19;
    // Raw codes are used here because the stream only has to carry the number, whether or not it
    // has a named meaning.
    f.category = FeatureCategory{20};
    f.kind = FeatureKind{21};
    f.outline = arenaPoints({{22, 23}, {24, 25}});
    f.region.position = {26, 27};
    f.region.size = 28;
    f.region.contours.push_back(arenaPoints({{29, 30}}));
    f.region.contourCodes.push_back(ContourCode{31});
    f.region.contourIds.push_back(32);
    f.path.points = arenaPoints({{33, 34}});
    f.path.size = 35;
    f.path.factor = 36;
    f.spot.point = {37, 38};
    f.spot.contours.push_back(arenaPoints({{39, 40}}));
    f.box.rect = {41, 42, 43, 44};
    f.box.contours.push_back(arenaPoints({{45, 46}}));
    f.box.ids.push_back(47);
    f.markPoints = arenaPoints({{48, 49}});
    w.content.featureInfos.push_back(f);
    return w;
}

// Mixes filled and empty nested lists, so the counts at each depth are part of the pinned bytes.
PanelInformation layoutPanel()
{
    PanelInformation p;
    p.scale = 2.5f;
    p.auxValue = -1.25f;
    p.pieceContours = {{{{1, 2}, {3, 4}}}, {{{5, 6}}}};
    RankArea area;
    area.rank = -1;
    area.polygon = {{7, 8}, {9, 10}, {11, 12}};
    // The second area list is empty on purpose: it must still be stored as an entry, or the reader
    // would return one list instead of two and the rewritten bytes would differ.
    p.rankAreas = {{area}, {}};
    p.holes = {{{13, 14}}};
    return p;
}

// Covers a string, plain floats, matrices and lists nested two deep in one record.
StepInformation layoutStep()
{
    StepInformation s;
    s.name = "step A";
    s.values = {0.5f, 1.5f};
    s.clearances = {lumo::test::clearance(3, 4, 5)};
    s.clearanceContours = {{{6, 7}}};
    // One float and one double matrix of the same shape: 6 elements take 24 bytes in the first and
    // 48 in the second. The bytes can only be reproduced if the element type is stored with each
    // matrix.
    s.transforms = {(cv::Mat_<float>(2, 3) << 1, 0, 8, 0, 1, 9), (cv::Mat_<double>(2, 3) << 1, 2, 3, 4, 5, 6)};
    s.boxes = {{10, 11, 12, 13}};
    s.contourGroups = {{{{14, 15}}}, {}};
    return s;
}

// Spreads five consecutive numbers from base over the circle: layoutCircle(18) gives centre (18,
// 19), radius 20 and a single contour point (21, 22). The callers choose base so that a circle's
// numbers differ from those of the fields around it.
DrillCircle layoutCircle(float base)
{
    DrillCircle c;
    c.x = base;
    c.y = base + 1;
    c.radius = base + 2;
    c.contours = {{{base + 3, base + 4}}};
    return c;
}

// Holds one drill of each kind. The non-circle drill also nests a circle and a shape, so the forms
// of those two are pinned inside another record too.
ClassifiedDrills layoutDrills()
{
    ClassifiedDrills d;
    CircleDrill circle;
    circle.circle = layoutCircle(1);
    circle.id = 5;
    circle.code = 6;
    circle.padDrill = true;
    circle.value = 7.5f;
    circle.contours = {{{8, 9}}};
    d.circleDrills.push_back(circle);
    NonCircleDrill other;
    other.id = 10;
    other.code = 11;
    other.outline = {{12, 13}};
    other.contoursA = {{{14, 15}}};
    // The empty second contour checks that a contour without points keeps its place in the list.
    other.contoursB = {{{16, 17}}, {}};
    other.circles = {layoutCircle(18)};
    DrillShape shape;
    shape.outline = {{19, 20}};
    shape.contours = {{{21, 22}}};
    other.nonCircles = {shape};
    d.nonCircleDrills.push_back(other);
    return d;
}

// Makes a 2 x 3 single-channel image whose six bytes run upwards from seed, so that smallImage(9)
// holds 9 to 14 and swapped or transposed pixels show up in the hash.
cv::Mat smallImage(int seed)
{
    cv::Mat m(2, 3, CV_8UC1);
    // Flat indexing is valid because a freshly allocated matrix has no padding between its rows.
    for (int i = 0; i < 6; ++i) m.data[i] = static_cast<std::uint8_t>(seed + i);
    return m;
}

// With 6-byte images and 12-byte matrix heads, the expected 206 bytes are 12 for scale and size,
// 34 for each of the two corner lists, 42 for the typed list and 42 for each of the two valued
// lists. Each list figure includes its 4-byte count.
CcdMatchTargets layoutCcdTargets()
{
    CcdMatchTargets t;
    t.scale = 0.5f;
    t.size = {640, 480};
    t.cornerTargetsA = {CornerTarget{smallImage(1), {2, 3}, TargetCorner{4}}};
    t.cornerTargetsB = {CornerTarget{smallImage(5), {6, 7}, TargetCorner{8}}};
    t.typedTargets = {TypedTarget{smallImage(9), {10, 11}, {12, 13}, TargetType{14}}};
    t.valuedTargetsA = {ValuedTarget{smallImage(15), {16, 17}, {18, 19}, 20.5f}};
    t.valuedTargetsB = {ValuedTarget{smallImage(21), {22, 23}, {24, 25}, 26.5f}};
    return t;
}

// One filled and one default target. The expected 158 bytes are a 4-byte count, 82 for the filled
// target and 72 for the default one, whose two images are empty and store only their heads.
std::vector<UniqueTarget> layoutUniqueTargets()
{
    UniqueTarget u;
    u.intA = 1;
    u.intB = 2;
    u.floatA = 3.5f;
    u.floatB = 4.5f;
    u.floatC = 5.5f;
    u.floatD = 6.5f;
    u.pointA = {7, 8};
    u.imageA = smallImage(9);
    u.size = {10, 11};
    u.pointB = {12, 13};
    // A 16-bit image beside the 8-bit imageA, so the two images differ in both type and shape and
    // cannot be exchanged unnoticed.
    u.imageB = cv::Mat(1, 2, CV_16UC1, cv::Scalar(14));
    return {u, UniqueTarget()};
}

// Nests nodes two levels deep, so writing the top node has to descend into its children, and gives
// the two levels transforms of different element types.
PanelHierarchy layoutHierarchy()
{
    PanelHierarchy h;
    h.rect = {1, 2, 300, 400};
    h.basicInfos["board"] = BasicInfo{"board", 2, {{{3, 4}, {5, 6}}}};
    h.basicInfos["unit"] = BasicInfo{"unit", 1, {}};
    PanelHierarchyNode leaf;
    leaf.id = 7;
    leaf.name = "unit";
    leaf.rect = {8, 9, 10, 11};
    leaf.transform = (cv::Mat_<double>(2, 3) << 1, 0, 12, 0, 1, 13);
    PanelHierarchyNode top;
    top.id = 14;
    // Deliberately unlike the map key "board" under which the node is filed, so a writer that
    // stored the key in place of the name, or the reverse, would change the bytes.
    top.name = "board-as-stored";
    top.rect = {15, 16, 17, 18};
    top.transform = cv::Mat::eye(2, 3, CV_32F);
    // Two equal children under one key: the list must keep duplicates rather than merge them.
    top.children["unit"] = {leaf, leaf};
    h.nodes["board"] = {top};
    return h;
}

// A written record with its reader and writer, so the bytes can be read back.
struct Case {
    const char* name;
    std::size_t expectedSize;
    std::uint64_t expectedHash;
    // Builds the record anew on each call and returns its stream.
    std::function<Bytes()> write;
    std::function<Bytes(const Bytes&)> rewrite;  // read the bytes, write the record again
};

// Writes value into a buffer of exactly the announced size. The callables hide the different names
// and argument orders of the library's size and write functions.
template <typename T, typename Size, typename Write> Bytes writeWith(const T& value, Size size, Write write)
{
    Bytes bytes(size(value));
    ByteCursor cursor(bytes.data(), bytes.size());
    write(value, cursor);
    // Non-fatal because a fatal assertion needs a function returning void. It catches a writer
    // that stops short of the announced size or goes past it.
    EXPECT_EQ(cursor.p, bytes.data() + bytes.size()) << "size and writer disagree";
    return bytes;
}

// T must be named by the caller, since it cannot be deduced from a plain function passed where a
// std::function is expected. Once both closures are stored in Case, the record type no longer
// appears, so all records fit in one list.
template <typename T, typename Size, typename Write, typename Read>
Case makeCase(const char* name, std::size_t size, std::uint64_t hash, std::function<T()> make, Size sizeOf,
              Write write, Read read)
{
    Case c{name, size, hash, nullptr, nullptr};
    // Captures by copy, as the closure outlives the parameters of makeCase.
    c.write = [=] { return writeWith(make(), sizeOf, write); };
    c.rewrite = [=](const Bytes& stored) {
        // The cursor needs writable memory and stored is const, so the bytes are copied first.
        Bytes copy = stored;
        ByteCursor cursor(copy.data(), copy.size());
        T back{};
        read(back, cursor);
        // Without this check, trailing bytes that the reader ignored would show only as an
        // unexplained difference after rewriting.
        EXPECT_EQ(cursor.p, copy.data() + copy.size()) << "reader stopped early";
        return writeWith(back, sizeOf, write);
    };
    return c;
}

// The size and hash of each case belong to the exact values set in its layout function, so editing
// one of those functions invalidates both figures. A round trip alone would not notice a change
// made to reader and writer alike; the hash does.
TEST(StreamLayout, EveryRecordWritesTheBytesOfTheFixture)
{
    const std::vector<Case> cases = {
        makeCase<ReferenceWindow>(
            "ReferenceWindow", 301, 0xa46747e1d8622509ull, layoutWindow,
            [](const ReferenceWindow& w) { return referenceWindowSize(w); },
            [](const ReferenceWindow& w, ByteCursor& c) { writeReferenceWindow(w, c); },
            [](ReferenceWindow& w, ByteCursor& c) { readReferenceWindow(w, c); }),
        makeCase<PanelInformation>(
            "PanelInformation", 112, 0x816baa686a909c93ull, layoutPanel,
            [](const PanelInformation& p) { return panelInformationSize(p); },
            [](const PanelInformation& p, ByteCursor& c) { writePanelInformation(p, c); },
            [](PanelInformation& p, ByteCursor& c) { readPanelInformation(p, c); }),
        makeCase<StepInformation>(
            "StepInformation", 218, 0xfc9b968e8a632f60ull, layoutStep,
            [](const StepInformation& s) { return stepInformationSize(s); },
            [](const StepInformation& s, ByteCursor& c) { writeStepInformation(s, c); },
            [](StepInformation& s, ByteCursor& c) { readStepInformation(s, c); }),
        makeCase<ClassifiedDrills>(
            "ClassifiedDrills", 188, 0xee31f1f478effec3ull, layoutDrills,
            [](const ClassifiedDrills& d) { return classifiedDrillsSize(d); },
            [](const ClassifiedDrills& d, ByteCursor& c) { writeClassifiedDrills(d, c); },
            [](ClassifiedDrills& d, ByteCursor& c) { readClassifiedDrills(d, c); }),
        makeCase<CcdMatchTargets>(
            "CcdMatchTargets", 206, 0xf589dde9f8959614ull, layoutCcdTargets,
            [](const CcdMatchTargets& t) { return bufferSizeOf(t); },
            [](const CcdMatchTargets& t, ByteCursor& c) { writeCcdMatchTargets(c, t); },
            [](CcdMatchTargets& t, ByteCursor& c) { readCcdMatchTargets(c, t); }),
        makeCase<std::vector<UniqueTarget>>(
            "UniqueTargets", 158, 0x9a7650176b9d3d64ull, layoutUniqueTargets,
            [](const std::vector<UniqueTarget>& t) { return bufferSizeOf(t); },
            [](const std::vector<UniqueTarget>& t, ByteCursor& c) { writeUniqueTargets(c, t); },
            [](std::vector<UniqueTarget>& t, ByteCursor& c) { readUniqueTargets(c, t); }),
        makeCase<PanelHierarchy>(
            "PanelHierarchy", 418, 0xa61247524e5872e2ull, layoutHierarchy,
            [](const PanelHierarchy& h) { return panelHierarchySize(h); },
            [](const PanelHierarchy& h, ByteCursor& c) { writePanelHierarchy(c, h); },
            [](PanelHierarchy& h, ByteCursor& c) { readPanelHierarchy(c, h); }),
    };
    // All checks in the loop are non-fatal, so one changed record does not hide the state of the
    // others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.write();
        EXPECT_EQ(bytes.size(), c.expectedSize);
        // The hash is repeated in hexadecimal because the comparison itself prints decimal, while
        // the cases are written in hexadecimal.
        EXPECT_EQ(fnv1a(bytes), c.expectedHash) << std::hex << "hash 0x" << fnv1a(bytes);
        // Compares with the bytes just written, not with the fixture, so it still tells whether a
        // field is lost when the hash has already failed.
        EXPECT_EQ(c.rewrite(bytes), bytes) << "read back and written again, the bytes differ";
    }
}

}  // namespace
