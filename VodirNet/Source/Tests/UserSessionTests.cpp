/*
 * Tests the user service's session life against the mock accounts service: password and
 * third-party login, token refresh, logout and revoke, avatar caching, endpoint publication and
 * connection events. The UserSession fixture installs sNow as the HTTP responders' clock before
 * starting the online fixture, points every module URL at the mock and registers EventLog.
 * EventLog keeps the codes of broadcast user events and the last revoked token. Tests start
 * requests through the VodirNetUser calls and wait for their callbacks with Await. Gated mock
 * replies hold an answer back so a test can act while a request is in flight, and
 * AwaitServiceCycles lets the service thread run whole cycles before a state is checked.
 * UserFacade runs without the fixture, before any Init.
 */
#include "VodirNetTestSupport.h"

#include "Core/CVodirNetCore.h"
#include "Http/CVodirNetHttpResponder_Base.h"
#include "Sockets/CVodirNetSockets.h"
#include "User/CLoginResponder.h"
#include "User/CUserAvatarResponder.h"
#include "User/CVodirNetUser.h"
#include "User/VodirNetUser.h"

#include "NFileUtilities.h"
#include "NListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace UserSessionTests
{
using namespace VodirNetTestSupport;
using VodirNetMock::MockAccount;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;

// The clock starts at 5000 and is set back to that in each SetUp; tests move it forward to pass
// waits without sleeping.
std::atomic<double> sNow{5000.0};
NTime FakeNow()
{
    return sNow.load();
}

// The user service's events in arrival order.
class EventLog : public NListener
{
  public:
    // Runs on whatever thread broadcasts, hence the lock around every member.
    void DoMessage(NBroadcastMsg code, const void* message) override
    {
        std::lock_guard hold(mLock);
        mCodes.push_back(uint32_t(code));
        // Only a revoke event with a VodirNetTokenRevoked_t payload sets the token, and each later
        // one overwrites it.
        if (code == kVodirNetMsgTokenRevoked && message != nullptr)
            if (const auto* revoked =
                    static_cast<const NVariant*>(message)->GetValue<VodirNetTokenRevoked_t>())
                mRevokedToken = revoked->mToken.GetStdString();
    }
    std::vector<uint32_t> Codes()
    {
        std::lock_guard hold(mLock);
        return mCodes;
    }
    bool Has(uint32_t code)
    {
        std::lock_guard hold(mLock);
        return std::find(mCodes.begin(), mCodes.end(), code) != mCodes.end();
    }
    void Clear()
    {
        std::lock_guard hold(mLock);
        // Only the codes are cleared; the last revoked token stays.
        mCodes.clear();
    }
    std::string RevokedToken()
    {
        std::lock_guard hold(mLock);
        return mRevokedToken;
    }

  private:
    std::mutex mLock;
    std::vector<uint32_t> mCodes;
    std::string mRevokedToken;
};

class UserSession : public OnlineFixture
{
  protected:
    void SetUp() override
    {
        // The clock is installed and reset before the base set-up, so responders created while it
        // runs read sNow; it is removed only after the base tear-down.
        CVodirNetHttpResponder_Base::SetClock(&FakeNow);
        sNow = 5000.0;
        OnlineFixture::SetUp();
        mAccount.moduleURLs = ModuleURLs(mService.GetURL());
        mService.ServeAccounts(mAccount);
        // The listener is removed in TearDown before the base tear-down runs.
        VodirNetUser::AddListener(&mEvents);
    }
    void TearDown() override
    {
        VodirNetUser::RemoveListener(&mEvents);
        OnlineFixture::TearDown();
        CVodirNetHttpResponder_Base::SetClock(nullptr);
    }

    // Each of the eleven module names maps to the mock's URL, so every module's traffic reaches
    // it.
    static std::string ModuleURLs(const std::string& base)
    {
        const char* names[] = {"achievements", "chat",  "friendship", "groups", "leaderboards", "matchmaking",
                               "storage",      "stats", "stun",       "turn",   "user-accounts"};
        std::string json = "{";
        for (const char* name : names)
            json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":\"" + base + "\"";
        return json + "}";
    }

    CVodirNetCore& Core() { return *CVodirNetService::Get<CVodirNetCore>(); }
    CVodirNetUser& User() { return *CVodirNetService::Get<CVodirNetUser>(); }

    std::optional<VodirNetLogin_t> LogIn(bool offline = false)
    {
        CVodirNetCallbackRef<VodirNetLogin_t> ref;
        // This uses EXPECT rather than ASSERT, so a refused start is recorded and the result is
        // still awaited.
        EXPECT_EQ(VodirNetUser::Login(&ref, NString(mAccount.username), NString(mAccount.password), offline,
                                      mDelivery),
                  kKNetErr_None);
        return Await(ref);
    }

    // Every later token request gets this reply.
    void AnswerTokens(const MockReply& reply)
    {
        // The reply is captured by value, so it outlives this call; every token POST from now on
        // gets it.
        mService.SetRoute("POST", "/user-accounts/v1/tokens", [reply](const MockRequest&) { return reply; });
    }

    // Matches on path alone, whatever the method.
    std::vector<MockRequest> RequestsTo(const std::string& path)
    {
        std::vector<MockRequest> found;
        for (const MockRequest& request : mService.GetRequests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // Returns once the service thread has run `count` whole cycles after the call.
    void AwaitServiceCycles(int count)
    {
        // Runs count + 1 round trips, because the first may be answered in a cycle already under
        // way, so only the later ones each span a whole cycle. A failed ASSERT returns from this
        // helper only.
        for (int i = 0; i <= count; ++i)
        {
            // The trigger's callback is delivered by the service thread, so its arrival marks that
            // thread passing this point.
            CVodirNetTrigger trigger = User().CreateTrigger<VodirNetCallSucceeded_t>();
            CVodirNetCallback<VodirNetCallSucceeded_t>* callback = trigger.GetCallback<VodirNetCallSucceeded_t>();
            CVodirNetService::TriggerCallback(trigger, VodirNetCallSucceeded_t());
            ASSERT_TRUE(Await(callback).has_value());
        }
    }

    MockAccount mAccount;
    // Sent as a form field named by the first part with the second as its value, for example
    // receipt=receipt-value-77.
    VodirNetDelivery_t mDelivery{"receipt", "receipt-value-77"};
    EventLog mEvents;
};

TEST_F(UserSession, PasswordLoginSendsTheFormAndInstallsTheModules)
{
    const std::optional<VodirNetLogin_t> login = LogIn();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->mError, kKNetErr_None);
    EXPECT_EQ(login->mNickname, "Mayor");
    EXPECT_EQ(login->mUserID.GetID(), 4242u);
    EXPECT_EQ(login->mToken, "access-1");
    // The scope is sent joined by a space and comes back split into its two words.
    EXPECT_EQ(login->mScope, (std::vector<NString>{"VODIR1", "AppStore"}));
    EXPECT_EQ(login->mCountry, "GB");
    EXPECT_EQ(login->mServerTime, mAccount.serverTime);

    const std::vector<MockRequest> sent = RequestsTo("/user-accounts/v1/tokens");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The token request carries no Authorization header; the credentials travel in the form.
    EXPECT_FALSE(sent[0].HasHeader("Authorization"));
    EXPECT_EQ(sent[0].GetHeader("Content-Type"), "application/x-www-form-urlencoded");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_version", "1.0.0"},     {"grant_type", "password"},   {"password", "secret-pw"},
        {"receipt", "receipt-value-77"}, {"scope", "VODIR1 AppStore"}, {"username", "mayor@example.com"}};
    EXPECT_EQ(sent[0].GetForm(), expected);

    // Every module URL the login reply listed is installed in the core.
    for (int module = 0; module < kModuleURLCount; ++module)
        EXPECT_EQ(Core().GetURL(ModuleURL_t(module)).GetStdString(), mService.GetURL()) << module;
    // The two messages are posted separately: either may be heard first.
    EXPECT_TRUE(WaitUntil([&] { return mEvents.Has(kVodirNetMsgReconnected); }));
    EXPECT_TRUE(WaitUntil([&] { return mEvents.Has(kVodirNetMsgLogin); }));
    EXPECT_TRUE(VodirNetUser::IsLoggedIn());
    EXPECT_EQ(VodirNetUser::GetID().GetID(), 4242u);
    const CVodirNetUserProfile profile = VodirNetUser::GetProfile();
    EXPECT_EQ(profile.mNickname, "Mayor");
    EXPECT_EQ(profile.mGame, "VODIR1");
    EXPECT_EQ(profile.mAvailability, kVodirNetAvailabilityOnline);

    // Secrets never reach the request log in the clear.
    const NString log = NFileUtilities::GetFileText(mConfig.mLogFolder.GetChild("user/login.txt"));
    EXPECT_TRUE(log.Contains("grant_type"));
    for (const char* secret : {"secret-pw", "receipt-value-77", "refresh-1", "access-1"})
        EXPECT_FALSE(log.Contains(secret)) << secret;
}

TEST_F(UserSession, ThirdPartyAndOfflineScopes)
{
    CVodirNetCallbackRef<VodirNetLogin_t> ref;
    // true asks for offline, which adds "offline" to the scope.
    ASSERT_EQ(VodirNetUser::LoginThirdParty(&ref, true, mDelivery), kKNetErr_None);
    ASSERT_TRUE(Await(ref).has_value());
    const std::vector<MockRequest> sent = RequestsTo("/user-accounts/v1/tokens");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetFormField("grant_type"), "third_party");
    EXPECT_EQ(sent[0].GetFormField("scope"), "VODIR1 AppStore offline");
    EXPECT_EQ(sent[0].GetFormField("receipt"), "receipt-value-77");
    // A third-party login sends an empty username.
    EXPECT_EQ(sent[0].GetFormField("username"), "");

    // A missing credential sends nothing.
    mService.ClearRequests();
    CVodirNetCallbackRef<VodirNetLogin_t> refused;
    // A delivery with an empty value is refused before any request, as is the empty password
    // below; both return Busy and set no callback.
    EXPECT_EQ(VodirNetUser::LoginThirdParty(&refused, false, VodirNetDelivery_t{"receipt", ""}),
              kKNetErr_Busy);
    EXPECT_EQ(VodirNetUser::Login(&refused, "mayor", "", false, mDelivery), kKNetErr_Busy);
    EXPECT_EQ(refused.GetCallback(), nullptr);
    EXPECT_TRUE(RequestsTo("/user-accounts/v1/tokens").empty()); // the avatar download may still arrive
}

