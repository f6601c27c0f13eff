/*
 * Tests the pack file system, which keeps files and folders in a pool of blocks on a host block,
 * and the decompressing and path-translating layers stacked on it. The helpers create or load a
 * pool over a host, and they write, read and list files through any IFileSystem. They also keep
 * the host, so a test can release the file system and load the same bytes again. The tests cover
 * persistence, sharing rules for open files, renames under open listings, large case-insensitive
 * folders, a damaged entry, space reuse and host failures during Flush.
 */
#include "FileSystems/fsDecompressFS.h"
#include "FileSystems/fsPackFS.h"
#include "FileSystems/fsTransFS.h"
#include "blkLZSS.h"
#include "blkLittleEndian.h"
#include "blkPageCompress.h"
#include "blkTestBlocks.h"
#include "crError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fsPackFSTests
{

using YOK::RCPtr;
namespace FS = YOK::FS;

struct PackFSPack
{
    RCPtr<YOK::IBlock> host;
    RCPtr<YOK::IFileSystem> fs;
};

// The default argument makes a new memory block on each call, and the host is returned so tests
// can reopen it after releasing fs.
PackFSPack PackFSNew(RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256))
{
    RCPtr<YOK::IPool> pool;
    EXPECT_EQ(YOK::CreatePool(pool, host, 8), nullptr);
    return {host, YOK::GetPackFS(pool)};
}

RCPtr<YOK::IFileSystem> PackFSReopen(RCPtr<YOK::IBlock> host)
{
    RCPtr<YOK::IPool> pool;
    EXPECT_EQ(YOK::LoadPool(pool, host), nullptr);
    // A failed load is already flagged by EXPECT_EQ; returning null lets the caller stop before
    // using it.
    return pool ? YOK::GetPackFS(pool) : nullptr;
}

const char* PackFSWriteFile(YOK::IFileSystem& fs, const char* path, const std::string& text)
{
    RCPtr<YOK::IBlock> file;
    if (const char* err = fs.Open(file, path, 0x0F))
        return err;
    // The size is set before the write, and the first error of the three steps is returned.
    if (const char* err = file->SetSize(uint32_t(text.size())))
        return err;
    return file->Write(0, text.data(), uint32_t(text.size()));
}

std::string PackFSReadFile(YOK::IFileSystem& fs, const char* path)
{
    RCPtr<YOK::IBlock> file;
    // Any open error reads as "<missing>", so the tests compare text without telling error kinds
    // apart.
    if (fs.Open(file, path, 0x11) != nullptr)
        return "<missing>";
    std::string text(file->GetSize(), '\0');
    EXPECT_EQ(file->Read(0, text.data(), uint32_t(text.size())), nullptr);
    return text;
}

std::vector<std::string> PackFSList(YOK::IFileSystem& fs, const char* folder)
{
    std::vector<std::string> out;
    RCPtr<FS::IEnum> e;
    if (fs.FindFirst(e, folder) != nullptr)
        return {"<error>"};
    for (; e->IsValid(); e->Next())
        out.push_back(std::string(e->GetFilepath()) + (e->GetAttributes() & FS::AttrFolder ? "/" : ""));
    return out;
}

