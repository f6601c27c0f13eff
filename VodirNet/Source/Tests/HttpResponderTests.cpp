/*
 * Exercises an HTTP responder base through a small subclass, TestRequest, whose OnSuccess records
 * status and body into TestReply_t. The fixture routes canned replies through the mock service
 * `mService` and can log a token in through the user service. It swaps in a fake clock on SetUp
 * and removes it on TearDown. Most tests run a request, bind a callback with RunAndWait and check
 * the delivered error code, the headers the server saw, the ETag cache files or the user service's
 * state. A few call the static mapping helpers directly without a server.
 */
#include "VodirNetTestSupport.h"

#include "Core/CVodirNetCore.h"
#include "Http/CResponderList.h"
#include "Http/CVodirNetHTTPUtil.h"
#include "Http/CVodirNetHttpResponder.h"
#include "User/CVodirNetUser.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace HttpResponderTests
{
using namespace VodirNetTestSupport;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;

// Result handed to bound callbacks: failures arrive as a non-None mError set by the base, while
// OnSuccess fills status and body.
struct TestReply_t
{
    static constexpr uint32_t kMessageCode = 0x4B4E07D0;
    VodirNetErr mError = kKNetErr_None;
    uint32_t mStatus = 0;
    std::string mBody;
};

// A request that keeps the status and body of a successful reply.
class TestRequest : public CVodirNetHttpResponder<TestReply_t>
{
  public:
    TestRequest(const NString& path, HTTPMethod method = kHTTPMethodGET, bool useCache = true)
        : CVodirNetHttpResponder<TestReply_t>(path, kModuleURLServer, method, useCache)
    {
    }

  protected:
    // Copies by byte count, so the body needs no terminator and embedded zero bytes survive; on a
    // 304 the body seen here is the cached copy, as the revalidation test checks.
    void OnSuccess(const MsgHTTPComplete& reply, TestReply_t& result) override
    {
        result.mError = kKNetErr_None;
        result.mStatus = reply.statusCode;
        result.mBody.assign(reinterpret_cast<const char*>(reply.body.GetData()), reply.body.GetSize());
    }
};

// Seconds on the fake clock, atomic so the test's stores and the responder's reads do not race.
std::atomic<double> sNow{1000.0};
NTime FakeNow()
{
    return sNow.load();
}

class HttpResponder : public OnlineFixture
{
  protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        // The clock is installed before the time is reset so every request in a test reads the
        // fake value from its start.
        CVodirNetHttpResponder_Base::SetClock(&FakeNow);
        sNow = 1000.0;
    }
    void TearDown() override
    {
        // The clock is cleared before the base fixture tears down the services that may still hold
        // requests.
        CVodirNetHttpResponder_Base::SetClock(nullptr);
        OnlineFixture::TearDown();
    }

    CVodirNetUser& User() { return *CVodirNetService::Get<CVodirNetUser>(); }
    // After this, requests that send the token carry "Bearer <token>" until the user service drops
    // it.
    void LogIn(const char* token)
    {
        VodirNetLogin_t login;
        login.mToken = token;
        login.mRefreshToken = "refresh";
        User().DoMessage(kVodirNetMsgLogin, NVariant(login), NDictionary());
    }

    // Runs the request once and waits for its one result.
    TestReply_t RunAndWait(TestRequest& request)
    {
        // Run starts before the callback is bound; a reply that arrives first is held until Bind,
        // so no result is lost in this gap.
        request.Run(CVodirNetService::Get<CVodirNetCore>());
        std::mutex lock;
        std::optional<TestReply_t> received;
        CVodirNetCallbackRef<TestReply_t> ref;
        ref.SetCallback(request.GetCallback());
        // The callback can fire on another thread than the test's, so both sides take the mutex.
        ref.Bind([&](const TestReply_t& result) {
            std::lock_guard hold(lock);
            received = result;
        });
        const bool arrived = WaitUntil([&] {
            std::lock_guard hold(lock);
            return received.has_value();
        });
        EXPECT_TRUE(arrived);
        std::lock_guard hold(lock);
        // kKNetErr_Count is a sentinel for "no result arrived", which no real mapping returns; the
        // POST test relies on this.
        return received.value_or(TestReply_t{kKNetErr_Count, 0, {}});
    }

    MockRequest LastRequest()
    {
        const std::vector<MockRequest> requests = mService.GetRequests();
        // An empty default request makes header checks fail cleanly when nothing reached the
        // server.
        return requests.empty() ? MockRequest() : requests.back();
    }
};

