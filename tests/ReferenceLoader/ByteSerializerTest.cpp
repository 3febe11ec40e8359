// Byte serializer: stream forms of every value kind, bounded reading of
// corrupt streams, and the square PNG byte container.
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceData.h"
#include "StreamBytes.h"
#include "tests/support/TestSupport.h"

using lumo::test::roundTrip;
using lumo::test::StreamBytes;
using lumo::test::streamOf;

namespace {

// Compares bytes row by row because either matrix may be a region whose rows do not follow each
// other in memory. Type and size go first, since the row length is taken from a alone. Comparing
// bytes also keeps NaN pixels equal to themselves.
bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    if (a.type() != b.type() || a.size() != b.size()) return false;
    const std::size_t rowBytes = a.cols * a.elemSize();
    for (int r = 0; r < a.rows; ++r) {
        if (std::memcmp(a.ptr(r), b.ptr(r), rowBytes) != 0) return false;
    }
    return true;
}

cv::Mat patterned(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    auto* bytes = m.ptr<std::uint8_t>();
    // Gives 3, 10, 17 and so on, modulo 256. The sequence repeats only after 256 bytes, so pixels
    // that are shifted or swapped show up. Filling through one pointer works because a newly
    // created matrix is continuous.
    for (std::size_t i = 0; i < m.total() * m.elemSize(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return m;
}

// The size is passed as a literal so that a wrong bufferSizeOf cannot confirm itself. Values are
// compared with ==, which for cv::Mat gives an element mask, so matrices go through sameMat
// instead.
template <typename T>
void expectRoundTrip(const char* name, const T& value, std::size_t expectedSize)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(bufferSizeOf(value), expectedSize);
    EXPECT_EQ(roundTrip(value), value);
}

// The fields are listed by hand: one added to Clearance must be added here too, or its loss in the
// stream would go unnoticed.
bool sameClearance(const Clearance& a, const Clearance& b)
{
    return a.kind == b.kind && a.center == b.center && a.firstSize == b.firstSize && a.secondSize == b.secondSize;
}

}  // namespace

TEST(ByteSerializer, FixedSizeKindsRoundTripWithTheirSizes)
{
    // With a fixed underlying type every 32-bit value is a valid Code, so 77 needs no enumerator.
    enum class Code : std::uint32_t {};
    expectRoundTrip("bool", true, 1);
    expectRoundTrip("int", -123456, 4);
    expectRoundTrip("uint32", 0xDEADBEEFu, 4);
    expectRoundTrip("enum", Code{77}, 4);
    expectRoundTrip("float", 3.25f, 4);
    // A value above 32 bits, which would come back as 0 if only its low half were stored.
    expectRoundTrip("uint64", std::uint64_t{1} << 40, 8);
    expectRoundTrip("Point", cv::Point(-3, 9), 8);
    expectRoundTrip("Size", cv::Size(640, 480), 8);
    expectRoundTrip("Point2f", cv::Point2f(1.5f, -2.5f), 8);
    expectRoundTrip("Rect2f", cv::Rect2f(1, 2, 3, 4), 16);

    Clearance c;
    // All six numbers differ, so two members written in the wrong order would not compare equal.
    c.center = {1, 2};
    c.firstSize = {3, 4};
    c.secondSize = {5, 6};
    EXPECT_EQ(bufferSizeOf(c), 28u);
    EXPECT_TRUE(sameClearance(roundTrip(c), c));
}

