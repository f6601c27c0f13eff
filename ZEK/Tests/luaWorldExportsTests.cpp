// The menu exports called from scripts over a scratch file system, with the game driver's calls faked.
#include "luaExports.h"
#include "luaWorldExports.h"
#include "zekRealmsBrowser.h"
#include "zekFileFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace luaWorldExportsTests
{

struct Driver
{
    // Paths of the pending save and load requests, the last world and realm asked for, and the
    // render mode, which stays "none" until SetRenderMode accepts a name.
    std::string save, load, world, realm, mode = "none";
    // Counts of world changes, served saves and manually built frames.
    int changes = 0, saves = 0, built = 0;
    // Frames presented so far; RenderFrame returns once this passes its starting value.
    unsigned frames = 0;
    // Sleeps still needed to finish the frame in progress.
    int rendering = 0;
    // Returned by lastSaveError; ErrorCodeToLuaErrorCode judges it by address, so null reads as 0.
    const char* lastError = nullptr;
    bool quitting = false;
    std::vector<std::string> missing; // worlds asked for without their realm list
};
// Global because the link lambdas capture nothing; SetUp resets it for each test.
Driver g_driver;

class WorldExports : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        g_driver = Driver();
        // Copy restored in TearDown so the fakes below do not reach other tests.
        m_old = ZEK::GetLuaWorldLinks();
        ZEK::LuaWorldLinks& links = ZEK::GetLuaWorldLinks();
        links.saveGame = [](const std::string& p) { g_driver.save = p; };
        links.loadGame = [](const std::string& p) { g_driver.load = p; };
        // Saving and loading count as in progress while a path is pending.
        links.isGameSaving = [] { return !g_driver.save.empty(); };
        links.isGameLoading = [] { return !g_driver.load.empty(); };
        // Serves the pending save: counts it and clears the path, so IsGameSaving reads false
        // afterwards.
        links.doSaveGame = [] {
            ++g_driver.saves;
            g_driver.save.clear();
        };
        links.lastSaveError = [] { return g_driver.lastError; };
        links.changeWorld = [](const std::string& w, const std::string& r) {
            ++g_driver.changes;
            g_driver.world = w;
            g_driver.realm = r;
        };
        links.worldMissing = [](const std::string& w) { g_driver.missing.push_back(w); };
        // Accepts scene, ui or movie in any case and stores the name as given, so 'SCENE' is kept
        // upper case and 'menu' is refused.
        links.setRenderMode = [](const char* name) {
            if (strcasecmp(name, "scene") != 0 && strcasecmp(name, "ui") != 0 && strcasecmp(name, "movie") != 0)
                return false;
            g_driver.mode = name;
            return true;
        };
        // A fake render thread: finishes the frame in progress, then presents one every third millisecond.
        links.isRendering = [] { return g_driver.rendering > 0; };
        links.presentedFrames = [] { return g_driver.frames; };
        links.buildFrameManual = [] { ++g_driver.built; };
        // ticks is static and never reset, so it carries over from test to test; a frame in
        // progress is always finished before any tick counts.
        links.sleepMs = [](unsigned) {
            static int ticks = 0;
            if (g_driver.rendering > 0)
                --g_driver.rendering;
            else if (++ticks % 3 == 0)
                ++g_driver.frames;
        };
        links.quit = [] { g_driver.quitting = true; };
        links.isQuitting = [] { return g_driver.quitting; };
        // Only the global exports are loaded.
        ZEK::LuaLoadExportsForGlobalLua(L);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        ZEK::GetLuaWorldLinks() = m_old;
        ScriptFileTest::TearDown();
    }

  private:
    ZEK::LuaWorldLinks m_old;
};

TEST_F(WorldExports, SaveGameAsksForTheNextFreeNumber)
{
    Put("Saves/save0007.sav", "old");
    Put("Saves/save0012.sav", "old");
    Put("Saves/slot.sav", "stray");
    // The highest numbered save is 12, so the next name is save0013; slot.sav holds no number and
    // is passed over.
    EXPECT_EQ(Run("return SaveGame('Saves/')"), "Saves/save0013.sav|Saves/save0013.sav");
    EXPECT_EQ(g_driver.save, "Saves/save0013.sav");
    EXPECT_EQ(Run("return IsGameSaving()"), "true");
    // A given name replaces the numbered one as the first result, while the second stays save0013,
    // since the fake writes no file.
    EXPECT_EQ(Run("return SaveGame('Saves/', 'Quick')"), "Saves/Quick|Saves/save0013.sav");
    EXPECT_EQ(Contents("Saves/slot.sav"), "stray");

    // Saved at once: the request is served before the call returns.
    EXPECT_EQ(Run("local a, b = SaveGame('Saves/', 'Now', true) return a, IsGameSaving(), LastSaveError()"),
              "Saves/Now|false|0");
    // Only the call passing true served its save.
    EXPECT_EQ(g_driver.saves, 1);

    // Bad forms are reported and request nothing.
    g_driver.save.clear();
    const zektest::ScriptCase bad[] = {
        {"return SaveGame()", ""},
        {"return SaveGame(1, 2, 3, 4)", ""},
        {"return SaveGame('Saves/', 'x', 'yes')", ""},
    };
    for (const auto& c : bad)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_EQ(g_driver.save, "");
    // At least one error for each bad form.
    EXPECT_GE(zektest::g_console.errors.size(), 3u);

    EXPECT_EQ(Run("LoadGame('Saves/save0007.sav') return IsGameLoading()"), "true");
    EXPECT_EQ(g_driver.load, "Saves/save0007.sav");
}

