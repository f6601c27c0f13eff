// Pass cells, the path context read from scripts, the visited map, line walks and corner extraction.
#include "blkMemBlock.h"
#include "zekPathfind.h"
#include "psFactory.h"
#include "zekPathPersist.h"
#include "zekPathStraightLine.h"
#include "zekPathfinder.h"
#include "zekGameObject.h"
#include "zekScriptFixture.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using ZEK::Cell;

namespace zekPathfindTests
{

// A 64 x 64 cell terrain, land passable everywhere, no road; class 0 walks the land grid.
struct Ground
{
    ZEK::Terrain terrain;
    ZEK::PathContext context;

    Ground()
    {
        terrain.Reset(17, 17);
        terrain.ResetGrids();
        context.classes[0].passMask = 1;
        context.SetTerrain(&terrain, 0);
    }
    void Block(int x, int y) { terrain.GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, unsigned(x), unsigned(y)); }
    void Road(int x, int y) { terrain.GetGrid(ZEK::Terrain::GridRoad)->SetBit(true, unsigned(x), unsigned(y)); }
};

struct Recorder
{
    std::vector<Cell> cells;
    bool Visit(const Cell& c)
    {
        cells.push_back(c);
        return true;
    }
};

std::vector<Cell> Line(int x0, int y0, int x1, int y1)
{
    std::vector<Cell> cells;
    for (int x = x0, y = y0;; x += (x1 > x0) - (x1 < x0), y += (y1 > y0) - (y1 < y0))
    {
        cells.push_back({x, y});
        if (x == x1 && y == y1)
            return cells;
    }
}

} // namespace zekPathfindTests

using namespace zekPathfindTests;

class PathContextScripts : public zektest::ScriptTest
{
};

TEST_F(PathContextScripts, ClassesStopAtTheFirstMissingTable)
{
    ASSERT_EQ(Run("pathfind = { basedefs = { hor = 10, diag = '14', pqInitSize = '0x20' },"
                  "  pfGeometric = { SubtractTerrainSlope = true },"
                  "  stat0 = { depth = 500, road0 = 1, road1 = 2, terrain = 3, water = true, gates = true },"
                  "  stat2 = { depth = 9 } }"),
              "");
    ZEK::PathContext c;
    c.Init();
    EXPECT_EQ(c.hor, 10);
    EXPECT_EQ(c.diag, 14);
    EXPECT_EQ(c.pqInitSize, 32);
    EXPECT_TRUE(c.SubtractTerrainSlope);
    EXPECT_FALSE(c.BuildOnApplyClearSurfaces);
    const ZEK::PathClassInfo& s0 = c.classes[0];
    EXPECT_EQ(s0.depth, 500);
    EXPECT_EQ(s0.passMask, 2);
    EXPECT_TRUE(s0.destlock);
    EXPECT_EQ(s0.max_radius, 200);
    // stat1 is missing: stat2 is never read.
    EXPECT_EQ(c.classes[2].depth, 0);
    EXPECT_EQ(c.classes[2].passMask, 0);
    EXPECT_EQ(c.MaxDepth(), 500);

    Run("pathfind.stat1 = { gates = false }");
    ZEK::PathContext d;
    d.Init();
    EXPECT_EQ(d.classes[1].passMask, 9);
    EXPECT_EQ(d.classes[2].depth, 9);

    d.SetTerrain(nullptr, 0);
    EXPECT_EQ((std::vector<int>(d.costs.begin(), d.costs.end())),
              (std::vector<int>{10, 14, 20, 28, 10, 14, 20, 28, 30, 42, 2147483647, 2147483647}));
    // A class outside 0..6 is impassable, never an index.
    for (int bad : {-1, 7, 1000000})
    {
        d.SetTerrain(nullptr, bad);
        EXPECT_EQ(d.costs[0], ZEK::PathContext::Impassable);
        EXPECT_EQ(d.PassMask(bad), -1);
    }
}

