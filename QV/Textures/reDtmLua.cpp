/*
 * Registers the script table DTM, whose functions each read at most one typed argument and pass it
 * to the streaming texture manager, the texture manager or shared flags. Every function that
 * reaches the manager checks Dtm() for null first, so calls made before the manager exists or
 * after it is gone do nothing. Calls that change slots or memory lending run under the texture
 * manager lock, taken either here or inside the manager. DtmAsMemoryManager lets the render loop
 * handle pending lending requests outside the normal scene calls.
 */
#include "reDtmLua.h"

#include "reDynamicTextureManager.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaVars.h"

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <string>

namespace QV
{

namespace
{
bool s_statsRecord = false;
// Set only when SetDebugTextures receives exactly "acc".
bool s_accurateDebug = false;

// May return null; every caller in this file checks before use.
CDynamicTextureManager* Dtm()
{
    return CDynamicTextureManager::Get();
}

// The one argument of a function, read with its typed reader; false (error reported) otherwise.
template <class T> bool OneArg(lua_State* L, T& out)
{
    // Exactly one argument is required, so extra arguments are also an error rather than being
    // ignored.
    if (lua_gettop(L) != 1)
    {
        LuaError(L, ZEK::FormatArgsNumberError(L, 1), 1);
        return false;
    }
    // The reader returns a message on failure and null on success; callers act only when this
    // returns true.
    if (char* error = ZEK::LuaReadValue(L, 1, out))
    {
        LuaError(L, error, 1);
        return false;
    }
    return true;
}

// Goes through the script's global print, so output appears wherever the script environment sends
// it. The call is protected, so a failing print does not unwind the C caller.
void Print(lua_State* L, const std::string& text)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "print");
    lua_pushstring(L, text.c_str());
    lua_pcall(L, 1, 0, 0);
}

int l_EnableStatsRecord(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on))
        s_statsRecord = on;
    return 0;
}

int l_ForceFallbacks(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on) && Dtm() != nullptr)
        Dtm()->SetForceFallbacks(on);
    return 0;
}

int l_ForceErrTex(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on) && Dtm() != nullptr)
        Dtm()->SetForceErrorTexture(on);
    return 0;
}

int l_Flush(lua_State*)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (Dtm() != nullptr)
        Dtm()->FlushSlots();
    return 0;
}

int l_Reset(lua_State*)
{
    // Only sets the flag, which ResetSlots clears; no slot is touched here.
    g_dtmReload = true;
    return 0;
}

int l_SetReloadDelay(lua_State* L)
{
    int ms = 0;
    if (OneArg(L, ms) && Dtm() != nullptr)
        Dtm()->SetReloadDelay(ms);
    return 0;
}

int l_SetDecay(lua_State* L)
{
    int percent = 0;
    // Converts a percentage to a factor: 95 becomes 0.95.
    if (OneArg(L, percent) && Dtm() != nullptr)
        Dtm()->SetDecay(float(percent) / 100.0f);
    return 0;
}

int l_SetAccurate(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on))
        g_dtmAccurate = on;
    return 0;
}

int l_SetClampError(lua_State* L)
{
    bool on = false;
    OneArg(L, on);
    return 0;
}

int l_SetDebugTextures(lua_State* L)
{
    const char* mode = nullptr;
    if (!OneArg(L, mode))
        return 0;
    // Any word other than "off" turns debug textures on.
    const std::string text = mode != nullptr ? mode : "";
    if (g_pTextureManager != nullptr)
        g_pTextureManager->SetDebugTextures(text != "off");
    s_accurateDebug = text == "acc";
    return 0;
}

int l_Uncache(lua_State* L)
{
    const char* name = nullptr;
    if (!OneArg(L, name) || g_pLowLvl == nullptr || Dtm() == nullptr)
        return 0;
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // The name is looked up in stream mode. The id is only queued here; the slots let go of it in
    // a later EndScene.
    Dtm()->UncacheTexture(g_pLowLvl->GetTextureId(name, TextureManager::ModeStream));
    return 0;
}

int l_UseAsyncReader(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on))
        g_bUseAsyncDdsReader = on;
    return 0;
}

int l_SetPriorityBoost(lua_State* L)
{
    int percent = 0;
    // Converts a percentage, so 170 gives the default 1.7. WantedSize multiplies priorities by it,
    // and GetFallbackSize divides the fallback base by it.
    if (OneArg(L, percent))
        g_dtmPriorityBoost = float(percent) / 100.0f;
    return 0;
}

int l_GetPriorityBoost(lua_State* L)
{
    // Reports the boost back as a truncated percentage: a boost of 1.705 reads as 170.
    lua_pushnumber(L, lua_Number(int(g_dtmPriorityBoost * 100.0f)));
    return 1;
}

