// Stream reader, writer and size of the panel hierarchy, and the two id searches.
#include "ReferenceLoader/PanelHierarchy.h"

#include <string>

namespace {

// Shortest stream forms, to bound counts before lists are sized: a map entry
// is at least an empty key and an empty node list; a node at least its id,
// empty name, rect, empty matrix and empty children count.
constexpr std::size_t kMinNodeEntryBytes = 8 + 4;
constexpr std::size_t kMinNodeBytes = 4 + 8 + 16 + 12 + 4;

}  // namespace

// Element operations for the generic map and vector forms. Nodes are read by
// hand below, because the reader carries the depth.
static void readFromBuffer(ByteCursor& cursor, BasicInfo& info)
{
    readStringFromBuffer(cursor, info.name);
    readPodFromBuffer(cursor, info.type);
    readVectorFromBuffer(cursor, info.contours);
}

static void appendToBuffer(ByteCursor& cursor, const BasicInfo& info)
{
    appendStringToBuffer(cursor, info.name);
    appendPodToBuffer(cursor, info.type);
    appendVectorToBuffer(cursor, info.contours);
}

static std::size_t bufferSizeOf(const BasicInfo& info)
{
    return bufferSizeOf(info.name) + bufferSizeOf(info.type) + bufferSizeOf(info.contours);
}

static void appendToBuffer(ByteCursor& cursor, const PanelHierarchyNode& node)
{
    appendPodToBuffer(cursor, node.id);
    appendStringToBuffer(cursor, node.name);
    appendPodToBuffer(cursor, node.rect);
    appendMatToBuffer(cursor, node.transform);
    appendMapToBuffer(cursor, node.children);
}

static std::size_t bufferSizeOf(const PanelHierarchyNode& node)
{
    return bufferSizeOf(node.id) + bufferSizeOf(node.name) + bufferSizeOf(node.rect) +
           bufferSizeOf(node.transform) + bufferSizeOf(node.children);
}

static void readNodeMap(ByteCursor& cursor, NodeMap& nodes, int depth);

static void readNode(ByteCursor& cursor, PanelHierarchyNode& node, int depth)
{
    readPodFromBuffer(cursor, node.id);
    readStringFromBuffer(cursor, node.name);
    readPodFromBuffer(cursor, node.rect);
    readMatFromBuffer(cursor, node.transform);
    readNodeMap(cursor, node.children, depth + 1);
}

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
        for (PanelHierarchyNode& node : list) readNode(cursor, node, depth);
    }
}

void readPanelHierarchy(ByteCursor& cursor, PanelHierarchy& hierarchy)
{
    readPodFromBuffer(cursor, hierarchy.rect);
    readMapFromBuffer(cursor, hierarchy.basicInfos);
    readNodeMap(cursor, hierarchy.nodes, 1);
}

void writePanelHierarchy(ByteCursor& cursor, const PanelHierarchy& hierarchy)
{
    appendPodToBuffer(cursor, hierarchy.rect);
    appendMapToBuffer(cursor, hierarchy.basicInfos);
    appendMapToBuffer(cursor, hierarchy.nodes);
}

std::size_t panelHierarchySize(const PanelHierarchy& hierarchy)
{
    return bufferSizeOf(hierarchy.rect) + bufferSizeOf(hierarchy.basicInfos) + bufferSizeOf(hierarchy.nodes);
}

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

std::set<int> collectChildNodeIds(const NodeMap& nodes, const std::string& name, int id,
                                  const std::string& childName)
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
