// Grid area analysis: area cuts, region masks, fills, frames, bounds and per-cell combinations.

#include "luaGrid.h"

#include "LuaCTypes.h"
#include "dtBitGrid.h"
#include "luaPoint.h"
#include "zekGrid.h"
#include "zekRandom.h"
#include "zekWorldInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <queue>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Area grown by lua_CutArea. min and max bound its cells in the area's own rotated frame (x along
// u, y along v). They start crossed, so the width read before growing is 0 and the first cell seen
// sets all four bounds. id is the 1-based position in the areas vector.
struct TAreaRect
{
    YOK::Point min{100000, 100000, YOK::kUnsetZ};
    YOK::Point max{-100000, -100000, YOK::kUnsetZ};
    int id = 0;
    int angle = 0;
    // Sine and cosine of angle, cached so each popped cell needs only two products per axis.
    float sin = 0.0f, cos = 0.0f;
    // Grid value at the area's seed cell; queue keys measure each neighbour's distance from it.
    float value = 0.0f;
};

// Pending cell for lua_CutArea. key is the absolute difference between the area's value and the
// cell, and id is the area that queued it. A cell may be queued several times; only its first pop
// counts.
struct TQueueElement
{
    float key;
    int id;
    YOK::Point position;
};

// Per-block sums for lua_CutAreaFast. id stays -1 until the block gets its first cell, then takes
// the next free number, so ids follow the order in which blocks are first reached.
struct CutArea
{
    float sumX = 0.0f;
    float sumY = 0.0f;
    int count = 0;
    float id = -1.0f;
};

