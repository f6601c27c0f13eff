/*
 * Checks CGameRulesLoader end to end. Its inputs are a shipped rules file in the Bundle directory,
 * cached copies in the host's cache directory, and a local HTTP server that answers /rules/
 * requests with mServed and a fixed ETag. Start gets the loader singleton and runs
 * LastChanceToBugUser, the evaluation a start makes. Each rules file has one rule writing its own
 * "Source" number, so reading Source tells which copy was applied. SetUp installs LoaderHost in
 * place of the fixture's host and sets app version 1.2. TearDown releases any held request,
 * destroys the loader and clears stock items before the server stops.
 */
#include "GameLibTestServer.h"
#include "RulesFixture.h"

#include "Application/CVodirInfo.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/RulesXML.h"

#include "Registry/CVodirBrixRegistry.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <string>

namespace RulesLoaderTests
{
using Rules::CGameRulesLoader;

// A rules file with a date (none when empty) whose one rule writes "Source" = `source`.
std::string RulesFile(const char* date, int source)
{
    std::string xml = "<gameinfo>";
    // An empty date leaves out the date element, as the dateless backup cases need.
    if (*date != 0)
        xml += std::string("<date>") + date + "</date>";
    return xml + "<spec><regkey><value name='Source'>" + std::to_string(source) + "</value></regkey></spec></gameinfo>";
}

class LoaderHost : public RulesTestHost
{
  public:
    NFile GetCacheDirectory() override
    {
        // The directory is created on each request so the loader can always write into it.
        NFile(mCache).CreateDirectory();
        return mCache;
    }
    NString GetRulesUpdateURLBase() override { return mBase; }
    bool GetRulesUpdatesAllowed() override { return mAllowed; }
    // Counts the calls; a quitting alert is expected to close the options window exactly once.
    void CloseOptionsWindow(bool) override { ++mClosed; }

    NFile mCache;
    NString mBase;
    bool mAllowed = true;
    int mClosed = 0;
};

class RulesLoader : public RulesFixture
{
  protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        mInfo = std::make_unique<ScopedVodirInfo>(ScopedVodirInfo::WithVersion("1.2"));
        // The Brix app registry key also points at the test key, so registry values the loader
        // writes land where the tests read them.
        Brixwin::SetBrixAppRegistryKey(kRulesTestKey);
        mLoaderHost.mCache = Child("Home").GetChild("cache");
        CGameRulesLoader::SetHost(&mLoaderHost);
        // The handler runs on the server's thread, hence the atomic request count. With mHold set,
        // it blocks on mRelease until the test lets it go, so a download can finish after a
        // start's first evaluation.
        mServer.Get().Get(R"(/rules/.*)",
                          [this](const httplib::Request& request, httplib::Response& response)
                          {
                              ++mRequests;
                              mLastPath = request.path;
                              if (mHold)
                                  mRelease.get_future().wait();
                              response.set_header("ETag", "\"e1\"");
                              response.set_content(mServed, "text/xml");
                          });
        ASSERT_TRUE(mServer.Start());
        // The loader appends the file name to this base; the first test expects
        // specifications_ios_1_2.xml for version 1.2.
        mLoaderHost.mBase = mServer.GetURL("/rules");
    }
    void TearDown() override
    {
        // A held request must not keep the server from stopping.
        if (mHold && !mReleased)
            mRelease.set_value();
        // The loader is destroyed before the server stops, after any held request has been
        // released.
        CGameRulesLoader::DestroyInstance();
        CGameRulesLoader::ClearStockItems();
        mServer.Stop();
        mInfo.reset();
        RulesFixture::TearDown();
    }

    NFile Cache(const char* suffix = "") const
    {
        // The suffix builds the sibling files the loader keeps: ".etag", ".backup" and
        // ".etag.backup".
        return NFile(mLoaderHost.mCache.GetChild("specifications.xml").GetPath() + suffix);
    }
    void Put(const NFile& file, const std::string& text)
    {
        NFile(file.GetParent()).CreateDirectory();
        ASSERT_EQ(NFile(file).SetData(Bytes(text)), kNoErr);
    }
    void Ship(const std::string& text) { Put(Child("Bundle").GetChild("specifications.xml"), text); }
    static bool FirstLaunchCheck()
    {
        return CVodirGameProperties::Get()->GetRegistryBoolean("SpecificationFirstLaunchCheck");
    }
    // A start of the game up to its first evaluation.
    CGameRulesLoader* Start()
    {
        CGameRulesLoader* loader = CGameRulesLoader::GetInstance();
        loader->LastChanceToBugUser();
        return loader;
    }

