/*
 * Exposes the sound system to Lua as plain global functions in two tables:
 * LuaLoadSoundForGlobalLua registers the larger table plus two constants, and
 * LuaLoadSoundForGameLua adds three more. Every function first reads its arguments through
 * SoundArgs, which raises a Lua error on a wrong count or type. It then calls either the static
 * YOK::Sound interface (channels, sound types, samples) or the game's listener reached through
 * TheListener. Listener calls are skipped when there is no game or no listener. Channel calls
 * treat kNoChannel as "nothing to act on" and answer defaults instead of reaching the sound
 * system.
 */
#include "luaSound.h"

#include "LuaCTypes.h"
#include "Sound/sndSoundSystem.h"
#include "luaBase.h"
#include "zekGame.h"
#include "zekListener.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Null both when there is no game and when the game returns no listener, so callers need only one
// check.
Listener* TheListener()
{
    return g_pGame != nullptr ? g_pGame->GetListener() : nullptr;
}

// Reads the arguments; a wrong count or type raises the argument error (the text lives in the host's shared
// buffer, so nothing with a destructor is left behind by the jump).
template <class... T> void SoundArgs(lua_State* L, T&... args)
{
    char* error = nullptr;
    {
        TLuaParams<T...> params(L, args...);
        error = params.GetError();
    }
    if (error != nullptr)
        luaL_error(L, "%s", error);
}

// luaL_error does not return; the int return exists only so callers can write "return
// RaiseCount(...)" in a lua_CFunction.
int RaiseCount(lua_State* L, int expected)
{
    return luaL_error(L, "%s", FormatArgsNumberError(L, expected));
}

// Marks "no channel": PlaySound and PlaySample start from it and push it unchanged if nothing
// fills it in, and the channel functions below skip the sound system when handed it.
constexpr int kNoChannel = -1;

int lsnd_ShowListener(lua_State*)
{
    if (Listener* listener = TheListener())
        listener->ShowListener();
    return 0;
}

// Height and range arrive as Lua integers and are widened to float for the listener; delay stays
// an int.
int lsnd_AttachSound(lua_State* L)
{
    YOK::StrID sound;
    int height = 0, range = 0, delay = 0;
    SoundArgs(L, sound, height, range, delay);
    if (Listener* listener = TheListener())
        listener->AttachSound(sound, float(height), float(range), delay);
    return 0;
}

int lsnd_IsSoundAttached(lua_State* L)
{
    YOK::StrID sound;
    SoundArgs(L, sound);
    Listener* listener = TheListener();
    return LuaPushValue(L, listener != nullptr && listener->IsSoundAttached(sound));
}

// Accepts one or two arguments; with a second, sample-name argument the listener plays that sample
// for the attached sound instead of the sound's own.
int lsnd_PlayAttachedSound(lua_State* L)
{
    const int n = lua_gettop(L);
    YOK::StrID sound;
    const char* sample = nullptr;
    if (n < 1 || n > 2)
        return RaiseCount(L, 1);
    if (n == 1)
        SoundArgs(L, sound);
    else
        SoundArgs(L, sound, sample);
    if (Listener* listener = TheListener())
    {
        if (sample != nullptr)
            listener->PlaySoundSample(sound, sample);
        else
            listener->PlayAttachedSound(sound);
    }
    return 0;
}

int lsnd_StopAttachedSound(lua_State* L)
{
    const int n = lua_gettop(L);
    YOK::StrID sound;
    // Fade used when the script passes only the sound name.
    int fade = 5000;
    if (n < 1 || n > 2)
        return RaiseCount(L, 2);
    if (n == 1)
        SoundArgs(L, sound);
    else
        SoundArgs(L, sound, fade);
    if (Listener* listener = TheListener())
        listener->StopAttachedSound(sound, fade);
    return 0;
}

int lsnd_SetAttachedSoundVolume(lua_State* L)
{
    YOK::StrID sound;
    int volume = 0;
    SoundArgs(L, sound, volume);
    if (Listener* listener = TheListener())
        listener->SetAttachedSoundVolume(sound, volume);
    return 0;
}

