// Pins the stored form of every record stream: each record, with a value
// other than its default in every stored field, is written and its bytes are
// compared with its golden file (tests/golden/<record>.hex), which lists the
// stream field by field with its offset, name and bytes as the library wrote
// them when the layout was settled; a difference names the first field that
// moved. Reading those bytes back and writing again must give the same bytes,
// so no stored field is lost on the way in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/PanelHierarchy.h"
#include "ReferenceLoader/ReferenceStreams.h"
#include "ReferenceLoader/TargetStreams.h"
#include "StreamBytes.h"
#include "tests/support/GoldenFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

ArenaPointList arenaPoints(std::initializer_list<cv::Point2f> points) { return ArenaPointList(points); }

// Apart from a few repeats the numbers run upwards through the record (the feature uses 19 to 49,
// each once), so two fields swapped in the stream change its bytes. The golden bytes must match
// these values: a change to one here needs a change there.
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
    residue.value = 0.25f;
    residue.points = arenaPoints({{13, 14}, {15, 16}, {17, 18}});
    info.thinResidues.push_back(residue);
    w.content.contourInfos.push_back(info);

    FeatureInfo f;
    f.index = 19;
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

PanelInformation layoutPanel()
{
    PanelInformation p;
    p.scale = 2.5f;
    p.auxValue = -1.25f;
    p.pieceContours = {{{{1, 2}, {3, 4}}}, {{{5, 6}}}};
    RankArea area;
    area.rank = -1;
    area.polygon = {{7, 8}, {9, 10}, {11, 12}};
    // The empty second list has to come back as an empty list; a reader that dropped it would make
    // the rewritten stream differ.
    p.rankAreas = {{area}, {}};
    p.holes = {{{13, 14}}};
    return p;
}

StepInformation layoutStep()
{
    StepInformation s;
    s.name = "step A";
    s.values = {0.5f, 1.5f};
    s.clearances = {lumo::test::clearance(3, 4, 5)};
    s.clearanceContours = {{{6, 7}}};
    // The parentheses keep each comma initializer one list element; without them its commas would
    // separate entries. One matrix is float and one double, 24 and 48 bytes of elements, so the
    // element type has to survive too.
    s.transforms = {(cv::Mat_<float>(2, 3) << 1, 0, 8, 0, 1, 9), (cv::Mat_<double>(2, 3) << 1, 2, 3, 4, 5, 6)};
    s.boxes = {{10, 11, 12, 13}};
    s.contourGroups = {{{{14, 15}}}, {}};
    return s;
}

// Fills the circle with five consecutive numbers from base: layoutCircle(1) gives x 1, y 2, radius
// 3 and the contour point (4, 5).
DrillCircle layoutCircle(float base)
{
    DrillCircle c;
    c.x = base;
    c.y = base + 1;
    c.radius = base + 2;
    c.contours = {{{base + 3, base + 4}}};
    return c;
}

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
    // One contour more than contoursA, the extra one empty, so the two lists cannot be exchanged
    // unnoticed.
    other.contoursB = {{{16, 17}}, {}};
    other.circles = {layoutCircle(18)};
    DrillShape shape;
    shape.outline = {{19, 20}};
    shape.contours = {{{21, 22}}};
    other.nonCircles = {shape};
    d.nonCircleDrills.push_back(other);
    return d;
}

// Six bytes counting up from seed, in 2 rows of 3, so rows taken for columns would show. Writing
// through data as one flat run works because a newly allocated matrix has no gaps between its
// rows.
cv::Mat smallImage(int seed)
{
    cv::Mat m(2, 3, CV_8UC1);
    for (int i = 0; i < 6; ++i) m.data[i] = static_cast<std::uint8_t>(seed + i);
    return m;
}

// The A and B lists share an element type, so their different numbers are what tells them apart in
// the stream. The braces fill targets by member position: a point and a size both accept two
// integers, so reordering those members would still compile but move the values.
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

