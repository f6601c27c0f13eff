#pragma once

// Engine exports that reach outside the game: bug reports, one background download into
// "AppData/download.tmp", file sizes and table size estimates.

extern "C"
{
#include "lua.h"
}

namespace YOK
{
class IVersion;
}

namespace ZEK
{

inline constexpr const char* s_pchDownloadFile = "AppData/download.tmp";

int l_ReportBugBegin(lua_State* L);
int l_ReportBetaBugBegin(lua_State* L);
int l_ReportBugStatus(lua_State* L);
int l_ReportBugEnd(lua_State* L);
int l_DownloadBegin(lua_State* L);
int l_DownloadStatus(lua_State* L);
int l_DownloadSize(lua_State* L);
int l_DownloadEnd(lua_State* L);
int l_FileSize(lua_State* L);
int l_gettablesizes(lua_State* L);
int l_MemCheckpoint(lua_State* L);
int l_OpenAddress(lua_State* L);
int l_Version(lua_State* L);
int l_AddSkySprite(lua_State* L);
int l_RemoveSkySprite(lua_State* L);
int l_ClearSkySprites(lua_State* L);
int l_ReloadShadowBias(lua_State* L);
int l_PrecompileShaders(lua_State* L);

// Opens an address in the system's browser; the system shell's "open" by default, tests record instead.
using AddressOpener = void (*)(const char16_t* address);
void SetAddressOpener(AddressOpener opener);

// The full version name for the downloads' agent text, from the application; unset: empty.
void SetVersionNameSource(const char* (*source)());
// The engine's version record for Version, from the application; unset or null: an empty name and 0.
void SetVersionSource(YOK::IVersion* (*source)());
// That record; null while unset.
YOK::IVersion* GetVersionRecord();

// Ends a running download and a running bug report (program end and tests).
void StopWebExports();

} // namespace ZEK
