// Reference-data record streams: byte-exact forms (field order, the two bool
// widths, the outline stored last), sizes, round trips, and corrupt streams
// (truncations and lying counts) failing cleanly.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/ReferenceStreams.h"
#include "StreamBytes.h"

using lumo::test::roundTrip;
using lumo::test::StreamBytes;
using lumo::test::streamOf;

namespace {

// Spells out the list type, so nested braces at the call sites turn into points instead of leaving
// the compiler to guess a type.
ArenaPointList arenaPoints(std::initializer_list<cv::Point2f> points) { return ArenaPointList(points); }

// Gives the four lists different contents and mostly different lengths: 2 control points, 3
// contour points, 1 auxiliary point, and one residue with 3 points. A reader that swaps two lists
// or loses a count then shows up in the comparison. The base separates instances, and base / 2
// gives 0.5 and 2.5 for the bases used here, which a float holds exactly.
ContourInfo sampleContour(float base)
{
    ContourInfo info;
    info.flag = true;
    info.controlPoints = arenaPoints({{base, 1}, {base, 2}});
    info.contour = arenaPoints({{base, 1}, {base + 1, 1}, {base + 1, 2}});
    info.auxPoints = arenaPoints({{base, 9}});
    ThinResidue residue;
    residue.value = base / 2;
    residue.points = arenaPoints({{1, 1}, {2, 2}, {3, 3}});
    info.thinResidues.push_back(residue);
    return info;
}

// The numbers run upward in stored order from the category's 2 to the outline's 29, so a wrong
// field in a stream can be recognised by its value. The byte-exact feature test spells out the
// same sequence; change a number or its order here and that test must follow.
FeatureInfo sampleFeature(int index)
{
    FeatureInfo f;
    f.index = index;
    f.category = FeatureCategory{2};
    f.kind = FeatureKind{3};
    f.region.position = {4, 5};
    f.region.size = 6;
    f.region.contours.push_back(arenaPoints({{7, 8}}));
    f.region.contourCodes.push_back(ContourCode{9});
    f.region.contourIds.push_back(10);
    f.path.points = arenaPoints({{11, 12}});
    f.path.size = 13;
    f.path.factor = 14;
    f.spot.point = {15, 16};
    f.spot.contours.push_back(arenaPoints({{17, 18}}));
    f.box.rect = {19, 20, 21, 22};
    f.box.contours.push_back(arenaPoints({{23, 24}}));
    f.box.ids.push_back(25);
    f.markPoints = arenaPoints({{26, 27}});
    f.outline = arenaPoints({{28, 29}});
    return f;
}

// Puts a default contour between two filled ones and a default feature after a filled one. A
// reader that mishandles empty lists loses its place and garbles the records after them. The
// attribute is id * 10, which the round trip relies on: id 3 gives 30.
ReferenceWindow sampleWindow(int id)
{
    ReferenceWindow w;
    w.id = id;
    w.attribute = id * 10;
    w.rect = {1.5f, 2.5f, 30, 40};
    w.content.contourInfos = {sampleContour(1), ContourInfo(), sampleContour(5)};
    w.content.featureInfos = {sampleFeature(1), FeatureInfo()};
    return w;
}

using lumo::test::clearance;

// Mixes filled and empty lists at several depths: the second clearance contour is empty, the first
// contour group holds one point list and one empty one, and the second group holds nothing.
StepInformation sampleStep()
{
    StepInformation s;
    s.name = "step A";
    s.values = {0.5f, 1.5f};
    s.clearances = {clearance(1, 10, 20), clearance(2, 30, 40)};
    s.clearanceContours = {{{0, 0}, {1, 0}}, {}};
    // One float and one double matrix, so the element type has to travel with the matrix. A reader
    // that assumed a single type would take the wrong number of bytes and misread what follows.
    s.transforms = {(cv::Mat_<float>(2, 3) << 1, 0, 0, 0, 1, 0), (cv::Mat_<double>(2, 3) << 1, 0, 5, 0, 1, 6)};
    s.boxes = {{0, 0, 5, 5}};
    s.contourGroups = {{{{1, 1}}, {}}, {}};
    return s;
}

// The second piece has no contours, the first rank list holds a filled area and a default one, and
// the second rank list is empty. An empty inner list must still be stored as a zero count, or the
// outer count would no longer match.
PanelInformation samplePanel()
{
    PanelInformation info;
    info.scale = 12.5f;
    info.auxValue = -3;
    info.pieceContours = {{{{0, 0}, {10, 0}, {10, 10}}}, {}};
    RankArea area;
    area.rank = 3;
    area.polygon = {{1, 1}, {2, 1}, {2, 2}};
    info.rankAreas = {{area, RankArea()}, {}};
    info.holes = {{{5, 5}}};
    return info;
}

// Fills the nested lists of both drill kinds. A default circle drill follows the filled one to
// check that unset values survive beside set ones, and contoursB begins with an empty contour so
// that its zero count is followed by more data.
ClassifiedDrills sampleDrills()
{
    ClassifiedDrills drills;
    CircleDrill circle;
    circle.circle = {1, 2, 3, {{{4, 5}}}};
    circle.id = 7;
    circle.code = 8;
    circle.padDrill = true;
    circle.value = 0.25f;
    circle.contours = {{{6, 6}, {7, 7}}};
    drills.circleDrills = {circle, CircleDrill()};
    NonCircleDrill other;
    other.id = 9;
    other.code = 10;
    other.outline = {{0, 0}, {1, 1}};
    other.contoursA = {{{2, 2}}};
    other.contoursB = {{}, {{3, 3}}};
    other.circles = {{8, 9, 1, {}}};
    other.nonCircles = {{{{4, 4}}, {{{5, 5}}}}};
    drills.nonCircleDrills = {other};
    return drills;
}

// Bytes of a record whose writer is a plain function, in a buffer of exactly its size.
template <typename T>
std::vector<std::uint8_t> written(const T& value, std::size_t (*size)(const T&), void (*write)(ByteCursor&, const T&))
{
    std::vector<std::uint8_t> buffer(size(value));
    ByteCursor cursor(buffer.data(), buffer.size());
    write(cursor, value);
    // The writer must end exactly at the end of the buffer. A writer that stops short would leave
    // trailing zeros that look like valid counts. The check is non-fatal, so the caller still gets
    // the bytes and its own comparison adds detail to the failure.
    EXPECT_EQ(cursor.p, buffer.data() + buffer.size()) << "size and writer disagree";
    return buffer;
}

}  // namespace