TEST(ByteSerializer, StoredBoolByteOtherThanOneReadsAsTrue)
{
    StreamBytes s;
    s.u8(2).u8(0);
    ByteCursor cursor = s.cursor();
    // Each variable starts as the opposite of the expected result, so a read that stores nothing
    // fails the test.
    bool a = false, b = true;
    readPodFromBuffer(cursor, a);
    readPodFromBuffer(cursor, b);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

// A round trip cannot notice the writer and the reader changing in the same way. This test
// compares with bytes put together by hand and so fixes the format itself.
TEST(ByteSerializer, StreamFormIsByteExact)
{
    std::vector<cv::Point> points{{1, 2}, {-3, 4}};
    cv::Mat m = (cv::Mat_<std::uint8_t>(1, 2) << 5, 6);
    const std::string text("ab");

    std::vector<std::uint8_t> buffer(bufferSizeOf(7) + bufferSizeOf(true) + bufferSizeOf(1.5f) + bufferSizeOf(text) +
                                     bufferSizeOf(points) + bufferSizeOf(m));
    ByteCursor cursor(buffer.data(), buffer.size());
    appendPodToBuffer(cursor, 7);
    appendPodToBuffer(cursor, true);
    appendPodToBuffer(cursor, 1.5f);
    appendStringToBuffer(cursor, text);
    appendVectorToBuffer(cursor, points);
    appendMatToBuffer(cursor, m);
    // The sizes add up to 4 + 1 + 4 + 10 + 20 + 14 = 53 bytes. Ending exactly at the end shows
    // that each append writes as much as bufferSizeOf announces.
    EXPECT_EQ(cursor.p, buffer.data() + buffer.size());

    StreamBytes expected;
    // A string carries an eight-byte length, whereas the vector on the next line carries a
    // four-byte count.
    expected.i32(7).u8(1).f32(1.5f).u64(2).u8('a').u8('b');
    expected.i32(2).i32(1).i32(2).i32(-3).i32(4);
    // A matrix stores its type, then width before height: one row of two pixels gives 2, 1.
    expected.i32(CV_8UC1).i32(2).i32(1).u8(5).u8(6);
    EXPECT_EQ(buffer, expected.bytes());
}

TEST(ByteSerializer, StringsKeepEveryByte)
{
    expectRoundTrip("empty", std::string(), 8);
    // The explicit length 3 keeps the bytes behind the zero, where a plain literal would end at
    // "a". The size is 8 + 3 = 11.
    expectRoundTrip("embedded zero", std::string("a\0b", 3), 11);
    EXPECT_EQ(streamOf(std::string()), std::vector<std::uint8_t>(8, 0));
}

TEST(ByteSerializer, EmptyMatrixIsTypeAndZeroSize)
{
    const cv::Mat empty;
    StreamBytes expected;
    // A default cv::Mat has type code 0, so all three header numbers are 0 and no pixels follow.
    expected.i32(0).i32(0).i32(0);
    EXPECT_EQ(streamOf(empty), expected.bytes());
    EXPECT_TRUE(roundTrip(empty).empty());
}

TEST(ByteSerializer, MatricesRoundTripInTypeSizeAndPixels)
{
    struct Case {
        const char* name;
        cv::Mat m;
        std::size_t size;
    };
    // The names give width before height, while patterned takes rows first. Sizes are 12 header
    // bytes plus the pixels: 2 rows of 3 pixels at 6 bytes each make 36.
    const Case cases[] = {
        {"3x2 16-bit three channels", patterned(2, 3, CV_16UC3), 12 + 36},
        {"2x3 double affine", patterned(2, 3, CV_64FC1), 12 + 48},
        {"2x3 float affine", patterned(2, 3, CV_32FC1), 12 + 24},
        {"1x1 four float channels", patterned(1, 1, CV_32FC4), 12 + 16},
        {"5x7 bytes", patterned(7, 5, CV_8UC1), 12 + 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bufferSizeOf(c.m), c.size);
        EXPECT_TRUE(sameMat(roundTrip(c.m), c.m));
    }
}

TEST(ByteSerializer, RegionOfALargerMatrixIsWrittenPacked)
{
    const cv::Mat parent = patterned(10, 10, CV_8UC3);
    const cv::Mat region = parent(cv::Rect(2, 3, 4, 5));
    // Guards the premise: with a continuous region the test would pass even if the writer copied
    // one single block.
    ASSERT_FALSE(region.isContinuous());

    const std::vector<std::uint8_t> stream = streamOf(region);
    ASSERT_EQ(stream.size(), 12u + 4 * 5 * 3);
    for (int r = 0; r < 5; ++r) {
        // The first 12 is the header, the second the packed row of 4 pixels at 3 bytes. In the
        // parent the rows lie 30 bytes apart.
        EXPECT_EQ(std::memcmp(stream.data() + 12 + r * 12, region.ptr(r), 12), 0) << "row " << r;
    }
    EXPECT_TRUE(sameMat(roundTrip(region), region));
}

TEST(ByteSerializer, ReadingIntoARegionLeavesItsParentAlone)
{
    cv::Mat parent = patterned(6, 6, CV_8UC1);
    const cv::Mat before = parent.clone();
    // The region shares the parent's pixels and already has the stored type and size.
    // cv::Mat::create would therefore keep its memory, and a reader relying on that would write
    // into the parent.
    cv::Mat target = parent(cv::Rect(1, 1, 2, 2));
    const cv::Mat stored = (cv::Mat_<std::uint8_t>(2, 2) << 1, 2, 3, 4);

    std::vector<std::uint8_t> stream = streamOf(stored);
    ByteCursor cursor(stream.data(), stream.size());
    readMatFromBuffer(cursor, target);
    EXPECT_TRUE(sameMat(target, stored));
    EXPECT_TRUE(sameMat(parent, before));
}

TEST(ByteSerializer, VectorsOfEveryKindRoundTrip)
{
    enum class Code : std::uint32_t {};
    using ArenaNested = ArenaVector<ArenaVector<ArenaPointList>>;
    expectRoundTrip("int", std::vector<int>{1, -2, 3}, 4 + 12);
    expectRoundTrip("uint32", std::vector<std::uint32_t>{7}, 4 + 4);
    expectRoundTrip("codes on the arena", ArenaVector<Code>{Code{1}, Code{9}}, 4 + 8);
    expectRoundTrip("float", std::vector<float>{0.5f, 1e30f}, 4 + 8);
    expectRoundTrip("Point", std::vector<cv::Point>{{1, 2}, {3, 4}}, 4 + 16);
    expectRoundTrip("Point2f", std::vector<cv::Point2f>{{1, 2}}, 4 + 8);
    expectRoundTrip("Point2f on the arena", ArenaPointList{{1, 2}, {5, 6}}, 4 + 16);
    expectRoundTrip("Rect2f", std::vector<cv::Rect2f>{{1, 2, 3, 4}}, 4 + 16);
    expectRoundTrip("empty", std::vector<int>(), 4);
    // The count takes 4 bytes, "x" takes 8 + 1, and the empty string only its 8 length bytes.
    expectRoundTrip("string", std::vector<std::string>{"x", ""}, 4 + 9 + 8);
    expectRoundTrip("Point lists", std::vector<std::vector<cv::Point>>{{{1, 1}}, {}}, 4 + 12 + 4);
    expectRoundTrip("Point2f lists", std::vector<std::vector<cv::Point2f>>{{{1, 1}, {2, 2}}}, 4 + 20);
    // The outer count takes 4 bytes. The first group has its count, a list with one point (4 + 8)
    // and an empty list (4); the second group is just a count. Together that is 28.
    expectRoundTrip("three levels", std::vector<std::vector<std::vector<cv::Point2f>>>{{{{1, 2}}, {}}, {}},
                    4 + (4 + 12 + 4) + 4);
    expectRoundTrip("three levels on the arena", ArenaNested{{{{1, 2}}}}, 4 + 4 + 12);

    const std::vector<Clearance> clearances(3);
    EXPECT_EQ(bufferSizeOf(clearances), 4u + 3 * 28);
    EXPECT_EQ(roundTrip(clearances).size(), 3u);

    // The empty matrix in the middle takes only its 12 header bytes, so the last one comes back
    // right only if the reader moves on by exactly that much.
    const std::vector<cv::Mat> mats{patterned(2, 3, CV_32FC1), cv::Mat(), patterned(2, 3, CV_64FC1)};
    EXPECT_EQ(bufferSizeOf(mats), 4u + 36 + 12 + 60);
    const std::vector<cv::Mat> back = roundTrip(mats);
    // Asserted, not just expected, because the loop below indexes back by the size of mats.
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < mats.size(); ++i) EXPECT_TRUE(sameMat(back[i], mats[i])) << i;
}

