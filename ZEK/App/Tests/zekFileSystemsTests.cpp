/*
 * Tests how the booted file systems layer packs and host folders. They check the order in which
 * host files, boot, preload and named packs override each other, the English fallback for language
 * packs and the routing of user folders. They also cover the installation record in the registry
 * and pack mounting from scripts. Each test writes its files under the fixture root, boots with
 * bootFileSystems, which returns null on success, and ReleaseFileSystems clears everything in
 * TearDown.
 */
#include "zekFileSystems.h"

#include "FileSystems/fsPackFS.h"
#include "blkMemBlock.h"
#include "crDebug.h"
#include "crRegKey.h"
#include "crSystem.h"
#include "fsPool.h"
#include "luaError.h"
#include "zekFileFixture.h"
#include "zekPackFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace zekFileSystemsTests
{

using YOK::RCPtr;

using zekPackFixture::MakePack;
using zekPackFixture::ReadEngineFile;

class PathSpaceTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        // The pack folders the boot looks in, created empty under Temp, where Put writes the
        // test's files.
        for (const char* folder : {"Packs/Boot/Preload", "Packs/Preload", "Packs/dirs", "Local/voice", "Music"})
            std::filesystem::create_directories(std::string(m_root.GetPath().GetUTF8()) + "/Temp/" + folder);
    }
    void TearDown() override
    {
        ZEK::ReleaseFileSystems();
        zektest::ScriptFileTest::TearDown();
    }
    void PutPack(const std::string& path, const std::map<std::string, std::string>& files)
    {
        Put(path, MakePack(files));
    }
};

TEST_F(PathSpaceTest, OverlayOrderAndPreloadPacksLeaveAtDone)
{
    // x.txt shows host files above the boot pack, and only.txt that the boot pack still supplies
    // what the host lacks.
    PutPack("Packs/Boot/boot.bpk", {{"x.txt", "boot"}, {"only.txt", "boot only"}});
    Put("x.txt", "host");
    Put("y.txt", "host");
    PutPack("Packs/Preload/pre.bpk", {{"y.txt", "preload"}});
    ASSERT_EQ(ZEK::bootFileSystems(), nullptr);

    ZEK::TMountRequest preload;
    preload.path = "Packs/Preload";
    // Kept packs stay mounted until UnmountKeptPacks, which is what takes y.txt back to the host
    // copy.
    preload.folder = preload.inMemory = preload.keep = true;
    ZEK::MountRequestPacks(preload);

    EXPECT_EQ(ReadEngineFile("x.txt"), "host");
    EXPECT_EQ(ReadEngineFile("only.txt"), "boot only");
    EXPECT_EQ(ReadEngineFile("y.txt"), "preload");

    ZEK::UnmountKeptPacks();
    EXPECT_EQ(ReadEngineFile("y.txt"), "host");

    // The root overlay refuses new files; "write" reaches the host folders.
    RCPtr<YOK::IBlock> file;
    EXPECT_STREQ(YOK::FS::Open(file, "new.txt", 0x0F), "Access Denied");
    ASSERT_EQ(YOK::FS::Open(file, "write/new.txt", 0x0F), nullptr);
    file.Reset();
    EXPECT_TRUE(NFile(m_root.GetChild("Temp/new.txt")).Exists());
}

TEST_F(PathSpaceTest, NamedPacksSitBelowEverything)
{
    // A pack named Music.bpk mounts as the Music folder below the host folder, so the host song
    // wins and the pack's theme fills the gap.
    PutPack("Packs/dirs/Music.bpk", {{"song.txt", "pack song"}, {"theme.txt", "pack theme"}});
    Put("Music/song.txt", "host song");
    ASSERT_EQ(ZEK::bootFileSystems(), nullptr);
    ZEK::MountDirs();
    EXPECT_EQ(ReadEngineFile("Music/theme.txt"), "pack theme");
    EXPECT_EQ(ReadEngineFile("Music/song.txt"), "host song");
}