TEST(PackFS, FilesAndFoldersSurviveFlushAndReopen)
{
    PackFSPack pack = PackFSNew();
    ASSERT_EQ(pack.fs->CreatePath("Save/Slot1"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "Save/Slot1/game.dat", "hello pack"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "top.txt", "root file"), nullptr);
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    // Releasing the file system leaves only the flushed bytes in the host for the reopen to read.
    pack.fs.Reset();

    RCPtr<YOK::IFileSystem> again = PackFSReopen(pack.host);
    ASSERT_TRUE(again);
    // Lookups ignore case: "save/SLOT1" finds what was created as "Save/Slot1".
    EXPECT_EQ(PackFSReadFile(*again, "save/SLOT1/game.dat"), "hello pack");
    EXPECT_EQ(PackFSReadFile(*again, "top.txt"), "root file");
    EXPECT_EQ(PackFSList(*again, ""), (std::vector<std::string>{"Save/", "top.txt"}));
    // The folder part is spelled as the folder was first asked for.
    EXPECT_EQ(PackFSList(*again, "Save/Slot1"), (std::vector<std::string>{"save/SLOT1/game.dat"}));
    // A trailing slash still names the folder, while the empty path, the root, is not reported as
    // existing.
    EXPECT_TRUE(again->Exists("Save/Slot1/"));
    EXPECT_FALSE(again->Exists(""));
    EXPECT_FALSE(again->Exists("Save/none"));

    RCPtr<YOK::IBlock> none;
    // A missing file in an existing folder gives ErrFileNotFound and a missing folder gives
    // ErrPathNotFound, while a file used as a folder or a folder opened as a file gives
    // ErrAccessDenied.
    EXPECT_EQ(again->Open(none, "Save/missing", 0x11), YOK::ErrFileNotFound);
    EXPECT_EQ(again->Open(none, "Nope/missing", 0x11), YOK::ErrPathNotFound);
    EXPECT_EQ(again->Open(none, "top.txt/x", 0x11), YOK::ErrAccessDenied);
    EXPECT_EQ(again->Open(none, "Save", 0x11), YOK::ErrAccessDenied);
    // Flags 0x19 are refused for this existing file, although 0x11 opens it.
    EXPECT_EQ(again->Open(none, "top.txt", 0x19), YOK::ErrAccessDenied);
    EXPECT_EQ(again->Delete("Save"), YOK::ErrAccessDenied); // not empty
}

TEST(PackFS, OpenFlagsFollowTheSharingRules)
{
    PackFSPack pack = PackFSNew();
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "f", "abc"), nullptr);

    RCPtr<YOK::IBlock> first, second;
    ASSERT_EQ(pack.fs->Open(first, "f", 0x11), nullptr);
    // While the 0x11 handle is held, a 0x13 open is refused and leaves second empty.
    EXPECT_EQ(pack.fs->Open(second, "f", 0x13), YOK::ErrSharingViolation);
    EXPECT_FALSE(second);
    first.Reset();

    RCPtr<YOK::IBlock> writer, reader, writer2;
    ASSERT_EQ(pack.fs->Open(writer, "f", 0x33), nullptr);
    ASSERT_EQ(pack.fs->Open(reader, "f", 0x31), nullptr);
    ASSERT_EQ(pack.fs->Open(writer2, "f", 0x33), nullptr);
    EXPECT_EQ(writer.Get(), writer2.Get()); // identical flags: one object
    ASSERT_EQ(writer->Write(0, "X", 1), nullptr);
    char c = 0;
    // The reader sees the writer's byte at once, so handles to one file share its data.
    ASSERT_EQ(reader->Read(0, &c, 1), nullptr);
    EXPECT_EQ(c, 'X');
    EXPECT_EQ(pack.fs->Delete("f"), YOK::ErrAccessDenied); // open

    // Opened without the write flag: no writes, no resize.
    EXPECT_EQ(reader->Write(0, "Y", 1), YOK::ErrWriteProtect);
    EXPECT_EQ(reader->SetSize(0), YOK::ErrWriteProtect);
    EXPECT_EQ(reader->GetSize(), 3u);
}

