#include "zekPathfind.h"

#include "luaVars.h"
#include "zekGameObject.h"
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

void Linearize(PathContext& context, std::vector<Cell>& cells)
{
    const int n = int(cells.size());
    if (n <= 1)
        return;
    // The first index after the run of equal road bits that holds p, or n - 1 when the run reaches the end.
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
    int e = i + 1;
    Cell t = at(i);
    int j = 0;
    int k = 1;
    for (;;)
    {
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
        const int d = Cheb(a, t);
        const int s = std::max(d, 1);
        e = e - 1 - Cheb(a, at(e - 1)) / (2 * s);
        if (e > k)
        {
            Cell blocked;
            if (!LineRasterize(context, a, at(e), blocked))
            {
                t = blocked;
                continue;
            }
            if (!(a == at(j)))
                at(++j) = a;
            if (Cheb(at(j), at(e)) <= s)
            {
                at(++j) = at(e);
                a = at(e);
                k = e + 1;
            }
            else
            {
                LineRasterize(context, a, at(j), at(e), s);
                k = e;
            }
        }
        else
        {
            const int m = Cheb(at(j), a) + d;
            if (Cheb(at(j), at(k)) > m)
                LineRasterize(context, a, at(j), at(k), m);
            else
            {
                at(++j) = at(k);
                a = at(k);
                ++k;
            }
        }
        t = at(i);
        e = i + 1;
    }
}

} // namespace ZEK
