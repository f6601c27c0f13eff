/*
 * Tests the conversions between script values and C++ types: the LuaReadValue readers, the
 * TLuaParams argument checker, and the LuaPushValue pushers with the list builder. Each read test
 * first fills a fresh stack through CTypesPushArgs, so stack index n holds the chunk's nth
 * returned value. It then checks both the returned error text (null on success) and what was
 * written to the output variable. Game objects are script tables whose "__cobject" field holds a
 * light userdata address. The pusher tests swap the process-wide LuaGameLinks and restore them.
 */
#include "zekScriptFixture.h"

#include "luaGameLinks.h"
#include "zekGameObject.h"

#include <cstring>

namespace LuaCTypesTests
{

using zektest::ScriptTest;

// Pushes the script values of the chunk as arguments 1..n of a fresh stack.
void CTypesPushArgs(lua_State* L, const char* chunk)
{
    // Clearing first makes the chunk's returned values start at index 1, and LUA_MULTRET keeps
    // every one of them; a failing ASSERT here returns from this helper only, so the calling test
    // carries on with whatever the stack holds.
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L, chunk), 0);
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
}

// Every error has the form newline, "arg N - ", then the expected and the actual type names; an
// index past the top reports 'no value'.
TEST_F(ScriptTest, ScalarReadersRefuseOtherTypesWithTheArgumentText)
{
    CTypesPushArgs(L, "return '12', 7, true, 'text', point(1, 2)");
    // '12' is a string, so the number reader refuses it instead of converting, and overwrites the
    // 5 with 0.
    int i = 5;
    EXPECT_STREQ(ZEK::LuaReadValue(L, 1, i), "\narg 1 - 'number' expected, got 'string'.");
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ZEK::LuaReadValue(L, 2, i), nullptr);
    EXPECT_EQ(i, 7);
    EXPECT_STREQ(ZEK::LuaReadValue(L, 9, i), "\narg 9 - 'number' expected, got 'no value'.");
    const char* s = "x";
    EXPECT_STREQ(ZEK::LuaReadValue(L, 2, s), "\narg 2 - 'string' expected, got 'number'.");
    EXPECT_EQ(s, nullptr);
    bool b = false;
    EXPECT_EQ(ZEK::LuaReadValue(L, 3, b), nullptr);
    EXPECT_TRUE(b);
    // Unlike the int and const char* readers, which reset their output on failure, the std::string
    // reader leaves its target as it was.
    std::string text = "keep";
    EXPECT_NE(ZEK::LuaReadValue(L, 3, text), nullptr);
    EXPECT_EQ(text, "keep");
    YOK::StrID id;
    EXPECT_EQ(ZEK::LuaReadValue(L, 4, id), nullptr);
    EXPECT_STREQ(id.c_str(), "text");
    // The point read replaces the whole value, so the three 9s are gone.
    YOK::Point p(9, 9, 9);
    EXPECT_EQ(ZEK::LuaReadValue(L, 5, p), nullptr);
    EXPECT_EQ(p, YOK::Point(1, 2));
    YOK::Box* box = nullptr;
    // The point value is a userdata of another kind, so the box reader names the actual type as
    // plain 'userdata'.
    EXPECT_STREQ(ZEK::LuaReadValue(L, 5, box), "\narg 5 - 'box' expected, got 'userdata'.");
    ZEK::LuaIgnore ignored;
    // LuaIgnore accepts any slot, even one past the top.
    EXPECT_EQ(ZEK::LuaReadValue(L, 9, ignored), nullptr);
    // None of the reads pushed or popped anything.
    EXPECT_EQ(lua_gettop(L), 5);
}

