// Reading, writing, loading and saving of the online settings, and the rank lookup.
#include "settings/OnlineSettings.h"

#include <utility>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/SettingsFields.h"
#include "settings/SharedSettingsSections.h"

using lumo::SettingsReader;
using lumo::SettingsWriter;
using Online = OnlineSettings;

// ---- Field lists, one visit function per section, fields in reading order ----

template <typename S, typename Field>
static IfRecord<S, Online::OnlineAlign> visitFields(S& s, Field&& field)
{
    field("refOffset", s.refOffset);
    field("initErrorSize", s.initErrorSize);
    field.writtenOnly("errorFactor", s.errorFactor);
    field("highThresh", s.highThresh);
    field("lowThresh", s.lowThresh);
    field("lowThreshSize", s.lowThreshSize);
}

template <typename S, typename Field>
static IfRecord<S, Online::Binarization> visitFields(S& s, Field&& field)
{
    visitBinarizationThresholds(s, field);
    field("multiLowThresh", s.multiLowThresh);
    field("multiHighThresh", s.multiHighThresh);
}

// lower is read before upper.
template <typename S, typename Field>
static IfRecord<S, Online::ClearanceDetector> visitFields(S& s, Field&& field)
{
    field("enable", s.enable);
    field("lower", s.lower);
    field("upper", s.upper);
    field("minSize", s.minSize);
}

template <typename S, typename Field>
static IfRecord<S, Online::DrillMatcher> visitFields(S& s, Field&& field)
{
    field("shapeMissThresh", s.shapeMissThresh);
    field("drillFilterEnable", s.drillFilterEnable);
    field("conductorDrillFilterAbsolute", s.conductorDrillFilterAbsolute);
    field("conductorDrillFilterRatio", s.conductorDrillFilterRatio);
    field("laminateDrillFilterAbsolute", s.laminateDrillFilterAbsolute);
    field("laminateDrillFilterRatio", s.laminateDrillFilterRatio);
}

template <typename S, typename Field>
static IfRecord<S, Online::DrillDetector> visitFields(S& s, Field&& field)
{
    field("minDrillRadius", s.minDrillRadius);
    field("maxDrillRadius", s.maxDrillRadius);
    field("missingEnable", s.missingEnable);
    field("radiusEnable", s.radiusEnable);
    field("radiusLower", s.radiusLower);
    field("radiusUpper", s.radiusUpper);
    field("nickProtEnable", s.nickProtEnable);
    field("nickAbsolute", s.nickAbsolute);
    field("protAbsolute", s.protAbsolute);
    field("nickRatio", s.nickRatio);
    field("protRatio", s.protRatio);
    field("shiftEnable", s.shiftEnable);
    field("shiftThresh", s.shiftThresh);
    field("breakageEnable", s.breakageEnable);
    field("breakageThresh", s.breakageThresh);
    field("ringThinEnable", s.ringThinEnable);
    field("ringThinThresh", s.ringThinThresh);
    field("ringCutEnable", s.ringCutEnable);
    field("islandEnable", s.islandEnable);
    field("islandSizeAbsolute", s.islandSizeAbsolute);
    field("islandSizeRatio", s.islandSizeRatio);
    field("blockEnable", s.blockEnable);
    field("blockAreaRatio", s.blockAreaRatio);
}

template <typename S, typename Field>
static IfRecord<S, Online::NonCircleDrillDetector> visitFields(S& s, Field&& field)
{
    field("missingEnable", s.missingEnable);
    field("nickProtEnable", s.nickProtEnable);
    field("nickAbsolute", s.nickAbsolute);
    field("protAbsolute", s.protAbsolute);
    field("blockEnable", s.blockEnable);
    field("blockAreaRatio", s.blockAreaRatio);
}

