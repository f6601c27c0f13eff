// Grid arithmetic, value maps, copies, filters and stamps.

#include "luaGrid.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaPoint.h"
#include "zekGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Reads a script number and converts it to grid scale.
float Arg(lua_State* L, int index)
{
    return GridFromScript(luaL_checknumber(L, index));
}

// Works on the sign bit alone: clear gives the absolute value, otherwise the sign flips.
// Not-a-number values and -0 go through the same bit operation, so -0 becomes 0 under clear.
float FlipSign(float v, bool clear)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits = clear ? bits & 0x7FFFFFFFu : bits ^ 0x80000000u;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Applies f to every cell into a new grid of the same side and returns that grid.
template <class F> int MapNew(lua_State* L, F f)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    Grid* result = PushNewGrid(L, grid->side);
    for (size_t i = 0; i < grid->count; ++i)
        result->cells[i] = f(grid->cells[i]);
    return 1;
}

// Applies f to every cell of the argument itself and returns that same object, so chained script
// calls keep working on one grid.
template <class F> int MapInPlace(lua_State* L, F f)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    for (size_t i = 0; i < grid->count; ++i)
        grid->cells[i] = f(grid->cells[i]);
    lua_pushvalue(L, 1);
    return 1;
}

// g op number, or g op grid of g's side (another side gives the empty object).
template <class FN, class FG> int Binary(lua_State* L, FN withNumber, FG withGrid)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    // The number form truncates the script number to int before the lambda converts it, so 2.7
    // acts as 2.
    if (lua_isnumber(L, 2))
    {
        const int x = lua_tonumber(L, 2);
        return MapNew(L, [&](float v) { return withNumber(v, x); });
    }
    const Grid* other = *lua_CheckGrid(L, 2);
    if (other->side != grid->side)
        return PushGrid(L, nullptr);
    Grid* result = PushNewGrid(L, grid->side);
    for (size_t i = 0; i < grid->count; ++i)
        result->cells[i] = withGrid(grid->cells[i], other->cells[i]);
    return 1;
}

// In place with a number, or with a grid of g's cell count (another count changes nothing).
template <class FN, class FG> int BinaryInPlace(lua_State* L, FN withNumber, FG withGrid)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    if (lua_isnumber(L, 2))
    {
        const int x = lua_tonumber(L, 2);
        return MapInPlace(L, [&](float v) { return withNumber(v, x); });
    }
    const Grid* other = *lua_CheckGrid(L, 2);
    // Compares cell counts rather than sides.
    if (other->count == grid->count)
        for (size_t i = 0; i < grid->count; ++i)
            grid->cells[i] = withGrid(grid->cells[i], other->cells[i]);
    lua_pushvalue(L, 1);
    return 1;
}

// Like a min/max scan with non-strict comparisons; it reads cells[0], so the grid must hold at
// least one cell.
void MinMaxGE(const Grid* grid, float& min, float& max)
{
    min = max = grid->cells[0];
    for (size_t i = 1; i < grid->count; ++i)
    {
        if (grid->cells[i] >= max)
            max = grid->cells[i];
        if (grid->cells[i] <= min)
            min = grid->cells[i];
    }
}

// With lo above hi, values up to lo give lo and all others give hi. A not-a-number value gives hi
// because both comparisons fail.
float Clamp(float v, float lo, float hi)
{
    return v <= lo ? lo : (v <= hi ? v : hi);
}

// Half-open interval: with lo 0 and hi 10, a cell of 0 gives 0 and a cell of 10 gives 1.
float Mask(float v, float lo, float hi)
{
    return lo < v && v <= hi ? 1.0f : 0.0f;
}

// Into (-180, 180]; infinite and undefined values stay as they are.
float WrapAngle(float s)
{
    if (!std::isfinite(s))
        return s;
    // fmod keeps the sign of s: 540 gives 180 and stays there, -540 gives -180 and becomes 180,
    // and 190 becomes -170.
    s = std::fmod(s, 360.0f);
    if (s <= -180.0f)
        s += 360.0f;
    else if (s > 180.0f)
        s -= 360.0f;
    return s;
}