// A default record holds its fixed fields plus a count for each stored list. The window is 4 + 4
// for id and attribute, 16 for the rectangle and 4 + 4 for two counts, which makes 32. The contour
// is 1 flag byte and four counts, 17. The step is an 8-byte name length and six counts, 32. These
// are the smallest sizes a record can have, so a changed number here means a changed file format.
TEST(ReferenceStreams, DefaultRecordSizes)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t expected;
    };
    const Case cases[] = {
        {"ReferenceWindow", referenceWindowSize(ReferenceWindow()), 32},
        {"ContourInfo", bufferSizeOf(ContourInfo()), 17},
        {"ThinResidue", bufferSizeOf(ThinResidue()), 8},
        {"FeatureInfo", bufferSizeOf(FeatureInfo()), 92},
        {"CircleDrill", circleDrillSize(CircleDrill()), 36},
        {"DrillCircle", drillCircleSize(DrillCircle()), 16},
        {"NonCircleDrill", nonCircleDrillSize(NonCircleDrill()), 28},
        {"DrillShape", drillShapeSize(DrillShape()), 8},
        {"ClassifiedDrills", classifiedDrillsSize(ClassifiedDrills()), 8},
        {"StepInformation", stepInformationSize(StepInformation()), 32},
        {"RankArea", rankAreaSize(RankArea()), 8},
        {"PanelInformation", panelInformationSize(PanelInformation()), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size, c.expected);
    }
}

