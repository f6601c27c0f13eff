/*
 * Tests CClientHTTP and its curl transfer thread. First come settings, encoders, progress and
 * failure translation, which need no network. Then come real transfers against a local httplib
 * server, two hand-written socket servers (one for an interim 100 reply, one for kept-alive
 * connections) and TLS with generated certificates. Listeners are HTTPMessageLog objects that
 * record each broadcast together with the name of its thread, and asynchronous tests call
 * WaitForEnds before reading them. Server-backed fixtures start the server in SetUp, and TearDown
 * releases handlers parked on /slow before stopping it.
 */
#include "NetworkTestSupport.h"

#include "Network/CClientHTTP.h"
#include "Network/CClientHTTPThread_curl.h"

#include "NNetworkManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <string>

namespace ClientHTTPTests
{
using Codes = std::vector<NBroadcastMsg>;

NData MakeBytes(const std::string& text)
{
    // Builds an NData of exactly text.size() bytes, with no terminating zero, so replies compare
    // as whole byte strings.
    return NData(text.size(), text.data());
}

std::string MakeText(const NData& data)
{
    // Byte for byte, so embedded zero bytes survive the comparison.
    return std::string(data.begin(), data.end());
}

// ---- Settings, encoders and helpers (no transfer) ----

TEST(ClientHTTPSettings, HeadersStartWithTheUserAgentAndMatchNamesWithoutCase)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("Agent/1");
    // A new client holds one header, the user agent given to Create.
    ASSERT_EQ(client->GetHeaders().size(), 1u);
    EXPECT_EQ(client->GetHeaders()[0], (KHTTPHeader{"User-Agent", "Agent/1"}));

    // The name is matched without regard to case: the value is replaced and the stored name keeps
    // the spelling User-Agent.
    client->SetHeader("user-agent", "Agent/2");
    ASSERT_EQ(client->GetHeaders().size(), 1u);
    EXPECT_EQ(client->GetHeaders()[0], (KHTTPHeader{"User-Agent", "Agent/2"}));

    client->AddHeaders(KHTTPHeaderList{{"X-A", "1"}, {"x-a", "2"}});
    // Of the two spellings added, a lookup by X-A returns the first value.
    EXPECT_EQ(client->GetHeader("X-A"), "1");
    client->RemoveHeader("X-a");
    // Removing by a third spelling leaves only the user agent.
    EXPECT_EQ(client->GetHeaders().size(), 1u);
    client->RemoveHeaders();
    EXPECT_TRUE(client->GetHeaders().empty());

    std::shared_ptr<CClientHTTP> plain = CClientHTTP::Create("");
    // An empty agent falls back to NNetworkManager's default, which the next check requires to be
    // non-empty.
    EXPECT_EQ(plain->GetHeader("User-Agent"), NNetworkManager::GetDefaultUserAgent());
    EXPECT_TRUE(plain->GetHeader("User-Agent").IsNotEmpty());
    EXPECT_EQ(plain->GetRedirectLimit(), 5u);
}

TEST(ClientHTTPSettings, PhaseTimeoutsAddUpAndCarry)
{
    struct Case
    {
        const char* what;
        // Each tuple is the seconds, from-marker and to-marker for one SetTimeoutSeconds call,
        // applied in order.
        std::vector<std::tuple<uint32_t, HTTPTimeoutMarker, HTTPTimeoutMarker>> sets;
        int32_t connect; // resolve to send
        int32_t transfer; // send to end
    };
    // Defaults read 0x7FFFFFFF for both spans. One limit over all phases shows up as the transfer
    // span's seconds, with the connect span holding only the top bit. Per-phase limits add up:
    // resolve to connect 1 plus connect to send 2 gives connect 3, and send to receive 3 plus
    // receive to end 4 gives transfer 7. A limit on connect to send alone changes neither span.
    // Empty, out-of-range and backward ranges are ignored.
    const Case cases[] = {
        {"defaults", {}, 0x7FFFFFFF, 0x7FFFFFFF},
        {"4 s over all phases", {{4, kHTTPTimeoutResolve, kHTTPTimeoutEnd}}, int32_t(0x80000000u), 4},
        {"120 s over all phases", {{120, kHTTPTimeoutResolve, kHTTPTimeoutEnd}}, int32_t(0x80000000u), 120},
        {"connect phase alone", {{10, kHTTPTimeoutConnect, kHTTPTimeoutSend}}, 0x7FFFFFFF, 0x7FFFFFFF},
        {"each phase alone",
         {{1, kHTTPTimeoutResolve, kHTTPTimeoutConnect},
          {2, kHTTPTimeoutConnect, kHTTPTimeoutSend},
          {3, kHTTPTimeoutSend, kHTTPTimeoutReceive},
          {4, kHTTPTimeoutReceive, kHTTPTimeoutEnd}},
         3,
         7},
        {"ranges outside the phases are ignored",
         {{9, kHTTPTimeoutSend, kHTTPTimeoutSend}, {9, kHTTPTimeoutEnd, HTTPTimeoutMarker(9)},
          {9, kHTTPTimeoutReceive, kHTTPTimeoutResolve}},
         0x7FFFFFFF,
         0x7FFFFFFF},
    };
    for (const Case& test : cases)
    {
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        for (const auto& [seconds, from, to] : test.sets)
            client->SetTimeoutSeconds(seconds, from, to);
        EXPECT_EQ(client->GetTimeoutSeconds(kHTTPTimeoutResolve, kHTTPTimeoutSend), test.connect) << test.what;
        EXPECT_EQ(client->GetTimeoutSeconds(kHTTPTimeoutSend, kHTTPTimeoutEnd), test.transfer) << test.what;
        // The empty send-to-send range reads 0 in every case.
        EXPECT_EQ(client->GetTimeoutSeconds(kHTTPTimeoutSend, kHTTPTimeoutSend), 0) << test.what;
    }
}

