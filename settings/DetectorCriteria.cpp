// Defaults and field lists of the detector criteria, with their readers and
// writers through the visitors of SettingsFields.h.
#include "settings/DetectorCriteria.h"

#include "settings/SettingsFields.h"

using lumo::SettingsReader;
using lumo::SettingsWriter;

namespace {

// Sets the four limits both kinds of range element share. The length and area of the result hold
// no value, so a range made here has neither key when written unless a file supplied one.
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
// Shows in a pad or rectangle element that names only some keys: {"begin": 0.6} becomes 0.6 to 10
// with disAbsolute 3 and disRatio 0.33, while the same text in a line list gets 0.03 and 0.2.
const ValueRange padRangeElement = makeRange(0.0f, 10.0f, 3.0f, 0.33f);
const SizeRange sizeElement = makeSize(0.0f, 10.0f, 0.33f);

// The JSON name of a size element's ratio: the minimum sizes of a line
// criterion store it as "sizeRatio", every other size list as "ratio".
const char* const ratioKey = "ratio";
const char* const lineMinSizeRatioKey = "sizeRatio";

}  // namespace

// ---- Field lists, one visit function per record, fields in reading order ----

template <typename R, typename Field>
static IfRecord<R, ValueRange> visitFields(R& range, Field&& field)
{
    // These names serve reading and writing alike, so renaming one changes both directions
    // together. The order matters when a key has the wrong type: the fields listed before it are
    // already updated by then.
    field("begin", range.begin);
    field("end", range.end);
    field("disAbsolute", range.disAbsolute);
    field("disRatio", range.disRatio);
    field("length", range.length);
    field("area", range.area);
}

// The ratio's key is the owning list's: see lineMinSizeRatioKey.
template <typename R, typename Field>
static IfRecord<R, SizeRange> visitFields(R& size, Field&& field, const char* ratioName)
{
    field("begin", size.begin);
    field("end", size.end);
    field(ratioName, size.ratio);
}

// The record overloads without a ratio name have the same parameters, so only the IfRecord return
// type tells them apart. R is a const record when a serialize function starts the visit and a
// mutable one when parse_criterion does, so a body has to compile for both.
template <typename R, typename Field>
static IfRecord<R, TopologyLimit> visitFields(R& limit, Field&& field)
{
    field("size", limit.size);
    field("area", limit.area);
}

template <typename R, typename Field>
static IfRecord<R, PolygonLimit> visitFields(R& limit, Field&& field)
{
    field("dis", limit.dis);
    field("length", limit.length);
    field("area", limit.area);
}

template <typename R, typename Field>
static IfRecord<R, AnomalyColorLimit> visitFields(R& limit, Field&& field)
{
    // The threshold is an int and the other two are floats, so field has to accept both value
    // types.
    field("threshold", limit.threshold);
    field("size", limit.size);
    field("area", limit.area);
}

template <typename R, typename Field>
static IfRecord<R, TopologyCriterion> visitFields(R& criterion, Field&& field)
{
    field.section("island", criterion.island);
    field.section("pinhole", criterion.pinhole);
}

template <typename R, typename Field>
static IfRecord<R, LineCriterion> visitFields(R& criterion, Field&& field)
{
    field.list("nick", criterion.nick, lineRangeElement);
    field.list("prot", criterion.prot, lineRangeElement);
    // The only list with the other ratio key: {"sizeRatio": 0.5} here gives 0 to 10 with ratio
    // 0.5, whereas a "ratio" key in this list is not asked for and leaves 0.33.
    field.list("minSize", criterion.minSize, sizeElement, lineMinSizeRatioKey);
    field.list("maxSize", criterion.maxSize, sizeElement, ratioKey);
    field("minSizeAbsolute", criterion.minSizeAbsolute);
}

template <typename R, typename Field>
static IfRecord<R, CirclePadCriterion> visitFields(R& criterion, Field&& field)
{
    field.list("nick", criterion.nick, padRangeElement);
    field.list("prot", criterion.prot, padRangeElement);
    field.list("minSize", criterion.minSize, sizeElement, ratioKey);
    field.list("maxSize", criterion.maxSize, sizeElement, ratioKey);
}

template <typename R, typename Field>
static IfRecord<R, RectangleCriterion> visitFields(R& criterion, Field&& field)
{
    field.list("nick", criterion.nick, padRangeElement);
    field.list("prot", criterion.prot, padRangeElement);
}

template <typename R, typename Field>
static IfRecord<R, PolygonCriterion> visitFields(R& criterion, Field&& field)
{
    // By default each of the four limits holds only a dis, 0.02 for the high and 0.04 for the low
    // frequency pair. Length and area stay without a value until a file sets them.
    field.section("highFreqNick", criterion.highFreqNick);
    field.section("highFreqProt", criterion.highFreqProt);
    field.section("lowFreqNick", criterion.lowFreqNick);
    field.section("lowFreqProt", criterion.lowFreqProt);
    field("etchTolerance", criterion.etchTolerance);
}

template <typename R, typename Field>
static IfRecord<R, SpacingCriterion> visitFields(R& criterion, Field&& field)
{
    field("distance", criterion.distance);
}

template <typename R, typename Field>
static IfRecord<R, AnomalyColorCriterion> visitFields(R& criterion, Field&& field)
{
    field.section("conductor", criterion.conductor);
    field.section("laminate", criterion.laminate);
}

// Builds the list from literals and not from the element constants above, so a static criterion in
// another source file gets the right values even if it is made before those constants are. The two
// ranges meet at 0.1 and end at 0.6. A non-empty array in a file replaces both, so an array of one
// element leaves one range.
std::vector<ValueRange> defaultRangeList()
{
    return {makeRange(0.0f, 0.1f, 0.03f, 0.25f), makeRange(0.1f, 0.6f, 0.03f, 0.2f)};
}

std::vector<SizeRange> defaultSizeList() { return {makeSize(0.0f, 0.1f, 0.3f), makeSize(0.1f, 0.6f, 0.2f)}; }

// The reader is a temporary that lives until the visit returns. The criterion's type picks the
// overload here and then the field list.
void parse_criterion(const json& js, TopologyCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, LineCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, CirclePadCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, RectangleCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, PolygonCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, SpacingCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void parse_criterion(const json& js, AnomalyColorCriterion& criterion) { visitFields(criterion, SettingsReader{js}); }

void serialize_topology_criterion(const TopologyCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}

void serialize_line_criterion(const LineCriterion& criterion, json& js) { visitFields(criterion, SettingsWriter{js}); }

void serialize_circle_criterion(const CirclePadCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}

void serialize_rectangle_criterion(const RectangleCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}

// A default criterion writes a dis for each section and etchTolerance, with no length or area.
// Widening shows in the numbers: 0.02f goes out as about 0.01999999955.
void serialize_polygon_criterion(const PolygonCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}

void serialize_spacing_criterion(const SpacingCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}

void serialize_anomaly_color_criterion(const AnomalyColorCriterion& criterion, json& js)
{
    visitFields(criterion, SettingsWriter{js});
}
