#pragma once

// The construction engine variables (const.*) and the enum-flag and presence constants given to the scripts.

#include "luaVars.h"

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

extern LuaInt constPlaceMaxHeightDiversion;
extern LuaInt constPlaceBlurRadius;
extern LuaInt constPlaceNeightboursTiles;
extern LuaInt constPlaceBlockedTolerance;
extern LuaInt constPlaceBlockedToleranceEntrnaces;
extern LuaInt constRoadBlurRadius;
extern LuaInt constRoadSmoothStep;
extern LuaInt constRoadMaxSlopeAngle;
extern LuaInt constRoadMaxTiltAngle;
extern LuaInt constTerrainTypeCheckTolerance;
extern LuaInt constUnitsPlaceBorder;
extern LuaInt constRoadHeight; // const.RoadWidth
extern LuaInt constEdgeSnapDistance;
extern LuaInt constPlaceBorder;
extern LuaInt constPlaceToleranceZ;
extern LuaInt constPlacePlatformToleranceZ;

inline constexpr uint32_t efUnderConstructionForbid = 0x400000;
inline constexpr uint32_t efUnderConstructionRemove = 0x800000;
inline constexpr uint32_t efGroupMask = 0xFF020400u; // efGroup1 to efGroup10

// Registers the enum flags, the presence constants and the persistence reference table; adds the group flags
// to the flags classes fix for their objects.
void LuaRegisterFlags(lua_State* L);

} // namespace ZEK
