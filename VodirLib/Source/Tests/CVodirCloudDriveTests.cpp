/*
 * Drives CVodirCloudDrive's synchronisation between a local Saves folder and its cloud folder,
 * both inside the test folder, with UAlertPresenter answering the drive's questions from a script.
 * SetUp resets the process-wide drive, points CDFileManager's container at the test folder and
 * installs a connection source that reads mConnection; TearDown undoes each of these. Tests write
 * files, use Age to choose which folder counts as the newer one, call SynchroniseNow with a wait
 * bound in seconds, and then check both folders and the alerts shown.
 */
#include "Cloud/CVodirCloudDrive.h"
#include "Testing/NTestFolder.h"

#include "CDFileManager.h"
#include "CDMetadataQuery.h"
#include "NDate.h"
#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cloud_drive_tests
{
class CloudDrive : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        UAlertPresenter::Reset();
        CDFileManager::Reset();
        // The cloud container lives under the test folder, so NTestFolder's teardown removes it
        // along with the local files.
        CDFileManager::SetContainerRoot(Child("Cloud").GetPath());
        // A non-empty token counts as signed in; the offline test clears it for its signed-out
        // round.
        CDFileManager::SetUbiquityIdentityToken("token");
        // The drive asks this lambda for the connection type, so a test changes it just by storing
        // into mConnection.
        CVodirCloudDrive::SetConnectionTypeSource([this] { return mConnection.load(); });
        mDrive = CVodirCloudDrive::Get();
        // The drive is a single instance for the whole process, so whatever an earlier test left
        // in it is cleared before it is configured.
        mDrive->ResetForTesting();
        mDrive->SetContainerIdentifier("iCloud.test");
        mDrive->SetInGame(true);
        mDrive->AddSyncLocation(Child("Local/Saves"), "Saves");
        // The cloud folder comes from MakeCloudPath with the same name that AddSyncLocation gave
        // the local folder.
        mCloud = NFile(mDrive->MakeCloudPath("Saves"));
        mLocal = Child("Local/Saves");
    }
    void TearDown() override
    {
        mDrive->ResetForTesting();
        // The lambda captures this, so it is removed before the fixture goes away.
        CVodirCloudDrive::SetConnectionTypeSource(nullptr);
        CDFileManager::Reset();
        UAlertPresenter::Reset();
        NTestFolder::TearDown();
    }

    static void Write(const NFile& file, const char* text)
    {
        NFile(file).CreateFile();
        ASSERT_EQ(NFile(file).SetData(Bytes(text)), kNoErr);
    }
    // Makes `newer` the newer folder of the two.
    static void Age(const NFile& newer, const NFile& older)
    {
        // The older folder gets the smaller time (1000000) and the newer one 2000000, so the order
        // never depends on when the files were written.
        ASSERT_EQ(NFile(older).SetModificationTime(NDate(NTime(1000000))), kNoErr);
        ASSERT_EQ(NFile(newer).SetModificationTime(NDate(NTime(2000000))), kNoErr);
    }

    NMainLoopThread mMainLoop;
    // Starts at 2, the value the signed-in tests run with; the offline round stores 0.
    std::atomic<int32_t> mConnection{2};
    CVodirCloudDrive* mDrive = nullptr;
    NFile mCloud, mLocal;
};

TEST_F(CloudDrive, CloudDeletionsAskOnceAndFollowTheAnswer)
{
    // Answer 0 keeps the files that are missing from the cloud, and answer 1 lets the cloud's
    // deletion stand.
    for (int answer : {0, 1})
    {
        mDrive->ResetForTesting();
        mDrive->SetContainerIdentifier("iCloud.test");
        mDrive->SetInGame(true);
        mDrive->AddSyncLocation(mLocal, "Saves");
        UAlertPresenter::Reset();
        Write(mLocal.GetChild("a.sav"), "a");
        Write(mLocal.GetChild("b.sav"), "b");
        Write(mCloud.GetChild("c.sav"), "c");
        // With the cloud newer, the cloud-only c.sav comes down, and a.sav and b.sav count as
        // deleted in the cloud.
        Age(mCloud, mLocal);

        UAlertPresenter::Script(UAlertAnswer::Press(answer));
        mDrive->SynchroniseNow(0);
        // A single question covers both deletions.
        EXPECT_EQ(UAlertPresenter::GetShown().size(), 1u) << answer;
        EXPECT_TRUE(mLocal.GetChild("c.sav").IsFile());
        for (const char* name : {"a.sav", "b.sav"})
        {
            // Keep copies both back into the cloud; Sync deletes them here too.
            EXPECT_EQ(mCloud.GetChild(name).IsFile(), answer == 0) << name;
            EXPECT_EQ(mLocal.GetChild(name).IsFile(), answer == 0) << name;
        }
        EXPECT_FALSE(mDrive->IsSynchronising());
        // Both folders are removed so the next answer starts from empty folders.
        NFile(mCloud).Delete();
        NFile(mLocal).Delete();
    }
}

TEST_F(CloudDrive, LocalDeletionsAndAdditionsGoToTheCloudWithoutAQuestion)
{
    Write(mCloud.GetChild("old.sav"), "old");
    Write(mLocal.GetChild("new.sav"), "new");
    // With the local folder newer, its additions and its deletion of old.sav are pushed up with no
    // alert.
    Age(mLocal, mCloud);
    mDrive->SynchroniseNow(0);
    EXPECT_TRUE(UAlertPresenter::GetShown().empty());
    EXPECT_FALSE(mCloud.GetChild("old.sav").Exists());
    EXPECT_EQ(Text(mCloud.GetChild("new.sav").GetData()), "new");
}

