// The working modes: which loaders run, in which order, on which folder and
// record. A tested loader that fails ends its chain at once; records loaded
// before it keep their contents and their guards' memory.
#include <mutex>

#include "interface/LumoOfflineDataImpl.h"
#include "ReferenceLoader/ReferenceDataLoad.h"
#include "platform/Quillog.h"

namespace {

using Type = LumoOfflineDataRef::Type;

// The reference chain of one folder. Complement targets are optional: their
// result does not stop the chain. The reference data is converted against the
// panel image loaded just before it.
bool loadReferenceChain(const std::string& folder, ReferenceRecord& record)
{
    const char* dir = folder.c_str();
    if (!loadCcdMatchTargets(dir, record.ccdTargets)) return false;
    if (!loadRegistrationTargets(dir, record.registrationTargets)) return false;
    loadComplementTargets(dir, record.complementTargets);
    // Tested before the last step, so loadReferenceData is not called with a panel image whose
    // load has just failed.
    if (!loadPanelImage(dir, record.panelImage)) return false;
    if (!loadPanelCriticalImage(dir, record.panelCriticalImage)) return false;
    return loadReferenceData(dir, record.referenceData, record.panelImage.image);
}

// stages is a count, not a selector: 2 loads the results of stage 1 and then stage 2, and 0 loads
// nothing and succeeds. The first failure leaves the later stages' records untouched.
bool loadLearnStages(const StationFolders& folders, int ccdIndex, OfflineData& data, int stages)
{
    const char* dir = folders.learn.c_str();
    if (stages >= 1 && !loadLearnStage1Result(dir, ccdIndex, data.learnStage1)) return false;
    if (stages >= 2 && !loadLearnStage2Result(dir, ccdIndex, data.learnStage2)) return false;
    if (stages >= 3 && !loadLearnStage3Result(dir, ccdIndex, data.learnStage3)) return false;
    return true;
}

}  // namespace

// Only fixes the request names and the folder paths; no record is loaded. It has to run before the
// first load, because every chain takes its directories from folders.
void LumoOfflineDataImpl::init(const std::string& root, const std::string& name1, const std::string& name2)
{
    info.name1 = name1;
    info.name2 = name2;
    info.root = root;
    folders = StationFolders(root, name1, name2);
}

