/*
 * Tests script system start-up: InitScriptSystem runs data/zek/global/autorun.lua, must leave the
 * Lua stack as it found it, and reports failures through NLog, whose messages the fixture
 * collects. Further tests check that config variables switch engine flags, that the scripts folder
 * is found two levels above the executable's folder, and that console and srp script functions
 * give fixed answers and reject wrong arguments.
 */
#include "zekConsolePlatform.h"
#include "zekScriptSystem.h"

#include "crDebug.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaVars.h"
#include "zekFileFixture.h"

#include "qvUIL.h"

#include <NLog.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace zekScriptSystemTests
{

class ScriptSystemTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        // The global folder exists, but its script does not until a test writes it.
        std::filesystem::create_directories(std::string(m_root.GetPath().GetUTF8()) + "/Temp/data/zek/global");
        // Every logged message is appended, so an empty log proves no error was reported.
        NLog::SetHandler([this](const NString& message) { m_log += message.GetUTF8(); });
    }
    void TearDown() override
    {
        NLog::SetHandler(nullptr);
        // The interface's script layer is bound to this test's state.
        QV::UIL::s_layers.clear();
        zektest::ScriptFileTest::TearDown();
    }
    std::string m_log;
};

TEST_F(ScriptSystemTest, GlobalScriptSeesEveryTable)
{
    Put("data/zek/global/autorun.lua",
        "Seen = tostring(const.GoldMaster) .. tostring(type(editor)) .. tostring(type(pluto)) .. "
        "tostring(Xbox360HasLive()) .. tostring(const.ErrorNoDevice) .. type(IsValid) .. type(g_CObjectFuncs)");
    const int top = lua_gettop(L);
    EXPECT_TRUE(ZEK::InitScriptSystem());
    EXPECT_EQ(lua_gettop(L), top);
    // The seven results are joined in order: "1", "table", "table", "true", "6", "function",
    // "table".
    EXPECT_EQ(Run("return Seen"), "1tabletabletrue6functiontable");
    EXPECT_EQ(m_log, "");
}

TEST_F(ScriptSystemTest, BrokenOrMissingGlobalScriptLogsLuaError)
{
    // With no script in the folder, start-up fails and logs a Lua error.
    EXPECT_FALSE(ZEK::InitScriptSystem());
    EXPECT_NE(m_log.find("Lua Error: "), std::string::npos) << m_log;

    m_log.clear();
    Put("data/zek/global/autorun.lua", "local x = = 1");
    const int top = lua_gettop(L);
    EXPECT_FALSE(ZEK::InitScriptSystem());
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_NE(m_log.find("Lua Error: "), std::string::npos) << m_log;
    EXPECT_NE(m_log.find("autorun.lua"), std::string::npos) << m_log; // the compiler's message follows
}

TEST_F(ScriptSystemTest, ConfigVariablesSwitchTheirFlags)
{
    // Both flags are saved so the test can set them back through the variables.
    const bool developer = g_bDeveloper;
    const bool box = YOK::Debug::m_bLuaErrorMessage;
    Put("data/zek/global/autorun.lua", "");
    ASSERT_TRUE(ZEK::InitScriptSystem());
    EXPECT_EQ(Run("SetVar('config.Developer', not GetVar('config.Developer'))"), "");
    EXPECT_EQ(g_bDeveloper, !developer);
    EXPECT_EQ(Run("SetVar('config.LuaErrorMessage', false)"), "");
    EXPECT_FALSE(YOK::Debug::m_bLuaErrorMessage);
    // Back through the variables, so that a later run sees them change again.
    Run(std::string("SetVar('config.Developer', ") + (developer ? "true" : "false") + ")");
    Run(std::string("SetVar('config.LuaErrorMessage', ") + (box ? "true" : "false") + ")");
    EXPECT_EQ(g_bDeveloper, developer);
}