TEST(PackFS, RenameMovesEntriesAndFixesOpenListings)
{
    PackFSPack pack = PackFSNew();
    ASSERT_EQ(pack.fs->CreatePath("a/b/deep"), nullptr);
    ASSERT_EQ(pack.fs->CreatePath("c"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "a/b/file", "data"), nullptr);

    RCPtr<FS::IEnum> listing;
    ASSERT_EQ(pack.fs->FindFirst(listing, "a/b"), nullptr);
    // The rename runs while listing is open on a/b, and the listing's current entry then reports
    // the new path.
    ASSERT_EQ(pack.fs->Rename("a/b", "c/b"), nullptr);
    ASSERT_TRUE(listing->IsValid());
    EXPECT_STREQ(listing->GetFilepath(), "c/b/deep");
    EXPECT_EQ(PackFSReadFile(*pack.fs, "c/b/file"), "data");
    EXPECT_FALSE(pack.fs->Exists("a/b"));
    // The moved subfolder is empty, so its listing is empty rather than an error.
    EXPECT_EQ(PackFSList(*pack.fs, "c/b/deep"), std::vector<std::string>{});
    listing.Reset();

    // A folder moved below itself would become unreachable.
    EXPECT_EQ(pack.fs->Rename("c", "c/b/c"), YOK::ErrAccessDenied);
    // The check ignores case, so "C/B/deep" still counts as below c/b.
    EXPECT_EQ(pack.fs->Rename("c/b", "C/B/deep/x"), YOK::ErrAccessDenied);
    // The target differs from the existing c/b only in case, and names compare without case.
    EXPECT_EQ(pack.fs->Rename("c/b", "c/B"), YOK::ErrAccessDenied); // name exists
    EXPECT_EQ(pack.fs->Rename("c/none", "c/x"), YOK::ErrFileNotFound);
    ASSERT_EQ(pack.fs->Rename("c/b", "a/bb"), nullptr);
    EXPECT_EQ(PackFSReadFile(*pack.fs, "a/bb/file"), "data");

    // Survives a reopen without an explicit flush.
    RCPtr<YOK::IBlock> host = pack.host;
    pack.fs.Reset();
    RCPtr<YOK::IFileSystem> again = PackFSReopen(host);
    EXPECT_EQ(PackFSReadFile(*again, "a/bb/file"), "data");
    EXPECT_EQ(PackFSList(*again, "a"), (std::vector<std::string>{"a/bb/"}));
}

TEST(PackFS, LargeFoldersFindEveryNameWithoutRegardToCase)
{
    PackFSPack pack = PackFSNew();
    ASSERT_EQ(pack.fs->CreatePath("big"), nullptr);
    // The 200 files make a large folder; later lookups change only the case of these names.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(PackFSWriteFile(*pack.fs, ("big/File" + std::to_string(i) + ".txt").c_str(), std::to_string(i)),
                  nullptr);
    EXPECT_EQ(PackFSReadFile(*pack.fs, "BIG/FILE7.TXT"), "7");
    EXPECT_EQ(PackFSReadFile(*pack.fs, "big/file199.txt"), "199");
    EXPECT_FALSE(pack.fs->Exists("big/file200.txt"));
    // Entries that move when others leave, renamed and new ones are all found.
    ASSERT_EQ(pack.fs->Delete("big/file0.txt"), nullptr);
    ASSERT_EQ(pack.fs->Rename("big/file1.txt", "big/Moved.txt"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "big/late.txt", "late"), nullptr);
    EXPECT_FALSE(pack.fs->Exists("big/file0.txt"));
    EXPECT_FALSE(pack.fs->Exists("big/file1.txt"));
    EXPECT_EQ(PackFSReadFile(*pack.fs, "big/moved.TXT"), "1");
    EXPECT_EQ(PackFSReadFile(*pack.fs, "big/LATE.txt"), "late");
    EXPECT_EQ(PackFSReadFile(*pack.fs, "big/file150.txt"), "150");
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    RCPtr<YOK::IFileSystem> again = PackFSReopen(pack.host);
    ASSERT_TRUE(again);
    EXPECT_EQ(PackFSReadFile(*again, "big/File99.txt"), "99");
    // 200 created, one deleted, one added and one renamed: 200 entries.
    EXPECT_EQ(PackFSList(*again, "big").size(), 200u);
}

