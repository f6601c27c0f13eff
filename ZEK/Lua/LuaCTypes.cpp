/*
 * Converts between Lua stack values and the C++ types the script exports use. Readers check a
 * slot's type and fill a variable, returning null or a pointer to a static error text. Pushers
 * place a value and return how many they pushed. A game object travels as a table whose raw
 * "__cobject" holds its address, which is accepted only after a liveness check. Entity lookups,
 * grid checks and object pushes go through the game links, so a missing hook reads as failure or
 * nil. Error texts live in static buffers that the next failure overwrites, and the array flag
 * switches them to the element form.
 */
#include "LuaCTypes.h"

#include "luaError.h"
#include "luaGameLinks.h"
#include "luaPoint.h"
#include "zekGameObject.h"

#include "crDebug.h"

#include <Events/CVodirEvent.h>
#include <brixwin_stdio.h>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Every reader's type and count errors share this buffer, so a returned error text holds only
// until the next failing reader. Code that wraps it into a longer message writes into a different
// buffer.
char readval_error_buf[kReadErrorSize];
// Only LuaReadPtrArray sets this, around its element loop, and it clears it before returning.
// While it is set, FormatTypeError and the entity reader drop the "arg N" prefix.
bool s_bLuaArrayMsg = false;

namespace
{
// Both buffers are kept apart from readval_error_buf, so entity messages and wrapped array
// messages can quote a type error text without writing over it.
char s_entityErrorBuf[512];
char s_arrayErrorBuf[1024];

const char* TypeNameAt(lua_State* L, int index)
{
    return lua_typename(L, lua_type(L, index));
}

// Texts longer than the buffer are cut; the buffer always ends in a terminator.
void FormatInto(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = brixwin_vsnprintf(buffer, size, format, args);
    va_end(args);
    // A negative count is taken to mean the output may lack a terminator, so the last byte is
    // forced to zero.
    if (n < 0)
        buffer[size - 1] = 0;
}

// Turns a relative index into an absolute one, so that pushes do not shift it.
int AbsIndex(lua_State* L, int index)
{
    // Pseudo-indices such as the registry and globals are at or below LUA_REGISTRYINDEX and pass
    // through unchanged, as do positive indices. Example: with 5 values on the stack, -1 becomes 5
    // and -5 becomes 1.
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}
} // namespace

GameObject* RawCObject(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return nullptr;
    lua_pushstring(L, "__cobject");
    // Pushing the key moves a relative table index one slot further down, so -1 becomes -2;
    // absolute and pseudo indices need no change. The raw get skips any __index metamethod.
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    // Script data may come from a save: the pointer is used only once it is known to be a live object.
    void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return IsLiveGameObject(p) ? static_cast<GameObject*>(p) : nullptr;
}

char* FormatTypeError(lua_State* L, int index, const char* expected)
{
    // In the element form the text reads "expected 'point', got 'nil'." so that it can be wrapped.
    // Otherwise it carries the argument number, as in "arg 2 - 'number' expected, got 'string'."
    if (s_bLuaArrayMsg)
        FormatInto(readval_error_buf, sizeof(readval_error_buf), "expected '%s', got '%s'.", expected,
                   TypeNameAt(L, index));
    else
        FormatInto(readval_error_buf, sizeof(readval_error_buf), "\narg %d - '%s' expected, got '%s'.", index,
                   expected, TypeNameAt(L, index));
    return readval_error_buf;
}

char* FormatArgsNumberError(lua_State* L, int expected)
{
    FormatInto(readval_error_buf, sizeof(readval_error_buf), "Invalid number of arguments - %d expected, got %d",
               expected, lua_gettop(L));
    return readval_error_buf;
}

