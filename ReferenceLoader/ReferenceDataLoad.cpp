// The reference-data load: guard, version check, decode, trim, conversion, labelling.
#include "ReferenceLoader/ReferenceDataLoad.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/ReloadGuard.h"
#include "core/StationFolders.h"
#include "geometry/PointHelpers.h"
#include "platform/Quillog.h"
#include "ReferenceLoader/LineLabelling.h"
#include "ReferenceLoader/ParallelErrors.h"
#include "ReferenceLoader/ReferenceConversion.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"

namespace {

const char kTag[] = "loadReferenceData";

// The versions this library reads, as the rejection message names them.
const char kAcceptedVersion[] = "V3.19.x";

using PathBuilder = std::string (*)(const char* dir);

// The files whose change causes a reload, in the order of the guard's texts.
// The step and drill files are optional and not guarded.
const PathBuilder kGuardedFiles[] = {
    getReferencePanelHierarchyPath, getReferencePanelInfoPath, getReferenceVersionInfoPath,
    getReferenceWindow0Path,        getReferenceWindow1Path,   getReferenceWindow2Path,
    getReferenceWindow3Path,        getReferenceWindow4Path,   getReferenceWindow5Path,
};

// The converted data takes the place of the old; the guard record stays.
void install(ConvertedReferenceData&& fresh, ConvertedReferenceData& target)
{
    FileLoadRecord guard = std::move(target.load);
    target = std::move(fresh);
    target.load = std::move(guard);
}

// The decoded windows are tens of thousands of records of nested lists;
// once converted they are released by the team, each thread destroying its
// share, instead of one by one on the calling thread. Destructors do not throw.
void releaseWindows(ReferenceData& refData)
{
    lumo::parallelFor(refData.windows.size(), [&](std::size_t i) {
        const ReferenceWindow released = std::move(refData.windows[i]);
        (void)released;
    });
    refData.windows.clear();
}

}  // namespace

std::vector<std::string> guardedReferenceFiles(const std::string& folder)
{
    std::vector<std::string> paths;
    for (PathBuilder build : kGuardedFiles) paths.push_back(build(folder.c_str()));
    return paths;
}

bool prepareRefData(ReferenceData& refData)
{
    if (refData.scale == 0.0f) return false;
    // Each window is trimmed on its own, and the windows lie all over the
    // arena: the team shares them, so their cache misses overlap.
    lumo::parallelFor(refData.windows.size(), [&](std::size_t i) {
        for (ContourInfo& contour : refData.windows[i].content.contourInfos) {
            ArenaPointList& points = contour.controlPoints;
            if (points.size() >= 2 && points.front().x == points.back().x && points.front().y == points.back().y) {
                points.pop_back();
            }
        }
    });
    return true;
}

bool loadReferenceData(const char* folder, ConvertedReferenceData& referenceData, cv::Mat& panelImage)
{
    const std::string F = toWindowsPath(folder);
    Quillog::put(kTag, F);

    lumo::ReloadGuard guard(referenceData.load, kTag);
    const lumo::ReloadGuard::Check check = guard.check(
        guardedReferenceFiles(F), [](const std::string& path) { return "error: file " + path + " is not exist"; });
    if (check != lumo::ReloadGuard::Check::changed) return check == lumo::ReloadGuard::Check::unchanged;

    ReferenceData refData;
    bool parsed = false;
    try {
        lumo::ReferenceWindowPersistor persistor(F);
        const std::string V = persistor.loadVersion();
        if (compareVersion(V, 3, 19, 0) != 0) {
            Quillog::put(kTag, "reference version " + V + " cannot be loaded. expect " + kAcceptedVersion);
            return false;
        }
        persistor.load(refData);
        Quillog::put(kTag, "parse refData success. V" + V);
        parsed = true;
    } catch (const std::exception& e) {
        Quillog::put(kTag, e.what());
    }

    if (parsed) {
        if (!prepareRefData(refData)) {
            Quillog::put(kTag, "convert failed");
            return false;
        }
        ConvertedReferenceData fresh;
        try {
            convertReferenceData(refData, panelImage, fresh);
            labelLinesByComponents(panelImage, fresh);
            releaseWindows(refData);
        } catch (const std::exception& e) {
            Quillog::put(kTag, e.what());
            throw;
        }
        install(std::move(fresh), referenceData);
        guard.succeed();
        return true;
    }
    Quillog::put(kTag, "load failed");
    return false;
}