TEST(Pathfind, CellsAndLineWalks)
{
    EXPECT_EQ(Cell::Of({149, 51}), Cell(2, 1));
    EXPECT_EQ(Cell::Of(ZEK::ptInvalidPos), Cell::InvalidCell);
    EXPECT_EQ(Cell(2, 1).Centre(), YOK::Point(125, 75, YOK::kUnsetZ));
    EXPECT_EQ(Cell::InvalidCell.Centre(), ZEK::ptInvalidPos);

    struct Case
    {
        Cell from, to;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {{4, 2}, {0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {{5, 5}, {5, 5}, {{5, 5}}},
        {{1, 0}, {1, -3}, {{1, 0}, {1, -1}, {1, -2}, {1, -3}}},
    };
    for (const Case& c : cases)
    {
        Recorder r;
        ZEK::LineRasterize(c.from, c.to, r);
        EXPECT_EQ(r.cells, c.cells) << c.to.x << "," << c.to.y;
    }

    ZEK::PathContext context;
    Cell out{9, 9};
    ZEK::LineRasterize(context, out, {0, 0}, {4, 2}, 2);
    EXPECT_EQ(out, Cell(2, 1));
    ZEK::LineRasterize(context, out, {3, 3}, {4, 2}, 0);
    EXPECT_EQ(out, Cell(3, 3));
    ZEK::LineRasterize(context, out, {3, 3}, {4, 2}, 5); // beyond the line
    EXPECT_EQ(out, Cell(0, 0));
}

TEST(Pathfind, TestedWalksSpareTheLastCellAndKeepTheRoad)
{
    Ground g;
    Cell blocked;
    g.Block(3, 0);
    EXPECT_TRUE(ZEK::LineRasterize(g.context, {0, 0}, {3, 0}, blocked)); // only the end fails
    EXPECT_FALSE(ZEK::LineRasterize(g.context, {0, 0}, {5, 0}, blocked));
    EXPECT_EQ(blocked, Cell(3, 0));
    g.Road(0, 2);
    g.Road(1, 2);
    EXPECT_FALSE(ZEK::LineRasterize(g.context, {0, 2}, {5, 2}, blocked));
    EXPECT_EQ(blocked, Cell(2, 2));
    // Cells off the grid never pass.
    EXPECT_FALSE(ZEK::LineRasterize(g.context, {1, 1}, {-3, 1}, blocked));
    EXPECT_EQ(blocked, Cell(-1, 1));
    g.context.SetTerrain(&g.terrain, 7);
    EXPECT_FALSE(ZEK::LineRasterize(g.context, {1, 1}, {3, 1}, blocked));
}

TEST(Pathfind, VisitedMap)
{
    Ground g;
    g.terrain.Reset(17, 18); // 68 cells down: the last word of a column is partly used
    g.terrain.ResetGrids();
    ZEK::PathMap map;
    map.Init(&g.terrain);
    map.mask = 1;
    EXPECT_EQ(map.wordCount, 64u * 3);
    g.Block(4, 4);
    EXPECT_FALSE(map.Pass({4, 4}));
    EXPECT_FALSE(map.Pass({4, 4}));
    EXPECT_TRUE(map.Pass({5, 35}));
    EXPECT_FALSE(map.Pass({5, 35}));
    for (Cell outside : {Cell(-1, 0), Cell(0, -1), Cell(64, 0), Cell(0, 68), Cell(-1, -1)})
        EXPECT_FALSE(map.Pass(outside));
    map.mask = 0; // no grid tested: still nothing outside
    EXPECT_FALSE(map.Pass({64, 35}));
    EXPECT_TRUE(map.Pass({5, 67})); // in the map, beyond the bit grid's tiles
    map.Clear();
    map.mask = 1;
    EXPECT_TRUE(map.Pass({5, 35}));
    map.mask = -1;
    EXPECT_FALSE(map.Pass({6, 6}));
}

TEST(Pathfind, LinearizeKeepsCorners)
{
    struct Case
    {
        const char* name;
        std::vector<Cell> path;
        std::vector<Cell> blocked, road;
        std::vector<Cell> corners;
    };
    std::vector<Cell> staircase{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}};
    std::vector<Cell> bend = Line(5, 0, 5, 5);
    for (const Cell& c : Line(4, 5, 0, 5))
        bend.push_back(c);
    const Case cases[] = {
        {"straight", Line(20, 5, 0, 5), {}, {}, {{20, 5}, {0, 5}}},
        {"road tail", Line(20, 5, 0, 5), {}, Line(7, 5, 0, 5), {{20, 5}, {7, 5}, {0, 5}}},
        {"staircase", staircase, {}, {}, {{0, 0}, {3, 3}}},
        {"cut corner", bend, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}, {}, {{5, 0}, {4, 3}, {0, 5}}},
        // Counting 2 steps along the clear line (0, 7)-(1, 4) gives (1, 5), but the line from (0, 7) to (1, 5)
        // crosses the blocked (1, 6): the whole line is kept instead.
        {"cut not reached", {{0, 7}, {1, 7}, {2, 7}, {2, 6}, {2, 5}, {2, 4}, {1, 4}, {0, 4}}, {{1, 6}, {0, 5}}, {},
         {{0, 7}, {1, 4}, {0, 4}}},
        {"one cell", {{4, 4}}, {}, {}, {{4, 4}}},
        {"two cells", {{4, 4}, {4, 5}}, {}, {}, {{4, 4}, {4, 5}}},
    };
    for (const Case& c : cases)
    {
        Ground g;
        for (const Cell& b : c.blocked)
            g.Block(b.x, b.y);
        for (const Cell& r : c.road)
            g.Road(r.x, r.y);
        std::vector<Cell> cells = c.path;
        ZEK::Linearize(g.context, cells);
        EXPECT_EQ(cells, c.corners) << c.name;
    }
}

