/*
 * Checks NFileUtilities: errno values mapped to NStatus, and standard folders placed under a home
 * folder that the fixture points into the test folder. It also covers reserved unique and
 * temporary files, volume sizes, and reading and writing text in a chosen or detected encoding.
 */
#include "NFileUtilities.h"
#include "NFilesTestFolder.h"

#include <cerrno>

#include <gtest/gtest.h>

TEST(NFileUtilities, ErrnoToStatus)
{
    // ENOTDIR maps to kNErrNotFound like ENOENT, and EROFS maps to kNErrPermission like EACCES.
    const std::pair<int, NStatus> cases[] = {
        {0, kNoErr},
        {ENOENT, kNErrNotFound},
        {ENOTDIR, kNErrNotFound},
        {EEXIST, kNErrDuplicate},
        {EACCES, kNErrPermission},
        {EROFS, kNErrPermission},
        {ENOSPC, kNErrDiskFull},
        {EXDEV, kNErrCrossDevice},
        {ENOMEM, kNErrMemory},
        {EIO, kNErrIO},
        {ENOTSUP, kNErrNotSupported},
        {EINVAL, kNErrParam},
    };
    for (auto [err, status] : cases)
        EXPECT_EQ(NFileUtilities::GetErrno(err), status) << err;
}

class NFileUtilitiesHome : public NFilesTestFolder
{
  protected:
    void SetUp() override
    {
        NFilesTestFolder::SetUp();
        // SetHomeDirectory is a static setting that all tests share, so TearDown sets it back to
        // an empty NFile before the folder is removed.
        NFileUtilities::SetHomeDirectory(Child("home"));
    }
    void TearDown() override
    {
        NFileUtilities::SetHomeDirectory(NFile());
        NFilesTestFolder::TearDown();
    }
};

TEST_F(NFileUtilitiesHome, StandardFoldersLiveUnderTheHome)
{
    EXPECT_EQ(NFileUtilities::GetHomeDirectory(), Child("home"));
    const std::pair<NDirectoryLocation, const char*> cases[] = {
        {kNLocationAppHome, "home"},
        {kNLocationDocuments, "home/Documents"},
        {kNLocationCachedData, "home/Library/Caches"},
        {kNLocationAppSupport, "home/Library/Application Support"},
        {kNLocationLogs, "home/Library/Logs"},
        {kNLocationTemporary, "home/tmp"},
    };
    for (auto [location, path] : cases)
    {
        // Each folder must already be a directory right after GetDirectory returns, so the call
        // makes it.
        NFile folder = NFileUtilities::GetDirectory(location);
        EXPECT_EQ(folder, Child(path)) << path;
        EXPECT_TRUE(folder.IsDirectory()) << path;
    }
    // With false as the third argument the Pictures folder is not made.
    EXPECT_FALSE(NFileUtilities::GetDirectory(kNLocationPictures, kNDomainUser, false).Exists());
    // An unknown location or an unknown domain gives an invalid NFile.
    EXPECT_FALSE(NFileUtilities::GetDirectory(NDirectoryLocation(99)).IsValid());
    EXPECT_FALSE(NFileUtilities::GetDirectory(kNLocationDocuments, NDirectoryDomain(7)).IsValid());
}

TEST_F(NFileUtilitiesHome, UniqueFilesAreReservedAndDistinct)
{
    NFile folder = Child("u");
    ASSERT_EQ(folder.CreateDirectory(), kNoErr);

    NFile first = NFileUtilities::GetUniqueFile(folder, "report.crash");
    EXPECT_EQ(first, folder.GetChild("report.crash")); // a free name is used as it is
    EXPECT_TRUE(first.IsFile());

    // A taken name gets a different name on each call, and each result already exists as a file,
    // so no two calls return the same name.
    NFile second = NFileUtilities::GetUniqueFile(folder, "report.crash");
    NFile third = NFileUtilities::GetUniqueFile(folder, "report.crash");
    EXPECT_TRUE(second.IsFile());
    EXPECT_NE(second, first);
    EXPECT_NE(third, second);
    // "report XXXXXXXX.crash": a blank and a hexadecimal number before the extension.
    EXPECT_TRUE(second.GetName().IsMatch("^report [0-9A-F]{8}\\.crash$")) << second.GetPath().GetUTF8();
    EXPECT_EQ(second.GetExtension(), "crash");

    // A name that climbs out, an empty name and an invalid folder all give an invalid NFile.
    EXPECT_FALSE(NFileUtilities::GetUniqueFile(folder, "../x").IsValid());
    EXPECT_FALSE(NFileUtilities::GetUniqueFile(folder, "").IsValid());
    EXPECT_FALSE(NFileUtilities::GetUniqueFile(NFile(), "x").IsValid());

    // Temporary files go in the home's tmp folder and exist at once, and even without a name each
    // call gets a new file.
    NFile temp = NFileUtilities::GetTemporaryFile("CBrixIniFile.txt");
    EXPECT_EQ(temp.GetParent(), Child("home/tmp"));
    EXPECT_TRUE(temp.IsFile());
    NFile unnamed = NFileUtilities::GetTemporaryFile();
    EXPECT_TRUE(unnamed.IsFile());
    EXPECT_NE(unnamed, temp);
}

TEST_F(NFileUtilitiesHome, VolumeInfo)
{
    NVolumeInfo info;
    ASSERT_EQ(NFileUtilities::GetVolumeInfo(mFolder, info), kNoErr);
    EXPECT_GT(info.totalBytes, 0u);
    EXPECT_LE(info.availableBytes, info.totalBytes);
    EXPECT_EQ(NFileUtilities::GetVolumeInfo(Child("missing"), info), kNErrNotFound);
    // On failure GetVolumeInfo clears info, so the totalBytes left by the earlier success reads 0.
    EXPECT_EQ(info.totalBytes, 0u);
}

TEST_F(NFileUtilitiesHome, TextWithDetectedEncoding)
{
    struct Case
    {
        std::string bytes;
        const char* text;
    };
    // Each case pairs raw file bytes with the text GetFileText must return. With no encoding
    // given, it drops a leading byte-order mark and keeps valid UTF-8; any other bytes are read as
    // Windows-1252.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFmark", "mark"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFE\0\0h\0\0\0", 8), "h"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},               // valid UTF-8
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"}, // not UTF-8: Windows-1252
        {"", ""},
    };
    NFile file = Child("text.txt");
    for (const Case& c : cases)
    {
        ASSERT_EQ(file.SetData(Bytes(c.bytes)), kNoErr);
        EXPECT_EQ(NFileUtilities::GetFileText(file), c.text) << c.text;
    }
    EXPECT_EQ(NFileUtilities::GetFileText(Child("missing")), "");

    ASSERT_EQ(NFileUtilities::SetFileText(file, "h\xC3\xA9", NStringEncoding::UTF16BE), kNoErr);
    EXPECT_EQ(Text(file.GetData()), std::string("\0h\0\xE9", 4)); // no byte-order mark, no terminator
    EXPECT_EQ(NFileUtilities::GetFileText(file, NStringEncoding::UTF16BE), "h\xC3\xA9");
    EXPECT_EQ(NFileUtilities::SetFileText(file, "x", NStringEncoding(99)), kNErrParam);

    // SetFileData makes the missing d folder itself.
    ASSERT_EQ(NFileUtilities::SetFileData(Child("d/data.bin"), Bytes("abc")), kNoErr);
    EXPECT_EQ(Text(NFileUtilities::GetFileData(Child("d/data.bin"))), "abc");
}
