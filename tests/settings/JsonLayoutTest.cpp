// Pins the text of every JSON record file: each record, with a value other
// than its default in every stored field, is written and its text compared
// with its golden file (tests/golden/<record>.json), the text the library
// wrote when the layout was settled; a difference names the first key whose
// value moved, or the first line when only the text's form did. Reading that
// text back and writing again must give the same text, so no written key is
// lost on the way in.
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/LearnSettings.h"
#include "settings/LearnStageResults.h"
#include "settings/OnlineSettings.h"
#include "tests/support/GoldenFiles.h"

namespace {

// Every settings key with a value unlike its built-in default (numbers that
// no default holds, every flag turned), criteria under two rank names, lists
// of other lengths than the built-in ones.
const char* const kOnlineSettingsText = R"(
    {"DebugView":true,"RankOptions":{"critical":1,"default":0,"cosmetic":-1,"spare":5},"Version":"9.8.7",
    "OnlinePanelInfo":{"conductorThresh":1.25,"laminateThresh":2.25},"GlobalSettings":{"winBorder":103,
    "border":104},"OnlineAlign":{"refOffset":[5,6],"initErrorSize":[6,7],"highThresh":7.25,"lowThresh":8.25,
    "lowThreshSize":109},"Registration":{"refScale":10.25,"matchScale":111,"uniqueThresh":12.25,
    "mismatchThresh":13.25,"erodeKernel":[14,15],"offsetThresh":15.25},
    "Binarization":{"relativeLowThresh":16.25,"relativeHighThresh":17.25,"absoluteLowThresh":18.25,
    "absoluteHighThresh":19.25,"laminateHighGrayLevel":20.25,"laminateLowGrayLevel":21.25,"histThresh":22.25,
    "multiLowThresh":23.25,"multiHighThresh":24.25},"ClearanceDetector":{"enable":false,"lower":26.25,
    "upper":27.25,"minSize":28.25},"DrillMatcher":{"shapeMissThresh":29.25,"drillFilterEnable":false,
    "conductorDrillFilterAbsolute":31.25,"conductorDrillFilterRatio":32.25,"laminateDrillFilterAbsolute":33.25,
    "laminateDrillFilterRatio":34.25},"DrillDetector":{"minDrillRadius":35.25,"maxDrillRadius":36.25,
    "missingEnable":false,"radiusEnable":false,"radiusLower":39.25,"radiusUpper":40.25,"nickProtEnable":false,
    "nickAbsolute":42.25,"protAbsolute":43.25,"nickRatio":44.25,"protRatio":45.25,"shiftEnable":false,
    "shiftThresh":47.25,"breakageEnable":false,"breakageThresh":49.25,"ringThinEnable":false,
    "ringThinThresh":51.25,"ringCutEnable":false,"islandEnable":false,"islandSizeAbsolute":54.25,
    "islandSizeRatio":55.25,"blockEnable":true,"blockAreaRatio":57.25},
    "NonCircleDrillDetector":{"missingEnable":false,"nickProtEnable":false,"nickAbsolute":60.25,
    "protAbsolute":61.25,"blockEnable":true,"blockAreaRatio":63.25},"TopologyDetector":{"islandEnable":false,
    "pinholeEnable":false,"criterions":{"critical":{"island":{"size":1.5,"area":2.5},"pinhole":{"size":3.5,
    "area":4.5}},"default":{"island":{"size":50.5,"area":51.5},"pinhole":{"size":52.5,"area":53.5}}}},
    "LineDetector":{"nickEnable":false,"protEnable":false,"minSizeEnable":false,"maxSizeEnable":0,
    "criterions":{"critical":{"nick":[{"begin":101.5,"end":102.5,"disAbsolute":103.5,"disRatio":104.5,
    "length":105.5,"area":106.5},{"begin":111.5,"end":112.5,"disAbsolute":113.5,"disRatio":114.5,"length":115.5,
    "area":116.5}],"prot":[{"begin":121.5,"end":122.5,"disAbsolute":123.5,"disRatio":124.5,"length":125.5,
    "area":126.5}],"minSize":[{"begin":131.5,"end":132.5,"sizeRatio":133.5},{"begin":132.5,"end":133.5,
    "sizeRatio":134.5}],"maxSize":[{"begin":141.5,"end":142.5,"ratio":143.5}],"minSizeAbsolute":151.5},
    "default":{"nick":[{"begin":150.5,"end":151.5,"disAbsolute":152.5,"disRatio":153.5,"length":154.5,
    "area":155.5},{"begin":160.5,"end":161.5,"disAbsolute":162.5,"disRatio":163.5,"length":164.5,"area":165.5}],
    "prot":[{"begin":170.5,"end":171.5,"disAbsolute":172.5,"disRatio":173.5,"length":174.5,"area":175.5}],
    "minSize":[{"begin":180.5,"end":181.5,"sizeRatio":182.5},{"begin":181.5,"end":182.5,"sizeRatio":183.5}],
    "maxSize":[{"begin":190.5,"end":191.5,"ratio":192.5}],"minSizeAbsolute":200.5}}},
    "CirclePadDetector":{"nickEnable":false,"protEnable":false,"minSizeEnable":false,"maxSizeEnable":0,
    "criterions":{"critical":{"nick":[{"begin":201.5,"end":202.5,"disAbsolute":203.5,"disRatio":204.5,
    "length":205.5,"area":206.5},{"begin":211.5,"end":212.5,"disAbsolute":213.5,"disRatio":214.5,"length":215.5,
    "area":216.5}],"prot":[{"begin":221.5,"end":222.5,"disAbsolute":223.5,"disRatio":224.5,"length":225.5,
    "area":226.5}],"minSize":[{"begin":231.5,"end":232.5,"ratio":233.5}],"maxSize":[{"begin":241.5,"end":242.5,
    "ratio":243.5},{"begin":242.5,"end":243.5,"ratio":244.5}]},"default":{"nick":[{"begin":250.5,"end":251.5,
    "disAbsolute":252.5,"disRatio":253.5,"length":254.5,"area":255.5},{"begin":260.5,"end":261.5,
    "disAbsolute":262.5,"disRatio":263.5,"length":264.5,"area":265.5}],"prot":[{"begin":270.5,"end":271.5,
    "disAbsolute":272.5,"disRatio":273.5,"length":274.5,"area":275.5}],"minSize":[{"begin":280.5,"end":281.5,
    "ratio":282.5}],"maxSize":[{"begin":290.5,"end":291.5,"ratio":292.5},{"begin":291.5,"end":292.5,
    "ratio":293.5}]}}},"RectangleDetector":{"nickEnable":false,"protEnable":false,
    "criterions":{"critical":{"nick":[{"begin":301.5,"end":302.5,"disAbsolute":303.5,"disRatio":304.5,
    "length":305.5,"area":306.5}],"prot":[{"begin":321.5,"end":322.5,"disAbsolute":323.5,"disRatio":324.5,
    "length":325.5,"area":326.5},{"begin":322.5,"end":323.5,"disAbsolute":324.5,"disRatio":325.5,"length":326.5,
    "area":327.5}]},"default":{"nick":[{"begin":350.5,"end":351.5,"disAbsolute":352.5,"disRatio":353.5,
    "length":354.5,"area":355.5}],"prot":[{"begin":370.5,"end":371.5,"disAbsolute":372.5,"disRatio":373.5,
    "length":374.5,"area":375.5},{"begin":371.5,"end":372.5,"disAbsolute":373.5,"disRatio":374.5,"length":375.5,
    "area":376.5}]}}},"PolygonDetector":{"highFreqNickEnable":false,"highFreqProtEnable":false,
    "lowFreqNickEnable":false,"lowFreqProtEnable":false,"lowFreqWHRatio":80.25,
    "criterions":{"critical":{"highFreqNick":{"dis":401.5,"length":402.5,"area":403.5},
    "highFreqProt":{"dis":404.5,"length":405.5,"area":406.5},"lowFreqNick":{"dis":407.5,"length":408.5,
    "area":409.5},"lowFreqProt":{"dis":410.5,"length":411.5,"area":412.5},"etchTolerance":413.5},
    "default":{"highFreqNick":{"dis":450.5,"length":451.5,"area":452.5},"highFreqProt":{"dis":453.5,
    "length":454.5,"area":455.5},"lowFreqNick":{"dis":456.5,"length":457.5,"area":458.5},
    "lowFreqProt":{"dis":459.5,"length":460.5,"area":461.5},"etchTolerance":462.5}}},
    "PostProcessing":{"UncriticalFilter":{"polygonNick":81.25,"polygonProt":82.25,"cosmeticIsland":83.25,
    "criticalIsland":84.25,"cosmeticPinhole":85.25,"criticalPinhole":86.25,"cosmeticIslandEnable":false,
    "criticalIslandEnable":false,"cosmeticPinholeEnable":false,"criticalPinholeEnable":false},
    "OxideFilter":{"circleNick":91.25,"lineNick":92.25,"pinhole":93.25,"polygonNick":94.25}},
    "POA":{"searchSize":95.25,"lengthWeight":96.25},"SpacingDetector":{"enable":false,
    "criterions":{"critical":{"distance":501.75},"default":{"distance":550.75}}},"Summerize":{"distance":98.25,
    "mode":199},"AnomalyColor":{"conductorEnable":true,"laminateEnable":true,
    "criterions":{"critical":{"conductor":{"threshold":608,"size":602.5,"area":603.5},
    "laminate":{"threshold":611,"size":605.5,"area":606.5}},"default":{"conductor":{"threshold":657,
    "size":651.5,"area":652.5},"laminate":{"threshold":660,"size":654.5,"area":655.5}}}}})";

