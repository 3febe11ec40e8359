// Typed reads and writes shared by the three learn-stage result files.
// Every key is required, so each reader throws on a missing key, a short
// array or a wrong type (json::exception or ValueError); a parser catches
// both and turns them into a failed parse. Nothing here logs.
//
// A result record states its fields once, as a visit function that hands each
// field with its key, in reading order, to a visitor; ResultReader and
// ResultWriter below are the two visitors. Each field is assigned as soon as
// it is read, so a failure keeps what came before it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/JsonFile.h"
#include "core/RecordFields.h"

namespace lumo::learnstage {

// A value that the JSON library would accept but the field cannot hold.
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Reading: each throws json::exception or ValueError ----

// The value of `key`; the value must be an object that holds it.
const json& member(const json& object, const char* key);
// Element `index`; the value must be an array that long.
const json& element(const json& array, std::size_t index);

// Any JSON number, converted as the settings convert an int (toInt); a
// boolean is refused.
int readInt(const json& value);
float readFloat(const json& value);
double readDouble(const json& value);
// Only a JSON boolean.
bool readBool(const json& value);
std::string readString(const json& value);

// Elements 0 and 1 as x and y.
cv::Point2f readPoint2f(const json& array);
cv::Point readPoint(const json& array);

// ---- Writing ----

json pointToJson(const cv::Point2f& point);
json pointToJson(const cv::Point& point);

// ---- One field of a result: its stored form ----
// A record's own kinds (an enumeration stored by name) join by overloading
// readValue and toJson beside their visit functions.

inline void readValue(const json& value, int& field) { field = readInt(value); }
inline void readValue(const json& value, float& field) { field = readFloat(value); }
inline void readValue(const json& value, double& field) { field = readDouble(value); }
inline void readValue(const json& value, bool& field) { field = readBool(value); }
inline void readValue(const json& value, cv::Point2f& field) { field = readPoint2f(value); }
inline void readValue(const json& value, cv::Point& field) { field = readPoint(value); }
// [width, height]
void readValue(const json& value, cv::Size& field);
// Three numbers.
void readValue(const json& value, cv::Vec<double, 3>& field);
// Six numbers row by row. The last is read first, so a short array fails at
// once; the matrix changes only after all six have been read.
void readValue(const json& value, cv::Matx23d& field);

inline json toJson(int field) { return field; }
inline json toJson(float field) { return field; }
inline json toJson(double field) { return field; }
inline json toJson(bool field) { return field; }
inline json toJson(const cv::Point2f& field) { return pointToJson(field); }
inline json toJson(const cv::Point& field) { return pointToJson(field); }
json toJson(const cv::Size& field);
json toJson(const cv::Vec<double, 3>& field);
json toJson(const cv::Matx23d& field);

// ---- The two visitors of a record's visit function ----

struct ResultReader {
    const json& object;

    template <typename T>
    void operator()(const char* key, T& field)
    {
        readValue(member(object, key), field);
    }

    template <typename Section>
    void section(const char* key, Section& section)
    {
        visitFields(section, ResultReader{member(object, key)});
    }

    // A sub-object two levels down, under key, then innerKey.
    template <typename Section>
    void section(const char* key, const char* innerKey, Section& section)
    {
        visitFields(section, ResultReader{member(member(object, key), innerKey)});
    }

    // The list is emptied first; null (what an empty list is written as)
    // reads as empty. Each element starts from element and is appended once
    // all its keys are read, so a failing element keeps those before it.
    template <typename Element>
    void list(const char* key, std::vector<Element>& list, const Element& element)
    {
        list.clear();
        const json& value = member(object, key);
        if (value.is_null()) return;
        if (!value.is_array()) throw ValueError(std::string("type must be array, but is ") + value.type_name());
        for (const json& entry : value) {
            Element read = element;
            visitFields(read, ResultReader{entry});
            list.push_back(read);
        }
    }
};

// Every field is written; object is not cleared first.
struct ResultWriter {
    json& object;

    template <typename T>
    void operator()(const char* key, const T& field)
    {
        object[key] = toJson(field);
    }

    template <typename Section>
    void section(const char* key, const Section& section)
    {
        visitFields(section, ResultWriter{object[key]});
    }

    template <typename Section>
    void section(const char* key, const char* innerKey, const Section& section)
    {
        visitFields(section, ResultWriter{object[key][innerKey]});
    }

    // An empty list is written as null: the array is made with its first element.
    template <typename Element>
    void list(const char* key, const std::vector<Element>& list, const Element& /*element*/)
    {
        json written;
        for (const Element& value : list) {
            json entry;
            visitFields(value, ResultWriter{entry});
            written.push_back(entry);
        }
        object[key] = written;
    }
};

}  // namespace lumo::learnstage
