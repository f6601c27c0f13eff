// The save container: unique names, mounting, commit and discard of new saves, the session stream with its
// script block, and the description.
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "luaSaveGame.h"
#include "zekFileFixture.h"
#include "zekGameSession.h"
#include "zekSaveGame.h"
#include "psFactory.h"

#include <string>

namespace zekSaveGameTests
{

// Tests the save container: choosing new save names, rejecting files too small to be saves, and
// round-tripping a session and its Lua data. Also covers keeping the old file when a save fails,
// and persisting the camera frame and controller. SetUp layers a dispatch file system over the
// fixture's own and sets up Pluto persistence. It also defines the three Lua hooks the save code
// calls: two return the save and load permanents tables, and LuaLoadGameData stores the loaded
// root in the global loaded. SaveTo runs the steps of one save in order, and TearDown unmounts
// anything a failed test left mounted.
class SaveGameTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        // The fixture's file system is registered under the empty prefix, so every path reaches it
        // through the dispatch layer.
        YOK::RCPtr<YOK::IDispatchFS> root = YOK::CreateDispatchFS();
        root->RegisterFS(YOK::FS::GetFileSystem(), "");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(root.Get()));
        // Pluto persistence is set up on the fixture's Lua state before the hooks below are
        // defined.
        ZEK::LuaInitPlutoPersist(L);
        Run(R"(
            function GetLuaSaveGameData() return setmetatable({}, {__index = __indexSavePermanents}), saveRoot end
            function GetLuaLoadGamePermanents() return setmetatable({}, {__index = __indexLoadPermanents}) end
            function LuaLoadGameData(root) loaded = root end
        )");
    }
    void TearDown() override
    {
        // A test that stops early can leave a save mounted.
        ZEK::UnmountSaveFile();
        ScriptFileTest::TearDown();
    }

    // The driver's order for a save: open, session stream, description, commit (or discard on failure).
    const char* SaveTo(ZEK::GameSession& session, const std::string& path)
    {
        // A null result means success, any string is the error. These tests pass true when writing
        // a new save and false when reading one.
        if (const char* error = ZEK::OpenAndMountSaveFile(path, true))
            return error;
        // The session stream goes to a fixed path inside the mounted container, and Load reads the
        // same path.
        const char* error = session.Save("AppData/Save/savegame.rlm");
        if (!error)
        {
            ZEK::SavegameInfo info;
            info.version = "1.0";
            info.saveVersion = ZEK::g_nSaveGameVersion;
            info.autosave = 1;
            info.realmText = "Realm";
            error = ZEK::WriteSavegameInfo(info);
        }
        // An error from either the session or the description discards the new file, so an
        // existing save of that name survives.
        if (error)
        {
            ZEK::DiscardSaveFile();
            return error;
        }
        // Commit returns null on success.
        return ZEK::CommitSaveFile();
    }
};

TEST_F(SaveGameTest, UniqueNamesFollowTheLargestNumber)
{
    const struct
    {
        std::vector<std::string> files;
        const char* expected;
    } cases[] = {
        {{}, "save0000.sav"},
        {{"save0007.sav", "save0012.sav"}, "save0013.sav"},
        {{"save0041.sav"}, "save0042.sav"},
        {{"slot.sav"}, "save0000.sav"},
        {{"save9999.sav", "save0003.sav"}, "save10000.sav"},
    };
    // Each case uses its own folder, so files from earlier cases cannot change later names.
    int round = 0;
    for (const auto& c : cases)
    {
        const std::string folder = "saves" + std::to_string(round++);
        // keep.txt creates the folder and is a non-save file the scan must pass over.
        Put(folder + "/keep.txt", "x");
        for (const std::string& f : c.files)
            Put(folder + "/" + f, "old");
        std::string out;
        // The name is the largest saveNNNN number plus one, padded to four digits and longer when
        // needed: 0012 gives save0013, 9999 gives save10000. A name like slot.sav does not count,
        // so that case starts at save0000.
        ASSERT_EQ(ZEK::GetUniqueSaveGameName(out, folder), nullptr);
        EXPECT_EQ(out, folder + "/" + c.expected);
        // Choosing a name leaves every existing file unchanged.
        for (const std::string& f : c.files)
            EXPECT_EQ(Contents(folder + "/" + f), "old");
    }
}