TEST_F(ScriptTest, ParamsCheckTheCountBeforeReading)
{
    CTypesPushArgs(L, "return 1, 2");
    int a = 9, b = 9, c = 9;
    // The strict form compares the count first and reads nothing on a mismatch.
    ZEK::TLuaParams<int, int, int> three(L, a, b, c);
    EXPECT_STREQ(three.GetError(), "Invalid number of arguments - 3 expected, got 2");
    EXPECT_EQ(a, 9); // nothing read

    // With false first, arguments are read in order until the first failure, so a and b are
    // already filled when the third one is missing.
    ZEK::TLuaParams<int, int, int> lenient(false, L, a, b, c);
    EXPECT_STREQ(lenient.GetError(), "\narg 3 - 'number' expected, got 'no value'.");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    int x = 0;
    // The lenient form also allows more values on the stack than it reads.
    ZEK::TLuaParams<int> extra(false, L, x);
    EXPECT_TRUE(extra.IsOK());
}

TEST_F(ScriptTest, GameObjectReaderAndObjectList)
{
    ZEK::GameObject one, two;
    lua_newtable(L);
    lua_pushlightuserdata(L, &one);
    lua_setfield(L, -2, "__cobject");
    lua_setglobal(L, "objA");
    lua_newtable(L);
    lua_pushlightuserdata(L, &two);
    lua_setfield(L, -2, "__cobject");
    lua_setglobal(L, "objB");

    CTypesPushArgs(L, "return objA, false, nil, {}, "
                      "setmetatable({objA, 5, objB}, {__index = {userdatatype__ = 'objlist'}}), {objA}");
    // false reads as a null object without error, nil is refused, and a table with no "__cobject"
    // is refused even though it is a table.
    ZEK::GameObject* object = nullptr;
    EXPECT_EQ(ZEK::LuaReadValue(L, 1, object), nullptr);
    EXPECT_EQ(static_cast<void*>(object), &one);
    EXPECT_EQ(ZEK::LuaReadValue(L, 2, object), nullptr);
    EXPECT_EQ(object, nullptr);
    EXPECT_STREQ(ZEK::LuaReadValue(L, 3, object), "\narg 3 - 'luaGameObject' expected, got 'nil'.");
    EXPECT_NE(ZEK::LuaReadValue(L, 4, object), nullptr);

    std::vector<ZEK::GameObject*> list;
    // An objlist is recognised by a userdatatype__ field found through its metatable's __index.
    // Elements that are not objects, such as 5, are skipped, so three elements give two pointers.
    EXPECT_EQ(ZEK::LuaReadValue(L, 5, list), nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(static_cast<void*>(list[1]), &two);
    // A plain table is refused, and the vector is left empty, not holding the earlier two.
    EXPECT_STREQ(ZEK::LuaReadValue(L, 6, list), "\narg 6 - 'objlist' expected, got 'table'.");
    EXPECT_TRUE(list.empty());

    // Entities: without the entity manager every name is unknown.
    ZEK::Entity* entity = nullptr;
    lua_pushstring(L, "Tree");
    EXPECT_STREQ(ZEK::LuaReadValue(L, 7, entity), "\narg 7 - no such entity \"Tree\"");
    // An entity argument may be a name or a game object; the default-made object has none, which
    // gives its own message.
    EXPECT_STREQ(ZEK::LuaReadValue(L, 1, entity), "\narg 1 - the object given has no entity.");
}

// A twin's "__cobject" may come from a save: only the address of a live game object is taken, and nothing is
// read through any other (a forged address, a userdata block, an object freed since).
TEST_F(ScriptTest, GameObjectReaderTakesOnlyLiveObjects)
{
    // The object is deleted before the script reads it, so its address no longer names a live
    // object.
    auto* freed = new ZEK::GameObject;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x414141414140)));
    lua_setglobal(L, "forged");
    lua_pushlightuserdata(L, freed);
    lua_setglobal(L, "freed");
    delete freed;
    // A full userdata stands where a light userdata address is expected.
    std::memset(lua_newuserdata(L, 8), 0x41, 8);
    lua_setglobal(L, "block");
    CTypesPushArgs(L, "return {__cobject = forged}, {__cobject = block}, {__cobject = freed}, "
                      "setmetatable({{__cobject = forged}, {__cobject = freed}}, "
                      "{__index = {userdatatype__ = 'objlist'}})");
    for (int i = 1; i <= 3; ++i)
    {
        ZEK::GameObject* object = nullptr;
        // All three twins get the same generic table message, and RawCObject gives null for them
        // too.
        EXPECT_STREQ(ZEK::LuaReadValue(L, i, object),
                     ("\narg " + std::to_string(i) + " - 'luaGameObject' expected, got 'table'.").c_str());
        EXPECT_EQ(ZEK::RawCObject(L, i), nullptr);
    }
    std::vector<ZEK::GameObject*> list;
    // Refused elements are skipped, so a list made only of such twins still reads successfully, as
    // an empty vector.
    EXPECT_EQ(ZEK::LuaReadValue(L, 4, list), nullptr);
    EXPECT_TRUE(list.empty());
}