TEST_F(UserSession, UnauthorizedDropsTheTokenAndRefreshLogsInAgain)
{
    ASSERT_TRUE(LogIn().has_value());
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Has(kVodirNetMsgReconnected); }));
    CVodirNetCallbackRef<VodirNetLogin_t> busy;
    // Refresh is refused while the session still holds its token.
    EXPECT_EQ(VodirNetUser::RefreshToken(&busy, mDelivery), kKNetErr_Busy);
    mEvents.Clear();

    // Any request answered 401 while logged in.
    mService.AddRoute("GET", "/users/4242/avatar.png", MockReply::JSON("{}", 401));
    CUserAvatarResponder avatar;
    avatar.Init("avatar.txt");
    CVodirNetCallbackRef<VodirNetAvatarDownloaded_t> avatarRef;
    // Download returns the callback, and the ref takes it so Await can wait on it.
    avatarRef.SetCallback(avatar.Download(&User(), CVodirNetUserID(4242)));
    ASSERT_NE(avatarRef.GetCallback(), nullptr);
    ASSERT_TRUE(Await(avatarRef).has_value());

    ASSERT_TRUE(WaitUntil([&] { return mEvents.Has(kVodirNetMsgDisconnected); }));
    // Other modules' own traffic may reconnect the session right after, and the login's own events may still
    // be on their way: only the order of the revoke and the disconnection is fixed.
    std::vector<uint32_t> codes;
    for (uint32_t code : mEvents.Codes())
        if ((code == kVodirNetMsgTokenRevoked || code == kVodirNetMsgDisconnected) && codes.size() < 2)
            codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{kVodirNetMsgTokenRevoked, kVodirNetMsgDisconnected}));
    // The revoke event carries the dropped access token.
    EXPECT_EQ(mEvents.RevokedToken(), "access-1");
    EXPECT_FALSE(VodirNetUser::IsLoggedIn());
    // A dropped token is not a logout: the session is neither logged in nor offline, which leaves
    // refresh open.
    EXPECT_FALSE(VodirNetUser::IsOffline());

    CVodirNetCallbackRef<VodirNetLogin_t> ref;
    ASSERT_EQ(VodirNetUser::RefreshToken(&ref, mDelivery), kKNetErr_None);
    const std::optional<VodirNetLogin_t> refreshed = Await(ref);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->mError, kKNetErr_None);
    // The mock hands out its next access token for the refresh.
    EXPECT_EQ(refreshed->mToken, "access-2");
    const std::vector<MockRequest> sent = RequestsTo("/user-accounts/v1/tokens");
    ASSERT_EQ(sent.size(), 2u);
    // The second token request is the refresh, and it sends the refresh token from the first
    // login.
    EXPECT_EQ(sent[1].GetFormField("grant_type"), "refresh_token");
    EXPECT_EQ(sent[1].GetFormField("refresh_token"), "refresh-1");
    EXPECT_TRUE(VodirNetUser::IsLoggedIn());
}

