// The corner extraction against a plain reference (the straightforward form it was first written in) on many
// random and maze paths: the fast line walks must give exactly the same corners.
#include "zekPathfind.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace zekLinearizeTests
{

using ZEK::Cell;

// The tested walk done cell by cell through the path context.
bool ReferenceWalk(ZEK::PathContext& context, const Cell& from, const Cell& to, Cell& blocked)
{
    ZEK::Passer passer;
    passer.context = &context;
    passer.mask = context.PassMask(context.currentClass);
    ZEK::LineRasterize(from, to, passer);
    // A line counts as clear when nothing stopped it, or when the only stop is the destination
    // itself, so a walk into a blocked goal still succeeds; otherwise the stop cell is handed back
    // for the caller to aim at.
    if (passer.blocked == Cell::InvalidCell || passer.blocked == to)
        return true;
    blocked = passer.blocked;
    return false;
}

// Turns a cell path into corners in place: a is the anchor the current segment starts from (it may
// be a cut cell off the path), j the last corner written, k the next path index still owed, i the
// end of the current road run and t the cell the next candidate is aimed at.
void ReferenceLinearize(ZEK::PathContext& context, std::vector<Cell>& cells)
{
    const int n = int(cells.size());
    // Empty and one-cell paths are already their own corners.
    if (n <= 1)
        return;
    // Index of the first cell after p whose road bit differs, or the last index if the run goes to
    // the end; for road bits 0,0,1,1 runEnd(0) is 2, so corners meet the change of kind on the
    // next run's first cell.
    auto runEnd = [&](int p) {
        const bool road = context.RoadBit(cells[size_t(p)]);
        int q = p + 1;
        while (q < n && context.RoadBit(cells[size_t(q)]) == road)
            ++q;
        return q >= n ? n - 1 : q;
    };
    auto at = [&](int idx) -> Cell& { return cells[size_t(idx)]; };
    Cell a = at(0);
    int i = runEnd(0);
    // e starts one past i because the back-off below always takes at least one index off first.
    int e = i + 1;
    Cell t = at(i);
    int j = 0;
    int k = 1;
    for (;;)
    {
        // The last corner has reached the run's end: either trim the vector to the corners written
        // and stop, or move on to the next road run.
        if (at(j) == at(i))
        {
            if (i == n - 1)
            {
                cells.resize(size_t(j) + 1);
                return;
            }
            i = runEnd(i);
            e = i + 1;
            t = at(i);
        }
        const int d = ZEK::Cheb(a, t);
        // s keeps the divisor below at least 1 when the anchor stands on the target.
        const int s = std::max(d, 1);
        // Steps the candidate back one index, plus more the farther it lies from the anchor
        // compared with the aim: after the reset e becomes i, since Cheb(a, at(i)) = d and d /
        // (2s) is 0; after a block 3 away with the next candidate 10 away it drops 1 + 10 / 6 = 2
        // indices.
        e = e - 1 - ZEK::Cheb(a, at(e - 1)) / (2 * s);
        if (e > k)
        {
            Cell blocked;
            if (!ReferenceWalk(context, a, at(e), blocked))
            {
                // Aim at the blocking cell and keep e, so the next pass shrinks the candidate from
                // where it was instead of restarting at the run end.
                t = blocked;
                continue;
            }
            // A cut anchor off the path becomes a corner only once a clear line from it is known.
            if (!(a == at(j)))
                at(++j) = a;
            Cell cut, blocked2;
            // When the new segment is longer than s, a cell counted s along the line from the last
            // corner is tried as the anchor instead of at(e).
            if (ZEK::Cheb(at(j), at(e)) > s)
                ZEK::LineRasterize(context, cut, at(j), at(e), s);
            // The cut is kept only if its own line from the last corner is clear; k = e then
            // leaves at(e) owed so it can still become a corner.
            if (ZEK::Cheb(at(j), at(e)) > s && ReferenceWalk(context, at(j), cut, blocked2))
            {
                a = cut;
                k = e;
            }
            else
            {
                at(++j) = at(e);
                a = at(e);
                k = e + 1;
            }
        }
        else
        {
            // No candidate beyond k is left: m is the anchor's reach, its distance from the last
            // corner plus its distance to the aim, and the cell that far along the line to at(k)
            // is tried first.
            const int m = ZEK::Cheb(at(j), a) + d;
            Cell cut, blocked2;
            if (ZEK::Cheb(at(j), at(k)) > m)
                ZEK::LineRasterize(context, cut, at(j), at(k), m);
            if (ZEK::Cheb(at(j), at(k)) > m && ReferenceWalk(context, at(j), cut, blocked2))
                a = cut;
            else
            {
                // Taking at(k) as corner and anchor consumes one path cell, so this branch either
                // moves the anchor or advances k.
                at(++j) = at(k);
                a = at(k);
                ++k;
            }
        }
        // Each pass not ended by a block aims again at the run end with a fresh candidate.
        t = at(i);
        e = i + 1;
    }
}

constexpr int kSize = 192; // cells a side: three 64-cell tiles, so walks cross tile edges

// A pass grid with its context; `open` mirrors the land grid.
struct Grid
{
    ZEK::Terrain terrain;
    ZEK::PathContext context;
    std::vector<uint8_t> open;

    Grid()
    {
        terrain.Reset(kSize / 4 + 1, kSize / 4 + 1);
        terrain.ResetGrids();
        context.classes[0].passMask = 1;
        context.SetTerrain(&terrain, 0);
        // Every cell starts passable; only Set blocks one.
        open.assign(size_t(kSize) * kSize, 1);
    }
    void Set(int x, int y, bool pass)
    {
        // Both copies are written together so the search, which reads open, and the line walks,
        // which read the terrain grid, agree on each cell.
        open[size_t(y) * kSize + size_t(x)] = pass ? 1 : 0;
        terrain.GetGrid(ZEK::Terrain::GridLandPass)->SetBit(pass, unsigned(x), unsigned(y));
    }
    bool Open(int x, int y) const
    {
        // Off-grid coordinates count as blocked, which keeps the search inside the grid.
        return x >= 0 && y >= 0 && x < kSize && y < kSize && open[size_t(y) * kSize + size_t(x)] != 0;
    }
    // A shortest 4-connected path from goal back to start, neighbours tried in a random order; empty when none.
    std::vector<Cell> Path(Cell start, Cell goal, std::mt19937& rng) const
    {
        // parent holds a flat index y * kSize + x, or -1 for a cell not yet reached.
        std::vector<int> parent(open.size(), -1);
        std::deque<Cell> queue{start};
        // The start is its own parent: that marks it reached and ends the walk back below.
        parent[size_t(start.y) * kSize + size_t(start.x)] = start.y * kSize + start.x;
        Cell dirs[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        while (!queue.empty())
        {
            const Cell c = queue.front();
            queue.pop_front();
            // Breadth-first order makes the first arrival at the goal a shortest path.
            if (c == goal)
                break;
            // Shuffling at each cell picks among equally short paths at random, so the staircases
            // take varied shapes.
            std::shuffle(std::begin(dirs), std::end(dirs), rng);
            for (const Cell& d : dirs)
            {
                const Cell n(c.x + d.x, c.y + d.y);
                if (Open(n.x, n.y) && parent[size_t(n.y) * kSize + size_t(n.x)] < 0)
                {
                    parent[size_t(n.y) * kSize + size_t(n.x)] = c.y * kSize + c.x;
                    queue.push_back(n);
                }
            }
        }
        std::vector<Cell> path;
        if (parent[size_t(goal.y) * kSize + size_t(goal.x)] < 0)
            return path;
        // Following parents yields the path goal first and start last.
        for (Cell c = goal;;)
        {
            path.push_back(c);
            if (c == start)
                return path;
            const int p = parent[size_t(c.y) * kSize + size_t(c.x)];
            // Decodes the flat index: 1000 gives (1000 % 192, 1000 / 192) = (40, 5).
            c = Cell(p % kSize, p / kSize);
        }
    }
};

void ExpectSameCorners(Grid& g, std::mt19937& rng, int paths, const char* what)
{
    std::uniform_int_distribution<int> coord(0, kSize - 1);
    int compared = 0;
    // Random endpoints often land on blocked cells or in separate regions, so tries are capped at
    // 50 per wanted path and the check at the end reports any shortfall.
    for (int tries = 0; compared < paths && tries < 50 * paths; ++tries)
    {
        const Cell a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        if (!g.Open(a.x, a.y) || !g.Open(b.x, b.y))
            continue;
        std::vector<Cell> path = g.Path(a, b, rng);
        if (path.empty())
            continue;
        // Both versions start from the same copy, so any difference comes from the extraction
        // alone.
        std::vector<Cell> expected = path, got = path;
        ReferenceLinearize(g.context, expected);
        ZEK::Linearize(g.context, got);
        ASSERT_EQ(got, expected) << what << " path " << compared << " from " << a.x << "," << a.y << " to " << b.x
                                 << "," << b.y;
        ++compared;
    }
    EXPECT_EQ(compared, paths) << what;
}

TEST(Linearize, SameCornersAsTheReferenceOnRandomGrids)
{
    // A fixed seed rebuilds the same grids and paths on every run.
    std::mt19937 rng(4242);
    // Blocked share, with or without roads (a road run splits the path and the walks keep to one kind).
    const struct
    {
        double blocked;
        bool roads;
    } grids[] = {{0.0, true}, {0.1, false}, {0.25, true}, {0.35, false}};
    for (const auto& spec : grids)
    {
        Grid g;
        std::bernoulli_distribution blocked(spec.blocked);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (blocked(rng))
                    g.Set(x, y, false);
        if (spec.roads)
        {
            std::uniform_int_distribution<int> coord(0, kSize - 1), len(3, 40);
            auto* road = g.terrain.GetGrid(ZEK::Terrain::GridRoad);
            // Forty strips, even ones across and odd ones down, 3 to 40 cells long; cells running
            // past the edge pile onto the last column or row.
            for (int r = 0; r < 40; ++r)
            {
                const int x = coord(rng), y = coord(rng), l = len(rng);
                const bool across = r % 2 == 0;
                for (int s = 0; s < l; ++s)
                    road->SetBit(true, unsigned(across ? std::min(x + s, kSize - 1) : x),
                                 unsigned(across ? y : std::min(y + s, kSize - 1)));
            }
        }
        ExpectSameCorners(g, rng, 80, spec.roads ? "random with roads" : "random");
    }
}

struct Recorder
{
    std::vector<Cell> cells;
    // Records each cell handed to it and answers true every time.
    bool Visit(const Cell& c)
    {
        cells.push_back(c);
        return true;
    }
};

// Corners cut by counting along a longer line must be reached by their own line: on grids with 40 % of the cells
// blocked, every line between two corners crosses passable cells only, all of the first cell's road bit but the
// last.
TEST(Linearize, CornersAreJoinedByClearLines)
{
    std::mt19937 rng(149);
    std::uniform_int_distribution<int> coord(0, kSize - 1);
    for (const bool roads : {false, true})
    {
        Grid g;
        std::bernoulli_distribution blocked(0.4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (blocked(rng))
                    g.Set(x, y, false);
        auto* road = g.terrain.GetGrid(ZEK::Terrain::GridRoad);
        // Every seventh row is road, so longer paths change road kind several times.
        if (roads)
            for (int y = 0; y < kSize; y += 7)
                for (int x = 0; x < kSize; ++x)
                    road->SetBit(true, unsigned(x), unsigned(y));
        int checked = 0, cuts = 0;
        for (int tries = 0; checked < 200 && tries < 20000; ++tries)
        {
            const Cell a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
            if (!g.Open(a.x, a.y) || !g.Open(b.x, b.y))
                continue;
            const std::vector<Cell> path = g.Path(a, b, rng);
            // A start equal to its goal gives one cell and no segment to check.
            if (path.size() < 2)
                continue;
            std::vector<Cell> corners = path;
            ZEK::Linearize(g.context, corners);
            ASSERT_GE(corners.size(), 2u);
            EXPECT_EQ(corners.front(), path.front());
            EXPECT_EQ(corners.back(), path.back());
            for (size_t c = 0; c + 1 < corners.size(); ++c)
            {
                // A corner absent from the path can only be a cut cell; counting them shows the
                // cut branches ran.
                cuts += std::find(path.begin(), path.end(), corners[c]) == path.end() ? 1 : 0;
                Recorder line;
                ZEK::LineRasterize(corners[c], corners[c + 1], line);
                const bool firstRoad = g.context.RoadBit(corners[c]);
                for (size_t q = 0; q < line.cells.size(); ++q)
                {
                    const Cell& cell = line.cells[q];
                    ASSERT_TRUE(g.Open(cell.x, cell.y))
                        << "corners (" << corners[c].x << "," << corners[c].y << ") to (" << corners[c + 1].x << ","
                        << corners[c + 1].y << ") cross blocked (" << cell.x << "," << cell.y << ")";
                    // The last cell of a segment may belong to the next road run, matching where
                    // runEnd puts run ends.
                    if (q + 1 < line.cells.size())
                    {
                        ASSERT_EQ(g.context.RoadBit(cell), firstRoad) << cell.x << "," << cell.y;
                    }
                }
            }
            ++checked;
        }
        EXPECT_EQ(checked, 200);
        EXPECT_GT(cuts, 0); // counted cuts were made and checked
    }
}

TEST(Linearize, SameCornersAsTheReferenceInMazes)
{
    std::mt19937 rng(90);
    for (int maze = 0; maze < 3; ++maze)
    {
        Grid g;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                g.Set(x, y, false);
        // Rooms at odd cells joined by a depth-first walk; the later mazes knock out extra walls for loops.
        const int rooms = (kSize - 1) / 2;
        // rooms is 95; room (x, y) sits at cell (2x + 1, 2y + 1), so walls fill the even rows and
        // columns.
        std::vector<uint8_t> seen(size_t(rooms) * rooms, 0);
        std::vector<Cell> stack{{0, 0}};
        seen[0] = 1;
        g.Set(1, 1, true);
        // Depth-first backtracking: the top room opens a wall to a random unseen neighbour and
        // pushes it, or is popped when none is left, so all rooms join into one tree.
        while (!stack.empty())
        {
            const Cell r = stack.back();
            Cell next[4];
            int n = 0;
            for (const Cell& d : {Cell(0, -1), Cell(1, 0), Cell(0, 1), Cell(-1, 0)})
            {
                const Cell c(r.x + d.x, r.y + d.y);
                if (c.x >= 0 && c.y >= 0 && c.x < rooms && c.y < rooms && seen[size_t(c.y * rooms + c.x)] == 0)
                    next[n++] = c;
            }
            if (n == 0)
            {
                stack.pop_back();
                continue;
            }
            const Cell c = next[std::uniform_int_distribution<int>(0, n - 1)(rng)];
            seen[size_t(c.y * rooms + c.x)] = 1;
            g.Set(2 * c.x + 1, 2 * c.y + 1, true);
            // The wall between neighbouring rooms lies midway: rooms (0, 0) and (1, 0) sit at
            // cells (1, 1) and (3, 1), and r.x + c.x + 1 = 2 opens (2, 1).
            g.Set(r.x + c.x + 1, r.y + c.y + 1, true);
            stack.push_back(c);
        }
        std::uniform_int_distribution<int> coord(1, kSize - 2);
        // Maze 0 stays a tree; mazes 1 and 2 open 300 and 600 random inner cells, some perhaps
        // already open, making loops.
        for (int w = 0; w < maze * 300; ++w)
            g.Set(coord(rng), coord(rng), true);
        ExpectSameCorners(g, rng, 25, "maze");
    }
}

} // namespace zekLinearizeTests
