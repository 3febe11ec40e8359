// Optional settings values: their layout, their states, and the shared rule
// by which one field is read from and written to a JSON object.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "settings/OptionalValue.h"
#include "settings/SettingsFields.h"

namespace {

// The host reads the flag first and the value after it, each naturally aligned.
TEST(OptionalValueTest, FlagComesFirstAndValueIsNaturallyAligned)
{
    // offsetof is only guaranteed to be supported for standard-layout types, so these compile-time
    // checks also underpin the offsets measured below.
    static_assert(std::is_standard_layout<OptionalValue<int>>::value, "layout is read by the host");
    static_assert(std::is_standard_layout<OptionalValue<double>>::value, "layout is read by the host");
    static_assert(std::is_standard_layout<OptionalValue<cv::Point>>::value, "layout is read by the host");
    EXPECT_EQ(offsetof(OptionalValue<int>, hasValue), 0u);
    // With the flag at offset 0, the value starts at the first multiple of its own alignment.
    // Where alignof(double) is 8, a double sits at offset 8, and the bytes between are padding.
    EXPECT_EQ(offsetof(OptionalValue<int>, value), alignof(int));
    EXPECT_EQ(offsetof(OptionalValue<float>, value), alignof(float));
    EXPECT_EQ(offsetof(OptionalValue<double>, hasValue), 0u);
    EXPECT_EQ(offsetof(OptionalValue<double>, value), alignof(double));
    EXPECT_EQ(offsetof(OptionalValue<bool>, value), 1u);
    // Points and sizes are pairs of one scalar type, so their alignment is that of the scalar and
    // not of the whole pair.
    EXPECT_EQ(offsetof(OptionalValue<cv::Point>, value), alignof(int));
    EXPECT_EQ(offsetof(OptionalValue<cv::Size>, value), alignof(int));
    EXPECT_EQ(offsetof(OptionalValue<cv::Point2f>, value), alignof(float));
    // Flag plus padding fill one double's width and the value fills the second, so nothing may be
    // added after the value.
    EXPECT_EQ(sizeof(OptionalValue<double>), 2 * sizeof(double));
}

TEST(OptionalValueTest, DefaultHoldsNoValueAndZeroValueIsAValue)
{
    // A const object without an initializer compiles only if the type initializes its own members,
    // so the 0 checked below is defined and not leftover memory.
    const OptionalValue<int> none;
    EXPECT_FALSE(none.hasValue);
    EXPECT_EQ(none.value, 0);

    const OptionalValue<std::string> noText;
    EXPECT_EQ(static_cast<std::string>(noText), "");

    const OptionalValue<float> zero(0.0f);
    EXPECT_TRUE(zero.hasValue);
    json object;
    // The writer must decide by hasValue and not by the value: 0.0 is still written, while the
    // empty field adds no key at all, not even a null. Comparing the whole object catches a stray
    // key.
    lumo::writeField(object, "zero", zero);
    lumo::writeField(object, "none", none);
    EXPECT_EQ(object, json::parse(R"({"zero": 0.0})"));
}

TEST(OptionalValueTest, PointsAndSizesApplyOnlyFromTwoEntries)
{
    struct Case {
        const char* name;
        const char* array;
        bool applied;
    };
    // Exactly two entries count. A wrong length is skipped without an exception, even when the
    // first two entries would be usable.
    const Case cases[] = {
        {"two entries", "[5, 7]", true},
        {"three entries", "[5, 7, 9]", false},
        {"one entry", "[5]", false},
        {"empty", "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = {{"p", json::parse(c.array)}};
        // The point starts at (-1, -2) so that a field left alone can be told from one reset to
        // zero. The size starts empty so that its flag shows whether anything was applied.
        OptionalValue<cv::Point> point(cv::Point(-1, -2));
        OptionalValue<cv::Size> size;
        lumo::readField(object, "p", point);
        lumo::readField(object, "p", size);
        EXPECT_EQ(point.value, c.applied ? cv::Point(5, 7) : cv::Point(-1, -2));
        EXPECT_EQ(size.hasValue, c.applied);
        if (c.applied) {
            EXPECT_EQ(size.value, cv::Size(5, 7));  // width first
        }
    }
}

TEST(OptionalValueTest, MissingKeyKeepsTheCurrentValue)
{
    OptionalValue<double> field(2.5);
    lumo::readField(json::parse(R"({"other": 1})"), "field", field);
    // A document that is no object at all, here the number 5, is treated like a missing key and
    // does not throw.
    lumo::readField(json::parse("5"), "field", field);
    EXPECT_TRUE(field.hasValue);
    EXPECT_EQ(field.value, 2.5);
}

TEST(OptionalValueTest, IntFieldsTruncateAndRejectNumbersOutsideTheIntRange)
{
    struct Case {
        const char* name;
        const char* number;
        bool fits;
        int value;
    };
    // The int conversion itself, at every edge of the range, is JsonIntegerTest's:
    // here one case of each outcome shows that an int field goes through it.
    const Case cases[] = {
        {"fraction", "2.9", true, 2},
        {"boolean", "true", true, 1},
        {"one above", "2147483648", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = json::parse(std::string(R"({"n": )") + c.number + "}");
        OptionalValue<int> field(7);
        if (c.fits) {
            lumo::readField(object, "n", field);
            EXPECT_EQ(field.value, c.value);
        } else {
            EXPECT_THROW(lumo::readField(object, "n", field), json::type_error);
            EXPECT_EQ(field.value, 7);
        }
    }
}

TEST(OptionalValueTest, WrongJsonTypesRaiseTheLibraryTypeError)
{
    struct Case {
        const char* name;
        const char* value;
    };
    // A key that is present but null is an error, unlike a missing key, which keeps the current
    // value.
    const Case cases[] = {
        {"text for a number", R"("1")"},
        {"null for a number", "null"},
        {"object for a number", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = {{"k", json::parse(c.value)}};
        OptionalValue<float> number(1.0f);
        OptionalValue<bool> flag(true);
        OptionalValue<cv::Point> point;
        EXPECT_THROW(lumo::readField(object, "k", number), json::type_error);
        EXPECT_THROW(lumo::readField(object, "k", flag), json::type_error);
        // An object in place of a pair throws, whereas an array of the wrong length is silently
        // ignored.
        EXPECT_THROW(lumo::readField(object, "k", point), json::type_error);
        EXPECT_EQ(number.value, 1.0f);
    }
    OptionalValue<bool> flag(true);
    // Plain flags are strict: the number 1 is refused here, although an int field accepts true as
    // 1.
    EXPECT_THROW(lumo::readField(json::parse(R"({"k": 1})"), "k", flag), json::type_error);
    OptionalValue<cv::Point> point;
    // The array has the right length, so it is the text in the second entry that raises the error.
    EXPECT_THROW(lumo::readField(json::parse(R"({"k": [1, "2"]})"), "k", point), json::type_error);
}

TEST(OptionalValueTest, NumberFlagIsTrueForAnythingButZero)
{
    struct Case {
        const char* value;
        bool expected;
    };
    // The comparison with zero must come before any conversion to int, or 0.5 would truncate to 0
    // and read as false.
    const Case cases[] = {{"0.5", true}, {"0", false}, {"-3", true}, {"true", true}, {"false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        OptionalValue<bool> flag;
        lumo::readFlagFromNumber(json{{"f", json::parse(c.value)}}, "f", flag);
        // A result of false still counts as a value, so the flag must be set for 0 and false too.
        EXPECT_TRUE(flag.hasValue);
        EXPECT_EQ(flag.value, c.expected);
    }
    OptionalValue<bool> flag(true);
    EXPECT_THROW(lumo::readFlagFromNumber(json::parse(R"({"f": "yes"})"), "f", flag), json::type_error);
}

TEST(OptionalValueTest, PairsAreWrittenInTheOrderTheyAreRead)
{
    json object;
    lumo::writeField(object, "point", OptionalValue<cv::Point>(cv::Point(3, -4)));
    lumo::writeField(object, "size", OptionalValue<cv::Size>(cv::Size(640, 480)));
    // 0.5 and 1.5 are exact in binary, so the floats equal the parsed doubles; a factor such as
    // 0.1f would not.
    lumo::writeField(object, "factor", OptionalValue<cv::Point2f>(cv::Point2f(0.5f, 1.5f)));
    lumo::writeField(object, "list", OptionalValue<std::vector<std::string>>({"a", "b"}));
    // Array order matters in this comparison, so writing y before x or height before width would
    // fail.
    EXPECT_EQ(object, json::parse(R"({"point": [3, -4], "size": [640, 480], "factor": [0.5, 1.5],
                                      "list": ["a", "b"]})"));
}

}  // namespace
