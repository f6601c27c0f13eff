/*
 * Tests of CVodirNetManager's login, token keeping, logout and cloud-save switch, run against a
 * mock online service on the loopback address. Each test starts with an empty keychain, a running
 * mock that serves one account, and no manager. Create builds the single static manager, points it
 * at the mock and gives it a delivery callback that returns mDeliveryValue. TearDown closes any
 * long poll that is still held, destroys the manager, stops the mock, and clears the keychain and
 * the session-token string substitution. Count reads the mock's request log, so tests check how
 * many requests of a kind were made.
 */
#include "GameLibFixture.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirProcess.h"
#include "CMockOnlineService.h"
#include "Online/CVodirNetManager.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirKeychain.h"
#include "Core/VodirNetCore.h"
#include "Service/CVodirNetService.h"
#include "User/CVodirNetUser.h"
#include "User/VodirNetUser.h"

#include "NLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace NetManagerTests
{
using VodirNetMock::MockAccount;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;

// Token requests carry a grant_type form field, which Count uses to tell password logins from
// refreshes.
constexpr const char* kTokensPath = "/user-accounts/v1/tokens";
constexpr const char* kRevokePath = "/user-accounts/v1/revoke";

// Uses the monotonic clock, so the waits below can be bounded from both sides regardless of
// wall-clock changes.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class NetManagerFixture : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        // Keychain items outlive the manager, so they are removed both before and after each test.
        ClearKeychain();
        ASSERT_TRUE(mService.Start());
        // Every module name points at the mock's base URL, so all of the client's module calls
        // reach the mock.
        mAccount.moduleURLs = ModuleURLs(mService.GetURL());
        mService.ServeAccounts(mAccount);
    }
    void TearDown() override
    {
        // The poll is closed before the mock stops, so the mock is not left holding a revoke
        // request open.
        if (mPoll)
            mPoll->Close();
        // Destroy runs only if a manager still exists, since some tests destroy it themselves.
        if (CVodirNetManager::sVodirNetLoginManager != nullptr)
            CVodirNetManager::Destroy();
        mService.Stop();
        ClearKeychain();
        CVodirStrings::Get().RemoveSubstitution(CVodirNetManager::kSessionTokenSubstitution);
        GameLibRegistryFixture::TearDown();
    }

    static void ClearKeychain()
    {
        CVodirKeychain::GetDefaultKeychain()->Remove(CVodirNetManager::kKeychainService, NString());
        CVodirKeychain::GetDefaultKeychain()->Remove(CVodirNetManager::kTokenKeychainService, NString());
    }

    static std::string ModuleURLs(const std::string& base)
    {
        const char* names[] = {"achievements", "chat",  "friendship", "groups", "leaderboards", "matchmaking",
                               "storage",      "stats", "stun",       "turn",   "user-accounts"};
        std::string json = "{";
        for (const char* name : names)
            json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":\"" + base + "\"";
        return json + "}";
    }

    CVodirNetManager& Create()
    {
        CVodirNetConfig config;
        config.mEnvironment = 2;
        // The custom URL sends the manager's requests to the mock instead of a real environment.
        config.mCustomURL = NString(mService.GetURL());
        config.mLogFolder = Child("Logs");
        config.mLogFolder.CreateDirectory();
        config.mGameCode = "vodir-game";
        config.mLoginCode = "VODIR1";
        config.mDeliveryMethod = "AppStore";
        config.mGameVersion = "1.0.0";
        config.mCacheFolders[0] = Child("Cache");
        config.mCacheFolders[1] = Child("Saves");
        config.mCacheFolders[2] = Child("Avatars");
        // The callback reads mDeliveryValue each time it runs, so a test that clears the value
        // before Create leaves the manager no delivery to log in with.
        CVodirNetManager::Create([this] { return VodirNetDelivery_t{"AppStore", mDeliveryValue}; }, config);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_NE(CVodirNetManager::sVodirNetLoginManager, nullptr);
        return *CVodirNetManager::sVodirNetLoginManager;
    }

    // A restart: the keychain is kept, the manager and the online client are new.
    CVodirNetManager& Restart()
    {
        CVodirNetManager::Destroy();
        return Create();
    }

    // Requests to the path; for the token path only those of the given grant.
    size_t Count(const char* path, const char* grant = "password") const
    {
        size_t count = 0;
        // A request counts when its path matches and, for the token path only, its grant_type also
        // matches. For example, Count(kTokensPath, "refresh_token") skips password logins.
        for (const MockRequest& request : mService.GetRequests())
            if (request.path == path && (std::string(path) != kTokensPath || request.GetFormField("grant_type") == grant))
                count++;
        return count;
    }

    CVodirNetManager::Response LogIn(CVodirNetManager& manager, const char* password = nullptr)
    {
        // The account's own password is used by default. A test passes another one to make the
        // login fail.
        manager.SetCredentials(NString(mAccount.username), NString(password != nullptr ? password : mAccount.password.c_str()));
        CVodirNetManager::LoginListener listener(manager);
        // Login blocks until the attempt ends, which the timing checks rely on.
        return listener.Login();
    }

    static void StoreUnrevoked(const char* token)
    {
        // Saves a token under the token keychain service and account. The next manager finds it
        // there and revokes it before logging in.
        CVodirKeychain::GetDefaultKeychain()->Save(CVodirNetManager::kTokenKeychainService,
                                                   CVodirNetManager::kTokenKeychainAccount, token);
    }

    VodirNetMock::CMockOnlineService mService;
    MockAccount mAccount;
    NString mDeliveryValue = "receipt";
    // Kept so that TearDown can close a long poll a test leaves open.
    std::shared_ptr<VodirNetMock::MockLongPoll> mPoll;
};

