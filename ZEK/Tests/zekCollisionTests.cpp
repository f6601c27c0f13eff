/*
 * Checks the collision layer from terrain to script calls: steep terrain cells becoming obstacle
 * triangles, triangles capped to a height band, the 2D sweep of a circle against triangles and
 * circles, and the script functions Collide, CollidePF, CollideUnits, GetTeleportPoint and the
 * contact-normal queries. CollisionTest builds on the world script fixture and registers the
 * collision functions in its Lua state before each test. MakeWith gives an object its own
 * one-state entity and static class, which the fixture owns while the game object only points at
 * them. Objects are made with new and left to the session, so teardown ends the session before it
 * drops the classes and entities.
 */
#include "zekCollision.h"
#include "zekCollisionNorm.h"
#include "luaClassManager.h"
#include "zekClassManager.h"
#include "zekWorldScriptFixture.h"

#include <algorithm>
#include <memory>

namespace zekCollisionTests
{
using ZEK::Circlef;
using ZEK::Surfacef;

// Collects what CapTriangle emits.
struct Recorder
{
    // CapTriangle writes through e.m_pTriangles, which the constructor points at this struct's own
    // vector; a copied Recorder would keep writing into the original's list.
    std::vector<Surfacef> triangles;
    ZEK::EnumCollectObstacles e;
    Recorder() { e.m_pTriangles = &triangles; }
};

// Set by one test and returned by UnitEntity whatever name it is asked for, so while the lookup is
// installed a class naming any entity gets this one.
ZEK::Entity* g_unitEntity = nullptr;

ZEK::Entity* UnitEntity(const char*)
{
    return g_unitEntity;
}

// Compares coordinates exactly; the tests pass it only whole-number corners.
bool HasCorner(const Surfacef& s, float x, float y)
{
    return std::any_of(std::begin(s.p), std::end(s.p),
                       [&](const D3DXVECTOR2& p) { return p.x == x && p.y == y; });
}

class CollisionTest : public zektest::WorldScriptTest
{
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        // Registers the collision script functions in L, so Run can call Collide, CollidePF and
        // the rest in every test of this fixture.
        ZEK::LoadCollisionFuncs(L);
    }

    // A colliding object of its own entity with one state.
    ZEK::GameObject* MakeWith(ZEK::Entity::State state, const YOK::Point& pos)
    {
        // The entity and class are moved into the fixture's vectors below, while the object keeps
        // only raw pointers to the class, and the class to the entity, so both must outlive the
        // object.
        auto entity = std::make_unique<ZEK::Entity>();
        std::vector<ZEK::Entity::State> states;
        states.push_back(std::move(state));
        entity->Build(YOK::StrID("Body"), "Test/Body", std::move(states), 1);
        auto c = std::make_unique<ZEK::CStaticClass>();
        c->m_ClassName = YOK::StrID("Body");
        c->m_nDefaultEnumFlags = 1 | ZEK::efCollision;
        c->m_nFadeDistanceMin = c->m_nFadeDistanceMax = -1;
        c->m_pEntity = entity.get();
        // Returned to the caller and not tracked by the fixture.
        ZEK::GameObject* o = new ZEK::GameObject(c.get(), false, pos);
        m_entities.push_back(std::move(entity));
        m_classes.push_back(std::move(c));
        return o;
    }

    void TearDown() override
    {
        // Classes and entities are cleared only after the base teardown, so they are still alive
        // while the session destroys objects that point at them.
        WorldScriptTest::TearDown(); // the session frees the objects first
        m_classes.clear();
        m_entities.clear();
    }

    std::vector<std::unique_ptr<ZEK::Entity>> m_entities;
    std::vector<std::unique_ptr<ZEK::CStaticClass>> m_classes;
};

} // namespace zekCollisionTests

using zekCollisionTests::CollisionTest;
using zekCollisionTests::HasCorner;
using zekCollisionTests::Recorder;

