/*
 * Square grids of float cells, side × side, with static helpers that create, copy, resize,
 * measure, export and apply them to the terrain. Cell memory comes from the Dtm allocator when
 * s_bUseDtmMemory is set, else from malloc, and each creation adds its bytes to the
 * GridStats.Memory script counter. Resizing grows by cubic interpolation with wrapped edges or
 * shrinks by block means, always into a freshly created grid that the caller owns. Export writes a
 * 32-bit Targa image per grid, either grey levels or banded colours, and SetHeight copies values
 * into the current terrain's height maps.
 */
#include "zekGrid.h"

#include "crDtmMemory.h"
#include "crRandom.h"
#include "crUtil.h"
#include "FileSystems/fsFacade.h"
#include "Images/imgTarga.h"
#include "luaVars.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ZEK
{

// When set, AllocCells tries the Dtm allocator first and falls back to malloc.
bool Grid::s_bUseDtmMemory = false;

// Created on first use, so the counter exists before any grid is made.
LuaInt& GridStatsMemory()
{
    static LuaInt s_memory("GridStats.Memory", 0);
    return s_memory;
}

namespace
{

void AccountCells(int side)
{
    // Four bytes per cell, for example side 1024 adds 4194304 bytes; a side of zero adds nothing.
    const uint32_t bytes = uint32_t(side) * uint32_t(side) * 4u;
    if (bytes == 0)
        return;
    LuaInt& memory = GridStatsMemory();
    // Saturates instead of wrapping, so the count never falls.
    const int64_t sum = int64_t(memory.m_Value) + int64_t(bytes);
    memory.m_Value = int(std::min<int64_t>(sum, INT_MAX));
    memory.Touch();
}

float* AllocCells(size_t count)
{
    const size_t bytes = count * sizeof(float);
    void* memory = Grid::s_bUseDtmMemory ? YOK::DtmAlloc(bytes) : nullptr;
    // A zero-byte request asks malloc for one byte, so a non-null pointer is returned.
    if (memory == nullptr)
        memory = std::malloc(bytes != 0 ? bytes : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return static_cast<float*>(memory);
}

void FreeCells(float* cells)
{
    // DtmFree returns false for memory it did not allocate; such cells came from malloc.
    if (cells != nullptr && !YOK::DtmFree(cells))
        std::free(cells);
}

// The cubic through y0..y3, passing y1 at u = 0 and y2 at u = 1.
float Cubic(float y0, float y1, float y2, float y3, float u)
{
    // Worked example: y = 0, 1, 2, 3 at u = 0.5 gives a0 = 2, a1 = -3, a2 = 2 and a result of 1.5,
    // so evenly spaced inputs stay linear.
    const float a0 = y3 - y2 - y0 + y1;
    const float a1 = y0 - y1 - a0;
    const float a2 = y2 - y0;
    return y1 + u * (a2 + u * (a1 + u * a0));
}

bool IsPowerOfTwo(int x)
{
    // Zero also passes, so callers check for a side of at least 1 themselves.
    return (x & (x - 1)) == 0;
}

// Block means of a reduction by side / newSide into result.
void Reduce(const Grid* grid, Grid* result)
{
    // For side 8 into side 2, f = 4 and each source cell adds 1/16 of itself to its 4 × 4 block;
    // the result must start zeroed.
    const int f = grid->side / result->side;
    const float weight = 1.0f / float(f * f);
    for (int y = 0; y < grid->side; ++y)
        for (int x = 0; x < grid->side; ++x)
        {
            const int rx = x / f, ry = y / f;
            // When the sides do not divide evenly, the trailing source rows and columns beyond the
            // last full block are skipped.
            if (rx < result->side && ry < result->side)
                result->At(rx, ry) += grid->At(x, y) * weight;
        }
}

const char* WritePixels(const Grid* grid, const char* path, const std::vector<uint8_t>& pixels)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, path, 14))
        return error;
    // The image is side × side at 32 bits per pixel, taken from the pixel buffer without change.
    return YOK::BgrToTarga(pixels.data(), block, unsigned(grid->side), unsigned(grid->side), 32);
}

