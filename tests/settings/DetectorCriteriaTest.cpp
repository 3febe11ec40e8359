// Detector criteria: defaults, element defaults by owning criterion, the
// reading rules for objects, lists and key variants, and the JSON writers.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/DetectorCriteria.h"

namespace {

// Float results are compared exactly, which holds because the expected literal and the stored
// value round to the same float. Length and area are not looked at, so callers that care about
// them check those two themselves.
void expectRange(const ValueRange& r, float begin, float end, float disAbsolute, float disRatio)
{
    // The flags are checked apart from the values, because a field without a value still has a
    // value member that could happen to match.
    EXPECT_TRUE(r.begin.hasValue && r.end.hasValue && r.disAbsolute.hasValue && r.disRatio.hasValue);
    EXPECT_EQ(r.begin.value, begin);
    EXPECT_EQ(r.end.value, end);
    EXPECT_EQ(r.disAbsolute.value, disAbsolute);
    EXPECT_EQ(r.disRatio.value, disRatio);
}

void expectSize(const SizeRange& s, float begin, float end, float ratio)
{
    EXPECT_EQ(s.begin.value, begin);
    EXPECT_EQ(s.end.value, end);
    EXPECT_EQ(s.ratio.value, ratio);
}

TEST(DetectorCriteriaTest, DefaultsHoldTheBuiltInLists)
{
    const LineCriterion line;
    // ASSERT rather than EXPECT: a shorter list ends the test here instead of letting the two
    // indexes below read past its end.
    ASSERT_EQ(line.nick.size(), 2u);
    expectRange(line.nick[0], 0.0f, 0.1f, 0.03f, 0.25f);
    expectRange(line.nick[1], 0.1f, 0.6f, 0.03f, 0.2f);
    // Length and area have no built-in value, which is why
    // DefaultLineCriterionWritesItsKeyVariants expects neither key in the written ranges.
    EXPECT_FALSE(line.nick[0].length.hasValue);
    EXPECT_FALSE(line.nick[0].area.hasValue);
    ASSERT_EQ(line.maxSize.size(), 2u);
    expectSize(line.maxSize[0], 0.0f, 0.1f, 0.3f);
    expectSize(line.maxSize[1], 0.1f, 0.6f, 0.2f);
    EXPECT_EQ(line.minSizeAbsolute.value, 0.05f);

    const CirclePadCriterion pad;
    expectRange(pad.prot[0], 0.0f, 0.1f, 0.03f, 0.25f);
    expectSize(pad.minSize[1], 0.1f, 0.6f, 0.2f);

    const PolygonCriterion polygon;
    EXPECT_EQ(polygon.highFreqProt.dis.value, 0.02f);
    EXPECT_EQ(polygon.lowFreqNick.dis.value, 0.04f);
    EXPECT_FALSE(polygon.lowFreqNick.length.hasValue);
    EXPECT_EQ(polygon.etchTolerance.value, 0.02f);

    EXPECT_EQ(SpacingCriterion().distance.value, 0.53f);
    const AnomalyColorCriterion color;
    EXPECT_EQ(color.laminate.threshold.value, 80);
    EXPECT_EQ(color.laminate.area.value, 2.5e-5f);
    EXPECT_EQ(TopologyCriterion().pinhole.size.value, 0.01f);
}

TEST(DetectorCriteriaTest, NewListElementsStartFromTheOwningCriterionsElementDefaults)
{
    // One text feeds three criterion types, so differing results come from the type alone. The
    // rectangle takes it too, although its full key set in EveryKeyRoundTrips is nick and prot:
    // keys a criterion does not hold are passed over.
    const json js = json::parse(R"({"nick": [{"begin": 0.25}], "minSize": [{}], "maxSize": [{}]})");
    LineCriterion line;
    CirclePadCriterion pad;
    RectangleCriterion rectangle;
    parse_criterion(js, line);
    parse_criterion(js, pad);
    parse_criterion(js, rectangle);

    ASSERT_EQ(line.nick.size(), 1u);
    // Only begin comes from the text; end 10, disAbsolute 0.03 and disRatio 0.2 are the line's
    // element defaults. They are not taken from the built-in first element that the new list
    // replaces, which would have given end 0.1 and disRatio 0.25.
    expectRange(line.nick[0], 0.25f, 10.0f, 0.03f, 0.2f);
    EXPECT_FALSE(line.nick[0].length.hasValue);
    EXPECT_FALSE(line.nick[0].area.hasValue);
    ASSERT_EQ(pad.nick.size(), 1u);
    // The same element gets 3.0 and 0.33 here where the line gets 0.03 and 0.2, so elements have
    // to be filled from the defaults of the criterion that owns the list.
    expectRange(pad.nick[0], 0.25f, 10.0f, 3.0f, 0.33f);
    ASSERT_EQ(rectangle.nick.size(), 1u);
    expectRange(rectangle.nick[0], 0.25f, 10.0f, 3.0f, 0.33f);

    ASSERT_EQ(line.minSize.size(), 1u);
    expectSize(line.minSize[0], 0.0f, 10.0f, 0.33f);
    ASSERT_EQ(pad.maxSize.size(), 1u);
    expectSize(pad.maxSize[0], 0.0f, 10.0f, 0.33f);
    EXPECT_EQ(line.prot.size(), 2u);  // no "prot" key: untouched
}

TEST(DetectorCriteriaTest, ListsAreReplacedOnlyByNonEmptyArrays)
{
    struct Case {
        const char* name;
        const char* nick;
        size_t size;
    };
    // A size of 2 means the built-in list survived: wrong types and an empty array are ignored
    // without an error, so a file cannot clear a list. Sizes 3 and 1 show that a non-empty array
    // sets the length itself instead of being merged over the two built-in elements.
    const Case cases[] = {
        {"empty array", "[]", 2}, {"object", R"({"begin": 1})", 2},      {"number", "5", 2},
        {"null", "null", 2},      {"three elements", "[{}, {}, {}]", 3}, {"one element", "[{}]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineCriterion line;
        parse_criterion(json{{"nick", json::parse(c.nick)}}, line);
        EXPECT_EQ(line.nick.size(), c.size);
    }
    // An element that is not an object is one element with the element defaults.
    LineCriterion line;
    parse_criterion(json::parse(R"({"nick": [5, {"end": 2}]})"), line);
    ASSERT_EQ(line.nick.size(), 2u);
    // Two elements is also the built-in length, so the values have to prove the replacement: end
    // is 10 here, while the built-in first element ends at 0.1.
    expectRange(line.nick[0], 0.0f, 10.0f, 0.03f, 0.2f);
    expectRange(line.nick[1], 0.0f, 2.0f, 0.03f, 0.2f);
}

TEST(DetectorCriteriaTest, SizeRatioKeyDependsOnTheList)
{
    const json js = json::parse(R"({"minSize": [{"ratio": 0.5}], "maxSize": [{"ratio": 0.5}]})");
    LineCriterion line;
    parse_criterion(js, line);
    // The result is 0.33 and not the built-in 0.3, so the list was replaced and only the unknown
    // key inside the element was skipped.
    EXPECT_EQ(line.minSize[0].ratio.value, 0.33f);  // the line's minimum sizes use "sizeRatio"
    EXPECT_EQ(line.maxSize[0].ratio.value, 0.5f);
    parse_criterion(json::parse(R"({"minSize": [{"sizeRatio": 0.75}]})"), line);
    EXPECT_EQ(line.minSize[0].ratio.value, 0.75f);

    CirclePadCriterion pad;
    parse_criterion(js, pad);
    EXPECT_EQ(pad.minSize[0].ratio.value, 0.5f);
    EXPECT_EQ(pad.maxSize[0].ratio.value, 0.5f);
}

TEST(DetectorCriteriaTest, OnlyPresentKeysOfObjectsChangeFields)
{
    struct Case {
        const char* name;
        const char* input;
        std::function<void(const TopologyCriterion&, const AnomalyColorCriterion&)> check;
    };
    // A wrong type where an object belongs is ignored without an error and leaves the defaults,
    // whereas text in place of a single number throws, as TypeErrorKeepsWhatWasReadBeforeIt shows.
    // A boolean is accepted as a number: true is taken as 1.
    const Case cases[] = {
        {"empty object", "{}",
         [](const TopologyCriterion& t, const AnomalyColorCriterion& a) {
             EXPECT_EQ(t.island.size.value, 0.01f);
             EXPECT_EQ(a.conductor.threshold.value, 80);
         }},
        {"criterion not an object", "[1, 2]",
         [](const TopologyCriterion& t, const AnomalyColorCriterion&) { EXPECT_EQ(t.island.size.value, 0.01f); }},
        {"sub-record not an object", R"({"island": 3, "conductor": "x"})",
         [](const TopologyCriterion& t, const AnomalyColorCriterion& a) {
             EXPECT_EQ(t.island.size.value, 0.01f);
             EXPECT_EQ(a.conductor.size.value, 0.01f);
         }},
        {"one key of a sub-record", R"({"island": {"size": 0.02}})",
         [](const TopologyCriterion& t, const AnomalyColorCriterion&) {
             EXPECT_EQ(t.island.size.value, 0.02f);
             // The missing area keeps its default even though its sub-record was present, and the
             // sibling pinhole is untouched: presence is decided key by key.
             EXPECT_EQ(t.island.area.value, 2.5e-5f);
             EXPECT_EQ(t.pinhole.size.value, 0.01f);
             EXPECT_EQ(t.pinhole.area.value, 2.5e-5f);
         }},
        {"fractional threshold truncates", R"({"conductor": {"threshold": 90.9}, "laminate": {"threshold": -3.7}})",
         [](const TopologyCriterion&, const AnomalyColorCriterion& a) {
             EXPECT_EQ(a.conductor.threshold.value, 90);
             EXPECT_EQ(a.laminate.threshold.value, -3);
         }},
        {"boolean reads as a number", R"({"pinhole": {"area": true}})",
         [](const TopologyCriterion& t, const AnomalyColorCriterion&) { EXPECT_EQ(t.pinhole.area.value, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TopologyCriterion topology;
        AnomalyColorCriterion color;
        parse_criterion(json::parse(c.input), topology);
        parse_criterion(json::parse(c.input), color);
        c.check(topology, color);
    }
}

TEST(DetectorCriteriaTest, TypeErrorKeepsWhatWasReadBeforeIt)
{
    SpacingCriterion spacing;
    spacing.distance = OptionalValue<float>(0.75f);
    try {
        parse_criterion(json::parse(R"({"distance": "far"})"), spacing);
        FAIL() << "no type error";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("type must be number, but is string"), std::string::npos);
    }
    EXPECT_EQ(spacing.distance.value, 0.75f);

    // nick is rebuilt up to the failing element; keys after it are not read.
    LineCriterion line;
    // The first two elements are appended before the third one's text end throws. Stored objects
    // are sorted by key, which puts minSizeAbsolute before nick, yet it stays unread, so the order
    // that counts is the parser's own and not the order of the keys.
    EXPECT_THROW(parse_criterion(json::parse(R"({"nick": [{"end": 1}, {"end": 2}, {"end": "x"}],
                                                 "minSizeAbsolute": 0.5})"),
                                 line),
                 json::type_error);
    ASSERT_EQ(line.nick.size(), 2u);
    EXPECT_EQ(line.nick[1].end.value, 2.0f);
    EXPECT_EQ(line.minSizeAbsolute.value, 0.05f);

    PolygonCriterion polygon;
    // A null number under a present key is a type error, not a missing key. By then highFreqNick
    // has been changed, so a caller that catches the error holds a partly updated record.
    EXPECT_THROW(parse_criterion(json::parse(R"({"highFreqNick": {"dis": 0.5}, "lowFreqProt": {"area": null},
                                                 "etchTolerance": 0.25})"),
                                 polygon),
                 json::type_error);
    EXPECT_EQ(polygon.highFreqNick.dis.value, 0.5f);
    EXPECT_EQ(polygon.etchTolerance.value, 0.02f);

    AnomalyColorCriterion color;
    // The number 1e10 is valid JSON but lies beyond the int range, and it is refused with the same
    // exception type as a wrong type; the threshold is not assigned.
    EXPECT_THROW(parse_criterion(json::parse(R"({"conductor": {"threshold": 1e10}})"), color), json::type_error);
    EXPECT_EQ(color.conductor.threshold.value, 80);
}

TEST(DetectorCriteriaTest, DefaultLineCriterionWritesItsKeyVariants)
{
    json js;
    serialize_line_criterion(LineCriterion(), js);
    // JSON numbers are stored as double, so a float is written with its widened value: 0.1f
    // becomes 0.10000000149011612, and a plain 0.1 here would not compare equal. 0.25 is exact in
    // both.
    const json range0 = json::parse(R"({"begin": 0.0, "end": 0.10000000149011612,
                                        "disAbsolute": 0.029999999329447746, "disRatio": 0.25})");
    const json range1 = json::parse(R"({"begin": 0.10000000149011612, "end": 0.6000000238418579,
                                        "disAbsolute": 0.029999999329447746, "disRatio": 0.20000000298023224})");
    json expected;
    expected["nick"] = {range0, range1};
    expected["prot"] = {range0, range1};
    expected["minSize"] = json::parse(R"([{"begin": 0.0, "end": 0.10000000149011612, "sizeRatio": 0.30000001192092896},
        {"begin": 0.10000000149011612, "end": 0.6000000238418579, "sizeRatio": 0.20000000298023224}])");
    expected["maxSize"] = json::parse(R"([{"begin": 0.0, "end": 0.10000000149011612, "ratio": 0.30000001192092896},
        {"begin": 0.10000000149011612, "end": 0.6000000238418579, "ratio": 0.20000000298023224}])");
    expected["minSizeAbsolute"] = 0.05000000074505806;
    EXPECT_EQ(js, expected);
}

