// The loaded records of one facade object, their lock and the list of live
// handles. The host reads these members in place through a handle's owner, so
// their order and types are part of the interface.
#pragma once

#include <list>
#include <shared_mutex>

#include "ReferenceLoader/ReferenceRecords.h"
#include "settings/LearnSettings.h"
#include "settings/LearnStageResults.h"
#include "settings/OnlineSettings.h"

class LumoOfflineDataRef;

class OfflineData {
public:
    // Logs the module version and makes sure the process-wide arena exists.
    OfflineData();
    // Clears the owner of every live handle before the records go.
    ~OfflineData();
    OfflineData(const OfflineData&) = delete;
    OfflineData& operator=(const OfflineData&) = delete;

    void registerRef(LumoOfflineDataRef* ref);
    // Removes every entry equal to ref.
    void unregisterRef(LumoOfflineDataRef* ref);

    // Taken exclusively by the library; shared mode is for hosts reading the
    // records while another thread may load.
    std::shared_mutex mutex;
    std::list<LumoOfflineDataRef*> liveRefs;
    CalibrationRecord calibration;
    ReferenceRecord referenceInspect;
    ReferenceRecord referenceLearn;
    DefectTypeDescription defectTypeDescription;
    LearnStage1Result learnStage1;
    LearnStage2Result learnStage2;
    LearnStage3Result learnStage3;
    OnlineSettings onlineSettings;
    OnlineSettings temporaryOnlineSettings;
    LearnSettings learnSettings;

private:
    // Polls the lock every 10 ms: registration may come from any thread while a
    // load holds it, and must not block inside the lock's own queue.
    void waitForLock();
};