TEST(ClientHTTPSettings, TransferLibraryTimeouts)
{
    struct Case
    {
        uint64_t connect, transfer;
        long connectSeconds, totalSeconds;
    };
    // An output of 0 means no limit. When the connect value has its top bit set, the connect limit
    // is its low part plus the transfer seconds (3 + 7 = 10, 0 + 120 = 120), and the total is the
    // transfer seconds. A transfer at 0x7FFFFFFF gives no total, and a carried connect with no
    // transfer limit gives no connect limit either.
    const Case cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0, 0},  // no limits
        {0x80000000, 120, 120, 120},     // 120 s over all phases
        {0x80000000, 4, 4, 4},           //
        {10, 0x7FFFFFFF, 10, 0},         // a connect limit only
        {0x80000003, 7, 10, 7},          // connect time carried into the transfer's
        {0x80000000, 0x7FFFFFFF, 0, 0},  // carried into a phase without a limit
    };
    for (const Case& test : cases)
    {
        // Both outputs start at -1, so one that GetCurlTimeouts left unwritten fails the check.
        long connect = -1;
        long total = -1;
        CClientHTTPThread_curl::GetCurlTimeouts(test.connect, test.transfer, connect, total);
        EXPECT_EQ(connect, test.connectSeconds) << std::hex << test.connect << " " << test.transfer;
        EXPECT_EQ(total, test.totalSeconds) << std::hex << test.connect << " " << test.transfer;
    }
}

TEST(ClientHTTPSettings, FormBodies)
{
    const NString accented("\xC3\xA9");
    // Keys come out sorted, a before b even though b was given first. A space becomes %20, not +,
    // and é is encoded byte by byte.
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForDictionary(NDictionary{{"b", NString("x y")}, {"a", accented}})),
              "a=%C3%A9&b=x%20y");
    // When every value is empty the body is empty. One empty value after a set one leaves a
    // trailing "&".
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForDictionary(NDictionary{{"a", NString()}, {"b", NString()}})), "");
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForDictionary(NDictionary{{"a", NString("1")}, {"b", NString()}})),
              "a=1&");
    // The reserved characters &, =, + and / are percent-encoded in keys and values, and ~ is left
    // as it is.
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForDictionary(NDictionary{{"k&=", NString("a+b/~")}})),
              "k%26%3D=a%2Bb%2F~");

    const std::vector<NString> values{"1", "", "2"};
    // Empty strings are skipped, true adds a leading "&", and an empty list gives nothing even
    // with true.
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForStringList("id", values, false)), "id=1&id=2");
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForStringList("id", values, true)), "&id=1&id=2");
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForStringList("id", {}, false)), "");
    EXPECT_EQ(MakeText(CClientHTTP::GetPostDataForStringList("id", {}, true)), "");
}

TEST(ClientHTTPSettings, ProgressPercent)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    HTTPMessageLog log;
    client->AddListener(&log);
    // Expected: a zero total gives 0, 199 of 200 gives 99 (99.5 rounded down, not up to 100), a
    // negative total gives 0, and 10 of 10 gives 100.
    client->BroadcastProgress(0, 0);
    client->BroadcastProgress(200, 199);
    client->BroadcastProgress(-5, 3);
    client->BroadcastProgress(10, 10);
    const std::vector<HTTPLoggedMessage> progress = log.GetMessages(kMsgHTTPProgress);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].percent, 0u);
    EXPECT_EQ(progress[1].percent, 99u);
    // The raw total and current pass through unchanged alongside the percent.
    EXPECT_EQ(progress[1].total, 200);
    EXPECT_EQ(progress[1].current, 199);
    EXPECT_EQ(progress[2].percent, 0u);
    EXPECT_EQ(progress[3].percent, 100u);
}

TEST(ClientHTTPSettings, StatusesAreLoggedForDebugging)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    client->BroadcastStatus(kHTTPStatusCancelled);
    client->BroadcastStatus(HTTPStatus(9));
    // Each status adds a MsgHTTPStatus line and a tab-indented name. A value outside the known
    // statuses is written as Unknown Status.
    EXPECT_EQ(client->GetDebugInfo(), "\nMsgHTTPStatus\n\tkStatusCancelled\n\nMsgHTTPStatus\n\tUnknown Status\n");
}

TEST(ClientHTTPSettings, FailureKinds)
{
    struct Case
    {
        int result;
        double total, lookup, connect;
        long verify;
        uint32_t failure;
    };
    // Each row gives the result code, the total, lookup and connect times, the verify result and
    // the expected kind. Codes 6, 7, 28 and 35, with all times set, each give one kind. For 56 the
    // times decide: a zero total gives unknown, a zero lookup host not found, and a zero connect
    // cannot connect. For 60, a non-zero verify gives unknown and zero gives secure channel, and
    // so does result 0.
    const Case cases[] = {
        {6, 1, 1, 1, 0, kHTTPFailureHostNotFound},   {7, 1, 1, 1, 0, kHTTPFailureCannotConnect},
        {28, 1, 1, 1, 0, kHTTPFailureTimeout},       {35, 1, 1, 1, 0, kHTTPFailureSecureChannel},
        {56, 0, 1, 1, 0, kHTTPFailureUnknown},       {56, 1, 0, 1, 0, kHTTPFailureHostNotFound},
        {56, 1, 1, 0, 0, kHTTPFailureCannotConnect}, {60, 1, 1, 1, 20, kHTTPFailureUnknown},
        {60, 1, 1, 1, 0, kHTTPFailureSecureChannel}, {0, 1, 1, 1, 0, kHTTPFailureSecureChannel},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CClientHTTPThread_curl::TranslateFailure(test.result, test.total, test.lookup, test.connect,
                                                            test.verify),
                  test.failure)
            << test.result;
}

