// The one JSON-to-int conversion of the settings and the learn-stage records:
// truncation toward zero, the int range at both ends and in every JSON number
// form, and what each kind of file does with a value that is not a number.
// The records' own tests check only that each of their int fields goes
// through it.
#include "settings/JsonInteger.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/LearnStageJson.h"

TEST(JsonInteger, NumbersTruncateTowardZeroAndMustFitAnInt)
{
    struct Case {
        const char* name;
        json value;
        std::optional<int> expected;  // nullopt: refused
        bool number;                  // false: a value the learn-stage files refuse whatever the settings make of it
    };
    const Case cases[] = {
        {"integer", json::parse("640"), 640, true},
        {"negative integer", json::parse("-3"), -3, true},
        {"fraction", json::parse("2.9"), 2, true},
        {"small fraction", json::parse("1.9"), 1, true},
        {"negative fraction", json::parse("-2.9"), -2, true},
        {"negative small fraction", json::parse("-1.9"), -1, true},
        {"largest", json::parse("2147483647"), 2147483647, true},
        {"smallest", json::parse("-2147483648"), -2147483647 - 1, true},
        {"fraction below the top", json::parse("2147483647.9"), 2147483647, true},
        {"fraction above the bottom", json::parse("-2147483648.9"), -2147483647 - 1, true},
        {"unsigned in range", json(std::uint64_t{7}), 7, true},
        {"one above", json::parse("2147483648"), std::nullopt, true},
        {"one below", json::parse("-2147483649"), std::nullopt, true},
        {"beyond 32 bits", json::parse("4294967296"), std::nullopt, true},
        {"unsigned huge", json::parse("18446744073709551615"), std::nullopt, true},
        {"float huge", json::parse("1e20"), std::nullopt, true},
        {"float huge negative", json::parse("-1e20"), std::nullopt, true},
        {"float just past the top", json::parse("2147483648.0"), std::nullopt, true},
        {"float just past the bottom", json::parse("-2147483649.0"), std::nullopt, true},
        {"not a number", json(std::nan("")), std::nullopt, true},
        {"infinity", json(std::numeric_limits<double>::infinity()), std::nullopt, true},
        {"true", json(true), 1, false},
        {"false", json(false), 0, false},
        {"text", json("2"), std::nullopt, false},
        {"null", json(), std::nullopt, false},
        {"array", json::array({2}), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(lumo::toInt(c.value), *c.expected);
        } else {
            EXPECT_THROW(lumo::toInt(c.value), json::type_error);
        }
        if (c.number && c.expected) {
            EXPECT_EQ(lumo::learnstage::readInt(c.value), *c.expected);
        } else {
            EXPECT_ANY_THROW(lumo::learnstage::readInt(c.value));
        }
    }
}

// The settings loaders log this text through their reload guard.
TEST(JsonInteger, ANumberOutsideTheRangeIsNamedInTheError)
{
    try {
        lumo::toInt(json::parse("2147483648"));
        ADD_FAILURE() << "no error";
    } catch (const json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("number 2147483648 does not fit into an int"), std::string::npos)
            << error.what();
    }
}