TEST_F(NetManagerFixture, LoginWithoutTokenCredentialsOrDeliveryGivesUpAfterASecond)
{
    // With no delivery value, no stored token and no credentials, the login waits about a second.
    // It then gives up with a retryable failure, no message, and no password request.
    mDeliveryValue = NString();
    CVodirNetManager& manager = Create();
    CVodirNetManager::LoginListener listener(manager);
    const auto start = std::chrono::steady_clock::now();
    const CVodirNetManager::Response response = listener.Login();
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 3.0);
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.canRetry);
    EXPECT_EQ(response.message, NString());
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_FALSE(manager.GetSkipLoginNotice());
    EXPECT_EQ(Count(kTokensPath), 0u);
}

TEST_F(NetManagerFixture, SuccessfulLoginKeepsItsTokenProtectedAndEscapedForURLs)
{
    mService.SetRoute("POST", kTokensPath,
                      [this](const MockRequest&)
                      {
                          // The token holds '+' and '/' so that the URL escaping of the
                          // substitution shows.
                          return MockReply::JSON("{\"access_token\":\"ab+cd/ef\",\"refresh_token\":\"r\","
                                                 "\"nickname\":\"Mayor\",\"numeric_id\":4242,\"scope\":\"VODIR1\","
                                                 "\"ip_country\":\"GB\",\"server_time\":1700000000000,"
                                                 "\"module_urls\":" +
                                                 mAccount.moduleURLs + "}");
                      });
    CVodirNetManager& manager = Create();
    const CVodirNetManager::Response response = LogIn(manager);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.message, NString());
    EXPECT_EQ(CVodirNetManager::GetTokenFromRegistry(), "ab+cd/ef");
    // The raw token is kept as is. The substitution holds its percent-escaped form: '+' becomes
    // %2B and '/' becomes %2F.
    EXPECT_EQ(CVodirStrings::Get().GetSubstitutions()[CVodirNetManager::kSessionTokenSubstitution],
              "ab%2Bcd%2Fef");
    // Never in the registry, and the credentials' keychain item does not see it.
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(CVodirNetManager::kLoginKey, "UnrevokedToken", HKEY_CURRENT_USER));
    // Auto-login becomes possible only after StoreToKeychain saves the credentials.
    EXPECT_FALSE(CVodirNetManager::CanAutoLogin());
    EXPECT_TRUE(manager.StoreToKeychain());
    EXPECT_TRUE(CVodirNetManager::CanAutoLogin());
}

TEST_F(NetManagerFixture, CrashReportTextCarriesTheAccount)
{
    // Built from an empty dictionary, so the text below reflects only the manager's state.
    const CVodirInfo info{NDictionary()};
    EXPECT_FALSE(info.GenerateInfoString().Contains("Pellam Account")); // no login manager

    CVodirNetManager& manager = Create();
    // Once a manager exists, the account line reads "none attempted"; after a successful login it
    // names the user.
    EXPECT_TRUE(info.GenerateInfoString().Contains(" Pellam Account: <none attempted this run> (not logged in)\n"));
    ASSERT_TRUE(LogIn(manager).success);
    EXPECT_TRUE(info.GenerateInfoString().Contains(
        NString(" Pellam Account: ") + NString(mAccount.username) + " (logged in)\n"))
        << info.GenerateInfoString().GetUTF8();
}