TEST(ByteSerializer, ReadingAVectorReplacesItsContents)
{
    std::vector<std::uint8_t> stream = streamOf(std::vector<int>{4, 5});
    // Longer than the stored list, so old elements that survive the read would show.
    std::vector<int> v{1, 2, 3, 4, 5, 6};
    ByteCursor cursor(stream.data(), stream.size());
    readVectorFromBuffer(cursor, v);
    EXPECT_EQ(v, (std::vector<int>{4, 5}));

    std::vector<std::vector<cv::Point2f>> nested(5, std::vector<cv::Point2f>(3));
    std::vector<std::uint8_t> nestedStream = streamOf(std::vector<std::vector<cv::Point2f>>{{{7, 8}}});
    ByteCursor nestedCursor(nestedStream.data(), nestedStream.size());
    readVectorFromBuffer(nestedCursor, nested);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], (std::vector<cv::Point2f>{{7, 8}}));
}

TEST(ByteSerializer, MapsAreWrittenInKeyOrder)
{
    // Listed with "b" first, while the expected stream starts with "a". Each entry is its key
    // followed directly by its value.
    const std::map<std::string, std::vector<int>> m{{"b", {2}}, {"a", {1, 1}}};
    StreamBytes expected;
    expected.i32(2).str("a").i32(2).i32(1).i32(1).str("b").i32(1).i32(2);
    EXPECT_EQ(streamOf(m), expected.bytes());
    EXPECT_EQ(roundTrip(m), m);
}

