#pragma once

// Pathfinding basics: the 50-unit pass cell, the realm's path context (classes and step costs read from the
// scripts), the visited-cell map of an A* search, Bresenham line walks over cells and the corner extraction
// that turns a 4-connected cell path into straight lines.

#include "crPoint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ZEK
{

class Terrain;

struct Cell
{
    int32_t x = 0;
    int32_t y = 0;

    static const Cell InvalidCell;

    constexpr Cell() = default;
    constexpr Cell(int32_t cx, int32_t cy) : x(cx), y(cy) {}
    // The cell of a point; the invalid point gives the invalid cell.
    static Cell Of(const YOK::Point& p);
    // The centre on the ground; the invalid cell gives the invalid point.
    YOK::Point Centre() const;

    friend constexpr bool operator==(const Cell&, const Cell&) = default;
    friend constexpr bool operator<(const Cell& a, const Cell& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

inline constexpr Cell Cell::InvalidCell{-1, -1};

// Chebyshev distance of two cells.
inline int Cheb(const Cell& a, const Cell& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

struct PathClassInfo
{
    int depth = 0;
    int road0 = 0;
    int road1 = 0;
    int terrain = 0;
    bool gates = false;
    bool water = false;
    bool destlock = false;
    uint8_t passMask = 0;
    int max_radius = 0;
};

class PathContext
{
  public:
    static constexpr int ClassCount = 7;
    static constexpr int Impassable = 2147483647;

    // Reads the classes and factors from the scripts' pathfind table.
    void Init();
    void SetTerrain(Terrain* t) { terrain = t; }
    // Stores the terrain and class and fills the cost table; a class outside 0..6 costs Impassable everywhere.
    void SetTerrain(Terrain* t, int pfClass);

    static bool ValidClass(int pfClass) { return pfClass >= 0 && pfClass < ClassCount; }
    // The pass mask of a class, or -1 (nothing passable) for a class outside 0..6.
    int PassMask(int pfClass) const { return ValidClass(pfClass) ? classes[size_t(pfClass)].passMask : -1; }
    // The largest depth of any class (sizes the A* parent table).
    int MaxDepth() const;
    std::array<uint8_t, ClassCount> PassMasks() const;

    // Road bit and cell passability for a mask (-1: nothing passes); cells outside the grid never pass.
    bool RoadBit(const Cell& c) const;
    bool InGrid(const Cell& c) const;
    bool CellPasses(const Cell& c, int mask) const;
    // Straight step cost of a cell for the current class: kind 0 on the road grid, kind 4 elsewhere.
    int StraightCost(const Cell& c) const { return costs[RoadBit(c) ? 0 : 8]; }

    std::array<PathClassInfo, ClassCount> classes{};
    int hor = 0;
    int diag = 0;
    int pqInitSize = 0;
    std::array<int, 12> costs{};
    int currentClass = 0;
    Terrain* terrain = nullptr;
    bool BuildOnApplyClearSurfaces = false;
    bool SubtractTerrainSlope = false;
};

// Visited cells of one search: each word holds 32 vertically adjacent cells of one column.
class PathMap
{
  public:
    void Init(Terrain* t);
    void Clear();
    // True, marking the cell visited, when it was not visited and passes the mask.
    bool Pass(const Cell& c);

    std::vector<uint32_t> bits;
    uint32_t cellsX = 0;
    uint32_t cellsY = 0;
    uint32_t wordCount = 0;
    size_t dirtyFirst = 1;
    size_t dirtyLast = 0;
    Terrain* terrain = nullptr;
    int mask = 0;
};

struct Counter
{
    Cell result{0, 0};
    int count = 0;
    int limit = 0;

    // False ends the walk.
    bool Visit(const Cell& c)
    {
        if (count == limit)
        {
            result = c;
            return false;
        }
        ++count;
        return true;
    }
};

struct Passer
{
    Cell blocked = Cell::InvalidCell;
    const PathContext* context = nullptr;
    int mask = 0;
    bool roadCheck = true;
    bool firstRoad = false;
    bool first = true;

    bool Visit(const Cell& c)
    {
        const bool road = context->RoadBit(c);
        if (first)
        {
            firstRoad = road;
            first = false;
        }
        if (!context->CellPasses(c, mask) || (roadCheck && road != firstRoad))
        {
            blocked = c;
            return false;
        }
        return true;
    }
};

// Bresenham walk over 8-connected cells from from to to; the walker's Visit sees each cell in turn and ends the
// walk by returning false.
template <class Walker> void LineRasterize(Cell from, Cell to, Walker& walker)
{
    const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
    const bool majorX = std::llabs(dx) > std::llabs(dy);
    const int64_t major = majorX ? std::llabs(dx) : std::llabs(dy);
    const int64_t minor = majorX ? std::llabs(dy) : std::llabs(dx);
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0), sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    int64_t d = 2 * minor - major;
    Cell c = from;
    for (int64_t t = 0;; ++t)
    {
        if (!walker.Visit(c) || t == major)
            return;
        if (d >= 0)
        {
            (majorX ? c.y : c.x) += majorX ? sy : sx;
            d += 2 * (minor - major);
        }
        else
            d += 2 * minor;
        (majorX ? c.x : c.y) += majorX ? sx : sy;
    }
}

class PathContext;
// Counted walk: out is the cell limit steps from from toward to ((0, 0) when the line is shorter).
void LineRasterize(PathContext& context, Cell& out, const Cell& from, const Cell& to, int limit);
// Tested walk with the current class: true when every cell but the last passes and keeps the first's road bit.
bool LineRasterize(PathContext& context, const Cell& from, const Cell& to, Cell& blocked);
// Whether every point a walker with the step length stands on between from and to (both left out) lies in a cell
// that passes for the current class; true for a step length of 0 or less.
bool WalkPasses(const PathContext& context, const YOK::Point& from, const YOK::Point& to, int stepLength);
// Rewrites a goal-to-start cell path in place into its corners. With a step length above 0 a line between two
// corners is also refused when a point the walker steps on along it lies in a cell that does not pass.
void Linearize(PathContext& context, std::vector<Cell>& cells, int stepLength = 0);

} // namespace ZEK
