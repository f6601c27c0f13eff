// Object surfaces reaching the realm's pass and road grids through its rebuilds, and the routes that follow them.
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekPathfinder.h"
#include "zekReapplySurfaces.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zekSurfaceGridsTests
{

using ZEK::GameObject;
using Surface = ZEK::Entity::Surface;

Surface Tri(YOK::Point a, YOK::Point b, YOK::Point c)
{
    Surface s;
    s.corners[0] = a;
    s.corners[1] = b;
    s.corners[2] = c;
    return s;
}

// A realm of 64 x 64 pass cells (3200 units), flat at 0, land passable, with its pathfinders: class 0 walks the
// land, road cells cost 1 a step and other cells 10.
class SurfaceGrids : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_links = ZEK::GetGameObjectLinks();
        GameObject::ClearSurfaceCache();
        ZEK::g_pGameSession = &session;
        realm = new ZEK::Realm();
        terrain = new ZEK::Terrain();
        terrain->Reset(17, 17);
        terrain->ResetGrids();
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(3200, 3200, YOK::kUnsetZ), 12));
        session.InitRealm(realm);
        realm->CreatePathContext();
        ZEK::PathContext& context = *realm->GetPathContext();
        context.hor = 10;
        context.diag = 14;
        context.pqInitSize = 16;
        context.classes[0].passMask = 1;
        context.classes[0].depth = 100000;
        context.classes[0].road0 = 1;
        context.classes[0].terrain = 10;
        terrain->SetPassClassMasks(context.PassMasks());
        realm->CreatePathfinders();
    }
    void TearDown() override
    {
        session.DoneRealm();
        ZEK::g_pGameSession = nullptr;
        ZEK::Realm::SetRoadSystemHooks(nullptr, nullptr);
        ZEK::GetGameObjectLinks() = m_links;
        GameObject::ClearSurfaceCache();
    }

    bool Passable(int x, int y) const { return terrain->IsPassableGrid(x / 50, y / 50, 0); }
    bool Road(int x, int y) const
    {
        return terrain->GetGrid(ZEK::Terrain::GridRoad)->GetBit(unsigned(x / 50), unsigned(y / 50));
    }
    ZEK::AStarPathfinder* AStar() const { return dynamic_cast<ZEK::AStarPathfinder*>(realm->GetAStarPF()); }
    // The cells of the route between the two points, walked to its end.
    std::vector<YOK::Point> Route(const YOK::Point& from, const YOK::Point& to) const
    {
        std::unique_ptr<ZEK::IPath> path(AStar()->GetPath(from, to, 50, 100, 20, 0, 0, 0));
        std::vector<YOK::Point> points;
        YOK::Point p;
        int time = 0;
        for (int steps = 0; path && steps < 1000 && path->GetNextPoint(p, time) == ZEK::pfInProgress; ++steps)
            points.push_back(p);
        return points;
    }

    // The objects' entity and class; the realm frees the objects in TearDown.
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
    ZEK::GameSession session;
    ZEK::Realm* realm = nullptr;
    ZEK::Terrain* terrain = nullptr;
    ZEK::GameObjectLinks m_links;
};

