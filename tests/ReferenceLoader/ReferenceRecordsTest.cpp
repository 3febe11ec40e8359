// The seven loaders over a small station folder: target files round trip,
// corrupt target files fail and keep the targets, panel images binarised or
// kept grey, the calibration pair read on every call, missing files.
#include "ReferenceLoader/ReferenceRecords.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "ReferenceLoader/TargetStreams.h"
#include "StreamBytes.h"
#include "tests/support/TestSupport.h"

using lumo::test::logHas;
using lumo::test::readLog;
using lumo::test::StreamBytes;
using lumo::test::TempFolder;

namespace {

// Log tag of the load guard. The tests read its lines to tell a real load from a skipped or failed
// one.
const std::string kGuard = "loadWithLastWriteTimeChecking";

// Matches the tag exactly but the message by substring, because the failure texts carry details
// that the cases do not spell out in full.
bool logHasFragment(const std::string& tag, const std::string& fragment)
{
    for (const lumo::test::LogLine& line : readLog()) {
        if (line.tag == tag && line.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

// Each comparison yields a bool that adds 0 or 1. Tag and message must both match in full, so a
// message with extra text is not counted.
int countLog(const std::string& tag, const std::string& message)
{
    int n = 0;
    for (const lumo::test::LogLine& line : readLog()) n += line.tag == tag && line.message == message;
    return n;
}

// Fills the four pixels row by row with rising values: grey2x2(13) gives 13, 14 and then 15, 16.
// Different start values give images that can be told apart. The flat index works because a newly
// allocated matrix has no gaps between rows.
cv::Mat grey2x2(std::uint8_t first)
{
    cv::Mat m(2, 2, CV_8UC1);
    for (int i = 0; i < 4; ++i) m.data[i] = static_cast<std::uint8_t>(first + i);
    return m;
}

// The stream form a record's targets take; equal streams mean equal targets.
std::vector<std::uint8_t> bytesOf(const CcdMatchTargets& t)
{
    // The buffer gets its final size before the cursor is made, since the cursor receives the raw
    // pointer and length and a later resize could leave it pointing at freed memory.
    std::vector<std::uint8_t> buffer(bufferSizeOf(t));
    ByteCursor cursor(buffer.data(), buffer.size());
    writeCcdMatchTargets(cursor, t);
    return buffer;
}

// Overload for the unique targets, so both kinds of record are compared in the same way.
std::vector<std::uint8_t> bytesOf(const std::vector<UniqueTarget>& t) { return lumo::test::streamOf(t); }

// Puts one element in each of the five lists, with different pixels, positions and values, so a
// list that is dropped or swapped with another changes the stream.
CcdMatchTargets fullCcdTargets()
{
    CcdMatchTargets t;
    t.scale = 2.0f;
    t.size = {32, 16};
    t.cornerTargetsA.push_back({grey2x2(1), {1, 2}, TargetCorner{3}});
    t.cornerTargetsB.push_back({grey2x2(5), {3, 4}, TargetCorner{1}});
    t.typedTargets.push_back({grey2x2(9), {5, 6}, {2, 2}, TargetType{4}});
    t.valuedTargetsA.push_back({grey2x2(13), {7, 8}, {2, 2}, 0.75f});
    // A float matrix next to the 8-bit ones, so the element type has to be stored as well as the
    // pixels. The size {3, 1} is width then height for a matrix of 1 row and 3 columns.
    t.valuedTargetsB.push_back({cv::Mat(1, 3, CV_32FC1, cv::Scalar(1.5f)), {9, 10}, {3, 1}, -1.0f});
    return t;
}

// Returns two targets that depend on first. With first = 5, intA is 5 and 6, intB is -5 in both,
// floatA is 0 and 0.5, and the images start at 0 and 10. Lists made from different first values
// therefore differ, which lets a test see whether a record was replaced or kept.
std::vector<UniqueTarget> uniqueTargets(int first)
{
    std::vector<UniqueTarget> list(2);
    for (int i = 0; i < 2; ++i) {
        list[i].intA = first + i;
        list[i].intB = -first;
        list[i].floatA = 0.5f * i;
        list[i].floatD = 3.0f;
        list[i].pointA = {i, i + 1};
        list[i].imageA = grey2x2(static_cast<std::uint8_t>(10 * i));
        list[i].size = {2, 2};
        list[i].pointB = {-i, 4};
    }
    return list;
}

// A station folder in the temporary working directory.
class ReferenceRecords : public ::testing::Test {
protected:
    // The path members are initialised before this body runs, so the folders can be made from them
    // here.
    ReferenceRecords()
    {
        lumo::test::makeFolders(reference);
        lumo::test::makeFolders(calibration);
        lumo::test::makeFolders(global);
    }

    // Writes raw stream bytes into a square container image, as a writer would.
    void writeStreamImage(const std::string& path, const std::vector<std::uint8_t>& bytes, std::time_t time)
    {
        // The matrix starts as zeros, so any space after the payload reads as zero bytes. The copy
        // below needs side times side to be at least the byte count.
        cv::Mat image = cv::Mat::zeros(byteContainerSide(bytes.size()), byteContainerSide(bytes.size()), CV_8UC1);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!bytes.empty()) std::memcpy(image.data, bytes.data(), bytes.size());
        ASSERT_TRUE(writeByteContainer(path, image));
        // The time is set after the write, because writing the file would replace it with the
        // current time.
        lumo::test::setFileTime(lumo::platform::toNativePath(path), time);
    }

    void writeImage(const std::string& path, const cv::Mat& image, std::time_t time)
    {
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with
        // the failure recorded.
        ASSERT_TRUE(lumo::platform::writeImage(path, image));
        lumo::test::setFileTime(lumo::platform::toNativePath(path), time);
    }

    void writeText(const std::string& path, const std::string& text, std::time_t time)
    {
        lumo::test::writeTextFile(lumo::platform::toNativePath(path), text);
        lumo::test::setFileTime(lumo::platform::toNativePath(path), time);
    }

    // Declaration order matters: the three paths are built from tmp, and folder points into
    // reference, so each member must come after the one it uses.
    TempFolder tmp;
    const std::string reference = tmp / "Reference/A/B/Inspect";
    const std::string calibration = tmp / "Calibration";
    const std::string global = tmp / "GlobalSettings";
    // Stays valid for the whole test because reference is const and its buffer is never
    // reallocated.
    const char* folder = reference.c_str();
};

}  // namespace

TEST(ReferenceRecordDefaults, RecordsStartEmptyAndNotLoaded)
{
    const CcdMatchTargets targets;
    // The scale of empty targets is 1, not 0, unlike the zero defaults around it.
    EXPECT_EQ(targets.scale, 1.0f);
    EXPECT_EQ(targets.size, cv::Size(0, 0));
    EXPECT_TRUE(targets.cornerTargetsA.empty() && targets.cornerTargetsB.empty() && targets.typedTargets.empty() &&
                targets.valuedTargetsA.empty() && targets.valuedTargetsB.empty());

    const ReferenceRecord record;
    EXPECT_FALSE(record.ccdTargets.load.loaded);
    EXPECT_FALSE(record.registrationTargets.load.loaded || record.complementTargets.load.loaded);
    EXPECT_TRUE(record.registrationTargets.targets.empty() && record.complementTargets.targets.empty());
    EXPECT_TRUE(record.panelImage.image.empty() && record.panelCriticalImage.image.empty());
    EXPECT_FALSE(record.referenceData.load.loaded);

    const CalibrationRecord calibration;
    // A null document marks a file that has not been read, which differs from a file holding an
    // empty object.
    EXPECT_TRUE(calibration.stationConfig.is_null() && calibration.params.is_null());
    EXPECT_TRUE(DefectTypeDescription().description.is_null());

    const CornerTarget corner;
    EXPECT_EQ(corner.corner, TargetCorner{0});
    EXPECT_EQ(TypedTarget().type, TargetType{0});
    EXPECT_EQ(ValuedTarget().value, 0.0f);
}

// Saves, loads into a new record and compares the two stream forms. The first case leaves four
// lists empty, so zero counts are written and read as well.
TEST_F(ReferenceRecords, CcdTargetsFileLoadsBackEqual)
{
    CcdMatchTargets small;
    small.scale = 0.5f;
    small.size = {640, 480};
    small.cornerTargetsA.push_back({grey2x2(200), {0, 0}, TargetCorner{0}});
    struct Case {
        const char* name;
        CcdMatchTargets targets;
    };
    const Case cases[] = {{"one corner target", small}, {"every list filled", fullCcdTargets()}};
    std::time_t time = 1600000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(saveCcdMatchTargets(getCcdTargetsPath(folder), c.targets));
        // The increment happens inside the call, so the cases get 1600000010 and 1600000020 and
        // the rewritten file has a different time in each.
        lumo::test::setFileTime(reference + "/ccd_targets.png", time += 10);
        CcdMatchTargetsRecord record;
        ASSERT_TRUE(loadCcdMatchTargets(folder, record));
        EXPECT_TRUE(record.load.loaded);
        EXPECT_EQ(record.load.path, getCcdTargetsPath(folder));
        EXPECT_EQ(bytesOf(record.targets), bytesOf(c.targets));
    }
    // The file still holds the last case, the full targets, so the scale of 2 and the float matrix
    // are checked directly and not just through the stream comparison.
    CcdMatchTargetsRecord record;
    ASSERT_TRUE(loadCcdMatchTargets(folder, record));
    EXPECT_EQ(record.targets.scale, 2.0f);
    EXPECT_EQ(record.targets.valuedTargetsB[0].image.type(), CV_32FC1);
}

TEST_F(ReferenceRecords, UniqueTargetFilesLoadBackEqual)
{
    struct Case {
        const char* name;
        std::string path;
        // Both loaders share this signature, so one loop can drive them through a plain function
        // pointer.
        bool (*load)(const char*, UniqueTargetsRecord&);
        std::vector<UniqueTarget> targets;
    };
    // The third case overwrites the registration file of the first with a list of no elements. The
    // record is filled beforehand, so this also shows that a count of 0 empties the old list and
    // is not treated as a failure.
    const Case cases[] = {
        {"registration", getRegistrationTargetsPath(folder), loadRegistrationTargets, uniqueTargets(1)},
        {"complement", getComplementTargetsPath(folder), loadComplementTargets, uniqueTargets(7)},
        {"registration, count 0", getRegistrationTargetsPath(folder), loadRegistrationTargets, {}},
    };
    std::time_t time = 1600000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(saveUniqueTargets(c.path, c.targets));
        lumo::test::setFileTime(lumo::platform::toNativePath(c.path), time += 10);
        UniqueTargetsRecord record;
        record.targets = uniqueTargets(99);  // replaced by the file's list
        ASSERT_TRUE(c.load(folder, record));
        // The record must name the file that was read, which also shows that each loader picked
        // its own path.
        EXPECT_EQ(record.load.path, c.path);
        EXPECT_EQ(bytesOf(record.targets), bytesOf(c.targets));
    }
}