int Normalize(lua_State* L, bool inPlace)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    // The mask form exists only for the new-grid variant; the in-place form ignores a second
    // argument.
    if (!inPlace && lua_gettop(L) == 2)
    {
        const Grid* mask = lua_CheckGridSide(L, 2, grid->side);
        Grid* result = PushNewGrid(L, grid->side);
        float min = 0.0f, max = 0.0f;
        bool any = false;
        for (size_t i = 0; i < grid->count; ++i)
            if (mask->cells[i] > 1.1920929e-7f)
            {
                const float v = grid->cells[i];
                min = any ? (v <= min ? v : min) : v;
                max = any ? (v >= max ? v : max) : v;
                any = true;
            }
        // With no masked cells the zero-filled result is returned.
        if (!any)
            return 1;
        // Maps min to 0 and max to 1: with a range of 2..10, 6 becomes 0.5.
        const float r = 1.0f / (max - min);
        for (size_t i = 0; i < grid->count; ++i)
            if (mask->cells[i] > 1.1920929e-7f)
                result->cells[i] = grid->cells[i] * r - min * r;
        return 1;
    }
    float min, max;
    MinMaxGE(grid, min, max);
    const float r = 1.0f / (max - min);
    auto f = [=](float v) { return v * r - min * r; };
    return inPlace ? MapInPlace(L, f) : MapNew(L, f);
}

// Reflects each cell about the midpoint of the range: with min 2 and max 10, 3 becomes 9, and min
// and max swap.
int Invert(lua_State* L, bool inPlace)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    float min, max;
    MinMaxGE(grid, min, max);
    auto f = [=](float v) { return (max + min) - v; };
    return inPlace ? MapInPlace(L, f) : MapNew(L, f);
}

// Reads the stamp arguments after g with the typed readers; logs and gives false on a wrong one.
template <class... T> bool ReadStamp(lua_State* L, bool checkCount, T&... args)
{
    // self takes the place of the grid argument, so args line up with the arguments that follow
    // it.
    LuaIgnore self;
    TLuaParams<LuaIgnore, T...> params(checkCount, L, self, args...);
    if (params.IsOK())
        return true;
    // On failure the reader's message goes to LuaError, and callers then return no values.
    LuaError(L, params.GetError(), 1);
    return false;
}

bool CheckCellSize(lua_State* L, int cellSize)
{
    if (cellSize > 0)
        return true;
    LuaError(L, "cell size must be above 0", 1);
    return false;
}

} // namespace

// Script numbers go through GridFromScript; two grids combine cell by cell.
int lua_GridAdd(lua_State* L)
{
    return Binary(
        L, [](float v, int x) { return v + GridFromScript(x); }, [](float a, float b) { return a + b; });
}

int lua_GridSub(lua_State* L)
{
    // Subtracting a number adds its negation, computed in 64 bits before narrowing back to int.
    return Binary(
        L, [](float v, int x) { return v + GridFromScript(int(-int64_t(x))); },
        [](float a, float b) { return a - b; });
}

int lua_GridMul(lua_State* L)
{
    return Binary(
        L, [](float v, int x) { return v * GridFromScript(x); }, [](float a, float b) { return a * b; });
}

int lua_GridDiv(lua_State* L)
{
    if (lua_isnumber(L, 2))
    {
        // Dividing by a number multiplies each cell by 1024 over that number, so 4 gives a factor
        // of 256; the truncated copy that Binary passes in is ignored.
        const float factor = 1024.0f / float(lua_tonumber(L, 2));
        return Binary(
            L, [factor](float v, int) { return v * factor; }, [](float a, float b) { return a / b; });
    }
    return Binary(
        L, [](float v, int) { return v; }, [](float a, float b) { return a / b; });
}

int lua_GridNegate(lua_State* L)
{
    return MapNew(L, [](float v) { return FlipSign(v, false); });
}

int lua_GridMulDiv(lua_State* L)
{
    // Both arguments are converted to grid scale before dividing.
    const float k = Arg(L, 2) / Arg(L, 3);
    return MapNew(L, [k](float v) { return v * k; });
}

int lua_GridAddInplace(lua_State* L)
{
    return BinaryInPlace(
        L, [](float v, int x) { return v + GridFromScript(x); }, [](float a, float b) { return a + b; });
}

int lua_GridMulInplace(lua_State* L)
{
    return BinaryInPlace(
        L, [](float v, int x) { return v * GridFromScript(x); }, [](float a, float b) { return a * b; });
}

int lua_GridAddMulInplace(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    const Grid* h = *lua_CheckGrid(L, 2);
    const float k = Arg(L, 3);
    // A grid with a different cell count leaves the first grid unchanged.
    if (h->count == grid->count)
        for (size_t i = 0; i < grid->count; ++i)
            grid->cells[i] += k * h->cells[i];
    lua_pushvalue(L, 1);
    return 1;
}

