#include "luaSaveGame.h"

#include "luaBase.h"
#include "luaError.h"
#include "pluto.h"
#include "zekGameObject.h"

#include <cstring>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

YOK::IPersistStream* s_writeStream = nullptr;
YOK::IPersistStream* s_readStream = nullptr;
const char* s_writerError = nullptr;
std::string s_scriptError; // outlives the script state's strings

lua_CFunction s_ipairsaux = nullptr;
lua_CFunction s_next = nullptr;

const char kTag[4] = {'L', 'U', 'A', '\0'};

const char* KeepError(lua_State* L, const char* fallback)
{
    const char* text = lua_tostring(L, -1);
    s_scriptError = text ? text : fallback;
    return s_scriptError.c_str();
}

struct ScopedStream
{
    YOK::IPersistStream*& slot;
    ScopedStream(YOK::IPersistStream*& s, YOK::IPersistStream* stream) : slot(s) { slot = stream; }
    ~ScopedStream() { slot = nullptr; }
};

struct SaveCall
{
    const char* error = nullptr;
};

// Runs on a fresh stack: the permanents end at index 1 and the root at index 2.
int SaveBody(lua_State* L)
{
    auto* call = static_cast<SaveCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaZK_pushfunc_error(L, nullptr, "GetLuaSaveGameData");
    if (luaZK_pcall_error(L, "GetLuaSaveGameData", 0, 2) != 0)
    {
        // No image follows the block head, so the save must not count as complete.
        call->error = "GetLuaSaveGameData failed";
        return 0;
    }
    lua_remove(L, 1); // the message handler
    lua_gc(L, LUA_GCCOLLECT, 0);
    s_writerError = nullptr;
    if (pluto_persist_protected(L, LuaWriter, s_writeStream) != 0)
        call->error = s_writerError ? s_writerError : KeepError(L, "Lua persist error");
    else
        call->error = s_writerError;
    return 0;
}

struct LoadCall
{
    const char* error = nullptr;
};

int LoadBody(lua_State* L)
{
    auto* call = static_cast<LoadCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaZK_pushfunc_error(L, nullptr, "GetLuaLoadGamePermanents");
    if (luaZK_pcall_error(L, "GetLuaLoadGamePermanents", 0, 1) != 0)
    {
        call->error = "GetLuaLoadGamePermanents failed";
        return 0;
    }
    lua_remove(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    LuaReaderState reader;
    reader.stream = s_readStream;
    // Saves come from outside: engine objects come back only through the permanents, so an image with raw
    // pointers or userdata blocks (which the save writer never produces) is refused.
    const int status =
        pluto_unpersist_refusing(L, LuaReader, &reader, PLUTO_REFUSE_LIGHTUSERDATA | PLUTO_REFUSE_USERDATA);
    s_readStream = nullptr; // the scripts' load step no longer reads this save's objects
    if (reader.error)
    {
        call->error = reader.error;
        return 0;
    }
    if (status != 0)
    {
        call->error = KeepError(L, "Lua unpersist error");
        return 0;
    }
    // The root is at 2: hand it to the scripts; their failure is reported and ignored.
    luaZK_pushfunc_error(L, nullptr, "LuaLoadGameData");
    lua_pushvalue(L, 2);
    luaZK_pcall_error(L, "LuaLoadGameData", 1, 0);
    return 0;
}

int IndexSavePermanents(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TLIGHTUSERDATA)
    {
        auto* write = dynamic_cast<YOK::CStreamPSWrite*>(s_writeStream);
        if (!write)
            return 0;
        // Scripts hold game objects only; any other address was never written (-2).
        void* p = lua_touserdata(L, 2);
        YOK::IPersistent* object = IsLiveGameObject(p) ? static_cast<GameObject*>(p) : nullptr;
        lua_pushinteger(L, object ? write->GetPersistentHandle(object) : -2);
        return 1;
    }
    if (lua_iscfunction(L, 2))
    {
        const lua_CFunction f = lua_tocfunction(L, 2);
        if (f && f == s_ipairsaux)
        {
            lua_pushliteral(L, "__ipairsaux__");
            return 1;
        }
        if (f && f == s_next)
        {
            lua_pushliteral(L, "__luaB_next__");
            return 1;
        }
    }
    return 0;
}