namespace
{

// The reversed comparison makes std::priority_queue pop the smallest key first.
struct KeyGreater
{
    bool operator()(const TQueueElement& a, const TQueueElement& b) const { return a.key > b.key; }
};

// Leaves one table on the stack, holding the point under the key "cener" and the rotation under
// "rotation"; callers store it into their result table.
void PushArea(lua_State* L, YOK::Point centre, int rotation)
{
    lua_newtable(L);
    LuaPushPoint(L, centre);
    lua_setfield(L, -2, "cener");
    lua_pushnumber(L, rotation);
    lua_setfield(L, -2, "rotation");
}

// Appends an area with the next id and an angle from AsyncRandom(0, 359); 0.017453292 converts
// degrees to radians. The returned reference points into the vector and stops being valid at the
// next push_back.
TAreaRect& NewArea(std::vector<TAreaRect>& areas, float value)
{
    TAreaRect area;
    area.id = int(areas.size()) + 1;
    area.angle = AsyncRandom(0, 359);
    area.sin = std::sin(float(area.angle) * 0.017453292f);
    area.cos = std::cos(float(area.angle) * 0.017453292f);
    area.value = value;
    areas.push_back(area);
    return areas.back();
}

// Breadth-first region from (x, y): each cell reached through 4 or 8 neighbours whose value lies
// within t of the start value becomes 1 in a new grid. A start outside the grid returns no values.
// Example: start value 5 and t 2 take cells from 3 to 7 inclusive; with t 0 only cells exactly
// equal to 5 join.
int ContiniousMask(lua_State* L, bool eightDirections)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int x = luaL_checknumber(L, 2), y = luaL_checknumber(L, 3);
    const int s = grid->side;
    if (x < 0 || y < 0 || x >= s || y >= s)
        return 0;
    // The tolerance is read only when exactly four arguments are given, and it is converted to
    // grid scale.
    const float t = lua_gettop(L) == 4 ? GridFromScript(lua_tonumber(L, 4)) : 0.0f;
    const float f = grid->At(x, y);
    Grid* mask = PushNewGrid(L, s);
    // A neighbour is marked once it is examined, whether or not it joins, so no cell is examined
    // twice as a neighbour.
    YOK::BitGrid marked(YOK::Point(s, s), true);
    static const int kFour[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    static const int kEight[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    const int(*steps)[2] = eightDirections ? kEight : kFour;
    const int stepCount = eightDirections ? 8 : 4;
    std::deque<YOK::Point> queue{YOK::Point(x, y)};
    while (!queue.empty())
    {
        const YOK::Point p = queue.front();
        queue.pop_front();
        mask->At(p.x, p.y) = 1.0f;
        for (int i = 0; i < stepCount; ++i)
        {
            const int qx = p.x + steps[i][0], qy = p.y + steps[i][1];
            if (marked.Get(qx, qy))
                continue;
            const float v = grid->At(qx, qy);
            if (f - t <= v && v <= f + t)
                queue.emplace_back(qx, qy);
            marked.Set(qx, qy, true);
        }
    }
    return 1;
}

// max, min and getmaxidx over two or more grids of one side.
template <class Better> int Combine(lua_State* L, const char* fewMessage, bool index, Better better)
{
    // Fewer than two grids raise an error with the caller's message.
    const int n = lua_gettop(L);
    if (n < 2)
        luaL_argerror(L, 1, fewMessage);
    // Every argument is checked before anything is allocated: a raised error skips destructors.
    for (int i = 1, previous = 0; i <= n; ++i)
    {
        const int side = (*lua_CheckGrid(L, i))->side;
        if (i > 1 && side != previous)
            luaL_argerror(L, i, "given grids with different sizes");
        previous = side;
    }
    std::vector<const Grid*> grids;
    for (int i = 1; i <= n; ++i)
        grids.push_back(*lua_CheckGrid(L, i));
    Grid* result = PushNewGrid(L, grids[0]->side);
    // The strict comparison keeps the earliest argument on ties: for cell values 3, 7, 7, max
    // gives 7 and the index variant gives 2.
    for (size_t c = 0; c < result->count; ++c)
    {
        float best = grids[0]->cells[c];
        int bestIndex = 1;
        for (size_t i = 1; i < grids.size(); ++i)
            if (better(grids[i]->cells[c], best))
            {
                best = grids[i]->cells[c];
                bestIndex = int(i) + 1;
            }
        // Indices are 1-based argument positions.
        result->cells[c] = index ? float(bestIndex) : best;
    }
    return 1;
}

} // namespace

// Splits the nonzero cells into areas whose rotated bounding box stays near limit cells wide. Each
// area grows from a seed through the cells whose values lie closest to the seed's value. Returns
// the id grid and a table from id to the area's centre and rotation.
int lua_CutArea(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int limit = luaL_checknumber(L, 2);
    const int s = grid->side, c = s / 2;
    // ids holds 0 for zero cells, 1000000 for unassigned nonzero cells and the area id once
    // assigned; the 999999 threshold below separates unassigned cells from any id under it.
    Grid* ids = PushNewGrid(L, s);
    for (size_t i = 0; i < grid->count; ++i)
        ids->cells[i] = grid->cells[i] == 0.0f ? 0.0f : 1000000.0f;
    std::vector<TAreaRect> areas;
    std::priority_queue<TQueueElement, std::vector<TQueueElement>, KeyGreater> queue;
    // Seeds are searched spiralling out from the grid centre, later from the previous seed; a
    // negative coordinate means no unassigned cell is left, which ends the loop.
    YOK::Point seed = Grid::GetClosestInASpiral(ids, YOK::Point(c, c, YOK::kUnsetZ), 999999.0f);
    while (seed.x >= 0 && seed.y >= 0)
    {
        NewArea(areas, Grid::Sample(grid, seed));
        queue.push({0.0f, areas.back().id, YOK::Point(seed.x, seed.y, YOK::kUnsetZ)});
        while (!queue.empty())
        {
            const TQueueElement e = queue.top();
            queue.pop();
            const int ex = e.position.x, ey = e.position.y;
            // Cells reached from several neighbours are queued more than once; later pops of an
            // already assigned cell are dropped.
            if (ids->At(ex, ey) < 999999.0f)
                continue;
            TAreaRect* a = &areas[size_t(e.id - 1)];
            // Coordinates relative to the grid centre, rotated by the area's angle into its u, v
            // frame.
            const float dx = float(ex - c), dy = float(ey - c);
            const float u = a->cos * dx + a->sin * dy;
            const float v = a->cos * dy - a->sin * dx;
            // Widths are taken before this cell extends the bounds, so an area may end past limit.
            // With limit 10, width 9 and a cell further out, the bound still moves and the width
            // reaches 10 or more; the next cell beyond that overflows.
            const int wu = std::max(a->max.x - a->min.x, 0), wv = std::max(a->max.y - a->min.y, 0);
            const int fu = GridFloorSat(u), cu = GridCeilSat(u), fv = GridFloorSat(v), cv = GridCeilSat(v);
            bool overflow = false;
            // Moves one bound outward when the cell lies beyond it. Once a bound would have to
            // grow from a width already at limit, no further bound changes and the cell opens a
            // new area. A limit of 0 or less therefore makes each popped cell open a new area.
            auto grow = [&](bool beyond, int width, int32_t& bound, int value) {
                if (overflow || !beyond)
                    return;
                if (width >= limit)
                    overflow = true;
                else
                    bound = value;
            };
            grow(fu < a->min.x, wu, a->min.x, fu);
            grow(cu > a->max.x, wu, a->max.x, cu);
            grow(fv < a->min.y, wv, a->min.y, fv);
            grow(cv > a->max.y, wv, a->max.y, cv);
            // The new area takes this cell's value as its reference; its own bounds stay crossed
            // until its next cell is popped.
            if (overflow)
                a = &NewArea(areas, Grid::Sample(grid, ex, ey));
            ids->At(ex, ey) = float(a->id);
            const YOK::Point next[4] = {{ex, ey - 1}, {ex + 1, ey}, {ex, ey + 1}, {ex - 1, ey}};
            // Neighbours are queued under the cell's current area, keyed by their value difference
            // from that area's value, so each area floods through the most similar cells first.
            for (const YOK::Point& q : next)
                if (q.x >= 0 && q.y >= 0 && q.x < s && q.y < s && grid->At(q.x, q.y) != 0.0f)
                    queue.push({std::fabs(a->value - grid->At(q.x, q.y)), a->id, YOK::Point(q.x, q.y, YOK::kUnsetZ)});
        }
        seed = Grid::GetClosestInASpiral(ids, seed, 999999.0f);
    }
    // The size hint is capped at 2^20 entries; the table still receives every id.
    lua_createtable(L, int(std::min<size_t>(areas.size(), 1u << 20)), 0);
    for (const TAreaRect& a : areas)
    {
        // Centre of the rotated box, summed in 64 bits so min plus max cannot overflow. It is then
        // turned back by the inverse of the forward rotation and shifted back to grid coordinates.
        const int cu = int((int64_t(a.min.x) + a.max.x) / 2), cv = int((int64_t(a.min.y) + a.max.y) / 2);
        const float theta = float(a.angle) * 0.017453292f;
        const int x = GridTruncSat(std::cos(theta) * float(cu) - std::sin(theta) * float(cv) + float(c));
        const int y = GridTruncSat(std::sin(theta) * float(cu) + std::cos(theta) * float(cv) + float(c));
        // Coordinates are multiplied by 200 before they are pushed.
        PushArea(L, YOK::Point(GridTruncSat(double(x) * 200), GridTruncSat(double(y) * 200), YOK::kUnsetZ), a.angle);
        lua_rawseti(L, -2, a.id);
    }
    // ids sits below the table, so the grid is the first result.
    return 2;
}

// Cuts the positive cells into blocks of b by b cells, with the block columns shifted per row, and
// numbers blocks in the order they are first reached. Returns the id grid and a table from id to
// the mean position of the block's cells with a random rotation.
int lua_CutAreaFast(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int b = luaL_checknumber(L, 2);
    if (b < 1)
        luaL_argerror(L, 2, "block size must be 1 or more");
    // d is the number of whole blocks per row; a block's index is its block row times d plus its
    // shifted block column.
    const int s = grid->side, d = s / b;
    Grid* ids = PushNewGrid(L, s);
    // Sized by the largest index the staggered rows reach, not by d * d + 1.
    const size_t blocks = size_t((s - 1) / b) * size_t(d) + size_t((s + 3) / b) + 1;
    std::vector<CutArea> table(blocks);
    float next = 1.0f;
    for (int y = 0; y < s; ++y)
    {
        // The row shift j in 0..4 depends on the row and on how many blocks exist so far, so rows
        // stagger differently as blocks open. Example: with next 1, row 1 gives j = 2 and row 2
        // gives j = 0.
        const int j = int((int64_t(int(next)) + int64_t(y) * y) % 5);
        for (int x = 0; x < s; ++x)
        {
            // The not-greater test also skips not-a-number cells, along with zero and negative
            // ones.
            if (!(grid->At(x, y) > 0.0f))
                continue;
            // Example with b 4, s 16 and d 4: cell (5, 2) in a row with j 3 lands in block 0 * 4 +
            // 8 / 4 = 2.
            CutArea& block = table[size_t(y / b) * size_t(d) + size_t((j + x) / b)];
            if (block.count == 0)
            {
                block.id = next;
                next += 1.0f;
            }
            ids->At(x, y) = block.id;
            block.sumX += float(x);
            block.sumY += float(y);
            ++block.count;
        }
    }
    // next is one more than the number of blocks used, so the hint covers every id.
    lua_createtable(L, int(next), 0);
    for (const CutArea& block : table)
        if (block.count > 0)
        {
            // Mean cell position, multiplied by 200.
            const YOK::Point centre(GridTruncSat(block.sumX / float(block.count) * 200.0f),
                                    GridTruncSat(block.sumY / float(block.count) * 200.0f), YOK::kUnsetZ);
            PushArea(L, centre, AsyncRandom(360));
            lua_rawseti(L, -2, int(block.id));
        }
    return 2;
}

int lua_GetContiniousMask(lua_State* L)
{
    return ContiniousMask(L, false);
}

int lua_GetContiniousMask8dir(lua_State* L)
{
    return ContiniousMask(L, true);
}

// Scanline flood fill on a copy: the 4-connected region around p whose cells have exactly the
// start cell's bits takes the fill value. Comparing bits lets a not-a-number start match itself
// and keeps 0 and -0 apart.
int lua_Floodfill(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const YOK::Point p = *lua_CheckPoint(L, 2, true);
    const float fill = GridFromScript(luaL_checknumber(L, 3));
    const int s = grid->side;
    Grid* copy = PushNewGrid(L, s);
    Grid::CopyData(copy, grid);
    // A start outside the grid fills nothing.
    if (p.x < 0 || p.y < 0 || p.x >= s || p.y >= s)
        return 1;
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    const uint32_t target = bits(copy->At(p.x, p.y));
    // With a fill equal to the target, filled cells would still match and the loop would never
    // end.
    if (bits(fill) == target)
        return 1;
    auto equals = [&](int x, int y) { return bits(copy->At(x, y)) == target; };
    // Points are packed as x + 65536 * y, which stays distinct while sides stay under 65536.
    std::vector<int32_t> stack{p.x + 65536 * p.y};
    while (!stack.empty())
    {
        const int32_t packed = stack.back();
        stack.pop_back();
        const int x = packed % 65536, y = packed / 65536;
        int l = x;
        // A popped point that another span has already filled starts its scan one cell to the
        // right.
        if (!equals(x, y))
            l = x + 1;
        else
            while (l > 0 && equals(l - 1, y))
                --l;
        bool prevAbove = false, prevBelow = false;
        // One seed is pushed above and one below per run of matching cells, at the run's first
        // cell, not one per cell.
        for (int cx = l; cx < s && equals(cx, y); ++cx)
        {
            copy->At(cx, y) = fill;
            if (y >= 1)
            {
                const bool above = equals(cx, y - 1);
                if (above && !prevAbove)
                    stack.push_back(cx + 65536 * (y - 1));
                prevAbove = above;
            }
            if (y <= s - 2)
            {
                const bool below = equals(cx, y + 1);
                if (below && !prevBelow)
                    stack.push_back(cx + 65536 * (y + 1));
                prevBelow = below;
            }
        }
    }
    return 1;
}

// Paints a border of width cells with v directly into the argument and returns it. A width of 0 or
// less changes nothing, and a width of at least (side + 1) / 2 covers the whole grid.
int lua_Frame(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    const float v = GridFromScript(luaL_checknumber(L, 2));
    const int width = luaL_checknumber(L, 3);
    const int s = grid->side;
    if (width > 0)
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (x < width || y < width || x >= s - width || y >= s - width)
                    grid->At(x, y) = v;
    lua_pushvalue(L, 1);
    return 1;
}

// Builds a new grid with 1 on cells below level that touch a 4-neighbour above level. Border cells
// always stay 0, and cells equal to level count as neither below nor above.
int lua_Outline(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float level = GridFromScript(luaL_checknumber(L, 2));
    const int s = grid->side;
    Grid* result = PushNewGrid(L, s);
    for (int y = 1; y < s - 1; ++y)
        for (int x = 1; x < s - 1; ++x)
            if (grid->At(x, y) < level &&
                (grid->At(x, y - 1) > level || grid->At(x - 1, y) > level || grid->At(x + 1, y) > level ||
                 grid->At(x, y + 1) > level))
                result->At(x, y) = 1.0f;
    return 1;
}

// Averages the coordinates of cells above level, truncating, then passes that average to
// Grid::GetClosest with the same level. With no such cell it returns kNotFound.
int lua_GetMidPt(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float level = GridFromScript(luaL_checknumber(L, 2));
    int64_t count = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < grid->side; ++y)
        for (int x = 0; x < grid->side; ++x)
            if (grid->At(x, y) > level)
            {
                ++count;
                sumX += x;
                sumY += y;
            }
    if (count == 0)
    {
        LuaPushPoint(L, kNotFound);
        return 1;
    }
    const YOK::Point centroid(int(sumX / count), int(sumY / count), YOK::kUnsetZ);
    LuaPushPoint(L, Grid::GetClosest(grid, centroid, level));
    return 1;
}