TEST_F(ReferenceRecords, UnchangedTargetFileIsNotReadAgain)
{
    const std::string path = getCcdTargetsPath(folder);
    ASSERT_TRUE(saveCcdMatchTargets(path, fullCcdTargets()));
    lumo::test::setFileTime(reference + "/ccd_targets.png", 1600000000);
    CcdMatchTargetsRecord record;
    ASSERT_TRUE(loadCcdMatchTargets(folder, record));
    // Drops the lines of the first load, so the message found below can only come from the second
    // call.
    lumo::test::clearLog();
    ASSERT_TRUE(loadCcdMatchTargets(folder, record));
    EXPECT_TRUE(logHas(kGuard, "file is alerady loaded"));

    // A new write time makes the next request read the new contents.
    CcdMatchTargets changed;
    changed.scale = 4.0f;
    ASSERT_TRUE(saveCcdMatchTargets(path, changed));
    lumo::test::setFileTime(reference + "/ccd_targets.png", 1600000100);
    ASSERT_TRUE(loadCcdMatchTargets(folder, record));
    // The new targets have no list elements while the old ones filled five lists, so equality here
    // also shows that the old elements were replaced and not merged.
    EXPECT_EQ(bytesOf(record.targets), bytesOf(changed));
}

// Each case first loads a good file, then overwrites it with a damaged one and loads again into
// the same record. The call must fail with a logged reason, mark the record as not loaded and
// leave the earlier targets as they were.
TEST_F(ReferenceRecords, CorruptTargetFilesFailAndKeepTheTargets)
{
    // A valid head of scale 1 and size 64 by 48. It is built anew on each call, so the cases do
    // not append to a shared stream. The next integer is the count of the first list.
    const auto ccdHead = [] { return StreamBytes().f32(1).i32(64).i32(48); };
    struct Case {
        const char* name;
        bool ccd;  // ccd_targets.png, else registration_targets_x2.png
        // Raw stream for the damaged file. An empty vector selects a plain text file instead,
        // which is not an image at all.
        std::vector<std::uint8_t> bytes;
        const char* text;  // logged by the guard before "load failed"
    };
    // The streams break one rule each. The lying matrix claims 8 by 8 bytes, 64 in all, with 10
    // written after its header. The lying count claims 9 elements with 24 bytes written after it.
    // The negative count sits in the second list, after a valid 0. In the last unique case two
    // integers, four floats and a point come before type 5000, and the zeros behind it leave
    // enough bytes for the count check to pass, so the type code is what fails.
    const Case cases[] = {
        {"ccd truncated head", true, StreamBytes().f32(1).i32(64).bytes(), "byte stream ends early"},
        {"ccd lying matrix size", true, ccdHead().i32(1).i32(CV_8UC1).i32(8).i32(8).zeros(10).bytes(),
         "needs more than"},
        {"ccd lying count", true, ccdHead().i32(9).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).bytes(),
         "byte stream count 9 needs at least"},
        {"ccd huge count", true, ccdHead().i32(0x7fffffff).bytes(), "byte stream count 2147483647"},
        {"ccd negative count", true, ccdHead().i32(0).i32(-1).bytes(), "negative count (-1)"},
        {"ccd bad type code", true, ccdHead().i32(1).i32(-8).i32(1).i32(1).zeros(20).bytes(),
         "impossible matrix type code -8"},
        {"unique truncated", false, StreamBytes().i32(1).i32(5).i32(6).f32(1).f32(2).f32(3).bytes(),
         "byte stream count 1 needs at least"},
        {"unique huge count", false, StreamBytes().i32(0x7ffffff0).zeros(100).bytes(), "byte stream count"},
        {"unique bad type code", false,
         StreamBytes().i32(1).i32(1).i32(2).f32(0).f32(0).f32(0).f32(0).i32(0).i32(0).i32(5000).zeros(48).bytes(),
         "impossible matrix type code 5000"},
        {"not an image", true, {}, ""},
    };
    // Advances twice per case, once for the good file and once for the damaged one. In the first
    // case they get 1600000010 and 1600000020, so the second load sees a changed file and does not
    // skip it.
    std::time_t time = 1600000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record that holds a good load of the same file.
        const std::string path = c.ccd ? getCcdTargetsPath(folder) : getRegistrationTargetsPath(folder);
        // Both records exist in each case, but just the one that c.ccd selects is loaded and
        // checked.
        CcdMatchTargetsRecord ccdRecord;
        UniqueTargetsRecord uniqueRecord;
        if (c.ccd) {
            ASSERT_TRUE(saveCcdMatchTargets(path, fullCcdTargets()));
        } else {
            ASSERT_TRUE(saveUniqueTargets(path, uniqueTargets(3)));
        }
        lumo::test::setFileTime(lumo::platform::toNativePath(path), time += 10);
        // The conditional operator evaluates one branch, so a single loader runs.
        ASSERT_TRUE(c.ccd ? loadCcdMatchTargets(folder, ccdRecord) : loadRegistrationTargets(folder, uniqueRecord));

        if (c.bytes.empty()) {
            writeText(path, "this is not a PNG file", time += 10);
        } else {
            writeStreamImage(path, c.bytes, time += 10);
        }
        // The good load logged under the same tag, so its lines are dropped before the failing
        // call.
        lumo::test::clearLog();
        const bool loaded =
            c.ccd ? loadCcdMatchTargets(folder, ccdRecord) : loadRegistrationTargets(folder, uniqueRecord);
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(logHasFragment(kGuard, c.text));
        EXPECT_TRUE(logHas(kGuard, "load failed"));
        if (c.ccd) {
            // The flag drops although the targets stay, so a caller can tell kept data from data
            // that matches the file.
            EXPECT_FALSE(ccdRecord.load.loaded);
            EXPECT_EQ(bytesOf(ccdRecord.targets), bytesOf(fullCcdTargets()));
        } else {
            EXPECT_FALSE(uniqueRecord.load.loaded);
            EXPECT_EQ(bytesOf(uniqueRecord.targets), bytesOf(uniqueTargets(3)));
        }
    }
}