int lua_GridMulDivInplace(lua_State* L)
{
    lua_CheckGrid(L, 1);
    const float m = Arg(L, 2), d = Arg(L, 3);
    // A divisor within 1e-8 of zero, or one that is not a number, leaves the grid unchanged.
    if (!(std::fabs(d) > 1e-8f))
    {
        lua_pushvalue(L, 1);
        return 1;
    }
    const float k = m / d;
    return MapInPlace(L, [k](float v) { return v * k; });
}

int lua_GridClamp(lua_State* L)
{
    const float lo = Arg(L, 2), hi = Arg(L, 3);
    return MapNew(L, [=](float v) { return Clamp(v, lo, hi); });
}

int lua_GridClampInplace(lua_State* L)
{
    const float lo = Arg(L, 2), hi = Arg(L, 3);
    return MapInPlace(L, [=](float v) { return Clamp(v, lo, hi); });
}

int lua_GridBand(lua_State* L)
{
    const float lo = Arg(L, 2), hi = Arg(L, 3);
    // Keeps cells in (lo, hi] and zeroes the rest.
    return MapNew(L, [=](float v) { return v <= lo || v > hi ? 0.0f : v; });
}

int lua_GridMask(lua_State* L)
{
    const float lo = Arg(L, 2), hi = Arg(L, 3);
    return MapNew(L, [=](float v) { return Mask(v, lo, hi); });
}

int lua_GridMaskInplace(lua_State* L)
{
    const float lo = Arg(L, 2), hi = Arg(L, 3);
    return MapInPlace(L, [=](float v) { return Mask(v, lo, hi); });
}

int lua_GridNormalize(lua_State* L)
{
    return Normalize(L, false);
}

int lua_GridNormalizeInplace(lua_State* L)
{
    return Normalize(L, true);
}

int lua_GridInvert(lua_State* L)
{
    return Invert(L, false);
}

int lua_GridInvertInplace(lua_State* L)
{
    return Invert(L, true);
}

int lua_GridOneMinus(lua_State* L)
{
    return MapNew(L, [](float v) { return 1024.0f - v; });
}

int lua_GridAbs(lua_State* L)
{
    return MapNew(L, [](float v) { return FlipSign(v, true); });
}

int lua_GridLog(lua_State* L)
{
    const float base = std::log(Arg(L, 2));
    // Takes the log in the given base as a ratio of natural logs; cells below 1e-9, including 0
    // and negative cells, are raised to 1e-9 first.
    return MapNew(L, [base](float v) { return std::log(std::max(v, 1e-9f)) / base; });
}

int lua_GridExp(lua_State* L)
{
    const float base = Arg(L, 2);
    return MapNew(L, [base](float v) { return std::pow(base, v); });
}

int lua_GridPow(lua_State* L)
{
    const float e = Arg(L, 2);
    return MapNew(L, [e](float v) { return std::pow(v, e); });
}

int lua_GridAddAngle(lua_State* L)
{
    // Sums are wrapped into (-180, 180]: 170 plus 20 gives -170.
    return Binary(
        L, [](float v, int x) { return WrapAngle(GridFromScript(x) + v); },
        [](float a, float b) { return WrapAngle(a + b); });
}

int lua_GridAtan(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const Grid* mask = lua_gettop(L) >= 2 ? lua_CheckGridSide(L, 2, grid->side) : nullptr;
    Grid* result = PushNewGrid(L, grid->side);
    for (size_t i = 0; i < grid->count; ++i)
        if (mask == nullptr || mask->cells[i] > 0.0f)
            result->cells[i] = float(double(std::atan(grid->cells[i]) * 180.0f) / 3.14159265358979);
    return 1;
}

int lua_GridAtan2(lua_State* L)
{
    const Grid* gy = *lua_CheckGrid(L, 1);
    const Grid* gx = *lua_CheckGrid(L, 2);
    const Grid* mask = nullptr;
    if (lua_gettop(L) >= 3)
    {
        mask = *lua_CheckGrid(L, 3);
        // The mask side is checked only when the two inputs share a side. Grid::Atan2's result
        // goes to PushGrid, where null becomes the empty object.
        if (gy->side == gx->side && mask->side != gy->side)
            luaL_argerror(L, 3, "given grids with different sizes");
    }
    return PushGrid(L, Grid::Atan2(gy, gx, mask));
}