// Every status in the table maps as listed: 2xx and 3xx succeed, and 400, 402 and 409 share
// InvalidRequest. 404 counts as a server error, and only 503 gets the unavailable code.
TEST_F(HttpResponder, StatusesMapToResultCodes)
{
    struct Case
    {
        int status;
        VodirNetErr expected;
    };
    const Case cases[] = {
        {200, kKNetErr_None},
        {204, kKNetErr_None},
        {302, kKNetErr_None},
        {400, kKNetErr_HTTPInvalidRequest},
        {401, kKNetErr_HTTPUnauthorized},
        {402, kKNetErr_HTTPInvalidRequest},
        {403, kKNetErr_HTTPServerDeniedAccess},
        {404, kKNetErr_HTTPServerError},
        {409, kKNetErr_HTTPInvalidRequest},
        {500, kKNetErr_HTTPServerError},
        {503, kKNetErr_HTTPServiceUnavialable},
        {599, kKNetErr_HTTPServerError},
    };
    for (const Case& test : cases)
    {
        const std::string path = "/status/" + std::to_string(test.status);
        // The Location header shows that a 302 with a redirect target still reports success.
        mService.AddRoute("GET", path, MockReply::JSON("{}", test.status).Header("Location", "/elsewhere"));
        TestRequest request{NString(path)};
        request.Init("status.txt");
        EXPECT_EQ(RunAndWait(request).mError, test.expected) << test.status;
    }

    // The same tables without a server.
    MsgHTTPComplete reply;
    // Statuses below 200 or from 600 up are outside every range the mapping knows and give
    // Unknown.
    for (uint32_t status : {100u, 199u, 600u, 999u})
    {
        reply.statusCode = status;
        EXPECT_EQ(CVodirNetHTTPUtil::GetError(reply), kKNetErr_Unknown) << status;
    }
    struct StatusCase
    {
        uint32_t status, failure;
        VodirNetErr expected;
    };
    // Transport status/failure pairs: status 0 or 1 gives no error whatever the failure code, for
    // 2 and 3 the failure code picks the error, and 4 is unknown.
    const StatusCase statuses[] = {
        {0, 9, kKNetErr_None},     {1, 0, kKNetErr_None},           {2, 1, kKNetErr_Unavailable},
        {3, 2, kKNetErr_TimeOut},  {3, 3, kKNetErr_TimeOut},        {3, 4, kKNetErr_SSLVerifyFailed},
        {2, 5, kKNetErr_TimeOut},  {3, 0, kKNetErr_HTTPServerCommunicationError}, {4, 0, kKNetErr_Unknown},
    };
    for (const StatusCase& test : statuses)
    {
        MsgHTTPStatus status;
        status.status = test.status;
        status.failure = test.failure;
        EXPECT_EQ(CVodirNetHTTPUtil::GetError(status), test.expected) << test.status << "/" << test.failure;
    }
}

