/*
 * These tests cover engine variables declared in C++ and reached from scripts by dotted name:
 * SetVar converts and checks a value, GetVar returns the value and its type, Touch runs the
 * callback without a change, and EnumVars lists the variables under a prefix. The fixture declares
 * four vtest variables per test, three with a counting callback. A variable declared later under
 * the same name takes the lookup while it lives. LuaEval runs a formatted chunk and falls back to
 * its default.
 */
#include "zekScriptFixture.h"

#include "crXInput.h"

namespace luaVarsTests
{

using zektest::g_console;
using zektest::ScriptTest;

// Callback calls; SetUp zeroes it because the variables are rebuilt for each test.
int s_varsCallbacks = 0;
void VarsCountCallback(ZEK::LuaVar*)
{
    ++s_varsCallbacks;
}

class VarsTest : public ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        s_varsCallbacks = 0;
    }
    // The fixture members register by name on construction; the float has no callback.
    ZEK::LuaInt m_int{"vtest.Int", 5, VarsCountCallback};
    ZEK::LuaBool m_bool{"vtest.Bool", false, VarsCountCallback};
    ZEK::LuaFloat m_float{"vtest.Float", 0.5f};
    ZEK::LuaStr m_str{"vtest.Str", "abc", VarsCountCallback};
};

TEST_F(VarsTest, SetVarConvertsAndRefuses)
{
    const zektest::ScriptCase cases[] = {
        {"return SetVar('vtest.Int', '0x10'), GetVar('vtest.Int')", "true|16|int"},
        {"return SetVar('vtest.Int', '12abc'), GetVar('vtest.Int')", "true|12|int"},
        {"return SetVar('vtest.Int', true), GetVar('vtest.Int')", "true|1|int"},
        {"return select('#', SetVar('vtest.Int', 'abc')), GetVar('vtest.Int')", "0|1|int"},
        {"return SetVar('vtest.Bool', 'false'), GetVar('vtest.Bool')", "true|true|bool"},
        {"return SetVar('vtest.Bool', nil), GetVar('vtest.Bool')", "true|false|bool"},
        {"return SetVar('vtest.Bool', 0), GetVar('vtest.Bool')", "true|false|bool"},
        {"return GetVar('vtest.Float')", "0.50000|float"},
        {"return SetVar('vtest.Float', '2.25'), GetVar('vtest.Float')", "true|2.25000|float"},
        {"return select('#', SetVar('vtest.Float', true))", "0"},
        {"return SetVar('vtest.Str', 'x'), GetVar('vtest.Str')", "true|x|str"},
        {"return select('#', SetVar('vtest.Str', 5))", "0"},
        {"return select('#', SetVar('vtest.Nope', 5))", "0"},
        {"return select('#', SetVar('vtest.Int'))", "0"},
        {"return select('#', GetVar(1))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    const std::string all = g_console.AllErrors();
    EXPECT_NE(all.find("SetVar(VarID, Value): Invalid Value for VarID vtest.Int"), std::string::npos);
    EXPECT_NE(all.find("SetVar(VarID, Value): Invalid VarID"), std::string::npos);
    EXPECT_NE(all.find("SetVar(VarID, Value): Invalid number of arguments (2 expected)"), std::string::npos);
    EXPECT_NE(all.find("\narg 1 - 'string' expected, got 'number'."), std::string::npos);
    // The last accepted integer was true, converted to 1, and the refused abc left it there.
    EXPECT_EQ(m_int.m_Value, 1);
}

TEST_F(VarsTest, CallbackRunsOnChangeAndTouch)
{
    // Setting the current value 5 neither calls the callback nor marks the variable modified.
    Run("SetVar('vtest.Int', 5)");
    EXPECT_EQ(s_varsCallbacks, 0);
    EXPECT_FALSE(m_int.IsModified());
    Run("SetVar('vtest.Int', 6)");
    EXPECT_EQ(s_varsCallbacks, 1);
    EXPECT_TRUE(m_int.IsModified());
    // Touch runs the callback with the value unchanged.
    EXPECT_EQ(Run("return Touch('vtest.Str')"), "true");
    EXPECT_EQ(s_varsCallbacks, 2);
    EXPECT_EQ(m_str.m_Value, "abc");
    EXPECT_EQ(Run("return select('#', Touch('vtest.None'))"), "0");
    EXPECT_NE(g_console.AllErrors().find("Touch(VarID): Invalid VarID"), std::string::npos);
}

TEST_F(VarsTest, EnumVarsByPrefixAndLaterDeclarationWins)
{
    // The prefix is removed from the keys, so the full name is absent; an empty prefix keeps the
    // full names.
    EXPECT_EQ(Run("local t = EnumVars('vtest.') return t.Int, t.Bool, t.Float, t.Str, t['vtest.Int']"),
              "5|false|0.50000|abc|nil");
    EXPECT_EQ(Run("return EnumVars('')['vtest.Int']"), "5");
    {
        // While shadow lives, lookups by this name find it rather than the fixture's variable.
        ZEK::LuaInt shadow("vtest.Int", 99);
        EXPECT_EQ(ZEK::LuaVar::GetById("vtest.Int"), &shadow);
        EXPECT_EQ(Run("return GetVar('vtest.Int')"), "99|int");
    }
    EXPECT_EQ(ZEK::LuaVar::GetById("terminal.ReceiveMouseMove"), &ZEK::s_lvReceiveMouseMove);
}

TEST_F(VarsTest, EvalReturnsTheChunkValueOrTheDefault)
{
    Run("pathfind = { hor = 40, name = 'grid', scale = '1.5' }");
    EXPECT_EQ(ZEK::LuaEval(0, "return pathfind.%s", "hor"), 40);
    // Nil, a syntax error, and a result of the wrong type (5 for a string default) all give the
    // default; numeric text such as '1.5' still converts to a float.
    EXPECT_EQ(ZEK::LuaEval(7, "return nil"), 7);
    EXPECT_EQ(ZEK::LuaEval(7, "return = ="), 7);
    EXPECT_FLOAT_EQ(ZEK::LuaEval(1.0f, "return pathfind.scale"), 1.5f);
    EXPECT_EQ(ZEK::LuaEval("none", "return pathfind.name"), "grid");
    EXPECT_EQ(ZEK::LuaEval("none", "return 5"), "none");
    const std::string longText(1020, 'x');
    EXPECT_EQ(ZEK::LuaEval(3, "return %s", longText.c_str()), 3);
    // A long formatted chunk is cut rather than refused: here the cut falls in the comment, so 4
    // still comes back.
    EXPECT_EQ(ZEK::LuaEval(3, "return 4 --%s", std::string(1010, 'y').c_str()), 4);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(VarsTest, ControllerSwitchesAreEngineVariables)
{
    EXPECT_EQ(Run("return GetVar('config.XInput')"), "true|bool");
    EXPECT_EQ(Run("return GetVar('config.Vibration')"), "true|bool");
    // Both switches are backed by the engine globals checked below, and Vibration takes 0 and 1 as
    // false and true.
    EXPECT_EQ(Run("return SetVar('config.XInput', false), SetVar('config.Vibration', 0)"), "true|true");
    EXPECT_FALSE(YOK::g_bXInput);
    EXPECT_FALSE(YOK::g_bXInputVibration);
    EXPECT_EQ(Run("return SetVar('config.XInput', true), SetVar('config.Vibration', 1)"), "true|true");
    EXPECT_TRUE(YOK::g_bXInput);
    EXPECT_TRUE(YOK::g_bXInputVibration);
    EXPECT_EQ(g_console.AllErrors(), "");
}

} // namespace luaVarsTests
