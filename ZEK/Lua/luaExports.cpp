/*
 * Collects the engine's script functions into null-terminated luaL_Reg tables and installs them
 * into a Lua state in two phases. LuaLoadExportsForGlobalLua adds the functions that need no
 * running game, the "Utf8" table and the global constants. LuaLoadExportsForGameLua adds the game,
 * environment, engine and view functions and creates the metatable for best-direction workers.
 * Most tables are registered into the globals table with a null library name, so their entries
 * become plain globals. A name found in a later table replaces the same name from an earlier one,
 * because luaL_register simply assigns fields.
 */
#include "luaExports.h"

#include "luaBase.h"
#include "luaBestDir.h"
#include "luaEngineExports.h"
#include "luaEnvironmentExports.h"
#include "luaExportsSession.h"
#include "luaIntersect.h"
#include "luaPlatformExports.h"
#include "luaPoly2D.h"
#include "luaServiceExports.h"
#include "luaSystemExports.h"
#include "luaTexturePrefetch.h"
#include "luaViewExports.h"
#include "luaWorldExports.h"
#include "luaWorldQueries.h"

namespace ZEK
{

// The functions of each table join as their topics are built.
const luaL_Reg GlobalExportFunc[] = {
    // worlds, realms, saving, loading, render modes, world change and quit
    {"ListWorlds", l_ListWorlds},
    {"ListRealms", l_ListRealms},
    {"GetRealmFilesName", l_GetRealmFilesName},
    {"SaveGame", l_SaveGame},
    {"LoadGame", l_LoadGame},
    {"IsGameLoading", l_IsGameLoading},
    {"IsGameSaving", l_IsGameSaving},
    {"IsSettingNewTerrain", l_IsSettingNewTerrain},
    {"LastSaveError", l_LastSaveError},
    {"OpenAndMountSaveFile", l_OpenAndMountSaveFile},
    {"UnmountSaveFile", l_UnmountSaveFile},
    {"SetRenderMode", l_SetRenderMode},
    {"RenderFrame", l_RenderFrame},
    {"EngineChangeWorld", l_EngineChangeWorld},
    {"IsChangingWorld", l_IsChangingWorld},
    {"quit", l_quit},
    {"IsQuitInProcess", l_IsQuitInProcess},
    // registry, protected call, exclusive or
    {"RegistryRead", l_RegistryRead},
    {"RegistryWrite", l_RegistryWrite},
    {"procall", l_procall},
    {"xor", l_xor},
    {"InitRenderEngine", l_InitRenderEngine},
    {"CopyToClipboard", l_CopyToClipboard},
    {"GetFromClipboard", l_GetFromClipboard},
    {"GetLogFile", l_GetLogFile},
    {"FlushLogFile", l_FlushLogFile},
    {"IsErrorRaised", l_IsErrorRaised},
    {"DebugPrint", l_DebugPrint},
    {"GetAppName", l_GetAppName},
    {"GetExecName", l_GetExecName},
    {"GetExecDirectory", l_GetExecDirectory},
    {"IsDebuggerPresent", l_IsDebuggerPresent},
    {"DumpMemStats", l_DumpMemStats},
    {"AllocALot", l_AllocALot},
    {"SetupDirectories", l_SetupDirectories},
    {"OpenBrowseDialog", l_OpenBrowseDialog},
    {"SaveBrowseDialog", l_SaveBrowseDialog},
    // bug reports, downloads, table sizes
    {"ReportBugBegin", l_ReportBugBegin},
    {"ReportBetaBugBegin", l_ReportBetaBugBegin},
    {"ReportBugStatus", l_ReportBugStatus},
    {"ReportBugEnd", l_ReportBugEnd},
    {"DownloadBegin", l_DownloadBegin},
    {"DownloadStatus", l_DownloadStatus},
    {"DownloadSize", l_DownloadSize},
    {"DownloadEnd", l_DownloadEnd},
    {"gettablesizes", l_gettablesizes},
    {"OpenAddress", l_OpenAddress},
    {"MemCheckpoint", l_MemCheckpoint},
    {"dbgMemoryAllocationTest", l_MemCheckpoint},
    {"Version", l_Version},
    {"AddSkySprite", l_AddSkySprite},
    {"RemoveSkySprite", l_RemoveSkySprite},
    {"ClearSkySprites", l_ClearSkySprites},
    // Intersections
    {"IntersectRayWithBox", l_IntersectRayWithBox},
    {"DistSegmentToPt2D2", l_DistSegmentToPt2D2},
    {"ClosestPtPointRay", l_ClosestPtPointRay},
    {"ClosestPtPointSegment", l_ClosestPtPointSegment},
    {"IntersectLineWithLine2D", l_IntersectLineWithLine2D},
    {"IntersectSegmentWithSegment2D", l_IntersectSegmentWithSegment2D},
    {"DistSegmentToSegment2D", l_DistSegmentToSegment2D},
    {"IntersectRayWithSegment2D", l_IntersectRayWithSegment2D},
    {"IntersectLineWithCircle2D", l_IntersectLineWithCircle2D},
    {"IntersectSegmentWithCircle2D", l_IntersectSegmentWithCircle2D},
    {"IntersectPolyWithCircle2D", l_IntersectPolyWithCircle2D},
    {"IntersectPolyWithPoly2D", l_IntersectPolyWithPoly2D},
    {"BoundSegmentInBox", l_BoundSegmentInBox},
    {"IntersectSegmentCylinder", l_IntersectSegmentCylinder},
    {"GetSurfaces", l_GetSurfaces},
    {"IntersectRayWithObstacles", l_IntersectRayWithObstacles},
    {"IntersectRayWithScafHeight", l_IntersectRayWithScafHeight},
    {nullptr, nullptr}};
// Installed as the global table "Utf8", so scripts call these functions as Utf8.len and so on.
const luaL_Reg Utf8Func[] = {
    {"len", l_Utf8len},
    {"Advance", l_Utf8Advance},
    {"GetCharPos", l_Utf8GetCharPos},
    {"IsAlpha", l_Utf8IsAlpha},
    {nullptr, nullptr}};
// Installed straight into the globals rather than as a table of its own.
const luaL_Reg FSToolsFunc[] = {
    {"SplitPath", l_SplitPath},
    {"IsFolderUnpacked", l_IsFolderUnpacked},
    {"IsFolderSynched", l_IsFolderSynched},
    {nullptr, nullptr}};
// Registered only by LuaLoadExportsForGameLua, next to the environment, engine and view game
// tables.
const luaL_Reg GameExportFunc[] = {
    // game speed, time factors, diplomacy and duplicate cleaning
    {"GameSpeedUp", l_GameSpeedUp},
    {"GameSpeedDown", l_GameSpeedDown},
    {"ToggleHighSpeed", l_ToggleHighSpeed},
    {"ToggleSpeed", l_ToggleSpeed},
    {"GetTimeFactor", l_GetTimeFactor},
    {"SetTimeFactor", l_SetTimeFactor},
    {"GetAnimTimeFactor", l_GetAnimTimeFactor},
    {"SetAnimTimeFactor", l_SetAnimTimeFactor},
    {"GetEnemies", l_GetEnemies},
    {"PlayerMask", l_PlayerMask},
    {"SetRelation", l_SetRelation},
    {"GetRelation", l_GetRelation},
    {"MakeEnemies", l_MakeEnemies},
    {"MakeNeutrals", l_MakeNeutrals},
    {"CleanDuplicates", l_CleanDuplicates},
    {"BraidRandom", l_BraidRandom},
    {"FileSize", l_FileSize},
    {"dbgReportObjectMemory", l_dbgReportObjectMemory},
    {"ReloadStaticClasses", l_ReloadStaticClasses},
    {"ReloadShadowBias", l_ReloadShadowBias},
    {"PrecompileShaders", l_PrecompileShaders},
    {"GetPostProcPredicate", l_GetPostProcPredicate},
    {"SetPostProcPredicate", l_SetPostProcPredicate},
    {"InvalidateMinimap", l_InvalidateMinimap},
    {"XboxDeviceSuspend", l_XboxDeviceSuspend},
    {"XboxDeviceResume", l_XboxDeviceResume},
    {"XboxDeviceSuspended", l_XboxDeviceSuspended},
    {"TexLLDump", l_TexLLDump},
    {"GameObjectStats", l_GameObjectStats},
    {"ThousandsSeparator", l_ThousandsSeparator},
    // 2D polygons, the hull of passable ground and small helpers
    {"ConvexHull2D", l_ConvexHull2D},
    {"IsPointInsidePoly2D", l_IsPointInsidePoly2D},
    {"OffsetConvexPoly2D", l_OffsetConvexPoly2D},
    {"Poly2DGetCenter", l_Poly2DGetCenter},
    {"Poly2DBoundingCircle", l_Poly2DBoundingCircle},
    {"Poly2DBoundingBox", l_Poly2DBoundingBox},
    {"Poly2DCenter", l_Poly2DCenter},
    {"Poly2DTransform", l_Poly2DTransform},
    {"PassabilityConvexHull", l_PassabilityConvexHull},
    {"CompTables", l_CompTables},
    {"CompDistances", l_CompDistances},
    {"CheckSetWalkState", l_CheckSetWalkState},
    {"SetOrientaionTo", l_SetOrientaionTo},
    {"FilterAscii", l_FilterAscii},
    {"PrefetchTexture", l_PrefetchTexture},
    {"IsTexturePrefetched", l_IsTexturePrefetched},
    {"BestDirToRectEdges", l_BestDirToRectEdges},
    {"GetMetaOfDirToRectEdges", l_GetMetaOfDirToRectEdges},
    {"GetSummonPt", l_GetSummonPt},
    {"GetWalkableObject", l_GetWalkableObject},
    {"GetWalkableZInRadius", l_GetWalkableZInRadius},
    {"GetTerrainTextureFiles", l_GetTerrainTextureFiles},
    {"LowerTerrain", l_LowerTerrain},
    {nullptr, nullptr}};
// Method table for the "ZEK.BestDirToRectEdges" userdata: Lua finds Process through __index, and
// l_BestDirGc runs when such a userdata is collected.
const luaL_Reg bestdir_m[] = {{"Process", l_BestDirProcess}, {"__gc", l_BestDirGc}, {nullptr, nullptr}};

namespace
{
// One named integer constant that is placed into the script globals.
struct ExportConst
{
    const char* name;
    int value;
};

// Sixteen constants, registered one by one through LuaRegConst; the values are the numbers that
// the matching engine functions accept.
constexpr ExportConst kGlobalConsts[] = {
    {"sibmAdd", 1},       {"sibmMul", 0},          {"sibmPremul", 2},       {"ptLineList", 1},
    {"ptLineStrip", 2},   {"ptTriList", 3},        {"ptTriStrip", 4},       {"ptTriFan", 5},
    {"ptPointList", 6},   {"ErrorNoError", 0},     {"ErrorGeneralError", 1}, {"ErrorDiskFull", 2},
    {"ErrorFileCorrupt", 3}, {"ErrorNoSuchUser", 4}, {"ErrorNotFound", 5},   {"ErrorNoDevice", 6},
};
} // namespace

int LuaLoadExportsForGlobalLua(lua_State* L)
{
    // Puts the globals table on the stack so that luaL_register with a null name adds the entries
    // to it; the table is popped once the three tables are in.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, GlobalExportFunc);
    luaL_register(L, nullptr, EngineGlobalExportFunc);
    luaL_register(L, nullptr, ViewGlobalExportFunc);
    lua_pop(L, 1);
    // luaL_register with a name creates the global table "Utf8", or reuses the existing one, and
    // leaves it on the stack, hence the pop that follows.
    luaL_register(L, "Utf8", Utf8Func);
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, FSToolsFunc);
    lua_pop(L, 1);
    for (const ExportConst& c : kGlobalConsts)
        LuaRegConst(L, c.name, c.value);
    // Leaves the stack as it found it and returns no values.
    return 0;
}

int LuaLoadExportsForGameLua(lua_State* L)
{
    // Creates the named metatable in the registry, or pushes the existing one; setting __index to
    // the metatable itself lets userdata carrying it find the methods of bestdir_m.
    luaL_newmetatable(L, "ZEK.BestDirToRectEdges");
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, bestdir_m);
    // Globals are pushed on top of the metatable; the four tables below fill them, and a name in a
    // later table replaces an earlier one.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, GameExportFunc);
    luaL_register(L, nullptr, EnvironmentExportFunc);
    luaL_register(L, nullptr, EngineGameExportFunc);
    luaL_register(L, nullptr, ViewGameExportFunc);
    // One function under two names.
    lua_getfield(L, -1, "GetTerrainCursorObj");
    lua_setfield(L, -2, "tco");
    // Pops only the globals, so the metatable stays pushed for the caller.
    lua_pop(L, 1);
    return 0;
}

} // namespace ZEK
