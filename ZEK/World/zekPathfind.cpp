#include "zekPathfind.h"

#include "luaVars.h"
#include "zekGameObject.h"
#include "zekPathfinder.h"
#include "zekTerrain.h"

namespace ZEK
{

Cell Cell::Of(const YOK::Point& p)
{
    if (p == ptInvalidPos)
        return InvalidCell;
    return {p.x / 50, p.y / 50};
}

YOK::Point Cell::Centre() const
{
    if (*this == InvalidCell)
        return ptInvalidPos;
    return {int32_t(uint32_t(x) * 50u + 25u), int32_t(uint32_t(y) * 50u + 25u), YOK::kUnsetZ};
}

void PathContext::Init()
{
    hor = LuaEval(0, "return pathfind.basedefs.hor");
    diag = LuaEval(0, "return pathfind.basedefs.diag");
    pqInitSize = LuaEval(0, "return pathfind.basedefs.pqInitSize");
    for (int i = 0; i < ClassCount; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "stat%d", i);
        if (LuaEval(0, "return pathfind.%s and 1 or 0", name) == 0)
            break;
        PathClassInfo& c = classes[size_t(i)];
        c.depth = LuaEval(0, "return pathfind.%s.depth", name);
        c.road0 = LuaEval(0, "return pathfind.%s.road0", name);
        c.road1 = LuaEval(0, "return pathfind.%s.road1", name);
        c.terrain = LuaEval(0, "return pathfind.%s.terrain", name);
        c.gates = LuaEval(0, "return pathfind.%s.gates", name) != 0;
        c.water = LuaEval(0, "return pathfind.%s.water", name) != 0;
        c.destlock = LuaEval(1, "return pathfind.%s.destlock", name) != 0;
        c.max_radius = LuaEval(200, "return pathfind.%s.max_radius", name);
        c.passMask = c.water ? 2 : (c.gates ? 1 : 9);
    }
    BuildOnApplyClearSurfaces = LuaEval(0, "return pathfind.pfGeometric.BuildOnApplyClearSurfaces") != 0;
    SubtractTerrainSlope = LuaEval(0, "return pathfind.pfGeometric.SubtractTerrainSlope") != 0;
}

void PathContext::SetTerrain(Terrain* t, int pfClass)
{
    terrain = t;
    currentClass = pfClass;
    if (!ValidClass(pfClass))
    {
        costs.fill(Impassable);
        return;
    }
    const PathClassInfo& c = classes[size_t(pfClass)];
    const int weights[6] = {c.road0, c.road1, c.road0, c.road1, c.terrain, 0};
    for (int k = 0; k < 5; ++k)
    {
        costs[size_t(2 * k)] = int32_t(uint32_t(hor) * uint32_t(weights[k]));
        costs[size_t(2 * k + 1)] = int32_t(uint32_t(diag) * uint32_t(weights[k]));
    }
    costs[10] = costs[11] = Impassable;
}

int PathContext::MaxDepth() const
{
    int m = 0;
    for (const PathClassInfo& c : classes)
        m = std::max(m, c.depth);
    return m;
}

std::array<uint8_t, PathContext::ClassCount> PathContext::PassMasks() const
{
    std::array<uint8_t, ClassCount> m{};
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = classes[i].passMask;
    return m;
}

bool PathContext::InGrid(const Cell& c) const
{
    return terrain != nullptr && c.x >= 0 && c.y >= 0 && c.x < terrain->GetPassW() && c.y < terrain->GetPassH();
}

bool PathContext::RoadBit(const Cell& c) const
{
    if (!InGrid(c))
        return false;
    const Terrain::HierarchicalBitGrid* road = terrain->GetGrid(Terrain::GridRoad);
    return road != nullptr && road->GetBit(unsigned(c.x), unsigned(c.y));
}

bool PathContext::CellPasses(const Cell& c, int mask) const
{
    return mask >= 0 && InGrid(c) && terrain->IsPassableMaskGrid(c.x, c.y, unsigned(mask));
}

void PathMap::Init(Terrain* t)
{
    terrain = t;
    cellsX = t != nullptr ? uint32_t(std::max(0, t->GetPassW())) : 0;
    cellsY = t != nullptr ? uint32_t(std::max(0, t->GetPassH())) : 0;
    // A column of cells not a multiple of 32 rounds up.
    wordCount = cellsX * ((cellsY + 31) / 32);
    bits.assign(wordCount, 0);
    dirtyFirst = 1;
    dirtyLast = 0;
}

