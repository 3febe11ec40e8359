// Typed reading and writing of single optional settings fields, and the rank
// options of the online settings.
#include "settings/SettingsFields.h"

namespace lumo {
namespace {

// The static lets memberOf return this by reference: the null outlives every call, and all missing
// members share it.
const json& nullValue()
{
    static const json value;
    return value;
}

// Reads an array of integers; a value that is not an array raises the type error.
std::vector<int> toIntList(const json& value)
{
    // The check is needed because the loop below would accept other types too: a lone 5 iterates
    // once as itself, an object yields its values and null yields nothing.
    if (!value.is_array()) {
        throw json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    }
    std::vector<int> list;
    list.reserve(value.size());
    for (const json& entry : value) list.push_back(toInt(entry));
    return list;
}

}  // namespace

const json& memberOf(const json& object, const char* key)
{
    // find gives end() on a value that is not an object, so no type check comes first; the const
    // operator[] must not be used with an absent key.
    const auto it = object.find(key);
    return it != object.end() ? *it : nullValue();
}

void readField(const json& object, const char* key, OptionalValue<bool>& field)
{
    // Presence alone decides: a key holding null is still converted and raises the type error. The
    // conversion finishes before the assignment, so a failure leaves flag and value as they were.
    const auto it = object.find(key);
    if (it != object.end()) field = OptionalValue<bool>(it->get<bool>());
}

void readField(const json& object, const char* key, OptionalValue<int>& field)
{
    const auto it = object.find(key);
    if (it != object.end()) field = OptionalValue<int>(toInt(*it));
}

void readField(const json& object, const char* key, OptionalValue<float>& field)
{
    const auto it = object.find(key);
    // Unlike the double overload, the library's float conversion also takes JSON true and false,
    // as 1 and 0.
    if (it != object.end()) field = OptionalValue<float>(it->get<float>());
}

void readField(const json& object, const char* key, OptionalValue<double>& field)
{
    const auto it = object.find(key);
    if (it != object.end()) field = OptionalValue<double>(it->get<double>());
}

void readField(const json& object, const char* key, OptionalValue<std::string>& field)
{
    const auto it = object.find(key);
    if (it != object.end()) field = OptionalValue<std::string>(it->get<std::string>());
}

void readField(const json& object, const char* key, OptionalValue<std::vector<std::string>>& field)
{
    const auto it = object.find(key);
    if (it != object.end()) field = OptionalValue<std::vector<std::string>>(it->get<std::vector<std::string>>());
}

void readField(const json& object, const char* key, OptionalValue<cv::Point>& field)
{
    const auto it = object.find(key);
    if (it == object.end()) return;
    const std::vector<int> a = toIntList(*it);
    // Elements are converted before the length is tested, so a bad element can raise even in a
    // list of the wrong length. [3, 4] sets the point, while [3, 4, 5] leaves the field alone
    // without an error.
    if (a.size() == 2) field = OptionalValue<cv::Point>(cv::Point(a[0], a[1]));
}

void readField(const json& object, const char* key, OptionalValue<cv::Size>& field)
{
    const auto it = object.find(key);
    if (it == object.end()) return;
    const std::vector<int> a = toIntList(*it);
    if (a.size() == 2) field = OptionalValue<cv::Size>(cv::Size(a[0], a[1]));
}

void readFlagFromNumber(const json& object, const char* key, OptionalValue<bool>& field)
{
    const auto it = object.find(key);
    // Accepting booleans here is what lets a flag that writeField stored as true or false be read
    // back. The test follows narrowing to float: 0.5 is true, 1e-50 becomes 0 and reads as false.
    if (it != object.end()) field = OptionalValue<bool>(it->get<float>() != 0.0f);
}

void writeField(json& object, const char* key, const OptionalValue<bool>& field)
{
    // The test must precede object[key], which would create the key by itself; an untouched object
    // stays null, and putSection relies on that.
    if (field.hasValue) object[key] = field.value;
}

void writeField(json& object, const char* key, const OptionalValue<int>& field)
{
    if (field.hasValue) object[key] = field.value;
}

void writeField(json& object, const char* key, const OptionalValue<float>& field)
{
    // Widened to double, as the JSON library stores every floating number.
    if (field.hasValue) object[key] = static_cast<double>(field.value);
}

void writeField(json& object, const char* key, const OptionalValue<double>& field)
{
    if (field.hasValue) object[key] = field.value;
}

void writeField(json& object, const char* key, const OptionalValue<std::string>& field)
{
    if (field.hasValue) object[key] = field.value;
}

void writeField(json& object, const char* key, const OptionalValue<std::vector<std::string>>& field)
{
    if (field.hasValue) object[key] = field.value;
}

void writeField(json& object, const char* key, const OptionalValue<cv::Point>& field)
{
    // Two integers in braces become a JSON array, the form toIntList expects.
    if (field.hasValue) object[key] = {field.value.x, field.value.y};
}

void writeField(json& object, const char* key, const OptionalValue<cv::Size>& field)
{
    if (field.hasValue) object[key] = {field.value.width, field.value.height};
}

void writeField(json& object, const char* key, const OptionalValue<cv::Point2f>& field)
{
    if (field.hasValue) {
        object[key] = {static_cast<double>(field.value.x), static_cast<double>(field.value.y)};
    }
}

void putSection(json& parent, const char* key, json&& section)
{
    // Nested sections collapse the same way: a parent whose sections were all null stays null
    // itself.
    if (!section.is_null()) parent[key] = std::move(section);
}

void readRankOptions(const json& object, const char* key, RankOptions& ranks)
{
    const auto it = object.find(key);
    if (it == object.end()) return;
    // Replaced, not merged: a file that brings rank options brings all of them.
    ranks.clear();
    // With no names left, readCriterions finds nothing to walk, so criteria read afterwards keep
    // their values.
    if (!it->is_object()) return;
    for (auto member = it->begin(); member != it->end(); ++member) {
        // An id that fails to convert leaves the map with only the names stored before it, the old
        // ones being gone already.
        ranks[member.key()] = toInt(member.value());
    }
}

const std::string* firstRankName(const RankOptions& ranks, int id)
{
    for (const auto& rank : ranks) {
        // The pointer refers to the key inside ranks and is valid only while that entry exists.
        // With "critical" and "major" both at 1, id 1 gives "critical".
        if (rank.second == id) return &rank.first;
    }
    return nullptr;
}

}  // namespace lumo