namespace zekPathfindTests
{

// A walker of class 0 on the open 64 x 64 ground, 10 per straight step, a small initial open list.
struct Search : Ground
{
    ZEK::AStarPathfinder pf;

    explicit Search(int depth = 100000)
    {
        context.hor = 10;
        context.diag = 14;
        context.pqInitSize = 4;
        context.classes[0].depth = depth;
        context.classes[0].terrain = 1;
        context.classes[0].road0 = 1;
        terrain.SetPassClassMasks(context.PassMasks());
        pf.Attach(nullptr, &terrain, &context);
    }
    std::unique_ptr<ZEK::IPath> Get(Cell from, Cell to, int range = 0, int minRange = 0)
    {
        return std::unique_ptr<ZEK::IPath>(pf.GetPath(from.Centre(), to.Centre(), 100, 1000, 20, 0, range, minRange));
    }
};

// Walks a path to its end; the cells of the points reported.
std::vector<Cell> Walk(ZEK::IPath& path, int maxSteps = 10000)
{
    std::vector<Cell> cells;
    YOK::Point p;
    int time = 0;
    while (maxSteps-- > 0 && path.GetNextPoint(p, time) == ZEK::pfInProgress)
        cells.push_back(Cell::Of(p));
    return cells;
}

} // namespace zekPathfindTests

