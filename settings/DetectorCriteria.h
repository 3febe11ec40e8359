// The per-rank criteria of the seven detector sections of the online settings,
// with the reader and the writer of each criterion's JSON object. The records
// are read in place by the host, so member order and types are layout.
//
// Reading: a key counts only in an object; a list is replaced only by a
// non-empty array, each element starting from the owning criterion's element
// defaults (which are not the values of the built-in lists). Writing: a key per
// field that holds a value, floats widened to double, an element with nothing
// set appended as null, an empty list or sub-record left out.
#pragma once

#include <vector>

#include "core/JsonFile.h"
#include "core/LumoOfflineDataExport.h"
#include "settings/OptionalValue.h"

struct TopologyLimit {
    OptionalValue<float> size{0.01f};
    OptionalValue<float> area{2.5e-5f};
};

struct TopologyCriterion {
    TopologyLimit island;
    TopologyLimit pinhole;
};

// Element of the nick and prot lists. A default-constructed element holds the
// element defaults of a line criterion; pad and rectangle criteria start their
// elements from other values (see DetectorCriteria.cpp).
struct ValueRange {
    OptionalValue<float> begin{0.0f};
    OptionalValue<float> end{10.0f};
    OptionalValue<float> disAbsolute{0.03f};
    OptionalValue<float> disRatio{0.2f};
    OptionalValue<float> length;
    OptionalValue<float> area;
};

// Element of the minSize and maxSize lists.
struct SizeRange {
    OptionalValue<float> begin{0.0f};
    OptionalValue<float> end{10.0f};
    OptionalValue<float> ratio{0.33f};
};

// The built-in lists every criterion with such a list starts with. Exported:
// the criteria's member initialisers call them wherever a host makes one.
LUMO_OFFLINE_DATA_EXPORT std::vector<ValueRange> defaultRangeList();
LUMO_OFFLINE_DATA_EXPORT std::vector<SizeRange> defaultSizeList();

struct LineCriterion {
    std::vector<ValueRange> nick = defaultRangeList();
    std::vector<ValueRange> prot = defaultRangeList();
    std::vector<SizeRange> minSize = defaultSizeList();  // ratio under the key "sizeRatio"
    std::vector<SizeRange> maxSize = defaultSizeList();
    OptionalValue<float> minSizeAbsolute{0.05f};
};

struct CirclePadCriterion {
    std::vector<ValueRange> nick = defaultRangeList();
    std::vector<ValueRange> prot = defaultRangeList();
    std::vector<SizeRange> minSize = defaultSizeList();
    std::vector<SizeRange> maxSize = defaultSizeList();
};

struct RectangleCriterion {
    std::vector<ValueRange> nick = defaultRangeList();
    std::vector<ValueRange> prot = defaultRangeList();
};

struct PolygonLimit {
    OptionalValue<float> dis;
    OptionalValue<float> length;
    OptionalValue<float> area;
};

struct PolygonCriterion {
    PolygonLimit highFreqNick{OptionalValue<float>(0.02f), {}, {}};
    PolygonLimit highFreqProt{OptionalValue<float>(0.02f), {}, {}};
    PolygonLimit lowFreqNick{OptionalValue<float>(0.04f), {}, {}};
    PolygonLimit lowFreqProt{OptionalValue<float>(0.04f), {}, {}};
    OptionalValue<float> etchTolerance{0.02f};
};

struct SpacingCriterion {
    OptionalValue<float> distance{0.53f};
};

struct AnomalyColorLimit {
    OptionalValue<int> threshold{80};
    OptionalValue<float> size{0.01f};
    OptionalValue<float> area{2.5e-5f};
};

struct AnomalyColorCriterion {
    AnomalyColorLimit conductor;
    AnomalyColorLimit laminate;
};

// Readers: update criterion from the keys that js holds. JSON type errors pass
// to the caller; what was read before the failing key stays read.
void parse_criterion(const json& js, TopologyCriterion& criterion);
void parse_criterion(const json& js, LineCriterion& criterion);
void parse_criterion(const json& js, CirclePadCriterion& criterion);
void parse_criterion(const json& js, RectangleCriterion& criterion);
void parse_criterion(const json& js, PolygonCriterion& criterion);
void parse_criterion(const json& js, SpacingCriterion& criterion);
void parse_criterion(const json& js, AnomalyColorCriterion& criterion);

// Writers: add the criterion's keys to js, which the caller passes as null;
// js stays null when no field holds a value.
void serialize_topology_criterion(const TopologyCriterion& criterion, json& js);
void serialize_line_criterion(const LineCriterion& criterion, json& js);
void serialize_circle_criterion(const CirclePadCriterion& criterion, json& js);
void serialize_rectangle_criterion(const RectangleCriterion& criterion, json& js);
void serialize_polygon_criterion(const PolygonCriterion& criterion, json& js);
void serialize_spacing_criterion(const SpacingCriterion& criterion, json& js);
void serialize_anomaly_color_criterion(const AnomalyColorCriterion& criterion, json& js);
