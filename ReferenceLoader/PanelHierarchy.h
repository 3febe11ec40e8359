// The panel hierarchy: how a production panel is built from named parts, as a
// tree of placed nodes grouped under names at every level, plus a table of
// basic information per name. Its byte stream is "reference_panel_hierarchy.png".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"

struct BasicInfo {
    std::string name;
    std::uint32_t type = 0;  // 2 marks a step
    std::vector<std::vector<cv::Point>> contours;
};

struct PanelHierarchyNode;

// Nodes grouped by name; several nodes may share one name at one level. Used
// for the top level of the tree and for every node's children.
using NodeMap = std::map<std::string, std::vector<PanelHierarchyNode>>;

struct PanelHierarchyNode {
    int id = 0;
    std::string name;  // stored on its own; may differ from the key it is listed under
    cv::Rect2f rect;
    cv::Mat transform;
    NodeMap children;
};

struct PanelHierarchy {
    cv::Rect2f rect;
    std::map<std::string, BasicInfo> basicInfos;
    NodeMap nodes;
};

// Deepest node level the reader accepts (top-level nodes are level 1). Real
// panels nest steps a few levels deep; the bound keeps a crafted stream from
// recursing through a worker thread's stack.
constexpr int kMaxPanelHierarchyDepth = 64;

// Reads the stream into hierarchy. A broken stream throws ByteStreamError and
// leaves what was read so far; a tree deeper than kMaxPanelHierarchyDepth is
// such a stream.
void readPanelHierarchy(ByteCursor& cursor, PanelHierarchy& hierarchy);

// REQUIRES: panelHierarchySize(hierarchy) bytes at the cursor.
void writePanelHierarchy(ByteCursor& cursor, const PanelHierarchy& hierarchy);

// Bytes that writePanelHierarchy moves the cursor.
std::size_t panelHierarchySize(const PanelHierarchy& hierarchy);

// Ids of the nodes listed under name at the shallowest level where name is a
// key, on every branch (a branch is not searched below such a level).
std::set<int> collectNodeIds(const NodeMap& nodes, const std::string& name);

// Where name is a key: the ids under childName (as collectNodeIds) below the
// first node with this id, or nothing when no node has it. Elsewhere the union
// over the branches below.
std::set<int> collectChildNodeIds(const NodeMap& nodes, const std::string& name, int id, const std::string& childName);
