// Walkable surfaces: bridge decks lift the standing height, patches are rebuilt when dirty and freed late.
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include "d3dx9math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace WS = ZEK::WalkableSurfaces;

namespace zekWalkableSurfacesTests
{

ZEK::Entity::Surface Tri(YOK::Point a, YOK::Point b, YOK::Point c)
{
    ZEK::Entity::Surface s;
    s.corners[0] = a;
    s.corners[1] = b;
    s.corners[2] = c;
    return s;
}

// A 12800-unit realm, flat ground at 0, and a class whose objects carry a 400 x 400 deck at a height: two
// coplanar walk triangles and a vertical one.
class WalkTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        session = std::make_unique<ZEK::GameSession>();
        ZEK::g_pGameSession = session.get();
        realm = new ZEK::Realm();
        auto* terrain = new ZEK::Terrain();
        terrain->Reset(65, 65);
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(12800, 12800, YOK::kUnsetZ), 12));
        session->InitRealm(realm);
        cls.m_ClassName = YOK::StrID("Bridge");
        cls.m_nDefaultEnumFlags = 1 | ZEK::efVisible | ZEK::efSurfaces | ZEK::efWalkable;
        cls.m_nFadeDistanceMin = -1;
        cls.m_nFadeDistanceMax = -1;
        cls.m_pEntity = &entity;
        Deck(500);
        WS::InitRealm(realm);
    }
    void TearDown() override
    {
        WS::DoneRealm();
        WS::Update();
        session.reset();
        ZEK::g_pGameSession = nullptr;
    }
    void Deck(int z)
    {
        std::vector<ZEK::Entity::State> states(1);
        states[0].animDuration = 1000;
        states[0].surfaces[14] = {
            Tri({-200, -200, z}, {200, -200, z}, {200, 200, z}),
            Tri({-200, -200, z}, {200, 200, z}, {-200, 200, z}),
            Tri({-200, -200, 0}, {200, -200, 0}, {200, -200, z}), // upright: no standing on it
        };
        states[0].surfacesRadius = 300;
        states[0].surfacesKindMask = ZEK::asWalk;
        entity.Build(YOK::StrID("Deck"), "Buildings/Deck", std::move(states), 1);
    }
    ZEK::GameObject* Bridge(int x, int y) { return new ZEK::GameObject(&cls, false, YOK::Point(x, y, YOK::kUnsetZ)); }

    std::unique_ptr<ZEK::GameSession> session;
    ZEK::Realm* realm = nullptr;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
};

} // namespace zekWalkableSurfacesTests

using namespace zekWalkableSurfacesTests;

TEST_F(WalkTest, ADeckLiftsTheStandingHeight)
{
    EXPECT_EQ(WS::PatchColumns(), 4);
    ZEK::GameObject* bridge = Bridge(4800, 1600);
    WS::Update();
    const WS::TPatch* patch = WS::GetPatch(1, 0);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->polygons.size(), 1u); // one quadrilateral; the upright triangle is dropped
    EXPECT_FALSE(patch->polygons[0].IsTriangle());
    EXPECT_EQ(WS::GetPatch(0, 0), nullptr);

    struct Case
    {
        YOK::Point p;
        int height;
    };
    const Case cases[] = {
        {{4800, 1600}, 500}, {{4700, 1500}, 500}, // the shared diagonal
        {{5000, 1700}, 500}, {{4600, 1400}, 500}, // edge and corner
        {{5001, 1700}, 0},   {{100, 100}, 0},     {{-50, 20000}, 0},
    };
    for (const Case& c : cases)
    {
        ZEK::GameObject* owner = reinterpret_cast<ZEK::GameObject*>(1);
        EXPECT_EQ(WS::GetHeight(c.p, &owner, false), c.height) << c.p.x << "," << c.p.y;
        EXPECT_EQ(owner, c.height == 0 ? nullptr : bridge) << c.p.x << "," << c.p.y;
        EXPECT_EQ(WS::GetHeight(c.p, nullptr, true), c.height);
    }
    // Cells wholly on the deck answer from their flat entry.
    const int cell = ((1600 % 3200) / 200) * 16 + (4800 % 3200) / 200;
    EXPECT_EQ(patch->plainHeights[cell], 500);
    EXPECT_LT(patch->ownerHeights[cell], 0);

    // Waiting for collection: still lifts, never the owner.
    bridge->SetGameFlags(ZEK::gofWaitingGC);
    ZEK::GameObject* owner = nullptr;
    EXPECT_EQ(WS::GetHeight({4800, 1600}, &owner, false), 500);
    EXPECT_EQ(owner, nullptr);
    bridge->ClearGameFlags(ZEK::gofWaitingGC);

    // Rays: too short hits nothing; from above it lands on the deck.
    D3DXVECTOR3 hit(0, 0, 0);
    EXPECT_EQ(WS::GetIntersection(hit, D3DXVECTOR3(4800, 1600, 2000), D3DXVECTOR3(0, 0, -0.05f), false), 0);
    EXPECT_EQ(WS::GetIntersection(hit, D3DXVECTOR3(4800, 1600, 2000), D3DXVECTOR3(0, 0, -3000), false), 1);
    EXPECT_NEAR(hit.z, 500, 1);

    char text[128];
    EXPECT_EQ(WS::WriteStatistics(0, text, sizeof text), 0);
    ASSERT_GT(WS::WriteStatistics(1, text, sizeof text), 0);
    EXPECT_EQ(std::strncmp(text, "Walk surf: 1 patches", 20), 0) << text;
}

