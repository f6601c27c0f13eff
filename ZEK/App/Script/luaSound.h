#pragma once

// The sound script functions: sounds and samples on channels, type and channel volumes, and the sounds
// attached to the game's listener. Listener functions do nothing (and answer false or -1) while there is no
// listener.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// 22 globals and the constants "SoundMaxVolume" and "MAX_SOUND_MOMENTS".
void LuaLoadSoundForGlobalLua(lua_State* L);
// 3 globals.
void LuaLoadSoundForGameLua(lua_State* L);

} // namespace ZEK
