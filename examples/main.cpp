// Example host: writes a small sample station into a temporary folder (or the
// folder given as first argument), then requests every working mode for one
// camera and prints the handle it got and a few of the loaded records.
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/filesystem.hpp>

#include "SampleStation.h"
#include "interface/LumoOfflineData.h"

namespace {

// Maps each enumerator to its own spelling for the printed lines. The switch has no default label,
// so a compiler that warns about unhandled enumerators can point here when a type is added.
const char* typeName(LumoOfflineDataRef::Type type)
{
    switch (type) {
    case LumoOfflineDataRef::Type::Invalid:
        return "Invalid";
    case LumoOfflineDataRef::Type::Classify:
        return "Classify";
    case LumoOfflineDataRef::Type::Inspect:
        return "Inspect";
    case LumoOfflineDataRef::Type::TemporarilyInspect:
        return "TemporarilyInspect";
    case LumoOfflineDataRef::Type::Learn:
        return "Learn";
    case LumoOfflineDataRef::Type::LearnStageTwo:
        return "LearnStageTwo";
    case LumoOfflineDataRef::Type::LearnStageThree:
        return "LearnStageThree";
    case LumoOfflineDataRef::Type::Debug:
        return "Debug";
    }
    // Reached when the value matches none of the cases, so printHandle gets a printable string for
    // an unknown type too.
    return "?";
}

// Casts the handle's owner without any check and returns a reference into that object, not a copy.
// Callers therefore test ref.valid() first and use the result only while the handle and its
// station are still in scope.
const OfflineData& records(const LumoOfflineDataRef& ref) { return *static_cast<const OfflineData*>(ref.owner); }

// Reads only the handle itself and not the records behind it, which is why main can call it before
// testing valid() and show refused requests too.
void printHandle(const std::string& request, const LumoOfflineDataRef& ref)
{
    // A scoped enumeration has no stream output of its own, so the number needs the cast.
    std::cout << request << ": type " << static_cast<int>(ref.type) << " (" << typeName(ref.type) << "), camera "
              << ref.info.ccdIndex << ", " << (ref.valid() ? "valid" : "invalid") << "\n";
}

void printReference(const ReferenceRecord& reference)
{
    std::cout << "  panel image " << reference.panelImage.image.cols << "x" << reference.panelImage.image.rows
              << ", critical image " << reference.panelCriticalImage.image.cols << "x"
              << reference.panelCriticalImage.image.rows << ", camera targets scale "
              << reference.ccdTargets.targets.scale << ", registration targets "
              << reference.registrationTargets.targets.size() << ", complement targets "
              << reference.complementTargets.targets.size() << "\n";
}

// A few values of the converted reference data, so the reference data is seen to arrive.
void printConverted(const ConvertedReferenceData& converted)
{
    // Sums over all windows: three windows with 2, 0 and 3 lines give 5.
    std::size_t lines = 0;
    for (const ConvertedWindow& window : converted.windows) lines += window.lines.lines.size();
    std::cout << "  reference data: scale " << converted.scale << " px per unit, " << converted.windows.size()
              << " windows with " << lines << " conductor lines";
    // The order of the two tests matters: windows[0] exists only once the list is known not to be
    // empty. The detail covers the first window alone, so it is left out when that window has no
    // lines, even if later ones do.
    if (!converted.windows.empty() && !converted.windows[0].lines.lines.empty()) {
        const ConvertedWindow& first = converted.windows[0];
        const ConductorLine& line = first.lines.lines[0];
        std::cout << " (window " << first.id << " at " << first.rect.x << "," << first.rect.y << " size "
                  << first.rect.width << "x" << first.rect.height << ": line of " << line.points.size()
                  << " points, length " << line.length << ", label " << line.label << ")";
    }
    std::cout << "\n  " << converted.pieceLayouts.size() << " piece masks";
    for (const PieceLayout& piece : converted.pieceLayouts) {
        std::cout << " [" << piece.mask.cols << "x" << piece.mask.rows << " at " << piece.tl.x << "," << piece.tl.y
                  << "]";
    }
    std::cout << ", rank image " << converted.rankImage.cols << "x" << converted.rankImage.rows << ", "
              << converted.stepLayouts.size() << " step layouts";
    if (!converted.stepLayouts.empty()) {
        std::cout << " (\"" << converted.stepLayouts[0].name << "\" placed "
                  << converted.stepLayouts[0].placements.size() << " times)";
    }
    std::cout << ", " << converted.drills.size() << " drills";
    if (!converted.drills.empty()) {
        const ConvertedDrill& drill = converted.drills[0];
        // An empty first line list counts as 0 points, since its element 0 must not be read.
        std::cout << " (drill " << drill.id << " radius " << drill.radius << " px, outline of "
                  << (drill.lines[0].lines.empty() ? 0 : drill.lines[0].lines[0].points.size()) << " points)";
    }
    std::cout << ", " << converted.clearances.size() << " clearances\n";
}

// Prints the results of the first `stages` learning stages.
void printLearnStages(const OfflineData& data, int stages)
{
    std::cout << "  stage one camera centre " << data.learnStage1.cameraCenter;
    // The tests build on each other: stages 1 prints stage one alone, 2 passes this test but not
    // the next, and 3 passes both. Stage one is printed for any value.
    if (stages >= 2) {
        std::cout << ", stage two threshold " << data.learnStage2.binarizateThresh << " with "
                  << data.learnStage2.hist.conductorHist.cols << "-bin conductor histogram";
    }
    if (stages >= 3) {
        std::cout << ", stage three image " << data.learnStage3.imageSize.width << "x"
                  << data.learnStage3.imageSize.height;
    }
    std::cout << "\n";
}

}  // namespace