void* LuaCheckUserdata(lua_State* L, int index, const char* name)
{
    // lua_touserdata also returns light userdata, hence the explicit full-userdata test.
    // lua_getmetatable pushes nothing when there is no metatable, so the early return leaves the
    // stack as it was. Otherwise both tables are compared by identity and popped.
    void* block = lua_touserdata(L, index);
    if (block == nullptr || lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? block : nullptr;
}

void* LuaCheckUserdata(lua_State* L, int index, int key)
{
    void* block = lua_touserdata(L, index);
    if (block == nullptr || lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    // Same test, with the expected metatable stored in the registry under an integer key.
    lua_rawgeti(L, LUA_REGISTRYINDEX, key);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? block : nullptr;
}

char* LuaReadValue(lua_State* L, int index, bool& out)
{
    out = false;
    if (!lua_isboolean(L, index))
        return FormatTypeError(L, index, "boolean");
    out = lua_toboolean(L, index) != 0;
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, int& out)
{
    out = 0;
    // Only true numbers pass, because lua_type rejects numeric strings. The conversion to int
    // truncates toward zero, so 2.9 reads as 2 and -2.9 as -2.
    if (lua_type(L, index) != LUA_TNUMBER)
        return FormatTypeError(L, index, "number");
    out = lua_tonumber(L, index);
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, const char*& out)
{
    out = nullptr;
    if (lua_type(L, index) != LUA_TSTRING)
        return FormatTypeError(L, index, "string");
    out = lua_tostring(L, index);
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, std::string& out)
{
    // out is not reset first, so after a type error the string keeps whatever it held.
    if (lua_type(L, index) != LUA_TSTRING)
        return FormatTypeError(L, index, "string");
    out = lua_tostring(L, index);
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, YOK::StrID& out)
{
    out = YOK::StrID();
    if (lua_type(L, index) != LUA_TSTRING)
        return FormatTypeError(L, index, "string (strid)");
    out = YOK::StrID(lua_tostring(L, index));
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, GameObject*& out)
{
    out = nullptr;
    // false is accepted as "no object" and reads as null without an error. nil, and any table
    // without a live __cobject, fails.
    if (lua_isboolean(L, index) && !lua_toboolean(L, index))
        return nullptr;
    GameObject* object = RawCObject(L, index);
    if (object == nullptr)
        return FormatTypeError(L, index, "luaGameObject");
    out = object;
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, const GameObject*& out)
{
    GameObject* object = nullptr;
    char* error = LuaReadValue(L, index, object);
    out = object;
    return error;
}

char* LuaReadValue(lua_State* L, int index, YOK::Point*& out)
{
    out = lua_CheckPoint(L, index, false);
    return out == nullptr ? FormatTypeError(L, index, "point") : nullptr;
}

char* LuaReadValue(lua_State* L, int index, YOK::Point& out)
{
    const YOK::Point* p = lua_CheckPoint(L, index, false);
    if (p == nullptr)
        return FormatTypeError(L, index, "point");
    out = *p;
    return nullptr;
}

char* LuaReadValue(lua_State* L, int index, YOK::Box*& out)
{
    out = lua_CheckBox(L, index, false);
    return out == nullptr ? FormatTypeError(L, index, "box") : nullptr;
}

char* LuaReadValue(lua_State* L, int index, Grid**& out)
{
    const LuaGameLinks& links = GetLuaGameLinks();
    // Grid checking lives in the game links; with no hook installed, every argument fails as
    // "grid".
    out = links.checkGrid != nullptr ? links.checkGrid(L, index) : nullptr;
    return out == nullptr ? FormatTypeError(L, index, "grid") : nullptr;
}

char* LuaReadValue(lua_State* L, int index, Entity*& out)
{
    out = nullptr;
    const LuaGameLinks& links = GetLuaGameLinks();
    // A string names an entity, looked up through the links. Anything else must read as a game
    // object (or false) whose entity the links supply. Only a non-object gets the ordinary type
    // error; other failures use the entity buffer.
    if (lua_type(L, index) == LUA_TSTRING)
    {
        const char* name = lua_tostring(L, index);
        Entity* entity = links.getEntity != nullptr ? links.getEntity(YOK::StrID(name)) : nullptr;
        if (entity == nullptr)
        {
            FormatInto(s_entityErrorBuf, sizeof(s_entityErrorBuf), "\narg %d - no such entity \"%s\"", index, name);
            return s_entityErrorBuf;
        }
        out = entity;
        return nullptr;
    }
    GameObject* object = nullptr;
    if (LuaReadValue(L, index, object) != nullptr)
        return FormatTypeError(L, index, "string or object");
    // False reads as no object, which has no entity either.
    Entity* entity = object != nullptr && links.getObjectEntity != nullptr ? links.getObjectEntity(object) : nullptr;
    if (entity == nullptr)
    {
        if (s_bLuaArrayMsg)
            FormatInto(s_entityErrorBuf, sizeof(s_entityErrorBuf), "%s.", "the object given has no entity");
        else
            FormatInto(s_entityErrorBuf, sizeof(s_entityErrorBuf), "\narg %d - %s.", index,
                       "the object given has no entity");
        return s_entityErrorBuf;
    }
    out = entity;
    return nullptr;
}

bool lua_CheckObjList(lua_State* L, int index, std::vector<GameObject*>& out)
{
    out.clear();
    // The index is made absolute so that the field and element pushes below do not shift it.
    index = AbsIndex(L, index);
    if (!lua_istable(L, index))
        return false;
    // lua_getfield and lua_gettable are not raw, so the list's metamethods can run here. Only a
    // table whose userdatatype__ is the string "objlist" counts as a list.
    lua_getfield(L, index, "userdatatype__");
    const char* kind = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const bool isList = kind != nullptr && std::strcmp(kind, "objlist") == 0;
    lua_pop(L, 1);
    if (!isList)
        return false;
    const int n = int(lua_objlen(L, index));
    for (int i = 1; i <= n; ++i)
    {
        lua_pushnumber(L, i);
        lua_gettable(L, index);
        // An element that is not the twin table of a live object is skipped. out can therefore be
        // shorter than the list, and the call still returns true.
        if (GameObject* object = RawCObject(L, -1))
            out.push_back(object);
        lua_pop(L, 1);
    }
    return true;
}

char* LuaReadValue(lua_State* L, int index, std::vector<GameObject*>& out)
{
    return lua_CheckObjList(L, index, out) ? nullptr : FormatTypeError(L, index, "objlist");
}

template <class Map, class KeyTest, class KeyRead>
static bool CheckMapT(lua_State* L, int index, Map& out, KeyTest keyOk, KeyRead readKey)
{
    out.clear();
    index = AbsIndex(L, index);
    if (!lua_istable(L, index))
        return false;
    const int top = lua_gettop(L);
    // This copy sits at -2 and stays the traversal target while keys and values come and go above
    // it.
    lua_pushvalue(L, index);
    lua_pushnil(L);
    bool ok = true;
    while (lua_next(L, -2) != 0)
    {
        // Every value must be a number and every key must pass keyOk. The first bad pair stops the
        // walk, and out keeps the pairs read before it.
        if (!lua_isnumber(L, -1) || !keyOk(L, -2))
        {
            ok = false;
            break;
        }
        // Converting a copy of the key keeps the traversal intact.
        lua_pushvalue(L, -2);
        // Values are truncated to int. Keys that convert alike collapse into one entry, and the
        // pair lua_next visits last wins. Example: keys 1 and 1.5 in the int map give the single
        // key 1.
        out[readKey(L, -1)] = lua_tonumber(L, -2);
        lua_pop(L, 2);
    }
    // This is needed because a break leaves the key and value on the stack; it also drops the
    // table copy.
    lua_settop(L, top);
    return ok;
}

bool lua_CheckMap(lua_State* L, int index, std::map<int, int>& out)
{
    return CheckMapT(
        L, index, out, [](lua_State* S, int i) { return lua_isnumber(S, i) != 0; },
        [](lua_State* S, int i) { return int(lua_tonumber(S, i)); });
}

bool lua_CheckMap(lua_State* L, int index, std::map<std::string, int>& out)
{
    // lua_isstring also accepts numbers, so a key 5 is read, through its copy, as the string "5".
    return CheckMapT(
        L, index, out, [](lua_State* S, int i) { return lua_isstring(S, i) != 0; },
        [](lua_State* S, int i) {
            size_t len = 0;
            const char* s = lua_tolstring(S, i, &len);
            return std::string(s, len);
        });
}

char* LuaReadValue(lua_State* L, int index, std::map<int, int>& out)
{
    return lua_CheckMap(L, index, out) ? nullptr : FormatTypeError(L, index, "map<int, int>");
}

char* LuaReadValue(lua_State* L, int index, std::map<std::string, int>& out)
{
    return lua_CheckMap(L, index, out) ? nullptr : FormatTypeError(L, index, "map<string, int>");
}

bool lua_CheckVectorPoints(lua_State* L, int index, std::vector<YOK::Point>& out)
{
    out.clear();
    index = AbsIndex(L, index);
    if (!lua_istable(L, index))
        return false;
    const int n = int(lua_objlen(L, index));
    for (int i = 1; i <= n; ++i)
    {
        lua_pushnumber(L, i);
        lua_gettable(L, index);
        if (const YOK::Point* p = lua_CheckPoint(L, -1, false))
            out.push_back(*p);
        lua_pop(L, 1);
    }
    // Elements that are not points are skipped, and the result is false only for a non-empty table
    // with no point at all. Examples: {p, 3} gives [p] and true, {3} gives false, {} gives true
    // with out empty.
    return n == 0 || !out.empty();
}

char* LuaReadValue(lua_State* L, int index, std::vector<YOK::Point>& out)
{
    return lua_CheckVectorPoints(L, index, out) ? nullptr : FormatTypeError(L, index, "vector<YOK::Point>");
}

bool lua_CheckVectorNumbers(lua_State* L, int index, std::vector<int>& out)
{
    out.clear();
    index = AbsIndex(L, index);
    if (!lua_istable(L, index))
        return false;
    const int n = int(lua_objlen(L, index));
    // Any table succeeds. A slot holding neither a number nor a numeric string stays 0, so {4,
    // "x", "7"} gives [4, 0, 7].
    out.assign(size_t(n), 0);
    for (int i = 1; i <= n; ++i)
    {
        lua_pushnumber(L, i);
        lua_gettable(L, index);
        if (lua_isnumber(L, -1))
            out[size_t(i - 1)] = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    return true;
}

char* LuaReadValue(lua_State* L, int index, std::vector<int>& out)
{
    return lua_CheckVectorNumbers(L, index, out) ? nullptr : FormatTypeError(L, index, "vector<number>");
}

char* LuaReadPtrArray(lua_State* L, int index, PtrArray<YOK::Point>& out)
{
    // Every slot is zeroed first. A non-table argument therefore returns success with all points
    // zero, and the slots after a failed element stay zero.
    for (int32_t i = 0; i < out.capacity; ++i)
        out.data[i] = YOK::Point(0, 0, 0);
    if (!lua_istable(L, index))
        return nullptr;
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    s_bLuaArrayMsg = true;
    char* error = nullptr;
    // Exactly capacity elements are read, with raw gets. A shorter table fails at its first nil:
    // capacity 3 with {p, p} fails at element 3.
    for (int32_t i = 1; i <= out.capacity; ++i)
    {
        lua_rawgeti(L, -1, i);
        const YOK::Point* p = lua_CheckPoint(L, -1, false);
        if (p == nullptr)
        {
            // While the flag is set the element's error takes the short form. It is then wrapped,
            // with the argument and element numbers, into the array buffer.
            const char* message = FormatTypeError(L, -1, "point");
            FormatInto(s_arrayErrorBuf, sizeof(s_arrayErrorBuf), "/narg %d, table element %d - %s", index, int(i),
                       message);
            error = s_arrayErrorBuf;
            break;
        }
        out.data[i - 1] = *p;
        lua_pop(L, 1);
    }
    s_bLuaArrayMsg = false;
    // The stack is restored in both outcomes, since a break skips the element's pop.
    lua_settop(L, top);
    return error;
}

char* LuaReadValue(lua_State* L, int index, PtrArray<YOK::Point>& out)
{
    return LuaReadPtrArray(L, index, out);
}

int LuaPushValue(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int LuaPushValue(lua_State* L, int value)
{
    lua_pushnumber(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, long value)
{
    // Only the low 32 bits are kept, as an unsigned value: -1 is pushed as 4294967295.
    lua_pushnumber(L, lua_Number(uint32_t(uint64_t(value))));
    return 1;
}

int LuaPushValue(lua_State* L, const char* value)
{
    lua_pushstring(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int LuaPushValue(lua_State* L, GameObject* value)
{
    LuaPushGameObject(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, const YOK::Point& value)
{
    LuaPushPoint(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, const YOK::Box& value)
{
    LuaPushBox(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, const std::vector<YOK::Point>& value)
{
    lua_createtable(L, int(value.size()), 0);
    for (size_t i = 0; i < value.size(); ++i)
    {
        LuaPushPoint(L, value[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int LuaPushValue(lua_State* L, const std::vector<int>& value)
{
    lua_createtable(L, int(value.size()), 0);
    for (size_t i = 0; i < value.size(); ++i)
    {
        lua_pushnumber(L, value[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int LuaPushValue(lua_State* L, const std::vector<const char*>& value)
{
    lua_createtable(L, int(value.size()), 0);
    for (size_t i = 0; i < value.size(); ++i)
    {
        lua_pushstring(L, value[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int LuaPushValue(lua_State* L, const std::vector<std::string>& value)
{
    lua_createtable(L, int(value.size()), 0);
    for (size_t i = 0; i < value.size(); ++i)
    {
        lua_pushlstring(L, value[i].data(), value[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int LuaPushValue(lua_State* L, std::vector<GameObject*>& value)
{
    LuaPushObjList(L, value);
    return 1;
}

int LuaPushValue(lua_State* L, const CVodirEvent& value)
{
    LuaPushGesture(L, value);
    return 1;
}

void LuaPushPoint(lua_State* L, YOK::Point p)
{
    *lua_CreatePoint(L) = p;
}

void LuaPushBox(lua_State* L, YOK::Box b)
{
    *lua_CreateBox(L) = b;
}

void LuaPushGameObject(lua_State* L, const GameObject* object)
{
    const LuaGameLinks& links = GetLuaGameLinks();
    if (object == nullptr || links.pushLuaObject == nullptr)
        lua_pushnil(L);
    else
        links.pushLuaObject(L, const_cast<GameObject*>(object));
}

void TablePushBackString(lua_State* L, int& index, const char* text)
{
    if (text == nullptr || *text == 0)
        return;
    lua_pushstring(L, text);
    lua_rawseti(L, -2, index);
    ++index;
}

void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects)
{
    lua_getglobal(L, "objlist");
    // Indexing a missing list class would raise outside the protected call: call nil instead, which fails there.
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "new");
    else
        lua_pushnil(L);
    // The list class becomes the single argument, as in objlist:new(), so the constructor is moved
    // below it.
    lua_insert(L, -2);
    if (luaZK_pcall_named(L, "objlist.new", 1, 1, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        DbgCat_Debug.Error("Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                           message != nullptr ? message : "");
        lua_pop(L, 1);
        // The export still returns one value.
        lua_pushnil(L);
        return;
    }
    // A constructor result that is not a table is left on the stack unfilled.
    if (!lua_istable(L, -1))
        return;
    int k = 0;
    // Null entries are skipped and the rest go to consecutive keys from 1, so {a, null, b} fills
    // slots 1 and 2.
    for (GameObject* object : objects)
    {
        if (object == nullptr)
            continue;
        LuaPushGameObject(L, object);
        lua_rawseti(L, -2, ++k);
    }
}

void LuaPushStringTable(lua_State* L, std::vector<std::string>& strings)
{
    lua_createtable(L, int(strings.size()), 0);
    for (size_t i = 0; i < strings.size(); ++i)
    {
        // lua_pushstring stops at the first zero byte, while the std::string pusher pushes the
        // full length.
        lua_pushstring(L, strings[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
}

void LuaPushGesture(lua_State* L, const CVodirEvent& event)
{
    // The userdata block holds only a pointer to a heap copy of the event.
    CVodirEvent** slot = static_cast<CVodirEvent**>(lua_newuserdata(L, sizeof(CVodirEvent*)));
    // The copy shares the attribute dictionary and copies the child events; the metatable's finaliser frees it.
    *slot = new CVodirEvent(event);
    // The metatable is looked up by name in the registry and set on the new block.
    luaL_getmetatable(L, "Vodir.gesture");
    lua_setmetatable(L, -2);
}

} // namespace ZEK
