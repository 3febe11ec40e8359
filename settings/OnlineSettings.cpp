// Reading, writing, loading and saving of the online settings, and the rank lookup.
#include "settings/OnlineSettings.h"

#include <utility>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "settings/SettingsFields.h"

using lumo::memberOf;
using lumo::putSection;
using lumo::readField;
using lumo::readFlagFromNumber;
using lumo::writeField;

namespace {

using RankOptions = std::map<std::string, int>;

// The criteria of a section are read after its other keys. Rank names are
// walked in name order, so two names that share an id are read into one
// entry, the later name last; a missing entry starts from the defaults.
template <typename Criterion>
void readCriterions(const json& section, const RankOptions& ranks, std::map<int, Criterion>& criterions)
{
    // A value that is not an object makes find return end(), so such a criterions member reads
    // nothing.
    const json& byName = memberOf(section, "criterions");
    // The loop runs over the known ranks, not over the file, so a criterion under a name that
    // ranks lacks is passed over. With ranks A = 1 and B = 1, both members are parsed into
    // criterions[1], B on top of A.
    for (const auto& rank : ranks) {
        const auto member = byName.find(rank.first);
        // The entry is created only once the name has been found, so a rank the file does not
        // mention gains no entry, and one already in the map is left alone.
        if (member != byName.end()) parse_criterion(*member, criterions[rank.second]);
    }
}

// The first rank name (in name order) that carries id, or null.
const std::string* firstRankName(const RankOptions& ranks, int id)
{
    // Turns an id back into a name by a linear walk. With A = 1, B = 1 and C = 2, id 1 gives A and
    // id 3 gives null. The pointer refers into ranks, so it holds only while that map keeps the
    // entry.
    for (const auto& rank : ranks) {
        if (rank.second == id) return &rank.first;
    }
    return nullptr;
}

// An entry whose id no rank name carries cannot be named in a file and is left out.
template <typename Criterion>
void writeCriterions(const std::map<int, Criterion>& criterions, const RankOptions& ranks,
                     void (*serialize)(const Criterion&, json&), json& section)
{
    // Entries are walked by id and each goes out under one name. When two names share an id, only
    // the first of them appears under criterions.
    for (const auto& entry : criterions) {
        const std::string* name = firstRankName(ranks, entry.first);
        // The skip comes before section is touched: section["criterions"] would create the member,
        // and a section with nothing to store has to stay null.
        if (name == nullptr) continue;
        json value;  // stays null when the criterion holds nothing
        serialize(entry.second, value);
        // Even a null value is stored under its name, so readCriterions finds the name again and
        // recreates the entry. It also makes the section itself non-null.
        section["criterions"][*name] = std::move(value);
    }
}

// There are three outcomes: without the key the current ranks stay, with a value that is not an
// object they end up empty, and with an object they become exactly its members. Criteria of ids
// dropped this way stay in the detector maps, but writeCriterions can no longer name them.
void readRankOptions(const json& js, RankOptions& ranks)
{
    const auto it = js.find("RankOptions");
    if (it == js.end()) return;
    // Replaced, not merged: a file that brings rank options brings all of them.
    ranks.clear();
    if (!it->is_object()) return;
    for (auto member = it->begin(); member != it->end(); ++member) {
        // The old ranks are already gone here, so if a conversion throws, the map holds just the
        // members before it.
        ranks[member.key()] = lumo::toInt(member.value());
    }
}

// The order of the reads matters only when one of them ends early: the fields above it then hold
// new values and those below keep the old ones. The same goes for the section readers that follow.
void readPanelInfo(const json& js, OnlineSettings::OnlinePanelInfo& s)
{
    readField(js, "conductorThresh", s.conductorThresh);
    readField(js, "laminateThresh", s.laminateThresh);
}

// Each key is spelled like its member, and writeGlobalSettings uses the same spellings. A rename
// on one side alone would stop the value from surviving a save and a load.
void readGlobalSettings(const json& js, OnlineSettings::GlobalSettings& s)
{
    readField(js, "winBorder", s.winBorder);
    readField(js, "border", s.border);
}

void readOnlineAlign(const json& js, OnlineSettings::OnlineAlign& s)
{
    readField(js, "refOffset", s.refOffset);
    readField(js, "initErrorSize", s.initErrorSize);
    readField(js, "highThresh", s.highThresh);
    readField(js, "lowThresh", s.lowThresh);
    readField(js, "lowThreshSize", s.lowThreshSize);
}

void readRegistration(const json& js, OnlineSettings::Registration& s)
{
    readField(js, "refScale", s.refScale);
    readField(js, "matchScale", s.matchScale);
    readField(js, "uniqueThresh", s.uniqueThresh);
    readField(js, "mismatchThresh", s.mismatchThresh);
    readField(js, "erodeKernel", s.erodeKernel);
    readField(js, "offsetThresh", s.offsetThresh);
}

// The relative, absolute and multi bounds are independent keys; reading one neither derives nor
// adjusts another.
void readBinarization(const json& js, OnlineSettings::Binarization& s)
{
    readField(js, "relativeLowThresh", s.relativeLowThresh);
    readField(js, "relativeHighThresh", s.relativeHighThresh);
    readField(js, "absoluteLowThresh", s.absoluteLowThresh);
    readField(js, "absoluteHighThresh", s.absoluteHighThresh);
    readField(js, "laminateHighGrayLevel", s.laminateHighGrayLevel);
    readField(js, "laminateLowGrayLevel", s.laminateLowGrayLevel);
    readField(js, "histThresh", s.histThresh);
    readField(js, "multiLowThresh", s.multiLowThresh);
    readField(js, "multiHighThresh", s.multiHighThresh);
}

// The two bounds are stored as read; they are not compared or swapped here.
void readClearanceDetector(const json& js, OnlineSettings::ClearanceDetector& s)
{
    readField(js, "enable", s.enable);
    readField(js, "lower", s.lower);
    readField(js, "upper", s.upper);
    readField(js, "minSize", s.minSize);
}

// The conductor limits are read ahead of the laminate ones, while the writer has them the other
// way round. Lookup is by key, so the two orders need not match.
void readDrillMatcher(const json& js, OnlineSettings::DrillMatcher& s)
{
    readField(js, "shapeMissThresh", s.shapeMissThresh);
    readField(js, "drillFilterEnable", s.drillFilterEnable);
    readField(js, "conductorDrillFilterAbsolute", s.conductorDrillFilterAbsolute);
    readField(js, "conductorDrillFilterRatio", s.conductorDrillFilterRatio);
    readField(js, "laminateDrillFilterAbsolute", s.laminateDrillFilterAbsolute);
    readField(js, "laminateDrillFilterRatio", s.laminateDrillFilterRatio);
}

// Limits are read whether or not their enable flag is set, so a check that is turned off does not
// lose the numbers the file gives for it.
void readDrillDetector(const json& js, OnlineSettings::DrillDetector& s)
{
    readField(js, "minDrillRadius", s.minDrillRadius);
    readField(js, "maxDrillRadius", s.maxDrillRadius);
    readField(js, "missingEnable", s.missingEnable);
    readField(js, "radiusEnable", s.radiusEnable);
    readField(js, "radiusLower", s.radiusLower);
    readField(js, "radiusUpper", s.radiusUpper);
    readField(js, "nickProtEnable", s.nickProtEnable);
    readField(js, "nickAbsolute", s.nickAbsolute);
    readField(js, "protAbsolute", s.protAbsolute);
    readField(js, "nickRatio", s.nickRatio);
    readField(js, "protRatio", s.protRatio);
    readField(js, "shiftEnable", s.shiftEnable);
    readField(js, "shiftThresh", s.shiftThresh);
    readField(js, "breakageEnable", s.breakageEnable);
    readField(js, "breakageThresh", s.breakageThresh);
    readField(js, "ringThinEnable", s.ringThinEnable);
    readField(js, "ringThinThresh", s.ringThinThresh);
    readField(js, "ringCutEnable", s.ringCutEnable);
    readField(js, "islandEnable", s.islandEnable);
    readField(js, "islandSizeAbsolute", s.islandSizeAbsolute);
    readField(js, "islandSizeRatio", s.islandSizeRatio);
    readField(js, "blockEnable", s.blockEnable);
    readField(js, "blockAreaRatio", s.blockAreaRatio);
}

// All six keys also occur in DrillDetector. The two sets stay apart only because each reader is
// given its own section object.
void readNonCircleDrillDetector(const json& js, OnlineSettings::NonCircleDrillDetector& s)
{
    readField(js, "missingEnable", s.missingEnable);
    readField(js, "nickProtEnable", s.nickProtEnable);
    readField(js, "nickAbsolute", s.nickAbsolute);
    readField(js, "protAbsolute", s.protAbsolute);
    readField(js, "blockEnable", s.blockEnable);
    readField(js, "blockAreaRatio", s.blockAreaRatio);
}

// The ranks must already be those of the file being read, since readCriterions matches names
// through them; parseOnlineSettings sees to that. The criteria come last, so an early end at a
// flag leaves the map untouched.
void readTopologyDetector(const json& js, const RankOptions& ranks, OnlineSettings::TopologyDetector& s)
{
    readField(js, "islandEnable", s.islandEnable);
    readField(js, "pinholeEnable", s.pinholeEnable);
    readCriterions(js, ranks, s.criterions);
}

void readLineDetector(const json& js, const RankOptions& ranks, OnlineSettings::LineDetector& s)
{
    readField(js, "nickEnable", s.nickEnable);
    readField(js, "protEnable", s.protEnable);
    readField(js, "minSizeEnable", s.minSizeEnable);
    // This flag goes through readFlagFromNumber, while the three above use readField. Folding it
    // into their pattern would change which conversion the stored value gets.
    readFlagFromNumber(js, "maxSizeEnable", s.maxSizeEnable);
    readCriterions(js, ranks, s.criterions);
}

// The same steps as for the line detector; the element type of s.criterions decides what
// parse_criterion fills. Ids from the same ranks index both maps, so an id means the same rank in
// either.
void readCirclePadDetector(const json& js, const RankOptions& ranks, OnlineSettings::CirclePadDetector& s)
{
    readField(js, "nickEnable", s.nickEnable);
    readField(js, "protEnable", s.protEnable);
    readField(js, "minSizeEnable", s.minSizeEnable);
    readFlagFromNumber(js, "maxSizeEnable", s.maxSizeEnable);
    readCriterions(js, ranks, s.criterions);
}

void readRectangleDetector(const json& js, const RankOptions& ranks, OnlineSettings::RectangleDetector& s)
{
    readField(js, "nickEnable", s.nickEnable);
    readField(js, "protEnable", s.protEnable);
    readCriterions(js, ranks, s.criterions);
}

// The width-to-height key sits beside the flags and outside criterions, so one value serves the
// whole section rather than one per rank.
void readPolygonDetector(const json& js, const RankOptions& ranks, OnlineSettings::PolygonDetector& s)
{
    readField(js, "highFreqNickEnable", s.highFreqNickEnable);
    readField(js, "highFreqProtEnable", s.highFreqProtEnable);
    readField(js, "lowFreqNickEnable", s.lowFreqNickEnable);
    readField(js, "lowFreqProtEnable", s.lowFreqProtEnable);
    readField(js, "lowFreqWHRatio", s.lowFreqWHRatio);
    readCriterions(js, ranks, s.criterions);
}

// In each critical and cosmetic pair the cosmetic key is read first.
void readUncriticalFilter(const json& js, OnlineSettings::UncriticalFilter& s)
{
    readField(js, "polygonNick", s.polygonNick);
    readField(js, "polygonProt", s.polygonProt);
    readField(js, "cosmeticIsland", s.cosmeticIsland);
    readField(js, "criticalIsland", s.criticalIsland);
    readField(js, "cosmeticPinhole", s.cosmeticPinhole);
    readField(js, "criticalPinhole", s.criticalPinhole);
    readField(js, "cosmeticIslandEnable", s.cosmeticIslandEnable);
    readField(js, "criticalIslandEnable", s.criticalIslandEnable);
    readField(js, "cosmeticPinholeEnable", s.cosmeticPinholeEnable);
    readField(js, "criticalPinholeEnable", s.criticalPinholeEnable);
}

// UncriticalFilter has a polygonNick key too; the two are separate fields, told apart by the
// section they are read from.
void readOxideFilter(const json& js, OnlineSettings::OxideFilter& s)
{
    readField(js, "circleNick", s.circleNick);
    readField(js, "lineNick", s.lineNick);
    readField(js, "pinhole", s.pinhole);
    readField(js, "polygonNick", s.polygonNick);
}

void readPoa(const json& js, OnlineSettings::POA& s)
{
    readField(js, "searchSize", s.searchSize);
    readField(js, "lengthWeight", s.lengthWeight);
}

// One flag covers the section as a whole; what differs by rank is held in the criteria map.
void readSpacingDetector(const json& js, const RankOptions& ranks, OnlineSettings::SpacingDetector& s)
{
    readField(js, "enable", s.enable);
    readCriterions(js, ranks, s.criterions);
}

void readSummerize(const json& js, OnlineSettings::Summerize& s)
{
    readField(js, "distance", s.distance);
    readField(js, "mode", s.mode);
}

// The conductor and laminate sides have a flag each but share one criteria map, with a single
// entry per rank id.
void readAnomalyColor(const json& js, const RankOptions& ranks, OnlineSettings::AnomalyColor& s)
{
    readField(js, "conductorEnable", s.conductorEnable);
    readField(js, "laminateEnable", s.laminateEnable);
    readCriterions(js, ranks, s.criterions);
}

// Writers, one per section; each returns null when nothing of it holds a value.

json writePanelInfo(const OnlineSettings::OnlinePanelInfo& s)
{
    // A default json is null and turns into an object when its first key is stored, so a section
    // without values comes back null with no separate check. The writers below start the same way.
    json js;
    writeField(js, "laminateThresh", s.laminateThresh);
    writeField(js, "conductorThresh", s.conductorThresh);
    return js;
}

json writeGlobalSettings(const OnlineSettings::GlobalSettings& s)
{
    json js;
    writeField(js, "winBorder", s.winBorder);
    writeField(js, "border", s.border);
    return js;
}

json writeOnlineAlign(const OnlineSettings::OnlineAlign& s)
{
    json js;
    writeField(js, "refOffset", s.refOffset);
    writeField(js, "initErrorSize", s.initErrorSize);
    writeField(js, "errorFactor", s.errorFactor);
    writeField(js, "highThresh", s.highThresh);
    writeField(js, "lowThresh", s.lowThresh);
    writeField(js, "lowThreshSize", s.lowThreshSize);
    return js;
}

// Puts out the same six keys that readRegistration takes.
json writeRegistration(const OnlineSettings::Registration& s)
{
    json js;
    writeField(js, "refScale", s.refScale);
    writeField(js, "matchScale", s.matchScale);
    writeField(js, "uniqueThresh", s.uniqueThresh);
    writeField(js, "mismatchThresh", s.mismatchThresh);
    writeField(js, "erodeKernel", s.erodeKernel);
    writeField(js, "offsetThresh", s.offsetThresh);
    return js;
}

// Matches readBinarization key for key. A new threshold needs a line in both functions, or it is
// lost on saving or on loading.
json writeBinarization(const OnlineSettings::Binarization& s)
{
    json js;
    writeField(js, "relativeLowThresh", s.relativeLowThresh);
    writeField(js, "relativeHighThresh", s.relativeHighThresh);
    writeField(js, "absoluteLowThresh", s.absoluteLowThresh);
    writeField(js, "absoluteHighThresh", s.absoluteHighThresh);
    writeField(js, "laminateHighGrayLevel", s.laminateHighGrayLevel);
    writeField(js, "laminateLowGrayLevel", s.laminateLowGrayLevel);
    writeField(js, "histThresh", s.histThresh);
    writeField(js, "multiLowThresh", s.multiLowThresh);
    writeField(js, "multiHighThresh", s.multiHighThresh);
    return js;
}

// Here upper goes before lower, the reverse of the reader, which does no harm because members are
// found by key.
json writeClearanceDetector(const OnlineSettings::ClearanceDetector& s)
{
    json js;
    writeField(js, "enable", s.enable);
    writeField(js, "upper", s.upper);
    writeField(js, "lower", s.lower);
    writeField(js, "minSize", s.minSize);
    return js;
}

json writeDrillMatcher(const OnlineSettings::DrillMatcher& s)
{
    json js;
    writeField(js, "shapeMissThresh", s.shapeMissThresh);
    writeField(js, "drillFilterEnable", s.drillFilterEnable);
    writeField(js, "laminateDrillFilterAbsolute", s.laminateDrillFilterAbsolute);
    writeField(js, "laminateDrillFilterRatio", s.laminateDrillFilterRatio);
    writeField(js, "conductorDrillFilterAbsolute", s.conductorDrillFilterAbsolute);
    writeField(js, "conductorDrillFilterRatio", s.conductorDrillFilterRatio);
    return js;
}

// Each limit is passed on without a look at its enable flag, so a check saved while off can be
// turned on again later with its earlier limits.
json writeDrillDetector(const OnlineSettings::DrillDetector& s)
{
    json js;
    writeField(js, "minDrillRadius", s.minDrillRadius);
    writeField(js, "maxDrillRadius", s.maxDrillRadius);
    writeField(js, "missingEnable", s.missingEnable);
    writeField(js, "radiusEnable", s.radiusEnable);
    writeField(js, "radiusLower", s.radiusLower);
    writeField(js, "radiusUpper", s.radiusUpper);
    writeField(js, "nickProtEnable", s.nickProtEnable);
    writeField(js, "nickAbsolute", s.nickAbsolute);
    writeField(js, "protAbsolute", s.protAbsolute);
    writeField(js, "nickRatio", s.nickRatio);
    writeField(js, "protRatio", s.protRatio);
    writeField(js, "shiftEnable", s.shiftEnable);
    writeField(js, "shiftThresh", s.shiftThresh);
    writeField(js, "breakageEnable", s.breakageEnable);
    writeField(js, "breakageThresh", s.breakageThresh);
    writeField(js, "ringThinEnable", s.ringThinEnable);
    writeField(js, "ringThinThresh", s.ringThinThresh);
    writeField(js, "ringCutEnable", s.ringCutEnable);
    writeField(js, "islandEnable", s.islandEnable);
    writeField(js, "islandSizeAbsolute", s.islandSizeAbsolute);
    writeField(js, "islandSizeRatio", s.islandSizeRatio);
    writeField(js, "blockEnable", s.blockEnable);
    writeField(js, "blockAreaRatio", s.blockAreaRatio);
    return js;
}

// Builds an object of its own, since merging it into the one from writeDrillDetector would
// overwrite six equal keys.
json writeNonCircleDrillDetector(const OnlineSettings::NonCircleDrillDetector& s)
{
    json js;
    writeField(js, "missingEnable", s.missingEnable);
    writeField(js, "nickProtEnable", s.nickProtEnable);
    writeField(js, "nickAbsolute", s.nickAbsolute);
    writeField(js, "protAbsolute", s.protAbsolute);
    writeField(js, "blockEnable", s.blockEnable);
    writeField(js, "blockAreaRatio", s.blockAreaRatio);
    return js;
}

// The spare members have no keys and are not written.
json writeTopologyDetector(const OnlineSettings::TopologyDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "islandEnable", s.islandEnable);
    writeField(js, "pinholeEnable", s.pinholeEnable);
    // The map and the serializer both fix the Criterion type, so pairing this map with another
    // detector's serializer does not compile.
    writeCriterions(s.criterions, ranks, serialize_topology_criterion, js);
    return js;
}

