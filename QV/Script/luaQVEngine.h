#pragma once

// The renderer's script functions: the global functions (captures, device queries, debug vectors, influence
// overlays, entity files, road and spline queries), the table "DSG" of debug graphs and the object methods of
// "g_CObjectFuncs".

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

#include "crPoint.h"

#include <vector>

#include <string>

namespace ZEK
{
class GameObject;
class Terrain;
}

namespace QV
{

class IRoadSystem;

// The object's area cylinder ("radius" member, g_uiAreaCylinderHeight) holds the point; the rim is outside.
bool IsInsideObjCylinder(const ZEK::GameObject* object, const YOK::Point& point);

// Registers the three tables; called once by the script-system initialisation.
void LuaRegisterQVEngineFuncs(lua_State* L);

// The loaded realm's road system, null when it has none; unless a source is set, the session realm's.
using RoadSystemSource = IRoadSystem* (*)();
void SetRoadSystemSource(RoadSystemSource source);
IRoadSystem* GetRealmRoadSystem();

// Fills the renderer's entries of the engine's script links (shadow bias, sky sprites, post-processing
// predicates); LuaRegisterQVEngineFuncs does it too.
void InstallRenderScriptLinks();

// Breadth-first search over joined segments from start to goal, marking segments with id (user value 1) and
// their predecessor (user value 2); the blocked objects are marked first. path (when given) receives start to goal.
bool RoadFindPath(IRoadSystem& rs, int id, ZEK::GameObject* start, ZEK::GameObject* goal, ZEK::GameObject* blocked,
                  const std::vector<ZEK::GameObject*>& blockedList, std::vector<ZEK::GameObject*>* path);

// The grass report of "QV_Test": summary lines, the per-material distribution (and the process-wide one with
// globalToo), and the busiest windows of (2 radius + 1)² patches.
std::vector<std::string> GrassReport(ZEK::Terrain& terrain, bool globalToo, int radius);

// Registration parts of the road and spline queries (luaQVRoads.cpp).
extern const luaL_Reg kRoadGlobalFuncs[];
extern const luaL_Reg kRoadObjectFuncs[];

} // namespace QV
