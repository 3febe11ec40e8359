// Handle registration with its owner, invalidation by the owner's destruction,
// and the facade's construction log.
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface/LumoOfflineData.h"
#include "tests/support/TestSupport.h"

namespace {

using Type = LumoOfflineDataRef::Type;

// The empty braces value-initialise the fields not set here, so no test reads an indeterminate
// value.
OfflineDataInfo requestInfo(int ccdIndex)
{
    OfflineDataInfo info{};
    info.ccdIndex = ccdIndex;
    info.root = "root";
    return info;
}

// Compares addresses, not contents: two handles with equal info still count separately, and one
// handle registered twice counts as 2.
size_t countOf(const OfflineData& data, const LumoOfflineDataRef* ref)
{
    return static_cast<size_t>(std::count(data.liveRefs.begin(), data.liveRefs.end(), ref));
}

TEST(OfflineDataTest, NewObjectLogsVersionAndHasNoHandles)
{
    // Declared before data and so destroyed after it, because the destructor of data writes one
    // more log line.
    lumo::test::TempFolder folder;
    OfflineData data;
    EXPECT_TRUE(data.liveRefs.empty());
    EXPECT_FALSE(data.calibration.load.loaded);
    EXPECT_FALSE(data.learnSettings.load.loaded);
    EXPECT_TRUE(lumo::test::logHas("OfflineData", "V2.19.10"));
}

TEST(OfflineDataTest, DestructorLogsEmptyMessage)
{
    // The inner block ends the object's life before the log is read, which makes the destructor's
    // line the last one.
    lumo::test::TempFolder folder;
    {
        OfflineData data;
    }
    const auto log = lumo::test::readLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().tag, "~OfflineData");
    EXPECT_EQ(log.back().message, "");
}

// registerRef does not look for duplicates, so the two calls give two entries for one address. A
// single unregisterRef must clear both, or the list would keep a pointer to a handle that may
// already be gone.
TEST(OfflineDataTest, UnregisterRemovesEveryEqualEntry)
{
    lumo::test::TempFolder folder;
    OfflineData data;
    LumoOfflineDataRef ref(requestInfo(0), Type::Learn, nullptr);
    data.registerRef(&ref);
    data.registerRef(&ref);
    data.unregisterRef(&ref);
    EXPECT_EQ(countOf(data, &ref), 0u);
    data.unregisterRef(&ref);  // not listed: nothing changes
    EXPECT_TRUE(data.liveRefs.empty());
}

// Constructing a handle with an owner does not list it; the test calls registerRef for original
// itself. Copies do register on their own, also a copy of a copy, so original, first and second
// make 3 entries, and the end of the block leaves 1.
TEST(HandleTest, CopiesRegisterAndDestructionUnregisters)
{
    lumo::test::TempFolder folder;
    OfflineData data;
    LumoOfflineDataRef original(requestInfo(3), Type::Debug, &data);
    data.registerRef(&original);
    {
        LumoOfflineDataRef first(original);
        LumoOfflineDataRef second(first);
        EXPECT_EQ(data.liveRefs.size(), 3u);
        EXPECT_EQ(countOf(data, &first), 1u);
        EXPECT_EQ(countOf(data, &second), 1u);
        EXPECT_EQ(second.info.ccdIndex, 3);
        EXPECT_EQ(second.type, Type::Debug);
    }
    EXPECT_EQ(data.liveRefs.size(), 1u);
    EXPECT_EQ(countOf(data, &original), 1u);
    data.unregisterRef(&original);
    original.owner = nullptr;
}

