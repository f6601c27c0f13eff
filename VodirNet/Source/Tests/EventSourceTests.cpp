/*
 * Checks the HTTP event-stream client: how it parses fields into events, how it keeps the last
 * event id and ping timeout, and how it reconnects. RecordingStream feeds bytes and headers
 * straight into the parser and records each dispatched message and error under a lock, since
 * dispatch can happen on the transfer's thread. The parser tests need no network. The fixture
 * tests connect through the mock service, with streams queued per route, and move a fake responder
 * clock forward. They then call Update to trigger reconnection, retry delays and stall detection,
 * and check the requests and headers that were sent.
 */
#include "VodirNetTestSupport.h"

#include "Http/CVodirNetHttpEventSource.h"
#include "User/CVodirNetUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace EventSourceTests
{
using namespace VodirNetTestSupport;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;
using VodirNetMock::MockStream;

// Fake responder time in seconds; tests step it forward before Update so the retry delays and ping
// timeouts fire at known points.
std::atomic<double> sNow{100.0};
NTime FakeNow()
{
    return sNow.load();
}

struct Event
{
    std::string type;
    std::string id;
    std::string data;
    bool operator==(const Event&) const = default;
};

// Records what the stream dispatches.
class RecordingStream : public CVodirNetHttpEventSource
{
  public:
    RecordingStream() : CVodirNetHttpEventSource("/events", kModuleURLServer) {}
    ~RecordingStream() override { Shutdown(); }

    // Passes the bytes to the parser exactly as given, so a test controls where each chunk ends.
    void Feed(const std::string& text) { Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    // Runs the header handling that sets the ping timeout, without any connection.
    void FeedHeaders(const KHTTPHeaderList& headers) { ReadPingTime(headers); }

    std::vector<Event> Events()
    {
        std::lock_guard hold(mLock);
        return mEvents;
    }
    std::vector<VodirNetErr> Errors()
    {
        std::lock_guard hold(mLock);
        return mErrors;
    }

  protected:
    void OnMessage(const NString& type, const NString& id, const NData& data) override
    {
        std::lock_guard hold(mLock);
        mEvents.push_back(Event{type.GetStdString(), id.GetStdString(),
                                std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize())});
    }
    void OnError(VodirNetErr error) override
    {
        std::lock_guard hold(mLock);
        mErrors.push_back(error);
    }

  private:
    std::mutex mLock;
    std::vector<Event> mEvents;
    std::vector<VodirNetErr> mErrors;
};

// Mixes CRLF, bare CR and LF line ends. The first block gives "tick", id 7 and data "a\nb". ":
// comment" is skipped, and "data:" with a blank line gives empty data that keeps id 7 but no type.
// "data: c", "id: 8" and a CR give "c" with id 8. The last block has a type but no data, so it is
// never dispatched.
const std::string kStream = "event: tick\r\nid: 7\r\ndata: a\r\ndata: b\r\n\r\n"
                            ": comment\rdata:\n\ndata: c\rid: 8\r\revent: x\n\n";
const std::vector<Event> kExpected = {{"tick", "7", "a\nb"}, {"", "7", ""}, {"", "8", "c"}};

TEST(EventSourceParser, AnyChunkingGivesTheSameEvents)
{
    {
        RecordingStream whole;
        whole.Feed(kStream);
        EXPECT_EQ(whole.Events(), kExpected);
    }
    // Every split into two, then byte by byte.
    for (size_t cut = 1; cut < kStream.size(); ++cut)
    {
        RecordingStream split;
        split.Feed(kStream.substr(0, cut));
        split.Feed(kStream.substr(cut));
        EXPECT_EQ(split.Events(), kExpected) << cut;
    }
    RecordingStream bytes;
    for (char c : kStream)
        bytes.Feed(std::string(1, c));
    EXPECT_EQ(bytes.Events(), kExpected);
}

TEST(EventSourceParser, IdWithoutDataStaysPending)
{
    RecordingStream stream;
    // The block with id 2 has no data and does not dispatch, so the last id stays 1. The pending
    // id 2 is then attached to "y" and becomes the last id only when that event dispatches.
    stream.Feed("id: 1\ndata: x\n\nid: 2\n\n");
    EXPECT_EQ(stream.GetLastEventId(), "1");
    // The retry field and the unknown line without a colon change no event.
    stream.Feed("retry: 10\nunknown\ndata: y\n\n");
    EXPECT_EQ(stream.Events(), (std::vector<Event>{{"", "1", "x"}, {"", "2", "y"}}));
    EXPECT_EQ(stream.GetLastEventId(), "2");
}

TEST(EventSourceParser, AnIdThatCannotGoBackInAHeaderIsIgnored)
{
    // The last id is sent back as Last-Event-ID on reconnection.
    RecordingStream stream;
    stream.Feed("id: 5\ndata: x\n\n");
    // Ids containing 0x01, NUL or 0x7f are ignored. Their events still dispatch, but with the last
    // accepted id, 5.
    stream.Feed("id: 6\x01X-Injected: 1\ndata: y\n\nid: 7" + std::string(1, '\0') +
                "8\ndata: z\n\nid: 9\x7f\ndata: w\n\n");
    EXPECT_EQ(stream.GetLastEventId(), "5");
    EXPECT_EQ(stream.Events(), (std::vector<Event>{{"", "5", "x"}, {"", "5", "y"}, {"", "5", "z"}, {"", "5", "w"}}));
}

TEST(EventSourceParser, PingTimeFromTheHeaders)
{
    RecordingStream stream;
    KHTTPHeaderList headers;
    stream.FeedHeaders(headers);
    // With no header the timeout is 30 seconds. The header name matches without regard to case, 20
    // gives 37.5, and a negative value falls back to 30.
    EXPECT_DOUBLE_EQ(stream.GetPingTimeout(), 30.0);
    headers.SetValue("ping-time-seconds", "20");
    stream.FeedHeaders(headers);
    EXPECT_DOUBLE_EQ(stream.GetPingTimeout(), 37.5);
    headers.SetValue("Ping-Time-Seconds", "-3");
    stream.FeedHeaders(headers);
    EXPECT_DOUBLE_EQ(stream.GetPingTimeout(), 30.0);
}

TEST(EventSourceParser, AnEndlessLineIsCapped)
{
    RecordingStream stream;
    // The "data: " prefix pushes the line past kMaxLineSize, so parsing stops even after the line
    // end that follows.
    stream.Feed("data: " + std::string(CVodirNetHttpEventSource::kMaxLineSize, 'z'));
    stream.Feed("\n\ndata: after\n\n");
    EXPECT_TRUE(stream.Events().empty()); // dropped until the stream reconnects
}

class EventSource : public OnlineFixture
{
  protected:
    void SetUp() override
    {
        // The fake clock is installed before the fixture's own setup starts the services that read
        // it.
        CVodirNetHttpResponder_Base::SetClock(&FakeNow);
        sNow = 100.0;
        OnlineFixture::SetUp();
    }
    void TearDown() override
    {
        OnlineFixture::TearDown();
        CVodirNetHttpResponder_Base::SetClock(nullptr);
    }
    CVodirNetUser& User() { return *CVodirNetService::Get<CVodirNetUser>(); }

    std::shared_ptr<MockStream> AddStream(const char* ping = nullptr)
    {
        auto stream = std::make_shared<MockStream>();
        MockReply reply;
        reply.contentType = "text/event-stream";
        reply.stream = stream;
        // Ping-Time-Seconds is sent only when a value is given, so the default timeout applies
        // otherwise.
        if (ping != nullptr)
            reply.Header("Ping-Time-Seconds", ping);
        // Each call queues one more reply on the same route, and the replies are served in the
        // order they were added.
        mService.AddRoute("GET", "/events", reply);
        return stream;
    }
};

TEST_F(EventSource, ReconnectsWithTheLastEventIdUntilClosed)
{
    // Replies of one route go out in order.
    std::shared_ptr<MockStream> first = AddStream();
    std::shared_ptr<MockStream> second = AddStream();
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    ASSERT_TRUE(first->WaitForClient(std::chrono::seconds(5)));
    // The event reaches the client in pieces cut at offsets 3, 11 and 22, inside fields and line
    // ends.
    first->SendSplit("id: 41\r\ndata: hello\r\n\r\n", {3, 11, 22});
    ASSERT_TRUE(WaitUntil([&] { return events.Events().size() == 1; }));
    EXPECT_EQ(events.Events()[0], (Event{"", "41", "hello"}));

    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return !events.IsBusy(); }));
    // After the server ends the stream, reconnection waits for an Update once the clock has moved
    // forward one second.
    sNow = sNow + 1.0;
    events.Update();
    ASSERT_TRUE(second->WaitForClient(std::chrono::seconds(5)));
    const std::vector<MockRequest> sent = mService.GetRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].GetHeader("Accept"), "text/event-stream");
    EXPECT_FALSE(sent[0].HasHeader("Last-Event-ID"));
    EXPECT_EQ(sent[1].GetHeader("Last-Event-ID"), "41");

    events.Close();
    ASSERT_TRUE(WaitUntil([&] { return !events.IsBusy(); }));
    // After Close, even 60 seconds and an Update do not reconnect, so the request count stays at
    // 2.
    sNow = sNow + 60.0;
    events.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mService.GetRequestCount(), 2u);
}

