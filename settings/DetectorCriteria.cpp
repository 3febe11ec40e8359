// Defaults, readers and writers of the detector criteria.
#include "settings/DetectorCriteria.h"

#include "settings/SettingsFields.h"

using lumo::memberOf;
using lumo::readField;
using lumo::writeField;

namespace {

ValueRange makeRange(float begin, float end, float disAbsolute, float disRatio)
{
    ValueRange range;
    range.begin = OptionalValue<float>(begin);
    range.end = OptionalValue<float>(end);
    range.disAbsolute = OptionalValue<float>(disAbsolute);
    range.disRatio = OptionalValue<float>(disRatio);
    return range;
}

SizeRange makeSize(float begin, float end, float ratio)
{
    SizeRange size;
    size.begin = OptionalValue<float>(begin);
    size.end = OptionalValue<float>(end);
    size.ratio = OptionalValue<float>(ratio);
    return size;
}

// What a new list element starts from before its keys are read. Pad and
// rectangle elements start from other absolute and ratio limits than line
// elements, and none of them from the values of the built-in lists.
const ValueRange lineRangeElement = makeRange(0.0f, 10.0f, 0.03f, 0.2f);
const ValueRange padRangeElement = makeRange(0.0f, 10.0f, 3.0f, 0.33f);
const SizeRange sizeElement = makeSize(0.0f, 10.0f, 0.33f);

// The JSON name of a size element's ratio: the minimum sizes of a line
// criterion store it as "sizeRatio", every other size list as "ratio".
const char* const ratioKey = "ratio";
const char* const lineMinSizeRatioKey = "sizeRatio";

void readRange(const json& js, ValueRange& range)
{
    readField(js, "begin", range.begin);
    readField(js, "end", range.end);
    readField(js, "disAbsolute", range.disAbsolute);
    readField(js, "disRatio", range.disRatio);
    readField(js, "length", range.length);
    readField(js, "area", range.area);
}

void readSize(const json& js, SizeRange& size, const char* ratioName)
{
    readField(js, "begin", size.begin);
    readField(js, "end", size.end);
    readField(js, ratioName, size.ratio);
}

// A list is replaced only by a non-empty array, so a file can change a list
// but never empty it. Elements completed before a failing one stay in the list.
bool replacesList(const json& value)
{
    return value.is_array() && !value.empty();
}

void readRangeList(const json& js, const char* key, std::vector<ValueRange>& list, const ValueRange& element)
{
    const json& value = memberOf(js, key);
    if (!replacesList(value)) return;
    list.clear();
    for (const json& entry : value) {
        ValueRange range = element;
        readRange(entry, range);
        list.push_back(range);
    }
}

void readSizeList(const json& js, const char* key, std::vector<SizeRange>& list, const char* ratioName)
{
    const json& value = memberOf(js, key);
    if (!replacesList(value)) return;
    list.clear();
    for (const json& entry : value) {
        SizeRange size = sizeElement;
        readSize(entry, size, ratioName);
        list.push_back(size);
    }
}

void readTopologyLimit(const json& js, TopologyLimit& limit)
{
    readField(js, "size", limit.size);
    readField(js, "area", limit.area);
}

void readPolygonLimit(const json& js, PolygonLimit& limit)
{
    readField(js, "dis", limit.dis);
    readField(js, "length", limit.length);
    readField(js, "area", limit.area);
}

void readAnomalyColorLimit(const json& js, AnomalyColorLimit& limit)
{
    readField(js, "threshold", limit.threshold);
    readField(js, "size", limit.size);
    readField(js, "area", limit.area);
}

void writeRangeList(const std::vector<ValueRange>& list, const char* key, json& js)
{
    for (const ValueRange& range : list) {
        json element;  // stays null when the element holds nothing
        writeField(element, "begin", range.begin);
        writeField(element, "end", range.end);
        writeField(element, "disAbsolute", range.disAbsolute);
        writeField(element, "disRatio", range.disRatio);
        writeField(element, "length", range.length);
        writeField(element, "area", range.area);
        js[key].push_back(std::move(element));
    }
}

void writeSizeList(const std::vector<SizeRange>& list, const char* key, const char* ratioName, json& js)
{
    for (const SizeRange& size : list) {
        json element;
        writeField(element, "begin", size.begin);
        writeField(element, "end", size.end);
        writeField(element, ratioName, size.ratio);
        js[key].push_back(std::move(element));
    }
}

void writeTopologyLimit(const TopologyLimit& limit, const char* key, json& js)
{
    json object;
    writeField(object, "size", limit.size);
    writeField(object, "area", limit.area);
    lumo::putSection(js, key, std::move(object));
}

void writePolygonLimit(const PolygonLimit& limit, const char* key, json& js)
{
    json object;
    writeField(object, "dis", limit.dis);
    writeField(object, "length", limit.length);
    writeField(object, "area", limit.area);
    lumo::putSection(js, key, std::move(object));
}

void writeAnomalyColorLimit(const AnomalyColorLimit& limit, const char* key, json& js)
{
    json object;
    writeField(object, "threshold", limit.threshold);
    writeField(object, "size", limit.size);
    writeField(object, "area", limit.area);
    lumo::putSection(js, key, std::move(object));
}

}  // namespace