void PutPixel(std::vector<uint8_t>& pixels, size_t i, uint32_t argb)
{
    // Stores the ARGB word as blue, green, red, alpha bytes, the order BgrToTarga receives.
    pixels[i * 4 + 0] = uint8_t(argb);
    pixels[i * 4 + 1] = uint8_t(argb >> 8);
    pixels[i * 4 + 2] = uint8_t(argb >> 16);
    pixels[i * 4 + 3] = uint8_t(argb >> 24);
}

float LevelOf(const Grid* grid, float fraction, bool ranged, float low, float high)
{
    // In ranged mode the extremes start at the float limits so the first value inside the range
    // replaces them; otherwise they start at the first cell.
    float min = 3.4028235e38f, max = -3.4028235e38f;
    size_t inRange = 0;
    if (!ranged)
        min = max = grid->cells[0];
    for (size_t i = 0; i < grid->count; ++i)
    {
        const float v = grid->cells[i];
        if (ranged && !(low <= v && v <= high))
            continue;
        ++inRange;
        min = std::min(min, v);
        max = std::max(max, v);
    }
    if (inRange == 0)
        return -3.4028235e38f;
    // The values are binned into 1024 steps over the range min..max, and the result is the lower
    // edge of the first bin whose running count exceeds fraction × count.
    std::vector<uint64_t> bins(1024, 0);
    const float r = 1.0f / (max - min);
    for (size_t i = 0; i < grid->count; ++i)
    {
        const float v = grid->cells[i];
        if (ranged && !(low <= v && v <= high))
            continue;
        const float q = (v * r - min * r) * 1023.0f;
        // Clamps the bin to 0..1023; a NaN q fails the test and lands in bin 0.
        const int bin = q > 0.0f ? std::min(int(std::min(q, 1023.0f)), 1023) : 0;
        ++bins[size_t(bin)];
    }
    const float threshold = float(inRange) * fraction;
    float sum = 0.0f;
    for (int i = 0; i < 1024; ++i)
    {
        sum += float(bins[size_t(i)]);
        if (sum > threshold)
            return min + (max - min) * float(i) / 1024.0f;
    }
    // Reached only when no bin exceeds the threshold, as with a fraction of 1 or more.
    return max;
}

} // namespace

int GridTruncSat(double value)
{
    // Truncates toward zero, sending NaN to 0 and out-of-range values to INT_MAX or INT_MIN
    // instead of undefined behaviour.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return int(value);
}

int GridFloorSat(double value)
{
    return GridTruncSat(std::floor(value));
}

int GridCeilSat(double value)
{
    return GridTruncSat(std::ceil(value));
}

Grid::~Grid()
{
    ReleaseCells(this);
}

Grid* Grid::Create(int side, bool zero)
{
    // The unique_ptr frees the grid if AllocCells throws.
    std::unique_ptr<Grid> grid(new Grid());
    if (side <= 0)
        return grid.release();
    grid->side = side;
    grid->count = size_t(side) * size_t(side);
    grid->cells = AllocCells(grid->count);
    AccountCells(side);
    if (zero)
        std::memset(grid->cells, 0, grid->count * sizeof(float));
    return grid.release();
}

void Grid::ReleaseCells(Grid* grid)
{
    // Frees only the cells; side and count keep their values.
    if (grid == nullptr)
        return;
    FreeCells(grid->cells);
    grid->cells = nullptr;
}

// Moves the source's cells and size into grid, then deletes the source, which must be a separate
// heap-allocated grid.
void Grid::TakeCells(Grid* grid, Grid* source)
{
    ReleaseCells(grid);
    grid->cells = source->cells;
    grid->side = source->side;
    grid->count = source->count;
    source->cells = nullptr;
    delete source;
}

void Grid::CopyData(Grid* dest, const Grid* source)
{
    // Copies the smaller cell count as a flat prefix, not a two-dimensional sub-block, and does
    // nothing when either side has no cells.
    if (dest->cells != nullptr && source->cells != nullptr)
        std::memcpy(dest->cells, source->cells, std::min(dest->count, source->count) * sizeof(float));
}