TEST_F(EventSource, AnEventCutOffByTheEndOfAConnectionIsDropped)
{
    const std::string partial = "<friendship-event><type>friend_request_received</type>";
    const std::string whole = "<friendship-event><type>friend_request_received</type><nickname id=\"9\">Cy"
                              "</nickname><date>1700000000000</date></friendship-event>";
    // Cut within a line, then after a whole line with a type and an id of its own.
    std::shared_ptr<MockStream> first = AddStream();
    std::shared_ptr<MockStream> second = AddStream();
    std::shared_ptr<MockStream> third = AddStream();
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    size_t connections = 1;
    const auto reconnect = [&](const std::shared_ptr<MockStream>& next) {
        ASSERT_TRUE(WaitUntil([&] { return !events.IsBusy(); }));
        sNow = sNow + 1.0;
        events.Update();
        ASSERT_TRUE(next->WaitForClient(std::chrono::seconds(5)));
        ++connections;
    };

    ASSERT_TRUE(first->WaitForClient(std::chrono::seconds(5)));
    // Without a line end the partial data is never a complete line, and closing the connection
    // throws it away.
    first->Send("data: " + partial);
    first->Close();
    reconnect(second);
    // The type and id lines are complete but the event has no blank line, so nothing dispatches
    // and id 12 is never recorded as the last id.
    second->Send("event: friend\nid: 12\ndata: " + partial + "\n");
    second->Close();
    reconnect(third);
    third->Send("data: " + whole + "\n\n");
    ASSERT_TRUE(WaitUntil([&] { return events.Events().size() == 1; }));
    // Type and id are both empty, showing that nothing from the cut-off events carried over into
    // the new connection.
    EXPECT_EQ(events.Events(), (std::vector<Event>{{"", "", whole}}));
    // The cut-off event's id was never taken.
    const std::vector<MockRequest> sent = mService.GetRequests();
    ASSERT_EQ(sent.size(), connections);
    for (const MockRequest& request : sent)
        EXPECT_FALSE(request.HasHeader("Last-Event-ID"));
    events.Close();
}

