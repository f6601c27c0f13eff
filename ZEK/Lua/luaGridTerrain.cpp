// Grids read from the current realm's terrain and written back into it.

#include "luaGrid.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekGrid.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstdint>

// Exposes the current realm's terrain to scripts as square grids and writes grids back into it.
// Each reader fetches CurrentTerrain, hands PushGrid a null grid when there is none, and otherwise
// fills a grid from PushNewGrid row by row. The water masks go through SampleMask, which walks a
// square lattice and calls a per-point sampler; the plain water mask compares ground and water
// heights with GridInterpolate. Writers validate their grid arguments before touching the terrain.
extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// The terrain's vertex-square counts along x and y (X / 200 and Y / 200).
int SquaresX(const Terrain* t)
{
    // std::max keeps a negative size from giving a negative count; for example, a size of 6400
    // gives 32 squares.
    return std::max(0, t->GetSizeX() / 200);
}
int SquaresY(const Terrain* t)
{
    return std::max(0, t->GetSizeY() / 200);
}

// Triangle interpolation of a map with lattice spacing s and the given vertex counts.
unsigned short GridInterpolate(const unsigned short* map, int pitch, int columns, int rows, int s, int x,
                               int y)
{
    // Past the last lattice square, the point is pinned to the far edge of the last square
    // (fraction s). With fewer than two columns or rows, cx or cy goes negative and the result is
    // 0.
    int cx = x / s, fx = x % s, cy = y / s, fy = y % s;
    if (cx >= columns - 1)
    {
        cx = columns - 2;
        fx = s;
    }
    if (cy >= rows - 1)
    {
        cy = rows - 2;
        fy = s;
    }
    if (cx < 0 || cy < 0)
        return 0;
    // int64_t keeps products such as 65535 * s from overflowing int.
    auto h = [&](int c, int r) { return int64_t(map[size_t(r) * size_t(pitch) + size_t(c)]); };
    int64_t v;
    // Each square is split along its diagonal from (cx, cy) to (cx+1, cy+1), and the three weights
    // always sum to s. For example, with s=200, fx=50 and fy=150 the else branch gives (h00*50 +
    // h11*50 + h01*100)/200.
    if (fx > fy)
        v = (h(cx + 1, cy + 1) * fy + h(cx, cy) * (s - fx) + h(cx + 1, cy) * (fx - fy)) / s;
    else
        v = (h(cx, cy) * (s - fy) + h(cx + 1, cy + 1) * fx + h(cx, cy + 1) * (fy - fx)) / s;
    return static_cast<unsigned short>(v);
}

// The sample lattice of the water and ocean masks: side and step from the optional first argument.
template <class F> int SampleMask(lua_State* L, F sample)
{
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return PushGrid(L, nullptr);
    // With no number argument, n is the shorter side / 200 at step 200. With a, the lattice is a
    // by a at step m / a; for example, m=6400 and a=16 give 16 points at step 400.
    const int a = lua_isnumber(L, 1) ? int(lua_tonumber(L, 1)) : 0;
    const int m = std::min(terrain->GetSizeX(), terrain->GetSizeY());
    const int n = a != 0 ? a : m / 200;
    const int step = a != 0 ? m / a : 200;
    Grid* grid = PushNewGrid(L, n);
    if (grid == nullptr)
        return 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            grid->At(j, i) = sample(*terrain, int(int64_t(j) * step), int(int64_t(i) * step));
    return 1;
}

} // namespace

int lua_GetHeightGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return PushGrid(L, nullptr);
    const int sx = SquaresX(terrain), sy = SquaresY(terrain);
    // The side is the larger square count so a non-square terrain fits. Cells past the shorter
    // dimension keep whatever PushNewGrid put there.
    Grid* grid = PushNewGrid(L, std::max(sx, sy));
    if (grid == nullptr)
        return 1;
    const unsigned short* heights = terrain->GetHeightMap();
    const size_t pitch = size_t(terrain->GetWidth());
    for (int r = 0; r < std::min(sy, grid->side); ++r)
        for (int c = 0; c < std::min(sx, grid->side); ++c)
            grid->At(c, r) = float(heights[size_t(r) * pitch + size_t(c)]) * 100.0f;
    return 1;
}

int lua_GetTerrainGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return PushGrid(L, nullptr);
    const int sx = SquaresX(terrain), sy = SquaresY(terrain);
    Grid* grid = PushNewGrid(L, std::max(sx, sy));
    if (grid == nullptr)
        return 1;
    const unsigned char* types = terrain->GetTypeMap();
    const size_t pitch = size_t(terrain->GetCellsX());
    // The loops are bounded by both the square counts and the type map's cell counts, so neither
    // source is read past its end.
    for (int r = 0; r < std::min(sy, terrain->GetCellsY()); ++r)
        for (int c = 0; c < std::min(sx, terrain->GetCellsX()); ++c)
            grid->At(c, r) = GridFromScript(types[size_t(r) * pitch + size_t(c)]);
    return 1;
}

