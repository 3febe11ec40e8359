// Stage-two learn result: its field list, and its file chain (LearnStageFile.h)
// with the two histogram images beside the JSON file.
#include "settings/LearnStageResults.h"

#include <opencv2/imgcodecs.hpp>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/LearnStageFile.h"

using namespace lumo::learnstage;

namespace {

const char kConductorHistSuffix[] = "_conductorHist1D.png";
const char kLaminateHistSuffix[] = "_laminateHist1D.png";

// A missing or undecodable image is an empty one, never a failed load. They
// are read on every request, unchanged or not, so the one-read decoder is
// used (the same pixels as cv::imread gives).
cv::Mat readHistogram(const std::string& path) { return lumo::platform::readGrayImage(path); }

bool writeHistogram(const std::string& path, const cv::Mat& image)
{
    if (image.empty()) return false;
    try {
        return lumo::platform::writeImage(path, image);
    } catch (const std::exception&) {
        // an image the encoder cannot take (for example two channels)
        return false;
    }
}

// Only ASCII letters are mapped, so any byte of the text is safe to convert.
std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

const char* colorModeName(ColorMode mode)
{
    switch (mode) {
    case ColorMode::RED_GREEN:
        return "RED_GREEN";
    case ColorMode::C3_GRAY_BIAS:
        return "C3_GRAY_BIAS";
    case ColorMode::C1_GRAY_BIAS:
        return "C1_GRAY_BIAS";
    }
    // A value outside the three: a text no reader matches, so the file stays
    // readable and a reader keeps its own mode.
    return "";
}

void parseColorMode(const json& value, ColorMode& mode)
{
    const std::string text = upperCase(readString(value));
    if (text == "RED_GREEN") {
        mode = ColorMode::RED_GREEN;
    } else if (text == "C3_GRAY_BIAS") {
        mode = ColorMode::C3_GRAY_BIAS;
    } else if (text == "C1_GRAY_BIAS") {
        mode = ColorMode::C1_GRAY_BIAS;
    }
    // any other text is no error and leaves the mode as it was
}

}  // namespace

// The colour mode is stored by its enumerator's name (see colorModeName).
static void readValue(const json& value, ColorMode& mode) { parseColorMode(value, mode); }
static json toJson(ColorMode mode) { return colorModeName(mode); }

// extraFloat is not stored; local is read before global.
template <typename R, typename Field>
static IfRecord<R, EtchSize> visitFields(R& etch, Field&& field)
{
    field("valid", etch.valid);
    field("local", etch.local);
    field("global", etch.global);
}

// extraFloat is not stored.
template <typename R, typename Field>
static IfRecord<R, ColorWeight> visitFields(R& weight, Field&& field)
{
    field("red", weight.red);
    field("green", weight.green);
    field("blue", weight.blue);
    field("bias", weight.bias);
}

template <typename R, typename Field>
static IfRecord<R, GrayWeight> visitFields(R& weight, Field&& field)
{
    field("gray", weight.gray);
    field("bias", weight.bias);
}

// Five of the members are stored; the extra ones are not.
template <typename R, typename Field>
static IfRecord<R, BinarizationParams> visitFields(R& params, Field&& field)
{
    field("laminateLowGrayLevel", params.laminateLowGrayLevel);
    field("absoluteLowThresh", params.absoluteLowThresh);
    field("laminateHighGrayLevel", params.laminateHighGrayLevel);
    field("absoluteHighThresh", params.absoluteHighThresh);
    field("conductorGrayLevel", params.conductorGrayLevel);
}

template <typename R, typename Field>
static IfRecord<R, PanelThresholds> visitFields(R& thresholds, Field&& field)
{
    field("laminateThresh", thresholds.laminateThresh);
    field("conductorThresh", thresholds.conductorThresh);
}

template <typename R, typename Field>
static IfRecord<R, HistStats> visitFields(R& stats, Field&& field)
{
    field("conductorGL", stats.conductorGL);
    field("conductorAreaPCT", stats.conductorAreaPCT);
    field("lowLaminateGL", stats.lowLaminateGL);
    field("lowLaminateAreaPCT", stats.lowLaminateAreaPCT);
    field("lowLaminateLowerGL", stats.lowLaminateLowerGL);
    field("highLaminateGL", stats.highLaminateGL);
    field("highLaminateAreaPCT", stats.highLaminateAreaPCT);
    field("highLaminateUpperGL", stats.highLaminateUpperGL);
}

template <typename R, typename Field>
static IfRecord<R, RegistrationKey> visitFields(R& key, Field&& field)
{
    field("id", key.id);
    field("refPoint", key.refPoint);
    field("onlinePoint", key.onlinePoint);
}

// An empty key list is written as null.
template <typename R, typename Field>
static IfRecord<R, RegistrationResult> visitFields(R& registration, Field&& field)
{
    field("valid", registration.valid);
    field.list("keys", registration.keys, RegistrationKey(0, cv::Point2f(0, 0), cv::Point2f(0, 0)));
}

// The histogram images are files of their own (see loadLearnStage2ResultFile);
// the reload guard (load) and the two blocks are not stored.
template <typename R, typename Field>
static IfRecord<R, LearnStage2Result> visitFields(R& r, Field&& field)
{
    field("state", r.state);
    field.section("etchSize", r.etchSize);
    field("colorMode", r.colorMode);
    field.section("colorWeight", r.colorWeight);
    field.section("grayWeight", r.grayWeight);
    field("binarizateThresh", r.binarizateThresh);
    field.section("Binarization", r.binarization);
    field.section("OnlinePanelInfo", r.panelThresholds);
    field.section("panelStats", "histStats", r.histStats);
    field("condutorRGB", r.conductorRGB);
    field("laminateRGB", r.laminateRGB);
    field.section("regisistorResult", r.registrationResult);
}

bool loadLearnStage2Result(const char* root, int ccdIndex, LearnStage2Result& result)
{
    return loadLearnStage2ResultFile(stageFolder(root, "Stage2").c_str(), ccdName(ccdIndex).c_str(), result);
}

bool loadLearnStage2ResultFile(const char* dir, const char* name, LearnStage2Result& result)
{
    const std::string head = loadedFileHead(dir, name);
    if (!loadResultFile(head, result)) return false;
    // The images have no guard of their own: they are read again on every
    // successful call, also when the JSON file was unchanged.
    result.hist.conductorHist = readHistogram(head + kConductorHistSuffix);
    result.hist.laminateHist = readHistogram(head + kLaminateHistSuffix);
    return true;
}

bool readLearnStage2ResultFile(const char* path, LearnStage2Result* result) { return readResultFile(path, *result); }
bool parseLearnStage2Result(const json& js, LearnStage2Result* result) { return parseResult(js, *result); }
bool writeLearnStage2Result(const LearnStage2Result& result, json& js) { return writeResult(result, js); }

bool saveLearnStage2Result(const char* dir, const char* name, const LearnStage2Result& result)
{
    const std::string head = savedFileHead(dir, name);
    if (!saveResultFile(head, result)) return false;
    // Nothing is rolled back: the JSON file stays when an image cannot be written.
    if (!writeHistogram(head + kConductorHistSuffix, result.hist.conductorHist)) return false;
    if (!writeHistogram(head + kLaminateHistSuffix, result.hist.laminateHist)) return false;
    return true;
}