TEST_F(EventSource, APageInPlaceOfTheStreamIsNotReadAndWaitsBeforeReconnecting)
{
    // The type matches without regard to case, after leading spaces and with parameters, but an
    // extra character after the name fails.
    EXPECT_TRUE(CVodirNetHttpEventSource::IsEventStreamType("text/event-stream"));
    EXPECT_TRUE(CVodirNetHttpEventSource::IsEventStreamType(" Text/Event-Stream; charset=utf-8"));
    EXPECT_FALSE(CVodirNetHttpEventSource::IsEventStreamType("text/html"));
    EXPECT_FALSE(CVodirNetHttpEventSource::IsEventStreamType("text/event-streams"));

    // Marks the session connected so the reconnection timing below follows the connected rules.
    User().NotifyReconnect(false); // the session counts as connected
    MockReply portal;
    portal.contentType = "text/html";
    portal.body = "<html>proxy</html>\ndata: not an event\n\n";
    mService.AddRoute("GET", "/events", portal);
    std::shared_ptr<MockStream> stream = AddStream();
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    ASSERT_TRUE(mService.WaitForRequests(1, std::chrono::seconds(5)));
    ASSERT_TRUE(WaitUntil([&] { return !events.IsBusy(); }));
    EXPECT_TRUE(events.Events().empty());

    // Not at once, as after a stream that ended: as after a failure.
    for (int step = 0; step < 4; ++step)
    {
        sNow = sNow + 1.0;
        events.Update();
        EXPECT_FALSE(events.IsBusy()) << step;
    }
    EXPECT_EQ(mService.GetRequestCount(), 1u);
    // At 6 seconds the retry delay has passed and the queued real stream is requested.
    sNow = sNow + 2.0;
    events.Update();
    ASSERT_TRUE(stream->WaitForClient(std::chrono::seconds(5)));
    stream->Send("data: real\n\n");
    ASSERT_TRUE(WaitUntil([&] { return events.Events().size() == 1; }));
    EXPECT_EQ(events.Events()[0].data, "real");
    events.Close();
}