TEST_F(CollisionTest, SteepTerrainCellsBecomeObstacles)
{
    // A 3 x 3 vertex grid gives 2 x 2 cells; index 1 * 3 + 1 is row 1, column 1.
    realm->terrain = std::make_unique<ZEK::Terrain>();
    realm->terrain->Reset(3, 3);
    realm->terrain->GetHeightMap()[1 * 3 + 1] = 250; // the middle vertex
    // A search box reaching past the map's last vertex gives the same cells.
    for (const YOK::Box& box :
         {YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(400, 400, YOK::kUnsetZ)),
          YOK::Box(YOK::Point(-900, -900, YOK::kUnsetZ), YOK::Point(9000, 9000, YOK::kUnsetZ))})
    {
        ZEK::CMapAreaBox area(box);
        std::vector<ZEK::Surfacef> triangles;
        ZEK::CollectTerrainPolygons(realm, area, triangles);
        // Cells (0,0) and (1,1) give both triangles, (1,0) and (0,1) the one holding the raised corner.
        ASSERT_EQ(triangles.size(), 6u);
        // Each emitted triangle touches the raised vertex, found at (2000, 2000) in triangle
        // coordinates, and terrain triangles carry no owning object.
        for (const ZEK::Surfacef& t : triangles)
        {
            EXPECT_TRUE(HasCorner(t, 2000, 2000));
            EXPECT_EQ(t.owner, nullptr);
        }
    }
    // A 250 step is not steep across the diagonal alone (282.8), and 200 is not steep at all.
    realm->terrain->GetHeightMap()[1 * 3 + 1] = 200;
    ZEK::CMapAreaBox area(YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(400, 400, YOK::kUnsetZ)));
    std::vector<ZEK::Surfacef> none;
    ZEK::CollectTerrainPolygons(realm, area, none);
    // With the step lowered no cell qualifies, so nothing is appended.
    EXPECT_TRUE(none.empty());
}

TEST_F(CollisionTest, CappingKeepsTheWalkersBand)
{
    // A 65 x 65 flat map supplies only the ground height for CapTriangle; no realm is involved.
    ZEK::Terrain flat;
    flat.Reset(65, 65);
    // A corner whose z is kUnsetZ; the third case is built only from such corners.
    const YOK::Point G = YOK::Point(0, 0, YOK::kUnsetZ);
    const struct
    {
        YOK::Point corners[3];
        size_t emitted;
    } cases[] = {
        {{YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(0, 100, 100)}, 1},     // inside the band
        {{YOK::Point(0, 0, 300), YOK::Point(100, 0, 300), YOK::Point(0, 100, 300)}, 0}, // above
        {{G, YOK::Point(100, 0, YOK::kUnsetZ), YOK::Point(0, 100, YOK::kUnsetZ)},
         0},                                                                         // on the ground: dropped
        {{YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(0, 100, 400)}, 2},  // clipped to a quad
        {{YOK::Point(0, 0, 0), YOK::Point(1000, 0, 0), YOK::Point(0, 1000, 0)}, 64}, // split six levels deep
    };
    for (const auto& c : cases)
    {
        Recorder r;
        // The band runs from -5 to 200 over the flat ground, no owner is passed, and each case
        // gets a fresh Recorder so counts do not add up. For the last case six levels of splitting
        // give 2^6 = 64 triangles.
        ZEK::CapTriangle(nullptr, r.e, c.corners, &flat, -5.0f, 200.0f, 0);
        // Streaming the third corner's z tells which case failed, since that z differs in every
        // case.
        EXPECT_EQ(r.triangles.size(), c.emitted) << c.corners[2].z;
    }
    Recorder quad;
    // Case 3 again: the edges rising from z 0 to 400 cross the 200 cap half way, at (0, 50) and
    // (50, 50), so the kept part (0,0), (100,0), (50,50), (0,50) is a quad, emitted as two
    // triangles with coordinates scaled by ten.
    ZEK::CapTriangle(nullptr, quad.e, cases[3].corners, &flat, -5.0f, 200.0f, 0);
    ASSERT_EQ(quad.triangles.size(), 2u);
    EXPECT_TRUE(HasCorner(quad.triangles[0], 500, 500)); // (50, 50): half way up to 400
    EXPECT_TRUE(HasCorner(quad.triangles[1], 0, 500));
}