TEST(Pathfind, RingSearchTakesTheFirstCellInRingOrder)
{
    Ground g;
    g.terrain.GetGrid(ZEK::Terrain::GridLandPass)->Fill(false);
    g.terrain.SetPassClassMasks({1, 1, 1, 1, 1, 1, 1});
    auto free = [&](std::vector<Cell> cells) {
        g.terrain.GetGrid(ZEK::Terrain::GridLandPass)->Fill(false);
        for (const Cell& c : cells)
            g.terrain.GetGrid(ZEK::Terrain::GridLandPass)->SetBit(true, unsigned(c.x), unsigned(c.y));
        return ZEK::GetPassableCellNearby(&g.terrain, {10, 10}, 0, 25);
    };
    EXPECT_EQ(free({{9, 9}, {11, 11}}), Cell(9, 9));
    EXPECT_EQ(free({{11, 9}, {9, 11}}), Cell(11, 9));
    EXPECT_EQ(free({{10, 10}, {9, 9}}), Cell(10, 10));
    EXPECT_EQ(free({{10, 23}}), Cell::InvalidCell); // ring 13 is past radius 25
    EXPECT_EQ(free({{10, 22}}), Cell(10, 22));
    EXPECT_EQ(free({}), Cell::InvalidCell);
    EXPECT_EQ(ZEK::GetPassableCellNearby(&g.terrain, Cell::InvalidCell, 0, -1), Cell::InvalidCell);
    EXPECT_EQ(free({{40, 0}}), Cell::InvalidCell);
    EXPECT_EQ(ZEK::GetPassableCellNearby(&g.terrain, {10, 10}, 0, -1), Cell(40, 0));
    EXPECT_EQ(ZEK::GetPassableCellNearby(&g.terrain, {10, 10}, 9, -1), Cell::InvalidCell); // no such class
}

TEST(Pathfind, AStarRoutesAroundWallsAndWalksThem)
{
    Search s;
    for (int y = 0; y < 40; ++y)
        s.Block(20, y);
    // The start sits in the outer ring with no guard ring round the grid; depth far above the initial table.
    auto path = s.Get({0, 0}, {40, 5});
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(path->IsDelayed());
    // The search alone is the request's search: the same cells expanded, the same cost at the goal.
    const uint32_t expanded = s.pf.LastExpanded(), cost = s.pf.LastCost();
    EXPECT_EQ(cost, 1150u); // 115 steps of 10 round the wall
    EXPECT_TRUE(s.pf.SearchOnly(Cell(0, 0).Centre(), Cell(40, 5).Centre(), 0));
    EXPECT_EQ(s.pf.LastExpanded(), expanded);
    EXPECT_EQ(s.pf.LastCost(), cost);
    EXPECT_GT(s.pf.ParentCapacity(), 5u);
    YOK::Point end;
    path->GetDestPoint(end);
    EXPECT_EQ(Cell::Of(end), Cell(40, 5));
    EXPECT_EQ(path->GetPoint(0), Cell(0, 0).Centre()); // not started: the start point first
    const std::vector<Cell> walked = Walk(*path);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back(), Cell(40, 5));
    for (const Cell& c : walked)
        EXPECT_FALSE(c.x == 20 && c.y < 40) << c.x << "," << c.y;
    EXPECT_EQ(path->GetStatus(), ZEK::pfFinished);

    // Walled off: a delayed route to the nearest cell, no crash at the grid's edge; walled in: none.
    for (int y = 0; y < 64; ++y)
        s.Block(20, y);
    auto partial = s.Get({0, 0}, {40, 5});
    ASSERT_NE(partial, nullptr);
    EXPECT_TRUE(partial->IsDelayed());
    EXPECT_FALSE(s.pf.SearchOnly(Cell(0, 0).Centre(), Cell(40, 5).Centre(), 0));
    EXPECT_EQ(s.pf.LastCost(), 0u);
    s.Block(1, 0);
    s.Block(0, 1);
    EXPECT_EQ(s.Get({0, 0}, {40, 5}), nullptr);
    // A class outside 0..6 passes nowhere.
    for (int bad : {-1, 7})
        EXPECT_EQ(s.pf.GetPath(Cell(3, 3).Centre(), Cell(9, 9).Centre(), 100, 1000, 20, bad, 0, 0), nullptr);
    // A destination in the walker's own cell needs no search.
    auto here = s.Get({3, 3}, {3, 3});
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->GetPointsCount(), 1);
}

