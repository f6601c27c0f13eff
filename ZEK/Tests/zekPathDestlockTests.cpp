// Destination locks, path requests from game objects, straight routes and the request statistics.
#include "blkMemBlock.h"
#include "luaClassManager.h"
#include "zekClassManager.h"
#include "zekPathDestlock.h"
#include "zekPathRequest.h"
#include "zekPathStats.h"
#include "zekPathStraightLine.h"
#include "zekWorldScriptFixture.h"

#include <cmath>
#include <memory>
#include <vector>

using ZEK::Cell;

namespace zekPathDestlockTests
{

const char* const kClasses = R"(
class('CObject', {}, {})
class('Destlock', { __enumflags = 0x801, radius = 500 }, { 'CObject' })
)";

// A 64 x 64 cell realm, open ground, class 0 walking the land grid; units of radius 40 and a "Destlock" class
// for the locks. pf is the realm's destination-lock pathfinder over its A* pathfinder.
class DestlockWorld : public zektest::TerrainScriptTest
{
  protected:
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        ASSERT_EQ(LoadClasses(kClasses), "");
        ASSERT_NE(ZEK::ClassManager::GetStaticClass("Destlock"), nullptr);
        ASSERT_EQ(MakePathContext("depth = 100000, road0 = 1, road1 = 1, terrain = 1"), "");
        context = realm->GetPathContext(); // max_radius 200
        astar = new ZEK::AStarPathfinder(realm, terrain, context);
        pf = std::make_unique<ZEK::DestlockPF>(astar);
        cls.m_nRadius = 40;
    }
    void TearDown() override
    {
        realm->shuttingDown = true;
        pf.reset();
        TerrainScriptTest::TearDown();
    }

    ZEK::GameObject* Unit(Cell at)
    {
        ZEK::GameObject* unit = Make(at.Centre());
        unit->CreateEx();
        return unit;
    }
    // A destination-lock path for unit from its cell to the centre of to.
    ZEK::DestlockPath* Send(ZEK::GameObject* unit, Cell to, int range = 0, int minRange = 0)
    {
        const YOK::Point dest = to.Centre();
        ZEK::IPath* path = pf->GetPath(unit->GetPos(), dest, 100, 1000, 40, 0, range, minRange);
        unit->SetPath(path);
        return dynamic_cast<ZEK::DestlockPath*>(path);
    }

    ZEK::PathContext* context = nullptr;
    ZEK::AStarPathfinder* astar = nullptr;
    std::unique_ptr<ZEK::DestlockPF> pf;
};

// Steps a path until it stops; the last status.
int WalkOut(ZEK::IPath& path, int maxSteps = 1000)
{
    YOK::Point p;
    int time = 0;
    int status = ZEK::pfInProgress;
    while (maxSteps-- > 0 && (status = path.GetNextPoint(p, time)) == ZEK::pfInProgress)
    {
    }
    return status;
}

int64_t Dist(const YOK::Point& a, const YOK::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return int64_t(std::sqrt(double(dx * dx + dy * dy)));
}

} // namespace zekPathDestlockTests

using namespace zekPathDestlockTests;

