// Panel hierarchy: stream form, round trips, the id searches and crafted
// streams (lying counts, bad matrices, a depth beyond the bound).
#include <climits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/PanelHierarchy.h"
#include "StreamBytes.h"

using lumo::test::StreamBytes;

namespace {

// Leaves the rectangle, transform and children at their defaults, so a test sets just the parts it
// is about.
PanelHierarchyNode node(int id, const std::string& name = "")
{
    PanelHierarchyNode n;
    n.id = id;
    n.name = name;
    return n;
}

// Gives the writer a buffer of exactly the computed size. The position check then catches a size
// that is larger than what was written, which would otherwise leave unnoticed zero bytes at the
// end.
std::vector<std::uint8_t> written(const PanelHierarchy& hierarchy)
{
    const std::size_t size = panelHierarchySize(hierarchy);
    std::vector<std::uint8_t> buffer(size);
    ByteCursor cursor(buffer.data(), size);
    writePanelHierarchy(cursor, hierarchy);
    EXPECT_EQ(cursor.p, buffer.data() + size) << "size and writer disagree";
    return buffer;
}

// Takes the stream by value because the cursor works on writable bytes. An exception from the
// reader passes through to the caller, which the depth test relies on.
PanelHierarchy readBack(std::vector<std::uint8_t> stream)
{
    PanelHierarchy hierarchy;
    ByteCursor cursor(stream.data(), stream.size());
    readPanelHierarchy(cursor, hierarchy);
    EXPECT_EQ(cursor.p, stream.data() + stream.size()) << "reader stopped early";
    return hierarchy;
}

bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    if (a.type() != b.type() || a.size() != b.size()) return false;
    for (int r = 0; r < a.rows; ++r) {
        // Compares row by row, since a matrix may have padding between its rows. Two empty
        // matrices of one type have no rows to visit and count as equal.
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    }
    return true;
}

// Walks both maps side by side and calls itself for the children, so whole trees are compared. The
// fatal size checks keep the second iterator and the list index in range, but they leave just the
// current level of the recursion.
void expectSameNodes(const NodeMap& a, const NodeMap& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        SCOPED_TRACE(i->first);
        ASSERT_EQ(i->first, j->first);
        ASSERT_EQ(i->second.size(), j->second.size());
        for (std::size_t k = 0; k < i->second.size(); ++k) {
            const PanelHierarchyNode& x = i->second[k];
            const PanelHierarchyNode& y = j->second[k];
            EXPECT_EQ(x.id, y.id);
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.rect, y.rect);
            EXPECT_TRUE(sameMat(x.transform, y.transform)) << "node " << x.id;
            expectSameNodes(x.children, y.children);
        }
    }
}

// A chain of levels nodes, each the only child of the one above.
PanelHierarchy chain(int levels)
{
    PanelHierarchy hierarchy;
    NodeMap* map = &hierarchy.nodes;
    for (int level = 1; level <= levels; ++level) {
        std::vector<PanelHierarchyNode>& list = (*map)["step"];
        list.push_back(node(level));
        // Moves one level down into the node just added. The pointer stays good because that list
        // receives no further element. With levels 3 the result is node 1 above 2 above 3, so an
        // id equals its depth.
        map = &list.back().children;
    }
    return hierarchy;
}

// Top-level key A with node 1, whose children hold B with nodes 2 and 3.
NodeMap twoLevels()
{
    NodeMap nodes;
    PanelHierarchyNode top = node(1, "A");
    // The children are filled in before the push_back below, which stores a copy: later changes to
    // top would not reach the map.
    top.children["B"] = {node(2), node(3)};
    nodes["A"].push_back(top);
    return nodes;
}

}  // namespace

TEST(PanelHierarchy, EmptyHierarchyIs24BytesInAFiveByFiveImage)
{
    const PanelHierarchy empty;
    // The 24 bytes are four floats of the rectangle (16) and two four-byte counts (8), one for the
    // basic infos and one for the top-level keys.
    EXPECT_EQ(panelHierarchySize(empty), 24u);
    EXPECT_EQ(written(empty), std::vector<std::uint8_t>(24, 0));

    const cv::Mat image = packByteContainer(panelHierarchySize(empty), "savePanelHierarchy",
                                            [&](ByteCursor& c) { writePanelHierarchy(c, empty); });
    // 24 bytes do not fit into 4 by 4 pixels, so the image is 5 by 5. The zero count after this
    // covers the unused 25th byte as well.
    EXPECT_EQ(image.size(), cv::Size(5, 5));
    EXPECT_EQ(cv::countNonZero(image), 0);
}

