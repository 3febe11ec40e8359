// Stage-two learn result: load chain with its two histogram images, parser,
// writer and saver.
#include "settings/LearnStageResults.h"

#include <utility>

#include <opencv2/imgcodecs.hpp>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/LearnStageJson.h"

using namespace lumo::learnstage;

namespace {

const char kConductorHistSuffix[] = "_conductorHist1D.png";
const char kLaminateHistSuffix[] = "_laminateHist1D.png";

bool loadStage2(const char* path, void* data)
{
    return readLearnStage2ResultFile(path, static_cast<LearnStage2Result*>(data));
}

// A missing or undecodable image is an empty one, never a failed load.
cv::Mat readHistogram(const std::string& path)
{
    return lumo::platform::readImage(path, cv::IMREAD_GRAYSCALE);
}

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
    case ColorMode::RED_GREEN: return "RED_GREEN";
    case ColorMode::C3_GRAY_BIAS: return "C3_GRAY_BIAS";
    case ColorMode::C1_GRAY_BIAS: return "C1_GRAY_BIAS";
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

cv::Vec<double, 3> readTriple(const json& array)
{
    const double a = readDouble(element(array, 0));
    const double b = readDouble(element(array, 1));
    const double c = readDouble(element(array, 2));
    return cv::Vec<double, 3>(a, b, c);
}

void parseEtchSize(const json& js, EtchSize& etch)
{
    etch.valid = readBool(member(js, "valid"));
    etch.local = readFloat(member(js, "local"));
    etch.global = readFloat(member(js, "global"));
}

void parseColorWeight(const json& js, ColorWeight& weight)
{
    weight.red = readFloat(member(js, "red"));
    weight.green = readFloat(member(js, "green"));
    weight.blue = readFloat(member(js, "blue"));
    weight.bias = readFloat(member(js, "bias"));
}

void parseGrayWeight(const json& js, GrayWeight& weight)
{
    weight.gray = readFloat(member(js, "gray"));
    weight.bias = readFloat(member(js, "bias"));
}

void parseBinarization(const json& js, BinarizationParams& params)
{
    params.laminateLowGrayLevel = readDouble(member(js, "laminateLowGrayLevel"));
    params.absoluteLowThresh = readDouble(member(js, "absoluteLowThresh"));
    params.laminateHighGrayLevel = readDouble(member(js, "laminateHighGrayLevel"));
    params.absoluteHighThresh = readDouble(member(js, "absoluteHighThresh"));
    params.conductorGrayLevel = readDouble(member(js, "conductorGrayLevel"));
}

void parsePanelThresholds(const json& js, PanelThresholds& thresholds)
{
    thresholds.laminateThresh = readDouble(member(js, "laminateThresh"));
    thresholds.conductorThresh = readDouble(member(js, "conductorThresh"));
}

void parseHistStats(const json& js, HistStats& stats)
{
    stats.conductorGL = readInt(member(js, "conductorGL"));
    stats.conductorAreaPCT = readDouble(member(js, "conductorAreaPCT"));
    stats.lowLaminateGL = readInt(member(js, "lowLaminateGL"));
    stats.lowLaminateAreaPCT = readDouble(member(js, "lowLaminateAreaPCT"));
    stats.lowLaminateLowerGL = readInt(member(js, "lowLaminateLowerGL"));
    stats.highLaminateGL = readInt(member(js, "highLaminateGL"));
    stats.highLaminateAreaPCT = readDouble(member(js, "highLaminateAreaPCT"));
    stats.highLaminateUpperGL = readInt(member(js, "highLaminateUpperGL"));
}

RegistrationKey parseRegistrationKey(const json& js)
{
    const int id = readInt(member(js, "id"));
    const json& ref = member(js, "refPoint");
    const float refY = readFloat(element(ref, 1));
    const float refX = readFloat(element(ref, 0));
    const json& online = member(js, "onlinePoint");
    const float onlineY = readFloat(element(online, 1));
    const float onlineX = readFloat(element(online, 0));
    return RegistrationKey(id, cv::Point2f(onlineX, onlineY), cv::Point2f(refX, refY));
}

void parseRegistrationResult(const json& js, RegistrationResult& registration)
{
    registration.valid = readBool(member(js, "valid"));
    registration.keys.clear();
    // An empty list is written as null; a failing element keeps those before it.
    const json& keys = member(js, "keys");
    if (keys.is_null()) return;
    if (!keys.is_array()) {
        throw ValueError(std::string("type must be array, but is ") + keys.type_name());
    }
    for (const json& key : keys) {
        registration.keys.push_back(parseRegistrationKey(key));
    }
}

}  // namespace

bool loadLearnStage2Result(const char* root, int ccdIndex, LearnStage2Result& result)
{
    const std::string rootPath = stageFolder(root, "Stage2");
    const std::string label = ccdName(ccdIndex);
    return loadLearnStage2ResultFile(rootPath.c_str(), label.c_str(), result);
}

bool loadLearnStage2ResultFile(const char* dir, const char* name, LearnStage2Result& result)
{
    const std::string fileNameHead = resultFileHead(textOf(dir), name);
    const std::string fileName = fileNameHead + ".json";
    if (!loadWithLastWriteTimeChecking(fileName.c_str(), &result.load, loadStage2, &result)) {
        return false;
    }
    // The images have no guard of their own: they are read again on every
    // successful call, also when the JSON file was unchanged.
    result.hist.conductorHist = readHistogram(fileNameHead + kConductorHistSuffix);
    result.hist.laminateHist = readHistogram(fileNameHead + kLaminateHistSuffix);
    return true;
}