TEST(ByteSerializer, CountOfMinusOneFailsAndLeavesTheVectorEmpty)
{
    StreamBytes s;
    s.i32(-1);
    ByteCursor cursor = s.cursor();
    // Starts with elements, so finding it empty afterwards shows that the failed read cleared it.
    std::vector<int> v{1, 2};
    EXPECT_THROW(readVectorFromBuffer(cursor, v), ByteStreamError);
    EXPECT_TRUE(v.empty());
}

TEST(ByteSerializer, CorruptStreamsFailBeforeAllocating)
{
    using Points = std::vector<cv::Point2f>;
    struct Case {
        const char* name;
        StreamBytes stream;
        std::function<void(ByteCursor&)> read;
    };
    auto readInt = [](ByteCursor& c) {
        int v;
        readPodFromBuffer(c, v);
    };
    auto readBool = [](ByteCursor& c) {
        bool v;
        readPodFromBuffer(c, v);
    };
    auto readPoints = [](ByteCursor& c) {
        Points v;
        readVectorFromBuffer(c, v);
    };
    auto readInts = [](ByteCursor& c) {
        std::vector<int> v;
        readVectorFromBuffer(c, v);
    };
    auto readContours = [](ByteCursor& c) {
        std::vector<Points> v;
        readVectorFromBuffer(c, v);
    };
    auto readGroups = [](ByteCursor& c) {
        std::vector<std::vector<Points>> v;
        readVectorFromBuffer(c, v);
    };
    auto readString = [](ByteCursor& c) {
        std::string v;
        readStringFromBuffer(c, v);
    };
    auto readMat = [](ByteCursor& c) {
        cv::Mat v;
        readMatFromBuffer(c, v);
    };
    auto readMats = [](ByteCursor& c) {
        std::vector<cv::Mat> v;
        readVectorFromBuffer(c, v);
    };
    auto readMap = [](ByteCursor& c) {
        std::map<std::string, int> v;
        readMapFromBuffer(c, v);
    };

    std::vector<Case> cases;
    cases.push_back({"empty stream for a bool", StreamBytes(), readBool});
    cases.push_back({"truncated int", StreamBytes().u8(1).u8(2), readInt});
    cases.push_back({"truncated count", StreamBytes().u8(1).u8(0).u8(0), readInts});
    cases.push_back({"count one element too long", StreamBytes().i32(3).f32(1).f32(2).f32(3).f32(4), readPoints});
    cases.push_back({"huge flat count", StreamBytes().i32(INT_MAX).f32(1), readPoints});
    cases.push_back({"huge count of nested lists", StreamBytes().i32(INT_MAX).i32(0), readGroups});
    cases.push_back({"huge inner count", StreamBytes().i32(1).i32(INT_MAX).f32(0).f32(0), readContours});
    cases.push_back({"negative count", StreamBytes().i32(-5), readInts});
    cases.push_back({"negative inner count", StreamBytes().i32(2).i32(0).i32(-1), readContours});
    cases.push_back({"lying count of matrices", StreamBytes().i32(1000).i32(0).i32(0).i32(0), readMats});
    cases.push_back({"string longer than the stream", StreamBytes().u64(10).u8('a').u8('b'), readString});
    cases.push_back({"string length of all ones", StreamBytes().u64(~std::uint64_t{0}).u8('a'), readString});
    cases.push_back({"string length 2^63", StreamBytes().u64(std::uint64_t{1} << 63), readString});
    cases.push_back({"truncated matrix header", StreamBytes().i32(0).i32(2), readMat});
    cases.push_back({"matrix type code 4096", StreamBytes().i32(4096).i32(1).i32(1).u8(0), readMat});
    cases.push_back({"negative matrix type code", StreamBytes().i32(-1).i32(0).i32(0), readMat});
    cases.push_back({"negative matrix width", StreamBytes().i32(CV_8UC1).i32(-1).i32(1).u8(0), readMat});
    cases.push_back({"matrix pixels past the end", StreamBytes().i32(CV_8UC1).i32(4).i32(4).zeros(15), readMat});
    cases.push_back({"matrix size that overflows",
                     StreamBytes().i32(CV_MAKETYPE(CV_64F, 512)).i32(INT_MAX).i32(INT_MAX).zeros(8), readMat});
    cases.push_back({"huge map count", StreamBytes().i32(INT_MAX).str("k").i32(1), readMap});
    cases.push_back({"map key past the end", StreamBytes().i32(1).u64(100).i32(0), readMap});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteCursor cursor = c.stream.cursor();
        try {
            c.read(cursor);
            ADD_FAILURE() << "read succeeded";
        } catch (const ByteStreamError& e) {
            EXPECT_NE(std::string(e.what()).find("byte stream"), std::string::npos) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed late, with " << e.what();
        }
        EXPECT_LE(cursor.p, cursor.end);
    }
}

