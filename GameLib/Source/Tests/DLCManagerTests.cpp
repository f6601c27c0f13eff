/*
 * Tests the DLC manager's catalogue handling. Covered are the product-info names and URLs for each
 * version and delivery method, and the parsing of JSON and property-list catalogues: item links,
 * localised texts, SKU filtering, prices and entity decoding. A further test downloads both
 * catalogue forms from a local test server and checks the signature. The fixture sets a test
 * registry key, signing key, delivery method and game facts, and resets the manager's process
 * state around each test.
 */
#include "GameLibFixture.h"
#include "GameLibTestServer.h"
#include "TestSigningKey.h"

#include "Application/CVodirInfo.h"
#include "DLC/CDLCManager.h"
#include "Game/CVodirGameProperties.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include "NFileUtilities.h"
#include "NLocale.h"
#include "NPropertyList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace DLCManagerTests
{
// Follows the downloads as a derived catalogue does.
class FollowingCatalogue : public CDLCManager
{
  public:
    // Forwards both the ready and the failed notices, so a failed download also counts as
    // finished.
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        if (message == CUpdatingFile::kMsgUpdatingFileReady || message == CUpdatingFile::kMsgUpdatingFileFailed)
            OnFileFinished(static_cast<const CUpdatingFile*>(param));
    }
    bool WaitForDownloads()
    {
        // Polls up to 2000 times at 5 ms, about ten seconds, before the wait is treated as failed.
        for (int i = 0; i < 2000 && WaitingForUpdatingFile(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !WaitingForUpdatingFile();
    }
};

// A signed catalogue: the JSON text followed by its signature.
std::string Signed(const std::string& json)
{
    const NData signature = TestSigningKey::Sign(json);
    // The raw signature bytes are appended straight after the JSON text.
    return json + std::string(reinterpret_cast<const char*>(signature.GetData()), signature.GetSize());
}

// A lists itself among its sub-items and requirements, and carries a non-numeric Steam id and an
// empty category. B is limited to SKU "1". D has a main name only in German plus an English Name2.
const char* const kCatalogue = R"({
  "1": {"ID": "A", "SubItemsIDs": ["B", "C", "A"], "Requires": ["A", "X", "Y"], "SKUs": ["2", "9"],
        "Name": {"en": "Big\\nPack", "fr": "Gros"}, "Description": {"en": "Fish &amp; chips"},
        "SteamIDs": ["10", "x", "20"], "Categories": ["c1", "", "c2"], "IsFree": "true",
        "PreferFileStrings": "true"},
  "2": {"ID": "B", "Name": {"en": "Bee"}, "SKUs": ["1"]},
  "3": {"ID": "C", "Name": {"en": "Sea"}, "Icon": "c.png"},
  "4": {"ID": "D", "Name2": {"en": "Second"}, "Name": {"de": "Nur"}}
})";

class DLCCatalogue : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        // Version "1.0" produces the "_1_0" file names expected below.
        SetVersion("1.0");
        CVodirInfo::SetPublicKey(TestSigningKey::kTestPublicKey);
        CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
        mSavedKey = CVodirGameProperties::Get()->GetPropertyString(kKPropertyAppRegistry);
        // A test-only registry key, so values such as DLCPreferOnFile stay out of any real game's
        // settings.
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, "Software\\Vodir\\DLCTest");
        Brixwin::SetBrixAppRegistryKey("Software\\Vodir\\DLCTest");
        CDLCManager::ResetProcessState();
        // Game facts: the base URL, a flag that is always true, the player's language and the
        // preferences folder. The folder is Prefs or a child of it, created on request. The
        // lambdas read mBase and mLanguage when called, so tests can change them after setup.
        CDLCManager::SetGameFacts({[this] { return mBase; }, [] { return true; }, [this] { return mLanguage; },
                                   [this](const NString& name, bool create)
                                   {
                                       NFile folder = name.IsEmpty() ? Child("Prefs") : Child("Prefs").GetChild(name);
                                       if (create)
                                           folder.CreateDirectory();
                                       return folder;
                                   }});
    }
    void TearDown() override
    {
        // Cleared first, so no stored lambda still refers to this fixture after it is gone.
        CDLCManager::SetGameFacts({});
        CDLCManager::ResetProcessState();
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, mSavedKey);
        CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
        CVodirInfo::SetPublicKey(NString());
        mInfo.reset();
        GameLibRegistryFixture::TearDown();
    }
    void SetVersion(const char* version)
    {
        // The old scoped info ends before the new one begins, so only one is alive at a time.
        mInfo.reset();
        mInfo = std::make_unique<ScopedVodirInfo>(ScopedVodirInfo::WithVersion(version));
    }
    std::shared_ptr<DLCInfoList> ParseJSON(const std::string& json)
    {
        std::shared_ptr<DLCInfoList> list;
        EXPECT_TRUE(CDLCManager::ParseJSONFile(Bytes(json), list));
        return list;
    }
    static const _DLCInfo* Find(const DLCInfoList& list, const char* id)
    {
        for (const _DLCInfo& info : list)
            if (info.values[kDLCInfoID] == id)
                return &info;
        return nullptr;
    }

    std::unique_ptr<ScopedVodirInfo> mInfo;
    NString mBase = "https://updates.invalid/game";
    NString mLanguage = "fr";
    NString mSavedKey;
};

