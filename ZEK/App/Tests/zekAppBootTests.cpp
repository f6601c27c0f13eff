/*
 * Tests the boot sequence: AppBoot::Init, Start with an IBootGame, the background preload,
 * PostLoadBegin, Done and Cleanup, and the full Main. Files are written into the fixture's root,
 * and a pack in Packs/Preload shadows a host file while the preload is mounted. CaptureBox records
 * critical error boxes instead of showing them. TearDown undoes whatever the boot left behind: the
 * boot reader, the session and state, the console, localisation, any Lua state the boot made, and
 * the quit flag.
 */
#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekConsole.h"
#include "zekFileSystems.h"

#include "FileSystems/fsChangeNotifications.h"
#include "crDebug.h"
#include "locLoc.h"
#include "luaBase.h"
#include "zekFileFixture.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekPackFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace zekAppBootTests
{

// Counts the calls to each boot hook.
struct CountingGame : ZEK::IBootGame
{
    int preLoads = 0;
    int scenes = 0;
    int postLoads = 0;
    void InitPreLoad() override { ++preLoads; }
    void RenderLoadingScene() override { ++scenes; }
    void InitPostLoad() override { ++postLoads; }
};

std::vector<std::string> s_boxes;
void CaptureBox(const std::u16string& message, const std::u16string&)
{
    // Each UTF-16 unit is narrowed to a char, which keeps ASCII messages readable.
    s_boxes.emplace_back(message.begin(), message.end());
}

class BootTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        // Both folders exist even when empty, so the boot always finds them under Temp.
        for (const char* folder : {"Packs/Preload", "data/zek/global"})
            std::filesystem::create_directories(std::string(m_root.GetPath().GetUTF8()) + "/Temp/" + folder);
        s_boxes.clear();
        ZEK::SetCriticalBoxPresenter(CaptureBox);
        // The fixture's own Lua state is remembered, because the boot may replace g_pLua.
        m_ownState = L;
    }
    void TearDown() override
    {
        // Done runs only while a boot reader remains, and always before Cleanup.
        if (ZEK::s_pBootReader != nullptr)
            ZEK::AppBoot::Done();
        ZEK::AppBoot::Cleanup();
        delete ZEK::g_pGameSession;
        ZEK::g_pGameSession = nullptr;
        delete ZEK::g_pGameState;
        ZEK::g_pGameState = nullptr;
        YOK::FS::ChangeNotifications::Done();
        ZEK::UninstallConsole();
        YOK::Debug::SetCriticalHandler(nullptr);
        YOK::Loc::Done();
        // A Lua state the boot made is deleted before the fixture's own is put back.
        if (ZEK::g_pLua != m_ownState)
            ZEK::LuaDeleteEnvironment(ZEK::g_pLua);
        ZEK::g_pLua = m_ownState;
        ZEK::SetCriticalBoxPresenter(nullptr);
        // The quit flag is reset so the next test does not start already quitting.
        ZEK::g_bQuit = false;
        zektest::ScriptFileTest::TearDown();
    }
    void WaitFor(bool (*done)())
    {
        // Polls once a millisecond, up to 5000 times, then asserts the condition.
        for (int i = 0; i < 5000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(done());
    }
    lua_State* m_ownState = nullptr;
};

TEST_F(BootTest, BootRunsBaseClassesAndFreesPreloadPacksAtDone)
{
    Put("data/zek/autorun.lua", "BaseClasses = 'loaded'");
    Put("data/zek/global/autorun.lua", "GlobalScripts = 'loaded'");
    // The host and the preload pack both hold y.txt, so its content shows whether the pack is
    // mounted.
    Put("y.txt", "host");
    Put("Packs/Preload/p.bpk", zekPackFixture::MakePack({{"y.txt", "preload"}}));

    ZEK::CGameApp app;
    ZEK::g_pApp = &app; // for the factories only: never initialised, so its end tears nothing down
    ZEK::AppBoot::Init();
    CountingGame game;
    ZEK::AppBoot::Start(game);
    ZEK::g_pApp = nullptr;
    EXPECT_EQ(game.preLoads, 1);
    EXPECT_GE(game.scenes, 1);
    EXPECT_EQ(game.postLoads, 1);
    EXPECT_NE(ZEK::g_pGameSession, nullptr);

    EXPECT_FALSE(ZEK::g_bQuit);
    for (const char* global : {"BaseClasses", "GlobalScripts"})
    {
        lua_getglobal(ZEK::g_pLua, global);
        EXPECT_STREQ(lua_tostring(ZEK::g_pLua, -1), "loaded") << global;
        lua_pop(ZEK::g_pLua, 1);
    }

    WaitFor(ZEK::AppBoot::PreloadDone);
    // While the preload is mounted the pack's copy wins, and after Done the host copy is read
    // again.
    EXPECT_EQ(zekPackFixture::ReadEngineFile("y.txt"), "preload");
    ZEK::AppBoot::PostLoadBegin();
    WaitFor(ZEK::AppBoot::PostLoadDone);
    EXPECT_TRUE(ZEK::AppBoot::Done());
    EXPECT_EQ(zekPackFixture::ReadEngineFile("y.txt"), "host");
    EXPECT_TRUE(ZEK::AppBoot::PreloadDone()); // no boot reader any more
    EXPECT_TRUE(s_boxes.empty());
}

// The boot goes on to its end, and the game is not run: its scripts, which end the run, are missing.
TEST_F(BootTest, BrokenBaseClassScriptShowsBoxAndAsksToQuit)
{
    // Source that fails to compile.
    Put("data/zek/autorun.lua", "this is not lua (");
    ZEK::AppBoot::Init();
    CountingGame game;
    ZEK::AppBoot::Start(game);
    // The post-load hook still runs after the failed script.
    EXPECT_EQ(game.postLoads, 1);
    EXPECT_TRUE(ZEK::g_bQuit);
    ASSERT_EQ(s_boxes.size(), 1u);
    // rfind at position 0 checks the message starts with this prefix.
    EXPECT_EQ(s_boxes[0].rfind("Critical error - a base engine Lua class didn't compile: ", 0), 0u) << s_boxes[0];
    EXPECT_GT(s_boxes[0].size(), 60u); // the compiler's message follows
    // The preload is allowed to finish before teardown.
    WaitFor(ZEK::AppBoot::PreloadDone);
}

TEST_F(BootTest, BrokenGlobalScriptEndsBeforeTheGameStarts)
{
    Put("data/zek/global/autorun.lua", "function (");
    ZEK::CGameApp app;
    ZEK::g_pApp = &app;
    ZEK::Main();
    ZEK::g_pApp = nullptr;
    EXPECT_TRUE(ZEK::g_bQuit);
    EXPECT_EQ(ZEK::g_pGameSession, nullptr); // Start never ran
}

TEST_F(BootTest, QuitDuringStartReturnsBeforeTheGameRuns)
{
    Put("data/zek/autorun.lua", "quit()"); // the base classes run inside Start
    ZEK::CGameApp app;
    ZEK::g_pApp = &app;
    ZEK::Main();
    ZEK::g_pApp = nullptr;
    EXPECT_TRUE(ZEK::g_bQuit);
    // Neither Done nor Cleanup ran: the boot reader is still there.
    EXPECT_NE(ZEK::s_pBootReader, nullptr);
}

} // namespace zekAppBootTests
