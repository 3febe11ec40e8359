// Target streams: byte-exact forms against an independent builder, round
// trips, corrupt and truncated streams failing cleanly, and the target image
// files written by the savers.
#include "ReferenceLoader/TargetStreams.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "StreamBytes.h"
#include "tests/support/TestSupport.h"

using lumo::test::StreamBytes;

namespace {

// Fills the raw bytes with first, first + 1 and so on, whatever the pixel type: matOf(1, 3,
// CV_16UC1, 10) holds bytes 10 to 15 in three pixels. One pointer reaches all of them because a
// newly allocated matrix has no gaps between rows.
cv::Mat matOf(int rows, int cols, int type, int first)
{
    cv::Mat m(rows, cols, type);
    auto* bytes = m.ptr<std::uint8_t>();
    for (std::size_t i = 0; i < m.total() * m.elemSize(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return m;
}

// The documented matrix form: type, columns, rows, packed pixels.
StreamBytes& appendMat(StreamBytes& s, const cv::Mat& m)
{
    s.i32(m.type()).i32(m.cols).i32(m.rows);
    // A window of a larger matrix has gaps between its rows; cloning closes them, so the loop can
    // run over one block. A matrix without pixels adds nothing after its 12-byte head.
    const cv::Mat packed = m.isContinuous() ? m : m.clone();
    const auto* bytes = packed.ptr<std::uint8_t>();
    for (std::size_t i = 0; i < packed.total() * packed.elemSize(); ++i) s.u8(bytes[i]);
    return s;
}

// Mixes the cases a reader has to tell apart: four pixel types, an image without pixels, negative
// coordinates, a negative code and a last list left empty. The stream takes 197 bytes: 12 of head,
// 20 for five counts, then 28, 24, 38, 40 and 35 for the targets.
CcdMatchTargets sampleCcdTargets()
{
    CcdMatchTargets t;
    t.scale = 0.5f;
    t.size = {640, 480};
    t.cornerTargetsA.push_back({matOf(2, 2, CV_8UC1, 1), {3, 4}, TargetCorner{2}});
    t.cornerTargetsB.push_back({cv::Mat(), {-1, -2}, TargetCorner{-7}});
    // The code does not fit in 16 bits, so storing it in a narrower field would change it.
    t.typedTargets.push_back({matOf(1, 3, CV_16UC1, 10), {5, 6}, {7, 8}, TargetType{123456}});
    t.valuedTargetsA.push_back({matOf(2, 1, CV_32FC1, 40), {9, 10}, {11, 12}, 1.25f});
    t.valuedTargetsA.push_back({matOf(1, 1, CV_8UC3, 50), {13, 14}, {15, 16}, -2.5f});
    return t;
}

std::vector<UniqueTarget> sampleUniqueTargets()
{
    UniqueTarget a;
    a.intA = 1;
    a.intB = -2;
    a.floatA = 0.5f;
    a.floatB = 1.5f;
    a.floatC = -3.25f;
    a.floatD = 8;
    a.pointA = {20, 21};
    a.imageA = matOf(2, 3, CV_8UC1, 60);
    a.size = {22, 23};
    a.pointB = {24, 25};
    a.imageB = matOf(1, 2, CV_16SC2, 70);
    // Apart from intA this one stays at its defaults, so a target with empty images follows one
    // with pixels.
    UniqueTarget b;
    b.intA = 9;
    return {a, b};
}

// Builds the expected bytes with StreamBytes and not with the library's writer, so a mistake there
// cannot cancel out in the comparison. Order matters: corners A, corners B, typed, valued A,
// valued B, each list behind a 4-byte count.
StreamBytes expectedCcdStream(const CcdMatchTargets& t)
{
    StreamBytes s;
    s.f32(t.scale).i32(t.size.width).i32(t.size.height);
    for (const auto* corners : {&t.cornerTargetsA, &t.cornerTargetsB}) {
        s.i32(static_cast<std::int32_t>(corners->size()));
        for (const CornerTarget& c : *corners) {
            appendMat(s, c.image).i32(c.position.x).i32(c.position.y).i32(static_cast<int>(c.corner));
        }
    }
    s.i32(static_cast<std::int32_t>(t.typedTargets.size()));
    for (const TypedTarget& c : t.typedTargets) {
        appendMat(s, c.image).i32(c.position.x).i32(c.position.y).i32(c.size.width).i32(c.size.height);
        s.i32(static_cast<int>(c.type));
    }
    for (const auto* valued : {&t.valuedTargetsA, &t.valuedTargetsB}) {
        s.i32(static_cast<std::int32_t>(valued->size()));
        for (const ValuedTarget& c : *valued) {
            appendMat(s, c.image).i32(c.position.x).i32(c.position.y).i32(c.size.width).i32(c.size.height);
            s.f32(c.value);
        }
    }
    return s;
}

StreamBytes expectedUniqueStream(const std::vector<UniqueTarget>& targets)
{
    StreamBytes s;
    s.i32(static_cast<std::int32_t>(targets.size()));
    for (const UniqueTarget& u : targets) {
        s.i32(u.intA).i32(u.intB).f32(u.floatA).f32(u.floatB).f32(u.floatC).f32(u.floatD);
        s.i32(u.pointA.x).i32(u.pointA.y);
        appendMat(s, u.imageA).i32(u.size.width).i32(u.size.height).i32(u.pointB.x).i32(u.pointB.y);
        appendMat(s, u.imageB);
    }
    return s;
}

// Goes through writeCcdMatchTargets, where streamOf would call appendToBuffer; the same check
// holds the size function and the writer to each other.
std::vector<std::uint8_t> ccdStreamOf(const CcdMatchTargets& t)
{
    std::vector<std::uint8_t> buffer(bufferSizeOf(t));
    ByteCursor cursor(buffer.data(), buffer.size());
    writeCcdMatchTargets(cursor, t);
    EXPECT_EQ(cursor.p, buffer.data() + buffer.size()) << "size and writer disagree";
    return buffer;
}

bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    if (a.type() != b.type() || a.size() != b.size()) return false;
    // Returns before the memcmp, which must not be given the null data pointer an empty matrix can
    // have.
    if (a.empty()) return true;
    // Clones have no gaps between rows, so one memcmp covers all pixels. It compares bits, which
    // suits the float images here, whose bytes are counters and not meaningful numbers.
    const cv::Mat pa = a.clone(), pb = b.clone();
    return std::memcmp(pa.data, pb.data, pa.total() * pa.elemSize()) == 0;
}

void expectSameUnique(const std::vector<UniqueTarget>& a, const std::vector<UniqueTarget>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("target " + std::to_string(i));
        EXPECT_EQ(a[i].intA, b[i].intA);
        EXPECT_EQ(a[i].intB, b[i].intB);
        EXPECT_EQ(a[i].floatA, b[i].floatA);
        EXPECT_EQ(a[i].floatB, b[i].floatB);
        EXPECT_EQ(a[i].floatC, b[i].floatC);
        EXPECT_EQ(a[i].floatD, b[i].floatD);
        EXPECT_EQ(a[i].pointA, b[i].pointA);
        EXPECT_TRUE(sameMat(a[i].imageA, b[i].imageA));
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].pointB, b[i].pointB);
        EXPECT_TRUE(sameMat(a[i].imageB, b[i].imageB));
    }
}

}  // namespace