TEST(ReferenceStreams, FeatureStoresItsOutlineLastAndNoExtraLists)
{
    FeatureInfo feature = sampleFeature(1);
    // Fills the list that is not stored. If the writer began to store it, the stream would grow
    // and the comparison below would fail; left empty, the list could hide such a change behind a
    // zero count.
    feature.region.extraLists.push_back(ArenaVector<std::uint64_t>{1, 2});

    StreamBytes expected;
    expected.i32(1).u32(2).u32(3).f32(4).f32(5).f32(6);
    // Region lists, each led by its count: one contour of one point (7, 8), one code 9, one id 10.
    // A list of contours therefore needs two counts before its first point.
    expected.i32(1).i32(1).f32(7).f32(8).i32(1).u32(9).i32(1).i32(10);
    expected.i32(1).f32(11).f32(12).f32(13).f32(14);
    expected.f32(15).f32(16).i32(1).i32(1).f32(17).f32(18);
    expected.rect(19, 20, 21, 22).i32(1).i32(1).f32(23).f32(24).i32(1).i32(25);
    expected.i32(1).f32(26).f32(27);
    // The outline comes after the mark points, at the very end of the record. Both are plain point
    // lists, so swapping them would still parse; only the values 26 to 29 reveal the order.
    expected.i32(1).f32(28).f32(29);
    EXPECT_EQ(streamOf(feature), expected.bytes());

    // Reading back must give an empty extra list even though the source had two entries, because
    // the stream has no place for them.
    const FeatureInfo back = roundTrip(feature);
    EXPECT_TRUE(back.region.extraLists.empty());
    EXPECT_EQ(back.outline, feature.outline);
    EXPECT_EQ(back.markPoints, feature.markPoints);
    EXPECT_EQ(back.kind, FeatureKind{3});
    EXPECT_EQ(back.box.rect, feature.box.rect);
}

TEST(ReferenceStreams, WindowStreamWithAOneByteContourFlag)
{
    ReferenceWindow window;
    window.id = 4;
    window.attribute = -2;
    window.rect = {1, 2, 3, 4};
    ContourInfo contour;
    contour.flag = true;
    contour.controlPoints = arenaPoints({{1, 2}});
    ThinResidue residue;
    residue.value = 0.5f;
    residue.points = arenaPoints({{3, 4}});
    contour.thinResidues.push_back(residue);
    window.content.contourInfos.push_back(contour);

    StreamBytes expected;
    expected.i32(4).i32(-2).rect(1, 2, 3, 4);
    // The contour flag takes one byte, so what follows it is not aligned: after 24 bytes of window
    // fields and a 4-byte count the flag sits at offset 28, and the next count starts at 29.
    // Readers and writers must not rely on four-byte alignment.
    expected.i32(1).u8(1).i32(1).f32(1).f32(2).i32(0).i32(0).i32(1).f32(0.5f).i32(1).f32(3).f32(4);
    expected.i32(0);
    EXPECT_EQ(written(window, referenceWindowSize, writeReferenceWindow), expected.bytes());
}

// Here the bool is stored as a four-byte int, unlike the one-byte contour flag. The two widths
// must not be unified, or every field after the flag would shift by three bytes.
TEST(ReferenceStreams, DrillStreamsWithAFourBytePadDrill)
{
    CircleDrill circle;
    circle.circle = {1, 2, 3, {}};
    circle.id = 5;
    circle.code = 6;
    circle.padDrill = true;
    circle.value = 7;
    NonCircleDrill other;
    other.id = 8;
    other.circles = {{1, 1, 1, {}}};
    other.nonCircles = {{{{2, 2}}, {}}};
    ClassifiedDrills drills;
    drills.circleDrills = {circle};
    drills.nonCircleDrills = {other};

    StreamBytes expected;
    expected.i32(1).f32(1).f32(2).f32(3).i32(0).i32(5).i32(6).i32(1).f32(7).i32(0);
    // The drill's code was left unset and is stored as its default of -1. Its three contour lists
    // are empty and appear as zero counts ahead of the circles and shapes.
    expected.i32(1).i32(8).i32(-1).i32(0).i32(0).i32(0);
    expected.i32(1).f32(1).f32(1).f32(1).i32(0);
    expected.i32(1).i32(1).f32(2).f32(2).i32(0);
    EXPECT_EQ(written(drills, classifiedDrillsSize, writeClassifiedDrills), expected.bytes());
}

TEST(ReferenceStreams, StoredPadDrillOtherThanOneReadsAsTrueAndIsWrittenAsOne)
{
    StreamBytes stored;
    // One complete circle drill of 36 bytes. The fields are the circle with its contour count, id
    // 1, code -1, the bool stored as 2, the value and the contour count.
    stored.f32(0).f32(0).f32(0).i32(0).i32(1).i32(-1).i32(2).f32(0).i32(0);
    ByteCursor cursor = stored.cursor();
    CircleDrill drill;
    readCircleDrill(cursor, drill);
    EXPECT_TRUE(drill.padDrill);

    std::vector<std::uint8_t> expected = stored.bytes();
    // The offset is 12 bytes of circle floats, 4 of its contour count, 4 of id and 4 of code, 24
    // in all. Changing the low byte from 2 to 1 is enough because the int is stored little-endian.
    expected[24] = 1;  // the padDrill int
    EXPECT_EQ(streamOf(drill), expected);
}