// Spoils a good complement file in three ways and expects the earlier targets to stay. A missing
// file is reported by its own warning, the other two as a failed load.
TEST_F(ReferenceRecords, MissingOrUnreadableComplementFileKeepsThePreviousTargets)
{
    const std::string path = getComplementTargetsPath(folder);
    // The same file as path, in the form that std::remove and setFileTime take.
    const std::string native = reference + "/complement_targets_x2.png";
    struct Case {
        const char* name;
        // A std::function is needed because the lambdas capture path and native, which a plain
        // function pointer cannot hold.
        std::function<void()> spoil;
        const char* guardLine;
    };
    // The captures are references to locals of this test, which outlive the table. The two
    // rewritten files get a time 100 seconds after the good one, so the guard sees a change and
    // tries to load them.
    const Case cases[] = {
        {"missing", [&] { ASSERT_EQ(std::remove(native.c_str()), 0); }, "warning: file is not exist"},
        {"not an image", [&] { writeText(path, "not a PNG file", 1600000100); }, "load failed"},
        {"oversized header", [&] { writeText(path, lumo::test::oversizedPng(), 1600000100); }, "load failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the good file again for each case, as the one before it removed or overwrote it.
        ASSERT_TRUE(saveUniqueTargets(path, uniqueTargets(5)));
        lumo::test::setFileTime(native, 1600000000);
        UniqueTargetsRecord record;
        ASSERT_TRUE(loadComplementTargets(folder, record));
        // Runs after the good load and before the log is cleared, so the lines checked below
        // belong to the failing call alone.
        c.spoil();
        lumo::test::clearLog();
        EXPECT_FALSE(loadComplementTargets(folder, record));
        EXPECT_TRUE(logHas(kGuard, "start load " + path));
        EXPECT_TRUE(logHas(kGuard, c.guardLine));
        EXPECT_FALSE(record.load.loaded);
        EXPECT_EQ(bytesOf(record.targets), bytesOf(uniqueTargets(5)));
    }
}

// Writes the same pixels to both files, so any difference in the results comes from the loaders.
TEST_F(ReferenceRecords, PanelImageIsBinarisedAndCriticalImageKeptGrey)
{
    // The values lie on both sides of the threshold: 128 must become 0 and 129 must become 255,
    // while 0 and 255 stay as they are.
    const cv::Mat grey = (cv::Mat_<std::uint8_t>(1, 4) << 0, 128, 129, 255);
    writeImage(getPanelImagePath(folder), grey, 1600000000);
    writeImage(getPanelCriticalImagePath(folder), grey, 1600000000);
    PanelImageRecord panel;
    PanelImageRecord critical;
    ASSERT_TRUE(loadPanelImage(folder, panel));
    ASSERT_TRUE(loadPanelCriticalImage(folder, critical));
    ASSERT_EQ(panel.image.type(), CV_8UC1);
    // The size is width by height, so 1 row of 4 columns is (4, 1). These checks are fatal because
    // the loop below reads four pixels by index, which would run out of bounds on a smaller image.
    ASSERT_EQ(panel.image.size(), cv::Size(4, 1));
    ASSERT_EQ(critical.image.size(), cv::Size(4, 1));
    const std::uint8_t binarised[] = {0, 0, 255, 255};
    const std::uint8_t kept[] = {0, 128, 129, 255};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(panel.image.at<std::uint8_t>(0, i), binarised[i]);
        EXPECT_EQ(critical.image.at<std::uint8_t>(0, i), kept[i]);
    }
}