TEST(ClientHTTPSettings, HeaderBytesBecomeOneList)
{
    // Status lines and the line without a colon are dropped. The value splits at the first colon,
    // so A keeps "b: c". Spaces around a value are trimmed and an empty value is kept. The final
    // line with no CRLF is not taken, and X-Step appears once, with the later block's value.
    const KHTTPHeaderList headers = CClientHTTPThread_curl::ParseHeaderBytes(
        MakeBytes("HTTP/1.1 100 Continue\r\nX-Step: one\r\n\r\nHTTP/1.1 200 OK\r\nx-step:  two \r\n"
                  "Empty:\r\nNo colon here\r\nA: b: c\r\n\r\nLast: no line end"));
    const KHTTPHeaderList expected{{"X-Step", "two"}, {"Empty", ""}, {"A", "b: c"}};
    EXPECT_EQ(headers, expected);
    // Empty input yields an empty list.
    EXPECT_TRUE(CClientHTTPThread_curl::ParseHeaderBytes(NData()).empty());
}

TEST(ClientHTTPSettings, CancellableRunsAFunctionInstalledAfterTheCancel)
{
    CClientHTTP::Cancellable cancellable;
    int calls = 0;
    cancellable.SetFunction([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    // Cancel runs the installed function once.
    cancellable.Cancel();
    EXPECT_EQ(calls, 1);
    // A function installed after the cancel runs at once, inside SetFunction, which brings calls
    // to 11.
    cancellable.SetFunction([&] { calls += 10; });
    EXPECT_EQ(calls, 11);
}

// ---- Transfers against a local server ----

class ClientHTTPServerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        httplib::Server& server = mServer.Get();
        // Replies with the method, the raw body, the Transfer-Encoding header as the server saw it
        // and each multipart part with its content type and file name, so each test compares one
        // string. X-Reply marks the reply's own headers.
        auto echo = [](const httplib::Request& request, httplib::Response& response)
        {
            std::string text = "method=" + request.method + ";body=" + request.body;
            text += ";te=" + request.get_header_value("Transfer-Encoding");
            for (const auto& [name, file] : request.files)
                text += ";part:" + name + "=" + file.content + "(" + file.content_type + "," + file.filename + ")";
            response.set_header("X-Reply", "yes");
            response.set_content(text, "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Delete("/echo", echo);
        // 200000 bytes, which BodySwitches adds up across the data messages.
        server.Get("/big",
                   [](const httplib::Request&, httplib::Response& response)
                   { response.set_content(std::string(200000, 'b'), "application/octet-stream"); });
        // An error reply that still carries a body and a header of its own.
        server.Get("/missing",
                   [](const httplib::Request&, httplib::Response& response)
                   {
                       response.status = 404;
                       response.set_header("X-Why", "gone");
                       response.set_content("nope", "text/plain");
                   });
        // Parks the handler until TearDown sets mSlowReleased, or for at most 15 s, so a request
        // to /slow stays in flight for as long as a test needs.
        server.Get("/slow",
                   [this](const httplib::Request&, httplib::Response& response)
                   {
                       std::unique_lock hold(mSlowLock);
                       mSlowRelease.wait_for(hold, std::chrono::seconds(15), [this] { return mSlowReleased; });
                       response.set_content("late", "text/plain");
                   });
        // Each arrival counts itself and wakes the others. A reply says "together" only if all
        // kGateCount requests reached the server while this one waited, which proves the transfers
        // run at the same time. It shares its lock and condition with /slow, whose predicate
        // ignores the extra wakeups.
        server.Get("/gate",
                   [this](const httplib::Request&, httplib::Response& response)
                   {
                       std::unique_lock hold(mSlowLock);
                       ++mGateArrivals;
                       mSlowRelease.notify_all();
                       const bool together = mSlowRelease.wait_for(hold, std::chrono::seconds(20),
                                                                   [this] { return mGateArrivals >= kGateCount; });
                       response.set_content(together ? "together" : "alone", "text/plain");
                   });
        ASSERT_TRUE(mServer.Start());
    }

    // The release is set under the lock and notified before Stop, so parked /slow handlers return
    // at once instead of after their 15 s bound.
    void TearDown() override
    {
        {
            std::lock_guard hold(mSlowLock);
            mSlowReleased = true;
        }
        mSlowRelease.notify_all();
        mServer.Stop();
    }

    // The gate's threshold, also the number of clients in ManyRequestsRunAtOnce.
    static constexpr int kGateCount = 50;

    NetworkTestServer mServer;
    std::mutex mSlowLock;
    std::condition_variable mSlowRelease;
    bool mSlowReleased = false;
    int mGateArrivals = 0;
};

// The messages of one completed request come on the transfer thread, in order: opening, connected,
// header block, body chunks, completion; progress may come in between.
void ExpectCompletedInOrder(HTTPMessageLog& log, bool withBody)
{
    const std::vector<HTTPLoggedMessage> messages = log.GetMessages();
    ASSERT_FALSE(messages.empty());
    // Every message must come from the thread named CClientHTTPCurl.
    for (const HTTPLoggedMessage& message : messages)
        EXPECT_EQ(message.thread, "CClientHTTPCurl");

    // Progress messages can fall anywhere, so the order is checked without them.
    Codes codes = log.GetCodesWithoutProgress();
    // At least two statuses, one header block and the completion.
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes.back(), kMsgHTTPComplete);
    const std::vector<HTTPLoggedMessage> statuses = log.GetMessages(kMsgHTTPStatus);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].status, kHTTPStatusOpeningConnection);
    EXPECT_EQ(statuses[1].status, kHTTPStatusConnected);
    EXPECT_EQ(codes[0], kMsgHTTPStatus);
    EXPECT_EQ(codes[1], kMsgHTTPStatus);
    EXPECT_EQ(codes[2], kMsgHTTPReceiveHeader);
    // Everything between the header and the completion must be body data.
    for (size_t index = 3; index + 1 < codes.size(); ++index)
        EXPECT_EQ(codes[index], kMsgHTTPReceiveData) << index;
    // A HEAD request has no body, so it has no data messages.
    EXPECT_EQ(log.GetMessages(kMsgHTTPReceiveData).empty(), !withBody);
    EXPECT_FALSE(log.GetMessages(kMsgHTTPProgress).empty());
}