TEST_F(DLCCatalogue, NamesFollowVersionAndDeliveryMethod)
{
    // "1.0" becomes "1_0" and the iOS method gives the "dlc_ios_" prefix; the URL is the base
    // joined with that name.
    EXPECT_EQ(CDLCManager::GetProductInfoFileName(), "dlc_ios_1_0");
    EXPECT_EQ(CDLCManager::GetProductInfoURL(), "https://updates.invalid/game/dlc_ios_1_0");
    SetVersion("1.0.2");
    EXPECT_EQ(CDLCManager::GetProductInfoFileName(), "dlc_ios_1_0_2");
    // A host name in the registry replaces the base URL's host and keeps its "/game" path.
    SetBrixRegistryString("Software\\Vodir\\DLCTest", kRegValueAutoUpdateHostNameDLC, "dlc.invalid",
                          HKEY_CURRENT_USER);
    EXPECT_EQ(CDLCManager::GetProductInfoURL(), "https://dlc.invalid/game/dlc_ios_1_0_2");
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodDownload);
    EXPECT_EQ(CDLCManager::GetProductInfoFileName(), "dlc_drm_1_0_2");
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodSteam);
    // A Steam build has neither a product-info file name nor a URL.
    EXPECT_EQ(CDLCManager::GetProductInfoFileName(), "");
    EXPECT_EQ(CDLCManager::GetProductInfoURL(), "");
}

