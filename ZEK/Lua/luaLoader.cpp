/*
 * Loads Lua script files through the engine's file system and installs the loading functions into
 * a script state. LuaLoadFile(L, path) lowercases the path, opens it as a block and feeds lua_load
 * piece by piece through ReadPiece, using a FileReader kept in a userdata. The script functions
 * loadfile, dofile and pc_dofile build on it, and loader_Lua is the package searcher that tries
 * each template of package.path. LuaReplaceAuxLib installs all of these, but puts loader_Lua in
 * place only when package.loaders already exists as a table.
 */
#include "LuaCTypes.h"
#include "luaError.h"
#include "luaLib.h"

#include "FileSystems/fsFacade.h"
#include "stlString.h"

#include <algorithm>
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
constexpr uint32_t kLoadPiece = 32768;

// State shared by one lua_load call and ReadPiece: the open block, the offset of the next read,
// and the first read error, after which no more pieces are handed out.
struct FileReader
{
    YOK::IBlock* block = nullptr;
    uint32_t position = 0;
    const char* error = nullptr; // the failed read's text
    char buffer[kLoadPiece];
};

// The lua_Reader callback: returns the next piece of up to kLoadPiece bytes, or null with *size 0
// at the end or after a failure. Example: a 70000-byte file gives 32768, 32768 and 4464 bytes,
// then null.
const char* ReadPiece(lua_State*, void* data, size_t* size)
{
    auto* r = static_cast<FileReader*>(data);
    *size = 0;
    const uint32_t total = r->block->GetSize();
    if (r->error != nullptr || r->position >= total)
        return nullptr;
    const uint32_t want = std::min(total - r->position, kLoadPiece);
    // A non-null result of Read is an error text; lua_load only sees the input end, so the text is
    // kept for LuaLoadFile to report.
    if (const char* error = r->block->Read(r->position, r->buffer, want))
    {
        r->error = error;
        return nullptr;
    }
    const bool first = r->position == 0;
    r->position += want;
    const char* bytes = r->buffer;
    size_t count = want;
    // A UTF-8 byte-order mark at the start of the file is not part of the script.
    if (first && count >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        bytes += 3, count -= 3;
    *size = count;
    return bytes;
}

} // namespace

// Script loadfile: returns the chunk, or nil and the message; lua_insert puts the nil below the
// message that LuaLoadFile left on top.
int LuaLoadFile(lua_State* L)
{
    const char* path = nullptr;
    TLuaParams<const char*> params(L, path);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    if (LuaLoadFile(L, path) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int LuaDoFile(lua_State* L)
{
    const char* path = nullptr;
    TLuaParams<const char*> params(L, path);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    // base is taken before the chunk is pushed, so after lua_call replaces the chunk with its
    // results, top minus base is the result count.
    const int base = lua_gettop(L);
    if (LuaLoadFile(L, path) != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

int LuaPcDoFile(lua_State* L)
{
    return LuaDoFile(L);
}

// The package searcher: turns the dots of the module name into slashes and puts that in place of
// each '?' in every ';'-separated template of "path". It loads the first file that exists, and
// raises if that file fails to compile. When no file exists, it returns the accumulated "no file"
// text. Example: "a.b" with "?.lua;lib/?.lua" tries "a/b.lua", then "lib/a/b.lua".
int loader_Lua(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* module = luaL_gsub(L, name, ".", "/");
    lua_getfield(L, LUA_ENVIRONINDEX, "path");
    const char* path = lua_tostring(L, -1);
    if (path == nullptr || lua_type(L, -1) != LUA_TSTRING)
        return luaL_error(L, "'package.%s' must be a string", "path");
    lua_pushliteral(L, ""); // the message of the templates tried
    const char* found = nullptr;
    for (const char* at = path; *at != 0;)
    {
        const char* end = std::strchr(at, ';');
        if (end == nullptr)
            end = at + std::strlen(at);
        if (end > at)
        {
            lua_pushlstring(L, at, size_t(end - at));
            const char* file = luaL_gsub(L, lua_tostring(L, -1), "?", module);
            lua_remove(L, -2);
            if (YOK::FS::Exists(file))
            {
                found = file;
                break;
            }
            lua_pushfstring(L, "\n\tno file '%s'", file);
            lua_remove(L, -2);
            lua_concat(L, 2);
        }
        at = *end != 0 ? end + 1 : end;
    }
    if (found == nullptr)
        return 1;
    if (LuaLoadFile(L, found) != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, found, lua_tostring(L, -1));
    return 1;
}

namespace
{
const luaL_Reg base_funcs[] = {
    {"assert", l_Assert},     {"printerror", l_PrintError}, {"loadfile", LuaLoadFile},
    {"dofile", LuaDoFile},    {"pc_dofile", LuaPcDoFile},      {nullptr, nullptr},
};

const luaL_Reg utf8lib[] = {
    {"len", utf8_len},
    {"sub", utf8_sub},
    {"byte", utf8_byte},
    {nullptr, nullptr},
};
} // namespace

// Pushes the compiled chunk and returns 0, or pushes a message and returns LUA_ERRFILE on an open
// or read failure, and lua_load's status otherwise. The chunk name '@' plus the lowercased path
// sits at nameIndex during the load and is removed in every outcome.
int LuaLoadFile(lua_State* L, const char* path)
{
    const std::string lower = YOK::stlToLower(path);
    lua_pushfstring(L, "@%s", lower.c_str());
    const int nameIndex = lua_gettop(L);
    YOK::RCPtr<YOK::IBlock> block;
    const char* error = YOK::FS::Open(block, lower.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead);
    if (error == nullptr && !block)
        error = YOK::ErrFS;
    if (error != nullptr)
    {
        lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, nameIndex) + 1, error);
        lua_remove(L, nameIndex);
        return LUA_ERRFILE;
    }
    // The reader's buffer is too large for the stack of a script call.
    auto* reader = static_cast<FileReader*>(lua_newuserdata(L, sizeof(FileReader)));
    reader->block = block.Get();
    reader->position = 0;
    reader->error = nullptr;
    const int status = lua_load(L, ReadPiece, reader, lua_tostring(L, nameIndex));
    const char* readError = reader->error;
    // reader->block borrows the pointer, while `block` keeps the block alive until this function
    // returns, after lua_load has finished reading.
    lua_remove(L, -2); // the reader
    if (readError != nullptr)
    {
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, nameIndex) + 1, readError);
        lua_remove(L, nameIndex);
        return LUA_ERRFILE;
    }
    lua_remove(L, nameIndex);
    return status;
}

int LuaReplaceAuxLib(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, base_funcs, 0);
    lua_pop(L, 1);

    // The engine's file searcher replaces the standard one; it reads "path" from the package table.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1))
        {
            lua_pushcfunction(L, loader_Lua);
            // The package table becomes loader_Lua's environment, which is where its
            // LUA_ENVIRONINDEX lookup finds "path"; only searcher slot 2 is replaced.
            lua_pushvalue(L, -3);
            lua_setfenv(L, -2);
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    luaL_openlib(L, "utf8", utf8lib, 0);
    lua_pop(L, 1);
    return 1;
}

} // namespace ZEK
