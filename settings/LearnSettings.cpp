// Reading, writing, loading and saving of the learn settings.
#include "settings/LearnSettings.h"

#include <utility>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/SettingsFields.h"

using lumo::memberOf;
using lumo::putSection;
using lumo::readField;
using lumo::writeField;

namespace {

// The caller passes the weight's own object, not the whole section. A key that is absent leaves
// its field as it was, so a file may change the bias alone.
void readGrayWeight(const json& js, GrayWeightSettings& weight)
{
    readField(js, "gray", weight.gray);
    readField(js, "bias", weight.bias);
}

void readColorWeight(const json& js, ColorWeightSettings& weight)
{
    readField(js, "red", weight.red);
    readField(js, "green", weight.green);
    readField(js, "blue", weight.blue);
    readField(js, "bias", weight.bias);
}

// The fields go into a local object that starts as null and is then moved under key. With neither
// field set it is still null, and the section is left out of js.
void writeGrayWeight(const GrayWeightSettings& weight, const char* key, json& js)
{
    json object;
    writeField(object, "gray", weight.gray);
    writeField(object, "bias", weight.bias);
    putSection(js, key, std::move(object));
}

// Serves both initColorWeight and defaultColorWeight; key tells them apart. The names inside the
// object must match those in readColorWeight, or a saved weight would not be read back.
void writeColorWeight(const ColorWeightSettings& weight, const char* key, json& js)
{
    json object;
    writeField(object, "red", weight.red);
    writeField(object, "green", weight.green);
    writeField(object, "blue", weight.blue);
    writeField(object, "bias", weight.bias);
    putSection(js, key, std::move(object));
}

}  // namespace

// The guard gets the record twice: its load member to judge whether the file needs reading, and
// the whole record as the untyped pointer that readLearnSettingsFile casts back. The path is kept
// in a named string so that its c_str() stays valid for the call.
bool loadLearnSettings(LearnSettings& settings, const char* folder)
{
    const std::string file_name = getLearnSettingsPath(folder);
    return loadWithLastWriteTimeChecking(file_name.c_str(), &settings.load, readLearnSettingsFile, &settings);
}

// The cast is unchecked, so data must point to a LearnSettings, as loadLearnSettings passes it. An
// unreadable file returns false before the record is copied.
bool readLearnSettingsFile(const char* path, void* data)
{
    LearnSettings& settings = *static_cast<LearnSettings*>(data);
    json js;
    if (!loadJsonFile(path, js)) return false;
    // Read over a copy, as the online settings are: a failed read keeps the
    // record's earlier contents whole.
    LearnSettings parsed = settings;
    // A type error leaves the parser as an exception, which also skips the assignment below, so
    // fields already updated in the copy are discarded with it.
    if (!parseLearnSettings(js, &parsed)) return false;
    // The copy carries the load member too, so this assignment puts back the guard data that was
    // there when the copy was made.
    settings = std::move(parsed);
    return true;
}