json writeLineDetector(const OnlineSettings::LineDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "nickEnable", s.nickEnable);
    writeField(js, "protEnable", s.protEnable);
    writeField(js, "minSizeEnable", s.minSizeEnable);
    writeField(js, "maxSizeEnable", s.maxSizeEnable);
    // At this point js may still be null. The first criterion that can be named turns it into an
    // object, so a detector with criteria but no flag values is still written.
    writeCriterions(s.criterions, ranks, serialize_line_criterion, js);
    return js;
}

json writeCirclePadDetector(const OnlineSettings::CirclePadDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "nickEnable", s.nickEnable);
    writeField(js, "protEnable", s.protEnable);
    writeField(js, "minSizeEnable", s.minSizeEnable);
    writeField(js, "maxSizeEnable", s.maxSizeEnable);
    writeCriterions(s.criterions, ranks, serialize_circle_criterion, js);
    return js;
}

json writeRectangleDetector(const OnlineSettings::RectangleDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "nickEnable", s.nickEnable);
    writeField(js, "protEnable", s.protEnable);
    // Criteria whose id has no name in ranks are missing from the result but stay in s, which is
    // const.
    writeCriterions(s.criterions, ranks, serialize_rectangle_criterion, js);
    return js;
}

json writePolygonDetector(const OnlineSettings::PolygonDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "highFreqNickEnable", s.highFreqNickEnable);
    writeField(js, "highFreqProtEnable", s.highFreqProtEnable);
    writeField(js, "lowFreqNickEnable", s.lowFreqNickEnable);
    writeField(js, "lowFreqProtEnable", s.lowFreqProtEnable);
    writeField(js, "lowFreqWHRatio", s.lowFreqWHRatio);
    writeCriterions(s.criterions, ranks, serialize_polygon_criterion, js);
    return js;
}