// A point in a contour group is preceded by three counts: groups, contours in the group, points in
// the contour. With a single item at each level the stream reads 1, 1, 1 and then the point.
TEST(ReferenceStreams, StepStreamNestsContourGroupsThreeDeep)
{
    StepInformation step;
    step.name = "s1";
    step.values = {2};
    step.clearances = {clearance(5, 6, 7)};
    step.clearanceContours = {{{1, 2}}};
    // A matrix of one row and two columns, so that the header order shows: the type is followed by
    // the column count 2 and then the row count 1. A square matrix would not reveal a swap.
    step.transforms = {(cv::Mat_<float>(1, 2) << 8, 9)};
    step.boxes = {{1, 2, 3, 4}};
    step.contourGroups = {{{{3, 4}}}};

    StreamBytes expected;
    expected.str("s1").i32(1).f32(2);
    expected.i32(1).i32(5).f32(6).f32(7).f32(1).f32(2).f32(3).f32(4);
    expected.i32(1).i32(1).f32(1).f32(2);
    expected.i32(1).i32(CV_32FC1).i32(2).i32(1).f32(8).f32(9);
    expected.i32(1).rect(1, 2, 3, 4);
    expected.i32(1).i32(1).i32(1).f32(3).f32(4);
    EXPECT_EQ(streamOf(step), expected.bytes());
}

TEST(ReferenceStreams, PanelStreamHoldsRankListsOfRankAreas)
{
    PanelInformation info;
    info.scale = 2;
    info.auxValue = 3;
    info.pieceContours = {{{{1, 1}}}};
    RankArea area;
    area.rank = 4;
    area.polygon = {{5, 6}};
    info.rankAreas = {{area}, {}};
    // One hole without points, which differs from no holes at all: it is stored as count 1 and
    // then count 0.
    info.holes = {{}};

    StreamBytes expected;
    expected.f32(2).f32(3);
    expected.i32(1).i32(1).i32(1).f32(1).f32(1);
    // Two rank lists: the first holds one area with rank 4 and the single point (5, 6), the second
    // is just a zero count.
    expected.i32(2).i32(1).i32(4).i32(1).f32(5).f32(6).i32(0);
    expected.i32(1).i32(0);
    EXPECT_EQ(written(info, panelInformationSize, writePanelInformation), expected.bytes());
}

