#include "luaExports.h"

#include "luaBase.h"
#include "luaEngineExports.h"
#include "luaEnvironmentExports.h"
#include "luaExportsSession.h"
#include "luaPlatformExports.h"
#include "luaServiceExports.h"
#include "luaWorldExports.h"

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
    {nullptr, nullptr}};
const luaL_Reg Utf8Func[] = {
    {"len", l_Utf8len},
    {"Advance", l_Utf8Advance},
    {"GetCharPos", l_Utf8GetCharPos},
    {"IsAlpha", l_Utf8IsAlpha},
    {nullptr, nullptr}};
const luaL_Reg FSToolsFunc[] = {
    {"SplitPath", l_SplitPath},
    {nullptr, nullptr}};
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
    {nullptr, nullptr}};
const luaL_Reg bestdir_m[] = {{nullptr, nullptr}};

namespace
{
struct ExportConst
{
    const char* name;
    int value;
};

constexpr ExportConst kGlobalConsts[] = {
    {"sibmAdd", 1},       {"sibmMul", 0},          {"sibmPremul", 2},       {"ptLineList", 1},
    {"ptLineStrip", 2},   {"ptTriList", 3},        {"ptTriStrip", 4},       {"ptTriFan", 5},
    {"ptPointList", 6},   {"ErrorNoError", 0},     {"ErrorGeneralError", 1}, {"ErrorDiskFull", 2},
    {"ErrorFileCorrupt", 3}, {"ErrorNoSuchUser", 4}, {"ErrorNotFound", 5},   {"ErrorNoDevice", 6},
};
} // namespace

int LuaLoadExportsForGlobalLua(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, GlobalExportFunc);
    luaL_register(L, nullptr, EngineGlobalExportFunc);
    lua_pop(L, 1);
    luaL_register(L, "Utf8", Utf8Func);
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, FSToolsFunc);
    lua_pop(L, 1);
    for (const ExportConst& c : kGlobalConsts)
        LuaRegConst(L, c.name, c.value);
    return 0;
}

int LuaLoadExportsForGameLua(lua_State* L)
{
    luaL_newmetatable(L, "ZEK.BestDirToRectEdges");
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, bestdir_m);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, GameExportFunc);
    luaL_register(L, nullptr, EnvironmentExportFunc);
    luaL_register(L, nullptr, EngineGameExportFunc);
    lua_pop(L, 1);
    return 0;
}

} // namespace ZEK