    LoaderHost mLoaderHost;
    std::unique_ptr<ScopedVodirInfo> mInfo;
    GameLibTestServer mServer;
    std::string mServed;
    std::atomic<int> mRequests{0};
    std::string mLastPath;
    bool mHold = false;
    bool mReleased = false;
    std::promise<void> mRelease;
};

// With no first-launch check recorded, Start waits for the download. Date 9 beats the shipped 5,
// so Source is 2. The successful check sets SpecificationFirstLaunchCheck, stores an 8-byte
// last-check time and writes an ETag beside the cache.
TEST_F(RulesLoader, FirstStartWaitsForTheDownloadAndTakesTheNewerCopy)
{
    Ship(RulesFile("5", 1));
    mServed = RulesFile("9", 2);
    CGameRulesLoader* loader = Start();
    EXPECT_EQ(mRequests.load(), 1);
    EXPECT_EQ(mLastPath, "/rules/specifications_ios_1_2.xml");
    EXPECT_EQ(ReadInt("Source"), 2);
    EXPECT_EQ(loader->GetRuleListDate(), "9");
    EXPECT_TRUE(FirstLaunchCheck());
    EXPECT_EQ(GetBrixRegistryData(kRulesTestKey, "SpecificationLastUpdateCheckTime", HKEY_CURRENT_USER).GetSize(), 8u);
    EXPECT_TRUE(Cache(".etag").IsFile());
    EXPECT_FALSE(loader->GetShouldQuit());
}

// Since the first-launch check is already set, Start applies the shipped copy (Source 1) while the
// request is held. After release, the loop polls for up to 1000 × 5 ms = 5 s.
TEST_F(RulesLoader, ADownloadBetweenTheTwoEvaluationsIsAppliedInTheSecond)
{
    // After one successful check no start waits for the download.
    CVodirGameProperties::Get()->SetRegistryValueInternal("SpecificationFirstLaunchCheck", NVariant(true));
    Ship(RulesFile("5", 1));
    mServed = RulesFile("9", 2);
    mHold = true;
    CGameRulesLoader* loader = Start();
    EXPECT_EQ(ReadInt("Source"), 1);
    mRelease.set_value();
    mReleased = true;
    for (int i = 0; i < 1000 && !loader->IsUpToDate(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(loader->HasUpdated());
    // The second evaluation applies the download, but a third evaluation in the same run does not
    // overwrite Source again.
    loader->LastChanceToBugUser();
    EXPECT_EQ(ReadInt("Source"), 2);
    // Only one reload per run.
    SetBrixRegistryInt32(kRulesTestKey, "Source", 7, HKEY_CURRENT_USER);
    loader->LastChanceToBugUser();
    EXPECT_EQ(ReadInt("Source"), 7);
}

// With equal dates the shipped copy stays, so only a strictly newer date replaces it.
TEST_F(RulesLoader, EqualDatesKeepTheShippedCopy)
{
    Ship(RulesFile("7", 1));
    mServed = RulesFile("7", 2);
    Start();
    EXPECT_EQ(ReadInt("Source"), 1);
}

TEST_F(RulesLoader, FirstStartWithTheServerDownUsesTheShippedRulesAndWaitsAgainNextTime)
{
    // With the server stopped, the shipped copy is applied. The first-launch check stays unset, so
    // the next start waits again, yet the check time is still stored.
    mServer.Stop();
    Ship(RulesFile("5", 1));
    CGameRulesLoader* loader = Start();
    EXPECT_EQ(ReadInt("Source"), 1);
    EXPECT_FALSE(FirstLaunchCheck());
    EXPECT_TRUE(Has("SpecificationLastUpdateCheckTime"));
    EXPECT_EQ(loader->GetRuleListDate(), "5");
}

// With updates off, constructing the loader alone evaluates the rules, no request is made and no
// check time is stored.
TEST_F(RulesLoader, DownloadsOffEvaluateAtConstructionWithoutARequest)
{
    mLoaderHost.mAllowed = false;
    Ship(RulesFile("5", 1));
    CGameRulesLoader::GetInstance();
    EXPECT_EQ(ReadInt("Source"), 1);
    EXPECT_EQ(mRequests.load(), 0);
    EXPECT_FALSE(Has("SpecificationLastUpdateCheckTime"));
}

TEST_F(RulesLoader, DownloadsOffAdvanceRunCountersOncePerStart)
{
    mLoaderHost.mAllowed = false;
    Ship("<gameinfo><date>3</date><spec><uuid>u</uuid><controller><first>9</first></controller>"
         "<regkey><value name='Source'>1</value></regkey></spec></gameinfo>");
    const NString key = NString(kRulesTestKey) + "\\SpecificationController";
    // Each start recreates the singleton. The counter reads 1 then 2, so evaluating at
    // construction and again in LastChanceToBugUser advances it once per start.
    for (int32_t start = 1; start <= 2; start++)
    {
        CGameRulesLoader::DestroyInstance();
        Start();
        EXPECT_EQ(GetBrixRegistryInt32(key, "SpecificationControllerIDu", HKEY_CURRENT_USER), start);
    }
}

// Each case rebuilds its own state: updates off, first launch done, shipped copy dated 1, and
// leftover cache files removed. Afterwards the backup files are always gone and a cache file
// exists.
TEST_F(RulesLoader, BackupFilesAreDeletedOrRestored)
{
    struct Case
    {
        const char* cache;  // date of the cache copy, null for none
        const char* backup; // date of the backup
        int source;         // rules loaded
        bool backupStays;   // the backup became the cache file (else it was deleted)
    };
    const Case cases[] = {
        {"6", "", 6, false},   // dateless backup beside a cache file: deleted
        {nullptr, "", 1, true}, // dateless backup alone: becomes the cache file, the shipped copy is newer
        {"6", "8", 7, true},   // newer backup replaces the cache and its ETag
        {"6", "4", 6, false},  // older backup: deleted
        {"6", "6", 6, false},  // a tie deletes the backup
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.cache ? test.cache : "none") + "/" + test.backup);
        mLoaderHost.mAllowed = false;
        CVodirGameProperties::Get()->SetRegistryValueInternal("SpecificationFirstLaunchCheck", NVariant(true));
        Ship(RulesFile("1", 1));
        for (const char* suffix : {"", ".etag", ".backup", ".etag.backup"})
            Cache(suffix).Delete();
        if (test.cache != nullptr)
        {
            Put(Cache(), RulesFile(test.cache, 6));
            Put(Cache(".etag"), "cache-etag");
        }
        Put(Cache(".backup"), RulesFile(test.backup, 7));
        Put(Cache(".etag.backup"), "backup-etag");
        CGameRulesLoader::GetInstance();
        EXPECT_EQ(ReadInt("Source"), test.source);
        EXPECT_FALSE(Cache(".backup").Exists());
        EXPECT_FALSE(Cache(".etag.backup").Exists());
        EXPECT_TRUE(Cache().IsFile());
        if (test.backupStays)
        {
            // When the backup was kept, its ETag replaced the cache's.
            EXPECT_EQ(NFileUtilities::GetFileText(Cache(".etag"), NStringEncoding::UTF8), "backup-etag");
        }
        CGameRulesLoader::DestroyInstance();
    }
}

