/*
 * Tests the mock online service through the real HTTP client. Replies scripted per route are
 * played in order and every request is logged, and a streamed reply body reaches the client chunk
 * by chunk until the stream is closed. ChunkListener gathers the body chunks and the completion
 * that the client broadcasts. It guards them with a mutex because the test thread polls them while
 * messages are being delivered.
 */
#include "CMockOnlineService.h"
#include "VodirNetTestSupport.h"

#include "Network/CClientHTTP.h"

#include "NListener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace MockServiceTests
{
using namespace VodirNetTestSupport;
using VodirNetMock::CMockOnlineService;
using VodirNetMock::MockReply;
using VodirNetMock::MockStream;

// Collects the body chunks and the end of one request.
class ChunkListener : public NListener
{
  public:
    // The destructor detaches from broadcasters, which covers tests that fail an ASSERT and return
    // before calling RemoveListener.
    ~ChunkListener() override { RemoveFromBroadcasters(); }
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        std::lock_guard hold(mLock);
        if (message == kMsgHTTPReceiveData)
        {
            const NData& data = static_cast<const MsgHTTPReceiveData*>(param)->data;
            mText.append(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
        }
        else if (message == kMsgHTTPComplete)
            mDone = true;
    }
    std::string Text()
    {
        std::lock_guard hold(mLock);
        return mText;
    }
    bool Done()
    {
        std::lock_guard hold(mLock);
        return mDone;
    }

  private:
    std::mutex mLock;
    std::string mText;
    bool mDone = false;
};

TEST(MockOnlineService, LogsEveryRequestAndPlaysItsScript)
{
    CMockOnlineService service;
    ASSERT_TRUE(service.Start());
    // The two replies on one route are played in order, and the last one repeats, which gives the
    // statuses 201, 200, 200.
    service.AddRoute("POST", "/a", MockReply::JSON("one", 201).Header("X-Step", "1"));
    service.AddRoute("POST", "/a", MockReply::JSON("two"));

    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("mock-test");
    client->SetHeader("X-Custom", "v");
    client->SetMessageBodyBuffer(NData(5, "k=v&w"));
    const int expected[] = {201, 200, 200};
    const char* bodies[] = {"one", "two", "two"};
    for (int i = 0; i < 3; ++i)
    {
        MsgHTTPComplete reply;
        // GetURLSync returns 0 when the exchange itself succeeded, whatever the status, and fills
        // in the reply.
        ASSERT_EQ(client->GetURLSync(NString(service.GetURL("/a?b=2&a=x%20y")), nullptr, &reply, kHTTPMethodPOST), 0);
        EXPECT_EQ(reply.statusCode, uint32_t(expected[i]));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.body.GetData()), reply.body.GetSize()), bodies[i]);
    }
    MsgHTTPComplete missing;
    ASSERT_EQ(client->GetURLSync(NString(service.GetURL("/nowhere")), nullptr, &missing, kHTTPMethodGET), 0);
    EXPECT_EQ(missing.statusCode, 404u);

    const auto requests = service.GetRequests();
    // Four requests are logged: three POSTs and the unrouted GET, which was answered with 404.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/a");
    // The raw query is kept as sent, while GetParam decodes it, so "x%20y" reads as "x y".
    EXPECT_EQ(requests[0].query, "b=2&a=x%20y");
    EXPECT_EQ(requests[0].GetParam("a"), "x y");
    // The header lookup ignores case, so the lowercase name finds the "X-Custom" header that was
    // set.
    EXPECT_EQ(requests[0].GetHeader("x-custom"), "v");
    EXPECT_EQ(requests[0].body, "k=v&w");
    EXPECT_EQ(requests[3].method, "GET");
    service.ClearRequests();
    EXPECT_EQ(service.GetRequestCount(), 0u);
}

TEST(MockOnlineService, StreamsAReplyBodyUntilClosed)
{
    CMockOnlineService service;
    ASSERT_TRUE(service.Start());
    auto stream = std::make_shared<MockStream>();
    MockReply reply;
    reply.contentType = "text/event-stream";
    reply.stream = stream;
    service.AddRoute("GET", "/events", reply);

    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("mock-test");
    ChunkListener listener;
    client->AddListener(&listener);
    ASSERT_EQ(client->GetURLAsync(NString(service.GetURL("/events")), kHTTPMethodGET), 0);
    // Sending waits until the client is connected to the stream.
    ASSERT_TRUE(stream->WaitForClient(std::chrono::seconds(10)));
    stream->Send("data: 1\n\n");
    ASSERT_TRUE(WaitUntil([&] { return listener.Text() == "data: 1\n\n"; }));
    // After one chunk the request is still open. Completion comes only with Close.
    EXPECT_FALSE(listener.Done());
    stream->Send("data: 2\n\n");
    stream->Close();
    ASSERT_TRUE(WaitUntil([&] { return listener.Done(); }));
    EXPECT_EQ(listener.Text(), "data: 1\n\ndata: 2\n\n");
    client->RemoveListener(&listener);
}
} // namespace MockServiceTests