// Assignment must leave the old owner's list before joining the new one. Otherwise b would keep
// the address of a handle that now belongs to a.
TEST(HandleTest, AssignmentMovesRegistrationBetweenOwners)
{
    lumo::test::TempFolder folder;
    OfflineData a;
    OfflineData b;
    LumoOfflineDataRef fromA(requestInfo(1), Type::Inspect, &a);
    a.registerRef(&fromA);
    LumoOfflineDataRef target(requestInfo(2), Type::Learn, &b);
    b.registerRef(&target);

    target = fromA;
    EXPECT_EQ(countOf(b, &target), 0u);
    EXPECT_EQ(countOf(a, &target), 1u);
    EXPECT_EQ(target.owner, &a);
    EXPECT_EQ(target.info.ccdIndex, 1);

    target = target;  // self-assignment keeps one registration
    EXPECT_EQ(countOf(a, &target), 1u);

    const LumoOfflineDataRef invalid(requestInfo(9), Type::Invalid, nullptr);
    target = invalid;
    EXPECT_EQ(countOf(a, &target), 0u);
    EXPECT_FALSE(target.valid());
    EXPECT_EQ(target.type, Type::Invalid);
}

// The owner's destructor clears the link in each listed handle, while type and info stay readable.
TEST(HandleTest, OwnerDestructionInvalidatesEveryCopy)
{
    lumo::test::TempFolder folder;
    auto data = std::make_unique<OfflineData>();
    LumoOfflineDataRef original(requestInfo(5), Type::Classify, data.get());
    data->registerRef(&original);
    LumoOfflineDataRef copy(original);
    data.reset();
    EXPECT_FALSE(original.valid());
    EXPECT_FALSE(copy.valid());
    EXPECT_EQ(copy.type, Type::Classify);
    EXPECT_EQ(copy.info.ccdIndex, 5);
    // Destroying the handles afterwards must not touch the destroyed owner
    // (the sanitizer build would report it).
}

TEST(HandleTest, TwoThreadsCopyingHandlesKeepTheListExact)
{
    lumo::test::TempFolder folder;
    OfflineData data;
    LumoOfflineDataRef original(requestInfo(0), Type::Learn, &data);
    data.registerRef(&original);
    // Each round lists four handles, three in the vector and extra, and reassigns one. All of them
    // die within the round, so after 2 * 200 rounds only original may remain. A lost update would
    // leave a stale address or drop the wrong one.
    auto churn = [&original] {
        for (int i = 0; i < 200; ++i) {
            std::vector<LumoOfflineDataRef> copies(3, original);
            LumoOfflineDataRef extra(copies.front());
            extra = original;
        }
    };
    std::thread t1(churn);
    std::thread t2(churn);
    // Both joins come first because liveRefs is read below without any lock.
    t1.join();
    t2.join();
    ASSERT_EQ(data.liveRefs.size(), 1u);
    EXPECT_EQ(data.liveRefs.front(), &original);
}

TEST(FacadeTest, EmptyRootGivesInvalidHandleWithRequestInfo)
{
    lumo::test::TempFolder folder;
    // The temporary path text dies with this statement, yet the handle reports it later, so the
    // facade has to keep its own copy.
    LumoOfflineData facade((folder / "station").c_str(), "jobA", "sideB");
    const LumoOfflineDataRef ref = facade.getOfflineData4Classify(4);
    EXPECT_FALSE(ref.valid());
    EXPECT_EQ(ref.type, Type::Invalid);
    EXPECT_EQ(ref.owner, nullptr);
    EXPECT_EQ(ref.info.ccdIndex, 4);
    EXPECT_EQ(ref.info.root, folder / "station");
    EXPECT_EQ(ref.info.name1, "jobA");
    EXPECT_EQ(ref.info.name2, "sideB");
}

// Each text may be null on its own; the others are still taken over, as name1 shows for the second
// facade.
TEST(FacadeTest, NullTextsReadAsEmpty)
{
    lumo::test::TempFolder folder;
    LumoOfflineData facade(nullptr, nullptr, nullptr);
    const LumoOfflineDataRef ref = facade.getOfflineData4TemporarilyInspect(0, nullptr);
    EXPECT_EQ(ref.type, Type::Invalid);
    EXPECT_EQ(ref.info.root, "");
    LumoOfflineData2 second(nullptr, "a", nullptr);
    EXPECT_EQ(second.getOfflineData4LearnStageTwo(1).info.name1, "a");
}

}  // namespace