TEST_F(NetManagerFixture, StoredTokenIsRevokedBeforeTheLogin)
{
    struct Case
    {
        int revokeStatus;
        const char* password;
        bool tokenKept;
    };
    const Case cases[] = {
        {200, nullptr, false}, // revoked, then a login that stores its own token
        {500, "wrong", true},  // the revoke fails: the token stays for a later revoke, the login still runs
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.revokeStatus);
        // Serves the accounts again, this time answering revokes with this case's status.
        mService.ServeAccounts(mAccount, c.revokeStatus);
        mService.ClearRequests();
        StoreUnrevoked("old-token");
        // The first case creates the manager. The second restarts it, so the stored token is found
        // again at start-up.
        CVodirNetManager& manager = CVodirNetManager::sVodirNetLoginManager != nullptr ? Restart() : Create();
        const CVodirNetManager::Response response = LogIn(manager, c.password);
        // Each run revokes exactly once and then makes one password login, whatever the revoke's
        // outcome.
        EXPECT_EQ(Count(kRevokePath), 1u);
        EXPECT_EQ(mService.GetRevokedTokens().back(), "old-token");
        EXPECT_EQ(Count(kTokensPath), 1u);
        EXPECT_EQ(response.success, !c.tokenKept);
        // After a failed revoke the old token stays stored. After a successful revoke, the login's
        // own token replaces it.
        EXPECT_EQ(CVodirNetManager::GetTokenFromRegistry() == "old-token", c.tokenKept);
    }
}

TEST_F(NetManagerFixture, PlainRegistryTokenIsTakenAndRemoved)
{
    // A token left as a plain registry value is also revoked at login and then deleted from the
    // registry.
    SetBrixRegistryString(CVodirNetManager::kLoginKey, "UnrevokedToken", "plain-token", HKEY_CURRENT_USER);
    CVodirNetManager& manager = Create();
    EXPECT_TRUE(LogIn(manager).success);
    EXPECT_EQ(mService.GetRevokedTokens(), std::vector<std::string>{"plain-token"});
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(CVodirNetManager::kLoginKey, "UnrevokedToken", HKEY_CURRENT_USER));
    EXPECT_NE(CVodirNetManager::GetTokenFromRegistry(), "plain-token");
}

TEST_F(NetManagerFixture, FailureTextsFollowTheErrorAndThePlayersLanguage)
{
    struct Case
    {
        VodirNetErr error;
        std::vector<std::pair<ISOLanguage, const char*>> texts;
        const char* userLanguage;
        NString expected;
        bool canRetry;
    };
    // Looks up the localised string table, so the expected texts match whatever the table holds.
    auto text = [](const char* key) { return CVodirStrings::Get().GetString(key); };
    // Server-supplied messages in two languages, one of them English.
    const std::vector<std::pair<ISOLanguage, const char*>> germanAndEnglish{{ISOLanguage(26), "Falsch"},
                                                                            {kISOLanguageEnglish, "Wrong"}};
    // Without server messages, each error has its own string, and only OldClientVersion forbids a
    // retry. With server messages, the player's language wins, English is the fallback (as for
    // "fr"), and even OldClientVersion allows a retry.
    const Case cases[] = {
        {kKNetErr_OldClientVersion, {}, "en", text("Startup.LoginSheetOldClientVersion"), false},
        {kKNetErr_InvalidLoginDetails, {}, "en", text("Startup.LoginSheetInvalidDetails"), true},
        {kKNetErr_HTTPServerError, {}, "en", text("Startup.LoginSheetServerError"), true},
        {kKNetErr_Unknown, {}, "en", text("Startup.LoginSheetConnectionError"), true},
        {kKNetErr_OldClientVersion, germanAndEnglish, "de", "Falsch", true},
        {kKNetErr_InvalidLoginDetails, germanAndEnglish, "fr", "Wrong", true},
    };
    // Saved so the test can restore the process's language list at the end.
    const std::vector<NString> savedLanguages = NLocale::GetPreferredLanguages();
    CVodirNetManager& manager = Create();
    CVodirNetManager::LoginListener listener(manager);
    // response refers into the listener, so each broadcast below writes into it. It is reset
    // first, so a stale value cannot pass a check.
    CVodirNetManager::Response& response = listener.Login(); // nothing to log in with: it gives up
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected.GetUTF8());
        NLocale::SetPreferredLanguages({NString(c.userLanguage)});
        VodirNetLogin_t record;
        record.mError = c.error;
        for (const auto& [language, message] : c.texts)
            record.mLocalisedMessages[language] = message;
        response = CVodirNetManager::Response();
        // Delivers a login result straight to the manager without any network request.
        manager.BroadcastMessage(CVodirNetManager::kMsgLogin, &record);
        EXPECT_FALSE(response.success);
        EXPECT_EQ(response.message, c.expected);
        EXPECT_EQ(response.canRetry, c.canRetry);
    }
    NLocale::SetPreferredLanguages(savedLanguages);
}