TEST_F(ClientHTTPServerTest, EachMethodDeliversItsMessagesOnTheTransferThread)
{
    struct Case
    {
        HTTPMethod method;
        const char* body;
        bool form;
        const char* reply; // empty for HEAD
    };
    // The form case's reply shows an empty raw body and one part with an empty file name.
    const Case cases[] = {
        {kHTTPMethodGET, "", false, "method=GET;body=;te="},
        {kHTTPMethodHEAD, "", false, ""},
        {kHTTPMethodPOST, "a=1&b=2", false, "method=POST;body=a=1&b=2;te="},
        {kHTTPMethodPOST, "", true, "method=POST;body=;te=;part:field=form data(text/x-test,)"},
        {kHTTPMethodPUT, "put body", false, "method=PUT;body=put body;te="},
        {kHTTPMethodDELETE, "gone", false, "method=DELETE;body=gone;te="},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.method);
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        HTTPMessageLog log;
        client->AddListener(&log);
        // Set on every case, even when the body is empty.
        client->SetMessageBodyBuffer(MakeBytes(test.body));
        if (test.form)
        {
            ASSERT_TRUE(client->AddMultipartData("field", "text/x-test", MakeBytes("form data")));
        }
        // 0 means the request was accepted; the outcome arrives through the listener.
        ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/echo"), test.method), 0);
        ASSERT_TRUE(log.WaitForEnds());

        const bool withBody = test.method != kHTTPMethodHEAD;
        ExpectCompletedInOrder(log, withBody);
        const HTTPLoggedMessage complete = log.GetMessages(kMsgHTTPComplete).at(0);
        EXPECT_EQ(complete.statusCode, 200u);
        EXPECT_EQ(MakeText(complete.data), test.reply);
        // Looked up in lower case, so header lookup ignores case.
        EXPECT_EQ(complete.headers.GetValue("x-reply"), "yes");
        EXPECT_EQ(log.GetMessages(kMsgHTTPReceiveHeader).at(0).statusCode, 200u);
        // The client is free again once the completion has been delivered.
        EXPECT_FALSE(client->IsBusy());
    }
}

TEST_F(ClientHTTPServerTest, AFormGoesWithTheNextAcceptedRequest)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    NData body;
    MsgHTTPComplete complete;
    ASSERT_TRUE(client->AddMultipartData("field", "text/plain", MakeBytes("v")));
    // The form is used up by the first POST, so the second one sends nothing.
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete, kHTTPMethodPOST), 0);
    EXPECT_EQ(MakeText(body), "method=POST;body=;te=;part:field=v(text/plain,)");
    body.Clear();
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete, kHTTPMethodPOST), 0);
    EXPECT_EQ(MakeText(body), "method=POST;body=;te=");

    // A request that sends no body takes the form too, and drops it.
    ASSERT_TRUE(client->AddMultipartData("field", "text/plain", MakeBytes("v")));
    body.Clear();
    // A GET sends no body, yet it still consumes the pending form.
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete, kHTTPMethodGET), 0);
    EXPECT_EQ(MakeText(body), "method=GET;body=;te=");
    body.Clear();
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete, kHTTPMethodPOST), 0);
    EXPECT_EQ(MakeText(body), "method=POST;body=;te=");
}

TEST_F(ClientHTTPServerTest, ErrorRepliesCompleteWithTheirStatusHeadersAndBody)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    MsgHTTPComplete complete;
    NData body = MakeBytes("kept:");
    // A 404 still completes with return 0. The reply is appended after "kept:", while
    // complete.body holds only the reply.
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/missing"), &body, &complete), 0);
    EXPECT_EQ(complete.statusCode, 404u);
    EXPECT_EQ(MakeText(body), "kept:nope");
    EXPECT_EQ(MakeText(complete.body), "nope");
    EXPECT_EQ(complete.headers.GetValue("X-Why"), "gone");
    EXPECT_EQ(complete.url, mServer.GetURL("/missing"));
    EXPECT_GE(complete.connectTime, 0.0);
    EXPECT_EQ(complete.client, client.get());
}

TEST_F(ClientHTTPServerTest, BodySwitches)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    {
        HTTPMessageLog log;
        client->AddListener(&log);
        // With saving off, every chunk is still broadcast, 200000 bytes in all, but the completion
        // carries no data.
        client->SetShouldSaveData(false);
        ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/big"), kHTTPMethodGET), 0);
        ASSERT_TRUE(log.WaitForEnds());
        size_t received = 0;
        for (const HTTPLoggedMessage& chunk : log.GetMessages(kMsgHTTPReceiveData))
            received += chunk.data.GetSize();
        EXPECT_EQ(received, 200000u);
        EXPECT_TRUE(log.GetMessages(kMsgHTTPComplete).at(0).data.IsEmpty());
        const std::vector<HTTPLoggedMessage> progress = log.GetMessages(kMsgHTTPProgress);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().percent, 100u);
        // Removed before the log leaves scope, because the client outlives it.
        client->RemoveListener(&log);
    }
    {
        HTTPMessageLog log;
        client->AddListener(&log);
        client->SetShouldSaveData(true);
        // With the body download off, a 200 completion still comes but no data message does.
        client->SetDownloadBody(false);
        ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/big"), kHTTPMethodGET), 0);
        ASSERT_TRUE(log.WaitForEnds());
        EXPECT_TRUE(log.GetMessages(kMsgHTTPReceiveData).empty());
        EXPECT_EQ(log.GetMessages(kMsgHTTPComplete).at(0).statusCode, 200u);
        client->RemoveListener(&log);
    }
}

TEST_F(ClientHTTPServerTest, SyncBodyIsAppendedAndAlsoInTheRecord)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    const std::string big(200000, 'b');
    NData body = MakeBytes("before:");
    MsgHTTPComplete complete;
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/big"), &body, &complete), 0);
    // The reply is appended to the existing bytes, and the record holds only the reply.
    EXPECT_EQ(MakeText(body), "before:" + big);
    EXPECT_EQ(MakeText(complete.body), big);
    NData alone;
    // The record may be null when only the body is wanted.
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/big"), &alone, nullptr), 0);
    EXPECT_EQ(MakeText(alone), big);
    NData more = MakeBytes("x");
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &more, nullptr), 0);
    EXPECT_EQ(MakeText(more), "xmethod=GET;body=;te=");
}