int IndexLoadPermanents(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        auto* read = dynamic_cast<YOK::CStreamPSRead*>(s_readStream);
        if (!read)
            return 0;
        // Only a game object read by this load stands for one in the scripts; another class gives null.
        const int handle = int(lua_tointeger(L, 2));
        YOK::IPersistent* object = handle < 0 ? nullptr : read->GetPersistentFromHandle(unsigned(handle));
        auto* game = dynamic_cast<GameObject*>(object);
        lua_pushlightuserdata(L, IsLiveGameObject(game) ? game : nullptr);
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        const char* key = lua_tostring(L, 2);
        lua_CFunction f = nullptr;
        if (std::strcmp(key, "__ipairsaux__") == 0)
            f = s_ipairsaux;
        else if (std::strcmp(key, "__luaB_next__") == 0)
            f = s_next;
        if (f)
        {
            lua_pushcfunction(L, f);
            return 1;
        }
    }
    return 0;
}

// Runs body on a stack of its own with ud as its one argument.
int ProtectedCall(lua_State* L, lua_CFunction body, void* ud)
{
    lua_pushcfunction(L, body);
    lua_pushlightuserdata(L, ud);
    return lua_pcall(L, 1, 0, 0);
}

} // namespace

int LuaWriter(lua_State*, const void* data, size_t size, void* ud)
{
    if (s_writerError)
        return 1;
    auto* stream = static_cast<YOK::IPersistStream*>(ud);
    if (size > 0xFFFFFFFFu)
        s_writerError = YOK::ErrPersist;
    else if (const char* error = stream->Persist(const_cast<void*>(data), unsigned(size)))
        s_writerError = error;
    return s_writerError ? 1 : 0;
}

const char* LuaReader(lua_State*, void* ud, size_t* size)
{
    auto* state = static_cast<LuaReaderState*>(ud);
    if (state->error || !state->stream)
    {
        *size = 0;
        return nullptr;
    }
    size_t n = *size == 0 ? 1 : *size; // a refill of unknown size takes one byte
    if (n > sizeof(state->buffer))
        n = sizeof(state->buffer);
    if (const char* error = state->stream->Persist(state->buffer, unsigned(n)))
    {
        state->error = error;
        *size = 0;
        return nullptr;
    }
    *size = n;
    return state->buffer;
}

const char* SaveGameLuaState(YOK::IPersistStream& stream)
{
    ScopedStream current(s_writeStream, &stream);
    char tag[4];
    std::memcpy(tag, kTag, 4);
    if (const char* error = stream.Persist(tag, 4))
        return error;
    unsigned reserved = 0;
    if (const char* error = stream.Persist(&reserved, 4))
        return error;
    lua_State* L = g_pLua;
    if (!L)
        return "No script state";
    SaveCall call;
    if (ProtectedCall(L, SaveBody, &call) != 0)
    {
        call.error = KeepError(L, "Lua save error");
        lua_pop(L, 1);
    }
    s_writerError = nullptr;
    return call.error;
}

const char* LoadGameLuaState(YOK::IPersistStream& stream)
{
    ScopedStream current(s_readStream, &stream);
    char tag[4];
    if (const char* error = stream.Persist(tag, 4))
        return error;
    if (std::memcmp(tag, kTag, 4) != 0)
        return nullptr; // no script block
    unsigned reserved = 0;
    if (const char* error = stream.Persist(&reserved, 4))
        return error;
    lua_State* L = g_pLua;
    if (!L)
        return "No script state";
    LoadCall call;
    if (ProtectedCall(L, LoadBody, &call) != 0)
    {
        call.error = KeepError(L, "Lua load error");
        lua_pop(L, 1);
    }
    return call.error;
}

void LuaInitPlutoPersist(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "next");
    s_next = lua_tocfunction(L, -1);
    lua_getglobal(L, "ipairs");
    if (lua_isfunction(L, -1))
    {
        lua_newtable(L);
        if (lua_pcall(L, 1, 1, 0) == 0)
            s_ipairsaux = lua_tocfunction(L, -1);
    }
    lua_settop(L, top);
    lua_register(L, "__indexSavePermanents", IndexSavePermanents);
    lua_register(L, "__indexLoadPermanents", IndexLoadPermanents);
}

} // namespace ZEK