TEST_F(DLCCatalogue, JSONItemsLinksAndTexts)
{
    const std::shared_ptr<DLCInfoList> list = ParseJSON(kCatalogue);
    ASSERT_EQ(list->size(), 4u); // B is skipped on iOS, but A's placeholder stays
    const _DLCInfo& a = *Find(*list, "A");
    // The sub-item list keeps A's own id and order, while the requirement list drops A itself.
    EXPECT_EQ(a.values[kDLCInfoSubItems], "B C A");
    EXPECT_EQ(a.values[kDLCInfoRequires], "X Y");
    // With no Name2 given, Name2 falls back to the chosen Name.
    EXPECT_EQ(a.values[kDLCInfoName], "Gros");
    EXPECT_EQ(a.values[kDLCInfoName2], "Gros");
    EXPECT_EQ(a.values[kDLCInfoDescription], "Fish & chips"); // English for a French player without French
    EXPECT_EQ(a.values[kDLCInfoSteamIDs], "10 x 20");
    // The text keeps "x", but only numeric ids reach steamIDs.
    EXPECT_EQ(a.steamIDs, (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(a.values[kDLCInfoCategories], "c1 c2");
    // IsFree gives the price "0.0".
    EXPECT_EQ(a.values[kDLCInfoPrice], "0.0");
    EXPECT_EQ(a.values[kDLCInfoContainedIn], "");
    EXPECT_EQ(Find(*list, "B")->values[kDLCInfoContainedIn], "A");
    EXPECT_EQ(Find(*list, "B")->values[kDLCInfoName], ""); // its own item was for another build
    EXPECT_EQ(Find(*list, "C")->values[kDLCInfoContainedIn], "A");
    EXPECT_EQ(Find(*list, "C")->values[kDLCInfoIcon], "c.png");
    EXPECT_EQ(Find(*list, "D")->values[kDLCInfoName], "");
    EXPECT_EQ(Find(*list, "D")->values[kDLCInfoName2], "Second");
    // PreferFileStrings is stored in the registry as DLCPreferOnFile.
    EXPECT_TRUE(CVodirGameProperties::Get()->GetRegistryBoolean("DLCPreferOnFile"));

    mLanguage = "en";
    // Reset so the next parse does not reuse state left by the French parse.
    CDLCManager::ResetProcessState();
    // The JSON holds a backslash and an n after decoding; the manager turns that pair into a
    // newline.
    EXPECT_EQ(Find(*ParseJSON(kCatalogue), "A")->values[kDLCInfoName], "Big\nPack");
}

TEST_F(DLCCatalogue, SKUsChooseTheBuild)
{
    // A lists SKUs "2" and "9"; B has none, so every build keeps it; C's 9 is a number, not text.
    const char* json = R"({"a": {"ID": "A", "SKUs": ["2", "9"]}, "b": {"ID": "B"}, "c": {"ID": "C", "SKUs": [9]}})";
    EXPECT_NE(Find(*ParseJSON(json), "A"), nullptr);
    EXPECT_NE(Find(*ParseJSON(json), "B"), nullptr);
    EXPECT_EQ(Find(*ParseJSON(json), "C"), nullptr); // a number that is no text matches nothing
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodDownload);
    // Reset so the new delivery method is applied to the next parse.
    CDLCManager::ResetProcessState();
    EXPECT_EQ(Find(*ParseJSON(json), "A"), nullptr);
    EXPECT_NE(Find(*ParseJSON(json), "B"), nullptr);
}

TEST_F(DLCCatalogue, EntitiesDecodeOnce)
{
    // Each entity is decoded once: &amp;lt; becomes &lt;, not <. Numeric and named quote forms are
    // decoded, while &nbsp; and a lone & are left untouched.
    EXPECT_EQ(CDLCManager::DecodeXMLEntities("a &amp;lt; &#60;b&#62; &quot;&apos;&#39; &nbsp; &"),
              "a &lt; <b> \"'' &nbsp; &");
}

TEST_F(DLCCatalogue, DownloadedFormsAreReadAndABadSignatureKeepsThePreviousList)
{
    GameLibTestServer server;
    std::string json = Signed(R"({"a": {"ID": "A", "Name": {"en": "One"}}})");
    std::string plist = "<plist><dict><key>DLC</key><array><dict><key>ID</key><string>P</string>"
                        "<key>SKUs</key><array><integer>9</integer></array></dict></array></dict></plist>";
    // Both forms are served under "/game" with the names GetProductInfoFileName gives for iOS 1.0.
    server.Get().Get("/game/dlc_ios_1_0.data", [&](const httplib::Request&, httplib::Response& response)
                     { response.set_content(json, "application/octet-stream"); });
    server.Get().Get("/game/dlc_ios_1_0.plist", [&](const httplib::Request&, httplib::Response& response)
                     { response.set_content(plist, "text/xml"); });
    ASSERT_TRUE(server.Start());
    // Points the base URL at the test server, so the product-info downloads reach it.
    mBase = server.GetURL("/game");
    // Seeds an old log to show that the run replaces it.
    ASSERT_EQ(Child("Prefs/DLCLog.txt").SetData(Bytes("a previous run's log")), kNoErr);

    // Both forms: the JSON form wins.
    {
        FollowingCatalogue catalogue;
        catalogue.StartDownloadFiles();
        ASSERT_TRUE(catalogue.WaitForDownloads());
        // The download is cached under Prefs/cache.
        EXPECT_TRUE(Child("Prefs/cache/dlc_ios_1_0.data").IsFile());
        const std::shared_ptr<const DLCInfoList> list = catalogue.RetrieveProductIdentifiers();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].values[kDLCInfoName], "One");
        EXPECT_TRUE(catalogue.AreProductIdentifiersUpToDate());
        _DLCInfo found;
        EXPECT_TRUE(catalogue.GetDLCInfo(found, "One", kDLCInfoName));
        EXPECT_EQ(found.values[kDLCInfoID], "A");
        const std::string log = NFileUtilities::GetFileText(Child("Prefs/DLCLog.txt"), NStringEncoding::UTF8).GetStdString();
        EXPECT_NE(log.find("Both PLIST and JSON Product Identifiers files found, using JSON file"), std::string::npos);
        EXPECT_EQ(log.find("a previous run's log"), std::string::npos); // the log starts afresh
    }

    // One changed byte: the previous (empty) list, tried again on the next call.
    Child("Prefs/cache/dlc_ios_1_0.data").Delete();
    Child("Prefs/cache/dlc_ios_1_0.data.etag").Delete();
    // Flips the lowest bit of one byte in the JSON text, so the signature no longer matches.
    json[12] ^= 1;
    {
        FollowingCatalogue catalogue;
        catalogue.StartDownloadFiles();
        ASSERT_TRUE(catalogue.WaitForDownloads());
        EXPECT_TRUE(catalogue.RetrieveProductIdentifiers()->empty());
        EXPECT_FALSE(catalogue.AreProductIdentifiersUpToDate());
        // Restores the byte and writes the good file straight into the cache; the next call reads
        // it without a download.
        json[12] ^= 1;
        ASSERT_EQ(Child("Prefs/cache/dlc_ios_1_0.data").SetData(Bytes(json)), kNoErr);
        EXPECT_EQ(catalogue.RetrieveProductIdentifiers()->size(), 1u);
    }

    // Only the property list.
    Child("Prefs/cache/dlc_ios_1_0.data").Delete();
    // With the server stopped, the downloads fail, and the list comes from the property list still
    // in the cache.
    server.Stop();
    {
        FollowingCatalogue catalogue;
        catalogue.StartDownloadFiles();
        ASSERT_TRUE(catalogue.WaitForDownloads());
        const std::shared_ptr<const DLCInfoList> list = catalogue.RetrieveProductIdentifiers();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].values[kDLCInfoID], "P");
    }
}