TEST_F(UserSession, SuccessRepliesWithoutAUserAreInvalid)
{
    // numeric_id 0 names no user, so this otherwise complete reply is refused.
    AnswerTokens(MockReply::JSON("{\"access_token\":\"t\",\"nickname\":\"n\",\"numeric_id\":0,"
                                 "\"refresh_token\":\"r\",\"scope\":\"a b\",\"subscribed_file_ids\":7,"
                                 "\"module_urls\":{\"chat\":\"http://chat.invalid\"}}"));
    std::optional<VodirNetLogin_t> login = LogIn();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->mError, kKNetErr_HTTPInvalidResponse);
    EXPECT_TRUE(login->mNickname.IsEmpty());
    EXPECT_TRUE(login->mToken.IsEmpty());
    // The refused reply's refresh token and scope are still reported.
    EXPECT_EQ(login->mRefreshToken, "r");
    EXPECT_EQ(login->mScope.size(), 2u);
    // subscribed_file_ids is not an array, so no ids are read.
    EXPECT_TRUE(login->mSubscribedFileIDs.empty());
    // module_urls is applied although the login fails: chat gets the given URL, and storage,
    // absent from the reply, is empty.
    EXPECT_EQ(Core().GetURL(kModuleURLChat), "http://chat.invalid");
    EXPECT_TRUE(Core().GetURL(kModuleURLStorage).IsEmpty());
    EXPECT_FALSE(VodirNetUser::IsLoggedIn());

    // A body that is not a dictionary leaves the module URLs alone.
    AnswerTokens(MockReply::JSON("[1,2]"));
    login = LogIn();
    ASSERT_TRUE(login.has_value());
    // A body that is not a dictionary gives Unknown rather than HTTPInvalidResponse.
    EXPECT_EQ(login->mError, kKNetErr_Unknown);
    EXPECT_EQ(Core().GetURL(kModuleURLChat), "http://chat.invalid");
}

