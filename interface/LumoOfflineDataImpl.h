// The implementation object behind the facades: station folders, the current
// request and the records, plus the load sequence of every working mode.
#pragma once

#include <string>

#include "core/StationFolders.h"
#include "interface/LumoOfflineData.h"

struct LumoOfflineDataImpl {
    StationFolders folders;
    OfflineDataInfo info{};  // ccdIndex 0 until the first request
    OfflineData data;

    void init(const std::string& root, const std::string& name1, const std::string& name2);

    LumoOfflineDataRef loadData4Classify(int ccdIndex);
    LumoOfflineDataRef loadData4Debug(int ccdIndex);
    LumoOfflineDataRef loadData4Inspect(int ccdIndex);
    LumoOfflineDataRef loadData4LearnStageOne(int ccdIndex);
    LumoOfflineDataRef loadData4LearnStageTwo(int ccdIndex);
    LumoOfflineDataRef loadData4LearnStageThree(int ccdIndex);
    LumoOfflineDataRef loadData4TemporarilyInspect(int ccdIndex, const std::string& settingsFolder);
};