void Grid::Set(Grid* grid, int x, int y, float value)
{
    // Writes outside the grid, or into a grid without cells, are ignored.
    if (grid == nullptr || grid->cells == nullptr || x < 0 || y < 0 || x >= grid->side || y >= grid->side)
        return;
    grid->At(x, y) = value;
}

float Grid::Sample(const Grid* grid, int x, int y)
{
    if (grid == nullptr || grid->cells == nullptr)
        return 0.0f;
    // Reads beyond the edge return the nearest edge cell.
    x = std::clamp(x, 0, grid->side - 1);
    y = std::clamp(y, 0, grid->side - 1);
    return grid->At(x, y);
}

void Grid::MinMax(const Grid* grid, float& min, float& max)
{
    // The grid must be non-null; an empty grid reports 0 for both.
    min = max = 0.0f;
    if (grid->count == 0)
        return;
    min = max = grid->cells[0];
    for (size_t i = 1; i < grid->count; ++i)
    {
        min = std::min(min, grid->cells[i]);
        max = std::max(max, grid->cells[i]);
    }
}

float Grid::Level(const Grid* grid, float fraction)
{
    if (grid == nullptr || grid->count == 0 || grid->cells == nullptr)
        return 0.0f;
    return LevelOf(grid, fraction, false, 0.0f, 0.0f);
}

float Grid::Level(const Grid* grid, float fraction, float low, float high)
{
    if (grid == nullptr || grid->count == 0 || grid->cells == nullptr)
        return 0.0f;
    return LevelOf(grid, fraction, true, low, high);
}

// The same seed always gives the same cells, since each grid uses its own freshly seeded
// generator.
Grid* Grid::CreateNoise(int side, int seed)
{
    Grid* grid = Create(side, false);
    std::unique_ptr<YOK::RandomGenMercenneTwister> generator(YOK::RandomGenerator::Create());
    generator->SetSeed(seed);
    for (size_t i = 0; i < grid->count; ++i)
        grid->cells[i] = float(generator->Get(1024)) * INVSCALE;
    return grid;
}

Grid* Grid::QuibicGrow(const Grid* grid, int newSide)
{
    Grid* result = Create(newSide, true);
    const int side = grid->side;
    // Returns a zeroed grid when the new side is not larger or the source has no cells.
    if (newSide <= side || side < 1)
        return result;
    // Growth is by the whole factor newSide / side, for example 4 to 16 gives f = 4 and steps of
    // 0.25; any cells beyond side × f stay zero.
    const int f = newSide / side;
    const float step = 1.0f / float(f);
    // Neighbours wrap around the edges, so the grown grid joins seamlessly where the source's
    // opposite edges meet.
    auto wrap = [side](int v) { return ((v % side) + side) % side; };
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            for (int m = 0; m < f; ++m)
            {
                const float t = float(m) * step;
                float column[4];
                for (int i = 0; i < 4; ++i)
                {
                    // Interpolates down four neighbouring columns at t, then across those four
                    // results for each k, filling an f × f block per source cell.
                    const int cc = wrap(c - 1 + i);
                    column[i] = Cubic(grid->At(cc, wrap(r - 1)), grid->At(cc, r), grid->At(cc, wrap(r + 1)),
                                      grid->At(cc, wrap(r + 2)), t);
                }
                for (int k = 0; k < f; ++k)
                    result->At(c * f + k, r * f + m) =
                        Cubic(column[0], column[1], column[2], column[3], float(k) * step);
            }
    return result;
}

Grid* Grid::Resize(const Grid* grid, int newSide)
{
    if (grid == nullptr)
        return nullptr;
    if (newSide >= grid->side)
        return QuibicGrow(grid, newSide);
    Grid* result = Create(newSide, true);
    // Shrinking fills cells only when both sides are powers of two; otherwise the zeroed grid is
    // returned.
    if (newSide >= 1 && IsPowerOfTwo(newSide) && IsPowerOfTwo(grid->side))
        Reduce(grid, result);
    return result;
}

