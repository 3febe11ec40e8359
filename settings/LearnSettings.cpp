// Reading, writing, loading and saving of the learn settings.
#include "settings/LearnSettings.h"

#include <utility>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/SettingsFields.h"
#include "settings/SharedSettingsSections.h"

using lumo::SettingsReader;
using lumo::SettingsWriter;
using Learn = LearnSettings;

// ---- Field lists, one visit function per section, fields in reading order ----

template <typename S, typename Field>
static IfRecord<S, GrayWeightSettings> visitFields(S& s, Field&& field)
{
    field("gray", s.gray);
    field("bias", s.bias);
}

template <typename S, typename Field>
static IfRecord<S, ColorWeightSettings> visitFields(S& s, Field&& field)
{
    field("red", s.red);
    field("green", s.green);
    field("blue", s.blue);
    field("bias", s.bias);
}

template <typename S, typename Field>
static IfRecord<S, Learn::Binarization> visitFields(S& s, Field&& field)
{
    visitBinarizationThresholds(s, field);
}

template <typename S, typename Field>
static IfRecord<S, Learn::ColorWidth> visitFields(S& s, Field&& field)
{
    field("red", s.red);
    field("green", s.green);
    field("blue", s.blue);
}

template <typename S, typename Field>
static IfRecord<S, Learn::Etch> visitFields(S& s, Field&& field)
{
    field("thinLength", s.thinLength);
}

// errorFactor has no key and is neither read nor written.
template <typename S, typename Field>
static IfRecord<S, Learn::OnlineAlign> visitFields(S& s, Field&& field)
{
    field("highThresh", s.highThresh);
    field("lowThresh", s.lowThresh);
    field("lowThreshSize", s.lowThreshSize);
    field("preOffset", s.preOffset);
    field("matchWindowSize", s.matchWindowSize);
}

template <typename S, typename Field>
static IfRecord<S, Learn::Stretching> visitFields(S& s, Field&& field)
{
    field("mode", s.mode);
    field("modeOptions", s.modeOptions);
    field.section("initGrayWeight", s.initGrayWeight);
    field.section("initColorWeight", s.initColorWeight);
    field.section("defaultColorWeight", s.defaultColorWeight);
    field("greenMin", s.greenMin);
    field("greenMax", s.greenMax);
    field("conductGLMin", s.conductGLMin);
    field("conductGLMax", s.conductGLMax);
}

// Sections are read in ascending key order; the order decides which fields
// are already updated when a later key fails to convert. drillThickness is a
// number directly under the root; the reload guard (load) is not in the file.
template <typename S, typename Field>
static IfRecord<S, LearnSettings> visitFields(S& s, Field&& field)
{
    field.section("Binarization", s.binarization);
    field.section("ColorWidth", s.colorWidth);
    field("DrillThickness", s.drillThickness);
    field.section("Etch", s.etch);
    field.section("GlobalSettings", s.globalSettings);
    field.section("OnlinePanelInfo", s.onlinePanelInfo);
    field.section("OnlineAlign", s.onlineAlign);
    field.section("POA", s.poa);
    field.section("Registration", s.registration);
    field.section("Stretching", s.stretching);
}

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

bool parseLearnSettings(const json& js, LearnSettings* settings)
{
    visitFields(*settings, SettingsReader{js});
    return true;
}

bool writeLearnSettings(const LearnSettings& settings, json& js)
{
    js.clear();
    visitFields(settings, SettingsWriter{js});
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

bool learnSettingsExist(const char* folder) { return lumo::platform::fileExists(getLearnSettingsPath(folder).c_str()); }
