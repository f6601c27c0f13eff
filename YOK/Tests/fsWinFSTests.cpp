/*
 * Exercises the Windows host file systems on the fixture's emulated drive. It covers conversion
 * between engine and Windows paths, the mapping of host error codes and attributes, and the CWinFS
 * and CWin9xFS classes run through one parameterised suite. PathYOKToWin turns '/' into '\\' and
 * keeps volume prefixes. It refuses reserved names, bad characters and climbs above the root: in
 * those cases it sets an error text and returns an empty string. EngineTree builds a root
 * dispatcher over an overlay that holds a pack dispatcher and the host. It then checks that reads,
 * writes and listings pass through every layer.
 */
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsMultiFS.h"
#include "FileSystems/fsWinFS.h"
#include "FileSystems/fsWinPath.h"
#include "crDateTime.h"
#include "crError.h"

#include "YOKFileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fsWinFSTests
{

using namespace YOK;

TEST(HostPaths, EnginePathsBecomeWindowsPathsOrAreRefused)
{
    // Reserved names are matched on the whole name or on the part before the extension, so
    // "con.txt" is refused while "x.con", "com0" and "console" pass. A trailing dot is refused
    // only on the last name. A single leading backslash counts as an invalid character, and so
    // does a colon after the first name.
    struct Case
    {
        const char* path;
        const char* win;  // expected result when accepted
        const char* error; // expected error text, null when accepted
    } cases[] = {
        {"Data/Lua/x.lua", "Data\\Lua\\x.lua", nullptr},
        {"game:/a/b", "game:\\a\\b", nullptr},
        {"CACHE:/x", "CACHE:\\x", nullptr},
        {"cache:x", "cache:x", nullptr},
        {"C:/x", "C:\\x", nullptr},
        {"/x/y", "\\x\\y", nullptr},
        {"./x", ".\\x", nullptr},
        {"\\\\server\\share", "\\\\server\\share", nullptr},
        {"a/b./c", "a\\b.\\c", nullptr},
        {"a//b", "a\\\\b", nullptr},
        {"a/com0", "a\\com0", nullptr},
        {"a/console", "a\\console", nullptr},
        {"a/x.con", "a\\x.con", nullptr},
        {"a/../b", "a\\..\\b", nullptr},
        {"", "", nullptr},
        {"a/con.txt", nullptr, "Reserved Win Name"},
        {"a/LPT1", nullptr, "Reserved Win Name"},
        {"a/Clock$", nullptr, "Reserved Win Name"},
        {"a/b.", nullptr, "Ends With Dot"},
        {"a/ b", nullptr, "Begins With Space"},
        {"a/b /c", nullptr, "Begins With Space"},
        {"a/b?c", nullptr, "Invalid Char"},
        {"a/b\x01", nullptr, "Invalid Char"},
        {"\\x", nullptr, "Invalid Char"},
        {"x/game:/a", nullptr, "Invalid Char"},
        // A path may not climb above its root.
        {"../x", nullptr, "Access Denied"},
        {"a/../../x", nullptr, "Access Denied"},
        {"game:/../x", nullptr, "Access Denied"},
        {"C:/a/../../Windows", nullptr, "Access Denied"},
    };
    for (const Case& c : cases)
    {
        // The error starts as "unset", so each case shows that PathYOKToWin writes it, as null on
        // success.
        const char* error = "unset";
        const std::string win = PathYOKToWin(c.path, error);
        if (c.error == nullptr)
        {
            EXPECT_EQ(error, nullptr) << c.path;
            EXPECT_EQ(win, c.win) << c.path;
        }
        else
        {
            EXPECT_STREQ(error, c.error) << c.path;
            EXPECT_EQ(win, "") << c.path;
        }
    }
    const char* error = nullptr;
    PathYOKToWin("a/b?c", error);
    // The last-error text names both the file and the offending character.
    EXPECT_STREQ(ErrorGetLast(), "Invalid Char -> file a/b?c, char ?");

    // Backslashes turn back into '/', except the leading pair of a share name.
    EXPECT_EQ(PathWinToYOK("\\\\srv\\a\\b"), "\\\\srv/a/b");
    EXPECT_EQ(PathWinToYOK("C:\\a\\b"), "C:/a/b");
    EXPECT_EQ(PathWinToYOK(""), "");

    // When an error is already set on entry, StrToFSStr returns the placeholder u"invalid-name"
    // and passes that error through unchanged.
    error = ErrInvalidChar;
    EXPECT_EQ(StrToFSStr("abc", error), u"invalid-name");
    EXPECT_EQ(error, ErrInvalidChar);
    error = nullptr;
    // The two UTF-8 bytes of "é" become one UTF-16 unit and convert back to the same bytes.
    EXPECT_EQ(StrToFSStr("h\xc3\xa9", error), u"h\u00e9");
    EXPECT_EQ(FSStrToStr(u"h\u00e9", error), "h\xc3\xa9");
    EXPECT_EQ(error, nullptr);
}

TEST(HostPaths, HostCodesMapToTheFileSystemTexts)
{
    // The two mappings differ on 997 and 183: each is no error for one class and ErrFS for the
    // other.
    EXPECT_EQ(WinErrToFSErr(2), ErrFileNotFound);
    EXPECT_EQ(WinErrToFSErr(26), ErrAccessDenied);
    EXPECT_EQ(WinErrToFSErr(1113), ErrNoUnicodeTranslation);
    EXPECT_EQ(WinErrToFSErr(997), nullptr);
    EXPECT_EQ(WinErrToFSErr(183), ErrFS);
    EXPECT_EQ(Win9xErrToFSErr(183), nullptr);
    EXPECT_EQ(Win9xErrToFSErr(997), ErrFS);
    // The four host flags together map to 0x7.
    EXPECT_EQ(WinAttributesToFS(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_ARCHIVE),
              0x7u);
}

std::string Read(const RCPtr<IBlock>& block)
{
    // The string is sized to the whole block and filled by a single read from offset 0.
    std::string text(block->GetSize(), '\0');
    EXPECT_EQ(block->Read(0, text.data(), uint32_t(text.size())), nullptr);
    return text;
}

std::vector<std::string> Names(IFileSystem* fs, const char* folder)
{
    std::vector<std::string> names;
    RCPtr<FS::IEnum> e;
    // An error gives an empty list. Names are sorted so that the host's listing order does not
    // matter.
    if (fs->FindFirst(e, folder) != nullptr)
        return names;
    for (; e->IsValid(); e->Next())
        names.push_back(e->GetFilepath());
    std::sort(names.begin(), names.end());
    return names;
}

// Both host classes over the emulated drive; the current directory is the fixture's "Temp" folder.
class HostFS : public YOKFileFixture, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        YOKFileFixture::SetUp();
        // true selects the Win9x class and false the wide one; the instantiation below names them
        // "Ansi" and "Wide".
        if (GetParam())
            m_fs = new CWin9xFS();
        else
            m_fs = new CWinFS();
    }
    void TearDown() override
    {
        // The file system is released before the fixture's own teardown runs.
        m_fs.Reset();
        YOKFileFixture::TearDown();
    }
    RCPtr<IFileSystem> m_fs;
};

