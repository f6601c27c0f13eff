/*
 * Checks that the cloud save manifest keeps save entries and a timestamp, writes them to disk and
 * reads them back, and refuses damaged or unsafe records on load. A fake clock is injected so the
 * timestamp that a flush stamps is known. Each test points the save folder at a fresh temporary
 * "Saves" child, and most also write real save files so that checksums and disk matching can be
 * checked. FlushChanges reports whether it wrote, found nothing to write or failed. LoadManifest,
 * the equality operator and UpdateFileInfoFromDisk are checked against files that are written
 * directly and against files that are changed later.
 */
#include "RemoteStorageTestSupport.h"

#include "RemoteStorage/CVodirNetCloudSaveManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CloudSaveManifestTests
{
using VodirNetTestSupport::TempFolder;
using RemoteStorageTestSupport::RawEntry;
using RemoteStorageTestSupport::WriteRaw;

// Shared test clock that FakeClock reads; tests move it forward to control the timestamp a flush
// records.
std::atomic<uint64_t> sNow{1600000000};
uint64_t FakeClock()
{
    return sNow.load();
}

class CloudSaveManifest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The clock is installed before anything can read it, and sNow is reset because the static
        // value carries over from the previous test.
        CVodirNetCloudSaveManifest::SetClock(&FakeClock);
        sNow = 1600000000;
        mSaves = mFolder.Child("Saves");
        CVodirNetSaveFile::SetSaveFolder(mSaves);
        mFile = mFolder.Child("save_manifest");
    }
    // Removes the fake clock so that later tests outside this fixture do not read it.
    void TearDown() override { CVodirNetCloudSaveManifest::SetClock(nullptr); }

    void WriteSave(const std::string& name, const std::string& bytes)
    {
        // ASSERT inside a helper returns only from the helper, so a failed write stops this call
        // but the calling test keeps running.
        ASSERT_EQ(mSaves.GetChild(NString(name)).SetData(NData(bytes.size(), bytes.data())), kNoErr);
    }

    TempFolder mFolder;
    NFile mSaves;
    NFile mFile;
};

TEST_F(CloudSaveManifest, WrittenManifestReadsBackWithItsEntriesAndTimestamp)
{
    WriteSave("a.sav", "alpha");
    WriteSave("b.sav", "bravo-bravo");
    WriteSave("c.sav", "");
    CVodirNetCloudSaveManifest written;
    // The ids include 0 and a value with bits set above the low 32, so the round trip must keep
    // all 64 bits.
    const uint64_t ids[] = {11, 0, 0xFFFFFFFF00000001ull};
    const char* names[] = {"a.sav", "b.sav", "c.sav"};
    for (int i = 0; i < 3; ++i)
    {
        // A nonzero index means the save was added; the index is then the handle for GetSaveFile.
        const uint32_t index = written.AddSave(names[i]);
        ASSERT_NE(index, 0u);
        written.GetSaveFile(index)->SetItemId(ids[i]);
    }
    // Adding a name that is already present returns 0 and leaves the three entries as they are.
    EXPECT_EQ(written.AddSave("a.sav"), 0u);
    ASSERT_EQ(written.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushWritten);
    EXPECT_EQ(written.GetLoadedManifestFile(), mFile);
    // After a successful write nothing is dirty, so a second flush reports kFlushUnchanged instead
    // of rewriting the file.
    EXPECT_EQ(written.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushUnchanged);

    CVodirNetCloudSaveManifest read;
    ASSERT_TRUE(read.LoadManifest(mFile));
    // The timestamp read back is the fake clock's value at the flush, 1600000000.
    EXPECT_EQ(read.GetTimestamp(), 1600000000u);
    ASSERT_EQ(read.GetSaveCount(), 3u);
    const std::vector<uint32_t> indices = read.GetAllSaves();
    for (int i = 0; i < 3; ++i)
    {
        const CVodirNetSaveFile* save = read.GetSaveFile(indices[i]);
        EXPECT_EQ(save->GetName(), names[i]);
        EXPECT_EQ(save->GetItemId(), ids[i]);
        EXPECT_TRUE(save->MatchesDisk()) << names[i];
    }
    EXPECT_EQ(read.GetSaveFile(indices[1])->GetChecksum(), CVodirNetSaveFile::ComputeChecksum(mSaves.GetChild("b.sav")));
    EXPECT_TRUE(read == written);

    // Other timestamp: not equal; other order of the same entries: equal.
    sNow = 1600000005;
    // Marking one entry dirty forces the next flush to write again, now stamped 1600000005, so the
    // two manifests differ only in their timestamp.
    written.GetSaveFile(written.GetAllSaves()[0])->SetDirty(true);
    written.FlushChanges(mFile);
    EXPECT_FALSE(read == written);
    // The same three entries are written in reverse order with the new timestamp. The third field
    // is each file's size (0 for the empty c.sav, 11 for "bravo-bravo", 5 for "alpha"), so
    // equality has to ignore entry order.
    WriteRaw(mFile, 1600000005,
             {{"c.sav", ids[2], 0, 0}, {"b.sav", ids[1], 11, CVodirNetSaveFile::ComputeChecksum(mSaves.GetChild("b.sav"))},
              {"a.sav", ids[0], 5, CVodirNetSaveFile::ComputeChecksum(mSaves.GetChild("a.sav"))}});
    ASSERT_TRUE(read.LoadManifest(mFile));
    EXPECT_TRUE(read == written);
}

