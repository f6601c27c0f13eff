/*
 * Tests the console's buffering and logging. Lines printed before the console shows are held and
 * flushed in order once it does, and printing and error calls log when called, while the no-log
 * kinds never reach the log. The fixtures reinstall the console, swap out its sink and point
 * g_pGame at a stub game, restoring all of it in TearDown. Log line formatting turns script
 * references into host paths.
 */
#include "zekConsole.h"

#include "crDebug.h"
#include "luaConsole.h"
#include "zekGame.h"
#include "zekFileFixture.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

namespace zekConsoleTests
{

// A stub game that returns an empty frame, no listener and state 0.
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
        // The old sink is kept and put back in TearDown; reinstalling drops lines buffered by
        // earlier tests.
        m_previous = ZEK::SetConsoleSink(nullptr);
        ZEK::UninstallConsole();
        ZEK::InstallConsole();
        ZEK::g_pGame = &m_game;
        // The UI stub collects every shown line in Shown.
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
    // Nothing shows while LuaConsole is off.
    EXPECT_EQ(Run("return #Shown"), "0");
    ASSERT_EQ(Run("SetVar('LuaConsole', true)"), "");
    ConsoleErrorNoLog("five"); // does not flush
    EXPECT_EQ(Run("return table.concat(Shown, ',')"), "five");
    ConsolePrint("six");
    // The next logging print flushes the held lines in order, after "five", which was already
    // shown, and before "six".
    EXPECT_EQ(Run("return table.concat(Shown, ',')"), "five,one,two,three,four,six");
}

// Prints and errors are logged when they are printed, also while no console shows them and when none ever
// does; the no-log kinds never are.
class ConsoleLogTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        m_previous = ZEK::SetConsoleSink(nullptr);
        ZEK::UninstallConsole();
        ZEK::InstallConsole();
        ZEK::g_pGame = &m_game;
        // Logs go to "logs\\"; Done in TearDown closes them.
        YOK::Debug::Init("logs\\", "crashes/", "test.dmp");
    }
    void TearDown() override
    {
        YOK::Debug::Done();
        ZEK::g_pGame = nullptr;
        ZEK::UninstallConsole();
        ZEK::SetConsoleSink(m_previous);
        zektest::ScriptFileTest::TearDown();
    }
    NoGame m_game;
    ZEK::ConsoleSink m_previous = nullptr;
};

TEST_F(ConsoleLogTest, BufferedPrintsAndErrorsAreLoggedAtOnce)
{
    std::string logfile = YOK::Debug::GetLogfile();
    ASSERT_EQ(logfile.rfind("logs\\", 0), 0u) << logfile;
    // The log path is reported with a backslash prefix and is rewritten with "/" for Contents.
    logfile = "logs/" + logfile.substr(5);
    ConsolePrint("early print");
    ConsoleError("early error");
    ConsolePrintNoLog("quiet print");
    ConsoleErrorNoLog("quiet error");
    ZEK::UninstallConsole(); // the console never came: nothing unlogged is lost
    YOK::Debug::FlushLogfile();
    const std::string log = Contents(logfile);
    EXPECT_NE(log.find("early print"), std::string::npos) << log;
    EXPECT_NE(log.find("[Console Error] early error"), std::string::npos) << log;
    // Neither no-log line reaches the log.
    EXPECT_EQ(log.find("quiet"), std::string::npos) << log;
}

TEST(zekConsoleLog, ScriptReferenceBecomesHostPathLineAndMessage)
{
    EXPECT_EQ(ZEK::FormatConsoleLogLine("plain text"), "plain text");
    // "file:line:" becomes the host path of the file with the line in brackets.
    EXPECT_EQ(ZEK::FormatConsoleLogLine("Data/ZEK/ui.lua:42: attempt to call nil"),
              YOK::Debug::OSPath("Data/ZEK/ui.lua") + "(42): attempt to call nil");
    // With "file(line)" the reference is cut out of the text and put in front, leaving two spaces.
    EXPECT_EQ(ZEK::FormatConsoleLogLine("error in x.lua(7) near end"), YOK::Debug::OSPath("x.lua") + "(7)error in  near end");
}

} // namespace zekConsoleTests