// The critical key of each pair goes first here, while the reader takes the cosmetic one first.
// The key names alone tell the two apart.
json writeUncriticalFilter(const OnlineSettings::UncriticalFilter& s)
{
    json js;
    writeField(js, "polygonNick", s.polygonNick);
    writeField(js, "polygonProt", s.polygonProt);
    writeField(js, "criticalIsland", s.criticalIsland);
    writeField(js, "cosmeticIsland", s.cosmeticIsland);
    writeField(js, "criticalPinhole", s.criticalPinhole);
    writeField(js, "cosmeticPinhole", s.cosmeticPinhole);
    writeField(js, "criticalIslandEnable", s.criticalIslandEnable);
    writeField(js, "cosmeticIslandEnable", s.cosmeticIslandEnable);
    writeField(js, "criticalPinholeEnable", s.criticalPinholeEnable);
    writeField(js, "cosmeticPinholeEnable", s.cosmeticPinholeEnable);
    return js;
}

json writeOxideFilter(const OnlineSettings::OxideFilter& s)
{
    json js;
    writeField(js, "circleNick", s.circleNick);
    writeField(js, "lineNick", s.lineNick);
    writeField(js, "pinhole", s.pinhole);
    writeField(js, "polygonNick", s.polygonNick);
    return js;
}