// Sections are read in ascending key order; the order decides which fields are
// already updated when a later key fails to convert.
bool parseLearnSettings(const json& js, LearnSettings* settings)
{
    // Without this section its seven fields keep their earlier values; the same holds for each
    // section below.
    const json& binarization = memberOf(js, "Binarization");
    readField(binarization, "relativeLowThresh", settings->binarization.relativeLowThresh);
    readField(binarization, "relativeHighThresh", settings->binarization.relativeHighThresh);
    readField(binarization, "absoluteLowThresh", settings->binarization.absoluteLowThresh);
    readField(binarization, "absoluteHighThresh", settings->binarization.absoluteHighThresh);
    readField(binarization, "laminateHighGrayLevel", settings->binarization.laminateHighGrayLevel);
    readField(binarization, "laminateLowGrayLevel", settings->binarization.laminateLowGrayLevel);
    readField(binarization, "histThresh", settings->binarization.histThresh);

    const json& colorWidth = memberOf(js, "ColorWidth");
    readField(colorWidth, "red", settings->colorWidth.red);
    readField(colorWidth, "green", settings->colorWidth.green);
    readField(colorWidth, "blue", settings->colorWidth.blue);

    // Read from the root rather than from a section, after ColorWidth and before Etch. If it fails
    // to convert, the binarization and colour width fields of this record are already updated.
    readField(js, "DrillThickness", settings->drillThickness);

    readField(memberOf(js, "Etch"), "thinLength", settings->etch.thinLength);

    const json& globalSettings = memberOf(js, "GlobalSettings");
    readField(globalSettings, "winBorder", settings->globalSettings.winBorder);
    readField(globalSettings, "border", settings->globalSettings.border);

    // This section is read before OnlineAlign, so a bad value there finds the panel thresholds
    // already updated.
    const json& panelInfo = memberOf(js, "OnlinePanelInfo");
    readField(panelInfo, "conductorThresh", settings->onlinePanelInfo.conductorThresh);
    readField(panelInfo, "laminateThresh", settings->onlinePanelInfo.laminateThresh);

    const json& onlineAlign = memberOf(js, "OnlineAlign");
    readField(onlineAlign, "highThresh", settings->onlineAlign.highThresh);
    readField(onlineAlign, "lowThresh", settings->onlineAlign.lowThresh);
    readField(onlineAlign, "lowThreshSize", settings->onlineAlign.lowThreshSize);
    readField(onlineAlign, "preOffset", settings->onlineAlign.preOffset);
    readField(onlineAlign, "matchWindowSize", settings->onlineAlign.matchWindowSize);

    const json& poa = memberOf(js, "POA");
    readField(poa, "searchSize", settings->poa.searchSize);
    readField(poa, "lengthWeight", settings->poa.lengthWeight);

    const json& registration = memberOf(js, "Registration");
    readField(registration, "refScale", settings->registration.refScale);
    readField(registration, "matchScale", settings->registration.matchScale);
    readField(registration, "uniqueThresh", settings->registration.uniqueThresh);
    readField(registration, "mismatchThresh", settings->registration.mismatchThresh);
    readField(registration, "erodeKernel", settings->registration.erodeKernel);
    readField(registration, "offsetThresh", settings->registration.offsetThresh);

    // The reference s writes straight into the caller's record; it only shortens the names.
    const json& stretching = memberOf(js, "Stretching");
    LearnSettings::Stretching& s = settings->stretching;
    readField(stretching, "mode", s.mode);
    readField(stretching, "modeOptions", s.modeOptions);
    // The three weights are objects nested inside "Stretching", so each is looked up in that
    // section and not in js.
    readGrayWeight(memberOf(stretching, "initGrayWeight"), s.initGrayWeight);
    readColorWeight(memberOf(stretching, "initColorWeight"), s.initColorWeight);
    readColorWeight(memberOf(stretching, "defaultColorWeight"), s.defaultColorWeight);
    readField(stretching, "greenMin", s.greenMin);
    readField(stretching, "greenMax", s.greenMax);
    readField(stretching, "conductGLMin", s.conductGLMin);
    readField(stretching, "conductGLMax", s.conductGLMax);
    // Reached only when every present key converted; failures show up as exceptions, not as false.
    return true;
}