void PathMap::Clear()
{
    if (dirtyFirst <= dirtyLast)
        std::fill(bits.begin() + std::ptrdiff_t(dirtyFirst), bits.begin() + std::ptrdiff_t(dirtyLast) + 1, 0u);
    dirtyFirst = 1;
    dirtyLast = 0;
}

bool PathMap::Pass(const Cell& c)
{
    if (c.x < 0 || c.y < 0 || uint32_t(c.x) >= cellsX || uint32_t(c.y) >= cellsY || terrain == nullptr)
        return false;
    const size_t word = size_t(uint32_t(c.y) / 32) * cellsX + uint32_t(c.x);
    const uint32_t bit = 1u << (uint32_t(c.y) % 32);
    if ((bits[word] & bit) != 0)
        return false;
    if (mask < 0 || !terrain->IsPassableMaskGrid(c.x, c.y, unsigned(mask)))
        return false;
    bits[word] |= bit;
    if (dirtyFirst > dirtyLast)
        dirtyFirst = dirtyLast = word;
    else
    {
        dirtyFirst = std::min(dirtyFirst, word);
        dirtyLast = std::max(dirtyLast, word);
    }
    return true;
}

void LineRasterize(PathContext&, Cell& out, const Cell& from, const Cell& to, int limit)
{
    Counter counter;
    counter.limit = limit;
    LineRasterize(from, to, counter);
    out = counter.result;
}

namespace
{

// One pass grid read a tile at a time: the tile of the last cell looked up is kept, so walks that stay inside
// it read a row word and nothing else.
class TileReader
{
  public:
    explicit TileReader(const Terrain::HierarchicalBitGrid* g) : grid(g) {}

    // The grid's bit at (x, y), x and y not negative; no grid reads clear.
    bool Get(unsigned x, unsigned y)
    {
        if (grid == nullptr)
            return false;
        const unsigned cx = x / 64, cy = y / 64;
        if (cx != tileX || cy != tileY)
        {
            tileX = cx;
            tileY = cy;
            rows = nullptr;
            uniform = false;
            if (cx < grid->GetTilesX() && cy < grid->GetTilesY())
            {
                const size_t tile = size_t(cy) * grid->GetTilesX() + cx;
                rows = grid->GetTileBits(tile);
                uniform = grid->GetTileKind(tile) == Terrain::HierarchicalBitGrid::TileSet;
            }
        }
        return rows != nullptr ? ((rows[y % 64] >> (x % 64)) & 1) != 0 : uniform;
    }

  private:
    const Terrain::HierarchicalBitGrid* grid;
    unsigned tileX = ~0u;
    unsigned tileY = ~0u;
    const uint64_t* rows = nullptr;
    bool uniform = false;
};

// The tested walk of the current class from a fixed start: each cell must pass the class's mask and keep the
// start's road bit. The answers for the cells within 3 of the start are remembered, since the corner
// extraction walks many lines from one start that mostly end a step or two away. With a step length, the
// points a walker steps on from centre to centre must lie in passing cells too: the line's cells and the
// points between them need not agree where the line only touches a cell.
class LineTester
{
  public:
    explicit LineTester(const PathContext& context, int step = 0)
        : terrain(context.terrain), mask(context.PassMask(context.currentClass)),
          land(GridOf(context.terrain, Terrain::GridLandPass)), water(GridOf(context.terrain, Terrain::GridWaterPass)),
          road(GridOf(context.terrain, Terrain::GridRoad)), stepLength(step)
    {
    }

    bool InGrid(const Cell& c) const
    {
        return terrain != nullptr && c.x >= 0 && c.y >= 0 && c.x < terrain->GetPassW() && c.y < terrain->GetPassH();
    }
    // As PathContext::RoadBit and PathContext::CellPasses with the class's mask.
    bool Road(const Cell& c) { return InGrid(c) && road.Get(unsigned(c.x), unsigned(c.y)); }
    bool Passes(const Cell& c)
    {
        if (mask < 0 || !InGrid(c))
            return false;
        if ((mask & 1) != 0 && !land.Get(unsigned(c.x), unsigned(c.y)))
            return false;
        if ((mask & 2) != 0 && !water.Get(unsigned(c.x), unsigned(c.y)))
            return false;
        return true;
    }