TEST_F(CollisionTest, SweepStopsBeforeObstacles)
{
    // One thin triangle spanning x 50 to 60 and y -100 to 100, across the path of the moving
    // circle.
    std::vector<ZEK::Surfacef> wall = {
        ZEK::Surfacef{{D3DXVECTOR2(50, -100), D3DXVECTOR2(60, -100), D3DXVECTOR2(55, 100)}, nullptr}};
    std::vector<ZEK::Circlef> none;
    D3DXVECTOR2 to(100, 0), dir(0, 0);
    // Both start at -2 so the checks show Collide overwrote them: the index of the hit triangle
    // and of the hit circle, with -1 for the list that was not hit.
    int ti = -2, ci = -2;
    // A circle of radius 10 moving from the origin towards (100, 0) touches the face at x 50 when
    // its centre reaches 40, so the shortened end must lie below 42.
    EXPECT_TRUE(ZEK::Collide(D3DXVECTOR2(0, 0), 10, to, dir, ti, ci, wall, none));
    EXPECT_EQ(ti, 0);
    EXPECT_EQ(ci, -1);
    EXPECT_GT(to.x, 20.0f);
    EXPECT_LT(to.x, 42.0f);
    EXPECT_NEAR(to.y, 0.0f, 0.01f);

    // A move of length 1 that touches a unit circle ends at its start.
    std::vector<ZEK::Circlef> unit = {ZEK::Circlef{21, 0, 10, nullptr}};
    std::vector<ZEK::Surfacef> noWalls;
    to = D3DXVECTOR2(1, 0);
    // The centres start 21 apart with radii 10 + 10, so the 1-unit move closes the gap exactly and
    // the end is pulled back to the start.
    EXPECT_TRUE(ZEK::Collide(D3DXVECTOR2(0, 0), 10, to, dir, ti, ci, noWalls, unit));
    EXPECT_EQ(ci, 0);
    EXPECT_EQ(ti, -1);
    EXPECT_EQ(to.x, 0.0f);
    EXPECT_EQ(to.y, 0.0f);

    // Moving away from everything is not stopped.
    to = D3DXVECTOR2(-100, 0);
    // Returns false and leaves to as given when nothing is in the way.
    EXPECT_FALSE(ZEK::Collide(D3DXVECTOR2(0, 0), 10, to, dir, ti, ci, wall, none));
    EXPECT_EQ(to.x, -100.0f);

    EXPECT_FALSE(ZEK::IsPassable(D3DXVECTOR2(55, 0), 1, wall));  // inside
    EXPECT_FALSE(ZEK::IsPassable(D3DXVECTOR2(45, 0), 10, wall)); // too near an edge
    // At the origin the circle's edge reaches only x 10, far from the face at 50.
    EXPECT_TRUE(ZEK::IsPassable(D3DXVECTOR2(0, 0), 10, wall));
}

TEST_F(CollisionTest, CollidePFWalksThePassGrid)
{
    // A 65 x 65 map whose land pass grid is open except for two cells; the comment below puts cell
    // (10, 2) at x 500..549, y 100..149, so cells are 50 units wide.
    realm->terrain = std::make_unique<ZEK::Terrain>();
    realm->terrain->Reset(65, 65);
    auto* land = realm->terrain->GetGrid(ZEK::Terrain::GridLandPass);
    land->Fill(true);
    land->SetBit(false, 10, 2); // the cell of (500..549, 100..149)
    land->SetBit(false, 20, 20);
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"CollidePF(point(1010, 1010, 0), point(20, 20, 0))", "(1030,1030,0)"}, // one cell: untested
        {"CollidePF(point(1010, 1010, 0), point(20, 20, g))", "(1010,1010,0)"}, // z cells differ; end blocked
        {"CollidePF(point(100, 120, 0), point(800, 0, 0))", "(450,120,0)"},     // stops before (10, 2)
        {"CollidePF(point(800, 1110, 0), point(220, 0, 0))", "(1020,1110,0)"},  // clear
        {"CollidePF(point(940, 1020, 0), point(65, 0, 0))", "(940,1020,0)"},    // end cell (20, 20) blocked
        {"CollidePF(point(0, 0, 0))", "(0,0,0)"},
    };
    // Defines the script global g, used as a z coordinate in the second case.
    ASSERT_EQ(Run("g = 2147483647"), "");
    // In the first case start 1010 and end 1030 both lie in cell 20 (1000..1049), so the move
    // comes back whole; in the third the walk from x 100 ends at 450, short of the blocked cell
    // starting at 500.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
    // Inside one cell even a blocked cell is not tested.
    land->SetBit(false, 20, 20);
    EXPECT_EQ(Run("return CollidePF(point(1010, 1010, 0), point(20, 20, 0))"), "(1030,1030,0)");
}

