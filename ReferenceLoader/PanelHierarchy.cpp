// Stream layouts of the panel hierarchy with its reader, writer and size, and
// the two id searches.
#include "ReferenceLoader/PanelHierarchy.h"

#include <string>

#include "ReferenceLoader/StreamFields.h"

namespace {

// Shortest stream forms, to bound counts before lists are sized: a map entry
// is at least an empty key and an empty node list; a node at least its id,
// empty name, rect, empty matrix and empty children count.
constexpr std::size_t kMinNodeEntryBytes = 8 + 4;
constexpr std::size_t kMinNodeBytes = 4 + 8 + 16 + 12 + 4;

}  // namespace

// ---- Stream layouts ----

template <typename Info, typename Field>
static IfRecord<Info, BasicInfo> visitFields(Info& info, Field&& field)
{
    field(info.name);
    field(info.type);
    field(info.contours);
}

// A node's name is stored on its own, beside the key it is listed under. Its
// children are a map of node lists like the top level; the reader takes them
// one level deeper (LevelReader), so nesting stays bounded.
template <typename Node, typename Field>
static IfRecord<Node, PanelHierarchyNode> visitFields(Node& node, Field&& field)
{
    field(node.id);
    field(node.name);
    field(node.rect);
    field(node.transform);
    field(node.children);
}

template <typename Hierarchy, typename Field>
static IfRecord<Hierarchy, PanelHierarchy> visitFields(Hierarchy& hierarchy, Field&& field)
{
    field(hierarchy.rect);
    field(hierarchy.basicInfos);
    field(hierarchy.nodes);
}

// Nodes are written and sized through the element operations that their visit
// function gives them (StreamFields.h); they are read by the hand-made map
// reader below, which carries the depth.
static void readNodeMap(ByteCursor& cursor, NodeMap& nodes, int depth);

namespace {

// The reading visitor of a record at level depth (the hierarchy itself is
// level 0): a node map in it holds the nodes one level further down.
struct LevelReader {
    ByteCursor& cursor;
    int depth;
    void operator()(NodeMap& nodes) { readNodeMap(cursor, nodes, depth + 1); }
    template <typename T>
    void operator()(T& field)
    {
        readFromBuffer(cursor, field);
    }
};

}  // namespace

// Nodes of this map sit at level depth. A key met twice reads into the same
// list again: it is resized to the second length and its first nodes re-read.
static void readNodeMap(ByteCursor& cursor, NodeMap& nodes, int depth)
{
    nodes.clear();
    const std::size_t entries = readCountFromBuffer(cursor, kMinNodeEntryBytes);
    if (entries > 0 && depth > kMaxPanelHierarchyDepth) {
        throw ByteStreamError("panel hierarchy nests deeper than " + std::to_string(kMaxPanelHierarchyDepth) +
                              " levels");
    }
    std::string key;
    for (std::size_t i = 0; i < entries; ++i) {
        readStringFromBuffer(cursor, key);
        const std::size_t length = readCountFromBuffer(cursor, kMinNodeBytes);
        std::vector<PanelHierarchyNode>& list = nodes[key];
        list.resize(length);
        for (PanelHierarchyNode& node : list) visitFields(node, LevelReader{cursor, depth});
    }
}

void readPanelHierarchy(ByteCursor& cursor, PanelHierarchy& hierarchy)
{
    visitFields(hierarchy, LevelReader{cursor, 0});
}

void writePanelHierarchy(ByteCursor& cursor, const PanelHierarchy& hierarchy) { writeFields(cursor, hierarchy); }

std::size_t panelHierarchySize(const PanelHierarchy& hierarchy) { return fieldsSize(hierarchy); }

std::set<int> collectNodeIds(const NodeMap& nodes, const std::string& name)
{
    std::set<int> ids;
    const auto found = nodes.find(name);
    if (found != nodes.end()) {
        for (const PanelHierarchyNode& node : found->second) ids.insert(node.id);
        return ids;
    }
    for (const auto& entry : nodes) {
        for (const PanelHierarchyNode& node : entry.second) {
            if (node.children.empty()) continue;
            const std::set<int> below = collectNodeIds(node.children, name);
            ids.insert(below.begin(), below.end());
        }
    }
    return ids;
}

std::set<int> collectChildNodeIds(const NodeMap& nodes, const std::string& name, int id, const std::string& childName)
{
    const auto found = nodes.find(name);
    if (found != nodes.end()) {
        for (const PanelHierarchyNode& node : found->second) {
            if (node.id == id) return collectNodeIds(node.children, childName);
        }
        return {};
    }
    std::set<int> ids;
    for (const auto& entry : nodes) {
        for (const PanelHierarchyNode& node : entry.second) {
            if (node.children.empty()) continue;
            const std::set<int> below = collectChildNodeIds(node.children, name, id, childName);
            ids.insert(below.begin(), below.end());
        }
    }
    return ids;
}