TEST_F(CloudDrive, SignedOutOrOfflineAsksOnlyTheOfflineQuestion)
{
    Write(mLocal.GetChild("a.sav"), "a");
    for (bool signedOut : {true, false})
    {
        UAlertPresenter::Reset();
        mDrive->ResetForTesting();
        mDrive->SetInGame(true);
        mDrive->AddSyncLocation(mLocal, "Saves");
        CDFileManager::SetUbiquityIdentityToken(signedOut ? "" : "token");
        // The signed-out round clears the token and keeps the connection at 2. The offline round
        // keeps the token and stores 0, so each round blocks sync for one reason only.
        mConnection = signedOut ? 2 : 0;

        // Without SetOfferOfflineChoice the drive stays silent even though sync cannot run.
        mDrive->SynchroniseNow(5); // nothing asked without the game's request
        EXPECT_TRUE(UAlertPresenter::GetShown().empty());

        // Sync while still offline asks again at once; Continue ends it for the process.
        mDrive->SetCopyCloudOverLocal(true);
        mDrive->SetOfferOfflineChoice(true);
        // Scripted answers are used in order: the first goes to the first alert, the second to the
        // repeat.
        UAlertPresenter::Script(UAlertAnswer::Press(0));
        UAlertPresenter::Script(UAlertAnswer::Press(1));
        mDrive->SynchroniseNow(5);
        EXPECT_EQ(UAlertPresenter::GetShown().size(), 2u);
        EXPECT_TRUE(mDrive->GetOfflineChoiceMade());
        EXPECT_TRUE(mDrive->GetCountLocalFiles());
        // After Continue, a further sync shows nothing more, so the count stays at two.
        mDrive->SynchroniseNow(5);
        EXPECT_EQ(UAlertPresenter::GetShown().size(), 2u);
        // Neither answer creates the cloud folder, and the local file is left alone.
        EXPECT_FALSE(NFile(mDrive->MakeCloudPath("Saves")).Exists());
        EXPECT_TRUE(mLocal.GetChild("a.sav").IsFile());
    }
}

TEST_F(CloudDrive, CopyCloudOverLocalReplacesTheLocalItemWhole)
{
    Write(mCloud.GetChild("c.sav"), "cloud");
    Write(mLocal.GetChild("c.sav"), "local");
    Write(mLocal.GetChild("extra.sav"), "x");
    // The local folder is made newer, yet the cloud copy still wins because of
    // SetCopyCloudOverLocal.
    Age(mLocal, mCloud);
    mDrive->SetCopyCloudOverLocal(true);
    mDrive->SynchroniseNow(0);
    EXPECT_EQ(Text(mLocal.GetChild("c.sav").GetData()), "cloud");
    EXPECT_FALSE(mLocal.GetChild("extra.sav").Exists());
    // The flag is cleared by the sync that used it.
    EXPECT_FALSE(mDrive->GetCopyCloudOverLocal());
}

TEST_F(CloudDrive, WaitsForDownloadsAndOffersRetryOnTimeout)
{
    Write(mCloud.GetChild("c.sav"), "c");
    CDFileManager::SetDownloadingStatus(mCloud.GetChild("c.sav").GetPath(), CDFileManager::kStatusNotDownloaded);
    // One file still marked not downloaded keeps WaitForUpdate false until its 0.2 s bound runs
    // out. A zero bound returns true at once even though the same file is still pending.
    EXPECT_FALSE(CVodirCloudDrive::WaitForUpdate(0.2));
    EXPECT_TRUE(CVodirCloudDrive::WaitForUpdate(0)); // no wait at all

    // Timed out: Continue stops; nothing was merged.
    UAlertPresenter::Script(UAlertAnswer::Press(6));
    mDrive->SynchroniseNow(0.2);
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 1u);
    // The local folder is not even created when the wait times out.
    EXPECT_FALSE(mLocal.Exists());

    // The download completes while the drive waits.
    std::thread download(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Clearing the status and then posting an update to every query lets the drive's wait
            // see the finished download.
            CDFileManager::SetDownloadingStatus(mCloud.GetChild("c.sav").GetPath(), "");
            CDMetadataQuery::PostUpdateToAll();
        });
    // The 20 s bound is far longer than the 100 ms the download thread sleeps, so the merge
    // happens within this call.
    mDrive->SynchroniseNow(20);
    download.join();
    EXPECT_EQ(Text(mLocal.GetChild("c.sav").GetData()), "c");
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 1u);
}

TEST_F(CloudDrive, LocalFileCounts)
{
    Write(Child("count/a"), "a");
    Write(Child("count/sub/b"), "b");
    ASSERT_EQ(Child("count/empty").CreateDirectory(), kNoErr);
    // Only files are counted, through subfolders: count holds a and sub/b, giving 2, and its empty
    // folder adds nothing. A single file counts 1, and an empty or missing path gives 0.
    const struct
    {
        NString path;
        unsigned count;
    } cases[] = {{"", 0}, {Child("none").GetPath(), 0}, {Child("count/a").GetPath(), 1}, {Child("count").GetPath(), 2},
                 {Child("count/empty").GetPath(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CVodirCloudDrive::GetLocalFileCount(c.path), c.count) << c.path.GetUTF8();
}
} // namespace cloud_drive_tests