// The one section that nests others. If neither filter holds a value, js receives nothing and
// stays null, so the caller can treat the whole section as empty in turn.
json writePostProcessing(const OnlineSettings::PostProcessing& s)
{
    json js;
    putSection(js, "UncriticalFilter", writeUncriticalFilter(s.uncriticalFilter));
    putSection(js, "OxideFilter", writeOxideFilter(s.oxideFilter));
    return js;
}

json writePoa(const OnlineSettings::POA& s)
{
    json js;
    writeField(js, "searchSize", s.searchSize);
    writeField(js, "lengthWeight", s.lengthWeight);
    return js;
}

json writeSpacingDetector(const OnlineSettings::SpacingDetector& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "enable", s.enable);
    writeCriterions(s.criterions, ranks, serialize_spacing_criterion, js);
    return js;
}

json writeSummerize(const OnlineSettings::Summerize& s)
{
    json js;
    writeField(js, "distance", s.distance);
    writeField(js, "mode", s.mode);
    return js;
}

// The ranks come from writeOnlineSettings, which stores the same map as RankOptions, so each name
// used under criterions can be looked up in the same file.
json writeAnomalyColor(const OnlineSettings::AnomalyColor& s, const RankOptions& ranks)
{
    json js;
    writeField(js, "conductorEnable", s.conductorEnable);
    writeField(js, "laminateEnable", s.laminateEnable);
    writeCriterions(s.criterions, ranks, serialize_anomaly_color_criterion, js);
    return js;
}

}  // namespace