// Counterpart for the learn settings. Neighbouring keys get different numbers, such as winBorder
// 213 and border 214, so two fields swapped by only the reader or only the writer change the text.
// The fractions are quarters, which a float holds exactly, so they come back without rounding
// digits.
const char* const kLearnSettingsText = R"(
    {"Binarization":{"relativeLowThresh":1.25,"relativeHighThresh":2.25,"absoluteLowThresh":3.25,
    "absoluteHighThresh":4.25,"laminateHighGrayLevel":5.25,"laminateLowGrayLevel":6.25,"histThresh":7.25},
    "ColorWidth":{"red":8.25,"green":9.25,"blue":10.25},"DrillThickness":11.25,"Etch":{"thinLength":12.25},
    "GlobalSettings":{"winBorder":213,"border":214},"OnlinePanelInfo":{"conductorThresh":15.25,
    "laminateThresh":16.25},"OnlineAlign":{"highThresh":17.25,"lowThresh":18.25,"lowThreshSize":219,
    "preOffset":[20,21],"matchWindowSize":[21,22]},"POA":{"searchSize":22.25,"lengthWeight":23.25},
    "Registration":{"refScale":24.25,"matchScale":225,"uniqueThresh":26.25,"mismatchThresh":27.25,
    "erodeKernel":[28,29],"offsetThresh":29.25},"Stretching":{"mode":"mode30","modeOptions":["a31","b31"],
    "greenMin":32.25,"greenMax":33.25,"conductGLMin":34.25,"conductGLMax":35.25,"initGrayWeight":{"gray":36.25,
    "bias":37.25},"initColorWeight":{"red":38.25,"green":39.25,"blue":40.25,"bias":41.25},
    "defaultColorWeight":{"red":42.25,"green":43.25,"blue":44.25,"bias":45.25}}})";