TEST(DetectorCriteriaTest, FieldsWithoutValueWriteNothingOrNull)
{
    json spacing;
    SpacingCriterion noDistance;
    noDistance.distance = OptionalValue<float>();
    serialize_spacing_criterion(noDistance, spacing);
    // The writer touches its output only when it has a value to store, so the JSON stays null and
    // does not become an empty object.
    EXPECT_TRUE(spacing.is_null());

    json topology;
    TopologyCriterion emptyIsland;
    emptyIsland.island = TopologyLimit{OptionalValue<float>(), OptionalValue<float>()};
    serialize_topology_criterion(emptyIsland, topology);
    EXPECT_FALSE(topology.contains("island"));
    EXPECT_TRUE(topology.contains("pinhole"));

    // An element with nothing set is appended as null and reads back as element defaults.
    RectangleCriterion rectangle;
    rectangle.nick.assign(1, ValueRange{{}, {}, {}, {}, {}, {}});
    rectangle.prot.clear();
    json written;
    serialize_rectangle_criterion(rectangle, written);
    EXPECT_EQ(written, json::parse(R"({"nick": [null]})"));
    RectangleCriterion readBack;
    parse_criterion(written, readBack);
    ASSERT_EQ(readBack.nick.size(), 1u);
    expectRange(readBack.nick[0], 0.0f, 10.0f, 3.0f, 0.33f);
    // The cleared list wrote no key, so reading finds nothing to replace and the two built-in
    // elements return: an empty list does not survive a round trip.
    EXPECT_EQ(readBack.prot.size(), 2u);
}