TEST_F(UserSession, RefusedLoginsMapTheirErrors)
{
    struct Case
    {
        const char* body;
        VodirNetErr expected;
    };
    // The error field picks the family. Under invalid_grant, additional_error refines it: an empty
    // or missing one gives InvalidLoginDetails and an unknown one HTTPServerError. invalid_scope
    // ignores additional_error. Any other error, or a body that is not JSON, gives
    // HTTPServerError.
    const Case cases[] = {
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"\"}", kKNetErr_InvalidLoginDetails},
        {"{\"error\":\"invalid_grant\"}", kKNetErr_InvalidLoginDetails},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"unconfirmed_account\"}",
         kKNetErr_UnconfirmedAccount},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"already_signed_in\"}",
         kKNetErr_AlreadyLoggedIn},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"old_client_version\"}",
         kKNetErr_OldClientVersion},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"short_password\"}", kKNetErr_PasswordTooShort},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"email_invalid\"}", kKNetErr_InvalidEmail},
        {"{\"error\":\"invalid_grant\",\"additional_error\":\"what\"}", kKNetErr_HTTPServerError},
        {"{\"error\":\"invalid_scope\",\"additional_error\":\"short_password\"}", kKNetErr_InvalidLoginScope},
        {"{\"error\":\"nope\"}", kKNetErr_HTTPServerError},
        {"not json", kKNetErr_HTTPServerError},
    };
    for (const Case& test : cases)
    {
        // Each case replaces the route, so every login meets that case's reply with status 400.
        AnswerTokens(MockReply::JSON(test.body, 400));
        const std::optional<VodirNetLogin_t> login = LogIn();
        ASSERT_TRUE(login.has_value()) << test.body;
        EXPECT_EQ(login->mError, test.expected) << test.body;
        EXPECT_TRUE(login->mToken.IsEmpty());
    }

    AnswerTokens(MockReply::JSON(
        "{\"error\":\"invalid_grant\",\"localised_message\":{\"fr\":\"Non\",\"zz\":\"?\"}}", 400));
    const std::optional<VodirNetLogin_t> login = LogIn();
    ASSERT_TRUE(login.has_value());
    // Of the two localised messages, only the "fr" one is kept.
    ASSERT_EQ(login->mLocalisedMessages.size(), 1u);
    EXPECT_EQ(login->mLocalisedMessages.begin()->second, "Non");
}

TEST_F(UserSession, LogoutRevokesAndEndsTheSessionEvenWhenTheRevokeFails)
{
    // The accounts service answers the revoke with 500 here.
    mService.ServeAccounts(mAccount, 500);
    ASSERT_TRUE(LogIn().has_value());
    ASSERT_TRUE(VodirNetUser::IsLoggedIn());

    CVodirNetCallbackRef<VodirNetLogout_t> ref;
    ASSERT_EQ(VodirNetUser::Logout(&ref, false), kKNetErr_None);
    const std::optional<VodirNetLogout_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_HTTPServerError);
    // The result still names the token the logout tried to revoke.
    EXPECT_EQ(result->mToken, "access-1");
    const std::vector<MockRequest> sent = RequestsTo("/user-accounts/v1/revoke");
    ASSERT_EQ(sent.size(), 1u);
    // The revoke form holds just the token, and no Authorization header is sent.
    EXPECT_EQ(sent[0].GetForm(), (std::vector<std::pair<std::string, std::string>>{{"token", "access-1"}}));
    EXPECT_FALSE(sent[0].HasHeader("Authorization"));
    EXPECT_FALSE(VodirNetUser::IsLoggedIn());
    // The session ends despite the 500 and reads as logged out and offline.
    EXPECT_TRUE(VodirNetUser::IsOffline());
    EXPECT_FALSE(
        NFileUtilities::GetFileText(mConfig.mLogFolder.GetChild("user/logout.txt")).Contains("access-1"));

    // Logged out: nothing to revoke.
    CVodirNetCallbackRef<VodirNetLogout_t> again;
    // After logout no token is left, so a second logout is refused.
    EXPECT_EQ(VodirNetUser::Logout(&again, false), kKNetErr_Busy);
}

TEST_F(UserSession, LogoutEndsTheSessionWhateverTheServerAnswers)
{
    struct Case
    {
        const char* what;
        int status; // 0: the service no longer answers
        VodirNetErr expected;
    };
    // "no answer" must stay last: it stops the mock, so a later case's login would find no
    // service.
    const Case cases[] = {
        {"revoked", 200, kKNetErr_None},
        {"refused", 401, kKNetErr_HTTPUnauthorized},
        {"server error", 500, kKNetErr_HTTPServerError},
        {"no answer", 0, kKNetErr_TimeOut},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Sets the status the revoke will be answered with, while the login itself is served as
        // usual.
        mService.ServeAccounts(mAccount, test.status);
        const std::optional<VodirNetLogin_t> login = LogIn();
        ASSERT_TRUE(login.has_value());
        ASSERT_TRUE(VodirNetUser::IsLoggedIn());
        mEvents.Clear();
        if (test.status == 0)
            mService.Stop();

        CVodirNetCallbackRef<VodirNetLogout_t> ref;
        ASSERT_EQ(VodirNetUser::Logout(&ref, false), kKNetErr_None);
        const std::optional<VodirNetLogout_t> result = Await(ref);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mError, test.expected);
        EXPECT_EQ(result->mToken, login->mToken);
        EXPECT_FALSE(VodirNetUser::IsLoggedIn());
        EXPECT_TRUE(VodirNetUser::IsOffline());
        // The user id is cleared along with the session.
        EXPECT_EQ(VodirNetUser::GetID().GetID(), 0u);
        // The refresh token went with the session: nothing can log it in again silently.
        CVodirNetCallbackRef<VodirNetLogin_t> refresh;
        EXPECT_EQ(VodirNetUser::RefreshToken(&refresh, mDelivery), kKNetErr_Busy);
        // A refused revoke does not read as a refused session token.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_FALSE(mEvents.Has(kVodirNetMsgTokenRevoked));
    }
}