int lua_GridOffset(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int64_t dx = luaL_checknumber(L, 2), dy = luaL_checknumber(L, 3);
    const int64_t s = grid->side;
    Grid* result = PushNewGrid(L, grid->side);
    // The double modulo brings negative shifts into range: with side 8, x 1 and dx -3, the cell
    // lands in column 6.
    auto wrap = [s](int64_t v) { return int(((v % s) + s) % s); };
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
            std::memcpy(&result->At(wrap(x + dx), wrap(y + dy)), &grid->cells[size_t(y) * size_t(s) + size_t(x)],
                        sizeof(float));
    return 1;
}

int lua_GridExtend(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int n = luaL_checknumber(L, 2);
    const float fill = Arg(L, 3);
    Grid* result = PushNewGrid(L, n);
    // For a side outside 1..kMaxScriptGridSide, PushNewGrid has already pushed the empty object.
    if (result == nullptr)
        return 1;
    // The top-left overlap is copied; growing pads with fill, and shrinking crops.
    const int keep = std::min(grid->side, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            result->At(x, y) = x < keep && y < keep ? grid->At(x, y) : fill;
    return 1;
}

int lua_GridResize(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int n = luaL_checknumber(L, 2);
    return PushGrid(L, n >= 1 && n <= kMaxScriptGridSide ? Grid::Resize(grid, n) : nullptr);
}

int lua_GridResizeNoInterpolation(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int n = luaL_checknumber(L, 2);
    return PushGrid(L, n >= 1 && n <= kMaxScriptGridSide ? Grid::ResizeNoInterpolation(grid, n) : nullptr);
}

int lua_GridLevel(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float fraction = Arg(L, 2);
    float level;
    // Two arguments use the whole-grid form; otherwise both bounds, at arguments 3 and 4, are
    // required.
    if (lua_gettop(L) == 2)
        level = Grid::Level(grid, fraction);
    else
        level = Grid::Level(grid, fraction, Arg(L, 3), Arg(L, 4));
    lua_pushnumber(L, GridToScript(level));
    return 1;
}

int lua_GridBlur(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    if (lua_gettop(L) == 2)
        return PushGrid(L, Grid::Blur(grid, int(luaL_checknumber(L, 2))));
    const Grid* weights = lua_CheckGridSide(L, 2, grid->side);
    return PushGrid(L, Grid::Blur(grid, weights, int(luaL_checknumber(L, 3))));
}

int lua_GridBlurInplace(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    const int r = luaL_checknumber(L, 2);
    // A radius of 0 or less leaves the grid unchanged.
    if (r > 0)
        Grid::BlurInplace(grid, r);
    lua_pushvalue(L, 1);
    return 1;
}

int lua_GridSlope(lua_State* L)
{
    return PushGrid(L, Grid::Slope(*lua_CheckGrid(L, 1)));
}

int lua_Orientation(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    return PushGrid(L, Grid::Orientation(grid, int(luaL_checknumber(L, 2))));
}

int lua_CalculateProximity(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float t = Arg(L, 2);
    return PushGrid(L, Grid::CalculateProximity(grid, t, float(int(luaL_checknumber(L, 3)))));
}

int lua_CalculateProximityPrecise(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const float t = Arg(L, 2);
    return PushGrid(L, Grid::CalculateProximityPrecise(grid, t, float(int(luaL_checknumber(L, 3)))));
}

int lua_GridConvolve(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const Grid* kernel = *lua_CheckGrid(L, 2);
    // Any argument count other than two requires a mask with the grid's side.
    const Grid* mask = lua_gettop(L) != 2 ? lua_CheckGridSide(L, 3, grid->side) : nullptr;
    const int s = grid->side, m = kernel->side;
    Grid* result = PushNewGrid(L, s);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
        {
            if (mask != nullptr && !(mask->At(x, y) > 0.0f))
                continue;
            float sum = 0.0f;
            // The kernel is anchored at its top-left corner, not centred, and reads wrap
            // cyclically: with side 4, x 3 and kx 2 read column 1. Masked-out cells stay 0.
            for (int ky = 0; ky < m; ++ky)
                for (int kx = 0; kx < m; ++kx)
                    sum += grid->At(int((int64_t(x) + kx) % s), int((int64_t(y) + ky) % s)) * kernel->At(kx, ky);
            result->At(x, y) = sum;
        }
    return 1;
}

int lua_GridDistanceTransform(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    const int s = grid->side;
    Grid* d = Grid::Create(s, false);
    // The first row and column start at 4 * side and are not visited by the forward pass.
    const float big = float(s) * 4.0f;
    for (int x = 0; x < s; ++x)
        d->At(x, 0) = big;
    for (int y = 0; y < s; ++y)
        d->At(0, y) = big;
    // The forward pass runs from the top-left: nonzero cells become 0, and others take the least
    // of left, above and above-left plus the step cost. A straight step costs 2 and a diagonal
    // 2.828427, twice √2, so values come out at twice the chamfer distance in cells.
    for (int y = 1; y < s; ++y)
        for (int x = 1; x < s; ++x)
            d->At(x, y) = grid->At(x, y) != 0.0f
                              ? 0.0f
                              : std::min({d->At(x - 1, y) + 2.0f, d->At(x, y - 1) + 2.0f,
                                          d->At(x - 1, y - 1) + 2.828427f});
    // The backward pass from the bottom-right refines cells with their right, below and
    // below-right neighbours; it starts at side - 2, so the last row and column keep their forward
    // values.
    for (int y = s - 2; y >= 0; --y)
        for (int x = s - 2; x >= 0; --x)
            d->At(x, y) = grid->At(x, y) != 0.0f
                              ? 0.0f
                              : std::min({d->At(x, y), d->At(x + 1, y) + 2.0f, d->At(x, y + 1) + 2.0f,
                                          d->At(x + 1, y + 1) + 2.828427f});
    d->At(s - 1, 0) = 0.0f;
    // The computed cells replace the argument's cells, and the argument itself is returned.
    Grid::TakeCells(grid, d);
    lua_pushvalue(L, 1);
    return 1;
}

int lua_GridAddCircle(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    int value = 0, inner = 0, outer = 0, cell = 0, low = 0, high = 0;
    YOK::Point centre;
    // Arguments after the grid are value, centre point, inner and outer radius, cell size, low and
    // high; a bad one is reported and no values are returned.
    if (!ReadStamp(L, false, value, centre, inner, outer, cell, low, high) || !CheckCellSize(L, cell))
        return 0;
    YOK::Point stretch;
    const YOK::Point* scale = nullptr;
    // An optional point at argument 9 is passed as the stretch; nil or a missing argument passes
    // null.
    if (lua_gettop(L) >= 9 && !lua_isnil(L, 9))
    {
        stretch = *lua_CheckPoint(L, 9, true);
        scale = &stretch;
    }
    float lo = GridFromScript(low), hi = GridFromScript(high);
    GridCircle(grid, GridFromScript(value), centre, inner, outer, cell, lo, hi, scale, AddValueToGrid);
    // low and high are returned after the stamp, converted back to script scale.
    lua_pushnumber(L, GridToScript(lo));
    lua_pushnumber(L, GridToScript(hi));
    return 2;
}

int lua_GridSetMaxCircle(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    int value = 0, radius = 0, cell = 0, low = 0, high = 0;
    YOK::Point centre;
    if (!ReadStamp(L, false, value, centre, radius, cell, low, high) || !CheckCellSize(L, cell))
        return 0;
    float lo = GridFromScript(low), hi = GridFromScript(high);
    Grid::SetMax(grid, GridFromScript(value), centre, radius, cell, lo, hi);
    lua_pushnumber(L, GridToScript(lo));
    lua_pushnumber(L, GridToScript(hi));
    return 2;
}

int lua_GridClampMaxCircle(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    int value = 0, radius = 0, cell = 0;
    YOK::Point centre;
    if (ReadStamp(L, false, value, centre, radius, cell) && CheckCellSize(L, cell))
        Grid::ClampMaxValue(grid, GridFromScript(value), centre, radius, cell);
    return 0;
}

int lua_GridSetCircle(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    int value = 0, radius = 0, cell = 0;
    YOK::Point centre;
    if (ReadStamp(L, false, value, centre, radius, cell) && CheckCellSize(L, cell))
        Grid::SetValue(grid, GridFromScript(value), centre, radius, cell);
    return 0;
}

int lua_GridAddEllipse(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    int value = 0, angle = 0, a = 0, b = 0, ignored = 0, cell = 0;
    YOK::Point centre;
    // The only stamp that passes true for the count check.
    if (ReadStamp(L, true, value, centre, angle, a, b, ignored, cell) && CheckCellSize(L, cell))
        Grid::Add(grid, GridFromScript(value), centre, angle, a, b, ignored, cell);
    return 0;
}

} // namespace ZEK