TEST_F(CloudSaveManifest, LoadRefusesDamagedOrUnsafeRecords)
{
    ASSERT_EQ(mFolder.Child("elsewhere").CreateDirectory(), kNoErr);
    ASSERT_EQ(mSaves.GetChild("out").CreateLink(mFolder.Child("elsewhere")), kNoErr);
    struct Case
    {
        const char* what;
        uint64_t timestamp;
        std::vector<RawEntry> entries;
        int count;
        bool loads;
    };
    // Each case writes one raw manifest and says whether it should load. A count of -1 writes the
    // true record count; the fifth RawEntry field writes a bad check value.
    const Case cases[] = {
        {"timestamp before 2018", 1514764799, {{"a"}}, -1, false},
        {"first second of 2018", 1514764800, {{"a"}}, -1, true},
        {"256-byte name", 1600000000, {{std::string(256, 'n')}}, -1, true},
        {"257-byte name", 1600000000, {{std::string(257, 'n')}}, -1, false},
        {"parent segment", 1600000000, {{"../a"}}, -1, false},
        {"absolute", 1600000000, {{"/a"}}, -1, false},
        {"backslash", 1600000000, {{"a\\b"}}, -1, false},
        {"empty name", 1600000000, {{""}}, -1, false},
        {"dot segment", 1600000000, {{"x/./a"}}, -1, false},
        {"control character", 1600000000, {{"a\x01"}}, -1, false},
        {"NUL", 1600000000, {{std::string("a\0b", 3)}}, -1, false},
        {"through a link out of the folder", 1600000000, {{"out/a"}}, -1, false},
        {"sub-folder", 1600000000, {{"slot1/a"}}, -1, true},
        {"same name twice", 1600000000, {{"a"}, {"a"}}, -1, false},
        {"count 3, two records", 1600000000, {{"a"}, {"b"}}, 3, false},
        {"bad check value", 1600000000, {{"a", 1, 0, 0, true}}, -1, false},
    };
    for (const Case& test : cases)
    {
        WriteRaw(mFile, test.timestamp, test.entries, test.count);
        CVodirNetCloudSaveManifest manifest;
        EXPECT_EQ(manifest.LoadManifest(mFile), test.loads) << test.what;
        // A refused load leaves the manifest empty and without a loaded file, not partly filled.
        EXPECT_EQ(manifest.GetSaveCount(), test.loads ? test.entries.size() : 0u) << test.what;
        EXPECT_EQ(manifest.GetLoadedManifestFile().IsValid(), test.loads) << test.what;
    }
}