TEST(Pathfind, RangeBands)
{
    Search s;
    struct Case
    {
        int walkerX, range, minRange;
        bool onePoint;
    };
    // Destination cell (30, 30); range 500 is 10 cells, minRange 300 is 6.
    const Case cases[] = {{39, 500, 0, true}, {41, 500, 0, false}, {34, 0, 300, false},
                          {37, 0, 300, true}, {41, -500, 0, false}};
    for (const Case& c : cases)
    {
        auto path = s.Get({c.walkerX, 30}, {30, 30}, c.range, c.minRange);
        ASSERT_NE(path, nullptr) << c.walkerX;
        if (c.onePoint)
        {
            EXPECT_EQ(path->GetPointsCount(), 1) << c.walkerX;
            continue;
        }
        YOK::Point end;
        path->GetDestPoint(end);
        const Cell e = Cell::Of(end);
        const int d2 = (e.x - 30) * (e.x - 30) + (e.y - 30) * (e.y - 30);
        if (c.range != 0)
            EXPECT_EQ(d2, 81) << c.walkerX; // the first cell inside the band
        else
            EXPECT_GT(d2, 36) << c.walkerX;
        EXPECT_EQ(end, e.Centre());
    }
}

TEST(Pathfind, DelayedRoutesSearchAgainAtTheirEnd)
{
    Search s(30);
    auto path = s.Get({2, 2}, {50, 50});
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->IsDelayed());
    const std::vector<Cell> walked = Walk(*path);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back(), Cell(50, 50));
    EXPECT_EQ(path->GetStatus(), ZEK::pfFinished);

    // Depth 0 expands nothing.
    Search none(0);
    EXPECT_EQ(none.Get({2, 2}, {50, 50}), nullptr);
}

