/*
 * Tests the path and file helpers over an in-memory file system installed in the facade, alongside
 * pure string functions that need no file system. The fixture installs a fresh MemFS before each
 * test and shuts the facade down after it. It keeps its own reference to the MemFS so tests can
 * add files and metadata after installation. Walk drains a recursive enumerator into a list of
 * paths.
 */
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"

#include "YOKMemFS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fsToolsTests
{

using namespace YOK;

class FsTools : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        FS::Init(fs);
    }
    void TearDown() override { FS::Done(); }

    // The loop stops on a null or invalid enumerator, so a failed EnumRecursively yields an empty
    // list instead of a dereference. Every call to Next must succeed.
    std::vector<std::string> Walk(const char* folder)
    {
        RCPtr<FS::IEnum> e;
        EXPECT_EQ(EnumRecursively(e, folder), nullptr);
        std::vector<std::string> seen;
        while (e && e->IsValid())
        {
            seen.push_back(e->GetFilepath());
            EXPECT_EQ(e->Next(), nullptr);
        }
        return seen;
    }

    RCPtr<YOKMemFS::MemFS> fs;
};

TEST(FsToolsPaths, SplitPathSplitsFolderNameAndExtension)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
        const char* file;
    } cases[] = {
        {"Data/Sounds/music.ogg", "Data/Sounds", "music", "ogg", "music.ogg"},
        {"readme", "", "readme", "", "readme"},
        {"a.b/c", "a.b", "c", "", "c"},
        {".svn", "", "", "svn", ".svn"},
        {"", "", "", "", ""},
        {"x/", "x", "", "", ""},
    };
    for (const Case& c : cases)
    {
        // Each output starts as "old", so every case proves that each output is overwritten,
        // including with an empty string. ".svn" shows that a leading dot starts the extension,
        // and "a.b/c" shows that dots in the folder are ignored.
        std::string folder = "old", name = "old", extension = "old", file = "old";
        SplitPath(c.path, folder, name, extension);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        folder = "old";
        SplitPath(c.path, folder, file);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
    }
}

TEST(FsToolsPaths, GetParentDirUsesColons)
{
    // The separator is ':' and a successful result keeps the trailing colon. "Volume:" returns
    // false yet still loses its colon, while a bare name or an empty path stays as it is.
    struct Case
    {
        const char* path;
        bool result;
        const char* after;
    } cases[] = {
        {"Volume:Folder:App", true, "Volume:Folder:"},
        {"Volume:Folder:", true, "Volume:"},
        {"Volume:", false, "Volume"},
        {"App", false, "App"},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string path = c.path;
        EXPECT_EQ(GetParentDir(path), c.result) << c.path;
        EXPECT_EQ(path, c.after) << c.path;
    }
}

TEST(FsToolsPaths, NormalizePathCollapsesSeparatorsAndDots)
{
    const char* cases[][2] = {
        {"a//b", "a/b"},       {"a/./b", "a/b"},     {"a/b/../c", "a/c"}, {"/x/../y", "/y"},
        {"a/.", "a/."},        {"a/..", "a/.."},     {"./x", "./x"},      {"a/../b", "/b"},
        {"a/b/../../c", "/c"}, {"a///./b", "a/b"},   {"", ""},            {"abc", "abc"},
    };
    for (const auto& c : cases)
    {
        // NormalizePath works in place and returns the buffer, and 32 bytes hold every case. A
        // ".." removes its parent, but a leading '/' survives, so "a/../b" gives "/b". Trailing
        // "." or ".." segments and a leading "./" are left alone.
        char buffer[32];
        std::strcpy(buffer, c[0]);
        EXPECT_STREQ(NormalizePath(buffer), c[1]) << c[0];
    }
}

TEST_F(FsTools, RecursiveWalkGivesEachFolderAfterItsContents)
{
    fs->AddFolder("a/sub");
    fs->AddFile("a/sub/y", "y");
    fs->AddFolder("a/empty");
    fs->AddFile("a/x", "x");
    // Contents come before their folder, so "a/sub/y" precedes "a/sub". A trailing slash on the
    // start folder gives the same walk.
    EXPECT_EQ(Walk("a"), (std::vector<std::string>{"a/sub/y", "a/sub", "a/empty", "a/x"}));
    EXPECT_EQ(Walk("a/"), Walk("a"));

    fs->AddFolder("e");
    EXPECT_TRUE(Walk("e").empty());

    RCPtr<FS::IEnum> e;
    // A missing folder still hands back a non-null enumerator, which is merely invalid.
    EXPECT_EQ(EnumRecursively(e, "missing"), ErrPathNotFound);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->IsValid());
}

