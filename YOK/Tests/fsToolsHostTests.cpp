/*
 * Checks the folder and whole-file helpers against real host folders. As the assertions show,
 * engine paths resolve under the host "Temp" folder, and a folder counts as synched when it holds
 * a ".svn" subfolder.
 */
#include "FileSystems/fsTools.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>

namespace fsToolsHostTests
{

using namespace YOK;

using FsToolsHost = YOKHostFSFixture;

TEST_F(FsToolsHost, FolderQuestionsAskTheHost)
{
    ASSERT_EQ(NFile(Host("Temp/plain")).CreateDirectory(), kNoErr);
    ASSERT_EQ(NFile(Host("Temp/synched")).CreateDirectory(), kNoErr);
    ASSERT_EQ(NFile(Host("Temp/synched/.svn")).CreateDirectory(), kNoErr);
    Put("Temp/file.txt", "text");

    EXPECT_TRUE(IsFolderUnpacked("plain"));
    EXPECT_FALSE(IsFolderUnpacked("file.txt"));
    EXPECT_FALSE(IsFolderUnpacked("missing"));
    EXPECT_FALSE(IsFolderSynched("plain"));
    EXPECT_TRUE(IsFolderSynched("synched"));

    // Both outputs start non-null and non-zero so the test can see that the call resets them for a
    // plain host file while still returning success.
    void* address = &address;
    unsigned size = 1;
    EXPECT_EQ(GetFileMemoryAddress("file.txt", address, size), nullptr);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(size, 0u);

    std::string text;
    EXPECT_EQ(WriteStringToFile("copy.txt", "hello"), nullptr);
    EXPECT_EQ(ReadStringFromFile("copy.txt", text), nullptr);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(Contents("Temp/copy.txt"), "hello");
}

} // namespace fsToolsHostTests