TEST_F(SaveGameTest, SmallFilesAreNotSaves)
{
    Put("tiny.sav", std::string(1024, 'x'));
    // A 1024-byte file is refused as "Invalid Format", so a save must be larger than 1024 bytes.
    EXPECT_STREQ(ZEK::OpenAndMountSaveFile("tiny.sav", false), "Invalid Format");
    // Neither refusal leaves a save mounted.
    EXPECT_EQ(ZEK::s_pSavegame.Get(), nullptr);
    Put("big.sav", std::string(1025, 'x'));
    EXPECT_NE(ZEK::OpenAndMountSaveFile("big.sav", false), nullptr); // refused by the pool check
    EXPECT_EQ(ZEK::s_pSavegame.Get(), nullptr);
}

TEST_F(SaveGameTest, SessionAndScriptsRoundTripAndFailedSavesKeepTheOldFile)
{
    ZEK::GameSession session;
    // 3000 is saved and then changed to 1000 before loading, so reading 3000 back shows it came
    // from the file.
    session.SetTimeFactor(3000);
    Run("saveRoot = {gold = 250, names = {'a', 'b'}}");
    ASSERT_EQ(SaveTo(session, "save0000.sav"), nullptr);
    const std::string first = Contents("save0000.sav");
    // A real save clears the 1024-byte floor that SmallFilesAreNotSaves checks.
    EXPECT_GT(first.size(), 1024u);

    // A failing script half: the old file stays and no temporary is left.
    Run("GetLuaSaveGameData = function() error('broken') end");
    // The raised error fails session.Save, so SaveTo takes its discard branch.
    EXPECT_NE(SaveTo(session, "save0000.sav"), nullptr);
    EXPECT_EQ(Contents("save0000.sav"), first);
    EXPECT_FALSE(YOK::FS::Exists("save0000.sav.tmp"));

    // Loading restores the clocks' settings and hands the scripts their root.
    session.SetTimeFactor(1000);
    ASSERT_EQ(ZEK::OpenAndMountSaveFile("save0000.sav", false), nullptr);
    ZEK::SavegameInfo info;
    ASSERT_EQ(ZEK::ReadSavegameInfo(info), nullptr);
    EXPECT_EQ(info.saveVersion, 6);
    EXPECT_EQ(info.autosave, 0);
    EXPECT_EQ(info.realmText, "Realm");
    ASSERT_EQ(session.Load("AppData/Save/savegame.rlm"), nullptr);
    EXPECT_EQ(session.GetTimeFactor(), 3000);
    // Run joins several return values with "|": 250 and "b" reached the script through
    // LuaLoadGameData.
    EXPECT_EQ(Run("return loaded.gold, loaded.names[2]"), "250|b");
}

// A minimal persistent object holding one int. Its persist ID matches the creator registered in
// the test, so LoadCamera can rebuild it from the ID in the file.
struct Controller : YOK::IPersistent
{
    int distance = 0;
    // The same call writes or reads, depending on the direction of the stream.
    const char* Persist(YOK::IPersistStream& s) override { return s.Persist(distance); }
    uint32_t GetPersistID() override { return 0x63746C72; } // 'ctlr'
};

// File-scope state that the capture-free hook lambdas below can reach.
int g_frame = 0;
Controller g_controller;
YOK::IPersistent* g_installed = nullptr;

TEST_F(SaveGameTest, CameraFrameAndControllerRoundTrip)
{
    // Without this creator the loader could not build a Controller from its saved ID.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x63746C72,
                                                    []() -> YOK::IPersistent* { return new Controller; });
    ZEK::SaveCameraLinks& links = ZEK::GetSaveCameraLinks();
    // A copy of the links, put back at the end so later tests see the original hooks.
    const ZEK::SaveCameraLinks saved = links;
    links.persistFrame = [](YOK::IPersistStream& s) { return s.Persist(g_frame); };
    links.getController = []() -> YOK::IPersistent* { return &g_controller; };
    // LoadCamera hands over the controller it built; the test deletes it below.
    links.setController = [](YOK::IPersistent* c) { g_installed = c; };
    g_frame = 77;
    g_controller.distance = 1500;
    ASSERT_EQ(ZEK::SaveCamera("camera.bin"), nullptr);
    // Cleared so that a 77 after loading can only come from the file.
    g_frame = 0;
    ASSERT_EQ(ZEK::LoadCamera("camera.bin"), nullptr);
    EXPECT_EQ(g_frame, 77);
    // The installed controller is a newly built object holding the saved distance, not
    // g_controller itself.
    auto* back = dynamic_cast<Controller*>(g_installed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->distance, 1500);
    delete back;
    links = saved;
}

} // namespace zekSaveGameTests