// Bisects for a level h such that the given whole percent of cells with a positive mask value have
// a grid value below h plus the b grid at that cell; returns h in script scale.
int lua_MaskLevel(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const Grid* b = lua_CheckGridSide(L, 2, grid->side);
    const Grid* mask = lua_CheckGridSide(L, 3, grid->side);
    const int64_t percent = luaL_checknumber(L, 4);
    float min, max;
    Grid::MinMax(grid, min, max);
    // The search starts over [min - max, max - min] of the first grid alone.
    float lo = min - max, hi = max - min;
    float h = (lo + hi) * 0.5f;
    int64_t m = 0;
    for (size_t i = 0; i < grid->count; ++i)
        m += mask->cells[i] > 0.0f;
    // Ends on a non-finite interval and after 64 halvings as well.
    for (int round = 0; round < 64 && std::isfinite(lo) && std::isfinite(hi); ++round)
    {
        int64_t n = 0;
        for (size_t i = 0; i < grid->count; ++i)
            n += mask->cells[i] > 0.0f && grid->cells[i] < h + b->cells[i];
        // Integer percent, truncated: 50 hits among 200 masked cells give 25. An empty mask gives
        // 0 on every round.
        const int64_t p = m == 0 ? 0 : (100 * n) / m;
        if (p == percent)
            break;
        (p > percent ? hi : lo) = h;
        h = (lo + hi) * 0.5f;
        // 1.1920929e-7 is the float machine epsilon.
        if (hi - lo < 1.1920929e-7f)
            break;
    }
    lua_pushnumber(L, GridToScript(h));
    return 1;
}