TEST_F(UserSession, ATokenDroppedDuringTheLogoutStillEndsTheSession)
{
    ASSERT_TRUE(LogIn().has_value());
    // The gate holds this 401 until the test opens it, keeping the logout in flight.
    MockReply held = MockReply::JSON("{}", 401);
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    mService.SetRoute("POST", "/user-accounts/v1/revoke", [held](const MockRequest&) { return held; });

    CVodirNetCallbackRef<VodirNetLogout_t> ref;
    ASSERT_EQ(VodirNetUser::Logout(&ref, false), kKNetErr_None);
    // Another request is refused meanwhile: the service drops the token before the logout's result arrives.
    User().MarkTokenAsInvalid();
    ASSERT_TRUE(WaitUntil([] { return !VodirNetUser::IsLoggedIn(); }));
    CVodirNetCallbackRef<VodirNetLogin_t> refresh;
    // With a logout pending, refresh is refused even though the token was dropped.
    EXPECT_EQ(VodirNetUser::RefreshToken(&refresh, mDelivery), kKNetErr_Busy);

    held.gate->Open();
    const std::optional<VodirNetLogout_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mToken, "access-1");
    // The logout still ends in offline although the token was already gone.
    EXPECT_TRUE(WaitUntil([] { return VodirNetUser::IsOffline(); }));
    EXPECT_EQ(VodirNetUser::RefreshToken(&refresh, mDelivery), kKNetErr_Busy);
}

TEST_F(UserSession, LogoutAfterTheTokenWasDroppedEndsTheSessionWithoutARequest)
{
    ASSERT_TRUE(LogIn().has_value());
    // Drops the token as a 401 would, leaving the session neither logged in nor offline.
    User().MarkTokenAsInvalid();
    ASSERT_TRUE(WaitUntil([] { return !VodirNetUser::IsLoggedIn(); }));
    ASSERT_FALSE(VodirNetUser::IsOffline());

    CVodirNetCallbackRef<VodirNetLogout_t> ref;
    ASSERT_EQ(VodirNetUser::Logout(&ref, false), kKNetErr_None);
    const std::optional<VodirNetLogout_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    // With no token to revoke, no request is sent and the logout succeeds at once.
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_TRUE(VodirNetUser::IsOffline());
    EXPECT_TRUE(RequestsTo("/user-accounts/v1/revoke").empty());
    CVodirNetCallbackRef<VodirNetLogin_t> refresh;
    EXPECT_EQ(VodirNetUser::RefreshToken(&refresh, mDelivery), kKNetErr_Busy);
}

TEST_F(UserSession, ARefreshThatReturnsAfterTheLogoutDoesNotLogIn)
{
    ASSERT_TRUE(LogIn().has_value());
    User().MarkTokenAsInvalid();
    ASSERT_TRUE(WaitUntil([] { return !VodirNetUser::IsLoggedIn(); }));
    // A valid login reply, held by the gate so the refresh is still in flight when the logout
    // runs.
    MockReply held = MockReply::JSON("{\"access_token\":\"late\",\"nickname\":\"Mayor\",\"numeric_id\":4242}");
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    AnswerTokens(held);
    CVodirNetCallbackRef<VodirNetLogin_t> refresh;
    ASSERT_EQ(VodirNetUser::RefreshToken(&refresh, mDelivery), kKNetErr_None);

    CVodirNetCallbackRef<VodirNetLogout_t> logout;
    ASSERT_EQ(VodirNetUser::Logout(&logout, false), kKNetErr_None);
    // The logout finishes first while the refresh reply is still held.
    ASSERT_TRUE(Await(logout).has_value());
    EXPECT_TRUE(VodirNetUser::IsOffline());
    // The log is cleared so the check below sees only events after the refresh reply.
    mEvents.Clear();

    held.gate->Open();
    ASSERT_TRUE(Await(refresh).has_value());
    // The late reply does not bring back a session that the logout ended.
    EXPECT_FALSE(VodirNetUser::IsLoggedIn());
    EXPECT_TRUE(VodirNetUser::IsOffline());
    // The token it brought is revoked rather than left valid.
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<std::string> revoked = mService.GetRevokedTokens();
        return std::find(revoked.begin(), revoked.end(), "late") != revoked.end();
    }));
    // No login event reaches listeners.
    EXPECT_FALSE(mEvents.Has(kVodirNetMsgLogin));
}