// Every key of every criterion, with values a float holds exactly, read into a
// default record and written back, gives the same object.
TEST(DetectorCriteriaTest, EveryKeyRoundTrips)
{
    struct Case {
        const char* name;
        const char* full;
        std::function<json(const json&)> readAndWrite;
    };
    // Builds one row's function: the start record and its writer are captured by value because the
    // returned lambda outlives this call. The record's type selects the parse_criterion overload.
    const auto through = [](auto record, auto serialize) {
        return [record, serialize](const json& in) {
            auto r = record;
            parse_criterion(in, r);
            json out;
            serialize(r, out);
            return out;
        };
    };
    const Case cases[] = {
        {"topology", R"({"island": {"size": 0.5, "area": 0.25}, "pinhole": {"size": 1.5, "area": 1.25}})",
         through(TopologyCriterion(), serialize_topology_criterion)},
        {"line", R"({"nick": [{"begin": 1, "end": 2, "disAbsolute": 3, "disRatio": 4, "length": 5, "area": 6},
                             {"begin": 7, "end": 8, "disAbsolute": 9, "disRatio": 10, "length": 11, "area": 12},
                             {"begin": 13, "end": 14, "disAbsolute": 15, "disRatio": 16, "length": 17, "area": 18}],
                    "prot": [{"begin": 0.5, "end": 1.5, "disAbsolute": 2.5, "disRatio": 3.5, "length": 4.5, "area": 5.5}],
                    "minSize": [{"begin": 1, "end": 2, "sizeRatio": 3}],
                    "maxSize": [{"begin": 4, "end": 5, "ratio": 6}, {"begin": 7, "end": 8, "ratio": 9}],
                    "minSizeAbsolute": 0.125})",
         through(LineCriterion(), serialize_line_criterion)},
        {"circle pad", R"({"nick": [{"begin": 1, "end": 2, "disAbsolute": 3, "disRatio": 4, "length": 5, "area": 6}],
                          "prot": [{"begin": 7, "end": 8, "disAbsolute": 9, "disRatio": 10, "length": 11, "area": 12}],
                          "minSize": [{"begin": 1, "end": 2, "ratio": 3}],
                          "maxSize": [{"begin": 4, "end": 5, "ratio": 6}]})",
         through(CirclePadCriterion(), serialize_circle_criterion)},
        {"rectangle", R"({"nick": [{"begin": 1, "end": 2, "disAbsolute": 3, "disRatio": 4, "length": 5, "area": 6}],
                         "prot": [{"begin": 7, "end": 8, "disAbsolute": 9, "disRatio": 10, "length": 11, "area": 12}]})",
         through(RectangleCriterion(), serialize_rectangle_criterion)},
        {"polygon", R"({"highFreqNick": {"dis": 1, "length": 2, "area": 3},
                       "highFreqProt": {"dis": 4, "length": 5, "area": 6},
                       "lowFreqNick": {"dis": 7, "length": 8, "area": 9},
                       "lowFreqProt": {"dis": 10, "length": 11, "area": 12}, "etchTolerance": 13})",
         through(PolygonCriterion(), serialize_polygon_criterion)},
        {"spacing", R"({"distance": 2.75})", through(SpacingCriterion(), serialize_spacing_criterion)},
        {"anomaly color", R"({"conductor": {"threshold": 91, "size": 0.5, "area": 0.25},
                             "laminate": {"threshold": -7, "size": 1.5, "area": 1.25}})",
         through(AnomalyColorCriterion(), serialize_anomaly_color_criterion)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json full = json::parse(c.full);
        // The texts hold integers such as 1 where the record has floats that come back as 1.0; the
        // library compares numbers by value across types, so these count as equal.
        EXPECT_EQ(c.readAndWrite(full), full);
    }
    json color;
    serialize_anomaly_color_criterion(AnomalyColorCriterion(), color);
    // Because of that comparison the round trip would also accept 80.0, so the integer form of the
    // threshold needs its own check.
    EXPECT_TRUE(color["conductor"]["threshold"].is_number_integer());
}

}  // namespace
