// Pass cells, the path context read from scripts, the visited map, line walks and corner extraction.
#include "zekPathfind.h"
#include "zekScriptFixture.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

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
