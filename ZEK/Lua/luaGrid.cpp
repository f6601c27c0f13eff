/*
 * Lua bindings for Grid objects. Each script grid is a userdata holding one Grid pointer, which
 * may be null, under the "ZEK.grid" metatable. Its methods come from grid_m through __index, and
 * the global constructors come from lua_GridRegisterGlobals. Cell floats reach scripts as
 * fixed-point integers scaled by 1024, through GridToScript and GridFromScript. Every userdata
 * creation advances a counter that can force a full Lua collection. The "links" reader is
 * installed so other modules can check grids without raising errors.
 */
#include "luaGrid.h"

#include "LuaCTypes.h"
#include "crDtmMemory.h"
#include "dtBase64.h"
#include "luaGameLinks.h"
#include "luaPoint.h"
#include "luaVars.h"
#include "zekGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Metatable name shared by the type check in ToSlot and by registration; a userdata with any other
// metatable is not a grid.
constexpr const char* kGridMeta = "ZEK.grid";

// The script variable is created on first call with 64 as its value; it is the number of creations
// allowed between forced collections.
LuaInt& CollectCounterVar()
{
    static LuaInt s_var("GridStats.CollectCounter", 64);
    return s_var;
}

LuaInt& MemoryLimitVar()
{
    static LuaInt s_var("GridStats.MemoryLimit", 0);
    return s_var;
}

// Grid objects created since the last forced collection.
int s_creationCounter = 0;

// Null means the value is not a grid userdata. A non-null slot may still hold a null pointer or a
// grid without cells.
Grid** ToSlot(lua_State* L, int index)
{
    return static_cast<Grid**>(LuaCheckUserdata(L, index, kGridMeta));
}

bool ValidSide(int side)
{
    return side >= 1 && side <= kMaxScriptGridSide;
}

// The number is truncated toward zero on conversion, so 3.9 reads as 3.
int CheckInt(lua_State* L, int index)
{
    return luaL_checknumber(L, index);
}

int lua_IsGrid(lua_State* L)
{
    // True even for a grid whose pointer is null or whose cells were freed, because only the
    // metatable is tested.
    lua_pushboolean(L, ToSlot(L, 1) != nullptr);
    return 1;
}

// Rows missing from the table, or rows that are not tables, leave their cells untouched;
// non-number entries write 0. With rowsOuter, the outer key is the second At coordinate; otherwise
// it is the first. Each read value is popped before the next, so the stack stays balanced.
void FillRows(lua_State* L, Grid* grid, int tableIndex, bool rowsOuter)
{
    for (int outer = 0; outer < grid->side; ++outer)
    {
        lua_rawgeti(L, tableIndex, outer + 1);
        if (lua_istable(L, -1))
            for (int inner = 0; inner < grid->side; ++inner)
            {
                lua_rawgeti(L, -1, inner + 1);
                const float v = lua_isnumber(L, -1) ? GridFromScript(lua_tonumber(L, -1)) : 0.0f;
                lua_pop(L, 1);
                if (rowsOuter)
                    grid->At(inner, outer) = v;
                else
                    grid->At(outer, inner) = v;
            }
        lua_pop(L, 1);
    }
}

int lua_GridCreate(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n == 1)
    {
        // A single argument is the side. An invalid or non-number side still pushes a grid
        // userdata, with a null pointer that later checks reject.
        PushNewGrid(L, lua_isnumber(L, 1) ? int(lua_tonumber(L, 1)) : 0);
        return 1;
    }
    // Other argument counts push nil instead of raising an error.
    if (n != 2)
    {
        lua_pushnil(L);
        return 1;
    }
    if (lua_istable(L, 2))
    {
        if (!lua_isnumber(L, 1))
            luaL_argerror(L, 1, "'number' expected");
        // The side is checked by PushNewGrid; an invalid side pushes the userdata empty and leaves
        // it unfilled.
        if (Grid* grid = PushNewGrid(L, lua_tonumber(L, 1)))
            FillRows(L, grid, 2, true);
        return 1;
    }
    const int side = lua_isnumber(L, 1) ? int(lua_tonumber(L, 1)) : 0;
    const int seed = lua_isnumber(L, 2) ? int(lua_tonumber(L, 2)) : 0;
    // Two numbers make a noise grid from side and seed. PushGrid takes ownership of the result,
    // and null gives an empty userdata.
    return PushGrid(L, ValidSide(side) ? Grid::CreateNoise(side, seed) : nullptr);
}

int lua_GridScale(lua_State* L)
{
    // The same factor that GridToScript multiplies by.
    lua_pushnumber(L, 1024);
    return 1;
}

int lua_GridNothing(lua_State*)
{
    return 0;
}

