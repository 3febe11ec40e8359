// Public face of the offline data library: the facades a host constructs over a
// station folder, the request description, and the handle through which the
// host reads the loaded records (an OfflineData, declared in OfflineData.h).
#pragma once

#include <memory>
#include <string>

#include "core/LumoOfflineDataExport.h"

struct LumoOfflineDataImpl;

struct OfflineDataInfo {
    int ccdIndex;
    std::string name1;
    std::string name2;
    std::string root;
};

// A view of the live records of one OfflineData. A valid handle is listed once,
// by its own address, in its owner's list of live handles; the owner clears
// `owner` of every listed handle when it is destroyed. Handles are therefore
// copied only through their copy operations, never moved bit-wise.
class LUMO_OFFLINE_DATA_EXPORT LumoOfflineDataRef {
public:
    enum class Type : int {
        Invalid = 0,
        Classify = 1,
        Inspect = 2,
        TemporarilyInspect = 3,
        Learn = 4,
        LearnStageTwo = 5,
        LearnStageThree = 6,
        Debug = 7,
    };

    // Copies the three values; does not register (the load that builds it does).
    LumoOfflineDataRef(const OfflineDataInfo& info, Type type, void* owner);
    LumoOfflineDataRef(const LumoOfflineDataRef& other);
    LumoOfflineDataRef& operator=(const LumoOfflineDataRef& other);
    ~LumoOfflineDataRef();

    bool valid() const;

    OfflineDataInfo info;
    Type type;
    void* owner;  // the OfflineData holding the records; null when invalid
};

class LUMO_OFFLINE_DATA_EXPORT LumoOfflineData {
public:
    LumoOfflineData(const char* root, const char* name1, const char* name2);
    ~LumoOfflineData();
    LumoOfflineData(const LumoOfflineData&) = delete;
    LumoOfflineData& operator=(const LumoOfflineData&) = delete;

    LumoOfflineDataRef getOfflineData4Classify(int ccdIndex);
    LumoOfflineDataRef getOfflineData4Debug(int ccdIndex);
    LumoOfflineDataRef getOfflineData4Inspect(int ccdIndex);
    LumoOfflineDataRef getOfflineData4Learn(int ccdIndex);
    LumoOfflineDataRef getOfflineData4TemporarilyInspect(int ccdIndex, const char* settingsFolder);

private:
    std::shared_ptr<LumoOfflineDataImpl> impl;
};

// Copies share one implementation object (and so one set of records).
class LUMO_OFFLINE_DATA_EXPORT LumoOfflineData2 {
public:
    LumoOfflineData2(const char* root, const char* name1, const char* name2);
    LumoOfflineData2(const LumoOfflineData2& other) = default;
    LumoOfflineData2& operator=(const LumoOfflineData2& other) = default;
    ~LumoOfflineData2();

    LumoOfflineDataRef getOfflineData4LearnStageTwo(int ccdIndex);
    LumoOfflineDataRef getOfflineData4LearnStageThree(int ccdIndex);

private:
    std::shared_ptr<LumoOfflineDataImpl> impl;
};

#include "interface/OfflineData.h"