TEST_F(HttpResponder, HeadersCarryTheTokenAndABodyType)
{
    mService.AddRoute("GET", "/h", MockReply::JSON("{}"));
    mService.AddRoute("POST", "/h", MockReply::JSON("{}"));

    // The user service holds no token yet: the header is sent empty.
    TestRequest plain("/h");
    plain.Init("h.txt");
    plain.SetContentKind(1);
    // With no login the value is built as "Bearer " plus an empty token; SetContentKind on a GET
    // adds no Content-Type.
    RunAndWait(plain);
    // The wire drops the trailing blank of the value.
    EXPECT_EQ(plain.GetClient()->GetHeader("Authorization"), "Bearer ");
    EXPECT_EQ(LastRequest().GetHeader("Authorization"), "Bearer");
    EXPECT_FALSE(LastRequest().HasHeader("Content-Type"));

    LogIn("tok-1");
    RunAndWait(plain);
    EXPECT_EQ(LastRequest().GetHeader("Authorization"), "Bearer tok-1");

    TestRequest anonymous("/h");
    anonymous.Init("h.txt");
    anonymous.SetSendToken(false);
    RunAndWait(anonymous);
    EXPECT_FALSE(LastRequest().HasHeader("Authorization"));

    struct Case
    {
        int32_t kind;
        const char* type;
    };
    // Kinds 0 to 2 pick their own type; an out-of-range kind such as 7 falls back to the form
    // type.
    const Case kinds[] = {{0, "application/x-www-form-urlencoded"},
                          {1, "application/json"},
                          {2, "text/plain"},
                          {7, "application/x-www-form-urlencoded"}};
    for (const Case& test : kinds)
    {
        TestRequest post("/h", kHTTPMethodPOST);
        post.Init("post.txt");
        post.SetContentKind(test.kind);
        // The body is three bytes long, matching the length passed, so the server sees exactly
        // "a=b".
        post.GetClient()->SetMessageBodyBuffer(NData(3, "a=b"));
        RunAndWait(post);
        EXPECT_EQ(LastRequest().GetHeader("Content-Type"), test.type) << test.kind;
        EXPECT_EQ(LastRequest().body, "a=b");
    }
}

TEST_F(HttpResponder, GetRepliesAreRevalidatedAndOnlyGoodOnesKept)
{
    // The four replies on one route are served in order: a tagged 200, a 304, a tagged 500, then a
    // 304.
    mService.AddRoute("GET", "/items", MockReply::JSON("[\"good\"]").Header("ETag", "\"v1\""));
    mService.AddRoute("GET", "/items", MockReply::JSON("", 304));
    mService.AddRoute("GET", "/items", MockReply::JSON("{\"error\":1}", 500).Header("ETag", "\"bad\""));
    mService.AddRoute("GET", "/items", MockReply::JSON("", 304));

    TestRequest request("/items");
    request.Init("items.txt");
    TestReply_t first = RunAndWait(request);
    EXPECT_EQ(first.mBody, "[\"good\"]");
    // The first GET has no stored tag, so it must not ask for revalidation.
    EXPECT_FALSE(LastRequest().HasHeader("If-None-Match"));

    TestReply_t second = RunAndWait(request);
    EXPECT_EQ(LastRequest().GetHeader("If-None-Match"), "\"v1\"");
    EXPECT_EQ(second.mError, kKNetErr_None);
    // A 304 counts as success, and the callback gets the status 304 with the body restored from
    // the cache.
    EXPECT_EQ(second.mStatus, 304u);
    EXPECT_EQ(second.mBody, "[\"good\"]");

    // An error reply with a tag must not replace the good copy.
    EXPECT_EQ(RunAndWait(request).mError, kKNetErr_HTTPServerError);
    // The tag "\"bad\"" from the 500 is ignored, so the fourth GET still revalidates against
    // "\"v1\"".
    EXPECT_EQ(request.GetCache().GetETag(), "\"v1\"");
    TestReply_t fourth = RunAndWait(request);
    EXPECT_EQ(LastRequest().GetHeader("If-None-Match"), "\"v1\"");
    EXPECT_EQ(fourth.mBody, "[\"good\"]");
}