bool readLearnStage2ResultFile(const char* path, LearnStage2Result* result)
{
    json js;
    if (!loadJsonFile(path, js)) return false;
    // Parsed into a copy: a failed parse leaves the record as it was.
    LearnStage2Result parsed = *result;
    if (!parseLearnStage2Result(js, &parsed)) return false;
    *result = std::move(parsed);
    return true;
}

bool parseLearnStage2Result(const json& js, LearnStage2Result* result)
{
    // Each field is assigned as soon as it is read, so a failure keeps what came before it.
    try {
        result->state = readInt(member(js, "state"));
        parseEtchSize(member(js, "etchSize"), result->etchSize);
        parseColorMode(member(js, "colorMode"), result->colorMode);
        parseColorWeight(member(js, "colorWeight"), result->colorWeight);
        parseGrayWeight(member(js, "grayWeight"), result->grayWeight);
        result->binarizateThresh = readFloat(member(js, "binarizateThresh"));
        parseBinarization(member(js, "Binarization"), result->binarization);
        parsePanelThresholds(member(js, "OnlinePanelInfo"), result->panelThresholds);
        parseHistStats(member(member(js, "panelStats"), "histStats"), result->histStats);
        result->conductorRGB = readTriple(member(js, "condutorRGB"));
        result->laminateRGB = readTriple(member(js, "laminateRGB"));
        parseRegistrationResult(member(js, "regisistorResult"), result->registrationResult);
        return true;
    } catch (const json::exception&) {
    } catch (const ValueError&) {
    }
    result->state = 0;
    return false;
}

bool writeLearnStage2Result(const LearnStage2Result& result, json& js)
{
    js["state"] = result.state;

    json& etch = js["etchSize"];
    etch["valid"] = result.etchSize.valid;
    etch["global"] = result.etchSize.global;
    etch["local"] = result.etchSize.local;

    js["colorMode"] = colorModeName(result.colorMode);

    json& color = js["colorWeight"];
    color["red"] = result.colorWeight.red;
    color["green"] = result.colorWeight.green;
    color["blue"] = result.colorWeight.blue;
    color["bias"] = result.colorWeight.bias;

    json& gray = js["grayWeight"];
    gray["gray"] = result.grayWeight.gray;
    gray["bias"] = result.grayWeight.bias;

    js["binarizateThresh"] = result.binarizateThresh;

    json& binarization = js["Binarization"];
    binarization["absoluteLowThresh"] = result.binarization.absoluteLowThresh;
    binarization["absoluteHighThresh"] = result.binarization.absoluteHighThresh;
    binarization["laminateLowGrayLevel"] = result.binarization.laminateLowGrayLevel;
    binarization["laminateHighGrayLevel"] = result.binarization.laminateHighGrayLevel;
    binarization["conductorGrayLevel"] = result.binarization.conductorGrayLevel;

    json& panel = js["OnlinePanelInfo"];
    panel["laminateThresh"] = result.panelThresholds.laminateThresh;
    panel["conductorThresh"] = result.panelThresholds.conductorThresh;

    const HistStats& stats = result.histStats;
    json& hist = js["panelStats"]["histStats"];
    hist["conductorGL"] = stats.conductorGL;
    hist["conductorAreaPCT"] = stats.conductorAreaPCT;
    hist["lowLaminateGL"] = stats.lowLaminateGL;
    hist["lowLaminateAreaPCT"] = stats.lowLaminateAreaPCT;
    hist["lowLaminateLowerGL"] = stats.lowLaminateLowerGL;
    hist["highLaminateGL"] = stats.highLaminateGL;
    hist["highLaminateAreaPCT"] = stats.highLaminateAreaPCT;
    hist["highLaminateUpperGL"] = stats.highLaminateUpperGL;

    const cv::Vec<double, 3>& c = result.conductorRGB;
    const cv::Vec<double, 3>& l = result.laminateRGB;
    js["condutorRGB"] = json::array({c[0], c[1], c[2]});
    js["laminateRGB"] = json::array({l[0], l[1], l[2]});

    // "keys" starts as null and becomes an array with its first element, so an
    // empty list is written as null (which the reader takes as empty).
    json& registration = js["regisistorResult"];
    registration["valid"] = result.registrationResult.valid;
    json keys;
    for (const RegistrationKey& key : result.registrationResult.keys) {
        json entry;
        entry["id"] = key.id;
        entry["onlinePoint"] = pointToJson(key.onlinePoint);
        entry["refPoint"] = pointToJson(key.refPoint);
        keys.push_back(entry);
    }
    registration["keys"] = keys;
    return true;
}

bool saveLearnStage2Result(const char* dir, const char* name, const LearnStage2Result& result)
{
    const std::string fileNameHead = resultFileHead(toWindowsPath(dir), name);
    json js;
    if (!writeLearnStage2Result(result, js)) return false;
    if (!saveJsonFile((fileNameHead + ".json").c_str(), js)) return false;
    // Nothing is rolled back: the JSON file stays when an image cannot be written.
    if (!writeHistogram(fileNameHead + kConductorHistSuffix, result.hist.conductorHist)) return false;
    if (!writeHistogram(fileNameHead + kLaminateHistSuffix, result.hist.laminateHist)) return false;
    return true;
}