// Two kinds of check complement each other. Comparing streams before and after covers stored
// fields that are not named here, while checks on single fields catch a value that the writer
// leaves out, since both streams would then lack it equally.
TEST(ReferenceStreams, RecordsRoundTrip)
{
    {
        SCOPED_TRACE("window");
        const ReferenceWindow window = sampleWindow(3);
        const ReferenceWindow back = roundTrip(window);
        EXPECT_EQ(back.id, 3);
        EXPECT_EQ(back.attribute, 30);
        EXPECT_EQ(back.rect, window.rect);
        ASSERT_EQ(back.content.contourInfos.size(), 3u);
        EXPECT_TRUE(back.content.contourInfos[0].flag);
        EXPECT_FALSE(back.content.contourInfos[1].flag);
        EXPECT_EQ(back.content.contourInfos[2].contour, window.content.contourInfos[2].contour);
        EXPECT_EQ(back.content.contourInfos[0].thinResidues[0].points,
                  window.content.contourInfos[0].thinResidues[0].points);
        EXPECT_EQ(streamOf(back), streamOf(window));
    }
    {
        SCOPED_TRACE("step");
        const StepInformation step = sampleStep();
        const StepInformation back = roundTrip(step);
        EXPECT_EQ(back.name, step.name);
        EXPECT_EQ(back.values, step.values);
        ASSERT_EQ(back.transforms.size(), 2u);
        // The second matrix must come back as double. Reading it as another type would make the
        // typed access below meaningless, so the type is checked first.
        EXPECT_EQ(back.transforms[1].type(), CV_64FC1);
        EXPECT_EQ(back.transforms[1].at<double>(1, 2), 6.0);
        EXPECT_EQ(back.contourGroups, step.contourGroups);
        EXPECT_EQ(streamOf(back), streamOf(step));
    }
    {
        SCOPED_TRACE("panel");
        const PanelInformation info = samplePanel();
        std::vector<std::uint8_t> bytes = written(info, panelInformationSize, writePanelInformation);
        ByteCursor cursor(bytes.data(), bytes.size());
        PanelInformation back;
        readPanelInformation(cursor, back);
        EXPECT_EQ(cursor.p, bytes.data() + bytes.size());
        EXPECT_EQ(back.scale, 12.5f);
        EXPECT_EQ(back.pieceContours, info.pieceContours);
        ASSERT_EQ(back.rankAreas.size(), 2u);
        EXPECT_EQ(back.rankAreas[0][0].rank, 3);
        EXPECT_EQ(back.rankAreas[0][0].polygon, info.rankAreas[0][0].polygon);
        EXPECT_EQ(written(back, panelInformationSize, writePanelInformation), bytes);

        ReferenceData refData;
        // The first read left the cursor at the end, so it starts again on the same bytes. Panel
        // data must fill the large reference record just as it fills the plain panel record.
        cursor = ByteCursor(bytes.data(), bytes.size());
        readPanelInformation(cursor, refData);
        EXPECT_EQ(refData.auxValue, -3.f);
        EXPECT_EQ(refData.holes, info.holes);
    }
    {
        SCOPED_TRACE("drills");
        const ClassifiedDrills drills = sampleDrills();
        std::vector<std::uint8_t> bytes = written(drills, classifiedDrillsSize, writeClassifiedDrills);
        ByteCursor cursor(bytes.data(), bytes.size());
        ClassifiedDrills back;
        readClassifiedDrills(cursor, back);
        EXPECT_EQ(cursor.p, bytes.data() + bytes.size());
        ASSERT_EQ(back.circleDrills.size(), 2u);
        EXPECT_TRUE(back.circleDrills[0].padDrill);
        EXPECT_EQ(back.circleDrills[1].code, -1);
        EXPECT_EQ(back.nonCircleDrills[0].contoursB, drills.nonCircleDrills[0].contoursB);
        EXPECT_EQ(written(back, classifiedDrillsSize, writeClassifiedDrills), bytes);
    }
}

// The targets are filled before an empty stream is read into them. A reader that appended, or
// returned early on a zero count, would leave old entries behind and pass a test that starts from
// fresh records.
TEST(ReferenceStreams, ReadingReplacesEveryList)
{
    std::vector<std::uint8_t> empty = streamOf(ReferenceWindow());
    ByteCursor cursor(empty.data(), empty.size());
    ReferenceWindow window = sampleWindow(1);
    readReferenceWindow(cursor, window);
    EXPECT_TRUE(window.content.contourInfos.empty());
    EXPECT_TRUE(window.content.featureInfos.empty());

    std::vector<std::uint8_t> emptyStep = streamOf(StepInformation());
    cursor = ByteCursor(emptyStep.data(), emptyStep.size());
    StepInformation step = sampleStep();
    readStepInformation(cursor, step);
    EXPECT_TRUE(step.name.empty());
    EXPECT_TRUE(step.transforms.empty());
    EXPECT_TRUE(step.contourGroups.empty());
}

// Every reader of a whole stream, with a valid stream to cut short.
struct StreamKind {
    const char* name;
    std::vector<std::uint8_t> stream;
    // Reads into a target created inside the call, so nothing from a failed read carries over into
    // the next one.
    std::function<void(ByteCursor&)> read;
};

std::vector<StreamKind> streamKinds()
{
    return {
        {"window list", streamOf(std::vector<ReferenceWindow>{sampleWindow(1), sampleWindow(2)}),
         [](ByteCursor& c) {
             std::vector<ReferenceWindow> v;
             readVectorFromBuffer(c, v);
         }},
        {"step list", streamOf(std::vector<StepInformation>{sampleStep(), StepInformation()}),
         [](ByteCursor& c) {
             std::vector<StepInformation> v;
             readVectorFromBuffer(c, v);
         }},
        {"panel information", written(samplePanel(), panelInformationSize, writePanelInformation),
         [](ByteCursor& c) {
             ReferenceData r;
             readPanelInformation(c, r);
         }},
        {"classified drills", written(sampleDrills(), classifiedDrillsSize, writeClassifiedDrills),
         [](ByteCursor& c) {
             ClassifiedDrills d;
             readClassifiedDrills(c, d);
         }},
    };
}