TEST_F(EventSource, AServerErrorWaitsFiveSecondsBeforeReconnecting)
{
    User().NotifyReconnect(false); // the session counts as connected
    mService.AddRoute("GET", "/events", MockReply::JSON("{}", 500));
    std::shared_ptr<MockStream> stream = AddStream();
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    // The error is recorded and the transfer has finished before the clock moves forward.
    ASSERT_TRUE(WaitUntil([&] { return !events.Errors().empty() && !events.IsBusy(); }));
    EXPECT_EQ(events.Errors()[0], kKNetErr_HTTPServerError);

    // 4 seconds is still inside the retry delay; the later step to 6 seconds passes it.
    sNow = sNow + 4.0;
    events.Update();
    EXPECT_FALSE(events.IsBusy());
    EXPECT_EQ(mService.GetRequestCount(), 1u);
    sNow = sNow + 2.0;
    events.Update();
    ASSERT_TRUE(stream->WaitForClient(std::chrono::seconds(5)));
    EXPECT_EQ(mService.GetRequestCount(), 2u);
    events.Close();
}

TEST_F(EventSource, AnEndlessLineClosesAndReconnects)
{
    std::shared_ptr<MockStream> first = AddStream();
    std::shared_ptr<MockStream> second = AddStream();
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    ASSERT_TRUE(first->WaitForClient(std::chrono::seconds(5)));
    // The line is 10 bytes longer than the cap even before counting the "data: " prefix.
    first->Send("data: " + std::string(CVodirNetHttpEventSource::kMaxLineSize + 10, 'z'));
    ASSERT_TRUE(WaitUntil([&] { return !User().IsDisconnected(); })); // data arrived
    // Once the line is too long, an update drops the stream.
    ASSERT_TRUE(WaitUntil([&] {
        if (!events.IsBusy())
            return true;
        events.Update();
        return false;
    }));
    // No clock step comes before this Update, so reconnecting after a dropped overlong line has no
    // delay.
    events.Update(); // and opens it again
    ASSERT_TRUE(second->WaitForClient(std::chrono::seconds(5)));
    second->Send("data: fresh\n\n");
    ASSERT_TRUE(WaitUntil([&] { return events.Events().size() == 1; }));
    EXPECT_EQ(events.Events()[0].data, "fresh");
    events.Close();
}

TEST_F(EventSource, AStallReportsTheDisconnection)
{
    VodirNetLogin_t login;
    login.mToken = "tok";
    // Logging in with a token sets the user state on which the stall check reports a
    // disconnection.
    User().DoMessage(kVodirNetMsgLogin, NVariant(login), NDictionary());
    std::shared_ptr<MockStream> stream = AddStream("20");
    RecordingStream events;
    events.Init(&User(), "events.txt");
    events.Open();
    ASSERT_TRUE(stream->WaitForClient(std::chrono::seconds(5)));
    // An event after the keep-alive: once it is seen, nothing more arrives to move the receive time.
    stream->Send(": keep-alive\ndata: x\n\n");
    ASSERT_TRUE(WaitUntil([&] { return events.GetPingTimeout() == 37.5; }));
    ASSERT_TRUE(WaitUntil([&] { return events.Events().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !User().IsDisconnected(); }));

    // With a 37.5-second timeout measured from the last received data, 37 seconds is still in time
    // and 38 seconds is a stall.
    sNow = sNow + 37.0;
    events.Update();
    EXPECT_FALSE(User().IsDisconnected());
    sNow = sNow + 1.0;
    events.Update();
    EXPECT_TRUE(User().IsDisconnected());
    EXPECT_TRUE(events.IsBusy()); // the transfer itself keeps running
    events.Close();
}
} // namespace EventSourceTests