TEST_P(HostFS, FilesAreCreatedWrittenReadAndRemoved)
{
    RCPtr<IBlock> block;
    ASSERT_EQ(m_fs->CreatePath("dir/sub/deep"), nullptr);
    EXPECT_EQ(m_fs->CreatePath("dir/sub/deep"), nullptr);
    EXPECT_TRUE(Host("Temp/dir/sub/deep").IsDirectory());
    // A trailing separator: the missing parents are made and the folder itself is no failure.
    EXPECT_EQ(m_fs->CreatePath("dir/two/levels/"), nullptr);
    EXPECT_TRUE(Host("Temp/dir/two/levels").IsDirectory());

    ASSERT_EQ(m_fs->Open(block, "dir/new.bin", FS::OpenRead | FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate),
              nullptr);
    // Writes never grow a file.
    EXPECT_EQ(block->Write(0, "hello", 5), ErrFS);
    // The file must be sized before it is written. Once it has five bytes, a write inside them
    // works, but a three-byte write from offset 3 would end at 6 and fails.
    ASSERT_EQ(block->SetSize(5), nullptr);
    ASSERT_EQ(block->Write(0, "hello", 5), nullptr);
    EXPECT_EQ(block->Write(3, "xyz", 3), ErrFS);
    EXPECT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(Read(block), "hello");
    block.Reset();
    EXPECT_EQ(Contents("Temp/dir/new.bin"), "hello");
    // The Win9x class reports size 0 here, while the wide class reports 5.
    EXPECT_EQ(m_fs->GetSize("dir/new.bin"), GetParam() ? 0u : 5u);

    // Read-only blocks refuse changes and flush as a no-op.
    ASSERT_EQ(m_fs->Open(block, "dir/new.bin", FS::OpenRead | FS::OpenShareRead), nullptr);
    EXPECT_EQ(block->Write(0, "J", 1), ErrWriteProtect);
    EXPECT_EQ(block->SetSize(1), ErrWriteProtect);
    EXPECT_EQ(block->Flush(), nullptr);
    char byte = 0;
    // Offset 5 equals the file size, so even a single byte lies past the end.
    EXPECT_EQ(block->Read(5, &byte, 1), ErrFS);
    block.Reset();

    EXPECT_EQ(m_fs->Rename("dir/new.bin", "dir/sub/moved.bin"), nullptr);
    EXPECT_FALSE(m_fs->Exists("dir/new.bin"));
    EXPECT_TRUE(m_fs->Exists("dir/sub/moved.bin"));
    EXPECT_EQ(m_fs->Open(block, "dir/new.bin", FS::OpenRead), ErrFileNotFound);
    EXPECT_STREQ(ErrorGetLast(), "File Not Found -> CreateFile failed with file dir/new.bin");
    // A reserved name fails with its own error rather than with not-found.
    EXPECT_EQ(m_fs->Open(block, "dir/con", FS::OpenRead), ErrReservedWinName);

    EXPECT_EQ(m_fs->Delete("dir/sub/moved.bin"), nullptr);
    // Delete also removes an empty folder.
    EXPECT_EQ(m_fs->Delete("dir/sub/deep"), nullptr);
    EXPECT_FALSE(Host("Temp/dir/sub/deep").Exists());
    EXPECT_EQ(m_fs->Delete("dir/none"), ErrFileNotFound);
}