TEST_F(DestlockWorld, TwoUnitsSentToOnePointEndApart)
{
    const Cell goal(30, 30);
    ZEK::GameObject* first = Unit({10, 30});
    ZEK::DestlockPath* a = Send(first, goal);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetDestlock(), nullptr);
    EXPECT_EQ(a->GetDestlock()->GetPos(), ZEK::ptInvalidPos); // nowhere until the walk starts
    EXPECT_EQ(WalkOut(*a), ZEK::pfFinished);
    EXPECT_EQ(a->GetDestlock()->GetPos(), goal.Centre());
    // The lock counts with the radius written when it was placed, not with its class radius of 500.
    EXPECT_EQ(a->GetDestlock()->m_userData, 40u);

    // The second unit comes from the other side: its route ends at the first free 50-unit sample back along it,
    // and it searches again from there.
    ZEK::GameObject* second = Unit({50, 30});
    ZEK::DestlockPath* b = Send(second, goal);
    ASSERT_NE(b, nullptr);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(b->GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_FALSE(b->IsDestLocked());
    EXPECT_TRUE(b->IsDelayed());
    YOK::Point end;
    b->GetDestPoint(end);
    EXPECT_GT(Dist(end, goal.Centre()), 80);
    EXPECT_LE(Dist(end, goal.Centre()), 130);
    EXPECT_EQ(b->GetDestlock()->GetPos(), end);
    EXPECT_TRUE(ZEK::CanDestlock(second, end)); // its own lock never blocks it
    EXPECT_FALSE(ZEK::CanDestlock(second, goal.Centre()));
    EXPECT_FALSE(ZEK::CanDestlock(realm->GetMap(), end, 40, 0));
    EXPECT_TRUE(ZEK::CanDestlock(realm->GetMap(), Cell(5, 5).Centre(), 40, 0));
    EXPECT_FALSE(ZEK::CanDestlock(realm->GetMap(), Cell(5, 5).Centre(), 40, 7)); // no such class

    // A unit that starts next to the taken point finds no free sample: it stays and reports the lock.
    ZEK::GameObject* third = Unit({31, 31});
    ZEK::DestlockPath* c = Send(third, goal);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNextPoint(p, time), ZEK::pfDestLocked);
    EXPECT_TRUE(c->IsDestLocked());
    EXPECT_EQ(c->GetStatus(), ZEK::pfDestLocked);
    EXPECT_EQ(c->GetDestlock()->GetPos(), third->GetPos());

    // A route of one point is never cut: it locks where the walker stands.
    ZEK::GameObject* fourth = Unit({20, 20});
    ZEK::DestlockPath* d = Send(fourth, {20, 20});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetPointsCount(), 1);
    EXPECT_EQ(WalkOut(*d), ZEK::pfFinished);
    EXPECT_EQ(d->GetDestlock()->GetPos(), fourth->GetPos());

    // Freeing a path destroys its lock.
    ZEK::GameObject* lock = a->GetDestlock();
    EXPECT_EQ(lock->GetGameFlags() & ZEK::gofWaitingGC, 0u);
    first->SetPath(nullptr);
    EXPECT_NE(lock->GetGameFlags() & ZEK::gofWaitingGC, 0u);
}

TEST_F(DestlockWorld, ANearbySearchSkipsTakenCells)
{
    ZEK::GameObject* standing = Unit({10, 10});
    standing->SetEnumFlags(ZEK::efResting);
    const Cell free = ZEK::GetDestlockableCellNearby(realm, Cell(10, 10), 40, true, 0, 25);
    EXPECT_NE(free, Cell::InvalidCell);
    EXPECT_GT(Dist(free.Centre(), standing->GetPos()), 80);
    EXPECT_LE(std::max(std::abs(free.x - 10), std::abs(free.y - 10)), 2);
    // The standing unit itself may stand where it stands.
    EXPECT_EQ(ZEK::GetDestlockableCellNearby(standing, Cell(10, 10), true, 0, 25), Cell(10, 10));
    terrain->GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, 12, 12);
    EXPECT_FALSE((ZEK::IsDestlockableFunc{realm, 40, true, 0}(Cell(12, 12))));
    EXPECT_TRUE((ZEK::IsDestlockableFunc{realm, 40, false, 0}(Cell(12, 12))));
}

TEST_F(DestlockWorld, SetLengthCutsOnlyAnUnstartedRoute)
{
    const YOK::Point start(100, 100), dest(1100, 100);
    auto make = [&] {
        auto* inner = new ZEK::CPath(nullptr, &dest, &dest + 1, 0, 0, 100, 1000, 40, 0, {dest, start}, true);
        return std::make_unique<ZEK::DestlockPath>(nullptr, inner, nullptr, 0);
    };
    auto path = make();
    path->SetLength(300);
    EXPECT_FALSE(path->IsDelayed());
    ASSERT_EQ(path->GetPointsCount(), 2);
    EXPECT_EQ(path->GetPoint(0), start);
    EXPECT_EQ(path->GetPoint(1), YOK::Point(400, 100, YOK::kUnsetZ));
    auto longer = make();
    longer->SetLength(5000); // past the end: unchanged
    EXPECT_EQ(longer->GetPoint(1), dest);

    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    const int count = path->GetPointsCount();
    path->SetLength(100);
    EXPECT_EQ(path->GetPointsCount(), count);
    EXPECT_EQ(WalkOut(*path), ZEK::pfFinished);
    EXPECT_EQ(p.y, 100);
}