int lsnd_IsAttachedSoundPlaying(lua_State* L)
{
    YOK::StrID sound;
    SoundArgs(L, sound);
    Listener* listener = TheListener();
    return LuaPushValue(L, listener != nullptr && listener->IsAttachedSoundPlaying(sound));
}

int lsnd_PlaySound(lua_State* L)
{
    // Play reports the channel it used through the channel argument; the script gets that value
    // back to pass to the channel functions.
    YOK::StrID sound;
    SoundArgs(L, sound);
    int channel = kNoChannel;
    YOK::Sound::Play(sound, 0, channel, -1, -1, -1, nullptr);
    return LuaPushValue(L, channel);
}

int lsnd_PlaySample(lua_State* L)
{
    const char* sample = nullptr;
    YOK::StrID type;
    SoundArgs(L, sample, type);
    // Stays kNoChannel, and is pushed as -1, when there is no listener.
    int channel = kNoChannel;
    if (Listener* listener = TheListener())
        listener->PlaySampleType(sample, type, channel);
    return LuaPushValue(L, channel);
}

int lsnd_GetSoundTypes(lua_State* L)
{
    const std::vector<YOK::StrID> types = YOK::Sound::GetTypes();
    // Builds a 1-based Lua array of the type names in the order GetTypes returns them.
    lua_createtable(L, int(types.size()), 0);
    for (size_t i = 0; i < types.size(); ++i)
    {
        lua_pushstring(L, types[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int lsnd_GetTypeVolume(lua_State* L)
{
    YOK::StrID type;
    SoundArgs(L, type);
    return LuaPushValue(L, YOK::Sound::GetTypeVolume(type));
}

int lsnd_GetTypeDefaultVolume(lua_State* L)
{
    YOK::StrID type;
    SoundArgs(L, type);
    return LuaPushValue(L, YOK::Sound::GetTypeDefaultVolume(type));
}

int lsnd_SetTypeVolume(lua_State* L)
{
    YOK::StrID type;
    int volume = 0;
    SoundArgs(L, type, volume);
    YOK::Sound::SetTypeVolume(type, volume);
    return 0;
}

// A channel of -1 is ignored, so scripts can pass on a failed PlaySound result without checking
// it.
int lsnd_SetChannelVolume(lua_State* L)
{
    int channel = kNoChannel, volume = 0;
    SoundArgs(L, channel, volume);
    if (channel != kNoChannel)
        YOK::Sound::SetVolume(channel, volume);
    return 0;
}

int lsnd_GetChannelVolume(lua_State* L)
{
    int channel = kNoChannel;
    SoundArgs(L, channel);
    // Answers 0 for kNoChannel rather than asking the sound system about an invalid channel.
    return LuaPushValue(L, channel == kNoChannel ? 0 : YOK::Sound::GetVolume(channel));
}

int lsnd_StopChannel(lua_State* L)
{
    int channel = kNoChannel;
    SoundArgs(L, channel);
    if (channel != kNoChannel)
        YOK::Sound::StopChannel(channel);
    return 0;
}

int lsnd_StopType(lua_State* L)
{
    YOK::StrID type;
    SoundArgs(L, type);
    YOK::Sound::StopType(type);
    return 0;
}

int lsnd_IsChannelPlaying(lua_State* L)
{
    int channel = kNoChannel;
    SoundArgs(L, channel);
    // False for kNoChannel; the && short-circuits before the sound system is asked.
    return LuaPushValue(L, channel != kNoChannel && YOK::Sound::IsChannelPlaying(channel));
}

int lsnd_FadeChannelVolume(lua_State* L)
{
    int channel = kNoChannel, volume = 0, time = 0;
    bool stop = false;
    // The fourth argument is passed straight to FadeVolume as its stop flag.
    SoundArgs(L, channel, volume, time, stop);
    if (channel != kNoChannel)
        YOK::Sound::FadeVolume(channel, volume, time, stop);
    return 0;
}

int lsnd_GetMaxChannels(lua_State* L)
{
    return LuaPushValue(L, YOK::Sound::GetMaxChannels());
}

int lsnd_IsSoundValid(lua_State* L)
{
    YOK::StrID sound;
    SoundArgs(L, sound);
    return LuaPushValue(L, YOK::Sound::IsSoundValid(sound));
}

int lsnd_GetSampleLength(lua_State* L)
{
    const char* sample = nullptr;
    SoundArgs(L, sample);
    return LuaPushValue(L, YOK::Sound::GetLengthMs(sample));
}

// Plays the named sample under the "Music" type; the channel is not returned to the script.
int lsnd_TestSound(lua_State* L)
{
    const char* sample = nullptr;
    SoundArgs(L, sample);
    int channel = kNoChannel;
    YOK::Sound::PlaySample(sample, YOK::StrID("Music"), 0, channel, -1, -1, -1, nullptr);
    return 0;
}

int lsnd_IsSoundLooping(lua_State* L)
{
    YOK::StrID sound;
    SoundArgs(L, sound);
    return LuaPushValue(L, YOK::Sound::IsSoundLooping(sound));
}

int lsnd_ReloadSounds(lua_State*)
{
    // The sound system is reloaded before the listener so the listener reloads against the fresh
    // sound data.
    YOK::Sound::Reload();
    if (Listener* listener = TheListener())
        listener->Reload();
    return 0;
}

// Each entry becomes a global of that name; the null pair ends the walk in RegisterSoundGlobals.
const luaL_Reg s_GlobalSound[] = {
    {"ShowListener", lsnd_ShowListener},
    {"AttachSound", lsnd_AttachSound},
    {"IsSoundAttached", lsnd_IsSoundAttached},
    {"PlayAttachedSound", lsnd_PlayAttachedSound},
    {"StopAttachedSound", lsnd_StopAttachedSound},
    {"SetAttachedSoundVolume", lsnd_SetAttachedSoundVolume},
    {"IsAttachedSoundPlaying", lsnd_IsAttachedSoundPlaying},
    {"PlaySound", lsnd_PlaySound},
    {"PlaySample", lsnd_PlaySample},
    {"GetSoundTypes", lsnd_GetSoundTypes},
    {"GetTypeVolume", lsnd_GetTypeVolume},
    {"GetTypeDefaultVolume", lsnd_GetTypeDefaultVolume},
    {"SetTypeVolume", lsnd_SetTypeVolume},
    {"SetChannelVolume", lsnd_SetChannelVolume},
    {"GetChannelVolume", lsnd_GetChannelVolume},
    {"StopChannel", lsnd_StopChannel},
    {"StopType", lsnd_StopType},
    {"IsChannelPlaying", lsnd_IsChannelPlaying},
    {"FadeChannelVolume", lsnd_FadeChannelVolume},
    {"GetMaxChannels", lsnd_GetMaxChannels},
    {"IsSoundValid", lsnd_IsSoundValid},
    {"GetSampleLength", lsnd_GetSampleLength},
    {nullptr, nullptr},
};
// 22 functions plus the terminator; adding or removing an entry requires updating this count.
static_assert(sizeof(s_GlobalSound) / sizeof(s_GlobalSound[0]) == 23);

// Registered only by LuaLoadSoundForGameLua, so these three are absent from a state that only
// received the global set.
const luaL_Reg s_GameSound[] = {
    {"TestSound", lsnd_TestSound},
    {"IsSoundLooping", lsnd_IsSoundLooping},
    {"ReloadSounds", lsnd_ReloadSounds},
    {nullptr, nullptr},
};

// lua_register sets a global per entry, replacing any existing global of the same name.
void RegisterSoundGlobals(lua_State* L, const luaL_Reg* functions)
{
    for (const luaL_Reg* f = functions; f->name != nullptr; ++f)
        lua_register(L, f->name, f->func);
}

} // namespace

// Registers the global function table and then the two integer constants.
void LuaLoadSoundForGlobalLua(lua_State* L)
{
    RegisterSoundGlobals(L, s_GlobalSound);
    LuaRegConst(L, "SoundMaxVolume", 100);
    LuaRegConst(L, "MAX_SOUND_MOMENTS", 12);
}

void LuaLoadSoundForGameLua(lua_State* L)
{
    RegisterSoundGlobals(L, s_GameSound);
}

} // namespace ZEK