TEST(ScriptsFolder, TwoFoldersAboveTheExecutable)
{
    const struct
    {
        const char* execDirectory;
        const char* scripts;
    } cases[] = {
        {"C:/Vodir/Program Files/Game/Bin/", "C:/Vodir/Program Files/Scripts/"},
        {"C:/Game/Bin/", "C:/Scripts/"},
        {"C:/Bin/", "C:/Scripts/"}, // the root stops the climb
        {"/", "/Scripts/"},
        {"GetExecDirectory doesnt work in console builds", ""},
        {"", ""},
    };
    // Two folders are climbed off the directory: "C:/Game/Bin/" gives "C:/Scripts/", "C:/Bin/"
    // stops at the root, and text that is not a folder gives "".
    for (const auto& c : cases)
        EXPECT_EQ(ZEK::ScriptsFolderFor(c.execDirectory), c.scripts) << c.execDirectory;
}

class StubTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ZEK::Xbox360LuaFunctions(L);
        // luaopen_srp is called through Lua with no arguments and no results so it sets up the srp
        // table.
        lua_pushcfunction(L, luaopen_srp);
        lua_call(L, 0, 0);
    }
};

TEST_F(StubTest, FixedAnswers)
{
    const struct
    {
        const char* chunk;
        const char* expected;
    } cases[] = {
        {"return Xbox360GetGameClipUploadProgress()", "100|0"},
        {"return Xbox360GetSignInStatus(), Xbox360IsUIOpen()", "true|false"},
        {"return #Xbox360GetSaveGameFiles()", "0"},
        {"local ok, ids = Xbox360GetAchievements() return ok, #ids", "true|0"},
        {"return Xbox360IsAchievementUnlockFinished(7)", "true|true"},
        {"return Xbox360MountContent('slot', true)", "0"},
        {"return Xbox360DeleteContent('slot')", "true"},
        {"return select('#', Xbox360GameStart())", "0"},
        {"return srp.hash('abc')", "abc"},
        {"return srp.hash()", "nil"},
        {"return srp.get_params('a')", "a|nil"},
        {"return srp.verify_key('any key')", "false"},
        {"return srp.set_account_data(nil, 'a', 'b', 'c')", "false"},
        {"return select('#', srp.done_server(1, 2))", "0"},
    };
    // Run joins several results with "|" and shows a nil result as "nil".
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
}

TEST_F(StubTest, ArgumentErrorsStopTheScript)
{
    // Each error stops its chunk, so "went on" is never returned.
    const zektest::ScriptCase cases[] = {
        {"Xbox360MountContent({}, true) return 'went on'",
         "error: test:1: \narg 1 - 'string' expected, got 'table'."},
        {"Xbox360MountContent('x') return 'went on'",
         "error: test:1: Invalid number of arguments - 2 expected, got 1"},
        {"Xbox360UnlockAchievement('x') return 'went on'",
         "error: test:1: \narg 1 - 'number' expected, got 'string'."},
        {"Xbox360IsAchievementUnlockFinished() return 'went on'",
         "error: test:1: Invalid number of arguments - 1 expected, got 0"},
        {"Xbox360DeleteContent('a', 'b') return 'went on'",
         "error: test:1: Invalid number of arguments - 1 expected, got 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(ScriptSystemTest, InterfaceSoundAndGamepadTablesAreOpened)
{
    Put("data/zek/global/autorun.lua", "");
    ASSERT_TRUE(ZEK::InitScriptSystem());
    EXPECT_EQ(Run("return type(UIL.VodirParseText), type(XInput.IsEnabled), type(PlaySound), type(TestSound), "
                  "const.SoundMaxVolume"),
              "function|function|function|function|100");
    // Opening the interface table adds one script layer, bound to this test's state.
    ASSERT_FALSE(QV::UIL::s_layers.empty());
    EXPECT_EQ(QV::UIL::s_layers[0].size(), 1u);
}

} // namespace zekScriptSystemTests