// Finds the first cell holding the largest value by strict comparison and returns it as x = index
// mod side, y = index / side.
int lua_GetMaxLocation(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    size_t best = 0;
    for (size_t i = 1; i < grid->count; ++i)
        if (grid->cells[i] > grid->cells[best])
            best = i;
    LuaPushPoint(L, YOK::Point(int(best % size_t(grid->side)), int(best / size_t(grid->side)), YOK::kUnsetZ));
    return 1;
}

int lua_GetClosestSL(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const YOK::Point p = *lua_CheckPoint(L, 2, true);
    const YOK::Point direction = *lua_CheckPoint(L, 3, true);
    const float level = GridFromScript(luaL_checknumber(L, 4));
    LuaPushPoint(L, Grid::GetClosestSL(grid, p, direction, level));
    return 1;
}

// Returns min value, max value, min point and max point; the non-strict comparisons make ties pick
// the last such cell in row order.
int lua_GridMinMax(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    size_t lo = 0, hi = 0;
    for (size_t i = 1; i < grid->count; ++i)
    {
        if (grid->cells[i] >= grid->cells[hi])
            hi = i;
        if (grid->cells[i] <= grid->cells[lo])
            lo = i;
    }
    const size_t s = size_t(grid->side);
    lua_pushnumber(L, GridToScript(grid->cells[lo]));
    lua_pushnumber(L, GridToScript(grid->cells[hi]));
    LuaPushPoint(L, YOK::Point(int(lo % s), int(lo / s), YOK::kUnsetZ));
    LuaPushPoint(L, YOK::Point(int(hi % s), int(hi / s), YOK::kUnsetZ));
    return 4;
}