TEST_F(UserSession, RepliesUnfitForAHeaderOrAnIdFailTheLogin)
{
    // This tail is appended to each case head, so only the access token or numeric_id varies.
    const std::string rest = ",\"nickname\":\"Mayor\",\"refresh_token\":\"r\"";
    // Tokens holding CR LF, a control character or a tab are refused. So are ids that are above
    // 4294967295, given as text, negative, fractional or far out of range. Each case gives
    // HTTPInvalidResponse with an empty token and id 0.
    const char* cases[] = {
        "{\"access_token\":\"tok\\r\\nX-Injected: 1\",\"numeric_id\":4242",
        "{\"access_token\":\"tok\\u0001\",\"numeric_id\":4242",
        "{\"access_token\":\"tok\\t\",\"numeric_id\":4242",
        "{\"access_token\":\"tok\",\"numeric_id\":4294967338",
        "{\"access_token\":\"tok\",\"numeric_id\":\"4294967338\"",
        "{\"access_token\":\"tok\",\"numeric_id\":-4242",
        "{\"access_token\":\"tok\",\"numeric_id\":4242.5",
        "{\"access_token\":\"tok\",\"numeric_id\":1e300",
    };
    for (const char* head : cases)
    {
        AnswerTokens(MockReply::JSON(head + rest + "}"));
        const std::optional<VodirNetLogin_t> login = LogIn();
        ASSERT_TRUE(login.has_value()) << head;
        EXPECT_EQ(login->mError, kKNetErr_HTTPInvalidResponse) << head;
        EXPECT_TRUE(login->mToken.IsEmpty()) << head;
        EXPECT_EQ(login->mUserID.GetID(), 0u) << head;
        EXPECT_FALSE(VodirNetUser::IsLoggedIn()) << head;
    }
    // The CR LF token never became a header of any request.
    for (const MockRequest& request : mService.GetRequests())
        EXPECT_FALSE(request.HasHeader("X-Injected")) << request.path;

    // The largest id still fits; file ids that name no file are left out.
    AnswerTokens(MockReply::JSON("{\"access_token\":\"tok\",\"numeric_id\":4294967295" + rest +
                                 ",\"subscribed_file_ids\":[7,-1,18446744073709551615,4.5,\"x\",9007199254740993,"
                                 "\"12\",9.0]}"));
    const std::optional<VodirNetLogin_t> login = LogIn();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->mError, kKNetErr_None);
    EXPECT_EQ(login->mUserID.GetID(), 4294967295u);
    EXPECT_EQ(login->mSubscribedFileIDs, (std::vector<uint64_t>{7, 9007199254740993ull, 12, 9}));
}

TEST_F(UserSession, TheReconnectProbeIsAFriendListDownload)
{
    // Both the login and the probe download this list.
    mService.ServeFriendship(4242, VodirNetMock::MockFriendship());
    ASSERT_TRUE(LogIn().has_value());
    // The login downloads the list once by itself: let that one arrive first.
    for (int i = 0; i < 200 && RequestsTo("/friendships/4242.xml").empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t before = RequestsTo("/friendships/4242.xml").size();
    ASSERT_EQ(before, 1u);
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
    // AttemptToReconnect sends exactly one more friend-list download and reports its result.
    ASSERT_EQ(VodirNetUser::AttemptToReconnect(&ref), kKNetErr_None);
    const std::optional<VodirNetCallSucceeded_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_EQ(RequestsTo("/friendships/4242.xml").size(), before + 1);
}

TEST_F(UserSession, RevokingAnotherTokenLeavesTheSession)
{
    ASSERT_TRUE(LogIn().has_value());
    CVodirNetCallbackRef<VodirNetTokenRevoked_t> ref;
    ASSERT_EQ(VodirNetUser::Revoke(&ref, "old-token"), kKNetErr_None);
    const std::optional<VodirNetTokenRevoked_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_EQ(result->mToken, "old-token");
    // Only the named token reaches the revoke endpoint, and the session stays logged in.
    EXPECT_EQ(mService.GetRevokedTokens(), (std::vector<std::string>{"old-token"}));
    EXPECT_TRUE(VodirNetUser::IsLoggedIn());

    CVodirNetCallbackRef<VodirNetTokenRevoked_t> empty;
    // An empty token is refused without a request.
    EXPECT_EQ(VodirNetUser::Revoke(&empty, ""), kKNetErr_Busy);

    // The session's own token goes through the logout.
    CVodirNetCallbackRef<VodirNetTokenRevoked_t> own;
    ASSERT_EQ(VodirNetUser::Revoke(&own, VodirNetUser::GetToken()), kKNetErr_None);
    ASSERT_TRUE(Await(own).has_value());
    EXPECT_TRUE(WaitUntil([] { return VodirNetUser::IsOffline(); }));
}

TEST_F(UserSession, ASecondPendingLoginIsBusy)
{
    // A refusal held by the gate keeps the first login pending.
    MockReply held = MockReply::JSON("{\"error\":\"invalid_grant\"}", 400);
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    AnswerTokens(held);
    CVodirNetCallbackRef<VodirNetLogin_t> first;
    ASSERT_EQ(VodirNetUser::Login(&first, "a", "b", false, mDelivery), kKNetErr_None);
    CVodirNetCallbackRef<VodirNetLogin_t> second;
    // While the first login is pending, the second is refused and sets no callback.
    EXPECT_EQ(VodirNetUser::Login(&second, "a", "b", false, mDelivery), kKNetErr_Busy);
    EXPECT_EQ(second.GetCallback(), nullptr);
    held.gate->Open();
    const std::optional<VodirNetLogin_t> result = Await(first);
    ASSERT_TRUE(result.has_value());
    // Once released, the first login gets the invalid_grant mapping.
    EXPECT_EQ(result->mError, kKNetErr_InvalidLoginDetails);

    // A null ref still reaches the service and the listeners.
    mService.ServeAccounts(mAccount);
    mEvents.Clear();
    EXPECT_EQ(VodirNetUser::Login(nullptr, NString(mAccount.username), NString(mAccount.password), false,
                                  mDelivery),
              kKNetErr_None);
    EXPECT_TRUE(WaitUntil([] { return VodirNetUser::IsLoggedIn(); }));
    EXPECT_TRUE(WaitUntil([&] { return mEvents.Has(kVodirNetMsgLogin); }));
}

TEST_F(UserSession, AvatarsAreCachedByTheirEntityTag)
{
    // Id 0 has no subpath, and its file is the cache folder at index 2 itself; other ids go under
    // avatars/<id>.
    EXPECT_EQ(CVodirNetUser::GetAvatarSubpath(CVodirNetUserID(0)), "");
    EXPECT_EQ(CVodirNetUser::GetAvatarSubpath(CVodirNetUserID(12)), "avatars/12");
    EXPECT_EQ(CVodirNetUser::GetAvatarFile(CVodirNetUserID(0)).GetPath(), mConfig.mCacheFolders[2].GetPath());

    ASSERT_TRUE(LogIn().has_value());
    // The mock serves the avatar bytes with an entity tag.
    mService.SetAvatar(77, "PNG-bytes", "\"v1\"");
    CUserAvatarResponder avatar;
    avatar.Init("avatar.txt");
    // Id 0 starts no download.
    EXPECT_EQ(avatar.Download(&User(), CVodirNetUserID(0)), nullptr);

    for (int round = 0; round < 2; ++round)
    {
        CVodirNetCallbackRef<VodirNetAvatarDownloaded_t> ref;
        ref.SetCallback(avatar.Download(&User(), CVodirNetUserID(77)));
        ASSERT_NE(ref.GetCallback(), nullptr);
        if (round == 0)
        {
            // A second download for the same user while the first still runs returns null.
            EXPECT_EQ(avatar.Download(&User(), CVodirNetUserID(77)), nullptr); // still pending
        }
        const std::optional<VodirNetAvatarDownloaded_t> result = Await(ref);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mError, kKNetErr_None);
        EXPECT_EQ(result->mUserID.GetID(), 77u);
        const NFile file = CVodirNetUser::GetAvatarFile(CVodirNetUserID(77));
        // Both rounds leave the same bytes in the cache file.
        EXPECT_EQ(NFileUtilities::GetFileText(file), "PNG-bytes");
    }
    const std::vector<MockRequest> sent = RequestsTo("/users/77/avatar.png");
    ASSERT_EQ(sent.size(), 2u);
    // The first request carries the session's bearer token, and the second sends the first reply's
    // entity tag in If-None-Match.
    EXPECT_EQ(sent[0].GetHeader("Authorization"), "Bearer access-1");
    EXPECT_EQ(sent[1].GetHeader("If-None-Match"), "\"v1\"");
}