TEST(TargetStreams, CcdTargetsStreamIsByteExact)
{
    const CcdMatchTargets sample = sampleCcdTargets();
    EXPECT_EQ(ccdStreamOf(sample), expectedCcdStream(sample).bytes());
    const CcdMatchTargets empty;
    EXPECT_EQ(ccdStreamOf(empty), expectedCcdStream(empty).bytes());
    EXPECT_EQ(bufferSizeOf(empty), 4u + 8u + 5u * 4u);
}

TEST(TargetStreams, UniqueTargetListStreamIsByteExact)
{
    const std::vector<UniqueTarget> sample = sampleUniqueTargets();
    // The sample takes 162 bytes: a 4-byte count, 86 for the first target with its 6 and 8 pixel
    // bytes, and 72 for the second, which has no pixels.
    EXPECT_EQ(lumo::test::streamOf(sample), expectedUniqueStream(sample).bytes());
    // A default target: six 4-byte values, three 8-byte pairs, two empty matrices.
    EXPECT_EQ(bufferSizeOf(UniqueTarget()), 24u + 24u + 24u);
}

TEST(TargetStreams, CcdTargetsReadBackEqual)
{
    const CcdMatchTargets sample = sampleCcdTargets();
    std::vector<std::uint8_t> bytes = ccdStreamOf(sample);
    ByteCursor cursor(bytes.data(), bytes.size());
    CcdMatchTargets back;
    readCcdMatchTargets(cursor, back);
    EXPECT_EQ(cursor.p, bytes.data() + bytes.size());

    EXPECT_EQ(back.scale, 0.5f);
    EXPECT_EQ(back.size, cv::Size(640, 480));
    ASSERT_EQ(back.cornerTargetsA.size(), 1u);
    EXPECT_TRUE(sameMat(back.cornerTargetsA[0].image, sample.cornerTargetsA[0].image));
    EXPECT_EQ(back.cornerTargetsA[0].position, cv::Point(3, 4));
    EXPECT_EQ(back.cornerTargetsA[0].corner, TargetCorner{2});
    ASSERT_EQ(back.cornerTargetsB.size(), 1u);
    EXPECT_TRUE(back.cornerTargetsB[0].image.empty());
    EXPECT_EQ(back.cornerTargetsB[0].corner, TargetCorner{-7});
    ASSERT_EQ(back.typedTargets.size(), 1u);
    EXPECT_TRUE(sameMat(back.typedTargets[0].image, sample.typedTargets[0].image));
    EXPECT_EQ(back.typedTargets[0].size, cv::Size(7, 8));
    EXPECT_EQ(back.typedTargets[0].type, TargetType{123456});
    ASSERT_EQ(back.valuedTargetsA.size(), 2u);
    EXPECT_TRUE(sameMat(back.valuedTargetsA[1].image, sample.valuedTargetsA[1].image));
    EXPECT_EQ(back.valuedTargetsA[1].position, cv::Point(13, 14));
    EXPECT_EQ(back.valuedTargetsA[1].value, -2.5f);
    EXPECT_TRUE(back.valuedTargetsB.empty());
}