TEST_F(ClientHTTPServerTest, AChunkedRequestBodyGoesOutPlain)
{
    struct Case
    {
        const char* body;
        const char* received;
    };
    // The first body is valid chunked encoding of Wikipedia; the second does not parse as chunks
    // and goes unchanged.
    const Case cases[] = {
        {"4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", "Wikipedia"},
        {"zz not chunked", "zz not chunked"},
    };
    for (const Case& test : cases)
    {
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        // Set in lower case to show the name is matched without regard to case.
        client->SetHeader("transfer-encoding", "chunked");
        client->SetMessageBodyBuffer(MakeBytes(test.body));
        NData body;
        MsgHTTPComplete complete;
        ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete, kHTTPMethodPOST), 0);
        // The server sees the decoded body and no Transfer-Encoding header.
        EXPECT_EQ(MakeText(body), std::string("method=POST;body=") + test.received + ";te=");
        // The header is gone from the client's own list after the request.
        EXPECT_FALSE(client->GetHeaders().HasValue("Transfer-Encoding"));
    }
}

TEST_F(ClientHTTPServerTest, CancelBeforeTheTransferIsSetUp)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    HTTPMessageLog log;
    client->AddListener(&log);
    ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/slow"), kHTTPMethodGET), 0);
    EXPECT_TRUE(client->IsBusy());
    // Cancelled right after starting; IsBusy is false as soon as Cancel returns.
    client->Cancel(false);
    EXPECT_FALSE(client->IsBusy());
    ASSERT_TRUE(log.WaitForEnds());

    const std::vector<HTTPLoggedMessage> statuses = log.GetMessages(kMsgHTTPStatus);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].status, kHTTPStatusOpeningConnection);
    // Opening and then cancelled, with no completion.
    EXPECT_EQ(statuses[1].status, kHTTPStatusCancelled);
    EXPECT_TRUE(log.GetMessages(kMsgHTTPComplete).empty());

    // Cancelling again does nothing; the client takes the next request.
    client->Cancel(false);
    NData body;
    MsgHTTPComplete complete;
    ASSERT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete), 0);
    EXPECT_EQ(complete.statusCode, 200u);
    // The two earlier statuses plus opening and connected for the new request make 4.
    EXPECT_EQ(log.GetMessages(kMsgHTTPStatus).size(), 4u);
}

TEST_F(ClientHTTPServerTest, SyncRequestCancelledFromAnotherThread)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    HTTPMessageLog log;
    client->AddListener(&log);
    // Passed to GetURLSync; the other thread cancels through it while the call blocks.
    CClientHTTP::Cancellable cancellable;
    std::thread canceller(
        [&]
        {
            // Once the request is on its way.
            for (int tries = 0; tries < 5000 && log.GetMessages(kMsgHTTPStatus).empty(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cancellable.Cancel();
        });
    NData body = MakeBytes("before");
    MsgHTTPComplete complete;
    // 77 marks the record, so the test can see GetURLSync overwrite statusCode with 0.
    complete.statusCode = 77;
    // The cancelled call still returns 0; the failure shows only as statusCode 0.
    EXPECT_EQ(client->GetURLSync(mServer.GetURL("/slow"), &body, &complete, kHTTPMethodGET, &cancellable), 0);
    canceller.join();
    EXPECT_EQ(complete.statusCode, 0u);
    // No bytes were appended to the body.
    EXPECT_EQ(MakeText(body), "before");
    // The cancel function is cleared once the call returns.
    EXPECT_FALSE(cancellable.function);
}

TEST_F(ClientHTTPServerTest, ASecondRequestWhileBusyIsRefused)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    HTTPMessageLog log;
    client->AddListener(&log);
    ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/slow"), kHTTPMethodGET), 0);
    NData body = MakeBytes("untouched");
    MsgHTTPComplete complete;
    complete.statusCode = 77;
    // While /slow is still in flight, the second request is refused with -8, and neither output is
    // touched.
    EXPECT_EQ(client->GetURLSync(mServer.GetURL("/echo"), &body, &complete), -8);
    EXPECT_EQ(MakeText(body), "untouched");
    EXPECT_EQ(complete.statusCode, 77u);
    // Cancelled so the client is idle again before the fixture tears the server down.
    client->Cancel(false);
    ASSERT_TRUE(log.WaitForEnds());
}

TEST_F(ClientHTTPServerTest, TransportFailures)
{
    // A port that was free a moment ago refuses the connection.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 0 lets the system pick a free port; getsockname reads which one it chose, and
    // closing the socket leaves nothing listening there.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int closedPort = ntohs(address.sin_port);
    close(probe);

    struct Case
    {
        NString url;
        uint32_t timeout; // 0: none set
        uint32_t failure;
    };
    // Names under .invalid never resolve, and a 1 s limit on /slow runs out long before the
    // handler's 15 s bound.
    const Case cases[] = {
        {"http://nothing.invalid/file", 0, kHTTPFailureHostNotFound},
        {NString::Format("http://127.0.0.1:%d/x", closedPort), 0, kHTTPFailureCannotConnect},
        {mServer.GetURL("/slow"), 1, kHTTPFailureTimeout},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.url.GetUTF8());
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        if (test.timeout != 0)
            client->SetTimeoutSeconds(test.timeout, kHTTPTimeoutResolve, kHTTPTimeoutEnd);
        HTTPMessageLog log;
        client->AddListener(&log);
        ASSERT_EQ(client->GetURLAsync(test.url, kHTTPMethodGET), 0);
        ASSERT_TRUE(log.WaitForEnds());
        const std::vector<HTTPLoggedMessage> statuses = log.GetMessages(kMsgHTTPStatus);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.front().status, kHTTPStatusOpeningConnection);
        // A transport failure ends on unexpected disconnect, with the failure kind carried in that
        // status.
        EXPECT_EQ(statuses.back().status, kHTTPStatusUnexpectedDisconnect);
        EXPECT_EQ(statuses.back().failure, test.failure);
        EXPECT_TRUE(log.GetMessages(kMsgHTTPComplete).empty());

        MsgHTTPComplete complete;
        complete.statusCode = 77;
        // Synchronously, the same failure gives return 0 and statusCode 0.
        EXPECT_EQ(client->GetURLSync(test.url, nullptr, &complete), 0);
        EXPECT_EQ(complete.statusCode, 0u);
    }
}