bool writeLearnSettings(const LearnSettings& settings, json& js)
{
    // Clearing keeps the JSON type: null stays null and an object becomes an empty object. Pass a
    // null js if null is to mean that nothing was set.
    js.clear();

    // Each section is built in a local that starts as null and turns into an object with its first
    // stored field. It is moved into js afterwards and must not be used again.
    json binarization;
    writeField(binarization, "relativeLowThresh", settings.binarization.relativeLowThresh);
    writeField(binarization, "relativeHighThresh", settings.binarization.relativeHighThresh);
    writeField(binarization, "absoluteLowThresh", settings.binarization.absoluteLowThresh);
    writeField(binarization, "absoluteHighThresh", settings.binarization.absoluteHighThresh);
    writeField(binarization, "laminateHighGrayLevel", settings.binarization.laminateHighGrayLevel);
    writeField(binarization, "laminateLowGrayLevel", settings.binarization.laminateLowGrayLevel);
    writeField(binarization, "histThresh", settings.binarization.histThresh);
    putSection(js, "Binarization", std::move(binarization));

    json colorWidth;
    writeField(colorWidth, "red", settings.colorWidth.red);
    writeField(colorWidth, "green", settings.colorWidth.green);
    writeField(colorWidth, "blue", settings.colorWidth.blue);
    putSection(js, "ColorWidth", std::move(colorWidth));

    // Stored directly in js, matching the read from the root, so this field alone is enough to
    // turn a null js into an object.
    writeField(js, "DrillThickness", settings.drillThickness);

    json etch;
    writeField(etch, "thinLength", settings.etch.thinLength);
    putSection(js, "Etch", std::move(etch));

    json globalSettings;
    writeField(globalSettings, "winBorder", settings.globalSettings.winBorder);
    writeField(globalSettings, "border", settings.globalSettings.border);
    putSection(js, "GlobalSettings", std::move(globalSettings));

    json panelInfo;
    writeField(panelInfo, "conductorThresh", settings.onlinePanelInfo.conductorThresh);
    writeField(panelInfo, "laminateThresh", settings.onlinePanelInfo.laminateThresh);
    putSection(js, "OnlinePanelInfo", std::move(panelInfo));

    json onlineAlign;
    writeField(onlineAlign, "highThresh", settings.onlineAlign.highThresh);
    writeField(onlineAlign, "lowThresh", settings.onlineAlign.lowThresh);
    writeField(onlineAlign, "lowThreshSize", settings.onlineAlign.lowThreshSize);
    writeField(onlineAlign, "preOffset", settings.onlineAlign.preOffset);
    writeField(onlineAlign, "matchWindowSize", settings.onlineAlign.matchWindowSize);
    putSection(js, "OnlineAlign", std::move(onlineAlign));

    json poa;
    writeField(poa, "searchSize", settings.poa.searchSize);
    writeField(poa, "lengthWeight", settings.poa.lengthWeight);
    putSection(js, "POA", std::move(poa));

    json registration;
    writeField(registration, "refScale", settings.registration.refScale);
    writeField(registration, "matchScale", settings.registration.matchScale);
    writeField(registration, "uniqueThresh", settings.registration.uniqueThresh);
    writeField(registration, "mismatchThresh", settings.registration.mismatchThresh);
    writeField(registration, "erodeKernel", settings.registration.erodeKernel);
    writeField(registration, "offsetThresh", settings.registration.offsetThresh);
    putSection(js, "Registration", std::move(registration));

    // A const view of the section; the keys written from it mirror those that parseLearnSettings
    // reads.
    const LearnSettings::Stretching& s = settings.stretching;
    json stretching;
    writeField(stretching, "mode", s.mode);
    writeField(stretching, "modeOptions", s.modeOptions);
    // The nested weights must be added before stretching is moved into js below; later additions
    // would go to the emptied local and be lost.
    writeGrayWeight(s.initGrayWeight, "initGrayWeight", stretching);
    writeColorWeight(s.initColorWeight, "initColorWeight", stretching);
    writeColorWeight(s.defaultColorWeight, "defaultColorWeight", stretching);
    writeField(stretching, "greenMin", s.greenMin);
    writeField(stretching, "greenMax", s.greenMax);
    writeField(stretching, "conductGLMin", s.conductGLMin);
    writeField(stretching, "conductGLMax", s.conductGLMax);
    putSection(js, "Stretching", std::move(stretching));
    return true;
}

// The record is const, so a save does not touch its load member. The JSON is built completely in
// memory before the file is handed over for writing.
bool saveLearnSettings(const LearnSettings& settings, const char* folder)
{
    json js;
    if (!writeLearnSettings(settings, js)) return false;
    return saveJsonFile(getLearnSettingsPath(folder).c_str(), js);
}

// Tests presence only: a file that exists can still fail in loadLearnSettings, for example when
// its text is not valid JSON.
bool learnSettingsExist(const char* folder)
{
    return lumo::platform::fileExists(getLearnSettingsPath(folder).c_str());
}