TEST_F(HttpResponder, AStoredTagThatWouldSplitTheHeaderIsNotSent)
{
    mService.AddRoute("GET", "/tagged", MockReply::JSON("[1]").Header("ETag", "\"v1\""));
    TestRequest request("/tagged");
    request.Init("tagged.txt");
    RunAndWait(request);
    ASSERT_EQ(request.GetCache().GetETag(), "\"v1\"");
    // The stored tag file is overwritten directly, once with a CR/LF pair that would start a new
    // header and once with a control byte.
    for (const char* stored : {"\"v1\"\r\nX-Injected: 1", "\"v1\"\x01"})
    {
        NFileUtilities::SetFileText(request.GetCache().GetCachedETagFile(), stored, NStringEncoding::UTF8);
        // A refused tag only drops the conditional header; the request itself still goes out and
        // succeeds.
        EXPECT_EQ(RunAndWait(request).mError, kKNetErr_None);
        EXPECT_FALSE(LastRequest().HasHeader("If-None-Match"));
        EXPECT_FALSE(LastRequest().HasHeader("X-Injected"));
    }
    // Nor is such a tag from a reply kept.
    MsgHTTPComplete reply;
    reply.statusCode = 200;
    reply.headers.SetValue("ETag", "\"v2\"\x01");
    NFileUtilities::SetFileText(request.GetCache().GetCachedETagFile(), "\"v1\"", NStringEncoding::UTF8);
    // Feeds a 200 whose tag holds a control byte straight into the cache; the earlier tag must
    // survive.
    request.GetCache().GetHTTPComplete(reply);
    EXPECT_EQ(request.GetCache().GetETag(), "\"v1\"");
}

TEST_F(HttpResponder, APostWhoseConnectionClosesUnansweredIsSentOnce)
{
    // Idle kept-alive connections to the server, as other requests leave them; each closes when a POST
    // arrives on it, after reading it.
    VodirNetMock::MockClosingServer server;
    ASSERT_FALSE(server.GetURL().empty());
    // Delaying each GET by 150 ms keeps all six in flight together, so the client opens six
    // connections that later sit idle.
    server.SetGetDelay(std::chrono::milliseconds(150));
    std::vector<std::unique_ptr<TestRequest>> warm;
    for (int index = 0; index < 6; ++index)
    {
        warm.push_back(std::make_unique<TestRequest>("/warm"));
        warm.back()->GetAddress() = CVodirNetURI(NString(server.GetURL("/warm")), kModuleURLNone, kHTTPMethodGET);
        warm.back()->Init("warm.txt");
        warm.back()->Run(CVodirNetService::Get<CVodirNetCore>());
    }
    ASSERT_TRUE(WaitUntil([&] { return server.GetGetCount() == 6; }));
    for (const std::unique_ptr<TestRequest>& request : warm)
        ASSERT_TRUE(WaitUntil([&] { return !request->IsBusy(); }));

    LogIn("tok-post");
    TestRequest post("/chat", kHTTPMethodPOST, false);
    post.GetAddress() = CVodirNetURI(NString(server.GetURL("/chat")), kModuleURLNone, kHTTPMethodPOST);
    post.Init("post.txt");
    post.GetClient()->SetMessageBodyBuffer(NData(13, "message=hello"));
    const TestReply_t result = RunAndWait(post);
    // The POST must fail with a real code, not the no-result sentinel, and reach the server only
    // once.
    EXPECT_NE(result.mError, kKNetErr_None);
    EXPECT_NE(result.mError, kKNetErr_Count);
    EXPECT_EQ(server.GetPostCount(), 1);
    // No later resend either.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.GetPostCount(), 1);
}

TEST_F(HttpResponder, PostsAreNeverCached)
{
    // The reply carries an ETag, yet a POST must neither send it back nor write any cache file.
    mService.AddRoute("POST", "/create", MockReply::JSON("{\"id\":1}").Header("ETag", "\"p\""));
    TestRequest request("/create", kHTTPMethodPOST);
    request.Init("create.txt");
    RunAndWait(request);
    RunAndWait(request);
    EXPECT_FALSE(LastRequest().HasHeader("If-None-Match"));
    EXPECT_TRUE(request.GetCache().GetDataFilename().IsEmpty());
    EXPECT_TRUE(mConfig.mCacheFolders[0].GetChildren().empty());
}