    // The step of the first cell before `to` on the line from `from` that fails (its Chebyshev distance from
    // `from`), or -1 when the line gets through; then the walk along it is tested.
    [[gnu::always_inline]] int64_t BlockedStep(const Cell& from, const Cell& to)
    {
        const int64_t step = CellBlockedStep(from, to);
        return step >= 0 || stepLength <= 0 ? step : WalkBlockedStep(from, to);
    }

    // The distance from `from` of the cell of the first point the walker steps on between the two centres that
    // fails (at least 1), or -1 when every one passes. The corners run from the goal back to the start: the
    // walker goes from `to` toward `from`, and its steps depend on the direction.
    int64_t WalkBlockedStep(const Cell& from, const Cell& to)
    {
        YOK::Point p = to.Centre();
        const YOK::Point target = from.Centre();
        for (bool reached = false;;)
        {
            // A step too short to move the walker leaves it where it stands for good.
            if (MoveToward(p, target, stepLength, reached) == 0 || reached)
                return -1;
            const Cell c = Cell::Of(p);
            if (!Passes(c))
                return std::max<int64_t>(1, Cheb(from, c));
        }
    }

  private:
    [[gnu::always_inline]] int64_t CellBlockedStep(const Cell& from, const Cell& to)
    {
        if (!(from == start))
        {
            start = from;
            startRoad = Road(from);
            known = 0;
            good = 0;
            startGood = Near(0, 0);
        }
        const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
        const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        const bool majorX = adx > ady;
        const int64_t major = majorX ? adx : ady;
        if (!startGood)
            return major == 0 ? -1 : 0;
        const int sx = int(dx > 0) - int(dx < 0), sy = int(dy > 0) - int(dy < 0);
        // The first step, worked out without branches and tested on its own: most walks end there.
        const int ox = sx * int(majorX || 2 * adx >= ady), oy = sy * int(!majorX || 2 * ady >= adx);
        if (!Near(ox, oy))
            return major == 1 ? -1 : 1;
        const int64_t minor = majorX ? ady : adx;
        int64_t d = 2 * minor - major;
        d += d >= 0 ? 2 * (minor - major) : 2 * minor;
        Cell c(from.x + ox, from.y + oy);
        for (int64_t t = 2; t < major; ++t)
        {
            if (d >= 0)
            {
                (majorX ? c.y : c.x) += majorX ? sy : sx;
                d += 2 * (minor - major);
            }
            else
                d += 2 * minor;
            (majorX ? c.x : c.y) += majorX ? sx : sy;
            if (!Good(c))
                return t;
        }
        return -1;
    }

    static const Terrain::HierarchicalBitGrid* GridOf(const Terrain* t, Terrain::Grid g)
    {
        return t != nullptr ? t->GetGrid(g) : nullptr;
    }

    // Good() for the cell (ox, oy) from the start, both within 3.
    [[gnu::always_inline]] bool Near(int ox, int oy)
    {
        const uint64_t bit = uint64_t(1) << ((oy + 3) * 7 + ox + 3);
        if ((known & bit) == 0)
        {
            known |= bit;
            const Cell c(start.x + ox, start.y + oy);
            if (Passes(c) && Road(c) == startRoad)
                good |= bit;
        }
        return (good & bit) != 0;
    }

    [[gnu::always_inline]] bool Good(const Cell& c)
    {
        const int64_t ox = int64_t(c.x) - start.x + 3, oy = int64_t(c.y) - start.y + 3;
        if (ox < 0 || oy < 0 || ox > 6 || oy > 6)
            return Passes(c) && Road(c) == startRoad;
        const uint64_t bit = uint64_t(1) << (oy * 7 + ox);
        if ((known & bit) == 0)
        {
            known |= bit;
            if (Passes(c) && Road(c) == startRoad)
                good |= bit;
        }
        return (good & bit) != 0;
    }

    const Terrain* terrain;
    int mask;
    TileReader land;
    TileReader water;
    TileReader road;
    int stepLength;
    Cell start = Cell::InvalidCell;
    bool startRoad = false;
    bool startGood = false;
    uint64_t known = 0; // 7 x 7 cells around the start, row by row
    uint64_t good = 0;
};

// far / (2 * s) for far >= 0 and s >= 1. The corner extraction divides once per walk with s changing from walk to
// walk; a multiply by a rounded-up reciprocal gives the same quotient for far < 2^26 and 2 * s <= 64.
constexpr std::array<uint64_t, 65> MakeReciprocals()
{
    std::array<uint64_t, 65> r{};
    for (uint64_t m = 1; m < r.size(); ++m)
        r[m] = (uint64_t(1) << 32) / m + 1;
    return r;
}
constexpr std::array<uint64_t, 65> Reciprocals = MakeReciprocals();

inline int HalfSteps(int far, int s)
{
    if (far < (1 << 26) && s <= 32)
        return int((uint64_t(far) * Reciprocals[size_t(2 * s)]) >> 32);
    return far / (2 * s);
}

} // namespace