TEST_F(WorldExports, ErrorCodesCompareByIdentity)
{
    // A separate array with its own address, so it matches none of the known codes and maps to 1.
    static const char copy[] = "Disk Full";
    // Null is no error and maps to 0.
    EXPECT_EQ(ZEK::ErrorCodeToLuaErrorCode(nullptr), 0);
    EXPECT_EQ(ZEK::ErrorCodeToLuaErrorCode(YOK::ErrDiskFull), 2);
    EXPECT_EQ(ZEK::ErrorCodeToLuaErrorCode(YOK::ErrFileNotFound), 5);
    EXPECT_EQ(ZEK::ErrorCodeToLuaErrorCode(YOK::ErrNotReady), 6);
    EXPECT_EQ(ZEK::ErrorCodeToLuaErrorCode(copy), 1);
    g_driver.lastError = copy;
    EXPECT_EQ(Run("return LastSaveError()"), "1");
    g_driver.lastError = YOK::ErrDiskFull;
    EXPECT_EQ(Run("return LastSaveError()"), "2");
    // A missing save is "not found".
    EXPECT_EQ(Run("return OpenAndMountSaveFile('Saves/none.sav')"), "false|5");
}

TEST_F(WorldExports, WorldsRenderModesAndWorldChange)
{
    Put("Missions/Coast/realms.xml", "<realms/>");
    Put("Missions/Empty/readme.txt", "x");
    Put("Missions/loose.txt", "x");
    // Only Coast counts: Empty has no realms.xml and loose.txt is a file.
    EXPECT_EQ(Run("local t = ListWorlds() return #t, t[1]"), "1|Coast");

    EXPECT_EQ(Run("SetRenderMode('SCENE') SetRenderMode('menu')"), "");
    // The refused mode leaves the accepted one in place.
    EXPECT_EQ(g_driver.mode, "SCENE");
    ASSERT_EQ(zektest::g_console.errors.empty(), false);
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid render mode specified: menu"), std::string::npos);

    // Fresh capture, so the error search below sees only world change errors.
    zektest::g_console = zektest::ConsoleCapture();
    // The world name gains a trailing slash before reaching changeWorld.
    EXPECT_EQ(Run("EngineChangeWorld('Missions/Coast', 'North') return IsChangingWorld()"), "false");
    EXPECT_EQ(g_driver.world, "Missions/Coast/");
    EXPECT_EQ(g_driver.realm, "North");
    // A path already ending in a slash is kept, and a missing realm argument becomes an empty
    // realm.
    EXPECT_EQ(Run("EngineChangeWorld('Missions/Coast/')"), "");
    EXPECT_EQ(g_driver.world, "Missions/Coast/");
    EXPECT_EQ(g_driver.realm, "");
    EXPECT_EQ(Run("EngineChangeWorld('Missions/Nowhere')"), "");
    // The unknown world did not reach changeWorld; its slashed name went to worldMissing instead.
    EXPECT_EQ(g_driver.changes, 2);
    EXPECT_NE(zektest::g_console.AllErrors().find("ChangeWorld - can't find world named Missions/Nowhere"),
              std::string::npos);
    EXPECT_EQ(g_driver.missing, std::vector<std::string>{"Missions/Nowhere/"}); // the run fails, naming it
    // An empty name reaches changeWorld as an empty world, unlike the unknown one.
    EXPECT_EQ(Run("EngineChangeWorld('')"), "");
    EXPECT_EQ(g_driver.changes, 3);
    EXPECT_EQ(g_driver.world, "");

    EXPECT_EQ(Run("local a = IsQuitInProcess() quit() return a, IsQuitInProcess()"), "false|true");
}

TEST_F(WorldExports, ListRealmsOfAnotherWorldKeepsTheCurrentList)
{
    Put("Missions/Coast/realms.xml", R"(<realms><realm name="North" dir="North" desc="n"/><realm name="South" dir="South" desc="s"/></realms>)");
    Put("Missions/Coast/North/x.txt", "x");
    Put("Missions/Coast/South/x.txt", "x");
    Put("Missions/Home/realms.xml", R"(<realms><realm name="Base" dir="Base" desc="b"/></realms>)");
    Put("Missions/Home/Base/x.txt", "x");
    // Makes Home the current world; its one realm is Base.
    ZEK::GetLuaWorldLinks().currentWorld = [] { return std::string("Missions/Home/"); };
    // Done then Init clears any realm list left by earlier tests before Home's is loaded.
    ZEK::RealmsBrowser::Done();
    ZEK::RealmsBrowser::Init();
    ASSERT_TRUE(ZEK::RealmsBrowser::LoadFile("Missions/Home/realms.xml"));
    EXPECT_EQ(Run("local t = ListRealms('Coast') return #t, t[1], t[2]"), "2|North|South");
    // Listing Coast's realms left the browser holding Home's single realm.
    ASSERT_EQ(ZEK::RealmsBrowser::GetRealms().size(), 1u);
    // A non-string argument lists the current world's realms.
    EXPECT_EQ(Run("local t = ListRealms(7) return #t, t[1]"), "1|Base");
    ZEK::RealmsBrowser::Done();
}

TEST_F(WorldExports, RenderFrameWaitsForTheNextPresentedFrame)
{
    // Two sleeps finish the frame in progress; the sleeps until the next frame depend on the
    // shared tick count, but the presented count must rise by exactly one.
    g_driver.rendering = 2;
    g_driver.frames = 10;
    EXPECT_EQ(Run("RenderFrame()"), "");
    EXPECT_EQ(g_driver.rendering, 0);
    // One manual build per call.
    EXPECT_EQ(g_driver.built, 1);
    EXPECT_EQ(g_driver.frames, 11u);
}

} // namespace luaWorldExportsTests