TEST(TargetStreams, UniqueTargetsReadBackEqual)
{
    const std::vector<UniqueTarget> sample = sampleUniqueTargets();
    expectSameUnique(lumo::test::roundTrip(sample), sample);
}

// Both readers start from filled records, so anything left over would show: appending would give
// two typed targets and three unique ones, where one is expected.
TEST(TargetStreams, ReadingReplacesWhatTheListsHeld)
{
    CcdMatchTargets held = sampleCcdTargets();
    CcdMatchTargets stored;
    stored.typedTargets.push_back({});
    std::vector<std::uint8_t> bytes = ccdStreamOf(stored);
    ByteCursor cursor(bytes.data(), bytes.size());
    readCcdMatchTargets(cursor, held);
    EXPECT_EQ(held.scale, 1.0f);
    EXPECT_TRUE(held.cornerTargetsA.empty() && held.cornerTargetsB.empty() && held.valuedTargetsA.empty());
    EXPECT_EQ(held.typedTargets.size(), 1u);

    std::vector<UniqueTarget> unique = sampleUniqueTargets();
    std::vector<std::uint8_t> one = lumo::test::streamOf(std::vector<UniqueTarget>(1));
    ByteCursor uniqueCursor(one.data(), one.size());
    readVectorFromBuffer(uniqueCursor, unique);
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0].intA, 0);
    EXPECT_TRUE(unique[0].imageA.empty());
}

