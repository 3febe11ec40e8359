// Typed reads and writes shared by the three learn-stage result files.
// Every key is required, so each reader throws on a missing key, a short
// array or a wrong type (json::exception or ValueError); a parser catches
// both and turns them into a failed parse. Nothing here logs.
#pragma once

#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

#include "core/JsonFile.h"

namespace lumo::learnstage {

// A value that the JSON library would accept but the field cannot hold.
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text behind a C string, empty for null.
std::string textOf(const char* text);

// <root as Windows path>\\<stageFolder>
std::string stageFolder(const char* root, const char* stageName);

// <dir>\\<name>: the stem of a result file and its images. The loaders take
// `dir` as it stands; the savers pass it through toWindowsPath first.
std::string resultFileHead(const std::string& dir, const char* name);

// ---- Reading: each throws json::exception or ValueError ----

// The value of `key`; the value must be an object that holds it.
const json& member(const json& object, const char* key);
// Element `index`; the value must be an array that long.
const json& element(const json& array, std::size_t index);

// Any JSON number; a floating one is truncated toward zero and must fit an int.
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

}  // namespace lumo::learnstage