// The file text of a written record, as saveJsonFile stores it.
std::string fileText(const json& js) { return js.dump(4, ' ', false) + "\n"; }

// Turns every value of a written result into one no default holds: integers
// count up, floating numbers count up with a half, flags turn, the colour mode
// names another mode and a null key list becomes two keys.
void perturb(json& value, int& counter)
{
    // The counter is shared by the whole recursion, so each number gets the next count in the
    // order of the sorted keys: an integer a followed by a floating b become 1 and 2.5.
    if (value.is_object()) {
        for (auto& member : value.items()) {
            // Text matches no branch further down and would keep its default, so the mode is
            // replaced here by key, with one of the mode names instead of an arbitrary string.
            if (member.key() == "colorMode") {
                member.value() = "C1_GRAY_BIAS";
            } else if (member.key() == "keys" && member.value().is_null()) {
                // A null matches no branch further down either, which would leave the inner keys
                // of a key entry out of the golden text; two entries are built so that these are
                // stored too.
                member.value() = json::array();
                for (int i = 0; i < 2; ++i) {
                    json key;
                    // The zeros only fix the kind of number: 0 takes the integer branch and 0.0
                    // the floating one. With the counter at 4, the first entry becomes id 5,
                    // onlinePoint 6.5 and 7.5, refPoint 8.5 and 9.5, and the next id is 10.
                    key["id"] = 0;
                    key["onlinePoint"] = {0.0, 0.0};
                    key["refPoint"] = {0.0, 0.0};
                    member.value().push_back(key);
                }
                perturb(member.value(), counter);
            } else {
                perturb(member.value(), counter);
            }
        }
    } else if (value.is_array()) {
        for (json& entry : value) perturb(entry, counter);
    } else if (value.is_boolean()) {
        value = !value.get<bool>();
    } else if (value.is_number_float()) {
        // Tested before is_number, which is also true for floating values and would turn them into
        // integers. A half is exact in float and double, so the number survives being stored in a
        // float field.
        value = ++counter + 0.5;
    } else if (value.is_number()) {
        value = ++counter;
    }
}