int l_TexName(lua_State* L)
{
    int id = -1;
    if (!OneArg(L, id))
        return 0;
    std::string name, real;
    // Ids past the table count as none.
    if (g_pTextureManager != nullptr && id >= 0 && g_pLowLvl != nullptr && g_pLowLvl->IsValid(uint32_t(id)))
    {
        name = g_pTextureManager->GetTextureName(uint32_t(id));
        real = g_pTextureManager->GetTextureRealName(uint32_t(id));
    }
    else
        id = -1;
    // An unknown or out-of-range id prints as -1 with empty names.
    Print(L, "texid " + std::to_string(id) + ": " + name + " (" + real + ")");
    return 0;
}

int l_GetSlotLevels(lua_State* L)
{
    // Counts the power-of-two sizes from min up to max: min 64 and max 1024 give 64, 128, 256 and
    // 512 plus one, so 5. Missing variables fall back to 64 and 1024, and a min below 1 starts at
    // 1.
    const ZEK::LuaVar* minVar = ZEK::LuaVar::GetById("DTM.min_size");
    const ZEK::LuaVar* maxVar = ZEK::LuaVar::GetById("DTM.max_size");
    const int64_t minSize = minVar != nullptr ? static_cast<const ZEK::LuaInt*>(minVar)->m_Value.Load() : 64;
    const int64_t maxSize = maxVar != nullptr ? static_cast<const ZEK::LuaInt*>(maxVar)->m_Value.Load() : 1024;
    int levels = 1;
    for (int64_t size = std::max<int64_t>(minSize, 1); size < maxSize; size *= 2)
        ++levels;
    lua_pushnumber(L, lua_Number(levels));
    return 1;
}

int l_Enable(lua_State* L)
{
    bool on = false;
    if (OneArg(L, on) && g_pTextureManager != nullptr)
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        g_pTextureManager->SetDtmEnable(on);
    }
    return 0;
}

int l_CountFormats(lua_State* L)
{
    if (Dtm() == nullptr)
        return 0;
    // Covers every texture in the low-level table, not only streamed ones, and prints one line per
    // format.
    for (const auto& [format, count] : Dtm()->GetFormatCounts())
        Print(L, std::string(StrFromD3DFormat(D3DFORMAT(format))) + " = " + std::to_string(count));
    return 0;
}

int l_CancelAllReads(lua_State*)
{
    if (Dtm() != nullptr)
        Dtm()->CancelAllReads();
    return 0;
}

int l_RequestMemoryYield(lua_State* L)
{
    // A non-number raises a script error. The finite and below-9e18 test keeps the conversion to
    // int64_t in range. Negative values count back from the region size.
    const lua_Number bytes = luaL_checknumber(L, 1);
    if (Dtm() != nullptr && std::isfinite(double(bytes)) && std::fabs(double(bytes)) < 9.0e18)
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        Dtm()->RequestMemoryYield(int64_t(bytes));
    }
    return 0;
}

int l_MemoryYielded(lua_State* L)
{
    lua_pushboolean(L, dtmMemoryYielded() ? 1 : 0);
    return 1;
}

int l_RequestMemoryReclaim(lua_State*)
{
    if (Dtm() != nullptr)
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        Dtm()->RequestMemoryReclaim();
    }
    return 0;
}

int l_TestMemoryAlloc(lua_State*)
{
    return 0;
}

// Script-side names under DTM; the list ends at the null pair.
const luaL_Reg s_dtmFuncs[] = {
    {"EnableStatsRecord", l_EnableStatsRecord},
    {"ForceFallbacks", l_ForceFallbacks},
    {"ForceErrTex", l_ForceErrTex},
    {"Flush", l_Flush},
    {"Reset", l_Reset},
    {"SetReloadDelay", l_SetReloadDelay},
    {"SetDecay", l_SetDecay},
    {"SetAccurate", l_SetAccurate},
    {"SetClampError", l_SetClampError},
    {"SetDebugTextures", l_SetDebugTextures},
    {"Uncache", l_Uncache},
    {"UseAsyncReader", l_UseAsyncReader},
    {"SetPriorityBoost", l_SetPriorityBoost},
    {"GetPriorityBoost", l_GetPriorityBoost},
    {"TexName", l_TexName},
    {"GetSlotLevels", l_GetSlotLevels},
    {"Enable", l_Enable},
    {"CountFormats", l_CountFormats},
    {"CancelAllReads", l_CancelAllReads},
    {"RequestMemoryYield", l_RequestMemoryYield},
    {"MemoryYielded", l_MemoryYielded},
    {"RequestMemoryReclaim", l_RequestMemoryReclaim},
    {"TestMemoryAlloc", l_TestMemoryAlloc},
    {nullptr, nullptr},
};
} // namespace

void LuaRegisterDtm(lua_State* L)
{
    // luaL_openlib leaves the DTM table on the stack, hence the pop.
    luaL_openlib(L, "DTM", s_dtmFuncs, 0);
    lua_pop(L, 1);
}

void DtmAsMemoryManager()
{
    // A pending yield is handled before a pending reclaim.
    if (Dtm() != nullptr)
        Dtm()->WorkMemoryRequests();
}

} // namespace QV

namespace YOK
{
// Works pending lending requests while the game draws its loading scene.
void DtmAsMemoryManager()
{
    QV::DtmAsMemoryManager();
}
} // namespace YOK
