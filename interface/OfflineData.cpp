// The record container: construction, handle registration and teardown.
#include "interface/OfflineData.h"

#include "core/MemorySpace.h"
#include "interface/LumoOfflineData.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"

OfflineData::OfflineData()
{
    Quillog::put("OfflineData", "V2.19.10");
    createMemorySpace();
}

OfflineData::~OfflineData()
{
    waitForLock();
    // waitForLock returns with the mutex held, so the guard adopts it; locking it again on this
    // thread would be undefined.
    std::unique_lock<std::shared_mutex> lock(mutex, std::adopt_lock);
    // Handles that outlive this object then skip unregisterRef in their destructors instead of
    // reaching into freed memory.
    for (LumoOfflineDataRef* ref : liveRefs) {
        ref->owner = nullptr;
    }
    lock.unlock();
    Quillog::put("~OfflineData", "");
}

void OfflineData::registerRef(LumoOfflineDataRef* ref)
{
    waitForLock();
    std::unique_lock<std::shared_mutex> lock(mutex, std::adopt_lock);
    liveRefs.push_back(ref);
}

void OfflineData::unregisterRef(LumoOfflineDataRef* ref)
{
    waitForLock();
    std::unique_lock<std::shared_mutex> lock(mutex, std::adopt_lock);
    liveRefs.remove(ref);
}

void OfflineData::waitForLock()
{
    // Shared holders make try_lock fail as well, so a reading host also delays registration and
    // teardown.
    while (!mutex.try_lock()) {
        lumo::platform::Sleep(10);
    }
}