// The rank options are read before every detector section, so the criteria
// are always keyed through the ranks of the same file when it brings any.
bool parseOnlineSettings(const json& js, OnlineSettings& settings)
{
    // This is a reference, not a copy, so the detector readers see the map as readRankOptions
    // leaves it. A copy taken here would match criteria against the ranks from before the file.
    const RankOptions& ranks = settings.rankOptions;
    readField(js, "DebugView", settings.debugView);
    readRankOptions(js, settings.rankOptions);
    // Each reader gets only its own sub-object, so keys that recur, such as nickEnable in several
    // detectors, do not meet.
    readPanelInfo(memberOf(js, "OnlinePanelInfo"), settings.onlinePanelInfo);
    readGlobalSettings(memberOf(js, "GlobalSettings"), settings.globalSettings);
    readOnlineAlign(memberOf(js, "OnlineAlign"), settings.onlineAlign);
    readRegistration(memberOf(js, "Registration"), settings.registration);
    readBinarization(memberOf(js, "Binarization"), settings.binarization);
    readClearanceDetector(memberOf(js, "ClearanceDetector"), settings.clearanceDetector);
    readDrillMatcher(memberOf(js, "DrillMatcher"), settings.drillMatcher);
    readDrillDetector(memberOf(js, "DrillDetector"), settings.drillDetector);
    readNonCircleDrillDetector(memberOf(js, "NonCircleDrillDetector"), settings.nonCircleDrillDetector);
    readTopologyDetector(memberOf(js, "TopologyDetector"), ranks, settings.topologyDetector);
    readLineDetector(memberOf(js, "LineDetector"), ranks, settings.lineDetector);
    readCirclePadDetector(memberOf(js, "CirclePadDetector"), ranks, settings.circlePadDetector);
    readRectangleDetector(memberOf(js, "RectangleDetector"), ranks, settings.rectangleDetector);
    readPolygonDetector(memberOf(js, "PolygonDetector"), ranks, settings.polygonDetector);
    // PostProcessing has no fields of its own; its two filters lie one level deeper and are looked
    // up from this reference into js.
    const json& postProcessing = memberOf(js, "PostProcessing");
    readUncriticalFilter(memberOf(postProcessing, "UncriticalFilter"), settings.postProcessing.uncriticalFilter);
    readOxideFilter(memberOf(postProcessing, "OxideFilter"), settings.postProcessing.oxideFilter);
    readPoa(memberOf(js, "POA"), settings.poa);
    readSpacingDetector(memberOf(js, "SpacingDetector"), ranks, settings.spacingDetector);
    readSummerize(memberOf(js, "Summerize"), settings.summerize);
    readAnomalyColor(memberOf(js, "AnomalyColor"), ranks, settings.anomalyColor);
    // Read last, so a read that ends early in some section leaves the earlier version text in
    // settings.
    readField(js, "Version", settings.version);
    // There is no path that returns false: the read can end early only by an exception, with the
    // fields before that point already changed. That is why readOnlineSettingsFile passes in a
    // copy.
    return true;
}

