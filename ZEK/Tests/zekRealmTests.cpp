/*
 * Tests realm file lookup, the batching of grid rebuilds while pass edits are suspended, failed
 * realm loads, and which rebuilds invalidate routes or mark objects. Record is installed as the
 * realm's rebuild hook and writes into g_rebuilt, so a test can count hook calls and read the
 * merged box and type bits. The batching test resets g_rebuilt before use and removes the hook
 * when done. Tests that need a live realm set a local GameSession as the global session and give
 * the realm a 17 x 17 terrain and a map. They end with DoneRealm and clear the global.
 */
#include "zekEntity.h"
#include "zekFileFixture.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekStaticClass.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <memory>

namespace zekRealmTests
{

// The arguments of the last hook call and the number of calls; assigning a default Rebuilt resets
// it.
struct Rebuilt
{
    YOK::Box box;
    int types = 0;
    int calls = 0;
};
Rebuilt g_rebuilt;

// Each call overwrites box and types, so only the last call's values remain.
void Record(ZEK::Realm*, const YOK::Box& box, int types)
{
    g_rebuilt.box = box;
    g_rebuilt.types = types;
    ++g_rebuilt.calls;
}

TEST(RealmFiles, ExtensionsStartAtTheFirstDot)
{
    // An extension runs from the first dot: "island.grid.land" has ".grid.land", so ".land" finds
    // nothing. Matching is case-sensitive, so ".Terrain" also fails.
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
    // The flag receives whether edits were already suspended: false at the outermost call, true
    // when nested. Only resuming with the outermost flag runs the hook.
    realm.SuspendPassEdits(&outer);
    EXPECT_FALSE(outer);
    realm.RebuildGrids(YOK::Box(YOK::Point(10, 10, 0), YOK::Point(20, 20, 0)), 0x20);
    realm.SuspendPassEdits(&inner);
    EXPECT_TRUE(inner);
    realm.RebuildGrids(YOK::Box(YOK::Point(50, 5, 0), YOK::Point(60, 15, 0)), 0x4000);
    // An empty box is dropped, and its type bit goes with it: 0x8000 never reaches the hook.
    realm.RebuildGrids(YOK::Box(YOK::Point(1, 1, 0), YOK::Point(1, 1, 0)), 0x8000); // empty: ignored
    realm.ResumePassEdits(&inner);
    EXPECT_EQ(g_rebuilt.calls, 0);
    EXPECT_TRUE(realm.IsPassEditSuspended());
    realm.ResumePassEdits(&outer);
    EXPECT_FALSE(realm.IsPassEditSuspended());
    ASSERT_EQ(g_rebuilt.calls, 1);
    // The pending types are ORed: 0x20 | 0x4000 = 0x4020. The box is the union of (10,10)-(20,20)
    // and (50,5)-(60,15), which is (10,5)-(60,20).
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
    // A failed load still stores the folder with a trailing slash and leaves no map.
    EXPECT_STREQ(realm.LoadXmlData("NoSuchRealmFolder"), "Realm Error");
    EXPECT_EQ(realm.GetPath(), "NoSuchRealmFolder/");
    EXPECT_EQ(realm.GetMap(), nullptr);
    EXPECT_EQ(realm.GetPersistID(), 0x63697479u);
}

class RealmFolders : public zektest::ScriptFileTest
{
};

// Creation fails whole: no realm without a heightmap, and "a.b.terrain" is no heightmap.
TEST_F(RealmFolders, AFolderWithoutAHeightmapMakesNoRealm)
{
    Put("Maps/NoHeights/island.type", "");
    Put("Maps/Dotted/a.b.terrain", "");
    Put("Maps/Dotted/a.type", "");
    for (const char* folder : {"Maps/NoHeights", "Maps/Dotted", "Maps/Absent"})
    {
        const char* error = nullptr;
        EXPECT_EQ(ZEK::Realm::Create(folder, &error), nullptr) << folder;
        EXPECT_STREQ(error, "Realm Error") << folder;
    }
    EXPECT_NE(ZEK::Realm::GetLastLoadProblem().find("missing"), std::string::npos);
    // Constructed directly, a failed realm holds no parts and queues no rebuild.
    ZEK::Realm failed("Maps/Dotted");
    EXPECT_STREQ(failed.GetLoadError(), "Realm Error");
    EXPECT_EQ(failed.GetTerrain(), nullptr);
    EXPECT_TRUE(failed.GetPendingPassBox().IsEmpty());
}

// Walk surfaces alone leave the pathfinders be; any pass type invalidates the routes that cross the box.
// A map that does not fit the terrain's size (a cut file) makes no realm and is named.
TEST_F(RealmFolders, AHeightmapOfTheWrongSizeMakesNoRealm)
{
    // Scripts are read by their lower-case names, as a data folder holds them.
    Put("maps/cut/mapdata.lua", "mapdata = {Width = 3, Height = 3}");
    // A 3 x 3 map needs two bytes per cell, 18 in all. Only 15 are written, so the size check
    // rejects the file.
    Put("maps/cut/island.terrain", std::string(9 * 2 - 3, '\0'));
    Put("maps/cut/island.type", std::string(4, '\0'));
    const char* error = nullptr;
    EXPECT_EQ(ZEK::Realm::Create("maps/cut", &error), nullptr);
    EXPECT_STREQ(error, "Realm Error");
    EXPECT_NE(ZEK::Realm::GetLastLoadProblem().find("maps/cut/island.terrain does not hold the 18 bytes"),
              std::string::npos)
        << ZEK::Realm::GetLastLoadProblem();
}

TEST(RealmRebuild, OnlyPassTypesInvalidateRoutes)
{
    ZEK::GameSession session;
    ZEK::g_pGameSession = &session;
    auto* realm = new ZEK::Realm();
    auto* terrain = new ZEK::Terrain();
    terrain->Reset(17, 17);
    terrain->ResetGrids();
    realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(3200, 3200, YOK::kUnsetZ), 12));
    session.InitRealm(realm);
    realm->CreatePathContext();
    realm->CreatePathfinders();
    auto* astar = dynamic_cast<ZEK::AStarPathfinder*>(realm->GetAStarPF());
    ASSERT_NE(astar, nullptr);
    const YOK::Point dest(2000, 1000);
    // The route runs from (200,1000) to dest along y = 1000, so after the first step it crosses
    // the box's x range of 1000 to 1100.
    auto path = std::make_unique<ZEK::CPath>(astar, &dest, &dest + 1, 0, 0, 100, 1000, 20, 0,
                                             std::vector<YOK::Point>{dest, YOK::Point(200, 1000)}, false);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    const YOK::Box across(YOK::Point(1000, 900, YOK::kUnsetZ), YOK::Point(1100, 1100, YOK::kUnsetZ));
    // A walk surface alone leaves the path valid. A road edit then marks it for rebuild and leaves
    // the terrain's pass box non-empty.
    realm->RebuildGrids(across, ZEK::asWalk);
    EXPECT_FALSE(path->ShouldRebuild());
    realm->RebuildGrids(across, ZEK::asRoad);
    EXPECT_TRUE(path->ShouldRebuild());
    YOK::Box pass;
    terrain->GetInvBoxPass(pass);
    EXPECT_FALSE(pass.IsEmpty());
    path.reset();
    session.DoneRealm();
    ZEK::g_pGameSession = nullptr;
}