TEST(ByteSerializer, ThreeDimensionalMatrixCannotBeSized)
{
    const int sizes[] = {2, 2, 2};
    // OpenCV sets rows and cols to -1 for more than two dimensions, and the stream header has room
    // for a width and a height only.
    const cv::Mat cube(3, sizes, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(bufferSizeOf(cube), cv::Exception);
}

TEST(ByteContainer, SquareSideAndZeroTail)
{
    struct Case {
        std::size_t streamBytes;
        int side;
    };
    // The side is the square root rounded up. 16 fits 4 exactly, while 17 needs 5 and leaves 8
    // bytes of tail; 36 and 1 check that exact squares are not rounded up further.
    const Case cases[] = {{12, 4}, {16, 4}, {17, 5}, {24, 5}, {36, 6}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streamBytes);
        const cv::Mat image = packByteContainer(c.streamBytes, "test", [&](ByteCursor& cursor) {
            for (std::size_t i = 0; i < c.streamBytes; ++i) appendPodToBuffer(cursor, std::uint8_t{0xAB});
        });
        ASSERT_EQ(image.type(), CV_8UC1);
        ASSERT_EQ(image.rows, c.side);
        ASSERT_EQ(image.cols, c.side);
        // The loop below runs through image.data as one block, which holds only without gaps
        // between rows.
        ASSERT_TRUE(image.isContinuous());
        const std::size_t total = image.total();
        for (std::size_t i = 0; i < total; ++i) {
            EXPECT_EQ(image.data[i], i < c.streamBytes ? 0xAB : 0) << "byte " << i;
        }
    }
}