// Panel images behave differently from targets: when a reload fails, the earlier image is dropped
// and not kept. Both loaders are run against both kinds of bad content, four combinations in all.
TEST_F(ReferenceRecords, PanelImageThatCannotBeDecodedIsEmptied)
{
    struct Case {
        const char* name;
        std::string path;
        bool (*load)(const char*, PanelImageRecord&);
    };
    const Case cases[] = {
        {"panel image", getPanelImagePath(folder), loadPanelImage},
        {"panel critical image", getPanelCriticalImagePath(folder), loadPanelCriticalImage},
    };
    // The decoder returns empty on the first and throws on the second.
    const std::string contents[] = {"garbage", lumo::test::oversizedPng()};
    for (const Case& c : cases) {
        for (const std::string& content : contents) {
            // The length picks the trace label: the word garbage has 7 characters, below the limit
            // of 10, and the other content is labelled as the oversized header.
            SCOPED_TRACE(std::string(c.name) + ", " + (content.size() < 10 ? "garbage" : "oversized header"));
            writeImage(c.path, cv::Mat(3, 3, CV_8UC1, cv::Scalar(200)), 1600000000);
            PanelImageRecord record;
            // A good load must come first, otherwise the empty image at the end could simply be
            // the default of a new record.
            ASSERT_TRUE(c.load(folder, record));
            writeText(c.path, content, 1600000100);
            lumo::test::clearLog();
            EXPECT_FALSE(c.load(folder, record));
            EXPECT_TRUE(logHas(kGuard, "load failed"));
            EXPECT_FALSE(record.load.loaded);
            EXPECT_TRUE(record.image.empty());
        }
    }
}