TEST(ReferenceStreams, EveryTruncationOfAValidStreamFailsCleanly)
{
    for (const StreamKind& kind : streamKinds()) {
        SCOPED_TRACE(kind.name);
        // Begins at zero bytes and stops one short of the full stream, so every tested length
        // lacks something a stored count or field asks for.
        for (std::size_t length = 0; length < kind.stream.size(); ++length) {
            // Exactly length bytes on the heap, so a read past them is also an ASan report.
            std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length + 1]);
            std::memcpy(bytes.get(), kind.stream.data(), length);
            ByteCursor cursor(bytes.get(), length);
            EXPECT_THROW(kind.read(cursor), ByteStreamError) << "cut at " << length;
        }
        std::vector<std::uint8_t> whole = kind.stream;
        ByteCursor cursor(whole.data(), whole.size());
        // The uncut stream must be accepted and used up to its last byte. Without this, a reader
        // that threw on any input would pass the loop above.
        EXPECT_NO_THROW(kind.read(cursor));
        EXPECT_EQ(cursor.p, whole.data() + whole.size());
    }
}

TEST(ReferenceStreams, LyingCountsFailBeforeAllocating)
{
    auto windowList = [](ByteCursor& c) {
        std::vector<ReferenceWindow> v;
        readVectorFromBuffer(c, v);
    };
    auto stepList = [](ByteCursor& c) {
        std::vector<StepInformation> v;
        readVectorFromBuffer(c, v);
    };
    auto panel = [](ByteCursor& c) {
        PanelInformation p;
        readPanelInformation(c, p);
    };
    auto drills = [](ByteCursor& c) {
        ClassifiedDrills d;
        readClassifiedDrills(c, d);
    };
    struct Case {
        const char* name;
        StreamBytes stream;
        std::function<void(ByteCursor&)> read;
    };
    // Each case claims more than the bytes behind it can hold, or gives an impossible value.
    // INT_MAX windows have 64 bytes behind them, room for two minimal windows. A thousand features
    // have 100 bytes, where one alone takes 92. Two clearances have 28 bytes, the size of one.
    // Five rank areas need at least 40 bytes and have 30. The transform of 100000 by 100000
    // doubles would need 80 billion bytes, a product that does not fit 32 bits.
    const Case cases[] = {
        {"window count", StreamBytes().i32(INT_MAX).zeros(64), windowList},
        {"negative window count", StreamBytes().i32(-1), windowList},
        {"contour count", StreamBytes().i32(1).i32(1).i32(2).rect(0, 0, 0, 0).i32(0x10000000).zeros(40), windowList},
        {"feature count", StreamBytes().i32(1).i32(1).i32(2).rect(0, 0, 0, 0).i32(0).i32(1000).zeros(100), windowList},
        {"step name length", StreamBytes().i32(1).u64(1ull << 40).zeros(40), stepList},
        {"transform size",
         StreamBytes().i32(1).str("").i32(0).i32(0).i32(0).i32(1).i32(CV_64FC1).i32(100000).i32(100000).zeros(16),
         stepList},
        {"transform type", StreamBytes().i32(1).str("").i32(0).i32(0).i32(0).i32(1).i32(-7).i32(0).i32(0).zeros(16),
         stepList},
        {"clearance count", StreamBytes().i32(1).str("").i32(0).i32(2).zeros(28), stepList},
        {"rank list count", StreamBytes().f32(1).f32(0).i32(0).i32(INT_MAX).zeros(8), panel},
        {"rank area count", StreamBytes().f32(1).f32(0).i32(0).i32(1).i32(5).zeros(30), panel},
        {"circle drill count", StreamBytes().i32(1000000).zeros(64), drills},
        {"shape count", StreamBytes().i32(0).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(-3), drills},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBytes stream = c.stream;
        ByteCursor cursor = stream.cursor();
        // The exception type matters. A reader that reserved memory from the count first could end
        // in std::bad_alloc or std::length_error, which would not satisfy this check.
        EXPECT_THROW(c.read(cursor), ByteStreamError);
    }
}
