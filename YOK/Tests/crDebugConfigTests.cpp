/*
 * Checks Debug::ReadConfigFile and Debug::OSPath against a MemFS installed as the file system. The
 * fixture saves the crash folder and dump file before each test. Afterwards it restores them and
 * re-enables both categories and m_bAssertMessage, so settings read from a config file do not
 * reach later tests.
 */
#include "crDebug.h"
#include "crTerminal.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "blkMemBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace crDebugConfigTests
{

// Test-only categories, switched by name in the [Debug Categories] section.
YOK::Debug::Category DbgCat_ConfigA("ConfigA", 5);
YOK::Debug::Category DbgCat_ConfigB("ConfigB", 5);

class DebugConfig : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(fs));
        m_crash = YOK::Debug::GetCrashFolder();
        m_dump = YOK::Debug::GetDumpFile();
    }
    void TearDown() override
    {
        YOK::FS::Done();
        YOK::Debug::SetCrashFolder(m_crash.c_str());
        YOK::Debug::SetDumpFile(m_dump.c_str());
        DbgCat_ConfigA.SetEnabled(true);
        DbgCat_ConfigB.SetEnabled(true);
        YOK::Debug::m_bAssertMessage = true;
    }
    YOKMemFS::MemFS* fs = nullptr;
    std::string m_crash, m_dump;
};

TEST_F(DebugConfig, SectionsSwitchCategoriesAndPaths)
{
    // Only ConfigA names a category exactly. configb differs in case and NoSuchCategory names
    // none, and both lines are passed over. Forward slashes in the paths come back as backslashes.
    fs->AddFile("config.ini", "[Debug]\nCrash folder=AppData/crash/\nMap file=a/b.map\n"
                              "[Debug Categories]\nConfigA=0\nconfigb=0\nNoSuchCategory=0\n");
    // The terminal sizes are set only for the read and reset right after. The last check shows the
    // read turned m_bAssertMessage off under them.
    YOK::Terminal::SetSizesForTesting(0, 0, 0, 0, true);
    YOK::Debug::ReadConfigFile("config.ini");
    YOK::Terminal::SetSizesForTesting(0, 0, 0, 0, false);
    EXPECT_FALSE(DbgCat_ConfigA.IsEnabled());
    EXPECT_TRUE(DbgCat_ConfigB.IsEnabled()); // names are case-sensitive
    EXPECT_STREQ(YOK::Debug::GetCrashFolder(), "AppData\\crash\\");
    EXPECT_STREQ(YOK::Debug::GetDumpFile(), m_dump.c_str()); // missing key: unchanged
    EXPECT_STREQ(YOK::Debug::GetMapFile(), "a\\b.map");
    EXPECT_FALSE(YOK::Debug::m_bAssertMessage); // full screen
}

TEST_F(DebugConfig, MissingFileChangesNothing)
{
    DbgCat_ConfigA.SetEnabled(false);
    YOK::Debug::ReadConfigFile("absent.ini");
    EXPECT_FALSE(DbgCat_ConfigA.IsEnabled());
    EXPECT_TRUE(YOK::Debug::m_bAssertMessage);
}

TEST_F(DebugConfig, OSPathOfHostFile)
{
    fs->AddFile("data/x.txt", "x");
    // The metadata block holds the 16 characters of the host path, with no terminating zero.
    fs->PutMetadata("data/x.txt", "OSPath", YOK::CreateStaticMemBlock("/host/data/x.txt", 16));
    EXPECT_EQ(YOK::Debug::OSPath("data/x.txt"), "/host/data/x.txt");
    // A path with no file behind it, and one starting with ':', both come back unchanged.
    EXPECT_EQ(YOK::Debug::OSPath("data/none.txt"), "data/none.txt");
    EXPECT_EQ(YOK::Debug::OSPath(":data/x.txt"), ":data/x.txt");
}

} // namespace crDebugConfigTests
