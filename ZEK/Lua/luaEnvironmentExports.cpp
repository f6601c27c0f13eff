/*
 * Script getters and setters for the current realm's scene parameters: fog, sun, colours, diffuse
 * desaturation, indexed post-processing values, skybox, cubemap and reverb. Each call finds the
 * parameters through Params(), which yields null without a game session or realm. Most getters
 * then return a fixed default (reverb returns nothing), and setters store nothing after checking
 * their arguments. Values are read and written under the parameters' own lock, and setters pass a
 * script-given time along with each new value. Skybox prefetch and switching go through the
 * LuaSkyLinks function pointers, and most exports are template instances listed in
 * EnvironmentExportFunc.
 */
#include "luaEnvironmentExports.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekGameSession.h"
#include "zekSceneParams.h"

#include <cstddef>

namespace ZEK
{

namespace
{
SceneParams* Params()
{
    // Null when there is no session or its realm is missing; every export checks for that before
    // using the parameters.
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return realm ? realm->GetSceneParams() : nullptr;
}

using IntMember = IntLerp SceneParams::*;
using ColorMember = YOK::ColorLerp SceneParams::*;

// Getters and setters of one timed number; Scale is the stored units per script unit.
template <IntMember M, int Default, int Scale = 1> int GetInt(lua_State* L)
{
    // Default is returned without a realm. Otherwise the stored value at Now() is divided by
    // Scale, so a stored sun width of 60000 reads as 60 with Scale 1000, and a realm-less call
    // also reads 60.
    SceneParams* p = Params();
    if (!p)
        return LuaPushValue(L, Default);
    YOK::CCriticalSectionGuard lock(p->GetLock());
    return LuaPushValue(L, int((p->*M).Get(SceneParams::Now()) / Scale));
}

// One value and a time; without a realm the arguments are still checked but nothing is stored.
template <IntMember M> int SetInt(lua_State* L)
{
    int value = 0, time = 0;
    TLuaParams<int, int> params(L, value, time);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (SceneParams* p = Params())
    {
        YOK::CCriticalSectionGuard lock(p->GetLock());
        SceneParams::Set(p->*M, value, time);
    }
    return 0;
}

// Both members are set from one Now() reading so they start at the same moment. Each value is
// multiplied by Scale in 64 bits before narrowing, so SetSunPos(45, 30, 500) stores 45000 and
// 30000 with time 500.
template <IntMember A, IntMember B, int Scale = 1> int SetPair(lua_State* L)
{
    int a = 0, b = 0, time = 0;
    TLuaParams<int, int, int> params(L, a, b, time);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (SceneParams* p = Params())
    {
        YOK::CCriticalSectionGuard lock(p->GetLock());
        const int now = SceneParams::Now();
        (p->*A).Set(int32_t(int64_t(a) * Scale), now, time);
        (p->*B).Set(int32_t(int64_t(b) * Scale), now, time);
    }
    return 0;
}

template <ColorMember M> int GetColor(lua_State* L)
{
    // Without a realm the colour reads as 0.
    SceneParams* p = Params();
    if (!p)
        return LuaPushValue(L, 0);
    YOK::CCriticalSectionGuard lock(p->GetLock());
    return LuaPushValue(L, int((p->*M).Get(SceneParams::Now(), false)));
}

template <ColorMember M> int SetColor(lua_State* L)
{
    int colour = 0, time = 0;
    TLuaParams<int, int> params(L, colour, time);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (SceneParams* p = Params())
    {
        YOK::CCriticalSectionGuard lock(p->GetLock());
        // The script integer is converted to an unsigned colour word before storing.
        SceneParams::Set(p->*M, uint32_t(colour), time);
    }
    return 0;
}

// Desaturation values in the channel order of a colour word: red, green, blue, alpha.
constexpr int kDesatShift[4] = {16, 8, 0, 24};

int l_GetDiffuseDesat(lua_State* L)
{
    SceneParams* p = Params();
    if (!p)
        return LuaPushValue(L, 0);
    YOK::CCriticalSectionGuard lock(p->GetLock());
    const int now = SceneParams::Now();
    uint32_t word = 0;
    // Each of the four values keeps only its low 8 bits and is shifted into its channel: red 255,
    // green 128, blue 0 and alpha 64 give 0x40FF8000.
    for (int i = 0; i < 4; ++i)
        word |= (uint32_t(p->m_diffuseDesaturation[i].Get(now)) & 0xFFu) << kDesatShift[i];
    return LuaPushValue(L, int(word));
}

int l_SetDiffuseDesat(lua_State* L)
{
    int colour = 0, time = 0;
    TLuaParams<int, int> params(L, colour, time);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (SceneParams* p = Params())
    {
        YOK::CCriticalSectionGuard lock(p->GetLock());
        const int now = SceneParams::Now();
        // This is the inverse split: each channel byte becomes one value, so 0x40FF8000 sets red
        // 255, green 128, blue 0 and alpha 64, all with the same start and time.
        for (int i = 0; i < 4; ++i)
            p->m_diffuseDesaturation[i].Set(int32_t((uint32_t(colour) >> kDesatShift[i]) & 0xFFu), now, time);
    }
    return 0;
}

// Indexed parameters. CheckWithoutRealm: the index is checked (and a bad one reported) even without a realm.
template <size_t N, IntLerp (SceneParams::*M)[N], const char* Message, bool CheckWithoutRealm>
int GetIndexed(lua_State* L)
{
    // The order of checks decides behaviour. With CheckWithoutRealm an out-of-range index fails
    // even with no realm; otherwise a realm-less call returns 0 before the index is looked at.
    int index = 0;
    TLuaParams<int> params(L, index);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    SceneParams* p = Params();
    if (!p && !CheckWithoutRealm)
        return LuaPushValue(L, 0);
    // The unsigned cast also rejects negatives: -1 becomes a huge value, so with N = 4 both -1 and
    // 4 fail with Message.
    if (unsigned(index) >= N)
        return Fail(L, Message);
    if (!p)
        return LuaPushValue(L, 0);
    YOK::CCriticalSectionGuard lock(p->GetLock());
    return LuaPushValue(L, int((p->*M)[index].Get(SceneParams::Now())));
}

// Exactly two arguments leave the time at 0; any other count is parsed as index, value and time,
// and the index checks follow the same order as GetIndexed.
template <size_t N, IntLerp (SceneParams::*M)[N], const char* Message, bool CheckWithoutRealm>
int SetIndexed(lua_State* L)
{
    int index = 0, value = 0, time = 0;
    char* error = lua_gettop(L) == 2 ? TLuaParams<int, int>(L, index, value).GetError()
                                     : TLuaParams<int, int, int>(L, index, value, time).GetError();
    if (error)
        return Fail(L, error);
    SceneParams* p = Params();
    if (!p && !CheckWithoutRealm)
        return 0;
    if (unsigned(index) >= N)
        return Fail(L, Message);
    if (!p)
        return 0;
    YOK::CCriticalSectionGuard lock(p->GetLock());
    SceneParams::Set((p->*M)[index], value, time);
    return 0;
}

// These are the texts given to Fail for an out-of-range index; the first also serves the
// four-entry shader debug constants.
constexpr char kPPCheck[] = "nParam>=0 && nParam<=3";
constexpr char kBloomCheck[] = "nParam>=0 && nParam<ArrSize(p->m_ppBloom)";
constexpr char kSSAOCheck[] = "nParam>=0 && nParam<ArrSize(p->m_ppSSAO)";

int l_GetSkybox(lua_State* L)
{
    SceneParams* p = Params();
    // Without a realm the skybox name reads as an empty string.
    if (!p)
        return LuaPushValue(L, "");
    YOK::CCriticalSectionGuard lock(p->GetLock());
    return LuaPushValue(L, p->m_skybox);
}

int l_SkyboxPrefetchStart(lua_State* L)
{
    std::string name;
    TLuaParams<std::string> params(L, name);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (GetLuaSkyLinks().prefetch)
        GetLuaSkyLinks().prefetch(name.c_str());
    return 0;
}

int l_SkyboxPrefetchDone(lua_State* L)
{
    const auto done = GetLuaSkyLinks().prefetchDone;
    // Reports done when no link is installed, as well as when the link says so.
    return LuaPushValue(L, done == nullptr || done());
}

int l_SkyboxPrefetchedName(lua_State* L)
{
    const auto name = GetLuaSkyLinks().prefetchedName;
    return LuaPushValue(L, name ? name() : std::string());
}

int l_SetSkybox(lua_State* L)
{
    std::string name;
    int time = 0, alpha = 255;
    bool flag = true;
    char* error = nullptr;
    // Missing trailing arguments keep their defaults: time 0, alpha 255 and flag true. Zero
    // arguments, or four and more, are parsed as the full four-argument form.
    switch (lua_gettop(L))
    {
    case 1: error = TLuaParams<std::string>(L, name).GetError(); break;
    case 2: error = TLuaParams<std::string, int>(L, name, time).GetError(); break;
    case 3: error = TLuaParams<std::string, int, int>(L, name, time, alpha).GetError(); break;
    default: error = TLuaParams<std::string, int, int, bool>(L, name, time, alpha, flag).GetError(); break;
    }
    if (error)
        return Fail(L, error);
    if (GetLuaSkyLinks().setName)
        GetLuaSkyLinks().setName(name.c_str(), time, alpha, flag);
    return 0;
}

int l_SkyboxReset(lua_State*)
{
    if (GetLuaSkyLinks().reset)
        GetLuaSkyLinks().reset();
    return 0;
}

int l_GetNearZInGameUnits(lua_State* L)
{
    const auto nearZ = GetLuaSkyLinks().nearZ;
    // The near plane is scaled by 100 and truncated, so 0.25 becomes 25; an unset link reads as 0.
    return LuaPushValue(L, nearZ ? int(nearZ() * 100.0f) : 0);
}

int l_SetCubemap(lua_State* L)
{
    std::string name;
    int time = 0;
    // One or two arguments; any other count is told against the longer form.
    const bool timed = lua_gettop(L) != 1;
    char* error = timed ? TLuaParams<std::string, int>(L, name, time).GetError()
                        : TLuaParams<std::string>(L, name).GetError();
    if (error)
        return Fail(L, error);
    if (SceneParams* p = Params())
    {
        YOK::CCriticalSectionGuard lock(p->GetLock());
        p->m_cubemap = name;
        // With a time, the switch is scheduled half that time from now using integer division, so
        // 1001 gives Now() + 500; without one the switch time is 0.
        p->m_cubemapSwitchTime = timed ? SceneParams::Now() + time / 2 : 0;
    }
    return 0;
}

int l_GetCubemap(lua_State* L)
{
    SceneParams* p = Params();
    if (!p)
        return LuaPushValue(L, "");
    YOK::CCriticalSectionGuard lock(p->GetLock());
    return LuaPushValue(L, p->m_cubemap);
}

// The time must be given: with the table alone the table is what gets dropped, and nothing changes.
int l_SetReverbParameters(lua_State* L)
{
    const int now = SceneParams::Now();
    // The time is read before the pop; a non-number second argument counts as 0.
    const int time = lua_isnumber(L, 2) ? int(lua_tonumber(L, 2)) : 0;
    if (lua_gettop(L) > 0)
        lua_pop(L, 1);
    std::map<std::string, int> values;
    if (lua_gettop(L) >= 1)
        lua_CheckMap(L, 1, values);
    SceneParams* p = Params();
    if (!p)
        return 0;
    YOK::CCriticalSectionGuard lock(p->GetLock());
    // Only keys named in g_ReverbKeys are applied; other keys are ignored and absent ones keep
    // their current values.
    for (int i = 0; i < 15; ++i)
    {
        const auto found = values.find(g_ReverbKeys[i]);
        if (found != values.end())
            p->m_reverb[i].Set(found->second, now, time);
    }
    return 0;
}

int l_GetReverbParameters(lua_State* L)
{
    SceneParams* p = Params();
    // Without a realm nothing is returned, so the script receives nil.
    if (!p)
        return 0;
    YOK::CCriticalSectionGuard lock(p->GetLock());
    const int now = SceneParams::Now();
    // The table is presized for the 15 named fields filled below.
    lua_createtable(L, 0, 15);
    for (int i = 0; i < 15; ++i)
    {
        lua_pushinteger(L, p->m_reverb[i].Get(now));
        lua_setfield(L, -2, g_ReverbKeys[i]);
    }
    return 1;
}
} // namespace

LuaSkyLinks& GetLuaSkyLinks()
{
    // Constructed on first use with every pointer null and shared by the installers and these
    // exports.
    static LuaSkyLinks links;
    return links;
}

// The sun entries default to 60 and scale by 1000. Only the general post-processing pair checks
// its index without a realm; the bloom, SSAO and shader-debug entries return 0 or do nothing then.
const luaL_Reg EnvironmentExportFunc[] = {
    {"GetFogStart", GetInt<&SceneParams::m_fogStart, 0>},
    {"GetFogEnd", GetInt<&SceneParams::m_fogEnd, 0>},
    {"GetFogStart2", GetInt<&SceneParams::m_fog2Start, 0>},
    {"GetFogEnd2", GetInt<&SceneParams::m_fog2End, 0>},
    {"SetFogRange", SetPair<&SceneParams::m_fogStart, &SceneParams::m_fogEnd>},
    {"SetFogRange2", SetPair<&SceneParams::m_fog2Start, &SceneParams::m_fog2End>},
    {"GetHeightFogDensity", GetInt<&SceneParams::m_heightFogDensity, 0>},
    {"SetHeightFogDensity", SetInt<&SceneParams::m_heightFogDensity>},
    {"GetShadowDarkness", GetInt<&SceneParams::m_shadowDarkness, 0>},
    {"SetShadowDarkness", SetInt<&SceneParams::m_shadowDarkness>},
    {"GetFarZ", GetInt<&SceneParams::m_farPlane, 0>},
    {"SetFarZ", SetInt<&SceneParams::m_farPlane>},
    {"GetSunWidth", GetInt<&SceneParams::m_sunWidth, 60, 1000>},
    {"GetSunHeight", GetInt<&SceneParams::m_sunHeight, 60, 1000>},
    {"SetSunPos", SetPair<&SceneParams::m_sunWidth, &SceneParams::m_sunHeight, 1000>},
    {"SetSunBeamsPos", SetPair<&SceneParams::m_sunBeamWidth, &SceneParams::m_sunBeamHeight, 1000>},
    {"GetFogColor", GetColor<&SceneParams::m_fogColor>},
    {"SetFogColor", SetColor<&SceneParams::m_fogColor>},
    {"GetFogColor2", GetColor<&SceneParams::m_fog2Color>},
    {"SetFogColor2", SetColor<&SceneParams::m_fog2Color>},
    {"GetHeightFogColor", GetColor<&SceneParams::m_heightFogColor>},
    {"SetHeightFogColor", SetColor<&SceneParams::m_heightFogColor>},
    {"GetSunColor", GetColor<&SceneParams::m_sunColor>},
    {"SetSunColor", SetColor<&SceneParams::m_sunColor>},
    {"GetSunBackColor", GetColor<&SceneParams::m_sunBackColor>},
    {"SetSunBackColor", SetColor<&SceneParams::m_sunBackColor>},
    {"GetSkyColor", GetColor<&SceneParams::m_skyColor>},
    {"SetSkyColor", SetColor<&SceneParams::m_skyColor>},
    {"GetEnv1Color", GetColor<&SceneParams::m_envColor1>},
    {"SetEnv1Color", SetColor<&SceneParams::m_envColor1>},
    {"GetEnv2Color", GetColor<&SceneParams::m_envColor2>},
    {"SetEnv2Color", SetColor<&SceneParams::m_envColor2>},
    {"GetDiffuseDesat", l_GetDiffuseDesat},
    {"SetDiffuseDesat", l_SetDiffuseDesat},
    {"GetPostProcessingParam", GetIndexed<4, &SceneParams::m_ppParams, kPPCheck, true>},
    {"SetPostProcessingParam", SetIndexed<4, &SceneParams::m_ppParams, kPPCheck, true>},
    {"SetShaderDebugConst", SetIndexed<4, &SceneParams::m_shaderDebug, kPPCheck, false>},
    {"GetPostProcBloomParam", GetIndexed<12, &SceneParams::m_ppBloom, kBloomCheck, false>},
    {"SetPostProcBloomParam", SetIndexed<12, &SceneParams::m_ppBloom, kBloomCheck, false>},
    {"GetPostProcSSAOParam", GetIndexed<4, &SceneParams::m_ppSSAO, kSSAOCheck, false>},
    {"SetPostProcSSAOParam", SetIndexed<4, &SceneParams::m_ppSSAO, kSSAOCheck, false>},
    {"GetSkybox", l_GetSkybox},
    {"SkyboxPrefetchStart", l_SkyboxPrefetchStart},
    {"SkyboxPrefetchDone", l_SkyboxPrefetchDone},
    {"SkyboxPrefetchedName", l_SkyboxPrefetchedName},
    {"SetSkybox", l_SetSkybox},
    {"SkyboxReset", l_SkyboxReset},
    {"GetNearZInGameUnits", l_GetNearZInGameUnits},
    {"SetCubemap", l_SetCubemap},
    {"GetCubemap", l_GetCubemap},
    {"SetReverbParameters", l_SetReverbParameters},
    {"GetReverbParameters", l_GetReverbParameters},
    {nullptr, nullptr},
};

} // namespace ZEK
