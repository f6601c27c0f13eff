#pragma once

// Square grids of float cells, the working type of map analysis and random-map scripts. Cell (x, y) is
// column x, row y: element y * side + x. Scripts exchange values scaled by 1024.

#include "crPoint.h"

#include <cstddef>
#include <cstdint>

namespace ZEK
{

class LuaInt;

// Bytes of grid cells allocated since start-up; never falls.
LuaInt& GridStatsMemory();

class Grid
{
  public:
    static constexpr float INVSCALE = 0.0009765625f;
    // Cell arrays come from the texture pool's lent memory while on.
    static bool s_bUseDtmMemory;

    Grid() = default;
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // A side of 0 or below gives a grid without cells.
    static Grid* Create(int side, bool zero);
    // Releases the cells (to where they came from) and clears the pointer; the record stays.
    static void ReleaseCells(Grid* grid);
    // Moves the source's cells into grid (its own released first) and destroys the source.
    static void TakeCells(Grid* grid, Grid* source);

    static void CopyData(Grid* dest, const Grid* source);
    static void Set(Grid* grid, int x, int y, float value);
    static float Sample(const Grid* grid, int x, int y);
    static float Sample(const Grid* grid, const YOK::Point& p) { return Sample(grid, p.x, p.y); }
    static void MinMax(const Grid* grid, float& min, float& max);
    static float Level(const Grid* grid, float fraction);
    static float Level(const Grid* grid, float fraction, float low, float high);
    static Grid* CreateNoise(int side, int seed);
    static Grid* QuibicGrow(const Grid* grid, int newSide);
    static Grid* Resize(const Grid* grid, int newSide);
    static Grid* ResizeNoInterpolation(const Grid* grid, int newSide);
    // Targa images of the grid; an error text, or null on success.
    static const char* Write(const Grid* grid, const char* path);
    static const char* WriteColor(const Grid* grid, const char* path, float scale);
    // Writes cell * maximum into both height maps of the current realm's terrain.
    static void SetHeight(const Grid* grid, int maxHeight);

    // Filters; every result is a new grid.
    static Grid* Blur(const Grid* grid, int radius);
    // Null when the weights are not of the grid's side.
    static Grid* Blur(const Grid* grid, const Grid* weights, int radius);
    static void BlurInplace(Grid* grid, int radius);
    static Grid* Slope(const Grid* grid);
    static Grid* Atan2(const Grid* y, const Grid* x, const Grid* mask);
    static Grid* Orientation(const Grid* grid, int radius);
    static Grid* CalculateProximityPrecise(const Grid* grid, float threshold, float maxDistance);
    static Grid* CalculateProximity(const Grid* grid, float threshold, float maxSteps);

    // Disc and ellipse stamps in game units; a cell size of 0 or below touches nothing.
    static void SetMax(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize, float& low,
                       float& high);
    static void ClampMaxValue(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize);
    static void SetValue(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize);
    static void Add(Grid* grid, float value, const YOK::Point& centre, int angle, int a, int b, int ignored,
                    int cellSize);

    // Searches; nothing found gives (-1, -1) with z unset.
    static YOK::Point GetClosest(const Grid* grid, const YOK::Point& start, float threshold);
    static YOK::Point GetClosestInASpiral(const Grid* grid, const YOK::Point& start, float threshold);
    // Ends with nothing found once the walk leaves the grid.
    static YOK::Point GetClosestSL(const Grid* grid, const YOK::Point& start, const YOK::Point& direction,
                                   float threshold);

    bool HasCells() const { return cells != nullptr; }
    float& At(int x, int y) { return cells[size_t(y) * size_t(side) + size_t(x)]; }
    float At(int x, int y) const { return cells[size_t(y) * size_t(side) + size_t(x)]; }

    int side = 0;
    size_t count = 0;
    float* cells = nullptr;
};

using GridCombineFn = void (*)(float& cell, float value, float low, float high);
// The cell plus the value, clamped into [low, high].
void AddValueToGrid(float& cell, float value, float low, float high);
// The disc stamp with a linear fall-off from inner to outer radius; low and high come back as the smallest and
// largest values written (1 and 0 when none). scale, when given, holds percentages that stretch each half axis.
void GridCircle(Grid* grid, float value, const YOK::Point& centre, int inner, int outer, int cellSize, float& low,
                float& high, const YOK::Point* scale, GridCombineFn fn);

// Float to int toward zero, saturating at the 32-bit limits; not-a-number gives 0.
int GridTruncSat(double value);
// floor and ceil to int, saturating; not-a-number gives 0.
int GridFloorSat(double value);
int GridCeilSat(double value);

} // namespace ZEK