// Builds the document that parseOnlineSettings reads. Values are taken from settings as they are,
// and each detector writer gets the ranks so that it can turn ids into names.
bool writeOnlineSettings(const OnlineSettings& settings, json& js)
{
    const RankOptions& ranks = settings.rankOptions;
    // In the JSON library clear() empties an object but keeps its type, and null stays null. The
    // caller should pass one of these two, because keys cannot be added to a number or a string.
    js.clear();
    writeField(js, "DebugView", settings.debugView);
    // With no ranks the loop does not run and the key is absent, which readRankOptions takes as a
    // reason to keep the ranks it already has.
    for (const auto& rank : ranks) js["RankOptions"][rank.first] = rank.second;
    // Each writer returns a finished section by value, and putSection places it under its key. The
    // key must be spelled as in parseOnlineSettings.
    putSection(js, "OnlinePanelInfo", writePanelInfo(settings.onlinePanelInfo));
    putSection(js, "GlobalSettings", writeGlobalSettings(settings.globalSettings));
    putSection(js, "OnlineAlign", writeOnlineAlign(settings.onlineAlign));
    putSection(js, "Registration", writeRegistration(settings.registration));
    putSection(js, "Binarization", writeBinarization(settings.binarization));
    putSection(js, "ClearanceDetector", writeClearanceDetector(settings.clearanceDetector));
    putSection(js, "DrillMatcher", writeDrillMatcher(settings.drillMatcher));
    putSection(js, "DrillDetector", writeDrillDetector(settings.drillDetector));
    putSection(js, "NonCircleDrillDetector", writeNonCircleDrillDetector(settings.nonCircleDrillDetector));
    putSection(js, "TopologyDetector", writeTopologyDetector(settings.topologyDetector, ranks));
    putSection(js, "LineDetector", writeLineDetector(settings.lineDetector, ranks));
    putSection(js, "CirclePadDetector", writeCirclePadDetector(settings.circlePadDetector, ranks));
    putSection(js, "RectangleDetector", writeRectangleDetector(settings.rectangleDetector, ranks));
    putSection(js, "PolygonDetector", writePolygonDetector(settings.polygonDetector, ranks));
    putSection(js, "PostProcessing", writePostProcessing(settings.postProcessing));
    putSection(js, "POA", writePoa(settings.poa));
    putSection(js, "SpacingDetector", writeSpacingDetector(settings.spacingDetector, ranks));
    putSection(js, "Summerize", writeSummerize(settings.summerize));
    putSection(js, "AnomalyColor", writeAnomalyColor(settings.anomalyColor, ranks));
    // Stored by hand as plain text, and only when set; without a value the key stays out of the
    // file.
    if (settings.version.hasValue) js["Version"] = static_cast<std::string>(settings.version);
    return true;
}