TEST_F(DestlockWorld, RebuildsDropTheMinimumRangeAndFailWithoutAnswer)
{
    ZEK::GameObject* unit = Unit({10, 10});
    ZEK::DestlockPath* path = Send(unit, {13, 10}, 0, 300); // too close: first get 300 away
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetMinRange(), 300);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    path->Invalidate();
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_EQ(path->GetMinRange(), 0);
    EXPECT_NE(path->GetDestlock(), nullptr);

    // Walled in: the new search finds nothing and the path fails for good.
    const Cell at = Cell::Of(p);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                terrain->GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, unsigned(at.x + dx), unsigned(at.y + dy));
    path->Invalidate();
    EXPECT_EQ(path->GetNextPoint(p, time), ZEK::pfFailed);
    EXPECT_EQ(path->GetStatus(), ZEK::pfFailed);
    EXPECT_EQ(path->GetPointsCount(), 0);
    EXPECT_EQ(path->GetPoint(0), ZEK::ptInvalidPos);
    EXPECT_EQ(path->GetNextPoint(p, time), ZEK::pfFailed);
    EXPECT_EQ(ZEK::CreateDestlockPathfinder(nullptr), nullptr);
}

TEST_F(DestlockWorld, FindPathKeepsAPathThatStillFits)
{
    ZEK::GameObject* unit = Unit({10, 10});
    const YOK::Point one[] = {Cell(30, 10).Centre()};
    ASSERT_TRUE(ZEK::FindPath(astar, unit, one, one + 1, 0, 0));
    ASSERT_NE(unit->GetPath(), nullptr);
    // A replaced path is a new one, not started; a kept one goes on.
    auto kept = [&] { return unit->GetPath() != nullptr && unit->GetPath()->GetStatus() == ZEK::pfInProgress; };
    ASSERT_TRUE(ZEK::FindPath(astar, unit, one, one + 1, 0, 0));
    EXPECT_FALSE(kept());
    ZEK::IPath* path = unit->GetPath();
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    unit->SetPos(YOK::Point(p.x, p.y, YOK::kUnsetZ));
    ASSERT_TRUE(ZEK::FindPath(astar, unit, one, one + 1, 0, 0));
    EXPECT_EQ(unit->GetPath(), path);
    EXPECT_TRUE(kept());
    ASSERT_TRUE(ZEK::FindPath(astar, unit, one, one + 1, 100, 0)); // another range
    EXPECT_FALSE(kept());

    struct Case
    {
        const char* name;
        std::vector<YOK::Point> asked, again;
        bool kept;
    };
    const YOK::Point a = Cell(30, 10).Centre(), b = Cell(30, 40).Centre(), c = Cell(5, 40).Centre();
    const YOK::Point bHigh(b.x, b.y, 500);
    const Case cases[] = {
        {"same one", {a}, {a}, true},
        {"one moved in z", {a}, {YOK::Point(a.x, a.y, 7)}, false},
        {"two swapped", {a, b}, {b, a}, true},
        {"two, one moved in z", {a, b}, {a, bHigh}, false},
        {"three reordered", {a, b, c}, {c, a, b}, true},
        {"three, one moved in z", {a, b, c}, {c, a, bHigh}, true},
        {"three, one other", {a, b, c}, {c, a, Cell(6, 40).Centre()}, false},
        {"fewer", {a, b}, {a}, false},
    };
    for (const Case& t : cases)
    {
        ASSERT_TRUE(ZEK::FindPath(astar, unit, t.asked.data(), t.asked.data() + t.asked.size(), 0, 0)) << t.name;
        ASSERT_EQ(unit->GetPath()->GetNextPoint(p, time), ZEK::pfInProgress) << t.name;
        unit->SetPos(YOK::Point(p.x, p.y, YOK::kUnsetZ));
        ZEK::FindPath(astar, unit, t.again.data(), t.again.data() + t.again.size(), 0, 0);
        EXPECT_EQ(kept(), t.kept) << t.name;
    }

    // No route: the object is left without a path.
    EXPECT_FALSE(ZEK::FindPath(astar, unit, one, one, 0, 0));
    EXPECT_EQ(unit->GetPath(), nullptr);
}

TEST_F(DestlockWorld, FindPathTakesStepsFromTheWalkState)
{
    std::vector<ZEK::Entity::State> states(3);
    states[0].animDuration = 1000; // no step length
    states[1].stepLength = 50;     // no duration
    states[2].stepLength = 0;
    states[2].animDuration = 700;
    entity.Build(YOK::StrID("Walker"), "Units/Walker", std::move(states), 1);
    struct Case
    {
        int state, scale, stepLength, stepDuration;
    };
    const Case cases[] = {{0, 100, 120, 1000}, {1, 100, 50, 500}, {1, 150, 75, 500}, {1, 1, 120, 500}, {2, 100, 120, 700}};
    const YOK::Point dest = Cell(30, 30).Centre();
    for (const Case& c : cases)
    {
        ZEK::GameObject* unit = Unit({10, 10});
        unit->m_userData = uint32_t(c.state) << 16;
        unit->SetScale(c.scale);
        ASSERT_TRUE(ZEK::FindPath(astar, unit, &dest, &dest + 1, 0, 0));
        int stepLength = 0, stepDuration = 0, radius = 0, pfClass = -1;
        unit->GetPath()->GetPathInfo(stepLength, stepDuration, radius, pfClass);
        EXPECT_EQ(stepLength, c.stepLength) << c.state << "/" << c.scale;
        EXPECT_EQ(stepDuration, c.stepDuration) << c.state << "/" << c.scale;
        EXPECT_EQ(pfClass, 0);
    }
}