TEST_F(NetManagerFixture, LogoutWaitsAtMostTheGivenSeconds)
{
    CVodirNetManager& manager = Create();
    // Not logged in: back at once.
    auto start = std::chrono::steady_clock::now();
    manager.LogoutAndWait(2);
    EXPECT_LT(SecondsSince(start), 0.5);

    ASSERT_TRUE(LogIn(manager).success);
    // The long poll holds the revoke request open, so the logout can end only when its 2-second
    // limit runs out.
    mPoll = std::make_shared<VodirNetMock::MockLongPoll>();
    mService.SetLongPoll("POST", kRevokePath, mPoll);
    start = std::chrono::steady_clock::now();
    manager.LogoutAndWait(2);
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 2.0);
    EXPECT_LT(elapsed, 4.0);
    // The manager is idle again after the timeout, and the revoke request reached the mock exactly
    // once.
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_EQ(mPoll->GetArrived(), 1u);
}

TEST_F(NetManagerFixture, InvalidatedTokenIsDroppedAndRefreshed)
{
    CVodirNetManager& manager = Create();
    ASSERT_TRUE(LogIn(manager).success);
    const NString first = CVodirNetManager::GetTokenFromRegistry();
    ASSERT_TRUE(first.IsNotEmpty());
    const size_t before = Count(kTokensPath, "refresh_token");
    // The service refuses the token: the user service drops it and tells its listeners.
    CVodirNetService::Get<CVodirNetUser>()->MarkTokenAsInvalid();
    const auto start = std::chrono::steady_clock::now();
    // Until the refresh is done and its new token is in the registry.
    const auto refreshed = [&]
    {
        const NString token = CVodirNetManager::GetTokenFromRegistry();
        return Count(kTokensPath, "refresh_token") > before && !manager.IsBusy() && token.IsNotEmpty() && token != first;
    };
    // Pumps VodirNetCore::Update every 5 ms, for up to five seconds, until the refresh condition
    // holds.
    while (!refreshed() && SecondsSince(start) < 5)
    {
        VodirNetCore::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(Count(kTokensPath, "refresh_token"), before);
    EXPECT_NE(CVodirNetManager::GetTokenFromRegistry(), first);
    EXPECT_TRUE(CVodirNetManager::GetTokenFromRegistry().IsNotEmpty());
}

TEST_F(NetManagerFixture, CloudSavesSyncOnlyWithTheSwitchPresentAndOn)
{
    // The count is taken relative to the start, since other code may already hold activities.
    const uint32_t activities = CVodirProcess::GetHeldActivityCount();
    CVodirNetManager& manager = Create();
    EXPECT_EQ(CVodirProcess::GetHeldActivityCount(), activities + 1); // idle sleep held while it lives
    // Saves sync only when EnableCloudSaves exists and is true. An absent value and false both
    // mean no sync.
    EXPECT_FALSE(manager.ShouldSyncSaves());
    SetBrixRegistryBoolean(CVodirNetManager::kConfigKey, "EnableCloudSaves", false, HKEY_CURRENT_USER);
    EXPECT_FALSE(manager.ShouldSyncSaves());
    SetBrixRegistryBoolean(CVodirNetManager::kConfigKey, "EnableCloudSaves", true, HKEY_CURRENT_USER);
    EXPECT_TRUE(manager.ShouldSyncSaves());
    CVodirNetManager::Destroy();
    EXPECT_EQ(CVodirNetManager::sVodirNetLoginManager, nullptr);
    // Destroying the manager releases the activity it held.
    EXPECT_EQ(CVodirProcess::GetHeldActivityCount(), activities);
}
} // namespace NetManagerTests
