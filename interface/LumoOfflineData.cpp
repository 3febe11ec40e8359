// Facades and the data handle.
#include "interface/LumoOfflineData.h"

#include "interface/LumoOfflineDataImpl.h"

namespace {

// The interface takes zero-terminated texts; a null pointer reads as empty.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The public header knows the owner only as void*. The cast is valid because runMode passes the
// address of an OfflineData; a handle built with any other pointer would break it.
OfflineData* ownerData(void* owner) { return static_cast<OfflineData*>(owner); }

std::shared_ptr<LumoOfflineDataImpl> makeImpl(const char* root, const char* name1, const char* name2)
{
    auto impl = std::make_shared<LumoOfflineDataImpl>();
    impl->init(text(root), text(name1), text(name2));
    return impl;
}

}  // namespace

LumoOfflineDataRef::LumoOfflineDataRef(const OfflineDataInfo& info, Type type, void* owner)
    : info(info), type(type), owner(owner)
{
}

LumoOfflineDataRef::LumoOfflineDataRef(const LumoOfflineDataRef& other)
    : info(other.info), type(other.type), owner(other.owner)
{
    // The list identifies handles by address, so the copy needs an entry of its own. Copying an
    // invalid handle registers nothing.
    if (valid()) ownerData(owner)->registerRef(this);
}

LumoOfflineDataRef& LumoOfflineDataRef::operator=(const LumoOfflineDataRef& other)
{
    // Must come before owner is overwritten, or the old owner would keep a pointer to a handle
    // that no longer belongs to it. Self-assignment removes the entry and adds it again, so the
    // handle is still listed once.
    if (valid()) ownerData(owner)->unregisterRef(this);
    info = other.info;
    type = other.type;
    owner = other.owner;
    if (valid()) ownerData(owner)->registerRef(this);
    return *this;
}

LumoOfflineDataRef::~LumoOfflineDataRef()
{
    // If the records were destroyed first, they have already set owner to null, and the dead
    // object is not touched.
    if (valid()) ownerData(owner)->unregisterRef(this);
}

bool LumoOfflineDataRef::valid() const { return owner != nullptr; }

LumoOfflineData::LumoOfflineData(const char* root, const char* name1, const char* name2)
    : impl(makeImpl(root, name1, name2))
{
}

// This facade cannot be copied, so its records go here, and handles that outlive it turn invalid.
LumoOfflineData::~LumoOfflineData() { impl = nullptr; }

LumoOfflineDataRef LumoOfflineData::getOfflineData4Classify(int ccdIndex) { return impl->loadData4Classify(ccdIndex); }
LumoOfflineDataRef LumoOfflineData::getOfflineData4Debug(int ccdIndex) { return impl->loadData4Debug(ccdIndex); }
LumoOfflineDataRef LumoOfflineData::getOfflineData4Inspect(int ccdIndex) { return impl->loadData4Inspect(ccdIndex); }
LumoOfflineDataRef LumoOfflineData::getOfflineData4Learn(int ccdIndex)
{
    return impl->loadData4LearnStageOne(ccdIndex);
}

LumoOfflineDataRef LumoOfflineData::getOfflineData4TemporarilyInspect(int ccdIndex, const char* settingsFolder)
{
    // A null folder becomes empty text and so gives a normal Inspect load.
    return impl->loadData4TemporarilyInspect(ccdIndex, text(settingsFolder));
}

LumoOfflineData2::LumoOfflineData2(const char* root, const char* name1, const char* name2)
    : impl(makeImpl(root, name1, name2))
{
}

// The records go only when the last copy sharing them releases impl.
LumoOfflineData2::~LumoOfflineData2() { impl = nullptr; }

LumoOfflineDataRef LumoOfflineData2::getOfflineData4LearnStageTwo(int ccdIndex)
{
    return impl->loadData4LearnStageTwo(ccdIndex);
}
LumoOfflineDataRef LumoOfflineData2::getOfflineData4LearnStageThree(int ccdIndex)
{
    return impl->loadData4LearnStageThree(ccdIndex);
}
