#include "zekMap.h"
#include "zekRealm.h"

#include <gtest/gtest.h>

namespace zekRealmTests
{

struct Rebuilt
{
    YOK::Box box;
    int types = 0;
    int calls = 0;
};
Rebuilt g_rebuilt;

void Record(ZEK::Realm*, const YOK::Box& box, int types)
{
    g_rebuilt.box = box;
    g_rebuilt.types = types;
    ++g_rebuilt.calls;
}

TEST(RealmFiles, ExtensionsStartAtTheFirstDot)
{
    const std::vector<std::string> names{"island.visible.terrain", "island.terrain", "island.grid.land",
                                         "notes"};
    EXPECT_EQ(ZEK::FindRealmFile(names, ".terrain"), "island.terrain");
    EXPECT_EQ(ZEK::FindRealmFile(names, ".visible.terrain"), "island.visible.terrain");
    EXPECT_EQ(ZEK::FindRealmFile(names, ".Terrain"), "");
    EXPECT_EQ(ZEK::FindRealmFile(names, ".land"), "");
}

TEST(RealmBatching, OnlyTheOutermostResumeRebuilds)
{
    ZEK::Realm::SetRebuildHook(Record);
    g_rebuilt = Rebuilt();
    ZEK::Realm realm;
    bool outer = true, inner = true;
    realm.SuspendPassEdits(&outer);
    EXPECT_FALSE(outer);
    realm.RebuildGrids(YOK::Box(YOK::Point(10, 10, 0), YOK::Point(20, 20, 0)), 0x20);
    realm.SuspendPassEdits(&inner);
    EXPECT_TRUE(inner);
    realm.RebuildGrids(YOK::Box(YOK::Point(50, 5, 0), YOK::Point(60, 15, 0)), 0x4000);
    realm.RebuildGrids(YOK::Box(YOK::Point(1, 1, 0), YOK::Point(1, 1, 0)), 0x8000); // empty: ignored
    realm.ResumePassEdits(&inner);
    EXPECT_EQ(g_rebuilt.calls, 0);
    EXPECT_TRUE(realm.IsPassEditSuspended());
    realm.ResumePassEdits(&outer);
    EXPECT_FALSE(realm.IsPassEditSuspended());
    ASSERT_EQ(g_rebuilt.calls, 1);
    EXPECT_EQ(g_rebuilt.types, 0x4020);
    EXPECT_EQ(g_rebuilt.box, YOK::Box(YOK::Point(10, 5, 0), YOK::Point(60, 20, 0)));
    EXPECT_TRUE(realm.GetPendingPassBox().IsEmpty());
    realm.RebuildGrids(YOK::Box(YOK::Point(0, 0, 0), YOK::Point(5, 5, 0)), 1); // not suspended: at once
    EXPECT_EQ(g_rebuilt.calls, 2);
    ZEK::Realm::SetRebuildHook(nullptr);
}

TEST(RealmLoad, AFolderWithoutHeightsFails)
{
    ZEK::Realm realm;
    EXPECT_STREQ(realm.LoadXmlData("NoSuchRealmFolder"), "Realm Error");
    EXPECT_EQ(realm.GetPath(), "NoSuchRealmFolder/");
    EXPECT_EQ(realm.GetMap(), nullptr);
    EXPECT_EQ(realm.GetPersistID(), 0x63697479u);
}

} // namespace zekRealmTests