// Builds a new grid with 1 where the first grid is at least every other grid and 0 elsewhere. Ties
// count as 1, and with no other grids every cell is 1.
int lua_GridGetMaxMask(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int n = lua_gettop(L);
    // All sides are checked before the vector is built, as in Combine.
    for (int i = 2; i <= n; ++i)
        lua_CheckGridSide(L, i, grid->side, "given grdis with different size");
    std::vector<const Grid*> others;
    for (int i = 2; i <= n; ++i)
        others.push_back(*lua_CheckGrid(L, i));
    Grid* result = PushNewGrid(L, grid->side);
    for (size_t c = 0; c < grid->count; ++c)
    {
        float v = 1.0f;
        for (const Grid* other : others)
            if (other->cells[c] > grid->cells[c])
            {
                v = 0.0f;
                break;
            }
        result->cells[c] = v;
    }
    return 1;
}

int lua_GridGetBounds(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float level = GridFromScript(luaL_checknumber(L, 2));
    const int s = grid->side;
    if (lua_gettop(L) == 3)
    {
        // With an angle argument, the box of cells above level is taken in coordinates rotated by
        // minus that many whole degrees, then floored and ceiled outward.
        const float angle = float(int(luaL_checknumber(L, 3))) * -0.017453292f;
        const float sn = std::sin(angle), cs = std::cos(angle);
        float minO = 3.4028235e38f, minT = 3.4028235e38f, maxO = -3.4028235e38f, maxT = -3.4028235e38f;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (grid->At(x, y) > level)
                {
                    const float o = cs * float(x) - sn * float(y), t = cs * float(y) + sn * float(x);
                    minO = std::min(minO, o);
                    maxO = std::max(maxO, o);
                    minT = std::min(minT, t);
                    maxT = std::max(maxT, t);
                }
        LuaPushBox(L, YOK::Box(YOK::Point(GridFloorSat(minO), GridFloorSat(minT), YOK::kUnsetZ),
                               YOK::Point(GridCeilSat(maxO), GridCeilSat(maxT), YOK::kUnsetZ)));
        return 1;
    }
    // Without an angle, finds the first cell above level by scanning columns from the left and
    // right and rows from the top and bottom; a side with no such cell keeps (0, 0).
    YOK::Point left(0, 0, YOK::kUnsetZ), right = left, top = left, bottom = left;
    // columns makes the outer loop walk x with y inner; reverse flips only the outer order, so
    // within the edge column or row the smallest inner coordinate wins.
    auto scan = [&](YOK::Point& out, bool columns, bool reverse) {
        for (int i = 0; i < s; ++i)
            for (int k = 0; k < s; ++k)
            {
                const int outer = reverse ? s - 1 - i : i;
                const int x = columns ? outer : k, y = columns ? k : outer;
                if (grid->At(x, y) > level)
                {
                    out = YOK::Point(x, y, YOK::kUnsetZ);
                    return;
                }
            }
    };
    scan(left, true, false);
    scan(right, true, true);
    scan(top, false, false);
    scan(bottom, false, true);
    LuaPushPoint(L, left);
    LuaPushPoint(L, right);
    LuaPushPoint(L, top);
    LuaPushPoint(L, bottom);
    return 5;
}

int lua_GridMax(lua_State* L)
{
    return Combine(L, "need at least 2 parameters", false, [](float v, float best) { return v > best; });
}

int lua_GridMin(lua_State* L)
{
    return Combine(L, "need at least 2 parameters", false, [](float v, float best) { return v < best; });
}

int lua_GridMaxIdx(lua_State* L)
{
    return Combine(L, "need more at least 2 parameters", true, [](float v, float best) { return v > best; });
}

} // namespace ZEK