TEST_F(DLCCatalogue, PropertyListLinksAndPrices)
{
    // The en_US locale makes the EUR price format as "€2.50"; the locale is cleared after parsing.
    NLocale::SetCurrentName("en_US");
    const char* plist =
        "<plist><dict><key>DLC</key><array>"
        "<dict><key>ID</key><string>A</string><key>SubItemsIDs</key><array><string>A</string><string>B</string>"
        "</array><key>Price</key><dict><key>EUR</key><real>2.5</real></dict><key>PriceDefaults</key><dict>"
        "<key>Fallback</key><string>EUR</string></dict><key>Name</key><dict><key>en</key><string>N</string>"
        "</dict></dict>"
        "<dict><key>ID</key><string>B</string><key>SKUs</key><array><integer>1</integer></array></dict>"
        "<dict/><string>not an item</string></array></dict></plist>";
    std::shared_ptr<DLCInfoList> list;
    EXPECT_TRUE(CDLCManager::ParsePList(NPropertyList::Decode(Bytes(plist)), list));
    NLocale::SetCurrentName(NString());
    ASSERT_EQ(list->size(), 2u);
    const _DLCInfo& a = *Find(*list, "A");
    EXPECT_EQ(a.values[kDLCInfoSubItems], "A B");
    EXPECT_EQ(a.values[kDLCInfoContainedIn], "A"); // the property list links an item to itself too
    EXPECT_EQ(Find(*list, "B")->values[kDLCInfoContainedIn], "A");
    // No price matches the locale, so the EUR price named by PriceDefaults' Fallback is used.
    EXPECT_EQ(a.values[kDLCInfoPrice], "€2.50");
    EXPECT_EQ(a.values[kDLCInfoName2], "N");
}
} // namespace DLCManagerTests
