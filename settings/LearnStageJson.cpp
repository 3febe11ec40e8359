// Typed reads and writes shared by the three learn-stage result files.
#include "settings/LearnStageJson.h"

#include <cstdint>
#include <limits>

#include "core/StationFolders.h"

namespace lumo::learnstage {

// The folders and file names of the stage files: a pair of backslashes joins them.
const char kSeparator[] = "\\\\";

// Building a std::string from a null pointer is undefined, so null is turned into empty text
// before it gets that far.
std::string textOf(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// Only root is converted and may be null. The stage name is appended as it stands and must not be
// null.
std::string stageFolder(const char* root, const char* stageName)
{
    return toWindowsPath(textOf(root).c_str()) + kSeparator + stageName;
}

std::string resultFileHead(const std::string& dir, const char* name)
{
    return dir + kSeparator + textOf(name);
}

const json& member(const json& object, const char* key)
{
    // at() rejects a value that is not an object as well as a missing key.
    return object.at(key);
}

// at() throws on an index past the end and on a value that is not an array. The reference points
// into the document and lives no longer than it.
const json& element(const json& array, std::size_t index)
{
    return array.at(index);
}

int readInt(const json& value)
{
    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    // The unsigned case must come first, because is_number_integer() is also true for unsigned
    // values. Read as int64, 18446744073709551615 would turn into -1 and pass the range test.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(highest)) {
            throw ValueError("number does not fit an int");
        }
        return static_cast<int>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < lowest || number > highest) throw ValueError("number does not fit an int");
        return static_cast<int>(number);
    }
    if (value.is_number_float()) {
        // Truncation toward zero keeps any value strictly between these bounds in range;
        // converting a double outside them to int would be undefined.
        const double number = value.get<double>();
        // The bounds are exclusive at -2147483649 and 2147483648, so 2147483647.9 passes and
        // becomes 2147483647, while 2147483648.0 throws. The negated test also refuses NaN, for
        // which both comparisons are false.
        if (!(number > static_cast<double>(lowest) - 1.0 && number < static_cast<double>(highest) + 1.0)) {
            throw ValueError("number does not fit an int");
        }
        return static_cast<int>(number);
    }
    throw ValueError(std::string("type must be number, but is ") + value.type_name());
}

// Whole numbers are accepted as well, so 3 reads as 3.0; a string, a boolean or null throws.
double readDouble(const json& value)
{
    if (!value.is_number()) {
        throw ValueError(std::string("type must be number, but is ") + value.type_name());
    }
    return value.get<double>();
}

// Shares the type check of readDouble, then narrows: 0.1 becomes the nearest float.
float readFloat(const json& value)
{
    return static_cast<float>(readDouble(value));
}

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

// A float widens to the JSON number type without loss, so readPoint2f gets the same float back
// from the value stored here.
json pointToJson(const cv::Point2f& point)
{
    return json::array({point.x, point.y});
}

json pointToJson(const cv::Point& point)
{
    return json::array({point.x, point.y});
}

json toJson(const cv::Size& field)
{
    return json::array({field.width, field.height});
}

json toJson(const cv::Vec<double, 3>& field)
{
    return json::array({field[0], field[1], field[2]});
}

// Keeps the order that the matrix overload of readValue expects, so a written matrix reads back
// with its rows in place.
json toJson(const cv::Matx23d& field)
{
    json values = json::array();
    for (int i = 0; i < 6; ++i) values.push_back(field.val[i]);  // row by row
    return values;
}

}  // namespace lumo::learnstage
