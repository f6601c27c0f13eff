/*
 * Checks pack loading. MakeTOC writes a little-endian table of contents, and each test stores it
 * in scratch files. CVodirPackedFileSystem::Initialise must return the core table's entry count on
 * success and 0 on failure. The pack number in each entry indexes the list from GetPackFiles, and
 * pack 0 is the file that holds the table. The zip test wraps a pack in a minimal stored zip to
 * check that entry offsets are rebased onto the zipped item's data.
 */
#include "VFS/CVodirPackedFileSystem.h"
#include "Testing/NTestFolder.h"

namespace
{
// Appends the low size bytes of value, least significant first; for example Put(out, 0x0102, 2)
// appends 0x02 then 0x01.
void Put(std::string& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out += char(value >> (8 * i));
}

// One table entry. With an empty children list it is a file of size bytes at offset in pack number
// pack. Otherwise it is a folder that lists its children as entry indices.
struct Entry
{
    std::string path;
    uint32_t pack;
    uint64_t offset, size;
    std::vector<uint64_t> children = {}; // non-empty: a folder
};

// A table of contents of files (sorted by the caller) followed by nothing else.
std::string MakeTOC(const std::vector<Entry>& entries, uint64_t packCount)
{
    std::string out;
    Put(out, CVodirPackedFileSystem::kTOCMagic, 8);
    Put(out, 0, 8);
    Put(out, 1, 8);
    Put(out, entries.size(), 8);
    Put(out, packCount, 8);
    // The header is five 8-byte fields plus 128 zero bytes, 168 bytes in all, so the first entry's
    // path length starts at byte 168.
    out.append(128, '\0');
    for (const Entry& e : entries)
    {
        Put(out, e.path.size(), 8);
        out += e.path;
        // One flag byte, 1 for a folder; a folder stores a child count and child indices where a
        // file stores offset and size.
        Put(out, e.children.empty() ? 0 : 1, 1);
        Put(out, e.pack, 4);
        if (e.children.empty())
        {
            Put(out, e.offset, 8);
            Put(out, e.size, 8);
            continue;
        }
        Put(out, e.children.size(), 8);
        for (uint64_t child : e.children)
            Put(out, child, 8);
    }
    return out;
}
} // namespace

using VFSPackedFileSystem = NTestFolder;

TEST_F(VFSPackedFileSystem, LoadsPacksAndFindsPaths)
{
    // core.dat declares 3 packs, so ext1.dat and ext2.dat beside it become packs 1 and 2; a.txt
    // lives in pack 1, which is ext1.dat.
    NFile(Child("core.dat")).SetData(Bytes(MakeTOC({{"a.txt", 1, 0, 4}, {"data/maps/a.bin", 0, 5, 6}}, 3)));
    NFile(Child("ext1.dat")).SetData(Bytes("x"));
    NFile(Child("ext2.dat")).SetData(Bytes("y"));
    CVodirPackedFileSystem packs;
    // Initialise returns the entry count of the core table, here 2.
    ASSERT_EQ(packs.Initialise(Child("core.dat"), ""), 2u);
    EXPECT_EQ(packs.GetPackFiles().size(), 3u);
    // Lookups ignore case and resolve '..' before matching the stored path.
    const auto* entry = packs.GetFileInfoFromPath("Data/Maps/../Maps/A.bin");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->offset, 5u);
    EXPECT_EQ(packs.GetPackedFileForItem(packs.GetFileInfoFromPath("A.TXT")), Child("ext1.dat"));
    EXPECT_EQ(packs.GetFileInfoFromPath("missing"), nullptr);
    // Only indices 0 and 1 exist, so index 2 gives null.
    EXPECT_EQ(packs.GetFileInfoFromIndex(2), nullptr);

    NFile(Child("ext1.dat")).Delete();
    ASSERT_EQ(packs.Initialise(Child("core.dat"), ""), 2u);
    // With ext1.dat gone, the pack list stops before it and holds only core.dat.
    EXPECT_EQ(packs.GetPackFiles().size(), 1u);

    // The patch table shadows the core one.
    NFile(Child("patch.dat")).SetData(Bytes(MakeTOC({{"A.txt", 0, 9, 1}}, 1)));
    // patch.dat is found by its name beside core.dat, and the returned count is still the core
    // table's.
    ASSERT_EQ(packs.Initialise(Child("core.dat"), ""), 2u);
    entry = packs.GetFileInfoFromPath("a.txt");
    EXPECT_EQ(entry->offset, 9u);
    // Pack 0 of a patch entry is patch.dat itself, not core.dat.
    EXPECT_EQ(packs.GetPackedFileForItem(entry), Child("patch.dat"));

    // Children of a patch folder index the core table, which can be longer than the patch table.
    NFile(Child("core.dat"))
        .SetData(Bytes(MakeTOC({{"a.txt", 0, 0, 1}, {"b.txt", 0, 1, 1}, {"c.txt", 0, 2, 1}}, 1)));
    NFile(Child("patch.dat")).SetData(Bytes(MakeTOC({{"dir", 0, 0, 0, {2}}}, 1)));
    ASSERT_EQ(packs.Initialise(Child("core.dat"), ""), 3u);
    entry = packs.GetFileInfoFromPath("dir");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->children, std::vector<uint64_t>{2});
    // Child index 2 is looked up in the core table, where it is c.txt, although the patch table
    // has only one entry.
    EXPECT_EQ(packs.GetFileInfoFromIndex(unsigned(entry->children[0]))->path, "c.txt");
}