TEST_F(CollisionTest, CollideScriptFunction)
{
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"Collide(point(1000, 1000, 0), 10, point(300, 40, 0), 1, false, false)", "(1300,1040,g)"},
        {"Collide(point(1000, 1000, 0), 10, point(300, 40, 0), 1, 'Unit', true)", "(1300,1040,g)"},
        {"Collide(point(1000, 1000, 0), 10, point(300, 40, 0), 0, false, false)", "(0,0,0)"}, // scale 0
        {"Collide(point(1000, 1000, 0), 10, point(300, 40, 0), 1, 5, false)", "(0,0,0)"},
        {"RealPosContainerToString()", ""},
        {"RealPosContainerToString(CollideRealPosContainer())", "0.0000, 0.0000, 0.0000"},
        {"CloneRealPosContainer(1)", ""},
    };
    // Scale 1 moves the point by the offset, 1000 + 300 and 1000 + 40, while scale 0 or a number
    // as the fifth argument gives the zero point. A new container prints as zeros, and cloning a
    // number gives nothing.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
    // The container keeps the exact end point and is used while the integer position stays near it.
    EXPECT_EQ(
        Run("c = CollideRealPosContainer() Collide(point(1000, 1000, 0), 10, point(300, 40, 0), 1, false, "
            "false, c) return RealPosContainerToString(CloneRealPosContainer(c))"),
        "1300.0000, 1040.0000, 0.0000");
    // Starting from (1301, 1041), within a unit of the stored (1300, 1040), the move starts at the
    // stored exact point: 1300 + 10 in x, and y stays 1040.
    EXPECT_EQ(Run("return Collide(point(1301, 1041, 0), 10, point(10, 0, 0), 1, false, false, c)"),
              "(1310,1040,g)");
    // From (2000, 2000), far from the stored point, the integer start is used as given.
    EXPECT_EQ(Run("return Collide(point(2000, 2000, 0), 10, point(10, 0, 0), 1, false, false, c)"),
              "(2010,2000,g)");
}

TEST_F(CollisionTest, UnitCirclesOfDerivedClassesStopTheSweep)
{
    ZEK::Entity soldier;
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    soldier.Build(YOK::StrID("Soldier"), "Units/Soldier", std::move(states), 1);
    // The lookup returns soldier for any class, so the entity named in Unit's fields resolves
    // without a loaded store.
    zekCollisionTests::g_unitEntity = &soldier;
    ZEK::SetStaticClassEntityLookup(zekCollisionTests::UnitEntity);
    // The script builds g_Classes in the form ReloadStaticClasses reads: fields plus __parents and
    // an __ancestors set, with Tank derived from Unit and ClassDescendants reporting both.
    ASSERT_EQ(Run(R"(
        g_Classes = {}
        local function class(name, fields, parents, ancestors)
            fields.__parents = parents
            fields.__ancestors = {}
            for _, a in ipairs(ancestors) do fields.__ancestors[a] = true end
            g_Classes[name] = fields
        end
        class('CObject', {}, {}, {})
        class('Unit', { __enumflags = 1048577, radius = 30, entity = 'Soldier' }, { 'CObject' }, { 'CObject' })
        class('Tank', { __enumflags = 1048577, radius = 30 }, { 'Unit' }, { 'Unit', 'CObject' })
        function ClassDescendants(base) return { Unit = true, Tank = true } end)"),
              "");
    ZEK::ClassManager::ReloadStaticClasses();
    ZEK::CStaticClass* unit = ZEK::ClassManager::GetStaticClass("Unit");
    ZEK::CStaticClass* tank = ZEK::ClassManager::GetStaticClass("Tank");
    ASSERT_TRUE(unit && tank);
    // Positions in tenths with scale 10: the map is searched in world units, circles come in tenths.
    const char* walk = "return Collide(point(10000, 10000, 0), 10, point(1700, 0, 0), 10, true, false)";
    // A Unit object on the walker's path at world x 1100, 11000 in tenths.
    new ZEK::GameObject(unit, false, YOK::Point(1100, 1000, 0));
    EXPECT_EQ(Run(walk), "(11700,10000,g)"); // exactly the unit class: no circle
    // The tank sits at 12000 tenths; its circle of 300 plus the walker's 100 reaches back to
    // 11600, short of the 11700 end point.
    ZEK::GameObject* t = new ZEK::GameObject(tank, false, YOK::Point(1200, 1000, 0));
    t->ClearGameFlags(ZEK::gofUserRadius); // the class radius, not a user radius
    const std::string stopped = Run(walk);
    // The move ends inside the tank's circle (radius 300 plus the walker's 100, in tenths): it stops one unit
    // before touching it.
    EXPECT_EQ(stopped.substr(0, stopped.find('|')), "(11599,10000,g)") << stopped;
    // After the point, further fields follow, each behind a '|'; here the second one is false,
    // where the wall test below gets true.
    EXPECT_NE(stopped.find("|false|"), std::string::npos) << stopped;
    // A filter that refuses every object lets the walker pass.
    EXPECT_EQ(Run("return Collide(point(10000, 10000, 0), 10, point(1700, 0, 0), 10, true, false, nil, "
                  "function(o) return false end)"),
              "(11700,10000,g)");
    // Ending the session frees both objects before ClassManager::Done drops their classes, and the
    // lookup is reset because soldier is a local that ends with this test.
    session.reset();
    ZEK::ClassManager::Done();
    ZEK::SetStaticClassEntityLookup(nullptr);
}