TEST_F(HttpResponder, RetryAfterGatesReconnection)
{
    // Reconnection is requested first so each ShouldReconnect below is decided by the wait alone.
    User().NotifyReconnect(true);
    struct Case
    {
        MockReply reply;
        double wait;
    };
    // Waits per reply: a numeric Retry-After is used as given, and a 503 without it or a 500 with
    // an unreadable value waits 5 s. Other 4xx wait 1 s and success waits none.
    const Case cases[] = {
        {MockReply::JSON("{}", 503).Header("Retry-After", "30"), 30.0},
        {MockReply::JSON("{}", 503), 5.0},
        {MockReply::JSON("{}", 500).Header("retry-after", "nonsense"), 5.0},
        {MockReply::JSON("{}", 400), 1.0},
        {MockReply::JSON("{}", 200), 0.0},
    };
    int n = 0;
    for (const Case& test : cases)
    {
        const std::string path = "/retry/" + std::to_string(n++);
        mService.AddRoute("GET", path, test.reply);
        TestRequest request{NString(path)};
        request.Init("retry.txt");
        sNow = 1000.0;
        RunAndWait(request);
        // Half a second before the wait ends reconnection is refused, half a second after it is
        // allowed: for the first case 1029.5 refuses and 1030.5 allows.
        sNow = 1000.0 + test.wait - 0.5;
        // A zero wait has no earlier moment to check, since 999.5 lies before the reply.
        if (test.wait > 0.0)
        {
            EXPECT_FALSE(request.ShouldReconnect(false)) << path;
        }
        sNow = 1000.0 + test.wait + 0.5;
        EXPECT_TRUE(request.ShouldReconnect(false)) << path;
        // Logged-in only when asked.
        EXPECT_FALSE(request.ShouldReconnect(true)) << path;
    }
}

TEST_F(HttpResponder, UnauthorizedMarksTheTokenOnlyWhileLoggedIn)
{
    mService.AddRoute("GET", "/secret", MockReply::JSON("{}", 401));
    TestRequest request("/secret");
    request.Init("secret.txt");
    // A 401 while logged out still maps to Unauthorized but has no token to mark.
    EXPECT_EQ(RunAndWait(request).mError, kKNetErr_HTTPUnauthorized);
    EXPECT_FALSE(User().IsTokenInvalid());

    LogIn("tok-2");
    // A request that does not carry the session's token learns nothing about it from a 401.
    TestRequest anonymous("/secret");
    anonymous.Init("anonymous.txt");
    anonymous.SetSendToken(false);
    EXPECT_EQ(RunAndWait(anonymous).mError, kKNetErr_HTTPUnauthorized);
    EXPECT_FALSE(User().IsTokenInvalid());

    // Only a 401 on a request that carried the logged-in token clears it, and the user is not put
    // offline by it.
    EXPECT_EQ(RunAndWait(request).mError, kKNetErr_HTTPUnauthorized);
    // The service's next update drops the refused token.
    EXPECT_TRUE(WaitUntil([&] { return User().GetToken().IsEmpty(); }));
    EXPECT_FALSE(User().IsOffline());
}

TEST_F(HttpResponder, LostConnectionsAndArrivingDataReachTheUserService)
{
    LogIn("tok-3");
    ASSERT_FALSE(User().IsDisconnected());
    // A port nobody listens on.
    TestRequest dead("http://127.0.0.1:1/nothing");
    dead.GetAddress() = CVodirNetURI("http://127.0.0.1:1/nothing", kModuleURLNone, kHTTPMethodGET);
    dead.Init("dead.txt");
    EXPECT_EQ(RunAndWait(dead).mError, kKNetErr_TimeOut);
    EXPECT_TRUE(User().IsDisconnected());
    // The debug text records the transport pair 3/3, which the mapping table turns into TimeOut.
    EXPECT_TRUE(dead.GetClient()->GetDebugInfo().Contains("Communication error with the server: 3 - 3"));

    mService.AddRoute("GET", "/alive", MockReply::JSON("{\"ok\":true}"));
    TestRequest alive("/alive");
    alive.Init("alive.txt");
    // One successful request clears the disconnected state set above.
    EXPECT_EQ(RunAndWait(alive).mError, kKNetErr_None);
    EXPECT_FALSE(User().IsDisconnected());
}