TEST(PackFS, DirectoryEntryThatOverrunsIsRefused)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<YOK::IPool> pool;
        ASSERT_EQ(YOK::CreatePool(pool, host, 8), nullptr);
        uint32_t root = 0, file = 0;
        ASSERT_EQ(pool->Create(root), nullptr);
        ASSERT_EQ(pool->Create(file), nullptr);
        // The master block is what the pack file system reads as its root folder.
        pool->SetMaster(root);
        // One entry whose name length runs 40 bytes past the block.
        unsigned char entry[12] = {};
        YOK::StoreLE32(entry, file);
        // The name starts at byte 10, so a length of 42 would end at byte 52, 40 past the 12-byte
        // entry.
        entry[8] = 42;
        std::memcpy(entry + 10, "ab", 2);
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, root), nullptr);
        ASSERT_EQ(block->SetSize(sizeof(entry)), nullptr);
        ASSERT_EQ(block->Write(0, entry, sizeof(entry)), nullptr);
    }
    RCPtr<YOK::IFileSystem> fs = PackFSReopen(host);
    RCPtr<YOK::IBlock> file;
    // Open and FindFirst report the bad entry as ErrInvalidFormat, while Exists only answers
    // false.
    EXPECT_EQ(fs->Open(file, "ab", 0x11), ErrInvalidFormat);
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(fs->FindFirst(e, ""), ErrInvalidFormat);
    EXPECT_FALSE(fs->Exists("ab"));
}

TEST(PackFS, FreedSpaceIsReused)
{
    PackFSPack pack = PackFSNew();
    const std::string big(20000, 'z');
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "one", big), nullptr);
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    // Host size after storing 20000 bytes; the 12000 bytes written after the delete must fit into
    // the freed space.
    const uint32_t size = pack.host->GetSize();
    ASSERT_EQ(pack.fs->Delete("one"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "two", big.substr(0, 12000)), nullptr);
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    EXPECT_LE(pack.host->GetSize(), size);
    EXPECT_FALSE(pack.fs->Exists("one"));
}

TEST(PackFS, HostFailureDuringFlushIsReported)
{
    for (int step = 0;; ++step)
    {
        // Each step starts with a fresh host and pack, so failures from earlier steps do not carry
        // over.
        RCPtr<blkTestBlocks::FailingMemBlock> host = new blkTestBlocks::FailingMemBlock();
        PackFSPack pack = PackFSNew(host.Get());
        ASSERT_EQ(pack.fs->CreatePath("dir/sub"), nullptr);
        ASSERT_EQ(PackFSWriteFile(*pack.fs, "dir/sub/file", std::string(3000, 'q')), nullptr);
        host->Arm(step);
        const char* err = pack.fs->Flush();
        // More calls than step means the armed failure was reached inside Flush; the first step it
        // is not reached ends the loop, and there Flush must succeed.
        const bool refused = host->GetCalls() > step;
        host->Disarm();
        if (!refused)
        {
            EXPECT_EQ(err, nullptr);
            EXPECT_GT(step, 0);
            break;
        }
        EXPECT_NE(err, nullptr) << "step " << step;
        // Bounds the loop in case every step keeps failing.
        ASSERT_LT(step, 100);
    }
}

// Decompressing and translating layers over a pack.

using PackFSCreator = const char* (*)(RCPtr<YOK::IBlock>&, RCPtr<YOK::IBlock>);

const char* PackFSMakeLZIS(RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target)
{
    return YOK::CreateLZISBlock(out, target, 4096, YOK::LZIS_NORMAL);
}
const char* PackFSMakeLZSS(RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target)
{
    return YOK::CreateLZSSBlock(out, target, 4096, YOK::LZSS::DefaultParam);
}
const char* PackFSMakeZlib(RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target)
{
    return YOK::CreateZLibBlock(out, target, 4096, -1);
}