TEST(Pathfind, SteppingJumpsWithinOneAndAHalfSteps)
{
    std::vector<YOK::Point> points{{150, 151}, {150, 0}, {0, 0}};
    const YOK::Point dest{150, 151};
    ZEK::CPath path(nullptr, &dest, &dest + 1, 0, 0, 100, 1000, 0, 0, points, false);
    EXPECT_EQ(path.GetStatus(), ZEK::pfNotStarted);
    EXPECT_EQ(path.GetPointsCount(), 3);
    YOK::Point p;
    int time = 0;
    ASSERT_EQ(path.GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_EQ(p, YOK::Point(150, 0, YOK::kUnsetZ));
    EXPECT_EQ(time, 1500);
    EXPECT_EQ(path.GetPoint(0), YOK::Point(150, 0));
    ASSERT_EQ(path.GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_EQ(p, YOK::Point(150, 100, YOK::kUnsetZ));
    EXPECT_EQ(time, 1000);
    ASSERT_EQ(path.GetNextPoint(p, time), ZEK::pfInProgress);
    EXPECT_EQ(p, YOK::Point(150, 151, YOK::kUnsetZ));
    EXPECT_EQ(path.GetNextPoint(p, time), ZEK::pfFinished);
}

// Walking a route never puts the walker in a cell that does not pass: on random grids with a fifth of the cells
// blocked, every point of every route is walked, from and to cell centres and points anywhere in a cell, with
// step lengths that jump, step and crawl along the corners' lines.
TEST(Pathfind, WalkedRoutesKeepToPassableCells)
{
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> coord(0, 63), inside(0, 49);
    const int steps[] = {100, 100, 37, 250, 10};
    int routes = 0, points = 0;
    for (int grid = 0; grid < 4; ++grid)
    {
        Search s;
        std::bernoulli_distribution blocked(0.2);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (blocked(rng))
                    s.Block(x, y);
        auto passes = [&](const Cell& c) { return s.context.CellPasses(c, 1); };
        for (int r = 0; r < 60; ++r)
        {
            const Cell a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
            if (!passes(a) || !passes(b) || a == b)
                continue;
            // Odd routes start and end anywhere in their cells.
            auto point = [&](const Cell& c) {
                return r % 2 == 0 ? c.Centre() : YOK::Point(c.x * 50 + inside(rng), c.y * 50 + inside(rng));
            };
            const YOK::Point from = point(a), to = point(b);
            const int step = steps[r % 5];
            std::unique_ptr<ZEK::IPath> path(s.pf.GetPath(from, to, step, 1000, 20, 0, 0, 0));
            if (path == nullptr)
                continue;
            ++routes;
            std::vector<YOK::Point> route;
            bool delayedRoute = false;
            path->GetPath(route, delayedRoute);
            std::string corners;
            for (auto it = route.rbegin(); it != route.rend(); ++it)
                corners += " (" + std::to_string(it->x) + "," + std::to_string(it->y) + ")";
            YOK::Point p;
            int time = 0;
            for (int n = 0; n < 100000 && path->GetNextPoint(p, time) == ZEK::pfInProgress; ++n)
            {
                ++points;
                ASSERT_TRUE(passes(Cell::Of(p)))
                    << "grid " << grid << ", step " << n << " of a route with step " << step << " from (" << from.x
                    << "," << from.y << ") to (" << to.x << "," << to.y << ") at (" << p.x << "," << p.y << ")" << corners;
            }
            if (path->GetStatus() == ZEK::pfFinished)
            {
                EXPECT_EQ(p.x, to.x);
                EXPECT_EQ(p.y, to.y);
            }
        }
    }
    EXPECT_GT(routes, 100);
    EXPECT_GT(points, 5000);
}

TEST(Pathfind, TerrainEditsInvalidateOnlyCrossedRoutes)
{
    Search s;
    auto path = s.Get({2, 2}, {2, 40});
    ASSERT_NE(path, nullptr);
    auto* cpath = dynamic_cast<ZEK::CPath*>(path.get());
    YOK::Point p;
    int time = 0;
    path->GetNextPoint(p, time);
    EXPECT_FALSE(path->ShouldRebuild());
    // Behind the walker: bounds shrink to what is left, the path stays valid.
    s.pf.Invalidate(YOK::Box({100, 0, YOK::kUnsetZ}, {150, 200, YOK::kUnsetZ}));
    EXPECT_FALSE(path->ShouldRebuild());
    EXPECT_EQ(cpath->Bounds().min.y, p.y);
    // Across it: searched again, around the new wall, at the next step.
    for (int x = 0; x < 10; ++x)
        s.Block(x, 20);
    s.pf.Invalidate(YOK::Box({0, 1000, YOK::kUnsetZ}, {500, 1050, YOK::kUnsetZ}));
    EXPECT_TRUE(path->ShouldRebuild());
    const std::vector<Cell> walked = Walk(*path);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back(), Cell(2, 40));
    for (const Cell& c : walked)
        EXPECT_FALSE(c.y == 20 && c.x < 10);
    // A degenerate box is ignored.
    auto again = s.Get({2, 2}, {2, 40});
    s.pf.Invalidate(YOK::Box({100, 1000, 5}, {100, 1000, 5}));
    EXPECT_FALSE(again->ShouldRebuild());
}

TEST(Pathfind, SavedPathsGoOnAsBefore)
{
    Search s;
    std::unique_ptr<ZEK::IPath> path = s.Get({2, 2}, {30, 12});
    ASSERT_NE(path, nullptr);
    YOK::Point p;
    int time = 0;
    path->GetNextPoint(p, time);

    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> w = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = &s.pf;
        ASSERT_EQ(w->Persist(object), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    ASSERT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);

    ZEK::AStarPathfinder::RegisterPersistentClasses();
    auto read = [&](size_t size, YOK::IPersistent*& object) {
        YOK::RCPtr<YOK::IBlock> in = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(size));
        YOK::RCPtr<YOK::IPersistStream> r = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, in, false);
        return r->Persist(object);
    };
    YOK::IPersistent* object = nullptr;
    ASSERT_EQ(read(bytes.size(), object), nullptr);
    std::unique_ptr<ZEK::AStarPathfinder> loaded(dynamic_cast<ZEK::AStarPathfinder*>(object));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->LivePaths().size(), 1u);
    std::unique_ptr<ZEK::CPath> copy(*loaded->LivePaths().begin());
    loaded->Attach(nullptr, &s.terrain, &s.context);
    EXPECT_EQ(copy->GetStatus(), ZEK::pfInProgress);
    // Rebuilt on both sides: the copy searches with the loaded pathfinder.
    path->Invalidate();
    copy->Invalidate();
    EXPECT_EQ(Walk(*copy), Walk(*path));

    // Every cut of the stream fails cleanly.
    for (size_t size = 0; size < bytes.size(); size += 7)
    {
        YOK::IPersistent* partial = nullptr;
        EXPECT_NE(read(size, partial), nullptr) << size;
        if (auto* pf = dynamic_cast<ZEK::AStarPathfinder*>(partial))
            for (ZEK::CPath* live : std::set<ZEK::CPath*>(pf->LivePaths()))
                delete live;
        delete partial;
    }
}