// Runs one mode: the chain under the exclusive lock, then (after releasing it,
// since registration takes the same lock) the handle.
template <typename Chain>
static LumoOfflineDataRef runMode(LumoOfflineDataImpl& impl, const std::string& tag, int ccdIndex, Type type,
                                  Chain chain)
{
    // A copy taken under the lock, because another load may change impl.info as soon as the lock
    // is released. The handle is built from this copy.
    OfflineDataInfo requestInfo;
    bool loaded = false;
    {
        std::lock_guard<std::shared_mutex> lock(impl.data.mutex);
        // Set before the chain runs, since the chains read info.ccdIndex rather than take the
        // index as an argument.
        impl.info.ccdIndex = ccdIndex;
        loaded = chain();
        requestInfo = impl.info;
    }
    // The null owner makes the handle invalid, so neither it nor its copies enter the list of live
    // handles. It still carries the request that failed.
    if (!loaded) {
        Quillog::put(tag, "failed");
        return LumoOfflineDataRef(requestInfo, Type::Invalid, nullptr);
    }
    LumoOfflineDataRef data_ref(requestInfo, type, &impl.data);
    // The list holds this local's address. If the return makes a copy, the copy constructor lists
    // the new address and the local's destructor removes the old one; if the copy is elided, the
    // caller's object is the one listed.
    impl.data.registerRef(&data_ref);
    Quillog::put(tag, "success");
    return data_ref;
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4Classify(int ccdIndex)
{
    const std::string tag = "loadData4Classify";
    Quillog::put(tag, "start");
    // The chain captures by reference, which holds because runMode calls it before returning. Of
    // the inspect reference only the CCD match targets are loaded; its other records keep what an
    // earlier mode left there.
    return runMode(*this, tag, ccdIndex, Type::Classify, [&] {
        if (!loadCalibration(folders.calibration.c_str(), info.ccdIndex, data.calibration)) return false;
        if (!loadCcdMatchTargets(folders.referenceInspect.c_str(), data.referenceInspect.ccdTargets)) return false;
        return loadLearnStages(folders, info.ccdIndex, data, 3);
    });
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4Debug(int ccdIndex)
{
    const std::string tag = "loadData4Debug";
    Quillog::put(tag, "start");
    return runMode(*this, tag, ccdIndex, Type::Debug, [&] {
        if (!loadCalibration(folders.calibration.c_str(), info.ccdIndex, data.calibration)) return false;
        // Unlike Classify, this needs the whole reference chain and the online settings. Unlike
        // Inspect, it does not load the defect type description.
        if (!loadReferenceChain(folders.referenceInspect, data.referenceInspect)) return false;
        if (!loadOnlineSettings(data.onlineSettings, folders.settings.c_str())) return false;
        return loadLearnStages(folders, info.ccdIndex, data, 3);
    });
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4Inspect(int ccdIndex)
{
    Quillog::put("loadData4Inspect", "start");
    // The empty folder is what selects normal inspection. The outcome is therefore logged under
    // the loadData4TemporarilyInspect tag, after a "start" under each of the two tags.
    return loadData4TemporarilyInspect(ccdIndex, std::string());
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4TemporarilyInspect(int ccdIndex, const std::string& settingsFolder)
{
    const std::string tag = "loadData4TemporarilyInspect";
    Quillog::put(tag, "start");
    Quillog::put(tag, settingsFolder);
    // This one flag decides both the handle's type and the settings source, so the two cannot
    // disagree.
    const bool temporary = !settingsFolder.empty();
    return runMode(*this, tag, ccdIndex, temporary ? Type::TemporarilyInspect : Type::Inspect, [&] {
        if (!loadCalibration(folders.calibration.c_str(), info.ccdIndex, data.calibration)) return false;
        if (!loadReferenceChain(folders.referenceInspect, data.referenceInspect)) return false;
        // Temporary settings go into a record of their own, so the station's onlineSettings keep
        // their contents. A reader has to choose the record by the handle's type:
        // TemporarilyInspect means temporaryOnlineSettings, Inspect means onlineSettings.
        const bool settingsLoaded = temporary ? loadOnlineSettings(data.temporaryOnlineSettings, settingsFolder.c_str())
                                              : loadOnlineSettings(data.onlineSettings, folders.settings.c_str());
        if (!settingsLoaded) return false;
        if (!loadDefectTypeDescription(folders.globalSettings.c_str(), data.defectTypeDescription)) return false;
        return loadLearnStages(folders, info.ccdIndex, data, 3);
    });
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4LearnStageOne(int ccdIndex)
{
    const std::string tag = "loadData4LearnStageOne";
    Quillog::put(tag, "start");
    return runMode(*this, tag, ccdIndex, Type::Learn, [&] {
        if (!loadCalibration(folders.calibration.c_str(), info.ccdIndex, data.calibration)) return false;
        // Fills referenceLearn, so a reference loaded for inspection stays as it was. No stage
        // results are read, as this is the first stage.
        if (!loadReferenceChain(folders.referenceLearn, data.referenceLearn)) return false;
        return loadLearnSettings(data.learnSettings, folders.settings.c_str());
    });
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4LearnStageTwo(int ccdIndex)
{
    const std::string tag = "loadData4LearnStageTwo";
    Quillog::put(tag, "start");
    return runMode(*this, tag, ccdIndex, Type::LearnStageTwo,
                   [&] { return loadLearnStages(folders, info.ccdIndex, data, 1); });
}

LumoOfflineDataRef LumoOfflineDataImpl::loadData4LearnStageThree(int ccdIndex)
{
    const std::string tag = "loadData4LearnStageThree";
    Quillog::put(tag, "start");
    return runMode(*this, tag, ccdIndex, Type::LearnStageThree,
                   [&] { return loadLearnStages(folders, info.ccdIndex, data, 2); });
}