TEST_F(CollisionTest, WalkersStopAtWallsAndSlideAlongThem)
{
    ZEK::Entity::State wall = zektest::MakeState(1000, true);
    // Two triangles short enough to stay whole when capped.
    wall.surfaces[1] = {zektest::Tri(YOK::Point(0, -70, 0), YOK::Point(50, -70, 0), YOK::Point(50, 70, 0)),
                        zektest::Tri(YOK::Point(0, -70, 0), YOK::Point(50, 70, 0), YOK::Point(0, 70, 0))};
    // The box encloses both triangles, 0..50 by -70..70.
    wall.surfacesBox = YOK::Box(YOK::Point(0, -70, 0), YOK::Point(51, 71, 100));
    wall.surfacesKindMask = ZEK::asCollision;
    ZEK::GameObject* w = MakeWith(std::move(wall), YOK::Point(1000, 1000, 0));
    SetTwin("wall", w);
    auto xy = [](const std::string& point)
    {
        int x = 0, y = 0;
        // Reads only the first two integers of a result such as (9850,10100,g); the z and any
        // later fields are ignored.
        std::sscanf(point.c_str(), "(%d,%d", &x, &y);
        return std::make_pair(x, y);
    };
    // In tenths with scale 10: the wall's face is at x 10000, the walker's radius 100.
    const std::string stopped =
        Run("return Collide(point(9800, 10000, 0), 10, point(300, 300, 0), 10, false, false)");
    const std::string slid =
        Run("return Collide(point(9800, 10000, 0), 10, point(300, 300, 0), 10, false, true)");
    EXPECT_EQ(stopped.substr(stopped.find('|')), "|true|nil") << stopped; // an object's triangle, no twin
    const auto [sx, sy] = xy(stopped);
    const auto [lx, ly] = xy(slid);
    EXPECT_LE(sx, 9900);
    EXPECT_GT(sx, 9850);
    EXPECT_LT(sy, 10110);
    EXPECT_LE(lx, 9900);
    EXPECT_GT(ly, sy + 150); // the rest of the move goes along the wall
    // A move away from the wall is free.
    EXPECT_EQ(Run("return Collide(point(9800, 10000, 0), 10, point(-300, 0, 0), 10, false, true)"),
              "(9500,10000,g)");
}

TEST_F(CollisionTest, CollideUnitsAgainstListedObjects)
{
    ZEK::Entity::State body = zektest::MakeState(1000, true);
    body.sphere[3] = 30;
    SetTwin("unit", MakeWith(std::move(body), YOK::Point(1000, 0, 0)));
    // objlist builds a plain table tagged userdatatype__ = 'objlist', which CollideUnits takes as
    // a list of the objects passed.
    ASSERT_EQ(Run("function objlist(...) return {userdatatype__ = 'objlist', ...} end"), "");
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        // The unit's circle (10000, 0) of radius 300 plus the walker's 100 cuts the move short.
        {"CollideUnits(objlist(unit), point(9000, 0, 0), 100, point(800, 0, 0), false)", "(600,0,g)"},
        {"CollideUnits(objlist(unit), point(9000, 0, 0), 100, point(400, 0, 0), false)", "(400,0,g)"},
        {"CollideUnits(objlist(unit), point(9000, 0, 100), 100, point(800, 0, 0), false)",
         "(800,0,g)"}, // other height
        {"CollideUnits(objlist(), point(9000, 0, 0), 100, point(800, 0, 0), false)", "(800,0,g)"},
        {"CollideUnits(objlist(unit), point(9000, 0, 0), 100, point(800, 0, 0))", "0"},
    };
    // In the first case the unit's circle starts at 10000 - 300 - 100 = 9600, stopping the walker
    // 600 into its 800 move; the 400 move ends short of that, as do a start at another height and
    // an empty list. Without the last argument the call returns 0.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
}