TEST(PanelHierarchy, StreamFormIsByteExact)
{
    PanelHierarchy hierarchy;
    hierarchy.rect = {1, 2, 3, 4};
    hierarchy.basicInfos["piece"] = {"pc", 2, {{{5, 6}}}};
    PanelHierarchyNode top = node(9, "n");
    top.rect = {0, 0, 1, 1};
    top.transform = (cv::Mat_<float>(1, 1) << 0.5f);
    top.children["c"] = {node(10)};
    hierarchy.nodes["k"].push_back(top);

    StreamBytes expected;
    expected.rect(1, 2, 3, 4);
    // One info: its key, then name, type, number of contours, number of points in the contour, and
    // the point as two integers.
    expected.i32(1).str("piece").str("pc").u32(2).i32(1).i32(1).i32(5).i32(6);
    expected.i32(1).str("k").i32(1);
    // The transform is stored as type, rows, columns and then its pixels, here a single float. The
    // children follow in the same form as the top level: number of keys, then key, list length and
    // nodes.
    expected.i32(9).str("n").rect(0, 0, 1, 1).i32(CV_32FC1).i32(1).i32(1).f32(0.5f);
    expected.i32(1).str("c").i32(1);
    // A leaf with nothing set. After the rectangle, three zeros are the type, rows and columns of
    // the empty transform, and the fourth is the number of child keys.
    expected.i32(10).str("").rect(0, 0, 0, 0).i32(0).i32(0).i32(0).i32(0);
    EXPECT_EQ(written(hierarchy), expected.bytes());
}

TEST(PanelHierarchy, WrittenAndReadBackGivesEqualTrees)
{
    PanelHierarchy hierarchy;
    hierarchy.rect = {0, 0, 300, 200};
    // The second contour has no points and the next info has neither name nor contours, so empty
    // parts at several depths have to survive the round trip.
    hierarchy.basicInfos["step"] = {"step", 2, {{{0, 0}, {10, 0}, {10, 10}}, {}}};
    hierarchy.basicInfos["piece"] = {"", 1, {}};
    PanelHierarchyNode step = node(1, "step");
    step.rect = {5, 5, 100, 80};
    step.transform = (cv::Mat_<double>(2, 3) << 1, 0, 5, 0, 1, 5);
    for (int i = 0; i < 3; ++i) {
        PanelHierarchyNode piece = node(10 + i, i == 1 ? "" : "piece");
        // A float matrix here and a double one in the parent: the element type has to travel with
        // each matrix for sameMat to accept the result.
        piece.transform = (cv::Mat_<float>(2, 3) << 1, 0, 10.f * i, 0, 1, 0);
        piece.children["pad"] = {node(100 + i)};
        step.children["piece"].push_back(piece);
    }
    // Indexing alone creates the key with an empty list. The reader must bring such a key back, as
    // it must for "lonely" at the top level.
    step.children["empty"];
    hierarchy.nodes["step"] = {step, node(2, "other name")};
    hierarchy.nodes["lonely"] = {};

    const PanelHierarchy back = readBack(written(hierarchy));
    EXPECT_EQ(back.rect, hierarchy.rect);
    ASSERT_EQ(back.basicInfos.size(), 2u);
    for (const auto& entry : hierarchy.basicInfos) {
        const BasicInfo& info = back.basicInfos.at(entry.first);
        EXPECT_EQ(info.name, entry.second.name);
        EXPECT_EQ(info.type, entry.second.type);
        EXPECT_EQ(info.contours, entry.second.contours);
    }
    expectSameNodes(back.nodes, hierarchy.nodes);
}

TEST(PanelHierarchy, EmptyListUnderAKeyKeepsTheKey)
{
    StreamBytes s;
    s.rect(0, 0, 0, 0).i32(0).i32(1).str("A").i32(0);
    PanelHierarchy back = readBack(s.bytes());
    ASSERT_EQ(back.nodes.count("A"), 1u);
    EXPECT_TRUE(back.nodes["A"].empty());
}

