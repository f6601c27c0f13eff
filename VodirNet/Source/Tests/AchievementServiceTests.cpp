/*
 * Tests the achievements service: loading definitions and their localised texts from an XML file,
 * caching unlocks made while logged out, uploading them after login, and timing fetch retries
 * after 503 replies. Each test drives the public VodirNetAchievements calls and checks the result
 * through the CVodirNetAchievements instance, the on-disk caches and the requests recorded by the
 * fixture's mock service. Unlocks go first into the cache of user 0, are merged with the server's
 * list on login, and stay pending only while the server does not confirm them.
 */
#include "RecordsTestSupport.h"

#include "Achievements/CVodirNetAchievementCache.h"
#include "Achievements/CVodirNetAchievements.h"
#include "Achievements/VodirNetAchievements.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace AchievementServiceTests
{
using namespace RecordsTestSupport;
using VodirNetMock::MockReply;

// Two definitions. "mayor" fills every field and has English and German names but only an English
// description, and "builder" has only an id and the secret flag.
const char* const kDefinitions = R"(<list>
  <achievement><id>mayor</id><icon-filename>mayor.png</icon-filename><points>10</points>
    <progress-stat>houses</progress-stat><min-progress>0</min-progress><max-progress>50</max-progress>
    <localised-names><string xml:lang="en">Mayor</string><string xml:lang="de">Buergermeister</string></localised-names>
    <localised-descriptions><string xml:lang="en">Be elected</string></localised-descriptions>
  </achievement>
  <achievement><id>builder</id><secret>true</secret></achievement>
</list>)";

class AchievementService : public RecordsFixture
{
  protected:
    // Dereferences the registered service without a check, so it needs the fixture to have created
    // it.
    CVodirNetAchievements& Service() { return *CVodirNetService::Get<CVodirNetAchievements>(); }

    // Used both to route mock replies and to filter the recorded requests, so both sides name the
    // same per-user path.
    std::string Path() { return "/games/vodir-game/users/" + std::to_string(kUser) + "/unlocked.xml"; }

    // The set a cache file holds; empty when it is missing.
    CVodirNetAchievementDict ReadCache(uint32_t user)
    {
        CVodirNetAchievementDict set;
        // A failed read records a test failure but still returns whatever the set holds.
        EXPECT_EQ(CVodirNetAchievementCache(CVodirNetUserID(user)).Deserialize(set), kKNetErr_None);
        return set;
    }
};