namespace zekPathfindTests
{

// An A* pathfinder that counts how many exist, made by the persist factory in place of the plain one.
struct CountedAStar : ZEK::AStarPathfinder
{
    static inline int alive = 0;
    CountedAStar() { ++alive; }
    ~CountedAStar() override { --alive; }
};

// Writes the objects as consecutive references of one stream.
std::vector<uint8_t> WriteRefs(std::vector<YOK::IPersistent*> objects)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        auto w = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        for (YOK::IPersistent*& object : objects)
            EXPECT_EQ(w->Persist(object), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

} // namespace zekPathfindTests

// A saved path names its pathfinder, which the read makes; when nothing claims the pathfinder, for instance
// because the path itself is discarded, the load scope frees it. A path claimed twice fails the load.
TEST(Pathfind, LoadsFreeWhatNothingOwns)
{
    ZEK::AStarPathfinder::RegisterPersistentClasses();
    YOK::Persist::GetFactory()->RegisterCreatorFunc(ZEK::AStarPathfinder::PersistID, []() -> YOK::IPersistent* {
        auto* pf = new CountedAStar();
        ZEK::PathLoadScope::Track(pf);
        return pf;
    });
    Search s;
    std::unique_ptr<ZEK::IPath> path = s.Get({2, 2}, {30, 12});
    ASSERT_NE(path, nullptr);
    const std::vector<uint8_t> once = WriteRefs({path.get()});
    const std::vector<uint8_t> twice = WriteRefs({path.get(), path.get()});
    if (const char* dir = getenv("ZEK_PATH_SEED_DIR")) // a seed for the pathfinder fuzzer
        if (FILE* f = fopen((std::string(dir) + "/path.bin").c_str(), "wb"))
        {
            fwrite(once.data(), 1, once.size(), f);
            fclose(f);
        }
    auto open = [](const std::vector<uint8_t>& bytes) {
        return YOK::CreatePersistStream(YOK::IPersistStream::PersistRead,
                                        YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size())), false);
    };
    {
        ZEK::PathLoadScope scope;
        auto r = open(once);
        ZEK::StraightLinePath* wrong = nullptr;
        EXPECT_NE(ZEK::PathPersist::ReadRef(*r, wrong), nullptr); // a path of another kind: discarded
        EXPECT_EQ(CountedAStar::alive, 1);
    }
    EXPECT_EQ(CountedAStar::alive, 0);
    {
        ZEK::IPath* kept = nullptr;
        {
            ZEK::PathLoadScope scope;
            auto r = open(twice);
            ASSERT_EQ(ZEK::PathPersist::ReadOwnedRef(*r, kept), nullptr);
            ZEK::IPath* again = nullptr;
            EXPECT_NE(ZEK::PathPersist::ReadOwnedRef(*r, again), nullptr);
            EXPECT_EQ(again, nullptr);
        }
        // The path is the reader's; its pathfinder, which nothing claimed, is gone and a new search fails.
        std::unique_ptr<ZEK::IPath> owned(kept);
        EXPECT_EQ(CountedAStar::alive, 0);
        ASSERT_NE(owned, nullptr);
        owned->Invalidate();
        YOK::Point p;
        int time = 0;
        EXPECT_EQ(owned->GetNextPoint(p, time), ZEK::pfFailed);
    }
    ZEK::AStarPathfinder::RegisterPersistentClasses();
}