TEST_F(FsTools, ListsMatchNamesWithoutCaseAndAppend)
{
    fs->AddFile("Data/a.xml", "");
    fs->AddFolder("Data/b.XML");
    fs->AddFile("Data/b.XML/deep.xml", "");
    fs->AddFile("Data/c.txt", "");
    std::vector<std::string> list = {"kept"};
    // "*.XML" matches "a.xml" despite the case, and folders match as well as files. Results are
    // appended after "kept", and the non-recursive list does not enter "b.XML".
    EXPECT_EQ(GetFilesList(list, "Data/", "*.XML"), nullptr);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "Data/a.xml", "Data/b.XML"}));

    list.clear();
    EXPECT_EQ(GetFilesListRec(list, "Data/", "*.xml"), nullptr);
    // The recursive list puts "deep.xml" before its folder "b.XML", the same contents-first order
    // as EnumRecursively.
    EXPECT_EQ(list, (std::vector<std::string>{"Data/a.xml", "Data/b.XML/deep.xml", "Data/b.XML"}));

    EXPECT_EQ(GetFilesList(list, "nowhere", "*"), ErrPathNotFound);
}

TEST_F(FsTools, WholeFileStringsRoundTrip)
{
    EXPECT_EQ(WriteStringToFile("t/empty", ""), nullptr);
    EXPECT_EQ(fs->Text("t/empty"), "");
    std::string text = "unchanged";
    EXPECT_EQ(ReadStringFromFile("t/empty", text), nullptr);
    EXPECT_EQ(text, "");

    EXPECT_EQ(WriteStringToFile("t/f", std::string("ab\0cd", 5)), nullptr);
    EXPECT_EQ(fs->Text("t/f"), std::string("ab\0cd", 5));
    EXPECT_EQ(ReadStringFromFile("t/f", text), nullptr);
    // All five stored bytes were written, NUL included, but the read string ends at the NUL, so
    // only "ab" comes back.
    EXPECT_EQ(text, "ab");

    text = "unchanged";
    EXPECT_EQ(ReadStringFromFile("t/missing", text), ErrFileNotFound);
    // A failed read leaves the output string untouched.
    EXPECT_EQ(text, "unchanged");

    EXPECT_EQ(CopyFile("t/f", "t/g", false), nullptr);
    EXPECT_EQ(fs->Text("t/g"), std::string("ab\0cd", 5));
    EXPECT_EQ(CopyFile("t/missing", "t/h", false), ErrFileNotFound);
}

TEST_F(FsTools, MemoryAddressIsNullWithoutMetadata)
{
    fs->AddFile("host.bin", "1234");
    void* address = &address;
    unsigned size = 99;
    EXPECT_EQ(GetFileMemoryAddress("host.bin", address, size), nullptr);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(size, 0u);

    // Builds the metadata record: the bytes of the data pointer at offset 0 and a 32-bit length of
    // 12 at offset 8.
    static const char bytes[] = "packed bytes";
    unsigned char record[16] = {};
    const void* where = bytes;
    std::memcpy(record, &where, sizeof where);
    const uint32_t length = 12;
    std::memcpy(record + 8, &length, sizeof length);
    fs->PutMetadata("packed.bin", "MemoryAddress", CreateStaticMemBlock(record, sizeof record));
    EXPECT_EQ(GetFileMemoryAddress("packed.bin", address, size), nullptr);
    EXPECT_EQ(address, bytes);
    EXPECT_EQ(size, 12u);

    // A short block cannot be read: null and 0, still success.
    fs->PutMetadata("short.bin", "MemoryAddress", CreateStaticMemBlock(record, 4));
    EXPECT_EQ(GetFileMemoryAddress("short.bin", address, size), nullptr);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(FsTools, FileTimesNeedSixteenByteBlocks)
{
    DateTime time{};
    time.year = 1999;
    // Missing time metadata is no error, and the output keeps its earlier year of 1999.
    EXPECT_EQ(GetFileModificationTime("none", time), nullptr);
    EXPECT_EQ(time.year, 1999);

    DateTime stored{};
    stored.year = 2024;
    fs->PutMetadata("f", "ModificationTime", CreateStaticMemBlock(&stored, sizeof stored));
    EXPECT_EQ(GetFileModificationTime("f", time), nullptr);
    EXPECT_EQ(time.year, 2024);
}

} // namespace fsToolsTests