TEST_P(HostFS, ListingsSkipDotNamesAndAttributesMap)
{
    Put("Temp/list/a.txt", "a");
    Put("Temp/list/.hidden", "h");
    Put("Temp/list/sub/b.txt", "b");
    // ".hidden" is skipped, and "sub" is listed but not entered. A trailing slash on the folder
    // changes nothing.
    EXPECT_EQ(Names(m_fs.Get(), "list"), (std::vector<std::string>{"list/a.txt", "list/sub"}));
    EXPECT_EQ(Names(m_fs.Get(), "list/"), (std::vector<std::string>{"list/a.txt", "list/sub"}));
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(m_fs->FindFirst(e, "nothing"), ErrPathNotFound);
    ASSERT_TRUE(e);
    // A missing folder gives a non-null, invalid enumerator whose attributes read 0.
    EXPECT_FALSE(e->IsValid());
    EXPECT_EQ(e->GetAttributes(), 0u);

    unsigned attributes = 0;
    ASSERT_EQ(m_fs->GetAttributes(attributes, "list/sub"), nullptr);
    EXPECT_EQ(attributes, FS::AttrFolder);
    // Clearing wins over setting. (The host's read-only state is not asserted: the tests may run as root.)
    ASSERT_EQ(m_fs->ChangeAttributes("list/a.txt", FS::AttrReadOnly, FS::AttrReadOnly), nullptr);
    ASSERT_EQ(m_fs->GetAttributes(attributes, "list/a.txt"), nullptr);
    EXPECT_EQ(attributes & FS::AttrReadOnly, 0u);
    // Asking to change the folder attribute fails with ErrFS.
    EXPECT_EQ(m_fs->ChangeAttributes("list/a.txt", FS::AttrFolder, 0), ErrFS);
    EXPECT_EQ(m_fs->GetAttributes(attributes, "list/none"), ErrFileNotFound);
}

TEST_P(HostFS, MetadataGivesTheHostPathAndLocalTimes)
{
    Put("Temp/meta/f.txt", "x");
    RCPtr<IBlock> block;
    ASSERT_EQ(m_fs->GetMetadata("meta/f.txt", FS::idOSPath, block), nullptr);
    ASSERT_TRUE(block);
    // The result is the full Windows path on the fixture's emulated drive, with backslashes.
    EXPECT_EQ(Read(block), "C:\\Vodir\\Temp\\meta\\f.txt");
    for (const StrID& id : {FS::idCreationTime, FS::idModificationTime})
    {
        // Folder times are not asked: the emulation opens folders without a handle that carries times.
        for (const char* path : {"meta/f.txt"})
        {
            ASSERT_EQ(m_fs->GetMetadata(path, id, block), nullptr) << path;
            ASSERT_TRUE(block);
            // Each time is a 16-byte DateTime. The year and month bounds only show that real
            // values were filled in.
            ASSERT_EQ(block->GetSize(), 16u);
            DateTime time;
            ASSERT_EQ(block->Read(0, &time, 16), nullptr);
            EXPECT_GE(time.year, 2024);
            EXPECT_LE(time.month, 12);
        }
    }
    ASSERT_EQ(m_fs->GetMetadata("meta/f.txt", StrID("Other"), block), nullptr);
    // An unknown id is no error, but it yields no block.
    EXPECT_FALSE(block);
    EXPECT_EQ(m_fs->GetMetadata("meta/none", FS::idModificationTime, block), ErrFileNotFound);
}