TEST_F(UserSession, EndpointPublicationSendsOneFieldPerAddress)
{
    ASSERT_TRUE(LogIn().has_value());
    // UpdateInfo is refused while disconnected, so the test waits for the connection first.
    ASSERT_TRUE(WaitUntil([&] { return !User().IsDisconnected(); }));
    mService.ServeEndpoints(4242);
    CVodirNetUserAddress address;
    CVodirNetIPAddr endpoint;
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("10.0.0.1:27015", endpoint));
    address.mAddresses.push_back(endpoint);

    CHostInfoResponder host;
    host.Init("hostinfo.txt");
    // Nothing is sent until the address is marked valid.
    EXPECT_EQ(host.UpdateInfo(&User(), address), nullptr); // not valid yet
    address.mValid = true;
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
    ref.SetCallback(host.UpdateInfo(&User(), address));
    ASSERT_NE(ref.GetCallback(), nullptr);
    const std::optional<VodirNetCallSucceeded_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_EQ(mService.GetPublishedEndpoints(4242), (std::vector<std::string>{"10.0.0.1:27015"}));
    // Each address is sent as one URL-encoded form field, so the colon becomes %3A.
    EXPECT_EQ(RequestsTo("/users/4242/endpoints").at(0).body, "address=10.0.0.1%3A27015");

    // Refused while the session counts as disconnected.
    User().NotifyDisconnect("test");
    EXPECT_EQ(host.UpdateInfo(&User(), address), nullptr);
}

TEST_F(UserSession, ConnectionEventsAreRaisedOncePerChange)
{
    // Before login the service starts offline, logged out and disconnected.
    EXPECT_TRUE(User().IsOffline());
    EXPECT_FALSE(User().IsLoggedIn());
    EXPECT_TRUE(User().IsDisconnected());
    // Each state is notified twice, and only the first notice of each raises an event.
    User().NotifyReconnect(false);
    User().NotifyReconnect(false);
    User().NotifyDisconnect("one");
    User().NotifyDisconnect("two");
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Codes().size() >= 2; }));
    // The extra cycles give any duplicate event time to arrive before the exact list is checked.
    AwaitServiceCycles(2);
    EXPECT_EQ(mEvents.Codes(), (std::vector<uint32_t>{kVodirNetMsgReconnected, kVodirNetMsgDisconnected}));
}

TEST_F(UserSession, AFailedRefreshLeavesTheSessionOffline)
{
    ASSERT_TRUE(LogIn().has_value());
    User().MarkTokenAsInvalid();
    ASSERT_TRUE(WaitUntil([] { return !VodirNetUser::IsLoggedIn(); }));
    EXPECT_FALSE(VodirNetUser::IsOffline());
    // The mock refuses the refresh with invalid_grant.
    AnswerTokens(MockReply::JSON("{\"error\":\"invalid_grant\"}", 400));
    CVodirNetCallbackRef<VodirNetLogin_t> ref;
    ASSERT_EQ(VodirNetUser::RefreshToken(&ref, mDelivery), kKNetErr_None);
    const std::optional<VodirNetLogin_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_InvalidLoginDetails);
    // A failed refresh ends in offline, as a logout does, and leaves no refresh token for another
    // try.
    EXPECT_TRUE(VodirNetUser::IsOffline());
    CVodirNetCallbackRef<VodirNetLogin_t> again;
    EXPECT_EQ(VodirNetUser::RefreshToken(&again, mDelivery), kKNetErr_Busy);
}