// Each request is printed and checked by itself, so one invalid handle does not stop the later
// modes from being tried; the exit status reports them together at the end.
int main(int argc, char** argv)
{
    // Decides both where the station goes and whether it is removed at the end: a folder given by
    // the caller is kept.
    const bool temporary = argc < 2;
    SampleStation sample;
    // unique_path replaces each percent sign with a random hexadecimal digit, so separate runs get
    // different folders.
    sample.root =
        temporary ? (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("lumo-station-%%%%%%"))
                        .string()
                  : argv[1];
    if (!writeSampleStation(sample)) return EXIT_FAILURE;
    std::cout << "sample station written to " << sample.root << "\n";

    int failures = 0;
    {
        // This block ends the station and its handles before the second station is built and
        // before the folder may be removed.
        LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
        const int camera = sample.ccdIndex;

        const LumoOfflineDataRef learn = station.getOfflineData4Learn(camera);
        printHandle("getOfflineData4Learn", learn);
        if (learn.valid()) {
            printReference(records(learn).referenceLearn);
            printConverted(records(learn).referenceLearn.referenceData);
            const auto& etch = records(learn).learnSettings.etch.thinLength;
            // The setting is optional: its value is read only when hasValue is set, and a dash
            // stands for a missing one.
            std::cout << "  learn settings thinLength " << (etch.hasValue ? std::to_string(etch.value) : "-") << "\n";
        }

        const LumoOfflineDataRef inspect = station.getOfflineData4Inspect(camera);
        printHandle("getOfflineData4Inspect", inspect);
        if (inspect.valid()) {
            const OfflineData& data = records(inspect);
            printReference(data.referenceInspect);
            printConverted(data.referenceInspect.referenceData);
            std::cout << "  online settings winBorder " << data.onlineSettings.globalSettings.winBorder.value
                      << ", defect types " << data.defectTypeDescription.description.size() << "\n";
            printLearnStages(data, 3);
        }

        // Kept in a named string so that the pointer from c_str() stays valid during the request.
        const std::string folder = sampleTemporarySettingsFolder(sample);
        const LumoOfflineDataRef temporarily = station.getOfflineData4TemporarilyInspect(camera, folder.c_str());
        printHandle("getOfflineData4TemporarilyInspect", temporarily);
        if (temporarily.valid()) {
            std::cout << "  temporary settings winBorder "
                      << records(temporarily).temporaryOnlineSettings.globalSettings.winBorder.value << "\n";
        }

        const LumoOfflineDataRef classify = station.getOfflineData4Classify(camera);
        printHandle("getOfflineData4Classify", classify);
        if (classify.valid()) printLearnStages(records(classify), 3);

        const LumoOfflineDataRef debug = station.getOfflineData4Debug(camera);
        printHandle("getOfflineData4Debug", debug);
        if (debug.valid()) {
            std::cout << "  station config keys " << records(debug).calibration.stationConfig.size()
                      << ", camera calibration keys " << records(debug).calibration.params.size() << "\n";
        }

        // Goes over pointers so that the handles are not copied. All five must still be in scope
        // here, which is why the check sits inside the block.
        for (const LumoOfflineDataRef* ref : {&learn, &inspect, &temporarily, &classify, &debug}) {
            if (!ref->valid()) ++failures;
        }
    }
    {
        LumoOfflineData2 station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
        const LumoOfflineDataRef two = station.getOfflineData4LearnStageTwo(sample.ccdIndex);
        printHandle("getOfflineData4LearnStageTwo", two);
        // A stage two request is shown with the result of stage one, and the stage three request
        // below with those of stages one and two.
        if (two.valid()) printLearnStages(records(two), 1);
        const LumoOfflineDataRef three = station.getOfflineData4LearnStageThree(sample.ccdIndex);
        printHandle("getOfflineData4LearnStageThree", three);
        if (three.valid()) printLearnStages(records(three), 2);
        if (!two.valid()) ++failures;
        if (!three.valid()) ++failures;
    }

    // The relative path is resolved against the current working directory, not the station's
    // folder, so removing the station leaves the log alone.
    std::cout << "log written to " << boost::filesystem::absolute("DebugMessage/Tarvel.log").string() << "\n";
    // Must come after both blocks, when no station is using the folder any more.
    if (temporary) {
        boost::filesystem::remove_all(sample.root);
        std::cout << "sample station removed (give a folder as first argument to keep it)\n";
    }
    // A single invalid handle out of the seven requests is enough for a failing exit status.
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
