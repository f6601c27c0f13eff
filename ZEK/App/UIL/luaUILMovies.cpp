// The movie, cache-usage and debug entries of "UIL".

#include "luaUIL.h"

#include "luaUILArgs.h"

#include "qvBinkPlayer.h"
#include "qvBinkWrapper.h"
#include "reTextureManager.h"

#include <algorithm>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

int l_uilOpenBink(lua_State* L)
{
    const int n = lua_gettop(L);
    // Each Bink entry here checks its arguments itself and reports errors instead of raising.
    if (n < 1)
    {
        LuaError(L, "missing argument #1 in function OpenBink", 1);
        return 0;
    }
    const char* file = nullptr;
    if (!UilReadAt(L, 1, file))
        return 0;
    // CreateBink leaves one value on the stack, which is this function's result.
    auto* movie = new QV::BinkWrapper();
    // The script object owns the movie from here; collecting it frees the movie.
    QV::BinkWrapper::CreateBink(L, movie);
    std::vector<unsigned> tracks;
    // Each further argument is a sound track number, and non-numbers become 0. For example,
    // OpenBink("intro", 1, "x") gives tracks {1, 0}.
    for (int i = 2; i <= n; ++i)
        tracks.push_back(lua_type(L, i) == LUA_TNUMBER ? unsigned(int64_t(lua_tonumber(L, i))) : 0u);
    if (!tracks.empty())
        movie->SetSoundTracks(tracks);
    // If the open fails, the movie object is replaced by nil, which is returned.
    if (!movie->Open(file))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

int l_uilPlayBink(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n < 1)
    {
        LuaError(L, "missing argument #1 in function PlayBink", 1);
        return 0;
    }
    const char* file = nullptr;
    if (!UilReadAt(L, 1, file))
        return 0;
    // Any truthy second argument loops the movie.
    const bool loop = n >= 2 && lua_toboolean(L, 2) != 0;
    int volume = 100;
    // Volume defaults to 100 and must pass the int read when given.
    if (n >= 3 && !UilReadAt(L, 3, volume))
        return 0;
    QV::BinkPlayer::Play(file, false, loop, volume);
    return 0;
}

int l_uilStopBink(lua_State*)
{
    QV::BinkPlayer::Stop();
    return 0;
}

int l_uilSetBinkDesaturaion(lua_State* L)
{
    const int n = lua_gettop(L);
    int amount = 0, time = 0;
    if ((n >= 1 && !UilReadAt(L, 1, amount)) || (n >= 2 && !UilReadAt(L, 2, time)))
        return 0;
    // The amount is in thousandths, so 500 becomes 0.5. A negative time becomes 0, and missing
    // arguments stay 0.
    QV::BinkPlayer::SetDesaturation(float(amount) / 1000.0f, unsigned(std::max(time, 0)));
    return 0;
}

int l_uilIsBinkPlaying(lua_State* L)
{
    lua_pushboolean(L, QV::BinkPlayer::IsPlaying());
    return 1;
}

int l_uilSetBinkVolume(lua_State* L)
{
    // A missing or non-number volume sets 0.
    QV::BinkPlayer::SetVolume(lua_type(L, 1) == LUA_TNUMBER ? int(lua_tonumber(L, 1)) : 0);
    return 0;
}

int l_uilGetImageCacheUsage(lua_State* L)
{
    lua_pushinteger(L, QV::UIL::GetImageCacheUsage());
    return 1;
}

int l_uilGetTextCacheUsage(lua_State* L)
{
    // The text cache usage is always reported as 0.
    lua_pushinteger(L, 0);
    return 1;
}

// The streaming texture store's debug views: white textures in place of the streamed ones, and its slots of one
// size class drawn into a box.
int l_dbgSetDebugTextures(lua_State* L)
{
    int on = 0;
    if (UilCount(L, 1, 1, 1) && UilRead(L, on) && QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->SetDebugTextures(on != 0);
    return 0;
}

int l_dbgDrawSlots(lua_State* L)
{
    YOK::Box* box = nullptr;
    int sizeClass = 0;
    // A negative size class, a failed read or a missing texture manager skips the draw without
    // another message.
    if (UilCount(L, 2, 2, 2) && UilRead(L, box, sizeClass) && box != nullptr && sizeClass >= 0 &&
        QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->DbgDrawSlots(*box, static_cast<unsigned long>(sizeClass));
    return 0;
}

int l_dbgSlotDesc(lua_State* L)
{
    int slot = 0;
    if (UilCount(L, 1, 1, 1))
        UilRead(L, slot);
    return 0;
}

int l_dbgLoad(lua_State* L)
{
    int slot = 0;
    const char* file = nullptr;
    if (UilCount(L, 2, 2, 2))
        UilRead(L, slot, file);
    return 0;
}

int l_dbgDraw(lua_State* L)
{
    int slot = 0;
    YOK::Box* box = nullptr;
    if (UilCount(L, 2, 2, 2))
        UilRead(L, slot, box);
    return 0;
}

int l_dbgSlotCount(lua_State*)
{
    return 0;
}

int l_dbgListUsedSlots(lua_State*)
{
    return 0;
}

} // namespace ZEK