TEST_F(RulesLoader, DeeplyNestedCopiesAreRefusedAtEveryStart)
{
    // One bad download of 200,000 nested elements once crashed every start: every cached copy is parsed.
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    for (int i = 0; i < 200000; ++i)
        nested += "</a>";
    mLoaderHost.mAllowed = false;
    CVodirGameProperties::Get()->SetRegistryValueInternal("SpecificationFirstLaunchCheck", NVariant(true));
    Ship(RulesFile("1", 1));
    Put(Cache(), "<gameinfo><date>9</date><spec><uuid>u</uuid><alert>" + nested +
                     "</alert><regkey><value name='Source'>9</value></regkey></spec></gameinfo>");
    Put(Cache(".backup"), "<gameinfo><date>8</date>" + nested + "</gameinfo>");
    Put(Child("Bundle").GetChild("specification_stock.xml"),
        "<stock><stockalert id='A'>" + nested + "</stockalert><stockbutton id='B'/></stock>");
    CGameRulesLoader::GetInstance();
    // The deep cache is refused, so the shipped copy applies. One deep element in the stock file
    // drops the whole file, so even the plain button B is missing.
    EXPECT_EQ(ReadInt("Source"), 1);
    EXPECT_EQ(CGameRulesLoader::GetStockItem(Rules::kStockAlert, "A"), nullptr);
    EXPECT_EQ(CGameRulesLoader::GetStockItem(Rules::kStockButton, "B"), nullptr);
}

// A quit action run while the loader is being constructed sets GetShouldQuit and closes the
// options window once.
TEST_F(RulesLoader, AQuittingAlertIsReportedAndClosesTheOptions)
{
    mLoaderHost.mAllowed = false;
    Ship("<gameinfo><date>3</date><spec><uuid>q</uuid><alert><uuid>q</uuid><buttons><default>"
         "<action id='quit'/></default></buttons></alert></spec></gameinfo>");
    CGameRulesLoader* loader = CGameRulesLoader::GetInstance();
    EXPECT_TRUE(loader->GetShouldQuit());
    EXPECT_EQ(mLoaderHost.mClosed, 1);
}