Grid* Grid::ResizeNoInterpolation(const Grid* grid, int newSide)
{
    if (grid == nullptr)
        return nullptr;
    Grid* result = Create(newSide, true);
    if (newSide < grid->side)
    {
        if (newSide >= 1 && IsPowerOfTwo(newSide) && IsPowerOfTwo(grid->side))
            Reduce(grid, result);
        return result;
    }
    if (grid->side < 1 || grid->side == newSide)
        return result;
    // Each source cell is copied unchanged into an f × f block; cells beyond side × f stay zero.
    const int f = newSide / grid->side;
    for (int y = 0; y < grid->side; ++y)
        for (int x = 0; x < grid->side; ++x)
            for (int m = 0; m < f; ++m)
                for (int k = 0; k < f; ++k)
                    result->At(x * f + k, y * f + m) = grid->At(x, y);
    return result;
}

const char* Grid::Write(const Grid* grid, const char* path)
{
    if (grid == nullptr || grid->cells == nullptr)
        return nullptr;
    std::vector<uint8_t> pixels(grid->count * 4);
    for (size_t i = 0; i < grid->count; ++i)
    {
        const float v = grid->cells[i];
        uint32_t argb;
        // Values 0..1 become grey, for example 0.5 gives 127 in each colour channel; values
        // outside that range get fixed marker colours.
        if (v < 0.0f)
            argb = 0xFF0000FFu;
        else if (v > 1.0f)
            argb = 0xFFFF0000u;
        else
            argb = 0xFF000000u + uint32_t(GridTruncSat(v * 255.0f)) * 0x010101u;
        PutPixel(pixels, i, argb);
    }
    return WritePixels(grid, path, pixels);
}

const char* Grid::WriteColor(const Grid* grid, const char* path, float scale)
{
    if (grid == nullptr || grid->cells == nullptr)
        return nullptr;
    std::vector<uint8_t> pixels(grid->count * 4);
    for (size_t i = 0; i < grid->count; ++i)
    {
        // Scaled values are rounded up; anything below 1 stays white, and the colours repeat every
        // 108 steps of n.
        const int n = GridCeilSat(double(grid->cells[i] * scale));
        uint32_t argb = 0xFFFFFFFFu;
        if (n >= 1)
        {
            const int k = (n - 1) % 108;
            const uint32_t h = uint32_t(((k / 6) * 28 + (k % 6) * 170) / 2);
            const uint32_t word = h * (1u << 21) + (k < 36 ? 0xFFFFFu : 0xFFDFFu);
            argb = YOK::HSBtoRGB(word) | 0xFF000000u;
        }
        PutPixel(pixels, i, argb);
    }
    return WritePixels(grid, path, pixels);
}

void Grid::SetHeight(const Grid* grid, int maxHeight)
{
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr || grid == nullptr || grid->cells == nullptr)
        return;
    // One grid cell per 200 terrain units, limited to the grid's side in each direction.
    const int rows = std::max(0, std::min(terrain->GetSizeY() / 200, grid->side));
    const int columns = std::max(0, std::min(terrain->GetSizeX() / 200, grid->side));
    // A maximum outside 1..65535 falls back to 65535, the largest value an unsigned short height
    // holds.
    const int m = maxHeight >= 1 && maxHeight <= 65535 ? maxHeight : 65535;
    const size_t pitch = size_t(terrain->GetWidth());
    unsigned short* heights = terrain->GetHeightMap();
    unsigned short* visible = terrain->GetVisibleHeightMap();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            // Cell values are scaled by the maximum and clamped to 0..m, so values outside 0..1
            // saturate.
            const int h = std::clamp(GridTruncSat(double(grid->At(x, y)) * m), 0, m);
            heights[size_t(y) * pitch + size_t(x)] = static_cast<unsigned short>(h);
            visible[size_t(y) * pitch + size_t(x)] = static_cast<unsigned short>(h);
        }
    // Marks the area written, in terrain units, for height updates.
    terrain->InvalidateBoxHeight(YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ),
                                          YOK::Point(columns * 200 - 1, rows * 200 - 1, YOK::kUnsetZ)));
}

} // namespace ZEK