// After a height change only objects standing on the ground are told to recompute where they are drawn.
TEST(RealmRebuild, HeightChangesMarkGroundedObjects)
{
    ZEK::GameSession session;
    ZEK::g_pGameSession = &session;
    auto* realm = new ZEK::Realm();
    auto* terrain = new ZEK::Terrain();
    terrain->Reset(17, 17);
    realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(3200, 3200, YOK::kUnsetZ), 12));
    session.InitRealm(realm);
    ZEK::CStaticClass cls;
    cls.m_nDefaultEnumFlags = 1;
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
    auto* grounded = new ZEK::GameObject(&cls, false, YOK::Point(500, 500, YOK::kUnsetZ));
    auto* raised = new ZEK::GameObject(&cls, false, YOK::Point(600, 500, 300));
    auto* away = new ZEK::GameObject(&cls, false, YOK::Point(2500, 2500, YOK::kUnsetZ));
    constexpr uint32_t kRecompute = 0x8000000;
    // The flag is cleared first so that only UpdateObjectsZ can set it. The object with unset Z is
    // inside the box, the one at z 300 stands above the ground, and the third lies outside the
    // box.
    for (ZEK::GameObject* o : {grounded, raised, away})
        o->ClearGameFlags(kRecompute);
    realm->UpdateObjectsZ(YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(1000, 1000, YOK::kUnsetZ)));
    EXPECT_NE(grounded->GetGameFlags() & kRecompute, 0u);
    EXPECT_EQ(raised->GetGameFlags() & kRecompute, 0u);
    EXPECT_EQ(away->GetGameFlags() & kRecompute, 0u);
    session.DoneRealm();
    ZEK::g_pGameSession = nullptr;
}

} // namespace zekRealmTests