TEST_F(VFSPackedFileSystem, MainPackNamesItsPatchPack)
{
    // Pack 1 is named after the main pack, with the main prefix replaced by patch.
    NFile(Child("main.12.name.obb")).SetData(Bytes(MakeTOC({{"a", 1, 0, 1}}, 2)));
    NFile(Child("patch.12.name.obb")).SetData(Bytes("z"));
    CVodirPackedFileSystem packs;
    ASSERT_EQ(packs.Initialise(Child("main.12.name.obb"), ""), 1u);
    ASSERT_EQ(packs.GetPackFiles().size(), 2u);
    EXPECT_EQ(packs.GetPackFiles()[1], Child("patch.12.name.obb"));
}

TEST_F(VFSPackedFileSystem, DamagedTablesFailInitialise)
{
    const std::string good = MakeTOC({{"a", 0, 0, 1}, {"b", 0, 1, 1}}, 1);
    std::string wrongMagic = good;
    wrongMagic[0] ^= 1;
    std::string hugeCount = good;
    // Byte 31 is the top byte of the entry count held in bytes 24..31, so the count becomes 2^60
    // and cannot fit in the file.
    hugeCount[24 + 7] = 0x10;
    // Pack 5 is out of range for a table that declares one pack.
    std::string badPack = MakeTOC({{"a", 5, 0, 1}}, 1);
    std::string longPath = good;
    // Byte 168 is the low byte of the first entry's path length, now 255 instead of 1, so the path
    // runs past the data.
    longPath[168] = char(0xFF);
    // In order: an empty file, a cut header, a cut last entry, the wrong magic, a huge count, a
    // bad pack, a long path, and a table with no entries.
    const std::string cases[] = {"", good.substr(0, 100), good.substr(0, good.size() - 3), wrongMagic,
                                 hugeCount, badPack, longPath, MakeTOC({}, 1)};
    for (const std::string& contents : cases)
    {
        NFile(Child("core.dat")).SetData(Bytes(contents));
        CVodirPackedFileSystem packs;
        // A failed Initialise leaves the object invalid and without pack files; the size is
        // printed to tell the cases apart.
        EXPECT_EQ(packs.Initialise(Child("core.dat"), ""), 0u) << contents.size();
        EXPECT_FALSE(packs.IsValid());
        EXPECT_TRUE(packs.GetPackFiles().empty());
    }
    CVodirPackedFileSystem packs;
    // A missing file fails the same way.
    EXPECT_EQ(packs.Initialise(Child("nothing.dat"), ""), 0u);
}

TEST_F(VFSPackedFileSystem, PackInsideZipArchive)
{
    // A stored zip item "data.obb" holding the pack; offsets count from the item's data.
    const std::string pack = MakeTOC({{"a", 0, 3, 1}}, 1);
    const std::string name = "data.obb";
    std::string zip;
    // Zip local file header signature, then 22 zero bytes for version, flags, compression method
    // (0, stored), time, date, CRC and sizes.
    Put(zip, 0x04034b50, 4);
    zip.append(22, '\0');
    Put(zip, name.size(), 2);
    Put(zip, 0, 2);
    zip += name;
    // dataOffset is 4+22+2+2+8 = 38, where the pack's bytes start inside the zip.
    const uint64_t dataOffset = zip.size();
    zip += pack;
    const uint64_t directoryOffset = zip.size();
    // Central directory header: 24 zero bytes up to the name length, then the name, extra and
    // comment lengths, 8 zero bytes of disk number and attributes, and local header offset 0.
    Put(zip, 0x02014b50, 4);
    zip.append(24, '\0');
    Put(zip, name.size(), 2);
    Put(zip, 0, 2);
    Put(zip, 0, 2);
    zip.append(8, '\0');
    Put(zip, 0, 4);
    zip += name;
    const uint64_t directorySize = zip.size() - directoryOffset;
    // End of central directory record: one entry on this disk and one in total, then the
    // directory's size and offset and an empty comment.
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    Put(zip, 1, 2);
    Put(zip, 1, 2);
    Put(zip, directorySize, 4);
    Put(zip, directoryOffset, 4);
    Put(zip, 0, 2);
    NFile(Child("game.zip")).SetData(Bytes(zip));

    CVodirPackedFileSystem packs;
    ASSERT_EQ(packs.Initialise(Child("game.zip"), ""), 1u);
    // The entry offset 3 is rebased onto the item's data, giving 38 + 3 = 41.
    EXPECT_EQ(packs.GetFileInfoFromPath("a")->offset, dataOffset + 3);
}
