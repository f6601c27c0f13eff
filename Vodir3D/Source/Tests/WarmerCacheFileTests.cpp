/*
 * Tests how the warmer chooses and installs its store file, how builds and modification times
 * decide whether a shipped copy replaces a local one, and which system shader-cache folders it
 * names. The fixture points the application-support folder and the main bundle at children of the
 * test folder and restores both in TearDown. This keeps each test's files inside its own folder.
 */
#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "NBundle.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerUtilities.h"
#include "WarmerTestFolder.h"

namespace WarmerCacheFileTests
{
// An application-support folder and a main bundle inside the test folder.
class CacheFile : public WarmerTestFolder
{
  protected:
    void SetUp() override
    {
        WarmerTestFolder::SetUp();
        // The support folder is saved because SetAppSupport changes it for the whole process, and
        // TearDown must put it back.
        mSavedSupport = CVodirFolders::GetAppSupport();
        NFile support = Child("Support");
        ASSERT_EQ(support.CreateDirectory(), kNoErr);
        CVodirFolders::SetAppSupport(support);
        NBundle::SetMainFolder(Child("App.app"));
        // The shipped path is taken from the main bundle, so SetMainFolder must be called before
        // this line.
        mShipped = CFileUtilities::GetApplicationResourcesFolder().GetChild(Vodir3DWarmerUtilities::kStoreName);
        // Creates the resources folder so that MakeStore can write the shipped store into it.
        ASSERT_EQ(NFile(mShipped.GetParent()).CreateDirectory(), kNoErr);
        mStore = Vodir3DWarmerUtilities::GetVodirCacheFile(Vodir3DWarmerUtilities::kStoreName);
        mServer = Vodir3DWarmerUtilities::GetVodirCacheFile(Vodir3DWarmerUtilities::kServerStoreName);
    }
    void TearDown() override
    {
        CVodirFolders::SetAppSupport(mSavedSupport);
        NBundle::SetMainFolder(NFile());
        WarmerTestFolder::TearDown();
    }

    // A store file of the given build (-1: one without a build column) and modification time, marked with
    // where it comes from.
    static void MakeStore(const NFile& file, int build, double modified = 1.0e9, const char* origin = "")
    {
        // The origin row makes stores of equal build differ in content. The byte comparison at the
        // end of each case then shows which copy ended up installed.
        RunSQL(file, {"CREATE TABLE origin (name TEXT)", std::string("INSERT INTO origin VALUES ('") + origin + "')"});
        // A negative build writes an older config table with version 4 and no build column. Any
        // other build writes version 6 along with that build.
        if (build < 0)
            RunSQL(file, {"CREATE TABLE config (version INTEGER)", "INSERT INTO config VALUES (4)"});
        else
            RunSQL(file, {"CREATE TABLE config (version INTEGER, build INTEGER)",
                          "INSERT INTO config VALUES (6, " + std::to_string(build) + ")"});
        // The modification time is set last, because the SQL writes above would otherwise change
        // it.
        ASSERT_EQ(NFile(file).SetModificationTime(NDate(modified)), kNoErr);
    }

    NFile mSavedSupport, mShipped, mStore, mServer;
};

TEST_F(CacheFile, NewerCopiesAreInstalled)
{
    // The store path comes back even while no file exists at it yet.
    EXPECT_EQ(Vodir3DWarmerUtilities::GetVodirCache(), mStore);
    EXPECT_FALSE(mStore.Exists());

    // No store: the shipped copy is copied in.
    MakeStore(mShipped, 110);
    EXPECT_EQ(Vodir3DWarmerUtilities::GetVodirCache(), mStore);
    EXPECT_EQ(Vodir3DWarmerDB::GetBuild(mStore), 110);

    // Store 100, server 120, shipped 110: the server copy wins and stays in place.
    mStore.Delete();
    MakeStore(mStore, 100);
    MakeStore(mServer, 120);
    Vodir3DWarmerUtilities::GetVodirCache();
    EXPECT_EQ(Vodir3DWarmerDB::GetBuild(mStore), 120);
    EXPECT_TRUE(mServer.Exists());
    // Only the installed store and the server copy remain in Support.
    EXPECT_EQ(Child("Support").GetChildren().size(), 2u); // no spare files left behind
}

TEST_F(CacheFile, EqualBuildsCompareModificationTimes)
{
    struct Case
    {
        int storeBuild;
        double storeTime;
        int shippedBuild;
        double shippedTime;
        bool replaced;
    };
    // Shipped replaces store only when it is strictly newer: with equal builds, a later
    // modification time is required. A shipped copy with no build is never installed. A store with
    // no build is replaced even by an older shipped build 7, while store build 60 is kept over
    // shipped build 50.
    const Case cases[] = {
        {50, 1.0e9, 50, 1.1e9, true},  {50, 1.1e9, 50, 1.0e9, false}, {50, 1.0e9, 50, 1.0e9, false},
        {50, 1.0e9, -1, 1.2e9, false}, {-1, 1.0e9, 7, 0.9e9, true},    {60, 1.0e9, 50, 1.2e9, false},
    };
    for (const Case& c : cases)
    {
        mStore.Delete();
        mShipped.Delete();
        MakeStore(mStore, c.storeBuild, c.storeTime, "store");
        MakeStore(mShipped, c.shippedBuild, c.shippedTime, "shipped");
        // Read before installing, so the comparison after the install is made against the shipped
        // bytes.
        const NData shipped = mShipped.GetData();
        Vodir3DWarmerUtilities::InstallVodirCache(mShipped, mStore);
        EXPECT_EQ(mStore.GetData() == shipped, c.replaced) << c.storeBuild << " " << c.shippedBuild;
    }
}

TEST_F(CacheFile, SystemCachesAreTheTwoShaderCacheFolders)
{
    ASSERT_EQ(NFile(Child("App.app/Info.json")).SetData(Bytes("{\"CFBundleIdentifier\": \"com.example.game\"}")),
              kNoErr);
    // Set again once Info.json exists, so the bundle is looked up with its identifier in place.
    NBundle::SetMainFolder(Child("App.app"));
    const std::vector<NFile> caches = Vodir3DWarmerUtilities::GetSystemCaches();
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_EQ(caches[0].GetParent().GetName(), "com.example.game");
    EXPECT_EQ(caches[0].GetName(), "com.apple.metal");
    EXPECT_EQ(caches[1].GetName(), "com.apple.opengl");
}
} // namespace WarmerCacheFileTests