TEST_F(AchievementService, DefinitionsAndTheirLocalisedTexts)
{
    // The icons folder has to exist, because loading with a missing icons folder is rejected
    // further down.
    NFile icons = mFolder.Child("icons");
    ASSERT_EQ(icons.CreateDirectory(), kNoErr);
    const NFile file = mFolder.Child("achievements.xml");
    ASSERT_EQ(NFileUtilities::SetFileData(file, NData(strlen(kDefinitions), kDefinitions)), kNoErr);

    ASSERT_EQ(VodirNetAchievements::LoadAchievements(file, icons), kKNetErr_None);
    // The keys come back as builder, mayor, which is not the order of the file.
    EXPECT_EQ(VodirNetAchievements::GetAchievementKeys(), (std::vector<NString>{"builder", "mayor"}));
    // Each output starts at a value the call must overwrite: secret starts true so the check below
    // proves it is written as false.
    bool secret = true;
    int32_t points = 0;
    int32_t maxProgress = 0;
    NString stat;
    NFile icon;
    // The fifth output is null, so GetDetails must skip outputs the caller does not want.
    EXPECT_EQ(VodirNetAchievements::GetDetails("mayor", &secret, &points, &stat, nullptr, &maxProgress, &icon),
              kKNetErr_None);
    EXPECT_FALSE(secret);
    EXPECT_EQ(points, 10);
    EXPECT_EQ(stat, "houses");
    EXPECT_EQ(maxProgress, 50);
    // The icon resolves to the child of the icons folder named by icon-filename.
    EXPECT_EQ(icon.GetPath(), icons.GetChild("mayor.png").GetPath());
    // An unknown key fails with Unavailable even when every output is null.
    EXPECT_EQ(VodirNetAchievements::GetDetails("nobody", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              kKNetErr_Unavailable);

    struct Case
    {
        ISOLanguage language;
        bool withDescription;
        VodirNetErr expected;
        const char* name;
    };
    // German with a description fails because only English has one, yet the name is still written.
    // Japanese has no texts at all, so the name is cleared to "" rather than left as it was.
    const Case cases[] = {
        {kISOLanguageEnglish, true, kKNetErr_None, "Mayor"},
        {kISOLanguageEnglishBritish, true, kKNetErr_None, "Mayor"}, // mapped to English
        {kISOLanguageGerman, false, kKNetErr_None, "Buergermeister"},
        {kISOLanguageGerman, true, kKNetErr_Unavailable, "Buergermeister"},
        {kISOLanguageJapanese, false, kKNetErr_Unavailable, ""},
    };
    for (const Case& test : cases)
    {
        // The "stale" start values show that the name is overwritten even when the call fails.
        NString name = "stale";
        NString description = "stale";
        EXPECT_EQ(VodirNetAchievements::GetLocalizedDetails("mayor", test.language, &name,
                                                            test.withDescription ? &description : nullptr),
                  test.expected)
            << test.language;
        EXPECT_EQ(name, test.name) << test.language;
    }

    // A missing icons folder, a missing file and a file that is not XML keep what was loaded.
    EXPECT_EQ(VodirNetAchievements::LoadAchievements(file, mFolder.Child("none")), kKNetErr_InvalidArgument);
    EXPECT_EQ(VodirNetAchievements::LoadAchievements(mFolder.Child("none.xml"), icons), kKNetErr_InvalidArgument);
    const NFile broken = mFolder.Child("broken.xml");
    ASSERT_EQ(NFileUtilities::SetFileData(broken, NData(6, "<list>")), kNoErr);
    // A truncated document reaches the parser and fails with Aborted, unlike the missing paths,
    // which fail with InvalidArgument.
    EXPECT_EQ(VodirNetAchievements::LoadAchievements(broken, icons), kKNetErr_Aborted);
    // Still the two keys of the first load.
    EXPECT_EQ(VodirNetAchievements::GetAchievementKeys().size(), 2u);
}

// The keys of the unlock messages, in order.
class UnlockLog : public NListener
{
  public:
    // Ignores other codes, a null message, and a variant that does not hold an unlock record.
    void DoMessage(NBroadcastMsg code, const void* message) override
    {
        const auto* value = static_cast<const NVariant*>(message);
        const auto* unlocked = value != nullptr ? value->GetValue<VodirNetAchievementUnlocked_t>() : nullptr;
        if (code != kVodirNetMsgAchievementUnlocked || unlocked == nullptr)
            return;
        // mLock serialises DoMessage against Keys.
        std::lock_guard hold(mLock);
        mKeys.push_back(unlocked->mID.GetStdString());
    }
    std::vector<std::string> Keys()
    {
        // Returns a copy made under the lock, so the caller never holds it while reading.
        std::lock_guard hold(mLock);
        return mKeys;
    }

  private:
    std::mutex mLock;
    std::vector<std::string> mKeys;
};

TEST_F(AchievementService, OfflineUnlocksAreSentAfterLoginAndOnlyConfirmedOnesLeavePending)
{
    // CodeLog counts each broadcast code it hears.
    CodeLog events;
    UnlockLog unlocks;
    VodirNetAchievements::AddAchievementsListener(&events);
    VodirNetAchievements::AddAchievementsListener(&unlocks);
    // Nobody logged in: the unlocks wait in the device's cache.
    EXPECT_EQ(VodirNetAchievements::Unlock("first"), kKNetErr_None);
    EXPECT_EQ(VodirNetAchievements::Unlock("b&c=d"), kKNetErr_None);
    // An empty key is refused and never reaches the cache.
    EXPECT_EQ(VodirNetAchievements::Unlock(""), kKNetErr_InvalidArgument);
    EXPECT_TRUE(VodirNetAchievements::IsUnlocked("first"));
    // "old" exists only on the server until login.
    EXPECT_FALSE(VodirNetAchievements::IsUnlocked("old"));
    EXPECT_EQ(ReadCache(0).GetSize(), 2u);
    // The device cache file is named by the cache prefix followed by the user id, here "0", and
    // lives in the first cache folder.
    const NData stored = NFileUtilities::GetFileData(
        mConfig.mCacheFolders[0].GetChild(NString(std::string(CVodirNetAchievementCache::kFilePrefix) + "0")));
    ASSERT_GT(stored.GetSize(), 8u);
    // The file starts with an eight-byte header: the four letters shown followed by four zero
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.GetData()), 8), std::string("FROG\0\0\0\0", 8));

    CVodirNetCallbackRef<VodirNetAchievementsDownloaded_t> offline;
    // Without a login the download fails at once with UserOffline.
    EXPECT_EQ(VodirNetAchievements::Download(&offline), kKNetErr_UserOffline);

    // The service holds "old" and will not confirm "b&c=d".
    mService.ServeAchievements("vodir-game", kUser, {{"old", 1000}}, {"b&c=d"});
    ASSERT_TRUE(LogIn());
    // Waits first for the merge that confirms "first", then for the upload to finish, before
    // looking at the requests.
    ASSERT_TRUE(WaitUntil([&] { return Service().GetConfirmed().Find("first") != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Service().GetRunningUploadCount() == 0; }));

    const auto posts = RequestsTo("POST", Path());
    // Both local unlocks go out in a single POST.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].GetHeader("Authorization"), "Bearer access-1");
    // The raw body shows the key percent-encoded, with & as %26 and = as %3D.
    EXPECT_NE(posts[0].body.find("id=b%26c%3Dd&"), std::string::npos) << posts[0].body;
    const auto form = posts[0].GetForm();
    // There are five fields: client_time, then id pairs. "b&c=d" comes before "first", and fields
    // 2 and 4 are not checked.
    ASSERT_EQ(form.size(), 5u);
    EXPECT_EQ(form[0].first, "client_time");
    EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"id", "b&c=d"}));
    EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"id", "first"}));
    EXPECT_EQ(mService.GetUnlocked(kUser).count("first"), 1u);

    // "old" comes from the server's list, so it is confirmed without ever being pending.
    EXPECT_NE(Service().GetConfirmed().Find("old"), nullptr);
    const CVodirNetAchievementDict pending = Service().GetPending();
    ASSERT_EQ(pending.GetSize(), 1u);
    EXPECT_NE(pending.Find("b&c=d"), nullptr);
    // The user's own cache keeps only the unconfirmed unlock.
    const CVodirNetAchievementDict userCache = ReadCache(kUser);
    ASSERT_EQ(userCache.GetSize(), 1u);
    EXPECT_NE(userCache.Find("b&c=d"), nullptr);
    // The device cache grows to three: its two unlocks plus "old" from the server.
    EXPECT_EQ(ReadCache(0).GetSize(), 3u);
    EXPECT_EQ(VodirNetAchievements::GetUnlocked(), (std::vector<NString>{"first", "old", "b&c=d"}));
    // The single download message comes from the fetch that login starts.
    EXPECT_TRUE(WaitUntil([&] { return events.Count(kVodirNetMsgAchievementsDownloaded) == 1; }));
    // Each recorded unlock was announced with its key.
    EXPECT_EQ(unlocks.Keys(), (std::vector<std::string>{"first", "b&c=d"}));
    VodirNetAchievements::RemoveAchievementsListener(&events);
    VodirNetAchievements::RemoveAchievementsListener(&unlocks);
}