TEST(ByteContainer, PngFileGivesBackEveryByte)
{
    lumo::test::TempFolder folder;
    const std::vector<std::vector<cv::Point2f>> contours{{{1.25f, -7}, {3, 4}}, {{9, 9}}};
    // 4 + (4 + 16) + (4 + 8) = 36 bytes, which fills a 6 by 6 image without a tail.
    const std::size_t n = bufferSizeOf(contours);
    const cv::Mat image = packByteContainer(n, "test", [&](ByteCursor& c) { appendVectorToBuffer(c, contours); });
    const std::string path = folder / "stream.png";
    ASSERT_TRUE(writeByteContainer(path, image));

    const cv::Mat back = readByteContainer(path);
    ASSERT_TRUE(sameMat(back, image));
    ByteCursor cursor = byteContainerCursor(back);
    std::vector<std::vector<cv::Point2f>> read;
    readVectorFromBuffer(cursor, read);
    EXPECT_EQ(read, contours);

    // A file that is not there gives an empty matrix, not an exception.
    EXPECT_TRUE(readByteContainer(folder / "missing.png").empty());
}

TEST(ByteContainer, WriterThatMissesItsSizeIsReported)
{
    try {
        // Announces 8 bytes but writes a 4-byte int. The name passed in must appear in the
        // message, so that the failing caller can be told from it.
        packByteContainer(8, "saveSomething", [](ByteCursor& c) { appendPodToBuffer(c, 1); });
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("saveSomething"), std::string::npos) << e.what();
    }
}

TEST(ByteContainer, StreamBeyondAnIntIsRefusedBeforeTheImageExists)
{
    // The addition is done in std::size_t, since INT_MAX + 1 would overflow an int. Only the side
    // is computed, so the test allocates no image of two gigabytes.
    EXPECT_THROW(byteContainerSide(std::size_t{INT_MAX} + 1), std::length_error);
    // 46340 squared is 2147395600, just short of INT_MAX, so the side has to be one more.
    EXPECT_EQ(byteContainerSide(INT_MAX), 46341);
}

TEST(ByteContainer, CursorCoversAContinuousImageOnly)
{
    const cv::Mat image(4, 4, CV_8UC1, cv::Scalar(0));
    const ByteCursor cursor = byteContainerCursor(image);
    EXPECT_EQ(cursor.remaining(), 16u);
    // Rows of this region are 2 bytes long but lie 4 apart, so a cursor running straight through
    // would pick up pixels outside it.
    EXPECT_THROW(byteContainerCursor(image(cv::Rect(0, 0, 2, 2))), ByteStreamError);
}

TEST(ByteSerializer, EveryTruncationOfAValidStreamFailsCleanly)
{
    const std::vector<std::vector<std::vector<cv::Point2f>>> groups{{{{1, 2}, {3, 4}}, {}}, {{{5, 6}}}};
    const std::vector<cv::Mat> mats{(cv::Mat_<float>(2, 3) << 1, 2, 3, 4, 5, 6), cv::Mat()};
    const std::map<std::string, std::vector<std::string>> names{{"a", {"x", "yz"}}, {"b", {}}};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::function<void(ByteCursor&)> read;
    };
    const Case cases[] = {
        {"contour groups", streamOf(groups),
         [](ByteCursor& c) {
             std::vector<std::vector<std::vector<cv::Point2f>>> v;
             readVectorFromBuffer(c, v);
         }},
        {"matrices", streamOf(mats),
         [](ByteCursor& c) {
             std::vector<cv::Mat> v;
             readVectorFromBuffer(c, v);
         }},
        {"map of strings", streamOf(names),
         [](ByteCursor& c) {
             std::map<std::string, std::vector<std::string>> v;
             readMapFromBuffer(c, v);
         }},
    };
    for (const Case& c : cases) {
        for (std::size_t length = 0; length < c.stream.size(); ++length) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(length));
            std::vector<std::uint8_t> prefix(c.stream.begin(), c.stream.begin() + length);
            ByteCursor cursor(prefix.data(), prefix.size());
            EXPECT_THROW(c.read(cursor), ByteStreamError);
        }
    }
}