bool LineRasterize(PathContext& context, const Cell& from, const Cell& to, Cell& blocked)
{
    Passer passer;
    passer.context = &context;
    passer.mask = context.PassMask(context.currentClass);
    passer.roadCheck = true;
    LineRasterize(from, to, passer);
    if (passer.blocked == Cell::InvalidCell || passer.blocked == to)
        return true;
    blocked = passer.blocked;
    return false;
}

bool WalkPasses(const PathContext& context, const YOK::Point& from, const YOK::Point& to, int stepLength)
{
    if (stepLength <= 0)
        return true;
    const int mask = context.PassMask(context.currentClass);
    YOK::Point p = from;
    for (bool reached = false;;)
    {
        if (MoveToward(p, to, stepLength, reached) == 0 || reached)
            return true;
        if (!context.CellPasses(Cell::Of(p), mask))
            return false;
    }
}

void Linearize(PathContext& context, std::vector<Cell>& cells, int stepLength)
{
    const int n = int(cells.size());
    if (n <= 1)
        return;
    LineTester tester(context, stepLength);
    // Tests the lines from the last corner to a cell counted along a longer line: the cells of the shorter line
    // need not be those of the longer one.
    LineTester cornerTester(context, stepLength);
    auto clear = [&](const Cell& from, const Cell& to) { return cornerTester.BlockedStep(from, to) < 0; };
    // The first index after the run of equal road bits that holds p, or n - 1 when the run reaches the end.
    auto runEnd = [&](int p) {
        const bool road = tester.Road(cells[size_t(p)]);
        int q = p + 1;
        while (q < n && tester.Road(cells[size_t(q)]) == road)
            ++q;
        return q >= n ? n - 1 : q;
    };
    Cell* const at = cells.data();

    Cell a = at[0];
    int i = runEnd(0);
    int e = i + 1;
    // The distance from a to where the last walk was blocked, or to the end of the run.
    int d = Cheb(a, at[i]);
    int j = 0;
    int k = 1;
    for (;;)
    {
        if (at[j] == at[i])
        {
            if (i == n - 1)
            {
                cells.resize(size_t(j) + 1);
                return;
            }
            i = runEnd(i);
            e = i + 1;
            d = Cheb(a, at[i]);
        }
        const int s = std::max(d, 1);
        // Walks from a to cells ever nearer along the path until one gets through; most stop a cell or two
        // from a, so this is the hot loop.
        e = e - 1 - HalfSteps(Cheb(a, at[e - 1]), s);
        if (e > k)
        {
            const int64_t blocked = tester.BlockedStep(a, at[e]);
            if (blocked >= 0)
            {
                d = int(blocked);
                continue;
            }
            if (!(a == at[j]))
                at[++j] = a;
            // A line longer than s is cut after s steps, unless the line from the corner to the cut is blocked:
            // then the whole line, which was tested, is kept.
            const bool cutIt = Cheb(at[j], at[e]) > s;
            Cell cut;
            if (cutIt)
                LineRasterize(context, cut, at[j], at[e], s);
            if (cutIt && clear(at[j], cut))
            {
                a = cut;
                k = e;
            }
            else
            {
                at[j + 1] = at[e];
                ++j;
                a = at[e];
                k = e + 1;
            }
        }
        else
        {
            // The line from the corner to cells[k] is a single step or the tested line the anchor was cut from;
            // a cut along it is kept only when the line from the corner reaches it.
            const int m = Cheb(at[j], a) + d;
            const bool cutIt = Cheb(at[j], at[k]) > m;
            Cell cut;
            if (cutIt)
                LineRasterize(context, cut, at[j], at[k], m);
            if (cutIt && clear(at[j], cut))
                a = cut;
            else
            {
                at[j + 1] = at[k];
                ++j;
                a = at[k];
                ++k;
            }
        }
        e = i + 1;
        d = Cheb(a, at[i]);
    }
}

} // namespace ZEK