// A record read from its filled text, written, read again and written again.
template <typename Record, typename Parse, typename Write>
std::pair<std::string, std::string> writtenTwice(const json& input, Parse parse, Write write,
                                                 std::function<void(Record&)> unread = nullptr)
{
    // The record starts from its defaults, so a key the reader drops leaves a default behind, and
    // since the input holds other values the written text then differs from the golden one.
    Record first;
    EXPECT_TRUE(parse(input, first));
    // The hook fills fields that the parser does not read. It runs after both reads, because the
    // second parse starts from a new record and would lose them again. The default nullptr makes
    // an empty function, which tests false and is skipped.
    if (unread) unread(first);
    json written;
    EXPECT_TRUE(write(first, written));
    Record second;
    // Reads back what was just written rather than the input, so a key the writer emits under a
    // name the reader does not know shows up as a difference between the two texts.
    EXPECT_TRUE(parse(written, second));
    if (unread) unread(second);
    json again;
    EXPECT_TRUE(write(second, again));
    return {fileText(written), fileText(again)};
}

// The stage writers emit every key of a default record; the perturbed text of
// that is the filled input.
template <typename Record, typename Write>
json filledResult(Write write)
{
    json js;
    EXPECT_TRUE(write(Record(), js));
    // Counting starts at 0 for each record, so the numbers depend on which keys exist: a new
    // numeric key shifts the count of those sorted after it, and the golden file changes there
    // too, not only at the new key.
    int counter = 0;
    perturb(js, counter);
    return js;
}

// The first key, in the written files' sorted order, whose value differs
// between golden and written, as a JSON pointer with both values; empty when
// the two are equal.
std::string firstDifferingKey(const json& golden, const json& written, const std::string& path)
{
    // The slash is for messages about the root only; path itself stays empty so that child keys
    // read /POA and not //POA.
    const std::string where = path.empty() ? "/" : path;
    // An integer and a floating number are different types here, so 5 against 5.0 is reported
    // although the library's comparison calls them equal.
    if (golden.type() != written.type()) {
        return where + ": golden " + golden.dump() + ", written " + written.dump();
    }
    if (golden.is_object()) {
        // Depth first: a member's subtree is finished before the next key is looked at, and the
        // first message found is passed up unchanged.
        for (auto member = golden.begin(); member != golden.end(); ++member) {
            const auto found = written.find(member.key());
            if (found == written.end()) return path + "/" + member.key() + ": in golden, not written";
            const std::string below = firstDifferingKey(member.value(), *found, path + "/" + member.key());
            if (!below.empty()) return below;
        }
        // The shared keys have been compared by now, so only extra keys are left to find. One is
        // reported after the golden keys match: with an extra a and a changed b, the message names
        // b.
        for (auto member = written.begin(); member != written.end(); ++member) {
            if (golden.find(member.key()) == golden.end())
                return path + "/" + member.key() + ": written, not in golden";
        }
        return {};
    }
    if (golden.is_array()) {
        // Shared positions go first and the lengths are compared last: golden [1,2,3] against
        // written [1,5] names item 1, not the item count.
        for (std::size_t i = 0; i < golden.size() && i < written.size(); ++i) {
            const std::string below = firstDifferingKey(golden[i], written[i], path + "/" + std::to_string(i));
            if (!below.empty()) return below;
        }
        if (golden.size() != written.size()) {
            return where + ": golden has " + std::to_string(golden.size()) + " items, written " +
                   std::to_string(written.size());
        }
        return {};
    }
    return golden == written ? std::string() : where + ": golden " + golden.dump() + ", written " + written.dump();
}