TEST_F(PathSpaceTest, MissingLanguagePackFallsBackToEnglish)
{
    YOK::SetAppId("Marendo3");
    {
        // Sets a language for which only voice packs exist, under this app's registry key.
        YOK::RegKey root, software, studio, app;
        root.OpenKey(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(software.OpenKey(root, "Software", YOK::RegKey::rkWrite), nullptr);
        ASSERT_EQ(studio.OpenKey(software, "Brenhold Games", YOK::RegKey::rkWrite), nullptr);
        ASSERT_EQ(app.OpenKey(studio, "Marendo3", YOK::RegKey::rkWrite), nullptr);
        app.SetValue("Language", "Klingon");
    }
    ASSERT_EQ(YOK::GetLanguage(), "Klingon");
    // There is no base pack for the set language, so English mounts; of the voice packs the
    // English ones are used, and _2 overrides _1.
    PutPack("Local/English.bpk", {{"strings.txt", "english"}});
    PutPack("Local/voice/English_1.bpk", {{"hello.wav", "first"}});
    PutPack("Local/voice/English_2.bpk", {{"hello.wav", "second"}});
    PutPack("Local/voice/Klingon_1.bpk", {{"hello.wav", "klingon"}});
    YOK::Debug::Init("logs\\", "crashes/", "test.dmp");
    // substr(5) drops the "logs\\" prefix.
    const std::string logfile = "logs/" + std::string(YOK::Debug::GetLogfile()).substr(5);
    const char* booted = ZEK::bootFileSystems();
    YOK::Debug::Done();
    ASSERT_EQ(booted, nullptr);
    // The mount of the language pack is timed on its own.
    EXPECT_NE(Contents(logfile).find("Boot::Mount Localization Data: "), std::string::npos);
    EXPECT_EQ(ZEK::GetMountedLanguage(), "English");
    EXPECT_EQ(ReadEngineFile("strings.txt"), "english");
    ZEK::MountDirs();
    EXPECT_EQ(ReadEngineFile("CurrentLanguage/hello.wav"), "second");
}

TEST_F(PathSpaceTest, UserFoldersRouteByWholeMountName)
{
    ASSERT_EQ(ZEK::bootFileSystems(), nullptr);
    const bool developer = g_bDeveloper;
    // Developer mode is turned on only for SetupDirectories and then restored.
    g_bDeveloper = true;
    EXPECT_TRUE(ZEK::SetupDirectories(false));
    g_bDeveloper = developer;

    RCPtr<YOK::IBlock> file;
    // AppData is routed to Temp/AppData; "AppDataX" does not match the whole mount name, and
    // MyDocuments is not writable here.
    ASSERT_EQ(YOK::FS::Open(file, "AppData/save.txt", 0x0F), nullptr);
    file.Reset();
    EXPECT_TRUE(NFile(m_root.GetChild("Temp/AppData/save.txt")).Exists());
    EXPECT_STREQ(YOK::FS::Open(file, "AppDataX/save.txt", 0x0F), "Access Denied");
    EXPECT_STREQ(YOK::FS::Open(file, "MyDocuments/save.txt", 0x0F), "Access Denied");
    ZEK::UnmountTransFS();
    // After UnmountTransFS, AppData is no longer reachable.
    EXPECT_STREQ(YOK::FS::Open(file, "AppData/other.txt", 0x0F), "Access Denied");
}

TEST_F(PathSpaceTest, InstallationRecordNamesVersionAndFolder)
{
    Put("config.lua", "");
    ASSERT_EQ(ZEK::bootFileSystems(), nullptr);
    ZEK::RegisterPathVersion("2.01.477.107366 full", "config.lua", "Marendo3Test");
    YOK::RegKey root, software, studio, app;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(software.OpenKey(root, "SOFTWARE", YOK::RegKey::rkRead), nullptr);
    ASSERT_EQ(studio.OpenKey(software, "Brenhold Games", YOK::RegKey::rkRead), nullptr);
    ASSERT_EQ(app.OpenKey(studio, "Marendo3Test", YOK::RegKey::rkRead), nullptr);
    EXPECT_EQ(app.GetValue("Version"), "2.01.477.107366 full");
    const std::string path = app.GetValue("Path");
    std::string osPath;
    ASSERT_EQ(YOK::FS::GetMetadata("config.lua", YOK::FS::idOSPath, osPath), nullptr);
    // Path is the folder holding config.lua, so Path plus the file name is its OS path; the studio
    // key also records it as LastRunPath.
    EXPECT_EQ(path + "config.lua", osPath);
    EXPECT_EQ(studio.GetValue("LastRunPath"), path);
}

TEST_F(PathSpaceTest, ScriptMountAndUnmount)
{
    PutPack("a.bpk", {{"a.txt", "A"}});
    PutPack("b.bpk", {{"b.txt", "B"}});
    PutPack("c.bpk", {{"c.txt", "C"}});
    Put("plain.bin", "not a pack at all");
    ASSERT_EQ(ZEK::bootFileSystems(), nullptr);
    // Registers the fs table in Lua and clears what it left on the stack.
    ZEK::fs_lua(L);
    lua_settop(L, 0);

    // Mode names are case-insensitive, and "dtm-mem" is accepted too.
    EXPECT_EQ(Run("return fs.Mount('a.bpk', 'MEM')"), "true");
    EXPECT_EQ(Run("return fs.Mount('b.bpk', 'dtm-mem')"), "true");
    EXPECT_EQ(Run("return fs.Mount('c.bpk', 'mem')"), "true");
    // An unknown mode, a file that is not a pack and a missing file each give false and a reason.
    EXPECT_EQ(Run("return fs.Mount('c.bpk', 'zip')"), "false|Unknown mode");
    EXPECT_EQ(Run("return fs.Mount('plain.bin', 'mem')").substr(0, 6), "false|");
    EXPECT_EQ(Run("return fs.Mount('none.bpk', 'mem')").substr(0, 6), "false|");
    EXPECT_EQ(ReadEngineFile("a.txt") + ReadEngineFile("b.txt") + ReadEngineFile("c.txt"), "ABC");

    // b is the middle record; c takes its place and must still come off cleanly.
    EXPECT_EQ(Run("fs.Unmount('B.BPK')"), "");
    EXPECT_EQ(ReadEngineFile("b.txt"), "<missing>");
    // Unmount matches names without regard to case and ignores names that were never mounted.
    EXPECT_EQ(Run("fs.Unmount('C.bpk')"), "");
    EXPECT_EQ(ReadEngineFile("c.txt"), "<missing>");
    EXPECT_EQ(Run("fs.Unmount('never.bpk')"), "");
    EXPECT_EQ(ReadEngineFile("a.txt"), "A");
    EXPECT_EQ(Run("fs.Unmount('A.BPK')"), "");
    EXPECT_EQ(ReadEngineFile("a.txt"), "<missing>");

    // A bad call stops the script with the argument error; nothing is mounted or removed.
    const zektest::ScriptCase bad[] = {
        {"fs.Mount(1) return 'went on'", "error: test:1: Invalid number of arguments - 2 expected, got 1"},
        {"fs.Mount('a.bpk', 1) return 'went on'", "error: test:1: \narg 2 - 'string' expected, got 'number'."},
        {"fs.Unmount() return 'went on'", "error: test:1: Invalid number of arguments - 1 expected, got 0"},
        {"fs.Unmount(false) return 'went on'", "error: test:1: \narg 1 - 'string' expected, got 'boolean'."},
    };
    for (const auto& c : bad)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_EQ(ReadEngineFile("a.txt"), "<missing>");
}

} // namespace zekFileSystemsTests
