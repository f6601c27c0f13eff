/*
 * Tests how the runtime lookup unpacks Data.zip or Alt.zip found in Home/Documents. A good archive
 * is extracted once and then deleted. Entries that would escape the folder or pass through a link
 * are refused before anything is written. A damaged archive is kept and logged, and a damaged
 * entry rolls back every change. MakeZip builds the test archives with minizip and stores Unix
 * file modes so link entries can be made.
 */
#include "GameLibFixture.h"

#include "Application/CVodirRuntime.h"

#include "NLog.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace DataZipTests
{
struct Entry
{
    // Stored as given, so it may hold "../", an absolute path or backslashes.
    std::string name;
    std::string content;
    bool link = false;
};

// Writes a zip archive of the entries; a link entry carries its target as content, as zip tools store it.
void MakeZip(const NFile& file, const std::vector<Entry>& entries)
{
    // The parent folder is created first, because zipOpen64 only creates the file.
    NFile(file.GetParent()).CreateDirectory();
    zipFile zip = zipOpen64(file.GetPathUTF8().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& entry : entries)
    {
        zip_fileinfo info{};
        // The Unix mode goes in the high 16 bits of the external attributes: a symbolic link with
        // 0777, or a regular file with 0644.
        info.external_fa = uLong((entry.link ? (S_IFLNK | 0777) : (S_IFREG | 0644))) << 16;
        // "Version made by" 3 << 8 marks the entry as written on Unix, so readers use the mode
        // bits; -MAX_WBITS gives raw deflate, as zip entries need.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, 3 << 8, 0, 0),
                  ZIP_OK);
        // A link entry's data is its target path.
        zipWriteInFileInZip(zip, entry.content.data(), unsigned(entry.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

class DataZip : public GameLibRegistryFixture
{
  protected:
    NFile Documents(const char* path) const { return Child("Home/Documents").GetChild(path); }
    static CVodirRuntime::SearchInfo Search()
    {
        CVodirRuntime::SearchInfo search;
        // "Data" is the folder looked up first and "Alt" the alternative.
        search.dataFolderName = "Data";
        search.runtimeFolderName = "Alt";
        return search;
    }
};

TEST_F(DataZip, UnpacksOnceAndDeletesTheZip)
{
    MakeZip(Documents("Data.zip"), {{"Data/", ""}, {"Data/Maps/a.txt", "map"}});
    // The lookup unpacks the archive and then returns the new folder.
    EXPECT_EQ(CVodirRuntime::LookupBesideApp(Search()), Documents("Data"));
    EXPECT_FALSE(Documents("Data.zip").Exists());
    EXPECT_EQ(Documents("Data/Maps/a.txt").GetData(), Bytes("map"));
    // The next start finds the folder directly.
    EXPECT_EQ(CVodirRuntime::LookupBesideApp(Search()), Documents("Data"));
}

TEST_F(DataZip, HostileEntriesWriteNothingOutsideDocuments)
{
    const NFile outside = Child("Outside");
    NFile(outside).CreateDirectory();
    // Each archive tries one escape: a parent-relative path, an absolute path, backslash
    // separators, or a link entry pointing outside followed by a file written through it.
    const std::vector<std::vector<Entry>> archives = {
        {{"Data/ok.txt", "x"}, {"../Outside/x", "evil"}},
        {{"Data/ok.txt", "x"}, {outside.GetChild("x").GetPathUTF8(), "evil"}},
        {{"Data/ok.txt", "x"}, {"Data\\..\\..\\Outside\\x", "evil"}},
        {{"Data/ok.txt", "x"}, {"Data/link", outside.GetPathUTF8(), true}, {"Data/link/x", "evil"}},
    };
    for (const auto& archive : archives)
    {
        SCOPED_TRACE(archive[1].name);
        MakeZip(Documents("Data.zip"), archive);
        // The whole archive is refused, so the lookup finds no folder.
        EXPECT_FALSE(CVodirRuntime::LookupBesideApp(Search()).IsValid());
        EXPECT_TRUE(Documents("Data.zip").Exists()); // refused and kept, like a damaged archive
        EXPECT_FALSE(Documents("Data").Exists());     // checked before anything is written
        EXPECT_FALSE(outside.GetChild("x").Exists());
    }
}

TEST_F(DataZip, NeverWritesThroughALinkInDocuments)
{
    const NFile outside = Child("Outside");
    NFile(outside).CreateDirectory();
    NFile(Child("Home/Documents")).CreateDirectory();
    // Data itself is a link to the outside folder, made before the archive exists.
    ASSERT_EQ(symlink(outside.GetPathUTF8().c_str(), Documents("Data").GetPathUTF8().c_str()), 0);
    MakeZip(Documents("Data.zip"), {{"Data/x", "evil"}});
    EXPECT_FALSE(CVodirRuntime::ExtractZip(Documents("Data.zip"), Child("Home/Documents")));
    EXPECT_FALSE(outside.GetChild("x").Exists());
}

TEST_F(DataZip, DamagedZipsAreKeptAndLogged)
{
    std::vector<std::string> logged;
    NLog::SetHandler([&logged](const NString& line) { logged.push_back(line.GetStdString()); });
    NFile(Documents("Data.zip")).SetData(Bytes("not a zip"));
    NFile(Documents("Alt.zip")).SetData(Bytes("not a zip either"));
    // Both damaged archives are passed over, and each adds one log line.
    EXPECT_FALSE(CVodirRuntime::LookupBesideApp(Search()).IsValid());
    EXPECT_TRUE(Documents("Data.zip").Exists());
    EXPECT_TRUE(Documents("Alt.zip").Exists());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("Data.zip: not unpacked (not a zip archive)"), std::string::npos) << logged[0];

    // A good alternative is unpacked and deleted.
    MakeZip(Documents("Alt.zip"), {{"Alt/a", "a"}});
    EXPECT_EQ(CVodirRuntime::LookupBesideApp(Search()), Documents("Alt"));
    EXPECT_FALSE(Documents("Alt.zip").Exists());
    NLog::SetHandler(nullptr);
}

TEST_F(DataZip, ADamagedEntryLeavesEveryExistingFileAsItWas)
{
    std::vector<std::string> logged;
    NLog::SetHandler([&logged](const NString& line) { logged.push_back(line.GetStdString()); });
    NFile(Documents("Data")).CreateDirectory();
    ASSERT_EQ(NFile(Documents("Data/a.txt")).SetData(Bytes("old a")), kNoErr);
    ASSERT_EQ(NFile(Documents("Data/b.txt")).SetData(Bytes("good b")), kNoErr);
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += "line " + std::to_string(i) + " of the new b\n";
    MakeZip(Documents("Data.zip"), {{"Data/a.txt", "new a"}, {"Data/New/c.txt", "c"}, {"Data/b.txt", content}});
    // Damage the deflate data of the last entry, the one after the second local header.
    const NData packed = Documents("Data.zip").GetData();
    std::string zip(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize());
    // The local header signature found after the second entry's name starts the third entry,
    // Data/b.txt.
    const size_t third = zip.find("PK\x03\x04", zip.find("Data/New/c.txt"));
    ASSERT_NE(third, std::string::npos);
    // Skips the 30-byte fixed header and the 10-byte name, then flips every third byte from 8 to
    // 40 bytes in.
    for (size_t at = third + 30 + 10 + 8; at < third + 30 + 10 + 40; at += 3)
        zip[at] = char(zip[at] ^ 0x5A);
    ASSERT_EQ(NFile(Documents("Data.zip")).SetData(Bytes(zip)), kNoErr);

    // The existing folder is still returned, although its unpacking failed.
    EXPECT_EQ(CVodirRuntime::LookupBesideApp(Search()), Documents("Data"));
    EXPECT_EQ(Documents("Data/a.txt").GetData(), Bytes("old a"));
    EXPECT_EQ(Documents("Data/b.txt").GetData(), Bytes("good b"));
    EXPECT_FALSE(Documents("Data/New").Exists()); // the folder it made is taken away again
    EXPECT_EQ(Documents("Data").GetChildren().size(), 2u); // no temporary file left behind
    EXPECT_TRUE(Documents("Data.zip").Exists());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("entry 'Data/b.txt' is damaged"), std::string::npos) << logged[0];
    NLog::SetHandler(nullptr);
}
} // namespace DataZipTests