TEST_F(UserSession, OnlyTheOwnNicknameChanges)
{
    ASSERT_TRUE(LogIn().has_value());
    struct Case
    {
        VodirNetErr error;
        uint32_t user;
        const char* nickname;
        const char* expected;
    };
    // A rename for another user, an empty nickname or a rename carrying an error each leave
    // "Mayor"; only a successful rename of 4242 with text changes it.
    const Case cases[] = {
        {kKNetErr_None, 99, "Other", "Mayor"},
        {kKNetErr_None, 4242, "", "Mayor"},
        {kKNetErr_Unknown, 4242, "Failed", "Mayor"},
        {kKNetErr_None, 4242, "Governor", "Governor"},
    };
    for (const Case& test : cases)
    {
        NicknameUpdated_t renamed;
        renamed.mError = test.error;
        renamed.mUserID = CVodirNetUserID(test.user);
        renamed.mNickname = test.nickname;
        // The rename is delivered straight to DoMessage as the internal message the service reacts
        // to.
        User().DoMessage(kVodirNetMsgInternal, NVariant(renamed), NDictionary());
        EXPECT_EQ(User().GetNickname(), test.expected) << test.nickname;
    }
}

TEST_F(UserSession, PeerPlayOffPublishesNothing)
{
    ASSERT_TRUE(LogIn().has_value());
    // A minute ahead plus three cycles gives any endpoint work time to start; with the fixture's
    // config, none does.
    sNow = sNow + 60.0;
    AwaitServiceCycles(3);
    EXPECT_EQ(User().GetEndpointState(), 0);
    EXPECT_TRUE(RequestsTo("/users/4242/endpoints").empty());
}

// A failed STUN probe waits 5 seconds from its end, however long it ran.
TEST_F(UserSession, AFailedEndpointProbeWaitsFromItsEnd)
{
    // Restarts the core so the change that allows peer play takes effect.
    VodirNetCore::Shutdown();
    mConfig.mAllowP2P = true;
    ASSERT_TRUE(VodirNetCore::Init(mConfig));
    // The listener is registered again so mEvents hears the restarted service.
    VodirNetUser::AddListener(&mEvents);
    std::atomic<int> probes{0};
    // Each family's probe asks for the server; both run 100 s and find none.
    CVodirNetService::Get<CVodirNetSockets>()->GetSocketThread().SetSTUNURL(
        [&probes]
        {
            // Each call counts a probe and moves the clock 100 s, so a wait counted from a probe's
            // start would already be over when the probe ends.
            ++probes;
            sNow = sNow + 100.0;
            return NString();
        });
    ASSERT_TRUE(LogIn().has_value());
    // Two probes, one per family, are followed by the endpoint state back at 0.
    ASSERT_TRUE(WaitUntil([&] { return probes.load() == 2 && User().GetEndpointState() == 0; }));
    AwaitServiceCycles(3);
    // Still two after three cycles: 200 s passed during the probes, yet no retry came, so the 5 s
    // wait began at their end.
    EXPECT_EQ(probes.load(), 2);
    EXPECT_EQ(User().GetEndpointState(), 0);
    // 6 s is past the 5 s wait, so both families probe again.
    sNow = sNow + 6.0;
    EXPECT_TRUE(WaitUntil([&] { return probes.load() >= 4; }));
    // Shuts down while the probe hook, which captures probes by reference, can still reach that
    // counter.
    VodirNetCore::Shutdown();
}

// Runs with no fixture, so the core is not initialised: every request returns Unknown and the
// queries give a neutral profile.
TEST(UserFacade, AnswersNeutrallyBeforeInit)
{
    CVodirNetCallbackRef<VodirNetLogin_t> ref;
    EXPECT_EQ(VodirNetUser::Login(&ref, "a", "b", false, VodirNetDelivery_t{"k", "v"}), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetUser::RefreshToken(&ref, VodirNetDelivery_t{"k", "v"}), kKNetErr_Unknown);
    CVodirNetCallbackRef<VodirNetLogout_t> logout;
    EXPECT_EQ(VodirNetUser::Logout(&logout, false), kKNetErr_Unknown);
    CVodirNetCallbackRef<VodirNetTokenRevoked_t> revoke;
    EXPECT_EQ(VodirNetUser::Revoke(&revoke, "t"), kKNetErr_Unknown);
    EXPECT_FALSE(VodirNetUser::IsLoggedIn());
    // IsOffline is false here even though the profile's availability reads offline.
    EXPECT_FALSE(VodirNetUser::IsOffline());
    EXPECT_EQ(VodirNetUser::GetID().GetID(), 0u);
    EXPECT_TRUE(VodirNetUser::GetToken().IsEmpty());
    const CVodirNetUserProfile profile = VodirNetUser::GetProfile();
    EXPECT_EQ(profile.mUserID.GetID(), 0u);
    EXPECT_EQ(profile.mLobby.GetType(), kVodirNetIDLobby);
    EXPECT_EQ(profile.mAvailability, kVodirNetAvailabilityOffline);
    EXPECT_FALSE(profile.mChatEnabled);
}
} // namespace UserSessionTests