TEST(DecompressFS, CompressedFilesReadAsTheirContents)
{
    PackFSPack pack = PackFSNew();
    std::string text;
    // 800 short lines with only 37 distinct numbers repeat heavily, so each compressor shrinks
    // them.
    for (int i = 0; i < 800; ++i)
        text += "line " + std::to_string(i % 37) + "\n";
    const std::pair<const char*, PackFSCreator> kinds[] = {
        {"lzis.bin", &PackFSMakeLZIS}, {"lzss.bin", &PackFSMakeLZSS}, {"zlib.bin", &PackFSMakeZlib}};
    for (const auto& [name, make] : kinds)
    {
        RCPtr<YOK::IBlock> stored, packed;
        ASSERT_EQ(pack.fs->Open(stored, name, 0x0F), nullptr);
        // Each kind writes the text through its compressing block onto the stored pack file and
        // flushes it before the next kind.
        ASSERT_EQ(make(packed, stored), nullptr);
        ASSERT_EQ(packed->SetSize(uint32_t(text.size())), nullptr);
        ASSERT_EQ(packed->Write(0, text.data(), uint32_t(text.size())), nullptr);
        ASSERT_EQ(packed->Flush(), nullptr);
    }
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "plain.txt", "plain"), nullptr);
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "tiny", "ZLI"), nullptr);

    RCPtr<YOK::IBlockDecompressFS> fs = YOK::CreateDecompressFS(pack.fs);
    EXPECT_EQ(fs->GetSize("zlib.bin"), pack.fs->GetSize("zlib.bin")); // no loaders: the parent's
    YOK::RegPageCompressLoaders(fs);
    YOK::RegPageCompressLoaders(fs); // registering again replaces
    // With the loaders registered, each compressed file reads back as the original text and
    // GetSize reports its uncompressed length.
    for (const auto& [name, make] : kinds)
    {
        EXPECT_EQ(PackFSReadFile(*fs, name), text) << name;
        EXPECT_EQ(fs->GetSize(name), text.size()) << name;
        RCPtr<YOK::IBlock> raw;
        // Opened with 0x51, the file is smaller than the text, so this open does not decompress.
        ASSERT_EQ(fs->Open(raw, name, 0x51), nullptr);
        EXPECT_LT(raw->GetSize(), text.size()) << name;
    }
    EXPECT_EQ(PackFSReadFile(*fs, "plain.txt"), "plain");
    // The three-byte "tiny", a prefix of the label in "fake" below, reads back unchanged like the
    // plain file.
    EXPECT_EQ(PackFSReadFile(*fs, "tiny"), "ZLI");

    // A file that only starts with a label fails with the loader's error.
    ASSERT_EQ(PackFSWriteFile(*pack.fs, "fake", "ZLIBnot really"), nullptr);
    RCPtr<YOK::IBlock> fake;
    EXPECT_EQ(fs->Open(fake, "fake", 0x11), ErrInvalidFormat);
}

TEST(TransFS, PathsGetThePrefixAndListingsLoseIt)
{
    PackFSPack pack = PackFSNew();
    ASSERT_EQ(pack.fs->CreatePath("mods/one"), nullptr);
    // Every path given to fs gets "mods/" in front before it reaches pack.fs.
    RCPtr<YOK::ITransFS> fs = YOK::CreateTransFS("mods/", pack.fs);
    ASSERT_EQ(PackFSWriteFile(*fs, "one/x.txt", "inside"), nullptr);
    EXPECT_EQ(PackFSReadFile(*pack.fs, "mods/one/x.txt"), "inside");
    EXPECT_EQ(PackFSList(*fs, "one"), std::vector<std::string>{"one/x.txt"});
    EXPECT_EQ(fs->Rename("one/x.txt", "one/y.txt"), nullptr);
    EXPECT_TRUE(pack.fs->Exists("mods/one/y.txt"));
    RCPtr<FS::IEnum> e;
    // "mods/none" does not exist, and the error passes through unchanged as ErrPathNotFound.
    EXPECT_EQ(fs->FindFirst(e, "none"), YOK::ErrPathNotFound);
    EXPECT_EQ(fs->GetParentFS().Get(), pack.fs.Get());
}

} // namespace fsPackFSTests