int lua_GridUseDtmMemory(lua_State* L)
{
    // Reads the last argument, not the first.
    const bool on = lua_gettop(L) > 0 && lua_toboolean(L, -1);
    // The flag changes only while YOK::DtmMemoryYielded holds; otherwise the call is ignored.
    if (YOK::DtmMemoryYielded())
        Grid::s_bUseDtmMemory = on;
    return 0;
}

int lua_GridSize(lua_State* L)
{
    lua_pushnumber(L, (*lua_CheckGrid(L, 1))->side);
    return 1;
}

int lua_GridGet(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int x = CheckInt(L, 2), y = CheckInt(L, 3);
    if (x < 0 || y < 0 || x >= grid->side || y >= grid->side)
        lua_pushnumber(L, 1024000000);
    else
        lua_pushnumber(L, GridToScript(grid->At(x, y)));
    return 1;
}

int lua_GridSet(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    const int x = CheckInt(L, 2), y = CheckInt(L, 3);
    // The fourth argument is a script fixed-point integer, so 1024 stores 1.0 under the scale.
    Grid::Set(grid, x, y, GridFromScript(CheckInt(L, 4)));
    return 0;
}

int lua_GridSample(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int x = CheckInt(L, 2), y = CheckInt(L, 3);
    // Defaults to the script scale, so an unscaled sample of 0.5 returns 512. The product
    // saturates when truncated.
    const float scale = lua_gettop(L) >= 4 && lua_isnumber(L, 4) ? float(lua_tonumber(L, 4)) : 1024.0f;
    lua_pushnumber(L, GridTruncSat(double(Grid::Sample(grid, x, y) * scale)));
    return 1;
}

int lua_GridSetT(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    if (!lua_istable(L, 2))
        luaL_argerror(L, 2, "'table' expected");
    FillRows(L, grid, 2, false);
    return 0;
}

int lua_GridClone(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const YOK::Point p = *lua_CheckPoint(L, 2, true);
    const int n = CheckInt(L, 3);
    Grid* result = PushNewGrid(L, n);
    // An invalid size still returns the pushed empty userdata.
    if (result == nullptr)
        return 1;
    const int64_t s = grid->side;
    // C++ % keeps the sign of the dividend, so adding s and taking the modulus again wraps
    // negatives. With s = 8, -3 gives 5 and 10 gives 2. The 64-bit sum avoids overflow of p.x + x.
    auto wrap = [s](int64_t v) { return int(((v % s) + s) % s); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            result->At(x, y) = grid->At(wrap(int64_t(p.x) + x), wrap(int64_t(p.y) + y));
    return 1;
}

int lua_GridGetData(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    // Raw native float bytes, count times four, in cell order.
    lua_pushlstring(L, reinterpret_cast<const char*>(grid->cells), grid->count * sizeof(float));
    return 1;
}

int lua_GridSetData(lua_State* L)
{
    Grid* grid = *lua_CheckGrid(L, 1);
    if (lua_istable(L, 2))
    {
        const size_t n = std::min(grid->count, size_t(lua_objlen(L, 2)));
        for (size_t i = 0; i < n; ++i)
        {
            lua_rawgeti(L, 2, int(i + 1));
            // Each number is truncated to an int32, and its bits are stored unchanged as the float
            // cell. Entries beyond the table length or grid count are skipped.
            const int32_t bits = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
            lua_pop(L, 1);
            std::memcpy(&grid->cells[i], &bits, sizeof(bits));
        }
        return 0;
    }
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 2, &length);
    // A string of any other length is ignored without error.
    if (length == grid->count * sizeof(float))
        std::memcpy(grid->cells, bytes, length);
    return 0;
}

