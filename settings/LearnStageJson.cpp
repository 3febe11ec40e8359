// Typed reads and writes shared by the three learn-stage result files.
#include "settings/LearnStageJson.h"

#include "settings/JsonInteger.h"

namespace lumo::learnstage {

namespace {

// The learn-stage files take numbers only: a boolean is the wrong type here,
// where the settings readers take it as 0 or 1.
const json& number(const json& value)
{
    if (!value.is_number()) {
        throw ValueError(std::string("type must be number, but is ") + value.type_name());
    }
    return value;
}

}  // namespace

const json& member(const json& object, const char* key)
{
    // at() rejects a value that is not an object as well as a missing key.
    return object.at(key);
}

const json& element(const json& array, std::size_t index) { return array.at(index); }

int readInt(const json& value) { return lumo::toInt(number(value)); }

double readDouble(const json& value) { return number(value).get<double>(); }

float readFloat(const json& value) { return static_cast<float>(readDouble(value)); }

bool readBool(const json& value)
{
    if (!value.is_boolean()) {
        throw ValueError(std::string("type must be boolean, but is ") + value.type_name());
    }
    return value.get<bool>();
}

std::string readString(const json& value)
{
    if (!value.is_string()) {
        throw ValueError(std::string("type must be string, but is ") + value.type_name());
    }
    return value.get<std::string>();
}

// Elements after the second are ignored; fewer than two throw.
cv::Point2f readPoint2f(const json& array)
{
    const float x = readFloat(element(array, 0));
    const float y = readFloat(element(array, 1));
    return cv::Point2f(x, y);
}

cv::Point readPoint(const json& array)
{
    const int x = readInt(element(array, 0));
    const int y = readInt(element(array, 1));
    return cv::Point(x, y);
}

// The field is assigned after both reads, so a bad height does not leave a new width beside the
// old height.
void readValue(const json& value, cv::Size& field)
{
    const int width = readInt(element(value, 0));
    const int height = readInt(element(value, 1));
    field = cv::Size(width, height);
}

void readValue(const json& value, cv::Vec<double, 3>& field)
{
    const double a = readDouble(element(value, 0));
    const double b = readDouble(element(value, 1));
    const double c = readDouble(element(value, 2));
    field = cv::Vec<double, 3>(a, b, c);
}

void readValue(const json& value, cv::Matx23d& field)
{
    // The index is row * 3 + column, so values[5] is row 1, column 2.
    double values[6];
    for (int i = 5; i >= 0; --i) {
        values[i] = readDouble(element(value, static_cast<std::size_t>(i)));
    }
    field = cv::Matx23d(values);
}

json pointToJson(const cv::Point2f& point) { return json::array({point.x, point.y}); }

json pointToJson(const cv::Point& point) { return json::array({point.x, point.y}); }

json toJson(const cv::Size& field) { return json::array({field.width, field.height}); }

json toJson(const cv::Vec<double, 3>& field) { return json::array({field[0], field[1], field[2]}); }

// Keeps the order that the matrix overload of readValue expects, so a written matrix reads back
// with its rows in place.
json toJson(const cv::Matx23d& field)
{
    json values = json::array();
    for (int i = 0; i < 6; ++i) values.push_back(field.val[i]);  // row by row
    return values;
}

}  // namespace lumo::learnstage
