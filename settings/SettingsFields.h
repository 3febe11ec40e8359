// Reading and writing one optional settings field in a JSON object. Every
// settings reader follows the same rule: a field changes, flag and value
// together, only when the object holds its key; a writer emits a key only for a
// field that holds a value. Conversions are the JSON library's typed ones, so a
// value of the wrong JSON type raises its type error and ends the read.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "core/JsonFile.h"
#include "settings/OptionalValue.h"

namespace lumo {

// The member under key, or a null value when object is not an object or lacks
// the key. A null holds no key, so a missing or non-object section reads nothing.
const json& memberOf(const json& object, const char* key);

// A JSON number as an int: fractions are truncated toward zero, a boolean reads
// as 0 or 1. A number outside the int range raises a type error instead of
// being converted with an undefined result.
int toInt(const json& value);

// Reading: each sets the field only when object holds key.
void readField(const json& object, const char* key, OptionalValue<bool>& field);
void readField(const json& object, const char* key, OptionalValue<int>& field);
void readField(const json& object, const char* key, OptionalValue<float>& field);
void readField(const json& object, const char* key, OptionalValue<double>& field);
void readField(const json& object, const char* key, OptionalValue<std::string>& field);
void readField(const json& object, const char* key, OptionalValue<std::vector<std::string>>& field);
// Points and sizes are arrays of integers, applied only when exactly two long.
void readField(const json& object, const char* key, OptionalValue<cv::Point>& field);
void readField(const json& object, const char* key, OptionalValue<cv::Size>& field);
// A flag stored as a number: true for anything but 0 (JSON true and false pass as 1 and 0).
void readFlagFromNumber(const json& object, const char* key, OptionalValue<bool>& field);

// Writing: each sets object[key] only when the field holds a value; a null
// object becomes an object with its first written key.
void writeField(json& object, const char* key, const OptionalValue<bool>& field);
void writeField(json& object, const char* key, const OptionalValue<int>& field);
void writeField(json& object, const char* key, const OptionalValue<float>& field);
void writeField(json& object, const char* key, const OptionalValue<double>& field);
void writeField(json& object, const char* key, const OptionalValue<std::string>& field);
void writeField(json& object, const char* key, const OptionalValue<std::vector<std::string>>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Point>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Size>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Point2f>& field);

// Stores a written sub-object under key unless nothing was written into it,
// so that a section without any set field does not appear.
void putSection(json& parent, const char* key, json&& section);

}  // namespace lumo