// A key met twice at one level reads into the entry of the first: a basic
// info is overwritten field by field, a node list resized to the second
// length with its first nodes read again.
TEST(PanelHierarchy, KeyMetTwiceReadsIntoTheSameEntry)
{
    auto bareNode = [](StreamBytes& s, int id) { s.i32(id).str("").rect(0, 0, 0, 0).i32(0).i32(0).i32(0).i32(0); };
    StreamBytes s;
    // The count is 2 because it counts entries in the stream, although both carry the key p and
    // end up as one entry in the map.
    s.rect(0, 0, 0, 0).i32(2);
    s.str("p").str("first").u32(1).i32(1).i32(1).i32(1).i32(2);
    // No contours this time, so the one contour of the first entry has to disappear. Anything left
    // of it would show in the check for an empty list.
    s.str("p").str("second").u32(2).i32(0);
    s.i32(2).str("A").i32(2);
    bareNode(s, 1);
    bareNode(s, 2);
    // The list under A shrinks from two nodes to one: id 7 is read over id 1, and node 2 is cut
    // off.
    s.str("A").i32(1);
    bareNode(s, 7);

    PanelHierarchy back = readBack(s.bytes());
    ASSERT_EQ(back.basicInfos.size(), 1u);
    EXPECT_EQ(back.basicInfos["p"].name, "second");
    EXPECT_EQ(back.basicInfos["p"].type, 2u);
    EXPECT_TRUE(back.basicInfos["p"].contours.empty());
    ASSERT_EQ(back.nodes.size(), 1u);
    ASSERT_EQ(back.nodes["A"].size(), 1u);
    EXPECT_EQ(back.nodes["A"][0].id, 7);
}

TEST(PanelHierarchy, ReadingReplacesWhatTheHierarchyHeld)
{
    PanelHierarchy target;
    target.basicInfos["old"];
    target.nodes["old"] = {node(1)};
    // The stream of an empty hierarchy names no keys, so nothing in it could overwrite the old
    // entries. They go only if the reader clears both maps.
    std::vector<std::uint8_t> stream = written(PanelHierarchy());
    ByteCursor cursor(stream.data(), stream.size());
    readPanelHierarchy(cursor, target);
    EXPECT_TRUE(target.basicInfos.empty());
    EXPECT_TRUE(target.nodes.empty());
}

