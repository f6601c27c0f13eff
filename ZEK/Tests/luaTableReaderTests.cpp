/*
 * These tests cover reading Lua tables by dotted path, where the path can be formatted like
 * printf. GetLuaTablesEnum walks to a table and enumerates the entries that are themselves tables;
 * GetValueEnum and GetLuaValuesEnum then enumerate number and string values, which can be read as
 * text or integers. The enumerators hold stack slots while alive, so each test releases them and
 * checks that the stack is back to empty. A failed path returns the reader's error string and
 * leaves no enumerator.
 */
#include "zekScriptFixture.h"

#include "luaTableReader.h"

#include <set>

namespace luaTableReaderTests
{

using zektest::ScriptTest;

TEST_F(ScriptTest, TableEnumFollowsNumericPathComponents)
{
    // The numeric key 2 and the string key '2' are different tables; a formatted %d component must
    // reach the numeric one, and the non-table note must be skipped.
    Run("Styles = { [2] = { Big = { size = 10 }, Small = { size = 5 }, note = 'x' }, ['2'] = {} }");
    YOK::RCPtr<ZEK::CTableEnum> tables;
    ASSERT_EQ(ZEK::GetLuaTablesEnum(tables, "Styles.%d", 2), nullptr);
    std::set<std::string> names;
    for (; tables->IsValid(); tables->Next())
    {
        names.insert(tables->GetKey());
        YOK::RCPtr<ZEK::CValueEnum> values;
        ASSERT_EQ(tables->GetValueEnum(values), nullptr);
        ASSERT_TRUE(values->IsValid());
        EXPECT_EQ(values->GetKey(), "size");
        int size = 0;
        EXPECT_EQ(values->GetIntegerValue(size), nullptr);
        EXPECT_TRUE(size == 10 || size == 5);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Big", "Small"}));
    // Releasing the enumerator must pop everything it pushed.
    tables = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, PathFailuresRestoreTheStack)
{
    Run("Data = { n = 5, sub = { v = 1 }, empty = {} }");
    YOK::RCPtr<ZEK::CTableEnum> tables;
    // A non-table along the way, a missing middle name and a missing root all give the same error
    // and leave the stack as it was.
    EXPECT_STREQ(ZEK::GetLuaTablesEnum(tables, "Data.n"), "Lua Table Reader Error");
    EXPECT_STREQ(ZEK::GetLuaTablesEnum(tables, "Data.missing.v"), "Lua Table Reader Error");
    EXPECT_STREQ(ZEK::GetLuaTablesEnum(tables, "Nothing"), "Lua Table Reader Error");
    EXPECT_TRUE(tables.IsNull());
    EXPECT_EQ(lua_gettop(L), 0);
    int savedTop = 0;
    // FindPath leaves the found value on the stack and reports the old top in savedTop; the caller
    // must restore it.
    EXPECT_EQ(ZEK::FindPath(savedTop, "Data.n", true), nullptr);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_settop(L, savedTop);
    ASSERT_EQ(ZEK::GetLuaTablesEnum(tables, "Data.empty"), nullptr);
    EXPECT_FALSE(tables->IsValid());
}

TEST_F(ScriptTest, ValueEnumVisitsNumbersAndStrings)
{
    Run("Mixed = { [10] = 'ten', a = 1, t = {}, f = print, hex = '0x1F', bad = 'abc' }");
    YOK::RCPtr<ZEK::CValueEnum> values;
    ASSERT_EQ(ZEK::GetLuaValuesEnum(values, "Mixed"), nullptr);
    std::map<std::string, std::string> seen;
    for (; values->IsValid(); values->Next())
        seen[values->GetKey()] = values->GetStringValue();
    // The table and function values are skipped, and the number key 10 comes back as the text
    // "10".
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"10", "ten"}, {"a", "1"}, {"hex", "0x1F"}, {"bad", "abc"}}));
    values = nullptr;

    ASSERT_EQ(ZEK::GetLuaValuesEnum(values, "Mixed"), nullptr);
    for (; values->IsValid(); values->Next())
    {
        int v = -1;
        const char* error = values->GetIntegerValue(v);
        if (values->GetKey() == "hex")
        {
            // Hex text is parsed as an integer: 0x1F gives 31.
            EXPECT_EQ(v, 31);
        }
        if (values->GetKey() == "bad")
        {
            EXPECT_STREQ(error, "Lua Table Reader Error");
            // Text that is not a number gives the error and sets the output to 0.
            EXPECT_EQ(v, 0);
        }
    }
    values = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace luaTableReaderTests
