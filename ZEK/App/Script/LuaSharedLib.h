#pragma once

// The shared script library: 91 global functions for integer math, geometry, colours, random numbers, hashing,
// textures, text, the player profile, files and system queries.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Registers the library into the globals table and leaves that table on the stack; returns 1.
int LoadLuaSharedLib(lua_State* L);

// The script names in registration order (91 entries).
int SharedLuaLibSize();
const char* SharedLuaLibName(int index);

// Engine flags read and written by the library.
extern bool g_bStartInSafeMode;
extern bool g_bQuitDialogUp;

// The player profile's path in the engine's path space.
inline constexpr const char* kPlayerProfilePath = "AppData/arculat.lua";
// The new profile is written here first and renamed over the old one once complete.
inline constexpr const char* kPlayerProfileTempPath = "AppData/arculat.lua.tmp";

int l_WcharToUtf8(lua_State* L);
int l_ConsolePrint(lua_State* L);
int l_OutputDebugString(lua_State* L);
int l_SyncRand(lua_State* L);
int l_AsyncRand(lua_State* L);
int l_SyncSetSeed(lua_State* L);
int l_AsyncSetSeed(lua_State* L);
int l_SuperFastHash(lua_State* L);
int l_IsDeveloper(lua_State* L);
int l_StartInSafeMode(lua_State* L);
int l_ClearSafeModeFlag(lua_State* L);
int l_Abs(lua_State* L);
int l_Sqrt(lua_State* L);
int l_Sin(lua_State* L);
int l_Cos(lua_State* L);
int l_Asin(lua_State* L);
int l_Acos(lua_State* L);
int l_Atan(lua_State* L);
int l_AngleNormalize(lua_State* L);
int l_TestRaySphere(lua_State* L);
int l_RayIntersectsSphere(lua_State* L);
int l_SegmentIntersectsSphere(lua_State* L);
int l_SphereTestSphere(lua_State* L);
int l_RayIntersectsAABB(lua_State* L);
int l_SegmentIntersectsAABB(lua_State* L);
int l_AABBTestAABB(lua_State* L);
int l_AABBTestSphere(lua_State* L);
int l_HermiteSpline(lua_State* L);
int l_CatmullRomSpline(lua_State* L);
int l_IsFlagSet(lua_State* L);
int l_SetFlag(lua_State* L);
int l_Min(lua_State* L);
int l_Max(lua_State* L);
int l_Clamp(lua_State* L);
int l_IntGetRGB(lua_State* L);
int l_IntGetRGBA(lua_State* L);
int l_GetA(lua_State* L);
int l_SetR(lua_State* L);
int l_SetG(lua_State* L);
int l_SetB(lua_State* L);
int l_SetA(lua_State* L);
int l_RGB(lua_State* L);
int l_RGBA(lua_State* L);
int l_InterpolateRGB(lua_State* L);
int l_AngleBeteenVectors(lua_State* L);
int l_GetCpuDesc(lua_State* L);
int l_GetBuildType(lua_State* L);
int l_GetUserUpdateString(lua_State* L);
int l_ExtractVideoModeEx(lua_State* L);
int l_AuthenticateFile(lua_State* L);
int l_GetLanguage(lua_State* L);
int l_GetLocale(lua_State* L);
int l_IsEntangled(lua_State* L);
int l_Entangle(lua_State* L);
int l_Disentangle(lua_State* L);
int l_Translate(lua_State* L);
int l_TranslateTuple(lua_State* L);
int l_Translatef(lua_State* L);
int l_UseAltLanguage(lua_State* L);
int l_IsAltLanguage(lua_State* L);
int lua_GetFsStats(lua_State* L);
int lua_DumpFsLog(lua_State* L);
int lua_SaveLoadOrder(lua_State* L);
int lua_SaveMemAllocStats(lua_State* L);
int lua_ResetMemAllocStats(lua_State* L);
int l_GetClock(lua_State* L);
int l_IsThereInternetConnection(lua_State* L);
int l_FileAgeOlderThanDays(lua_State* L);
int l_ObfuscateData(lua_State* L);
int l_UnobfuscateData(lua_State* L);
int l_GetTextureId(lua_State* L);
int l_CreateSynthTex(lua_State* L);
int l_DestroySynthTex(lua_State* L);
int l_GetTextureSize(lua_State* L);
int l_GetTextureFormat(lua_State* L);
int l_SaveTextureToFile(lua_State* L);
int l_LoadBlendImage(lua_State* L);
int l_FreeBlendImage(lua_State* L);
int l_BlendImages(lua_State* L);
int l_MeasureBlendImage(lua_State* L);
int l_WritePlayerProfile(lua_State* L);
int l_ReadPlayerProfile(lua_State* L);
int l_XenonAchievementUnlock(lua_State* L);
int l_CreateCustomTexture(lua_State* L);
int l_LoadCustomTexture(lua_State* L);
int l_GetCustomTextureStatus(lua_State* L);
int l_ApplyMacSettings(lua_State* L);
int l_UpdateMacSettings(lua_State* L);
int l_AllowUltraTex(lua_State* L);
int l_HasVodirSocial(lua_State* L);
int l_UpdateShowQuitDialog(lua_State* L);

} // namespace ZEK