// Has the signature the reload guard calls back with. The record must be the OnlineSettings that
// loadOnlineSettings passes, since the cast cannot check it.
bool readOnlineSettingsFile(const char* path, void* record)
{
    OnlineSettings& settings = *static_cast<OnlineSettings*>(record);
    json js;
    // A file that cannot be loaded ends the call before settings is touched.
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

// The guard gets settings.load as its memory and the whole record as callback data. The memory
// thus belongs to the record, and two OnlineSettings objects are tracked separately.
bool loadOnlineSettings(OnlineSettings& settings, const char* folder)
{
    const std::string path = getOnlineSettingsPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &settings.load, readOnlineSettingsFile, &settings);
}

// Uses the same getOnlineSettingsPath as loading and the existence test, so all three agree on the
// file for a given folder. The settings are const, so the guard memory in settings.load does not
// change with a save.
bool saveOnlineSettings(const OnlineSettings& settings, const char* folder)
{
    json js;
    if (!writeOnlineSettings(settings, js)) return false;
    return saveJsonFile(getOnlineSettingsPath(folder).c_str(), js);
}

// The answer depends on folder alone. It says that the file is there, not that it can be parsed.
bool onlineSettingsExist(const OnlineSettings& /*settings*/, const char* folder)
{
    return lumo::platform::fileExists(getOnlineSettingsPath(folder).c_str());
}

// Looks a name up without regard to ASCII case, unlike readCriterions, which needs the exact
// spelling. An id of -100 means that no name matched, so a rank that really carried -100 could not
// be told from a missing one.
int findRankId(const OnlineSettings& settings, const std::string& name)
{
    // The map itself tells case apart, so it may hold both FINE and fine. Uppercase sorts first,
    // and the id of FINE is then returned for either spelling.
    for (const auto& rank : settings.rankOptions) {
        if (equalsIgnoreCase(rank.first, name)) return rank.second;
    }
    return -100;
}

// Folds only the letters A to Z, independent of the locale. Other bytes must match exactly, so
// accented letters in UTF-8 that differ in case count as different.
bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    // Besides ending early, this makes b[i] valid for each index the loop takes from a. Two empty
    // strings pass and compare equal.
    if (a.size() != b.size()) return false;
    // Shifts a capital by the distance between the two alphabets: Q is 81, and 81 - 65 + 97 gives
    // 113, which is q.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