TEST_F(DestlockWorld, StraightRoutes)
{
    ZEK::StraightLinePF straight(realm);
    // Slope: the heights rise along x.
    for (int i = 0; i < 17 * 17; ++i)
        terrain->GetVisibleHeightMap()[size_t(i)] = uint16_t((i % 17) * 100);
    const YOK::Point ground(250, 300), high(500, 300, 900);
    std::unique_ptr<ZEK::IPath> path(straight.GetPath(ground, high, 100, 1000, 40, 0, 0, 0));
    ASSERT_NE(path, nullptr);
    YOK::Point start = path->GetPoint(0);
    EXPECT_EQ(start.z, terrain->GetGroundHeight(ground));
    EXPECT_NE(start.z, YOK::kUnsetZ);
    EXPECT_EQ(path->GetPoint(1), high);
    EXPECT_EQ(path->GetPoint(2), ZEK::ptInvalidPos);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path->GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_EQ(p.x, 350);
    EXPECT_NE(p.z, YOK::kUnsetZ); // the point's own height, not the ground
    EXPECT_EQ(time, 1000);

    // With range 300 the walker stops inside the band while the status still says it is under way.
    std::unique_ptr<ZEK::IPath> ranged(straight.GetPath({100, 100}, {1100, 100}, 100, 1000, 40, 0, 300, 0));
    int steps = 0;
    while (ranged->GetNextPoint(p, time) == ZEK::pfInProgress)
        ++steps;
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(ranged->GetStatus(), ZEK::pfInProgress);
    ranged->GetCurrentPoint(p);
    EXPECT_EQ(p, YOK::Point(900, 100));

    // Outside the terrain: no route; the list form takes the first destination inside.
    EXPECT_EQ(straight.GetPath({-1, 5}, {100, 100}, 100, 1000, 40, 0, 0, 0), nullptr);
    EXPECT_EQ(straight.GetPath({100, 100}, {3200, 100}, 100, 1000, 40, 0, 0, 0), nullptr);
    const YOK::Point list[] = {{5000, 5}, {200, 100}, {300, 100}};
    std::unique_ptr<ZEK::IPath> listed(straight.GetPath({100, 100}, list, list + 3, 100, 1000, 40, 0, 0, 0));
    ASSERT_NE(listed, nullptr);
    listed->GetDestPoint(p);
    EXPECT_EQ(p, list[1]);
    EXPECT_EQ(straight.GetPath({100, 100}, list, list + 1, 100, 1000, 40, 0, 0, 0), nullptr);
    EXPECT_EQ(listed->GetStatus(), ZEK::pfNotStarted);
    EXPECT_EQ(WalkOut(*listed), ZEK::pfFinished);
    EXPECT_EQ(listed->GetStatus(), ZEK::pfFinished);
}

TEST(PathStats, RequestsAreCountedByDistanceClass)
{
    struct Case
    {
        uint32_t distance;
        int cls;
    };
    for (const Case& c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{19, 1}, Case{20, 2}, Case{79, 3}, Case{100, 4},
                          Case{4294967295u, 29}})
        EXPECT_EQ(ZEK::StatsPathfinder::DistanceClass(c.distance), c.cls) << c.distance;

    ZEK::StatsPathfinder stats(new ZEK::StraightLinePF());
    EXPECT_EQ(stats.GetPath({0, 0}, {100, 0}, 100, 1000, 40, 0, 0, 0), nullptr);
    ASSERT_EQ(stats.Histogram().size(), 5u);
    EXPECT_EQ(stats.Histogram()[4], 1u);
    const YOK::Point three[] = {{0, 3, 4}, {900, 900}};
    stats.GetPath({0, 0, 0}, three, three + 2, 100, 1000, 40, 0, 0, 0); // 3D: distance 5
    stats.GetPath({0, 0, 0}, three, three, 100, 1000, 40, 0, 0, 0);     // empty: not counted
    EXPECT_EQ((std::vector<uint32_t>(stats.Histogram())), (std::vector<uint32_t>{1, 0, 0, 0, 1}));
}