TEST(PanelHierarchy, SearchesForNodeIds)
{
    NodeMap nodes = twoLevels();
    // A second branch where B sits deeper, below C.
    PanelHierarchyNode other = node(4, "C");
    PanelHierarchyNode mid = node(5);
    // Gives the path C 4, D 5, B 6. B is thus at the second level below A and at the third below
    // C, and the search has to reach both.
    mid.children["B"] = {node(6)};
    other.children["D"] = {mid};
    nodes["C"].push_back(other);

    struct Case {
        const char* name;
        std::set<int> found;
        std::set<int> expected;
    };
    // A child search needs name and id to match on the same node. Id 5 exists, but under D, so
    // asking for A 5 finds nothing while D 5 finds 6.
    const Case cases[] = {
        {"B on every branch", collectNodeIds(nodes, "B"), {2, 3, 6}},
        {"A at the top", collectNodeIds(nodes, "A"), {1}},
        {"missing name", collectNodeIds(nodes, "Z"), {}},
        {"empty map", collectNodeIds(NodeMap(), "A"), {}},
        {"children B of A 1", collectChildNodeIds(nodes, "A", 1, "B"), {2, 3}},
        {"children B of A 5", collectChildNodeIds(nodes, "A", 5, "B"), {}},
        {"children B of D 5, one level down", collectChildNodeIds(nodes, "D", 5, "B"), {6}},
        {"children of a missing name", collectChildNodeIds(nodes, "Z", 1, "B"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, c.expected);
    }
}

// Node 1 holds X with node 2, which holds another X with node 3. Only 2 is returned, because the
// search does not go on below a match. Other branches are still searched, as the test before this
// one shows.
TEST(PanelHierarchy, SearchStopsAtTheFirstLevelThatHoldsTheName)
{
    NodeMap nodes;
    PanelHierarchyNode outer = node(1);
    PanelHierarchyNode inner = node(2);
    inner.children["X"] = {node(3)};
    outer.children["X"] = {inner};
    nodes["top"].push_back(outer);
    EXPECT_EQ(collectNodeIds(nodes, "X"), (std::set<int>{2}));
}

TEST(PanelHierarchy, DepthBeyondTheBoundFailsCleanly)
{
    // The bound itself is still allowed, and one level more fails. Testing both sides pins the
    // comparison in the reader to the exact depth.
    EXPECT_NO_THROW(readBack(written(chain(kMaxPanelHierarchyDepth))));

    std::vector<std::uint8_t> deep = written(chain(kMaxPanelHierarchyDepth + 1));
    PanelHierarchy target;
    ByteCursor cursor(deep.data(), deep.size());
    try {
        readPanelHierarchy(cursor, target);
        ADD_FAILURE() << "a hierarchy beyond the depth bound was read";
    } catch (const ByteStreamError& e) {
        // The word in the message tells the depth check from other stream errors, which have the
        // same type and would satisfy a plain check for a throw.
        EXPECT_NE(std::string(e.what()).find("deeper"), std::string::npos) << e.what();
    }
}

TEST(PanelHierarchy, CorruptStreamsFailCleanly)
{
    auto header = [] { return StreamBytes().rect(1, 2, 3, 4).i32(0); };
    // Ends right after the rectangle of the node, so each case adds its own type, rows, columns
    // and, where it gets that far, the number of child keys.
    auto oneNodeUpTo = [&] { return header().i32(1).str("A").i32(1).i32(1).str("n").rect(0, 0, 0, 0); };
    struct Case {
        const char* name;
        StreamBytes stream;
    };
    // The counts and sizes promise more than the stream holds. For example, a 3 by 2 matrix of
    // doubles needs 48 bytes where 40 follow.
    const Case cases[] = {
        {"truncated rect", StreamBytes().f32(1).f32(2)},
        {"no node count", header()},
        {"huge basic info count", StreamBytes().rect(0, 0, 0, 0).i32(INT_MAX).str("x")},
        {"huge contour count", StreamBytes().rect(0, 0, 0, 0).i32(1).str("x").str("x").u32(2).i32(INT_MAX)},
        {"negative node list length", header().i32(1).str("A").i32(-1)},
        {"huge node list length", header().i32(1).str("A").i32(INT_MAX).zeros(44)},
        {"huge children count", oneNodeUpTo().i32(0).i32(0).i32(0).i32(INT_MAX)},
        {"bad transform type", oneNodeUpTo().i32(5000).i32(2).i32(3).zeros(24)},
        {"transform pixels past the end", oneNodeUpTo().i32(CV_64FC1).i32(3).i32(2).zeros(40)},
        {"truncated child", oneNodeUpTo().i32(0).i32(0).i32(0).i32(1).str("B").i32(1).i32(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBytes stream = c.stream;
        ByteCursor cursor = stream.cursor();
        PanelHierarchy target;
        EXPECT_THROW(readPanelHierarchy(cursor, target), ByteStreamError);
        // Even after a failure the cursor may not have moved past the end of its buffer.
        EXPECT_LE(cursor.p, cursor.end);
    }
}

TEST(PanelHierarchy, FailedReadKeepsWhatWasReadSoFar)
{
    StreamBytes s;
    // The final -1 stands where the number of top-level keys belongs, so the read fails after the
    // rectangle and the info are complete. Both stay in the target: a failed read is not rolled
    // back.
    s.rect(1, 2, 3, 4).i32(1).str("piece").str("pc").u32(2).i32(0).i32(-1);
    ByteCursor cursor = s.cursor();
    PanelHierarchy target;
    EXPECT_THROW(readPanelHierarchy(cursor, target), ByteStreamError);
    EXPECT_EQ(target.rect, cv::Rect2f(1, 2, 3, 4));
    ASSERT_EQ(target.basicInfos.count("piece"), 1u);
    EXPECT_EQ(target.basicInfos["piece"].type, 2u);
}

TEST(PanelHierarchy, EveryTruncationOfAValidStreamFailsCleanly)
{
    PanelHierarchy hierarchy;
    hierarchy.basicInfos["step"] = {"step", 2, {{{0, 0}, {1, 1}}}};
    PanelHierarchyNode top = node(1, "step");
    // A matrix, a contour and nested nodes are all present, so the cuts below land in many
    // different kinds of field.
    top.transform = (cv::Mat_<double>(2, 3) << 1, 0, 5, 0, 1, 5);
    top.children["piece"] = {node(2, "piece"), node(3)};
    hierarchy.nodes["step"] = {top};
    const std::vector<std::uint8_t> full = written(hierarchy);

    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        // The prefix gets a vector of its own, so its data ends where the stream ends. Pointing
        // into full would leave valid bytes behind the cut and could hide a read beyond it.
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + length);
        ByteCursor cursor(prefix.data(), prefix.size());
        PanelHierarchy target;
        EXPECT_THROW(readPanelHierarchy(cursor, target), ByteStreamError);
    }
}
