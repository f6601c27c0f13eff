#pragma once

// The script half of a saved game: a block "LUA\0", a reserved word and the script state image of the root
// chosen by the scripts. Engine objects travel as the handles under which the same stream wrote them.

#include "psStream.h"

#include <cstddef>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Writes the block; null or the first error (of the stream, the scripts or the image).
const char* SaveGameLuaState(YOK::IPersistStream& stream);
// Reads the block; a stream without one is left after its first 4 bytes and succeeds. Null or an error.
const char* LoadGameLuaState(YOK::IPersistStream& stream);
// Registers the globals __indexSavePermanents and __indexLoadPermanents.
void LuaInitPlutoPersist(lua_State* L);

// The image writer: passes each piece to the stream (ud) until the first error, which it keeps.
int LuaWriter(lua_State* L, const void* data, size_t size, void* ud);

struct LuaReaderState
{
    YOK::IPersistStream* stream = nullptr;
    const char* error = nullptr; // the first failed read; nothing more is read after it
    char buffer[4096];
};
// The image reader (ud is a LuaReaderState): at most 4096 bytes per call.
const char* LuaReader(lua_State* L, void* ud, size_t* size);

} // namespace ZEK