TEST_F(ClientHTTPServerTest, ManyRequestsRunAtOnce)
{
    std::vector<std::shared_ptr<CClientHTTP>> clients;
    std::vector<std::unique_ptr<HTTPMessageLog>> logs;
    for (int index = 0; index < kGateCount; ++index)
    {
        clients.push_back(CClientHTTP::Create("t"));
        logs.push_back(std::make_unique<HTTPMessageLog>());
        clients.back()->AddListener(logs.back().get());
    }
    // All clients are started before any is waited for, so every request can reach the gate
    // together.
    for (auto& client : clients)
        ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/gate"), kHTTPMethodGET), 0);
    for (int index = 0; index < kGateCount; ++index)
    {
        ASSERT_TRUE(logs[index]->WaitForEnds(1, 60)) << index;
        const std::vector<HTTPLoggedMessage> complete = logs[index]->GetMessages(kMsgHTTPComplete);
        ASSERT_EQ(complete.size(), 1u) << index;
        // Each reply waited for all the others to arrive at the server.
        EXPECT_EQ(MakeText(complete[0].data), "together") << index;
    }
}

TEST_F(ClientHTTPServerTest, AClientReleasedDuringItsTransferHearsNothingMore)
{
    HTTPMessageLog log;
    {
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        client->AddListener(&log);
        ASSERT_EQ(client->GetURLAsync(mServer.GetURL("/slow"), kHTTPMethodGET), 0);
        // Waits for the first status, so the transfer is in progress when the client is released.
        for (int tries = 0; tries < 5000 && log.GetMessages(kMsgHTTPStatus).empty(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The transfer thread may hold the last reference for a moment; the client then dies there.
    for (int tries = 0; tries < 5000 && log.GetMessages().back().code != kNMsgBroadcasterDestroyed; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The log's last message is the broadcaster's destruction, which it hears because it is still
    // registered.
    EXPECT_EQ(log.GetMessages().back().code, kNMsgBroadcasterDestroyed);
    // The thread goes on serving others.
    std::shared_ptr<CClientHTTP> other = CClientHTTP::Create("t");
    MsgHTTPComplete complete;
    ASSERT_EQ(other->GetURLSync(mServer.GetURL("/echo"), nullptr, &complete), 0);
    EXPECT_EQ(complete.statusCode, 200u);
    // No completion reaches the released client's log.
    EXPECT_TRUE(log.GetMessages(kMsgHTTPComplete).empty());
}

TEST(ClientHTTPThreadDeathTest, TheThreadStartsWithTheFirstRequest)
{
    // The threadsafe style re-runs the test binary for the child process, so the child does not
    // start with the transfer thread that earlier tests started in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit 1 means making a client started the thread; exit 2 means a request did not start it.
    // std::_Exit skips destructors and atexit handlers in the child.
    EXPECT_EXIT(
        {
            // A fresh process: a client made and dropped starts nothing.
            CClientHTTP::Create("t").reset();
            if (CClientHTTPThread_curl::Get()->IsThreadStarted())
                std::_Exit(1);
            std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
            MsgHTTPComplete complete;
            client->GetURLSync("http://nothing.invalid/", nullptr, &complete);
            std::_Exit(CClientHTTPThread_curl::Get()->IsThreadStarted() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- An interim 100 reply, from a server written by hand ----

// Answers one request on 127.0.0.1: an interim 100 block with headers, then the final reply.
class InterimReplyServer
{
  public:
    // Binds loopback port 0 and reads back the port the system chose. A backlog of 1 suits the
    // single request, which is served on its own thread.
    InterimReplyServer()
    {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        listen(mListener, 1);
        mThread = std::thread([this] { Serve(); });
    }
    ~InterimReplyServer()
    {
        // Shutting the listener down makes a still-pending accept fail, so Serve returns and the
        // join can finish.
        shutdown(mListener, SHUT_RDWR);
        mThread.join();
        close(mListener);
    }
    int GetPort() const { return mPort; }

  private:
    void Serve()
    {
        const int connection = accept(mListener, nullptr, nullptr);
        if (connection < 0)
            return;
        // The 10 s receive timeout keeps a silent client from holding Serve forever.
        timeval limit{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        // The 100 block goes out before any body is read, since a client sending Expect:
        // 100-continue waits for it.
        Send(connection, "HTTP/1.1 100 Continue\r\nX-Step: interim\r\nX-Interim: yes\r\n\r\n");
        const size_t bodyStart = request.find("\r\n\r\n") + 4;
        // Body bytes that came in with the head count toward the 4 awaited, the length of "data".
        size_t have = request.size() - bodyStart;
        while (have < 4)
        {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            have += size_t(got);
        }
        // Content-Length 2 and Connection: close end the reply with the two bytes "ok".
        Send(connection, "HTTP/1.1 200 OK\r\nX-Step: final\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        close(connection);
    }
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    static void Send(int connection, const std::string& text) { send(connection, text.data(), text.size(), MSG_NOSIGNAL); }

    int mListener = -1;
    int mPort = 0;
    std::thread mThread;
};

TEST(ClientHTTPInterimReply, AContinueBlockGivesTwoHeaderMessagesWithMergedHeaders)
{
    InterimReplyServer server;
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    HTTPMessageLog log;
    client->AddListener(&log);
    // With Expect set, the client holds the body until the interim reply arrives.
    client->SetHeader("Expect", "100-continue");
    client->SetMessageBodyBuffer(MakeBytes("data"));
    ASSERT_EQ(client->GetURLAsync(NString::Format("http://127.0.0.1:%d/up", server.GetPort()), kHTTPMethodPOST), 0);
    ASSERT_TRUE(log.WaitForEnds());

    const std::vector<HTTPLoggedMessage> headers = log.GetMessages(kMsgHTTPReceiveHeader);
    // One header message for each block, the interim one first.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].statusCode, 100u);
    EXPECT_EQ(headers[0].headers.GetValue("X-Step"), "interim");
    EXPECT_EQ(headers[1].statusCode, 200u);
    const std::vector<HTTPLoggedMessage> complete = log.GetMessages(kMsgHTTPComplete);
    ASSERT_EQ(complete.size(), 1u);
    // Both the final header message and the completion merge the blocks: X-Interim is kept from
    // the interim block, and X-Step holds only the final value.
    for (const KHTTPHeaderList& merged : {headers[1].headers, complete[0].headers})
    {
        EXPECT_EQ(merged.GetValue("X-Interim"), "yes");
        EXPECT_EQ(merged.GetValues("X-Step"), std::vector<NString>{"final"});
    }
    EXPECT_EQ(MakeText(complete[0].data), "ok");
}

// ---- Connections kept alive, from a server written by hand ----

// Serves on 127.0.0.1 with kept-alive connections: a GET is answered after `mGetDelay` and the connection
// stays open; a POST is read whole, counted, and, unless POSTs are answered, its connection closed without a
// reply. Keeps each request's head as received.
class KeepAliveServer
{
  public:
    // A backlog of 32 covers the parallel clients, and the acceptor thread hands each connection
    // to a worker of its own.
    explicit KeepAliveServer(std::chrono::milliseconds getDelay, bool answerPosts = false)
        : mGetDelay(getDelay), mAnswerPosts(answerPosts)
    {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        listen(mListener, 32);
        mAcceptor = std::thread([this] { Accept(); });
    }
    ~KeepAliveServer()
    {
        // The flag is set before the listener is shut down, so a connection accepted in between is
        // closed.
        mStopping = true;
        shutdown(mListener, SHUT_RDWR);
        mAcceptor.join();
        {
            std::lock_guard hold(mLock);
            // Shutting down every open connection makes workers blocked in recv return, so the
            // joins below finish.
            for (int connection : mConnections)
                shutdown(connection, SHUT_RDWR);
        }
        for (std::thread& worker : mWorkers)
            worker.join();
        close(mListener);
    }
    NString GetURL(const char* path) const { return NString::Format("http://127.0.0.1:%d%s", mPort, path); }
    int GetPosts() const { return mPosts.load(); }
    size_t GetConnections() const
    {
        std::lock_guard hold(mLock);
        return mConnections.size();
    }
    std::vector<std::string> GetHeads() const
    {
        std::lock_guard hold(mLock);
        return mHeads;
    }

  private:
    void Accept()
    {
        for (;;)
        {
            const int connection = accept(mListener, nullptr, nullptr);
            // A failed accept or the stop flag ends the loop.
            if (connection < 0 || mStopping)
            {
                if (connection >= 0)
                    close(connection);
                return;
            }
            // mConnections and mWorkers grow under mLock, which GetConnections and the destructor
            // also take.
            std::lock_guard hold(mLock);
            mConnections.push_back(connection);
            mWorkers.emplace_back([this, connection] { Serve(connection); });
        }
    }
    // Serves requests on one connection in a loop until recv reports end or error.
    void Serve(int connection)
    {
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos)
            {
                const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    return;
                pending.append(buffer, size_t(got));
            }
            // The head includes its blank line; anything after it is kept for the body and for the
            // next request.
            const std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            size_t bodySize = 0;
            const size_t field = head.find("Content-Length:");
            // 15 is the length of "Content-Length:"; strtoul skips the spaces after it. Only that
            // exact spelling is found, and without it the body size is 0.
            if (field != std::string::npos)
                bodySize = size_t(std::strtoul(head.c_str() + field + 15, nullptr, 10));
            while (pending.size() < bodySize)
            {
                const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    return;
                pending.append(buffer, size_t(got));
            }
            // Drops this request's body and keeps any bytes that follow it.
            pending.erase(0, bodySize);
            {
                std::lock_guard hold(mLock);
                mHeads.push_back(head);
            }
            // A POST is counted before the server decides whether to answer. Unanswered, it gets
            // its connection shut down and no reply.
            if (head.compare(0, 5, "POST ") == 0)
            {
                ++mPosts;
                if (!mAnswerPosts)
                {
                    shutdown(connection, SHUT_RDWR);
                    return;
                }
            }
            // The delay applies to every answered request, answered POSTs included.
            std::this_thread::sleep_for(mGetDelay);
            // There is no Connection: close, so the client may reuse this connection.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    const std::chrono::milliseconds mGetDelay;
    const bool mAnswerPosts;
    int mListener = -1;
    int mPort = 0;
    // Atomic because the destructor writes it while the acceptor thread reads it.
    std::atomic<bool> mStopping{false};
    std::atomic<int> mPosts{0};
    std::thread mAcceptor;
    // Mutable so the const getters can lock it.
    mutable std::mutex mLock;
    std::vector<int> mConnections;
    std::vector<std::thread> mWorkers;
    std::vector<std::string> mHeads;
};

TEST(ClientHTTPKeptAlive, APostWhoseConnectionClosesIsSentOnceAndFails)
{
    // Several GETs at once leave as many idle connections in the pool, each of which the server has closed
    // by the time the POST would reuse it.
    KeepAliveServer server(std::chrono::milliseconds(200));
    std::vector<std::shared_ptr<CClientHTTP>> clients;
    std::vector<std::unique_ptr<HTTPMessageLog>> logs;
    // The 200 ms delay keeps each GET busy, so six running at once need six connections.
    for (int index = 0; index < 6; ++index)
    {
        clients.push_back(CClientHTTP::Create("t"));
        logs.push_back(std::make_unique<HTTPMessageLog>());
        clients.back()->AddListener(logs.back().get());
        ASSERT_EQ(clients.back()->GetURLAsync(server.GetURL("/warm"), kHTTPMethodGET), 0);
    }
    for (const std::unique_ptr<HTTPMessageLog>& log : logs)
        ASSERT_TRUE(log->WaitForEnds());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        HTTPMessageLog log;
        client->AddListener(&log);
        client->SetMessageBodyBuffer(MakeBytes("message=hello"));
        ASSERT_EQ(client->GetURLAsync(server.GetURL("/chat"), kHTTPMethodPOST), 0);
        ASSERT_TRUE(log.WaitForEnds());
        // Exactly one POST reaches the server in each round: it is not sent again after its
        // connection closes.
        EXPECT_EQ(server.GetPosts(), round + 1);
        EXPECT_TRUE(log.GetMessages(kMsgHTTPComplete).empty());
        ASSERT_FALSE(log.GetMessages(kMsgHTTPStatus).empty());
        // The POST fails as an unexpected disconnect, with no completion.
        EXPECT_EQ(log.GetMessages(kMsgHTTPStatus).back().status, kHTTPStatusUnexpectedDisconnect);
        client->RemoveListener(&log);
    }

    // Reading requests still use the kept connections.
    MsgHTTPComplete complete;
    ASSERT_EQ(clients[0]->GetURLSync(server.GetURL("/again"), nullptr, &complete), 0);
    EXPECT_EQ(complete.statusCode, 200u);
}

TEST(ClientHTTPKeptAlive, PostsUseTheKeptConnection)
{
    KeepAliveServer server(std::chrono::milliseconds(0), true);
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    MsgHTTPComplete complete;
    // This GET opens the connection that the POSTs then reuse.
    ASSERT_EQ(client->GetURLSync(server.GetURL("/first"), nullptr, &complete), 0);
    for (int round = 0; round < 3; ++round)
    {
        client->SetMessageBodyBuffer(MakeBytes("message=hello"));
        ASSERT_EQ(client->GetURLSync(server.GetURL("/chat"), nullptr, &complete, kHTTPMethodPOST), 0);
        EXPECT_EQ(complete.statusCode, 200u);
    }
    EXPECT_EQ(server.GetPosts(), 3);
    EXPECT_EQ(server.GetConnections(), 1u) << "one handshake for all four requests";
}

TEST(ClientHTTPKeptAlive, HeaderLinesThatWouldSplitAreNotSent)
{
    KeepAliveServer server(std::chrono::milliseconds(0));
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
    // The first four have CR, LF, a control byte, or a CRLF in the name; the tab in X-Good is
    // allowed.
    client->SetHeader("Authorization", "Bearer tok\r\nX-Injected: 1");
    client->SetHeader("X-Line", "a\nX-Injected: 2");
    client->SetHeader("X-Control", NString("a\x01" "b"));
    client->SetHeader("X-Bad\r\nX-Injected", "3");
    client->SetHeader("X-Good", "fine\tstill");
    MsgHTTPComplete complete;
    ASSERT_EQ(client->GetURLSync(server.GetURL("/h"), nullptr, &complete), 0);
    EXPECT_EQ(complete.statusCode, 200u);
    const std::vector<std::string> heads = server.GetHeads();
    ASSERT_EQ(heads.size(), 1u);
    // Sent as name, colon and value with no space between, so the exact text is
    // "X-Good:fine\tstill".
    EXPECT_NE(heads[0].find("X-Good:fine\tstill\r\n"), std::string::npos) << heads[0];
    // The whole header is left out, not just its bad part, including the Authorization header.
    for (const char* absent : {"X-Injected", "Authorization", "X-Line", "X-Control", "X-Bad"})
        EXPECT_EQ(heads[0].find(absent), std::string::npos) << absent << " in " << heads[0];
}

// ---- TLS ----

TEST(ClientHTTPSecure, TheServerCertificateIsCheckedUnlessChecksAreOff)
{
    // Two separately generated certificates; only trusted is written to the trust file.
    NetworkTestCertificate trusted;
    NetworkTestCertificate stranger;
    ASSERT_TRUE(trusted.IsValid() && stranger.IsValid());
    // mkdtemp replaces the X characters to make a new folder for the trust file.
    char folder[] = "/tmp/vodirlib-tls-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string trustFile = std::string(folder) + "/trusted.pem";
    ASSERT_TRUE(trusted.WritePEM(trustFile));
    // A process-wide setting, cleared again at the end of the test.
    CClientHTTPThread_curl::SetTrustedCertificateFile(NFile(trustFile.c_str()));

    struct Case
    {
        NetworkTestCertificate* certificate;
        bool checks;
        bool completes;
    };
    const Case cases[] = {
        {&trusted, true, true},
        {&stranger, true, false},
        {&stranger, false, true},
    };
    for (const Case& test : cases)
    {
        NetworkTestServer server(test.certificate->GetCertificate(), test.certificate->GetKey());
        server.Get().Get("/secret", [](const httplib::Request&, httplib::Response& response)
                         { response.set_content("secret", "text/plain"); });
        ASSERT_TRUE(server.Start());
        std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("t");
        client->SetCertificateSecurity(test.checks);
        // With saving on, a completed secure request carries the server certificate as PEM.
        client->SetShouldSaveCert(true);
        HTTPMessageLog log;
        client->AddListener(&log);
        MsgHTTPComplete complete;
        NData body;
        // Returns 0 even when the handshake fails; the outcome is in statusCode.
        ASSERT_EQ(client->GetURLSync(server.GetURL("/secret", "https"), &body, &complete), 0);
        if (test.completes)
        {
            EXPECT_EQ(complete.statusCode, 200u);
            EXPECT_EQ(MakeText(body), "secret");
            EXPECT_TRUE(complete.certificate.StartsWith("-----BEGIN CERTIFICATE-----"));
        }
        else
        {
            EXPECT_EQ(complete.statusCode, 0u);
            ASSERT_FALSE(log.GetMessages(kMsgHTTPStatus).empty());
            EXPECT_EQ(log.GetMessages(kMsgHTTPStatus).back().status, kHTTPStatusUnexpectedDisconnect);
        }
        client->RemoveListener(&log);
        server.Stop();
    }

    // Cleared before the folder is deleted, so the setting never names a file that is gone.
    CClientHTTPThread_curl::SetTrustedCertificateFile(NFile());
    NFile(folder).Delete();
}
} // namespace ClientHTTPTests