// A gate: state 0 stands open, state 1 closes a wall of block-pass surfaces across x = 1600 from y = 1100 to
// 2100. Only the block-pass kind's hash differs between the two.
TEST_F(SurfaceGrids, AStateChangeRebuildsThePassGridUnderTheObjectAndRoutesFollow)
{
    std::vector<ZEK::Entity::State> states(2);
    const YOK::Point a(-50, -500, 0), b(50, -500, 100), c(-50, 500, 0), d(50, 500, 100);
    states[1].surfaces[13] = {Tri(a, b, c), Tri(b, d, c)};
    states[1].surfaceHashes[13] = 0x5EA1;
    states[1].surfaceHashes[0] = states[0].surfaceHashes[0] = 7; // the same terrain paint in both
    states[1].surfacesBox = YOK::Box(YOK::Point(-50, -500, 0), YOK::Point(50, 500, 100));
    states[1].surfacesKindMask = ZEK::asBlockPass;
    states[1].surfacesRadius = 500;
    entity.Build(YOK::StrID("Gate"), "Buildings/Gate", std::move(states), 1);
    cls.m_ClassName = YOK::StrID("Gate");
    cls.m_nDefaultEnumFlags = 1 | ZEK::efVisible | ZEK::efSurfaces;
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
    cls.m_pEntity = &entity;
    GameObject* gate = new GameObject(&cls, false, YOK::Point(1600, 1600, YOK::kUnsetZ));

    const YOK::Point west(800, 1600), east(2400, 1600);
    std::unique_ptr<ZEK::IPath> walker(AStar()->GetPath(west, east, 50, 100, 20, 0, 0, 0));
    ASSERT_NE(walker, nullptr);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(walker->GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_TRUE(Passable(1600, 1600));
    ASSERT_TRUE(AStar()->SearchOnly(west, east, 0));
    const uint32_t open = AStar()->LastCost();

    gate->SetState(1, 0, 100, nullptr);
    for (int y : {1150, 1600, 2050})
        EXPECT_FALSE(Passable(1600, y)) << y;
    EXPECT_TRUE(Passable(1600, 2300));
    EXPECT_TRUE(walker->ShouldRebuild()); // the live route crossed the rebuilt box
    ASSERT_TRUE(AStar()->SearchOnly(west, east, 0));
    EXPECT_GT(AStar()->LastCost(), open);
    for (const YOK::Point& q : Route(west, east))
        EXPECT_TRUE(Passable(q.x, q.y)) << q.x << "," << q.y;

    walker.reset();
    gate->SetState(0, 0, 100, nullptr);
    for (int y : {1150, 1600, 2050})
        EXPECT_TRUE(Passable(1600, y)) << y;
    ASSERT_TRUE(AStar()->SearchOnly(west, east, 0));
    EXPECT_EQ(AStar()->LastCost(), open); // straight through again
}

// The realm's road system (a stand-in for the renderer's) holds one straight piece from x = 300 to 2900 between
// y = 1050 and 1150, beside the straight route along y = 1000; its sidewalk triangles lie 50 above the ground.
struct StraightRoad
{
    std::vector<Surface> surfaces;
    YOK::Point centre{1600, 1100, YOK::kUnsetZ};
    StraightRoad()
    {
        const YOK::Point a(300, 1050, 50), b(2900, 1050, 50), c(300, 1150, 50), d(2900, 1150, 50);
        surfaces = {Tri(a, b, c), Tri(b, d, c)};
    }
};
StraightRoad* g_road = nullptr;

TEST_F(SurfaceGrids, ARoadPiecePlacedAcrossARouteSetsRoadBitsAndIsPreferred)
{
    ZEK::Realm::SetRoadSystemHooks(
        []() -> QV::IRoadSystem* { return reinterpret_cast<QV::IRoadSystem*>(g_road = new StraightRoad); },
        [](QV::IRoadSystem* roads)
        {
            delete reinterpret_cast<StraightRoad*>(roads);
            g_road = nullptr;
        });
    ZEK::GameObjectLinks& links = ZEK::GetGameObjectLinks();
    links.roadSurfaces = [](QV::IRoadSystem* roads, const GameObject*, int kind, std::vector<Surface>& out)
    {
        if (kind == 16)
            out = reinterpret_cast<StraightRoad*>(roads)->surfaces;
    };
    links.roadSurfacesBox = [](QV::IRoadSystem*, const GameObject* o, YOK::Box& box, int& kinds)
    {
        kinds = ZEK::asRoad;
        const YOK::Point pos = o->GetPos();
        box = YOK::Box(YOK::Point(300 - pos.x, 1050 - pos.y, YOK::kUnsetZ),
                       YOK::Point(2900 - pos.x, 1150 - pos.y, YOK::kUnsetZ));
    };
    realm->CreateRoadSystem();
    ASSERT_NE(g_road, nullptr);

    // Without the road the route runs straight along y = 1000.
    const YOK::Point west(300, 1000), east(2900, 1000);
    auto onRoad = [this](const std::vector<YOK::Point>& route)
    {
        int n = 0;
        for (const YOK::Point& q : route)
            n += Road(q.x, q.y);
        return n;
    };
    std::vector<YOK::Point> route = Route(west, east);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(onRoad(route), 0);
    EXPECT_FALSE(Road(1600, 1100));
    ASSERT_TRUE(AStar()->SearchOnly(west, east, 0));
    const uint32_t offRoad = AStar()->LastCost();

    // A road piece's entity has no surfaces of its own.
    entity.Build(YOK::StrID("Road"), "Roads/Road", std::vector<ZEK::Entity::State>(1), 1);
    cls.m_ClassName = YOK::StrID("Road");
    cls.m_nDefaultEnumFlags = 1 | ZEK::efVisible | ZEK::efSurfaces | ZEK::efRoad;
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
    cls.m_pEntity = &entity;
    GameObject* road = new GameObject(&cls, false, ZEK::ptInvalidPos);
    ASSERT_EQ(road->GetVisualClass(), 5);
    road->SetPos(g_road->centre);
    std::vector<Surface> world;
    road->GetRelativeSurfaces(16, world);
    EXPECT_EQ(world.size(), 2u);
    for (int x : {350, 1600, 2850})
        EXPECT_TRUE(Road(x, 1100)) << x;
    EXPECT_FALSE(Road(1600, 1000));
    EXPECT_FALSE(Road(1600, 1200));

    route = Route(west, east);
    ASSERT_FALSE(route.empty());
    EXPECT_GT(onRoad(route), int(route.size()) / 2); // most of the way on the road
    EXPECT_EQ(route.back(), east);
    ASSERT_TRUE(AStar()->SearchOnly(west, east, 0));
    EXPECT_LT(AStar()->LastCost(), offRoad / 2);
}

// The radius that decides whether an object's surfaces reach a rebuilt box keeps its size below scale 100.
TEST_F(SurfaceGrids, ASmallScaledObjectKeepsItsSurfaceRadius)
{
    std::vector<ZEK::Entity::State> states(1);
    states[0].surfacesRadius = 400;
    states[0].surfacesBox = YOK::Box(YOK::Point(-400, -400, 0), YOK::Point(400, 400, 100));
    states[0].surfacesKindMask = ZEK::asBlockPass;
    entity.Build(YOK::StrID("Rock"), "Props/Rock", std::move(states), 1);
    cls.m_nDefaultEnumFlags = 1 | ZEK::efVisible | ZEK::efSurfaces;
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
    cls.m_pEntity = &entity;
    GameObject* rock = new GameObject(&cls, false, YOK::Point(1000, 1000, YOK::kUnsetZ));
    rock->SetScale(50); // a radius of 200
    struct Case
    {
        int boxX;
        bool collected;
    };
    for (const Case& c : {Case{1150, true}, Case{1250, false}})
    {
        const YOK::Box box(YOK::Point(c.boxX, 900, YOK::kUnsetZ), YOK::Point(c.boxX + 100, 1100, YOK::kUnsetZ));
        ZEK::ReapplySurfacesEnum reapply(ZEK::asBlockPass, box);
        reapply.Object(rock);
        reapply.UpdateOrders();
        EXPECT_EQ(!reapply.Orders().empty(), c.collected) << c.boxX;
    }
}

} // namespace zekSurfaceGridsTests