// Empty when written is the golden text; otherwise the first differing key,
// or for equal values the first line whose text differs.
std::string firstDifference(const std::string& golden, const std::string& written)
{
    if (golden == written) return {};
    // Both sides are parsed from text, which gives them the same number types: the parser makes
    // non-negative integers unsigned, while a record's int is stored as signed, and the type check
    // in firstDifferingKey would report that as a difference.
    const std::string key = firstDifferingKey(json::parse(golden), json::parse(written), "");
    if (!key.empty()) return "first differing key " + key;
    // Reached when the values agree, so the difference lies in the form, such as indentation or
    // 1.50 against 1.5.
    std::istringstream a(golden), b(written);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        // Both reads happen before any test, so the two streams stay on the same line number. The
        // cast is needed because a stream converts to bool only explicitly.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        // The line break is stripped by getline, so texts that differ only in a final one give
        // equal lines and end together. Without this return the loop would have no way to stop in
        // that case.
        if (!moreA && !moreB) return "the texts differ only in their last line break";
        if (!moreA || !moreB || lineA != lineB) {
            return "equal values, but line " + std::to_string(line) + " differs: golden \"" + lineA + "\", written \"" +
                   lineB + "\"";
        }
    }
}

// The name labels the record in failure traces and, with .json added, is its golden file. The
// write function is called inside the loop, so its expectations run under that trace.
struct Case {
    const char* name;
    std::function<std::pair<std::string, std::string>()> write;
};

TEST(JsonLayout, EveryRecordWritesTheTextOfItsGoldenFile)
{
    // The wrappers give the parsers and writers one shape for writtenTwice: parse(json, record) by
    // reference and write(record, json). The online parser takes a reference already, the other
    // four a pointer.
    const auto parseOnline = [](const json& js, OnlineSettings& s) { return parseOnlineSettings(js, s); };
    const auto writeOnline = [](const OnlineSettings& s, json& js) { return writeOnlineSettings(s, js); };
    const auto parseLearn = [](const json& js, LearnSettings& s) { return parseLearnSettings(js, &s); };
    const auto writeLearn = [](const LearnSettings& s, json& js) { return writeLearnSettings(s, js); };
    const auto parse1 = [](const json& js, LearnStage1Result& r) { return parseLearnStage1Result(js, &r); };
    const auto write1 = [](const LearnStage1Result& r, json& js) { return writeLearnStage1Result(r, js); };
    const auto parse2 = [](const json& js, LearnStage2Result& r) { return parseLearnStage2Result(js, &r); };
    const auto write2 = [](const LearnStage2Result& r, json& js) { return writeLearnStage2Result(r, js); };
    const auto parse3 = [](const json& js, LearnStage3Result& r) { return parseLearnStage3Result(js, &r); };
    const auto write3 = [](const LearnStage3Result& r, json& js) { return writeLearnStage3Result(r, js); };

    // The settings start from the hand-written texts, the stage results from their own writer's
    // default output run through perturb. The closures hold the wrappers above by reference, which
    // is valid because they are called before this test returns.
    const std::vector<Case> cases = {
        {"OnlineSettings",
         [&] {
             // errorFactor is written but never read: it is set on each record.
             return writtenTwice<OnlineSettings>(
                 json::parse(kOnlineSettingsText), parseOnline, writeOnline, [](OnlineSettings& s) {
                     // Set after the first read only, these values would be missing from the
                     // second text and the two would differ.
                     s.onlineAlign.errorFactor = OptionalValue<cv::Point2f>(cv::Point2f(1.5f, -2.5f));
                 });
         }},
        {"LearnSettings",
         [&] { return writtenTwice<LearnSettings>(json::parse(kLearnSettingsText), parseLearn, writeLearn); }},
        {"LearnStage1Result",
         [&] { return writtenTwice<LearnStage1Result>(filledResult<LearnStage1Result>(write1), parse1, write1); }},
        {"LearnStage2Result",
         [&] { return writtenTwice<LearnStage2Result>(filledResult<LearnStage2Result>(write2), parse2, write2); }},
        {"LearnStage3Result",
         [&] { return writtenTwice<LearnStage3Result>(filledResult<LearnStage3Result>(write3), parse3, write3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string golden = lumo::test::readGoldenFile(std::string(c.name) + ".json");
        // An empty text ends the test here, cases after this one included; firstDifference would
        // otherwise throw while parsing it.
        ASSERT_FALSE(golden.empty());
        const std::pair<std::string, std::string> texts = c.write();
        // Compared with an empty string so that a failure prints the named key or line instead of
        // two whole files.
        EXPECT_EQ(firstDifference(golden, texts.first), "");
        EXPECT_EQ(texts.second, texts.first) << "read back and written again, the text differs";
    }
}

}  // namespace