TEST_F(HttpResponder, AppLevelErrorsAreReadFromTheBody)
{
    struct Case
    {
        const char* body;
        bool error;
        const char* text;
    };
    // A match needs the body to start with lowercase "[error:" and to hold a later "]"; the text
    // is what lies between them, so "[error:]rest]" matches with empty text.
    const Case cases[] = {
        {"[error:quota]", true, "quota"},   {"[error:quota", false, ""}, {"", false, ""},
        {" [error:x]", false, ""},          {"[error:]rest]", true, ""}, {"[ERROR:x]", false, ""},
    };
    for (const Case& test : cases)
    {
        MsgHTTPComplete reply;
        reply.body = NData(strlen(test.body), test.body);
        NString text;
        EXPECT_EQ(CVodirNetHttpResponder_Base::CheckAppLevelError(reply, &text), test.error) << test.body;
        EXPECT_EQ(text, test.text) << test.body;
    }
}

TEST_F(HttpResponder, AShutDownRequestDeliversItsPendingResultOnce)
{
    // The gate holds the mock reply back until opened, keeping the request busy through Shutdown.
    MockReply held = MockReply::JSON("{}");
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    mService.AddRoute("GET", "/slow", held);
    TestRequest request("/slow");
    request.Init("slow.txt");
    request.Run(CVodirNetService::Get<CVodirNetCore>());
    ASSERT_TRUE(request.IsBusy());
    std::atomic<int> calls{0};
    std::atomic<int> error{-1};
    CVodirNetCallbackRef<TestReply_t> ref;
    ref.SetCallback(request.GetCallback());
    ref.Bind([&](const TestReply_t& result) {
        ++calls;
        error = result.mError;
    });
    // Shutdown delivers the pending result at once as Unknown.
    request.Shutdown();
    EXPECT_TRUE(request.IsShutDown());
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(error.load(), kKNetErr_Unknown);
    // The reply now goes out to a request that is gone.
    held.gate->Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(HttpResponder, AReplyThatBeatsTheBindingWaitsForIt)
{
    mService.AddRoute("GET", "/fast", MockReply::JSON("{}"));
    TestRequest request("/fast");
    request.Init("fast.txt");
    request.Run(CVodirNetService::Get<CVodirNetCore>());
    // The reply is complete before any callback is bound, yet the callback object must already
    // exist for the binding.
    ASSERT_TRUE(WaitUntil([&] { return !request.IsBusy(); }));
    std::atomic<int> error{-1};
    CVodirNetCallbackRef<TestReply_t> ref;
    ref.SetCallback(request.GetCallback());
    ASSERT_NE(ref.GetCallback(), nullptr);
    ref.Bind([&](const TestReply_t& result) { error = result.mError; });
    ASSERT_TRUE(WaitUntil([&] { return error.load() != -1; }));
    EXPECT_EQ(error.load(), kKNetErr_None);
}

TEST_F(HttpResponder, ResponderListsNameAndRemoveTheirRequests)
{
    CResponderList<TestRequest> list;
    list.SetName("lobby");
    // Names are the list name, or a given name, plus a running counter shared by all pushes:
    // "lobby1", "lobby2", "named3".
    auto first = list.PushBack(NString(), NString("/a"));
    auto second = list.PushBack(NString(), NString("/b"));
    auto third = list.PushBack(NString("named"), NString("/c"));
    EXPECT_EQ((*first)->GetLogger().GetName(), "lobby1");
    EXPECT_EQ((*second)->GetLogger().GetName(), "lobby2");
    EXPECT_EQ((*third)->GetLogger().GetName(), "named3");
    EXPECT_EQ(list.GetIterator((*second)->GetRequest()), second);
    // A dictionary with no matching request finds nothing and returns End.
    EXPECT_EQ(list.GetIterator(NDictionary()), list.End());

    EXPECT_TRUE(list.Remove((*second)->GetRequest()));
    EXPECT_EQ(list.GetSize(), 2u);
    // The iterator of an entry already removed, or a "removal_iter" of the wrong type, is refused
    // and leaves the size at 2.
    NDictionary stale{{"removal_iter", NVariant(second)}};
    EXPECT_FALSE(list.Remove(stale));
    EXPECT_FALSE(list.Remove(NDictionary{{"removal_iter", NVariant(int(3))}}));
    EXPECT_EQ(list.GetSize(), 2u);
}
} // namespace HttpResponderTests