TEST_F(AchievementService, AFetchIsBusyWhileItRunsAndA503IsRetriedAfterItsWait)
{
    // The gate holds the login's fetch open until Open is called.
    MockReply held = MockReply::JSON("<list/>");
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    mService.AddRoute("GET", Path(), held);
    ASSERT_TRUE(LogIn());
    // The login's own fetch still runs.
    CVodirNetCallbackRef<VodirNetAchievementsDownloaded_t> busy;
    EXPECT_EQ(VodirNetAchievements::Download(&busy), kKNetErr_Busy);
    // A refused download leaves the callback reference unset.
    EXPECT_EQ(busy.GetCallback(), nullptr);
    held.gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return !Service().IsFetchBusy(); }));

    mService.ClearRoutes();
    // ClearRoutes drops the account routes too, so they are served again.
    mService.ServeAccounts(mAccount);
    // The steps below rely on these three replies being served in order: 503 with Retry-After 2,
    // 503 without it, then success.
    mService.AddRoute("GET", Path(), MockReply::JSON("busy", 503).Header("Retry-After", "2"));
    mService.AddRoute("GET", Path(), MockReply::JSON("busy", 503));
    mService.AddRoute("GET", Path(), MockReply::JSON("<list/>"));
    mService.ClearRequests();
    CVodirNetCallbackRef<VodirNetAchievementsDownloaded_t> ref;
    ASSERT_EQ(VodirNetAchievements::Download(&ref), kKNetErr_None);
    const std::optional<VodirNetAchievementsDownloaded_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    // The callback reports the first reply's 503 while the retries go on in the background.
    EXPECT_EQ(result->mError, kKNetErr_HTTPServiceUnavialable);

    const auto fetches = [&] { return RequestsTo("GET", Path()).size(); };
    struct Step
    {
        double advance;
        size_t expected;
    };
    // Retry-After 2 s, then the 5 s of a reply without it.
    const Step steps[] = {{1.0, 1}, {1.5, 2}, {4.0, 2}, {1.5, 3}, {10.0, 3}};
    for (const Step& step : steps)
    {
        // Each step starts only once no fetch is in flight, so the advance falls into a retry
        // wait.
        ASSERT_TRUE(WaitUntil([&] { return !Service().IsFetchBusy(); }));
        // sNow is the clock the fixture controls, and advancing it is what lets a retry wait
        // elapse.
        sNow = sNow + step.advance;
        // An expected fetch is polled for. Otherwise the test sleeps 200 ms so that a fetch sent
        // too early would have time to show up.
        if (step.expected > fetches())
            EXPECT_TRUE(WaitUntil([&] { return fetches() == step.expected; })) << step.advance;
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(fetches(), step.expected) << step.advance;
        }
    }
}
} // namespace AchievementServiceTests