int lua_GridWaterMask(lua_State* L)
{
    return SampleMask(L, [](Terrain& t, int x, int y) {
        x = std::clamp(x, 0, std::max(0, t.GetSizeX() - 1));
        y = std::clamp(y, 0, std::max(0, t.GetSizeY() - 1));
        // The x and y coordinates are clamped into the terrain first. Ground uses the visible
        // height lattice at spacing 200, and water uses its own lattice at spacing 800.
        const unsigned short ground =
            GridInterpolate(t.GetVisibleHeightMap(), t.GetWidth(), t.GetWidth(), t.GetHeight(), 200, x, y);
        const unsigned short water =
            GridInterpolate(t.GetWaterMap(), t.GetWaterW(), t.GetWaterW(), t.GetWaterH(), 800, x, y);
        return ground < water ? 1024.0f : 0.0f;
    });
}

int lua_GridOceanWaterMask(lua_State* L)
{
    return SampleMask(L, [](Terrain& t, int x, int y) { return t.GetOceanWaterPoint(x, y) ? 1.0f : 0.0f; });
}

int l_GetPassGrid(lua_State* L)
{
    YOK::Point p;
    int size = 0, pathClass = 0;
    // The arguments are a point, a window size and a path class, in that order.
    TLuaParams<YOK::Point, int, int> params(L, p, size, pathClass);
    Terrain* terrain = CurrentTerrain();
    // Bad arguments are reported and a missing terrain is not, but both return false instead of a
    // grid.
    if (!params.IsOK() || terrain == nullptr)
    {
        if (!params.IsOK())
            LuaError(L, params.GetError(), 1);
        lua_pushboolean(L, false);
        return 1;
    }
    const int cx = p.x / 50, cy = p.y / 50;
    // Pass cells are 50 units wide. For example, size 500 gives an 11 by 11 window whose origin is
    // n / 2 = 5 cells before the centre cell.
    const int n = size / 50 + 1;
    Grid* grid = PushNewGrid(L, n);
    if (grid == nullptr)
        return 1;
    // Cells keep their window positions, also where the window is clipped at the terrain's edge.
    const int64_t x0 = int64_t(cx) - n / 2, y0 = int64_t(cy) - n / 2;
    // For example, p.x=100 gives cx=2 and x0=-3, so c0 is 0 and pass column 0 lands in grid column
    // 3. Clipped cells are never written.
    const int64_t c0 = std::max<int64_t>(x0, 0), c1 = std::min<int64_t>(x0 + n, terrain->GetPassW());
    const int64_t r0 = std::max<int64_t>(y0, 0), r1 = std::min<int64_t>(y0 + n, terrain->GetPassH());
    for (int64_t row = r0; row < r1; ++row)
        for (int64_t col = c0; col < c1; ++col)
            grid->At(int(col - x0), int(row - y0)) =
                terrain->IsPassableGrid(int(col), int(row), pathClass) ? 1.0f : 0.0f;
    return 1;
}

int lua_GridSetHeigth(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    // The cap is read only when exactly two arguments are given and the second is a number;
    // otherwise it is -1.
    const int max = lua_gettop(L) == 2 && lua_isnumber(L, 2) ? int(lua_tonumber(L, 2)) : -1;
    Grid::SetHeight(grid, max);
    return 0;
}

int lua_GridSetTerrainType(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    // The arguments are the mask grid, then either a type number or a grid of the same side, then
    // a threshold. All of them are checked before the terrain is looked up, so bad arguments raise
    // even with no terrain.
    const float threshold = GridFromScript(luaL_checknumber(L, 3));
    const bool numberForm = lua_isnumber(L, 2);
    const int type = numberForm ? int(lua_tonumber(L, 2)) : 0;
    const Grid* types = numberForm ? nullptr : lua_CheckGridSide(L, 2, grid->side);
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return 0;
    unsigned char* map = terrain->GetTypeMap();
    unsigned char* visible = terrain->GetVisibleTypeMap();
    const size_t pitch = size_t(terrain->GetCellsX());
    const int rows = std::min({grid->side, SquaresY(terrain), terrain->GetCellsY()});
    const int columns = std::min({grid->side, SquaresX(terrain), terrain->GetCellsX()});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Written as a negated comparison, so a NaN mask value is skipped too.
            if (!(grid->At(c, r) > threshold))
                continue;
            // In grid form, the cell value is scaled by 1024 and truncated with saturation, and
            // only its low 8 bits are stored in both the type map and the visible type map.
            const int t = numberForm ? type : GridTruncSat(double(types->At(c, r)) * 1024.0);
            map[size_t(r) * pitch + size_t(c)] = static_cast<unsigned char>(t & 0xFF);
            visible[size_t(r) * pitch + size_t(c)] = static_cast<unsigned char>(t & 0xFF);
        }
    const int X = terrain->GetSizeX(), Y = terrain->GetSizeY();
    // The whole terrain is invalidated; in number form, the box's far corner is one unit short in
    // each direction.
    const int reach = numberForm ? -1 : 0;
    terrain->InvalidateBoxType(
        YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(X + reach, Y + reach, YOK::kUnsetZ)));
    return 0;
}

int lua_GridSetOceanWater(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    Terrain* terrain = CurrentTerrain();
    // The grid side must equal the terrain's Y size / 800. A missing terrain and a refusal by
    // SetOceanWater are reported with the same message.
    if (terrain == nullptr || grid->side != terrain->GetSizeY() / 800 ||
        !terrain->SetOceanWater(grid->cells, grid->side, grid->side))
        LuaError(L, "Grid size doesn't match terrain size", 1);
    return 0;
}

} // namespace ZEK
