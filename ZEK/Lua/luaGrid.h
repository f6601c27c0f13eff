#pragma once

// The grid script type "ZEK.grid": a userdata of one Grid pointer (null for the empty object), its method table,
// its globals and the collection rule that bounds grid memory.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class Grid;

// Largest side a script may ask for; other sides give the empty grid object.
inline constexpr int kMaxScriptGridSide = 16384;

// Pushes a new grid object and applies the collection rule; the caller fills the slot at once.
Grid** CreateGridUserData(lua_State* L);
// Pushes a new object holding grid (null: the empty object); 1.
int PushGrid(lua_State* L, Grid* grid);
// Pushes the empty object when side is outside 1..kMaxScriptGridSide, else a new zero-filled grid; the grid or null.
Grid* PushNewGrid(lua_State* L, int side);
// Raises "'grid' expected" or "'grid' data is empty" for the argument.
Grid** lua_CheckGrid(lua_State* L, int index);
// The grid at the index with cells, or null; never raises.
Grid* lua_ToGrid(lua_State* L, int index);
// lua_CheckGrid, then raises message unless the grid has the given side.
Grid* lua_CheckGridSide(lua_State* L, int index, int side, const char* message = "given grids with different sizes");

// Scaled script value of a grid value: toward zero, saturating, not-a-number 0.
int GridToScript(float value);
float GridFromScript(int value);

void DeclareGridStatsVars();
void lua_RegisterGridType(lua_State* L);
void lua_GridRegisterGlobals(lua_State* L);

// Grid area analysis.
int lua_GetContiniousMask(lua_State* L);
int lua_GetContiniousMask8dir(lua_State* L);
int lua_CutArea(lua_State* L);
int lua_CutAreaFast(lua_State* L);
int lua_GridMinMax(lua_State* L);
int lua_GridGetMaxMask(lua_State* L);
int lua_GridGetBounds(lua_State* L);
int lua_GetMidPt(lua_State* L);
int lua_GetClosestSL(lua_State* L);
int lua_GetMaxLocation(lua_State* L);
int lua_MaskLevel(lua_State* L);
int lua_Outline(lua_State* L);
int lua_Floodfill(lua_State* L);
int lua_Frame(lua_State* L);
int lua_GridMaxIdx(lua_State* L);
int lua_GridMax(lua_State* L);
int lua_GridMin(lua_State* L);

// Grid arithmetic, filters and stamps.
int lua_GridResize(lua_State* L);
int lua_GridResizeNoInterpolation(lua_State* L);
int lua_GridAdd(lua_State* L);
int lua_GridMul(lua_State* L);
int lua_GridSub(lua_State* L);
int lua_GridDiv(lua_State* L);
int lua_GridNegate(lua_State* L);
int lua_GridMulDiv(lua_State* L);
int lua_GridAddAngle(lua_State* L);
int lua_GridAddCircle(lua_State* L);
int lua_GridAddEllipse(lua_State* L);
int lua_GridSetMaxCircle(lua_State* L);
int lua_GridClampMaxCircle(lua_State* L);
int lua_GridSetCircle(lua_State* L);
int lua_GridClamp(lua_State* L);
int lua_GridBand(lua_State* L);
int lua_GridMask(lua_State* L);
int lua_GridNormalize(lua_State* L);
int lua_GridLog(lua_State* L);
int lua_GridExp(lua_State* L);
int lua_GridPow(lua_State* L);
int lua_GridOffset(lua_State* L);
int lua_GridExtend(lua_State* L);
int lua_GridLevel(lua_State* L);
int lua_GridBlur(lua_State* L);
int lua_GridAtan(lua_State* L);
int lua_GridConvolve(lua_State* L);
int lua_GridInvert(lua_State* L);
int lua_GridOneMinus(lua_State* L);
int lua_GridSlope(lua_State* L);
int lua_GridAbs(lua_State* L);
int lua_CalculateProximity(lua_State* L);
int lua_CalculateProximityPrecise(lua_State* L);
int lua_GridDistanceTransform(lua_State* L);
int lua_Orientation(lua_State* L);
int lua_GridAddInplace(lua_State* L);
int lua_GridMulInplace(lua_State* L);
int lua_GridAddMulInplace(lua_State* L);
int lua_GridNormalizeInplace(lua_State* L);
int lua_GridBlurInplace(lua_State* L);
int lua_GridInvertInplace(lua_State* L);
int lua_GridClampInplace(lua_State* L);
int lua_GridMulDivInplace(lua_State* L);
int lua_GridMaskInplace(lua_State* L);
int lua_GridAtan2(lua_State* L);

// Grids from and to the terrain.
int lua_GridSetHeigth(lua_State* L);
int lua_GridSetTerrainType(lua_State* L);
int lua_GridSetOceanWater(lua_State* L);
int lua_GetHeightGrid(lua_State* L);
int lua_GetTerrainGrid(lua_State* L);
int lua_GridWaterMask(lua_State* L);
int lua_GridOceanWaterMask(lua_State* L);
int l_GetPassGrid(lua_State* L);

int l_DumpGridsAlive(lua_State* L);

} // namespace ZEK