TEST(TargetStreams, CorruptStreamsFailCleanly)
{
    // Head of a ccd stream: scale and size.
    const auto ccdHead = [] { return StreamBytes().f32(1).i32(64).i32(48); };
    // One target up to its first image, 36 bytes: the count, two integers, four floats and a
    // point.
    const auto uniqueHead = [] { return StreamBytes().i32(1).i32(1).i32(2).f32(0).f32(0).f32(0).f32(0).i32(0).i32(0); };
    struct Case {
        const char* name;
        StreamBytes bytes;
        bool ccd;  // which reader
        // Part of the message the error must carry, which shows that the intended check stopped
        // the reader and not another one.
        const char* text;
    };
    // A count is expected to fail against the bytes left before its targets are read. The lying
    // count claims 3 corner targets, at least 72 bytes, with 40 left; the unique target cut in its
    // floats has 12 bytes against 72. The count 0x40000000 times 72 is a multiple of 2^32, so a
    // 32-bit product would come out as 0. The target with the bad second image has its full 72
    // bytes, which lets the reader get as far as that type.
    const Case cases[] = {
        {"ccd shorter than its head", StreamBytes().f32(1).i32(64), true, "ends early"},
        {"ccd negative count", ccdHead().i32(-1), true, "negative count (-1)"},
        {"ccd lying count", ccdHead().i32(3).i32(0).i32(0).i32(0).i32(1).i32(2).i32(0).zeros(16), true,
         "count 3 needs at least"},
        {"ccd huge count", ccdHead().i32(0).i32(0).i32(0x7fffffff).zeros(32), true, "needs at least"},
        {"ccd bad matrix type", ccdHead().i32(1).i32(4096).i32(1).i32(1).zeros(32), true,
         "impossible matrix type code 4096"},
        {"ccd negative matrix size", ccdHead().i32(1).i32(0).i32(-1).i32(2).zeros(32), true, "negative matrix size"},
        {"ccd huge matrix", ccdHead().i32(1).i32(CV_8UC1).i32(100000).i32(100000).zeros(32), true, "needs more than"},
        {"ccd stream cut in the last list", ccdHead().i32(0).i32(0).i32(0).i32(0), true, "ends early"},
        {"unique negative count", StreamBytes().i32(-5), false, "negative count (-5)"},
        {"unique huge count", StreamBytes().i32(0x40000000).zeros(72), false, "needs at least"},
        {"unique bad type in the second image",
         uniqueHead().i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(-3).i32(0).i32(0), false,
         "impossible matrix type code -3"},
        {"unique cut in the floats", StreamBytes().i32(1).i32(1).i32(2).f32(0), false, "needs at least"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cursor() fills the builder's own buffer, so it needs a copy that is not const and that
        // lives as long as the cursor.
        StreamBytes bytes = c.bytes;
        ByteCursor cursor = bytes.cursor();
        try {
            if (c.ccd) {
                CcdMatchTargets targets;
                readCcdMatchTargets(cursor, targets);
            } else {
                std::vector<UniqueTarget> targets;
                readVectorFromBuffer(cursor, targets);
            }
            // Reached when the reader accepted the stream. An exception of an unrelated type is
            // not caught here and fails the test too.
            ADD_FAILURE() << "no error";
        } catch (const ByteStreamError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        // Holds after an error as well: the reader may stop short, but not beyond the end.
        EXPECT_LE(cursor.p, cursor.end);
    }
}

TEST(TargetStreams, EveryTruncationOfAValidStreamFailsCleanly)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::function<void(ByteCursor&)> read;
    };
    const Case cases[] = {
        {"ccd targets", ccdStreamOf(sampleCcdTargets()),
         [](ByteCursor& c) {
             CcdMatchTargets t;
             readCcdMatchTargets(c, t);
         }},
        {"unique targets", lumo::test::streamOf(sampleUniqueTargets()),
         [](ByteCursor& c) {
             std::vector<UniqueTarget> t;
             readVectorFromBuffer(c, t);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops one short of the full length, since the whole stream is valid; with these samples
        // that makes 197 and 162 prefixes, the first one empty. Each must fail, as a cut leaves a
        // count, a field or pixel data unfinished.
        for (std::size_t n = 0; n < c.stream.size(); ++n) {
            // An exact-size heap copy, so the sanitizer sees any read beyond it.
            std::vector<std::uint8_t> prefix(c.stream.begin(), c.stream.begin() + n);
            prefix.shrink_to_fit();
            ByteCursor cursor(prefix.data(), prefix.size());
            EXPECT_THROW(c.read(cursor), ByteStreamError) << "prefix of " << n << " bytes";
        }
    }
}

TEST(TargetStreams, SavedFilesAreSquareContainersThatDecodeBack)
{
    lumo::test::TempFolder folder;
    const std::string ccdPath = folder / "ccd_targets.png";
    const std::string uniquePath = folder / "registration_targets_x2.png";
    const std::string emptyPath = folder / "complement_targets_x2.png";

    const CcdMatchTargets ccd = sampleCcdTargets();
    ASSERT_TRUE(saveCcdMatchTargets(ccdPath, ccd));
    const cv::Mat ccdImage = readByteContainer(ccdPath);
    EXPECT_EQ(ccdImage.type(), CV_8UC1);
    EXPECT_EQ(ccdImage.cols, byteContainerSide(bufferSizeOf(ccd)));
    EXPECT_EQ(ccdImage.rows, ccdImage.cols);
    // Compares the records by streaming both again. 197 is no square number, so the square image
    // holds bytes after the stream, and decoding has to end at the last list without taking them
    // for data.
    EXPECT_EQ(ccdStreamOf(decodeCcdMatchTargets(ccdImage)), ccdStreamOf(ccd));

    const std::vector<UniqueTarget> unique = sampleUniqueTargets();
    ASSERT_TRUE(saveUniqueTargets(uniquePath, unique));
    expectSameUnique(decodeUniqueTargets(readByteContainer(uniquePath)), unique);

    // An empty list is its 4-byte count in a 2 x 2 image.
    ASSERT_TRUE(saveUniqueTargets(emptyPath, {}));
    const cv::Mat emptyImage = readByteContainer(emptyPath);
    EXPECT_EQ(emptyImage.size(), cv::Size(2, 2));
    // A count of 0 is four zero bytes, which fill the image with none to spare.
    EXPECT_EQ(cv::countNonZero(emptyImage), 0);
    EXPECT_TRUE(decodeUniqueTargets(emptyImage).empty());
}

TEST(TargetStreams, SaveIntoAMissingFolderReportsFalse)
{
    lumo::test::TempFolder folder;
    // The missing folders are neither created nor a cause for an exception: the saver answers with
    // false.
    EXPECT_FALSE(saveUniqueTargets(folder / "no/such/folder/x.png", sampleUniqueTargets()));
}