int lua_GridGetBinData(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    const int64_t first = CheckInt(L, 2), n = CheckInt(L, 3);
    // Out of range gives the empty text.
    if (first < 0 || n < 0 || uint64_t(first) > grid->count)
    {
        lua_pushstring(L, "");
        return 1;
    }
    // The end is clamped to the cell count, so first equal to count encodes nothing.
    const size_t end = size_t(std::min<uint64_t>(uint64_t(first + n), grid->count));
    std::vector<uint8_t> bytes;
    bytes.reserve((end - size_t(first)) * 4);
    for (size_t i = size_t(first); i < end; ++i)
    {
        // Each cell is scaled by 1000, saturated and written low byte first. For example, 1.5
        // gives 1500, which is the bytes DC 05 00 00.
        const uint32_t v = uint32_t(GridTruncSat(double(grid->cells[i] * 1000.0f)));
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(v >> (8 * b)));
    }
    const std::string text = YOK::Base64::Encode(bytes.data(), uint32_t(bytes.size()), false);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int PushWriteResult(lua_State* L, const char* error)
{
    // No error returns nothing; a failure returns nil plus the message.
    if (error == nullptr)
        return 0;
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

int lua_GridSave(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    return PushWriteResult(L, Grid::Write(grid, luaL_checkstring(L, 2)));
}

int lua_GridSaveColor(lua_State* L)
{
    const Grid* grid = *lua_CheckGrid(L, 1);
    return PushWriteResult(L, Grid::WriteColor(grid, luaL_checkstring(L, 2), 1.0f));
}

int lua_GridFree(lua_State* L)
{
    Grid** slot = ToSlot(L, 1);
    if (slot == nullptr)
        luaL_argerror(L, 1, "'grid' expected");
    // Only the cells are released and the Grid object is kept. Afterwards lua_CheckGrid raises
    // "data is empty", while __gc still deletes the object.
    Grid::ReleaseCells(*slot);
    return 0;
}

int lua_GridDestroy(lua_State* L)
{
    if (Grid** slot = ToSlot(L, 1))
    {
        // Nulling the pointer leaves the userdata in the empty state, so it is not deleted a
        // second time.
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// The links' grid reader: the same checks, reported as null instead of raised.
Grid** LinkCheckGrid(lua_State* L, int index)
{
    Grid** slot = ToSlot(L, index);
    return slot != nullptr && *slot != nullptr && (*slot)->HasCells() ? slot : nullptr;
}

const luaL_Reg grid_m[] = {
    {"resize", lua_GridResize},
    {"resizenointerpolation", lua_GridResizeNoInterpolation},
    {"__add", lua_GridAdd},
    {"__mul", lua_GridMul},
    {"__sub", lua_GridSub},
    {"__div", lua_GridDiv},
    {"__unm", lua_GridNegate},
    {"__gc", lua_GridDestroy},
    {"__call", lua_GridSample},
    {"muldiv", lua_GridMulDiv},
    {"size", lua_GridSize},
    {"write", lua_GridSave},
    {"AddAngle", lua_GridAddAngle},
    {"AddCircle", lua_GridAddCircle},
    {"AddEllipse", lua_GridAddEllipse},
    {"SetMaxCircle", lua_GridSetMaxCircle},
    {"ClampMaxCircle", lua_GridClampMaxCircle},
    {"SetCircle", lua_GridSetCircle},
    {"writecolor", lua_GridSaveColor},
    {"ContiniousMask", lua_GetContiniousMask},
    {"ContiniousMask8dir", lua_GetContiniousMask8dir},
    {"AreaCut", lua_CutArea},
    {"AreaCutFast", lua_CutAreaFast},
    {"clamp", lua_GridClamp},
    {"band", lua_GridBand},
    {"mask", lua_GridMask},
    {"normalize", lua_GridNormalize},
    {"log", lua_GridLog},
    {"exp", lua_GridExp},
    {"power", lua_GridPow},
    {"set", lua_GridSet},
    {"get", lua_GridGet},
    {"sett", lua_GridSetT},
    {"offset", lua_GridOffset},
    {"extend", lua_GridExtend},
    {"level", lua_GridLevel},
    {"blur", lua_GridBlur},
    {"minmax", lua_GridMinMax},
    {"getmaxmask", lua_GridGetMaxMask},
    {"atan", lua_GridAtan},
    {"SetHeight", lua_GridSetHeigth},
    {"SetTerrainType", lua_GridSetTerrainType},
    {"SetOceanWater", lua_GridSetOceanWater},
    {"GetBounds", lua_GridGetBounds},
    {"GetMidPt", lua_GetMidPt},
    {"convolve", lua_GridConvolve},
    {"invert", lua_GridInvert},
    {"oneminus", lua_GridOneMinus},
    {"slope", lua_GridSlope},
    {"abs", lua_GridAbs},
    {"CalculateProximity", lua_CalculateProximity},
    {"CalculateProximityPrecise", lua_CalculateProximityPrecise},
    {"DistanceTransform", lua_GridDistanceTransform},
    {"orientation", lua_Orientation},
    {"clone", lua_GridClone},
    {"GetBinData", lua_GridGetBinData},
    {"GetData", lua_GridGetData},
    {"SetData", lua_GridSetData},
    {"GetClosestSL", lua_GetClosestSL},
    {"GetGlobalMaximumPt", lua_GetMaxLocation},
    {"MaskLevel", lua_MaskLevel},
    {"outline", lua_Outline},
    {"floodfill", lua_Floodfill},
    {"add_i", lua_GridAddInplace},
    {"mul_i", lua_GridMulInplace},
    {"addmul_i", lua_GridAddMulInplace},
    {"normalize_i", lua_GridNormalizeInplace},
    {"blur_i", lua_GridBlurInplace},
    {"invert_i", lua_GridInvertInplace},
    {"clamp_i", lua_GridClampInplace},
    {"muldiv_i", lua_GridMulDivInplace},
    {"mask_i", lua_GridMaskInplace},
    {"frame_i", lua_Frame},
    {"free", lua_GridFree},
    {nullptr, nullptr},
};
// Counts the terminating pair, so adding a method means raising this number.
static_assert(sizeof(grid_m) / sizeof(grid_m[0]) == 75);

} // namespace

int GridToScript(float value)
{
    // Example: 0.5 gives 512. Results beyond the int range saturate instead of wrapping.
    return GridTruncSat(double(value) * 1024.0);
}

float GridFromScript(int value)
{
    return float(value) * Grid::INVSCALE;
}

Grid** CreateGridUserData(lua_State* L)
{
    Grid** slot = static_cast<Grid**>(lua_newuserdata(L, sizeof(Grid*)));
    *slot = nullptr;
    luaL_getmetatable(L, kGridMeta);
    lua_setmetatable(L, -2);
    const int old = s_creationCounter++;
    // The pre-increment value is compared. With the default 64, the 65th creation since the last
    // reset collects, provided grid memory exceeds the limit. The counter restarts only when a
    // collection runs.
    if (old >= CollectCounterVar().m_Value && GridStatsMemory().m_Value > MemoryLimitVar().m_Value)
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        s_creationCounter = 0;
    }
    return slot;
}

int PushGrid(lua_State* L, Grid* grid)
{
    Grid** slot;
    try
    {
        // Creating the userdata can raise through C++ exceptions. The grid is deleted before
        // rethrowing, because no userdata owns it yet.
        slot = CreateGridUserData(L);
    }
    catch (...)
    {
        delete grid;
        throw;
    }
    *slot = grid;
    return 1;
}

Grid* PushNewGrid(lua_State* L, int side)
{
    Grid** slot = CreateGridUserData(L);
    // On an invalid side, the userdata stays on the stack with a null pointer and null is
    // returned.
    if (ValidSide(side))
        *slot = Grid::Create(side, true);
    return *slot;
}

Grid** lua_CheckGrid(lua_State* L, int index)
{
    Grid** slot = ToSlot(L, index);
    if (slot == nullptr)
        luaL_argerror(L, index, "'grid' expected");
    // Catches both a null pointer and cells released by free.
    if (*slot == nullptr || !(*slot)->HasCells())
        luaL_argerror(L, index, "'grid' data is empty");
    return slot;
}

Grid* lua_ToGrid(lua_State* L, int index)
{
    Grid** slot = LinkCheckGrid(L, index);
    return slot != nullptr ? *slot : nullptr;
}

Grid* lua_CheckGridSide(lua_State* L, int index, int side, const char* message)
{
    Grid* grid = *lua_CheckGrid(L, index);
    if (grid->side != side)
        luaL_argerror(L, index, message);
    return grid;
}

void DeclareGridStatsVars()
{
    // Calling each accessor creates its script variable before any grid is made.
    CollectCounterVar();
    GridStatsMemory();
    MemoryLimitVar();
}

int l_DumpGridsAlive(lua_State*)
{
    return 0;
}

void lua_GridRegisterGlobals(lua_State* L)
{
    static const luaL_Reg globals[] = {
        {"IsGrid", lua_IsGrid},
        {"grid", lua_GridCreate},
        {"atan2", lua_GridAtan2},
        {"gridscale", lua_GridScale},
        {"GetHeightGrid", lua_GetHeightGrid},
        {"GetTerrainGrid", lua_GetTerrainGrid},
        {"GetWaterMaskGrid", lua_GridWaterMask},
        {"GetOceanWaterMaskGrid", lua_GridOceanWaterMask},
        {"getmaxidx", lua_GridMaxIdx},
        {"max", lua_GridMax},
        {"min", lua_GridMin},
        {"GetPassGrid", l_GetPassGrid},
        {"GridStatsGet", lua_GridNothing},
        {"GridStatsReset", lua_GridNothing},
        {"GridUseDtmMemory", lua_GridUseDtmMemory},
        {"GridStatsDumpAlive", l_DumpGridsAlive},
    };
    for (const luaL_Reg& entry : globals)
    {
        lua_pushcfunction(L, entry.func);
        lua_setglobal(L, entry.name);
    }
}

void lua_RegisterGridType(lua_State* L)
{
    DeclareGridStatsVars();
    s_creationCounter = 0;
    GetLuaGameLinks().checkGrid = LinkCheckGrid;
    luaL_newmetatable(L, kGridMeta);
    // __index is set to the metatable itself, so method lookups on a grid find the grid_m
    // functions stored in it.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // With no library name, grid_m goes into the metatable on the stack top, and that metatable is
    // left on the stack.
    luaL_openlib(L, nullptr, grid_m, 0);
    lua_GridRegisterGlobals(L);
}

} // namespace ZEK