// The second target keeps its defaults, so matrices without pixels are stored as well.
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
    u.imageB = cv::Mat(1, 2, CV_16UC1, cv::Scalar(14));
    return {u, UniqueTarget()};
}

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
    // The parentheses are needed because assignment binds tighter than the comma: without them the
    // matrix would be assigned after its first element.
    leaf.transform = (cv::Mat_<double>(2, 3) << 1, 0, 12, 0, 1, 13);
    PanelHierarchyNode top;
    top.id = 14;
    // Differs from the key "board" the node is filed under, so a stream that stored one in place
    // of the other would show.
    top.name = "board-as-stored";
    top.rect = {15, 16, 17, 18};
    top.transform = cv::Mat::eye(2, 3, CV_32F);
    top.children["unit"] = {leaf, leaf};
    h.nodes["board"] = {top};
    return h;
}

// One field of a golden stream: where it starts, its name and its bytes.
struct GoldenField {
    std::size_t offset = 0;
    std::string name;
    Bytes bytes;
};

// Lines of "offset name hex-bytes..."; '#' starts a comment line. Offsets must
// follow from the bytes before them, so a hand edit cannot leave a gap.
std::vector<GoldenField> parseGolden(const std::string& text)
{
    std::vector<GoldenField> fields;
    std::istringstream lines(text);
    std::string line;
    // Offset the coming line must state: after a field at 8 with 4 bytes it is 12.
    std::size_t next = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        GoldenField field;
        words >> field.offset >> field.name;
        // A misplaced line is reported and parsing goes on, since an ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_EQ(field.offset, next) << "golden line out of place: " << line;
        // The remaining words are bytes in base 16, one per word, so a golden line cannot carry a
        // trailing remark.
        std::string hex;
        while (words >> hex) field.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
        // Continues from the offset the line states, so a gap is reported once, at the line that
        // follows it.
        next = field.offset + field.bytes.size();
        fields.push_back(field);
    }
    return fields;
}

// Bytes as two-digit words: 0a and ff give "0a ff". No bytes give "nothing", so a failure message
// does not show a blank.
std::string hexOf(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += byte;
    }
    return text.empty() ? "nothing" : text;
}

// Empty when written is the golden stream; otherwise names the first field
// whose bytes differ, with both forms of it.
std::string firstDifference(const std::vector<GoldenField>& golden, const Bytes& written)
{
    std::size_t end = 0;
    for (const GoldenField& field : golden) {
        // Tests the length before subtracting, because the difference is unsigned and would wrap
        // to a huge number for a stream that ends before the field.
        const std::size_t have = written.size() > field.offset ? written.size() - field.offset : 0;
        const std::size_t shown = have < field.bytes.size() ? have : field.bytes.size();
        // The length comes first so that std::equal does not run past the written bytes. With 10
        // written bytes and a 4-byte field at offset 8, shown is 2, same is false and the message
        // ends with "(stream ends)".
        const bool same = shown == field.bytes.size() &&
                          std::equal(field.bytes.begin(), field.bytes.end(), written.begin() + field.offset);
        if (!same) {
            return "first difference in field " + field.name + " at offset " + std::to_string(field.offset) +
                   ": golden " + hexOf(field.bytes.data(), field.bytes.size()) + ", written " +
                   hexOf(written.data() + field.offset, shown) + (shown < field.bytes.size() ? " (stream ends)" : "");
        }
        end = field.offset + field.bytes.size();
    }
    // Reached when the golden fields have all matched, so what is left is a tail no golden line
    // describes.
    if (written.size() > end) {
        return "written stream has " + std::to_string(written.size() - end) + " bytes after the last golden field " +
               (golden.empty() ? std::string("(none)") : golden.back().name);
    }
    return {};
}

// A written record with its reader and writer, so the bytes can be read back.
struct Case {
    // Also names the golden file: "PanelHierarchy" is compared with PanelHierarchy.hex.
    const char* name;
    std::function<Bytes()> write;
    std::function<Bytes(const Bytes&)> rewrite;  // read the bytes, write the record again
};

// Sizes the buffer by the record's own size function, then requires the writer to stop exactly at
// its end. The stream is returned even on a mismatch, so the caller can still name the differing
// field.
template <typename T, typename Size, typename Write>
Bytes writeWith(const T& value, Size size, Write write)
{
    Bytes bytes(size(value));
    ByteCursor cursor(bytes.data(), bytes.size());
    write(cursor, value);
    EXPECT_EQ(cursor.p, bytes.data() + bytes.size()) << "size and writer disagree";
    return bytes;
}