TEST_F(CloudSaveManifest, ShortFileIsDeletedAndLoadsEmptyWhileWrongTagFails)
{
    CVodirNetCloudSaveManifest manifest;
    // A 15-byte file counts as truncated: the load succeeds with no entries and deletes the file.
    ASSERT_EQ(mFile.SetData(NData(15, std::string(15, 'x').data())), kNoErr);
    EXPECT_TRUE(manifest.LoadManifest(mFile));
    EXPECT_FALSE(mFile.Exists());
    EXPECT_EQ(manifest.GetSaveCount(), 0u);
    EXPECT_FALSE(manifest.GetLoadedManifestFile().IsValid());

    // Sixteen bytes of 'x' are long enough to be parsed but carry the wrong tag, so the load fails
    // and the file stays on disk.
    ASSERT_EQ(mFile.SetData(NData(16, std::string(16, 'x').data())), kNoErr);
    EXPECT_FALSE(manifest.LoadManifest(mFile));
    EXPECT_TRUE(mFile.Exists());
}

TEST_F(CloudSaveManifest, RefreshDropsMissingFilesAndMarksChangedOnes)
{
    WriteSave("keep.sav", "12345");
    WriteSave("gone.sav", "xyz");
    CVodirNetCloudSaveManifest manifest;
    const uint32_t keep = manifest.AddSave("keep.sav");
    manifest.AddSave("gone.sav");
    ASSERT_EQ(manifest.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushWritten);

    // Same size, one byte different.
    WriteSave("keep.sav", "12355");
    EXPECT_FALSE(manifest.GetSaveFile(keep)->MatchesDisk());
    ASSERT_EQ(mSaves.GetChild("gone.sav").Delete(), kNoErr);
    // The refresh removes the entry whose file is gone, and it records the changed file's new
    // state, marking it dirty so the next flush writes it.
    manifest.UpdateFileInfoFromDisk();
    EXPECT_EQ(manifest.GetAllSaves(), std::vector<uint32_t>{keep});
    EXPECT_TRUE(manifest.GetSaveFile(keep)->IsDirty());
    EXPECT_TRUE(manifest.GetSaveFile(keep)->MatchesDisk());

    sNow = 1600000100;
    ASSERT_EQ(manifest.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushWritten);
    CVodirNetCloudSaveManifest read;
    ASSERT_TRUE(read.LoadManifest(mFile));
    EXPECT_EQ(read.GetTimestamp(), 1600000100u);
    EXPECT_EQ(read.GetSaveCount(), 1u);
}

TEST_F(CloudSaveManifest, FailedFlushKeepsTheFileAndReportsIt)
{
    WriteSave("a.sav", "alpha");
    CVodirNetCloudSaveManifest manifest;
    const uint32_t index = manifest.AddSave("a.sav");
    ASSERT_EQ(manifest.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushWritten);
    const NData before = mFile.GetData();

    // The staging file's place is taken: nothing can be written.
    ASSERT_EQ(mFolder.Child("save_manifest.tmp").CreateDirectory(), kNoErr);
    ASSERT_EQ(mFolder.Child("save_manifest.tmp").GetChild("keep").SetData(NData(1, "k")), kNoErr);
    sNow = 1600000200;
    manifest.GetSaveFile(index)->SetDirty(true);
    // The failed flush does not move the timestamp forward and leaves the old file's bytes
    // unchanged.
    EXPECT_EQ(manifest.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushFailed);
    EXPECT_EQ(manifest.GetTimestamp(), 1600000000u);
    EXPECT_TRUE(mFile.GetData() == before);

    // Once the place is free again the pending change is written.
    ASSERT_EQ(mFolder.Child("save_manifest.tmp").Delete(), kNoErr);
    // The entry is still dirty after the failure, so this flush writes it, stamped with the clock
    // value set before the failed attempt.
    EXPECT_EQ(manifest.FlushChanges(mFile), CVodirNetCloudSaveManifest::kFlushWritten);
    EXPECT_EQ(manifest.GetTimestamp(), 1600000200u);
}
} // namespace CloudSaveManifestTests
