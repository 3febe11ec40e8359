// The reference-data load of one reference folder, the last step of a mode's
// reference chain: a reload guard over nine of the stream images, the version
// check (3.19.x only), the decode by lumo::ReferenceWindowPersistor, the
// check and trim of the decoded data, the conversion into pixel units and the
// labelling of the conductor lines. Every log line carries the tag
// "loadReferenceData".
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ConvertedReferenceData.h"
#include "ReferenceLoader/ReferenceData.h"

// Brings referenceData up to date with the folder ("/"-separated); panelImage
// is the binarised panel image of the same reference record. True when
// referenceData holds the conversion of the folder as of the guarded files'
// current write times; an unchanged folder costs nine status and nine time
// queries and reads nothing.
//
// The conversion goes into a fresh record that replaces the old one only when
// conversion and labelling both succeeded: a failing pass leaves the earlier
// converted data whole, with its guard saying not loaded. Errors of the
// conversion and the labelling are logged and pass to the caller.
bool loadReferenceData(const char* folder, ConvertedReferenceData& referenceData, cv::Mat& panelImage);

// The nine files of a reference folder (in the Windows form that the guard
// logs) whose status and write time the guard queries, in the guard's order.
std::vector<std::string> guardedReferenceFiles(const std::string& folder);

// Refuses a scale of 0 (no usable panel information); otherwise drops the
// last control point of every contour whose list ends on its first point.
bool prepareRefData(ReferenceData& refData);