// Loads the pair twice with unchanged file times and expects both files to be read both times,
// unlike the targets and the defect types, where an unchanged file is skipped.
TEST_F(ReferenceRecords, CalibrationPairIsReadOnEveryCall)
{
    const std::string stationPath = getStationConfigPath(calibration.c_str());
    // The camera index goes into the file name, so 3 leads to ccd3.json.
    const std::string cameraPath = getCcdCalibrationPath(calibration.c_str(), 3);
    EXPECT_NE(cameraPath.find("ccd3.json"), std::string::npos);
    writeText(stationPath, "{\"station\": 1}", 1600000000);
    writeText(cameraPath, "{\"camera\": 3}", 1600000000);

    CalibrationRecord record;
    ASSERT_TRUE(loadCalibration(calibration.c_str(), 3, record));
    ASSERT_TRUE(loadCalibration(calibration.c_str(), 3, record));
    EXPECT_EQ(record.stationConfig["station"], 1);
    EXPECT_EQ(record.params["camera"], 3);
    EXPECT_TRUE(record.load.loaded);
    EXPECT_EQ(record.load.path, cameraPath);  // the guard record names the camera file

    // Collects the guard's messages in order, so the comparison below covers the sequence and
    // would also fail on an extra line.
    std::vector<std::string> guardLines;
    for (const lumo::test::LogLine& line : readLog()) {
        if (line.tag == kGuard) guardLines.push_back(line.message);
    }
    // One call gives four lines, with the station file before the camera file. Two calls must give
    // these four twice, eight in all, with no line about a file that is already loaded.
    const std::vector<std::string> once = {"start load " + stationPath, "load success", "start load " + cameraPath,
                                           "load success"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(guardLines, twice);
}

// The station file is read first, and without it the load ends there.
TEST_F(ReferenceRecords, MissingStationConfigStopsBeforeTheCameraFile)
{
    const std::string cameraPath = getCcdCalibrationPath(calibration.c_str(), 0);
    // The camera file exists and is valid JSON, so its missing log line can only mean that the
    // load stopped earlier.
    writeText(cameraPath, "{}", 1600000000);
    CalibrationRecord record;
    EXPECT_FALSE(loadCalibration(calibration.c_str(), 0, record));
    EXPECT_TRUE(logHas(kGuard, "warning: file is not exist"));
    EXPECT_EQ(countLog(kGuard, "start load " + cameraPath), 0);
    EXPECT_FALSE(record.load.loaded);
    // The camera document stays null, so no half of the pair is filled in.
    EXPECT_TRUE(record.params.is_null());
}

// Two calls on an unchanged file must log one success and one skip, and both must return true.
TEST_F(ReferenceRecords, DefectTypeDescriptionIsReadOnceWhileUnchanged)
{
    const std::string path = getDefectTypeDescriptionPath(global.c_str());
    EXPECT_NE(path.find("defectTypeDescription.json"), std::string::npos);
    writeText(path, "{\"types\": [\"short\", \"open\"]}", 1600000000);
    DefectTypeDescription record;
    ASSERT_TRUE(loadDefectTypeDescription(global.c_str(), record));
    ASSERT_TRUE(loadDefectTypeDescription(global.c_str(), record));
    EXPECT_EQ(record.description["types"][1], "open");
    EXPECT_EQ(countLog(kGuard, "load success"), 1);
    // The whole message is compared, so the spelling here has to match the logged text exactly.
    EXPECT_EQ(countLog(kGuard, "file is alerady loaded"), 1);
}

// A station rewrites its calibration while a host still reads the records of an
// earlier request: a failed reload must leave the pair it reads as it was.
TEST_F(ReferenceRecords, FailedCalibrationReloadKeepsTheEarlierPair)
{
    const std::string stationPath = getStationConfigPath(calibration.c_str());
    const std::string cameraPath = getCcdCalibrationPath(calibration.c_str(), 0);
    // Parsed here as well, so the record can be compared with whole documents and not just single
    // keys.
    const json station = json::parse(R"({"ccdCount": 2, "pixelSizeUm": 5.5, "stationName": "a"})");
    const json camera = json::parse(R"({"camera": 0})");
    struct Case {
        const char* name;
        std::string file;  // the file that breaks
        std::string text;
    };
    // Both texts are cut off inside a key, after complete values that differ from the good file.
    // If the parser wrote straight into the record, ccdCount 7 or camera 1 could show up there.
    const Case cases[] = {
        {"station file truncated", stationPath, R"({"ccdCount": 7, "pixelSizeUm": 9.9, "stationNa)"},
        {"camera file truncated", cameraPath, R"({"camera": 1, "gain)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores both files for each case, since the previous one left at least one of them
        // changed.
        writeText(stationPath, station.dump(), 1600000000);
        writeText(cameraPath, camera.dump(), 1600000000);
        CalibrationRecord record;
        ASSERT_TRUE(loadCalibration(calibration.c_str(), 0, record));

        // In the camera case the station file is replaced by a valid one with ccdCount 7. It
        // parses, and then the camera file fails. The record must still show ccdCount 2, so the
        // new station document may not be stored before the camera file has been read too.
        if (c.file == cameraPath) writeText(stationPath, R"({"ccdCount": 7})", 1600000100);
        writeText(c.file, c.text, 1600000100);
        EXPECT_FALSE(loadCalibration(calibration.c_str(), 0, record));
        EXPECT_FALSE(record.load.loaded);
        // Both halves are checked in each case, because a new station document beside an old
        // camera document would be a pair that never belonged together.
        EXPECT_EQ(record.stationConfig, station);
        EXPECT_EQ(record.params, camera);
    }
}

// The same rule for the single defect type file: a failed parse clears the loaded flag but not the
// description.
TEST_F(ReferenceRecords, TruncatedDefectTypesKeepTheEarlierDescription)
{
    const std::string path = getDefectTypeDescriptionPath(global.c_str());
    writeText(path, R"({"types": ["short", "open"], "version": 2})", 1600000000);
    DefectTypeDescription record;
    ASSERT_TRUE(loadDefectTypeDescription(global.c_str(), record));

    // The types list is complete and the text breaks off in the next key, so a parser that kept
    // partial results would leave one type, nick, in place of the two.
    writeText(path, R"({"types": ["nick"], "vers)", 1600000100);
    EXPECT_FALSE(loadDefectTypeDescription(global.c_str(), record));
    EXPECT_FALSE(record.load.loaded);
    // Compares the whole document, so a lost version key would be noticed as well as a changed
    // list.
    EXPECT_EQ(record.description, json::parse(R"({"types": ["short", "open"], "version": 2})"));
}
