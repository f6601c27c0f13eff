#include "zekConsole.h"

#include "crDebug.h"
#include "luaConsole.h"
#include "zekGame.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

namespace zekConsoleTests
{

struct NoGame : ZEK::IGame
{
    ZEK::CameraFrame GetCameraFrame() const override { return {}; }
    ZEK::Listener* GetListener() override { return nullptr; }
    int GetApplicationState() const override { return 0; }
};

class ConsoleTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        m_previous = ZEK::SetConsoleSink(nullptr);
        ZEK::UninstallConsole();
        ZEK::InstallConsole();
        ZEK::g_pGame = &m_game;
        ASSERT_EQ(Run("Shown = {} UI = { AddConsoleLog = function(t, f) table.insert(Shown, t) end }"), "");
    }
    void TearDown() override
    {
        Run("SetVar('LuaConsole', false)");
        ZEK::g_pGame = nullptr;
        ZEK::UninstallConsole();
        ZEK::SetConsoleSink(m_previous);
        zektest::ScriptTest::TearDown();
    }
    NoGame m_game;
    ZEK::ConsoleSink m_previous = nullptr;
};

TEST_F(ConsoleTest, LinesBeforeTheConsoleExistAppearInOrderOnceItDoes)
{
    ConsolePrint("one");
    ConsoleError("two");
    ConsoleErrorNoLog("three");
    ConsolePrintNoLog("four");
    EXPECT_EQ(Run("return #Shown"), "0");
    ASSERT_EQ(Run("SetVar('LuaConsole', true)"), "");
    ConsoleErrorNoLog("five"); // does not flush
    EXPECT_EQ(Run("return table.concat(Shown, ',')"), "five");
    ConsolePrint("six");
    EXPECT_EQ(Run("return table.concat(Shown, ',')"), "five,one,two,three,four,six");
}

TEST(zekConsoleLog, ScriptReferenceBecomesHostPathLineAndMessage)
{
    EXPECT_EQ(ZEK::FormatConsoleLogLine("plain text"), "plain text");
    EXPECT_EQ(ZEK::FormatConsoleLogLine("Data/ZEK/ui.lua:42: attempt to call nil"),
              YOK::Debug::OSPath("Data/ZEK/ui.lua") + "(42): attempt to call nil");
    EXPECT_EQ(ZEK::FormatConsoleLogLine("error in x.lua(7) near end"), YOK::Debug::OSPath("x.lua") + "(7)error in  near end");
}

} // namespace zekConsoleTests