TEST_F(WalkTest, DirtyPatchesAndTheirNeighbours)
{
    Bridge(4800, 1600);
    WS::Update();
    EXPECT_TRUE(WS::DoWalkablesExist(YOK::Box({100, 1000, 0}, {3200, 1200, 0}))); // ends on the border
    EXPECT_FALSE(WS::DoWalkablesExist(YOK::Box({9700, 1000, 0}, {9800, 1200, 0})));
    EXPECT_FALSE(WS::DoWalkablesExist(YOK::Box({100, 7000, 0}, {200, 7100, 0})));

    auto dirty = [] {
        int n = 0;
        for (int r = 0; r < WS::PatchRows(); ++r)
            for (int c = 0; c < WS::PatchColumns(); ++c)
                n += WS::IsDirty(c, r) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(dirty(), 0);
    WS::Invalidate(YOK::Box({-500, 100, 0}, {-1, 200, 0})); // left of the map
    EXPECT_EQ(dirty(), 0);
    WS::Invalidate(YOK::Box({12700, -100, 0}, {12900, 100, 0})); // over the corner
    EXPECT_EQ(dirty(), 1);
    EXPECT_TRUE(WS::IsDirty(3, 0));
    WS::Update();
    EXPECT_EQ(dirty(), 0);
}

TEST_F(WalkTest, HighDecksAreNeverFlatAndPatchesOutliveTheRealm)
{
    Deck(40000); // past a 16-bit flat entry
    Bridge(4800, 1600);
    WS::Update();
    const WS::TPatch* patch = WS::GetPatch(1, 0);
    ASSERT_NE(patch, nullptr);
    const int cell = ((1600 % 3200) / 200) * 16 + (4800 % 3200) / 200;
    EXPECT_LT(patch->plainHeights[cell], 0);
    EXPECT_EQ(WS::GetHeight({4800, 1600}, nullptr, false), 40000);

    // Another thread may still read the patch after the realm lets go: it lives until the next update.
    WS::DoneRealm();
    EXPECT_EQ(WS::GetHeight({4800, 1600}, nullptr, false), 0);
    EXPECT_EQ(patch->polygons.size(), 1u);
    WS::Update();
}

TEST(WalkEdges, RowsKeepTheOutermostColumns)
{
    int first[18], last[18];
    std::fill(first, first + 18, INT_MAX);
    std::fill(last, last + 18, INT_MIN);
    // A left side running up and right, a right side running down and left (patch-relative, 200-unit cells).
    WS::RasterizeVEdge({100, 250}, {700, 850}, first, last, 0, 0);
    WS::RasterizeVEdge({1500, 850}, {900, 250}, first, last, 0, 0);
    EXPECT_EQ((std::vector<int>(first + 1, first + 5)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ((std::vector<int>(last + 1, last + 5)), (std::vector<int>{5, 6, 7, 7}));
    WS::RasterizeVEdge({0, 300}, {900, 300}, first, last, 0, 0); // level: nothing
    EXPECT_EQ(first[0], INT_MAX);
}

// A rebuild over a deck: cells under its flat surface are road, closed to land movers until the object's own
// pass surfaces reopen them; ground beside it stays open.
TEST_F(WalkTest, DecksBecomeRoadInTheRebuild)
{
    ZEK::Terrain* terrain = realm->GetTerrain();
    terrain->ResetGrids();
    Bridge(4800, 1600);
    WS::Update();
    terrain->RebuildPassability(YOK::Box(YOK::Point(4000, 1000, 0), YOK::Point(5600, 2200, 0)), true);
    auto land = [&](int x, int y) { return terrain->GetGrid(ZEK::Terrain::GridLandPass)->GetBit(unsigned(x), unsigned(y)); };
    auto road = [&](int x, int y) { return terrain->GetGrid(ZEK::Terrain::GridRoad)->GetBit(unsigned(x), unsigned(y)); };
    EXPECT_FALSE(land(96, 32));
    EXPECT_TRUE(road(96, 32));
    EXPECT_TRUE(land(84, 24));
    EXPECT_FALSE(road(84, 24));
}