// The default for a name comes from the last rule whose checks pass. The third spec is skipped
// because x is set, so ScreenW gives 1024; an unknown name gives kRegistryTypeUnknown.
TEST_F(RulesLoader, DefaultValueComesFromTheLastMatchingRule)
{
    mLoaderHost.mAllowed = false;
    Ship("<gameinfo><date>3</date>"
         "<spec><regkey><value name='ScreenW'>800</value></regkey></spec>"
         "<spec><regkey><value name='ScreenW'>1024</value></regkey></spec>"
         "<spec><ignore_if_set>x</ignore_if_set><regkey><value name='ScreenW'>1</value></regkey></spec>"
         "</gameinfo>");
    SetBrixRegistryInt32(kRulesTestKey, "x", 1, HKEY_CURRENT_USER);
    CGameRulesLoader* loader = CGameRulesLoader::GetInstance();
    const CRegistryValue width = loader->GetDefaultRegistyValue("ScreenW");
    ASSERT_EQ(width.GetType(), kRegistryTypeInteger);
    EXPECT_EQ(width.GetInteger(), 1024);
    EXPECT_EQ(loader->GetDefaultRegistyValue("ScreenH").GetType(), kRegistryTypeUnknown);
}

TEST_F(RulesLoader, UpdateURLIsRebuiltFromTheHostsBase)
{
    const ScopedVodirInfo version(ScopedVodirInfo::WithVersion("2.0"));
    mLoaderHost.mBase = "https://updates.invalid/game";
    // The returned URL carries a query after '?', while the stored SpecificationUpdateURL has
    // none.
    EXPECT_TRUE(CGameRulesLoader::GetUpdateURL().StartsWith(
        "https://updates.invalid/game/specifications_ios_2_0.xml?"));
    EXPECT_EQ(GetBrixRegistryString(kRulesTestKey, "SpecificationUpdateURL", HKEY_CURRENT_USER),
              "https://updates.invalid/game/specifications_ios_2_0.xml");
    // An empty base (a version change) is not a URL, so the next start rebuilds it.
    CGameRulesLoader::SetUpdateURLPath(NString());
    mLoaderHost.mBase = "https://other.invalid/";
    // The new base's trailing slash does not double the separator.
    EXPECT_TRUE(CGameRulesLoader::GetUpdateURL().StartsWith("https://other.invalid/specifications_ios_2_0.xml?"));
}

TEST_F(RulesLoader, StockFilesAlertsOverrideAndReloadAfterAnEvaluation)
{
    // Alert A also appears in specification_alerts.xml, whose copy wins; the stock file also
    // supplies a button and a condition.
    Put(Child("Bundle").GetChild("specification_stock.xml"),
        "<stock><stockalert id='A'><title>stock</title></stockalert><stockbutton id='B'/>"
        "<stock_conditions><stockcondition id='C'><RAM/></stockcondition></stock_conditions></stock>");
    Put(Child("Bundle").GetChild("specification_alerts.xml"),
        "<stock><stockalert id='A'><title>alerts</title></stockalert><stockalert/></stock>");
    mLoaderHost.mAllowed = false;
    CGameRulesLoader* loader = CGameRulesLoader::GetInstance();
    EXPECT_EQ(CGameRulesLoader::GetStockItems(Rules::kStockAlert)->GetSize(), 2u); // loaded at construction
    loader->LastChanceToBugUser();
    EXPECT_EQ(CGameRulesLoader::GetStockItems(Rules::kStockAlert)->GetSize(), 0u); // emptied by the evaluation
    const NXMLNode* alert = CGameRulesLoader::GetStockItem(Rules::kStockAlert, "A");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(Rules::GetContents(alert->GetChildElement("title")), "alerts");
    // The alert without an id is stored under the empty id.
    EXPECT_NE(CGameRulesLoader::GetStockItem(Rules::kStockAlert, ""), nullptr);
    EXPECT_NE(CGameRulesLoader::GetStockItem(Rules::kStockButton, "B"), nullptr);
    EXPECT_NE(CGameRulesLoader::GetStockItem(Rules::kStockCondition, "C"), nullptr);
    // StockType(4) finds nothing for A.
    EXPECT_EQ(CGameRulesLoader::GetStockItem(Rules::StockType(4), "A"), nullptr);
}
} // namespace RulesLoaderTests