// The spare members have no keys: never read, never written.
template <typename S, typename Field>
static IfRecord<S, Online::TopologyDetector> visitFields(S& s, Field&& field)
{
    field("islandEnable", s.islandEnable);
    field("pinholeEnable", s.pinholeEnable);
    field.criterions("criterions", s.criterions, serialize_topology_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::LineDetector> visitFields(S& s, Field&& field)
{
    field("nickEnable", s.nickEnable);
    field("protEnable", s.protEnable);
    field("minSizeEnable", s.minSizeEnable);
    field.flagFromNumber("maxSizeEnable", s.maxSizeEnable);
    field.criterions("criterions", s.criterions, serialize_line_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::CirclePadDetector> visitFields(S& s, Field&& field)
{
    field("nickEnable", s.nickEnable);
    field("protEnable", s.protEnable);
    field("minSizeEnable", s.minSizeEnable);
    field.flagFromNumber("maxSizeEnable", s.maxSizeEnable);
    field.criterions("criterions", s.criterions, serialize_circle_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::RectangleDetector> visitFields(S& s, Field&& field)
{
    field("nickEnable", s.nickEnable);
    field("protEnable", s.protEnable);
    field.criterions("criterions", s.criterions, serialize_rectangle_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::PolygonDetector> visitFields(S& s, Field&& field)
{
    field("highFreqNickEnable", s.highFreqNickEnable);
    field("highFreqProtEnable", s.highFreqProtEnable);
    field("lowFreqNickEnable", s.lowFreqNickEnable);
    field("lowFreqProtEnable", s.lowFreqProtEnable);
    field("lowFreqWHRatio", s.lowFreqWHRatio);
    field.criterions("criterions", s.criterions, serialize_polygon_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::AnomalyColor> visitFields(S& s, Field&& field)
{
    field("conductorEnable", s.conductorEnable);
    field("laminateEnable", s.laminateEnable);
    field.criterions("criterions", s.criterions, serialize_anomaly_color_criterion);
}

template <typename S, typename Field>
static IfRecord<S, Online::SpacingDetector> visitFields(S& s, Field&& field)
{
    field("enable", s.enable);
    field.criterions("criterions", s.criterions, serialize_spacing_criterion);
}

// In each critical and cosmetic pair the cosmetic key is read first.
template <typename S, typename Field>
static IfRecord<S, Online::UncriticalFilter> visitFields(S& s, Field&& field)
{
    field("polygonNick", s.polygonNick);
    field("polygonProt", s.polygonProt);
    field("cosmeticIsland", s.cosmeticIsland);
    field("criticalIsland", s.criticalIsland);
    field("cosmeticPinhole", s.cosmeticPinhole);
    field("criticalPinhole", s.criticalPinhole);
    field("cosmeticIslandEnable", s.cosmeticIslandEnable);
    field("criticalIslandEnable", s.criticalIslandEnable);
    field("cosmeticPinholeEnable", s.cosmeticPinholeEnable);
    field("criticalPinholeEnable", s.criticalPinholeEnable);
}

template <typename S, typename Field>
static IfRecord<S, Online::OxideFilter> visitFields(S& s, Field&& field)
{
    field("circleNick", s.circleNick);
    field("lineNick", s.lineNick);
    field("pinhole", s.pinhole);
    field("polygonNick", s.polygonNick);
}

template <typename S, typename Field>
static IfRecord<S, Online::PostProcessing> visitFields(S& s, Field&& field)
{
    field.section("UncriticalFilter", s.uncriticalFilter);
    field.section("OxideFilter", s.oxideFilter);
}

template <typename S, typename Field>
static IfRecord<S, Online::Summerize> visitFields(S& s, Field&& field)
{
    field("distance", s.distance);
    field("mode", s.mode);
}

// The rank options come before every detector section, so the criteria are
// always keyed through the ranks of the same file when it brings any. The
// reload guard (load) is not part of the file.
template <typename S, typename Field>
static IfRecord<S, OnlineSettings> visitFields(S& s, Field&& field)
{
    field("DebugView", s.debugView);
    field.rankOptions("RankOptions", s.rankOptions);
    field.section("OnlinePanelInfo", s.onlinePanelInfo);
    field.section("GlobalSettings", s.globalSettings);
    field.section("OnlineAlign", s.onlineAlign);
    field.section("Registration", s.registration);
    field.section("Binarization", s.binarization);
    field.section("ClearanceDetector", s.clearanceDetector);
    field.section("DrillMatcher", s.drillMatcher);
    field.section("DrillDetector", s.drillDetector);
    field.section("NonCircleDrillDetector", s.nonCircleDrillDetector);
    field.section("TopologyDetector", s.topologyDetector);
    field.section("LineDetector", s.lineDetector);
    field.section("CirclePadDetector", s.circlePadDetector);
    field.section("RectangleDetector", s.rectangleDetector);
    field.section("PolygonDetector", s.polygonDetector);
    field.section("PostProcessing", s.postProcessing);
    field.section("POA", s.poa);
    field.section("SpacingDetector", s.spacingDetector);
    field.section("Summerize", s.summerize);
    field.section("AnomalyColor", s.anomalyColor);
    field("Version", s.version);
}

bool parseOnlineSettings(const json& js, OnlineSettings& settings)
{
    visitFields(settings, SettingsReader{js, &settings.rankOptions});
    return true;
}

bool writeOnlineSettings(const OnlineSettings& settings, json& js)
{
    js.clear();
    visitFields(settings, SettingsWriter{js, &settings.rankOptions});
    return true;
}

bool readOnlineSettingsFile(const char* path, void* record)
{
    OnlineSettings& settings = *static_cast<OnlineSettings*>(record);
    json js;
    if (!loadJsonFile(path, js)) return false;
    // Read over a copy, since the fields are read over their current values: a
    // key that fails to convert ends the read, and the record keeps its
    // earlier contents whole. The copy's guard memory equals the record's,
    // which the guard leaves alone while this runs.
    OnlineSettings parsed = settings;
    if (!parseOnlineSettings(js, parsed)) return false;
    settings = std::move(parsed);
    return true;
}

bool loadOnlineSettings(OnlineSettings& settings, const char* folder)
{
    const std::string path = getOnlineSettingsPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &settings.load, readOnlineSettingsFile, &settings);
}

bool saveOnlineSettings(const OnlineSettings& settings, const char* folder)
{
    json js;
    if (!writeOnlineSettings(settings, js)) return false;
    return saveJsonFile(getOnlineSettingsPath(folder).c_str(), js);
}

bool onlineSettingsExist(const OnlineSettings& /*settings*/, const char* folder)
{
    return lumo::platform::fileExists(getOnlineSettingsPath(folder).c_str());
}

int findRankId(const OnlineSettings& settings, const std::string& name)
{
    for (const auto& rank : settings.rankOptions) {
        if (equalsIgnoreCase(rank.first, name)) return rank.second;
    }
    return -100;
}

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