TEST_F(ScriptTest, ContainerReaders)
{
    // Maps convert numeric strings in either position ('2' becomes 2, key 2 becomes "2"), but a
    // non-numeric key or value ('a', 'x') fails the whole map. vector<int> instead writes 0 for
    // 'x', and vector<Point> skips non-points but refuses a table holding none.
    CTypesPushArgs(L, "return {[1] = '2', [3] = 4}, {a = 1, [2] = '3'}, {1, 'x', '5'}, {point(1, 2), 7, point(3, 4)}, "
                      "{7}, {a = 'x'}");
    std::map<int, int> intMap;
    EXPECT_EQ(ZEK::LuaReadValue(L, 1, intMap), nullptr);
    EXPECT_EQ(intMap, (std::map<int, int>{{1, 2}, {3, 4}}));
    std::map<std::string, int> strMap;
    EXPECT_EQ(ZEK::LuaReadValue(L, 2, strMap), nullptr);
    EXPECT_EQ(strMap, (std::map<std::string, int>{{"a", 1}, {"2", 3}}));
    EXPECT_STREQ(ZEK::LuaReadValue(L, 2, intMap), "\narg 2 - 'map<int, int>' expected, got 'table'.");
    EXPECT_STREQ(ZEK::LuaReadValue(L, 6, strMap), "\narg 6 - 'map<string, int>' expected, got 'table'.");
    std::vector<int> numbers;
    EXPECT_EQ(ZEK::LuaReadValue(L, 3, numbers), nullptr);
    EXPECT_EQ(numbers, (std::vector<int>{1, 0, 5}));
    std::vector<YOK::Point> points;
    EXPECT_EQ(ZEK::LuaReadValue(L, 4, points), nullptr);
    EXPECT_EQ(points, (std::vector<YOK::Point>{YOK::Point(1, 2), YOK::Point(3, 4)}));
    EXPECT_STREQ(ZEK::LuaReadValue(L, 5, points), "\narg 5 - 'vector<YOK::Point>' expected, got 'table'.");
    EXPECT_EQ(lua_gettop(L), 6);
}