// T is given explicitly at each call, because it cannot be deduced from a function passed as
// std::function; the other types come from the lambdas.
template <typename T, typename Size, typename Write, typename Read>
Case makeCase(const char* name, std::function<T()> make, Size sizeOf, Write write, Read read)
{
    Case c{name, nullptr, nullptr};
    // Captured by copy: the functions stored in the case outlive this call's parameters.
    c.write = [=] { return writeWith(make(), sizeOf, write); };
    c.rewrite = [=](const Bytes& stored) {
        Bytes copy = stored;
        ByteCursor cursor(copy.data(), copy.size());
        // Begins with defaults, so a field the reader skips is written back as its default and
        // differs from the stored bytes.
        T back{};
        read(cursor, back);
        EXPECT_EQ(cursor.p, copy.data() + copy.size()) << "reader stopped early";
        return writeWith(back, sizeOf, write);
    };
    return c;
}

TEST(StreamLayout, EveryRecordWritesTheBytesOfItsGoldenFile)
{
    const std::vector<Case> cases = {
        makeCase<ReferenceWindow>(
            "ReferenceWindow", layoutWindow, [](const ReferenceWindow& w) { return referenceWindowSize(w); },
            [](ByteCursor& c, const ReferenceWindow& w) { writeReferenceWindow(c, w); },
            [](ByteCursor& c, ReferenceWindow& w) { readReferenceWindow(c, w); }),
        makeCase<PanelInformation>(
            "PanelInformation", layoutPanel, [](const PanelInformation& p) { return panelInformationSize(p); },
            [](ByteCursor& c, const PanelInformation& p) { writePanelInformation(c, p); },
            [](ByteCursor& c, PanelInformation& p) { readPanelInformation(c, p); }),
        makeCase<StepInformation>(
            "StepInformation", layoutStep, [](const StepInformation& s) { return stepInformationSize(s); },
            [](ByteCursor& c, const StepInformation& s) { writeStepInformation(c, s); },
            [](ByteCursor& c, StepInformation& s) { readStepInformation(c, s); }),
        makeCase<ClassifiedDrills>(
            "ClassifiedDrills", layoutDrills, [](const ClassifiedDrills& d) { return classifiedDrillsSize(d); },
            [](ByteCursor& c, const ClassifiedDrills& d) { writeClassifiedDrills(c, d); },
            [](ByteCursor& c, ClassifiedDrills& d) { readClassifiedDrills(c, d); }),
        makeCase<CcdMatchTargets>(
            "CcdMatchTargets", layoutCcdTargets, [](const CcdMatchTargets& t) { return bufferSizeOf(t); },
            [](ByteCursor& c, const CcdMatchTargets& t) { writeCcdMatchTargets(c, t); },
            [](ByteCursor& c, CcdMatchTargets& t) { readCcdMatchTargets(c, t); }),
        makeCase<std::vector<UniqueTarget>>(
            "UniqueTargets", layoutUniqueTargets, [](const std::vector<UniqueTarget>& t) { return bufferSizeOf(t); },
            [](ByteCursor& c, const std::vector<UniqueTarget>& t) { appendVectorToBuffer(c, t); },
            [](ByteCursor& c, std::vector<UniqueTarget>& t) { readVectorFromBuffer(c, t); }),
        makeCase<PanelHierarchy>(
            "PanelHierarchy", layoutHierarchy, [](const PanelHierarchy& h) { return panelHierarchySize(h); },
            [](ByteCursor& c, const PanelHierarchy& h) { writePanelHierarchy(c, h); },
            [](ByteCursor& c, PanelHierarchy& h) { readPanelHierarchy(c, h); }),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GoldenField> golden = parseGolden(lumo::test::readGoldenFile(std::string(c.name) + ".hex"));
        ASSERT_FALSE(golden.empty());
        const Bytes bytes = c.write();
        // Compared with an empty string so that a failure prints the field's name and both byte
        // forms.
        EXPECT_EQ(firstDifference(golden, bytes), "");
        // Compared with the bytes just written and not with the golden ones, so a layout change
        // fails the line above while this one judges the reader.
        EXPECT_EQ(c.rewrite(bytes), bytes) << "read back and written again, the bytes differ";
    }
}

}  // namespace