INSTANTIATE_TEST_SUITE_P(WideAndAnsi, HostFS, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ansi" : "Wide"; });

// The engine's tree: facade, mount points, an overlay of packs and the host folders.
class EngineTree : public YOKFileFixture
{
  protected:
    void SetUp() override
    {
        YOKFileFixture::SetUp();
        RCPtr<IFileSystem> host;
        ASSERT_EQ(CreateWinFS(host), nullptr);
        // CreateWinFS must hand back the wide class.
        ASSERT_NE(dynamic_cast<CWinFS*>(host.Get()), nullptr);
        m_overlay = CreateMultiFS();
        m_packs = CreateDispatchFS();
        // The pack dispatcher is registered before the host. The overlay is mounted at the empty
        // prefix, so every engine path goes through it.
        m_overlay->RegisterFS(m_packs.Get());
        m_overlay->RegisterFS(host);
        RCPtr<IDispatchFS> root = CreateDispatchFS();
        root->RegisterFS(m_overlay.Get(), "");
        FS::Init(root.Get());
    }
    void TearDown() override
    {
        // The facade is shut down before the overlay and the packs are released.
        FS::Done();
        m_overlay.Reset();
        m_packs.Reset();
        YOKFileFixture::TearDown();
    }
    RCPtr<IMultiFS> m_overlay;
    RCPtr<IDispatchFS> m_packs;
};

TEST_F(EngineTree, EnginePathsReachHostFilesThroughEveryLayer)
{
    Put("Temp/Data/Lua/x.lua", "print(1)");
    Put("Temp/PacksExtra/a", "extra");
    RCPtr<IBlock> block;
    ASSERT_EQ(FS::Open(block, "Data/Lua/x.lua", FS::OpenRead | FS::OpenShareRead), nullptr);
    EXPECT_EQ(Read(block), "print(1)");
    ASSERT_EQ(FS::Open(block, "PacksExtra/a", FS::OpenRead | FS::OpenShareRead), nullptr);
    EXPECT_EQ(Read(block), "extra");
    // "PacksExtra/a" exists only in the host folder and is reached through the overlay.
    EXPECT_EQ(FS::GetSize("PacksExtra/a"), 5u);

    // Existing files may be written through the overlay; new ones may not be created.
    ASSERT_EQ(FS::Open(block, "PacksExtra/a", FS::OpenRead | FS::OpenWrite), nullptr);
    EXPECT_EQ(block->Write(0, "E", 1), nullptr);
    block.Reset();
    EXPECT_EQ(Contents("Temp/PacksExtra/a"), "Extra");
    // Through the overlay, creating, deleting and making folders are refused with ErrAccessDenied,
    // and a failed open leaves the block null. A missing file reports ErrPathNotFound rather than
    // the host's ErrFileNotFound.
    EXPECT_EQ(FS::Open(block, "Data/new.txt", FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate), ErrAccessDenied);
    EXPECT_FALSE(block);
    EXPECT_EQ(FS::Delete("PacksExtra/a"), ErrAccessDenied);
    EXPECT_EQ(FS::CreatePath("Data/New"), ErrAccessDenied);
    EXPECT_EQ(FS::Open(block, "Data/none.txt", FS::OpenRead), ErrPathNotFound);

    std::string text;
    // This overload reads the metadata straight into a string.
    ASSERT_EQ(FS::GetMetadata("Data/Lua/x.lua", FS::idOSPath, text), nullptr);
    EXPECT_EQ(text, "C:\\Vodir\\Temp\\Data\\Lua\\x.lua");

    RCPtr<FS::IEnum> e;
    ASSERT_EQ(FS::FindFirst(e, "Data"), nullptr);
    ASSERT_TRUE(e->IsValid());
    // The first entry of "Data" is its folder "Lua", reported with the folder attribute.
    EXPECT_STREQ(e->GetFilepath(), "Data/Lua");
    EXPECT_EQ(e->GetAttributes(), FS::AttrFolder);
}

} // namespace fsWinFSTests
