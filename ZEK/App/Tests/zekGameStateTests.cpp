/*
 * Tests the game state's lifecycle against a fake realm list and an application whose realm
 * factory records each folder it is asked for and can be told to fail. Each fixture run installs a
 * fresh game session, the fake list and two counting link callbacks (set realm, reset particles),
 * and hides the global Lua state; TearDown undoes all of it in reverse. The tests walk Init,
 * Start, LoadWorld, realm loading, Stop, Unload, UnloadWorld and Done, check that failed loads
 * keep the earlier state, that warmer reports release non-blocking world loads one each, and that
 * a save description is filled from the loaded realm.
 */
#include "zekApp.h"
#include "zekGameState.h"

#include "crDebug.h"
#include "crSystem.h"
#include "luaBase.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekSaveGame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zekGameStateTests
{

// A realm list read from a table of files instead of XML.
struct FakeRealmList : ZEK::IRealmList
{
    // Maps a list path to its entries; LoadFile appends them to realms, so loading a second file
    // adds to those already loaded.
    std::map<std::string, std::vector<ZEK::RealmEntry>> files;
    // Maps a list path to its default realm id; the value "none" makes GetDefault return null even
    // when realms are loaded.
    std::map<std::string, std::string> defaults;
    std::vector<ZEK::RealmEntry> realms;
    std::string defaultId;

    // Init clears only the default id and Done only the realms; UnloadWorld is checked through
    // realms being empty afterwards.
    void Init() override { defaultId.clear(); }
    void Done() override { realms.clear(); }
    bool LoadFile(const std::string& path) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        realms.insert(realms.end(), it->second.begin(), it->second.end());
        // operator[] inserts an entry for a path that has none before reading it.
        defaultId = defaults[path];
        return true;
    }
    const std::vector<ZEK::RealmEntry>& GetRealms() override { return realms; }
    // Gives null for no realms or the id "none", else the named realm, or the first realm when the
    // name matches none. For Main, "south" gives the second entry; for Empty, "none" gives null,
    // so LoadDefaultRealm fails there.
    const ZEK::RealmEntry* GetDefault() override
    {
        if (realms.empty())
            return nullptr;
        if (defaultId == "none")
            return nullptr;
        const ZEK::RealmEntry* named = FindRealm(YOK::StrID(defaultId.c_str()));
        // The pointer is into realms, so it goes stale when LoadFile appends or Done clears.
        return named != nullptr ? named : &realms[0];
    }
    const ZEK::RealmEntry* FindRealm(const YOK::StrID& id) override
    {
        for (const ZEK::RealmEntry& entry : realms)
            if (entry.id == id)
                return &entry;
        return nullptr;
    }
};

// Every folder passed to CreateRealm is recorded, even when failRealm makes it return null.
struct TestApp : ZEK::CGameApp
{
    bool failRealm = false;
    std::vector<std::string> realmsMade;
    ZEK::Realm* CreateRealm(const char* folder) override
    {
        realmsMade.emplace_back(folder);
        return failRealm ? nullptr : new ZEK::Realm();
    }
};

// File-scope counters, because the link callbacks are captureless lambdas and cannot reach fixture
// members.
int s_setRealmCalls = 0;
int s_particleResets = 0;

class GameStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The Lua state is saved and nulled so the game state runs without scripts; TearDown puts
        // it back.
        m_oldLua = ZEK::g_pLua;
        ZEK::g_pLua = nullptr;
        ZEK::g_pApp = &m_app; // the factories only: the application was never initialised
        ZEK::g_pGameSession = new ZEK::GameSession();
        // Main holds two realms with default "south"; Empty holds one realm and no default.
        m_list.files["Worlds/Main/realms.xml"] = {{YOK::StrID("north"), "Worlds/Main/North/", "The north"},
                                                  {YOK::StrID("south"), "Worlds/Main/South/", "The south"}};
        m_list.defaults["Worlds/Main/realms.xml"] = "south";
        m_list.files["Worlds/Empty/realms.xml"] = {{YOK::StrID("only"), "Worlds/Empty/Only/", "Only"}};
        m_list.defaults["Worlds/Empty/realms.xml"] = "none";
        ZEK::SetRealmList(&m_list);
        // Reset per test, since globals keep their counts between tests.
        s_setRealmCalls = s_particleResets = 0;
        ZEK::GameStateLinks links;
        links.setRealm = [] { ++s_setRealmCalls; };
        links.resetParticles = [] { ++s_particleResets; };
        ZEK::SetGameStateLinks(links);
    }
    void TearDown() override
    {
        ZEK::SetGameStateLinks({});
        ZEK::SetRealmList(nullptr);
        delete ZEK::g_pGameSession;
        ZEK::g_pGameSession = nullptr;
        ZEK::g_pApp = nullptr;
        ZEK::g_pLua = m_oldLua;
    }

    TestApp m_app;
    FakeRealmList m_list;
    ZEK::GameState m_state;
    lua_State* m_oldLua = nullptr;
};

TEST_F(GameStateTest, WorldAndRealmLifecycle)
{
    // Init returns null on success and an error string on failure, as the session-less case below
    // shows.
    ASSERT_EQ(m_state.Init(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Initialised);

    // At start the menus run without a world or realm.
    EXPECT_EQ(m_state.Start(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Running);
    // Start from Initialised calls the set-realm link once and loads no realm, so the menus run
    // alone.
    EXPECT_EQ(s_setRealmCalls, 1);
    EXPECT_EQ(ZEK::g_pGameSession->GetRealm(), nullptr);

    ASSERT_EQ(m_state.LoadWorld("Worlds/Main/", true), nullptr);
    EXPECT_EQ(m_state.GetWorld(), "Worlds/Main/");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::WorldLoaded);

    // The default "south" is made from its folder, Worlds/Main/South/, and given to the session.
    ASSERT_EQ(m_state.LoadDefaultRealm(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::RealmLoaded);
    ASSERT_NE(m_state.GetRealmInfo(), nullptr);
    EXPECT_STREQ(m_state.GetRealmInfo()->id, "south");
    EXPECT_EQ(m_app.realmsMade, std::vector<std::string>{"Worlds/Main/South/"});
    EXPECT_NE(ZEK::g_pGameSession->GetRealm(), nullptr);

    EXPECT_EQ(m_state.Start(), nullptr);
    // Stop after Start returns to RealmLoaded and resets particles through the link once.
    EXPECT_EQ(m_state.Stop(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::RealmLoaded);
    EXPECT_EQ(s_particleResets, 1);

    EXPECT_EQ(m_state.Unload(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::WorldLoaded);
    EXPECT_EQ(m_state.GetRealmInfo(), nullptr);
    EXPECT_EQ(ZEK::g_pGameSession->GetRealm(), nullptr);

    // UnloadWorld drops the world path and empties the realm list through Done.
    EXPECT_EQ(m_state.UnloadWorld(), nullptr);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Initialised);
    EXPECT_EQ(m_state.GetWorld(), "");
    EXPECT_TRUE(m_list.realms.empty());
    EXPECT_EQ(m_state.Done(), nullptr);
}

TEST_F(GameStateTest, FailuresLeaveTheStateAsItWas)
{
    ASSERT_EQ(m_state.Init(), nullptr);
    ASSERT_EQ(m_state.LoadWorld("Worlds/Main/", true), nullptr);

    // A world without "realms.xml".
    EXPECT_STREQ(m_state.LoadWorld("Worlds/Missing/", true), "GameState Error");
    // A failed LoadWorld keeps the earlier world and state.
    EXPECT_EQ(m_state.GetWorld(), "Worlds/Main/");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::WorldLoaded);

    // An unknown realm, and a realm that could not be made.
    EXPECT_STREQ(m_state.LoadRealmFromWorld(YOK::StrID("west")), "GameState Error");
    m_app.failRealm = true;
    // "north" is in the list, so the failure here comes from the factory returning null.
    EXPECT_STREQ(m_state.LoadRealmFromWorld(YOK::StrID("north")), "GameState Error");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::WorldLoaded);
    EXPECT_EQ(ZEK::g_pGameSession->GetRealm(), nullptr);

    // A list without a default entry.
    m_state.UnloadWorld();
    ASSERT_EQ(m_state.LoadWorld("Worlds/Empty/", true), nullptr);
    EXPECT_STREQ(m_state.LoadDefaultRealm(), "GameState Error");

    // A save that cannot be read gives the session's own error.
    const char* err = m_state.LoadRealmFromSave("nowhere/savegame.rlm");
    // The save error is the session's own string, not the game state's generic one.
    ASSERT_NE(err, nullptr);
    EXPECT_STRNE(err, "GameState Error");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::WorldLoaded);

    // Without a session nothing starts.
    delete ZEK::g_pGameSession;
    ZEK::g_pGameSession = nullptr;
    // Built after the session is deleted, so Init fails and the state stays Constructed.
    ZEK::GameState fresh;
    EXPECT_STREQ(fresh.Init(), "GameState Error");
    EXPECT_EQ(fresh.GetGameState(), ZEK::GameState::Constructed);
}

