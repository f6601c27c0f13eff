#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekAppGame.h"
#include "Sound/sndNullSound.h"

#include "crDebug.h"
#include "crTerminal.h"
#include "crSystem.h"
#include "zekFileFixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zekMainTests
{

class MainTest : public zektest::ScriptFileTest
{
  protected:
    std::string Host(const std::string& path) const { return std::string(m_root.GetPath().GetUTF8()) + "/Temp/" + path; }
};

TEST_F(MainTest, SecondInstanceReturnsAtOnce)
{
    HANDLE first = CreateMutexA(nullptr, TRUE, "Marendo3Mutex");
    ASSERT_NE(first, nullptr);
    std::filesystem::create_directories(Host("AppData"));

    EXPECT_EQ(YokMain(), 0);
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_EQ(ZEK::g_pApp, nullptr);
    EXPECT_FALSE(std::filesystem::exists(Host("AppData/Marendo3"))); // no application object was made
    CloseHandle(first);
}

TEST_F(MainTest, InitSetsTheIdFoldersAndTheApplication)
{
    std::filesystem::create_directories(Host("AppData"));
    const std::string oldId = YOK::GetAppId();
    {
        ZEK::CGameApp app;
        app.Init("MainTestApp");
        EXPECT_EQ(ZEK::g_pApp, &app);
        EXPECT_EQ(YOK::GetAppId(), "MainTestApp");
        EXPECT_EQ(ZEK::CGameApp::AppDataRoot(), "AppData/MainTestApp/");
        EXPECT_TRUE(std::filesystem::is_directory(Host("AppData/MainTestApp/logs")));
        // The full teardown ends the process's engine state: a test leaves that to the program's own run.
        ZEK::g_pApp = nullptr;
        YOK::Debug::Done();
    }
    YOK::SetAppId(oldId.c_str());
}

// The whole program in a child process: one run boots, runs both start-up scripts, tells the scripts it
// ends and returns 0.
TEST_F(MainTest, ProgramRunsBothScriptsAndEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::filesystem::create_directories(Host("AppData"));
            std::filesystem::create_directories(Host("data/zek/global"));
            Put("data/zek/autorun.lua", "BaseClasses = 'base'");
            // The scripts turn cursor clipping off before the game runs.
            Put("data/zek/global/autorun.lua",
                "function LuaAutoDone() local f = io.open('write/done.txt', 'w') "
                "f:write(tostring(BaseClasses) .. ' ' .. tostring(Global)) f:close() end Global = 'global' "
                "SetVar('config.CursorClipping', 0)");
            YOK::Terminal::SetCursorClipping(true);
            // The window's message queue ends at once: the game finishes the boot and ends in order.
            ZEK::GameLinks links;
            links.collect = [] { return false; };
            links.createSoundLib = [] { return static_cast<YOK::ISoundLib*>(new YOK::NullSoundLib()); };
            ZEK::SetGameLinks(links);
            const int result = YokMain();
            std::ifstream done(Host("done.txt"));
            std::stringstream text;
            text << done.rdbuf();
            std::fprintf(stderr, "YokMain %d [%s] clip %d\n", result, text.str().c_str(),
                         int(YOK::Terminal::GetCursorClipping()));
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "YokMain 0 \\[base global\\] clip 0");
}

} // namespace zekMainTests
