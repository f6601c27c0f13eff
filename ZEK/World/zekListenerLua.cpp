// The sound script functions over the game's listener.

#include "LuaCTypes.h"
#include "Sound/sndSoundSystem.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekGame.h"
#include "zekListener.h"

// Lua is compiled as C, so its headers need C linkage.
extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

namespace ZEK
{

namespace
{

// Null when there is no game or no listener. Every script function checks it and then does
// nothing.
Listener* TheListener()
{
    return g_pGame ? g_pGame->GetListener() : nullptr;
}

} // namespace

int l_AttachSound(lua_State* L)
{
    YOK::StrID name;
    int centre = 0, range = 0, delay = 0;
    TLuaParams<YOK::StrID, int, int, int> params(L, name, centre, range, delay);
    // A bad argument is reported and returned to Lua, and the sound is left alone.
    if (!params.IsOK())
        return Report(L, params.GetError());
    if (Listener* l = TheListener())
        l->AttachSound(name, float(centre), float(range), delay);
    return 0;
}

int l_PlayAttachedSound(lua_State* L)
{
    YOK::StrID name;
    const char* sample = nullptr;
    // The sample argument is optional, and the argument count picks which parser to use.
    const char* error = lua_gettop(L) >= 2 ? TLuaParams<YOK::StrID, const char*>(L, name, sample).GetError()
                                           : TLuaParams<YOK::StrID>(L, name).GetError();
    if (error)
        return Report(L, error);
    if (Listener* l = TheListener())
    {
        // With a sample, it is played once on restart in place of the named sound.
        if (sample)
            l->PlaySoundSample(name, sample);
        else
            l->PlayAttachedSound(name);
    }
    return 0;
}

int l_StopAttachedSound(lua_State* L)
{
    YOK::StrID name;
    // When no fade argument is given, the fade defaults to 5000, the same as AttachedSound's
    // default.
    int fade = 5000;
    const char* error = lua_gettop(L) >= 2 ? TLuaParams<YOK::StrID, int>(L, name, fade).GetError()
                                           : TLuaParams<YOK::StrID>(L, name).GetError();
    if (error)
        return Report(L, error);
    if (Listener* l = TheListener())
        l->StopAttachedSound(name, fade);
    return 0;
}

int l_SetAttachedSoundVolume(lua_State* L)
{
    YOK::StrID name;
    int volume = 100;
    TLuaParams<YOK::StrID, int> params(L, name, volume);
    if (!params.IsOK())
        return Report(L, params.GetError());
    if (Listener* l = TheListener())
        l->SetAttachedSoundVolume(name, volume);
    return 0;
}

int l_IsSoundAttached(lua_State* L)
{
    YOK::StrID name;
    TLuaParams<YOK::StrID> params(L, name);
    if (!params.IsOK())
        return Report(L, params.GetError());
    Listener* l = TheListener();
    // Returns false when there is no listener.
    return LuaPushValue(L, l && l->IsSoundAttached(name));
}

int l_IsAttachedSoundPlaying(lua_State* L)
{
    YOK::StrID name;
    TLuaParams<YOK::StrID> params(L, name);
    if (!params.IsOK())
        return Report(L, params.GetError());
    Listener* l = TheListener();
    // Returns false when there is no listener.
    return LuaPushValue(L, l && l->IsAttachedSoundPlaying(name));
}

int l_PlaySample(lua_State* L)
{
    const char* sample = nullptr;
    YOK::StrID type;
    TLuaParams<const char*, YOK::StrID> params(L, sample, type);
    if (!params.IsOK())
        return Report(L, params.GetError());
    int channel = -1;
    if (Listener* l = TheListener())
        l->PlaySampleType(sample, type, channel);
    // The channel stays -1 when there is no listener.
    return LuaPushValue(L, channel);
}

int l_ReloadSounds(lua_State*)
{
    if (Listener* l = TheListener())
        l->Reload();
    return 0;
}

int l_ShowListener(lua_State*)
{
    if (Listener* l = TheListener())
        l->ShowListener();
    return 0;
}

void LuaRegisterListenerFunctions(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"AttachSound", l_AttachSound},
        {"PlayAttachedSound", l_PlayAttachedSound},
        {"StopAttachedSound", l_StopAttachedSound},
        {"SetAttachedSoundVolume", l_SetAttachedSoundVolume},
        {"IsSoundAttached", l_IsSoundAttached},
        {"IsAttachedSoundPlaying", l_IsAttachedSoundPlaying},
        {"PlaySample", l_PlaySample},
        {"ReloadSounds", l_ReloadSounds},
        {"ShowListener", l_ShowListener},
        {nullptr, nullptr},
    };
    // The list ends at the null entry, and each function is registered as a global.
    for (const luaL_Reg* f = functions; f->name; ++f)
        lua_register(L, f->name, f->func);
    // Also publishes the integer 12 as the MAX_SOUND_MOMENTS global.
    lua_pushinteger(L, 12);
    lua_setglobal(L, "MAX_SOUND_MOMENTS");
}

} // namespace ZEK