TEST_F(ScriptTest, PointArrayReportsTheElementAndRestoresTheWording)
{
    CTypesPushArgs(L, "return {point(1, 2), point(3, 4, 5)}, 'not a table'");
    YOK::Point storage[4];
    // The reader fills storage in order from element 1 until it meets a non-point. With room for 4
    // and two points, element 3 is nil and is reported by position after the first two were
    // stored.
    ZEK::PtrArray<YOK::Point> array{storage, 4};
    EXPECT_STREQ(ZEK::LuaReadValue(L, 1, array),
                 "/narg 1, table element 3 - expected 'point', got 'nil'.");
    EXPECT_EQ(storage[1], YOK::Point(3, 4, 5));
    EXPECT_EQ(storage[2], YOK::Point(0, 0, 0));
    int n = 0;
    // Reading an int right after the array failure shows the usual "\narg N - " wording again.
    EXPECT_STREQ(ZEK::LuaReadValue(L, 2, n), "\narg 2 - 'number' expected, got 'string'.");
    // A non-table is not an error for the array reader, and the first slot comes back zeroed.
    EXPECT_EQ(ZEK::LuaReadValue(L, 2, array), nullptr);
    EXPECT_EQ(storage[0], YOK::Point(0, 0, 0));
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(ScriptTest, Pushers)
{
    lua_settop(L, 0);
    // Each pusher returns how many values it pushed: LuaNil pushes nothing, so the empty vector's
    // table lands at index 1 and each later value sits one higher.
    EXPECT_EQ(ZEK::LuaPushValue(L, ZEK::LuaNil()), 0);
    EXPECT_EQ(ZEK::LuaPushValue(L, std::vector<int>()), 1);
    // The embedded zero is kept, so the string's length is 3; a null C string and a null game
    // object push nil.
    EXPECT_EQ(ZEK::LuaPushValue(L, std::string("a\0b", 3)), 1);
    EXPECT_EQ(ZEK::LuaPushValue(L, static_cast<const char*>(nullptr)), 1);
    // The long 0x100000005 arrives as 5, its low 32 bits.
    EXPECT_EQ(ZEK::LuaPushValue(L, 0x100000005L), 1);
    EXPECT_EQ(ZEK::LuaPushValue(L, std::vector<std::string>{"x", "y"}), 1);
    EXPECT_EQ(ZEK::LuaPushValue(L, static_cast<ZEK::GameObject*>(nullptr)), 1);
    EXPECT_EQ(lua_type(L, 1), LUA_TTABLE);
    EXPECT_EQ(lua_objlen(L, 1), 0u);
    EXPECT_EQ(lua_objlen(L, 2), 3u);
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_EQ(lua_tonumber(L, 4), 5);
    lua_rawgeti(L, 5, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "y");
    lua_pop(L, 1);
    EXPECT_TRUE(lua_isnil(L, 6));

    // The list builder leaves out null and empty texts without a gap.
    lua_newtable(L);
    // index is the next free array slot, and TablePushBackString advances it only when it stores,
    // so from 1 with two kept texts it ends at 3.
    int index = 1;
    for (const char* text : {"a.dds", "", static_cast<const char*>(nullptr), "b.dds"})
        ZEK::TablePushBackString(L, index, text);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(lua_objlen(L, -1), 2u);
    lua_rawgeti(L, -1, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "b.dds");
}

TEST_F(ScriptTest, ObjListPusherLeavesOneValueAlsoWhenTheConstructorFails)
{
    std::vector<ZEK::GameObject*> none;
    lua_settop(L, 0);
    // Before objlist exists, the push still leaves exactly one value, nil, on the stack.
    EXPECT_EQ(ZEK::LuaPushValue(L, none), 1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));

    Run("objlist = { new = function(self) return setmetatable({}, {__index = {userdatatype__ = 'objlist'}}) end }");
    ZEK::LuaGameLinks& links = ZEK::GetLuaGameLinks();
    // The links are shared by the whole process, so a copy is kept and written back at the end.
    const ZEK::LuaGameLinks saved = links;
    links.pushLuaObject = [](lua_State* S, ZEK::GameObject*) { lua_pushstring(S, "twin"); };
    ZEK::GameObject a;
    std::vector<ZEK::GameObject*> objects{nullptr, &a, nullptr, &a};
    lua_settop(L, 0);
    // Nulls are left out while each live element goes through pushLuaObject, so {null, a, null, a}
    // gives length 2.
    EXPECT_EQ(ZEK::LuaPushValue(L, objects), 1);
    EXPECT_EQ(lua_objlen(L, 1), 2u);
    links = saved;
}

} // namespace LuaCTypesTests