TEST_F(GameStateTest, WarmerReportsLetLoadsPassOnePerReport)
{
    ASSERT_EQ(m_state.Init(), nullptr);
    // Two reports let the next two non-blocking loads pass without waiting.
    m_state.WarmingFinished();
    m_state.WarmingFinished();
    EXPECT_EQ(m_state.LoadWorld("Worlds/Main/", false), nullptr); // both pass at once
    EXPECT_EQ(m_state.LoadWorld("Worlds/Main/", false), nullptr);

    std::atomic<bool> loaded{false};
    // The third load runs on another thread because it blocks until one more report arrives.
    std::thread loader([&] {
        EXPECT_EQ(m_state.LoadWorld("Worlds/Main/", false), nullptr);
        loaded = true;
    });
    // The sleep gives the loader time to reach its wait; the check only shows it has not finished
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(loaded); // the third waits for the render loop's report
    m_state.WarmingFinished();
    // Joined after the report; joining before it would wait on a thread that is itself waiting.
    loader.join();
    EXPECT_TRUE(loaded);
}

TEST_F(GameStateTest, SaveDescription)
{
    // Read before Init, since the save's game must equal the application id.
    const std::string appId = YOK::GetAppId();
    ASSERT_EQ(m_state.Init(), nullptr);
    ASSERT_EQ(m_state.LoadWorld("Worlds/Main/", true), nullptr);
    ASSERT_EQ(m_state.LoadRealmFromWorld(YOK::StrID("north")), nullptr);

    ZEK::SavegameInfo info;
    // Both the user text and the global version are preset so the check shows InitSavegameInfo
    // overwrites them.
    info.user = "left over";
    ZEK::g_nCurrentSaveGameVersion = 0;
    m_state.InitSavegameInfo(info);
    EXPECT_STREQ(info.game, appId.c_str());
    EXPECT_EQ(info.saveVersion, 6);
    EXPECT_EQ(ZEK::g_nCurrentSaveGameVersion, 6);
    EXPECT_STREQ(info.realm, "north");
    // Text and world come from the list entry for "north" and from GetWorld.
    EXPECT_EQ(info.realmText, "The north");
    EXPECT_EQ(info.world, "Worlds/Main/");
    EXPECT_EQ(info.user, "");
    EXPECT_TRUE(m_state.IsValidSavegame(info));

    // Another program version is accepted (and logged); another game, no realm or no world is not.
    ZEK::SavegameInfo other = info;
    other.version = "0.99.1";
    EXPECT_TRUE(m_state.IsValidSavegame(other));
    other = info;
    other.game = YOK::StrID("SomeOtherGame");
    EXPECT_FALSE(m_state.IsValidSavegame(other));
    other = info;
    other.realm = YOK::StrID();
    EXPECT_FALSE(m_state.IsValidSavegame(other));
    other = info;
    other.world.clear();
    EXPECT_FALSE(m_state.IsValidSavegame(other));
}

} // namespace zekGameStateTests