TEST_F(CollisionTest, TeleportPointsStayOnTheMap)
{
    realm->terrain = std::make_unique<ZEK::Terrain>();
    realm->terrain->Reset(65, 65); // 12800 units
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"GetTeleportPoint(point(1000, 1000, 0), 10, point(300, 0, 0), false)", "(300,0,g)"},
        {"GetTeleportPoint(point(12000, 1000, 0), 10, point(2000, 0, 0), 'Unit')",
         "(500,0,g)"}, // 500 short steps
        {"GetTeleportPoint(point(12000, 1000, 0), 10, point(0, 0, 0), false)", "(0,0,g)"},
        {"GetTeleportPoint(point(12000, 1000, 0), 10, point(5, 0, 0), {})", "(0,0,0)"},
    };
    // Ending at 12000 + 2000 would pass the map's 12800 edge, and the call answers (500, 0); a
    // zero offset returns zero, and a table as the fourth argument gives (0,0,0).
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
}

TEST_F(CollisionTest, ContactNormals)
{
    // Three one-state bodies: two spheres of radius 50 at local x -100 and 100, one such sphere at
    // 100, and one triangle in the plane x = 50, placed 4000 units apart.
    ZEK::Entity::State pair = zektest::MakeState(1000, true);
    pair.sphere[3] = 300;
    pair.spheres = {{-100, 0, 0, 50}, {100, 0, 0, 50}};
    ZEK::Entity::State single = zektest::MakeState(1000, true);
    single.sphere[3] = 300;
    single.spheres = {{100, 0, 0, 50}};
    ZEK::Entity::State wall = zektest::MakeState(1000, true);
    wall.sphere[3] = 300;
    wall.surfaces[1] = {
        zektest::Tri(YOK::Point(50, -100, -100), YOK::Point(50, 100, -100), YOK::Point(50, 0, 100))};
    SetTwin("pair", MakeWith(std::move(pair), YOK::Point(1000, 1000, 0)));
    SetTwin("single", MakeWith(std::move(single), YOK::Point(5000, 1000, 0)));
    SetTwin("wall", MakeWith(std::move(wall), YOK::Point(9000, 1000, 0)));
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"CollideSphereAndObject(point(1000, 1000, 0), 60, point(0, 0, 0), false, pair)", "(0,0,0)"},
        {"CollideSphereAndObject(point(5000, 1000, 0), 60, point(0, 0, 0), false, single)", "(-4096,0,0)"},
        {"CollideSphere(point(5000, 1000, 0), 60, point(0, 0, 0))", "(-4096,0,0)"},
        {"CollideEllipsoid(point(5000, 1000, 0), 60, 30, point(0, 0, 0))", "(-4096,0,0)"},
        {"select('#', CollideSphere(point(5000, 1300, 0), 60, point(0, 0, 0)))", "0"}, // no contact: no value
        {"CollideSphereAndObject(point(9000, 1000, 0), 60, point(0, 0, 0), false, wall)", "(4096,0,0)"},
        {"CollideSphereAndObject(point(9000, 1000, 0), 60, point(0, 0, 0), true, wall)", "(-4096,0,0)"},
        // Moving, a face counts only with the body in front of it and moving against it.
        {"select('#', CollideSphereAndObject(point(9000, 1000, 0), 60, point(10, 0, 0), false, wall))", "0"},
        {"CollideSphereAndObject(point(9000, 1000, 0), 60, point(10, 0, 0), true, wall)", "(-4096,0,0)"},
        {"select('#', CollideSphereAndObject(point(9000, 1000, 0), 60, point(-10, 0, 0), true, wall))", "0"},
        {"CollideSphere(point(5000, 1000, 0), 0, point(0, 0, 0))", "0"}, // radius 0 refused
        {"CollideEllipsoid(point(5000, 1000, 0), 60, 0, point(0, 0, 0))", "0"},
        {"CollideSphere(point(5000, 1000, 0), 60)", "0"},
    };
    // Queries start at a body's origin with radius 60, so a sphere 100 away with radius 50
    // overlaps by 10. The paired spheres give the zero vector, the single one gives -x, and the
    // point at y 1300 is 300 off and returns no value. For the wall the boolean argument turns the
    // normal to the other side.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
}