std::vector<ValueRange> defaultRangeList()
{
    return {makeRange(0.0f, 0.1f, 0.03f, 0.25f), makeRange(0.1f, 0.6f, 0.03f, 0.2f)};
}

std::vector<SizeRange> defaultSizeList()
{
    return {makeSize(0.0f, 0.1f, 0.3f), makeSize(0.1f, 0.6f, 0.2f)};
}

void parse_criterion(const json& js, TopologyCriterion& criterion)
{
    readTopologyLimit(memberOf(js, "island"), criterion.island);
    readTopologyLimit(memberOf(js, "pinhole"), criterion.pinhole);
}

void parse_criterion(const json& js, LineCriterion& criterion)
{
    readRangeList(js, "nick", criterion.nick, lineRangeElement);
    readRangeList(js, "prot", criterion.prot, lineRangeElement);
    readSizeList(js, "minSize", criterion.minSize, lineMinSizeRatioKey);
    readSizeList(js, "maxSize", criterion.maxSize, ratioKey);
    readField(js, "minSizeAbsolute", criterion.minSizeAbsolute);
}

void parse_criterion(const json& js, CirclePadCriterion& criterion)
{
    readRangeList(js, "nick", criterion.nick, padRangeElement);
    readRangeList(js, "prot", criterion.prot, padRangeElement);
    readSizeList(js, "minSize", criterion.minSize, ratioKey);
    readSizeList(js, "maxSize", criterion.maxSize, ratioKey);
}

void parse_criterion(const json& js, RectangleCriterion& criterion)
{
    readRangeList(js, "nick", criterion.nick, padRangeElement);
    readRangeList(js, "prot", criterion.prot, padRangeElement);
}

void parse_criterion(const json& js, PolygonCriterion& criterion)
{
    readPolygonLimit(memberOf(js, "highFreqNick"), criterion.highFreqNick);
    readPolygonLimit(memberOf(js, "highFreqProt"), criterion.highFreqProt);
    readPolygonLimit(memberOf(js, "lowFreqNick"), criterion.lowFreqNick);
    readPolygonLimit(memberOf(js, "lowFreqProt"), criterion.lowFreqProt);
    readField(js, "etchTolerance", criterion.etchTolerance);
}

void parse_criterion(const json& js, SpacingCriterion& criterion)
{
    readField(js, "distance", criterion.distance);
}

void parse_criterion(const json& js, AnomalyColorCriterion& criterion)
{
    readAnomalyColorLimit(memberOf(js, "conductor"), criterion.conductor);
    readAnomalyColorLimit(memberOf(js, "laminate"), criterion.laminate);
}

void serialize_topology_criterion(const TopologyCriterion& criterion, json& js)
{
    writeTopologyLimit(criterion.island, "island", js);
    writeTopologyLimit(criterion.pinhole, "pinhole", js);
}

void serialize_line_criterion(const LineCriterion& criterion, json& js)
{
    writeRangeList(criterion.nick, "nick", js);
    writeRangeList(criterion.prot, "prot", js);
    writeSizeList(criterion.minSize, "minSize", lineMinSizeRatioKey, js);
    writeSizeList(criterion.maxSize, "maxSize", ratioKey, js);
    writeField(js, "minSizeAbsolute", criterion.minSizeAbsolute);
}

void serialize_circle_criterion(const CirclePadCriterion& criterion, json& js)
{
    writeRangeList(criterion.nick, "nick", js);
    writeRangeList(criterion.prot, "prot", js);
    writeSizeList(criterion.minSize, "minSize", ratioKey, js);
    writeSizeList(criterion.maxSize, "maxSize", ratioKey, js);
}

void serialize_rectangle_criterion(const RectangleCriterion& criterion, json& js)
{
    writeRangeList(criterion.nick, "nick", js);
    writeRangeList(criterion.prot, "prot", js);
}

void serialize_polygon_criterion(const PolygonCriterion& criterion, json& js)
{
    writePolygonLimit(criterion.highFreqNick, "highFreqNick", js);
    writePolygonLimit(criterion.highFreqProt, "highFreqProt", js);
    writePolygonLimit(criterion.lowFreqNick, "lowFreqNick", js);
    writePolygonLimit(criterion.lowFreqProt, "lowFreqProt", js);
    writeField(js, "etchTolerance", criterion.etchTolerance);
}

void serialize_spacing_criterion(const SpacingCriterion& criterion, json& js)
{
    writeField(js, "distance", criterion.distance);
}

void serialize_anomaly_color_criterion(const AnomalyColorCriterion& criterion, json& js)
{
    writeAnomalyColorLimit(criterion.conductor, "conductor", js);
    writeAnomalyColorLimit(criterion.laminate, "laminate", js);
}
