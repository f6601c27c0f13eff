/*
 * Tests the chat service against the mock service. The tests cover sending to users with a rate
 * limit, offline refusal and queuing for invited recipients, closing idle or abandoned user
 * channels, lobby channels with stream resumption, and chat requests arriving on the friendship
 * stream. ChannelReply builds the XML a channel join returns, and ChatEvent builds one server-sent
 * event for a channel's event stream. The fixture listens to every chat broadcast in mHeard and
 * drives time with Advance.
 */
#include "SocialTestSupport.h"

#include "Chat/CVodirNetChat.h"
#include "Chat/VodirNetChat.h"
#include "Friends/VodirNetFriends.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ChatServiceTests
{
using namespace SocialTestSupport;
using VodirNetMock::MockChannel;

using Member = std::tuple<uint32_t, std::string, std::string>;

// The last event is a join by user 4242, and its date, by default 1700000000000, is what the
// channel's event stream later resumes from.
std::string ChannelReply(uint32_t channel, const std::vector<Member>& members,
                         const std::string& lastDate = "1700000000000")
{
    std::string reply = "<chat-channel><channel-id>" + std::to_string(channel) +
                        "</channel-id><last-event><type>join_chat</type><date>" + lastDate +
                        "</date><nickname id=\"4242\">Mayor</nickname></last-event><chat-participants>";
    for (const auto& [id, nickname, status] : members)
        reply += "<chat-participant><nickname id=\"" + std::to_string(id) + "\">" + nickname +
                 "</nickname><member>true</member><status>" + status + "</status></chat-participant>";
    return reply + "</chat-participants></chat-channel>";
}

// The "id:" line is written only when an id is given, and the blank line ends the event. The fixed
// date reads as 721692801.0 seconds.
std::string ChatEvent(const std::string& type, uint32_t user, const std::string& value, const std::string& id = "")
{
    return (id.empty() ? std::string() : "id: " + id + "\n") + "data: <chat-event><type>" + type +
           "</type><date>1700000001000</date><nickname id=\"" + std::to_string(user) + "\">U" + std::to_string(user) +
           "</nickname><value>" + value + "</value></chat-event>\n\n";
}

class ChatService : public SocialFixture
{
  protected:
    void SetUp() override
    {
        // The listener is added after the base setup and removed before the base teardown, so it
        // covers the fixture's whole lifetime.
        SocialFixture::SetUp();
        VodirNetChat::AddChatListener(&mHeard);
    }
    void TearDown() override
    {
        VodirNetChat::RemoveChatListener(&mHeard);
        SocialFixture::TearDown();
    }

    CVodirNetChat& Chat() { return *CVodirNetService::Get<CVodirNetChat>(); }

    std::optional<VodirNetCallSucceeded_t> Send(uint32_t user, const char* text)
    {
        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
        EXPECT_EQ(VodirNetChat::SendMessageToUser(&ref, CVodirNetUserID(user), text), kKNetErr_None);
        return Pending<VodirNetCallSucceeded_t>(ref).Wait();
    }
    // Unlike Send, the result is not waited for, so several sends can be in flight at once.
    std::unique_ptr<Pending<VodirNetCallSucceeded_t>> StartSend(uint32_t user, const char* text)
    {
        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
        EXPECT_EQ(VodirNetChat::SendMessageToUser(&ref, CVodirNetUserID(user), text), kKNetErr_None);
        return std::make_unique<Pending<VodirNetCallSucceeded_t>>(ref);
    }

    Heard mHeard;
};

TEST_F(ChatService, SendLimitOfflineFriendsAndTheOtherUserLeaving)
{
    MockFriendship friendship;
    friendship.friendships = "<friendships>" + Friendship(7, "Ann", "offline") + "</friendships>";
    LogIn(friendship);
    // The friend list has to be downloaded first, so that user 7 is known to be offline.
    ASSERT_TRUE(WaitUntil([] { return VodirNetFriends::GetFriendsDownloaded(); }));
    MockChannel channel;
    channel.channel = 50;
    channel.user = kSelf;
    channel.joinReply = ChannelReply(50, {{kSelf, "Mayor", "online"}, {8, "Bo", "online"}});
    channel.events = std::make_shared<MockStream>();
    mService.ServeChannel(channel);

    // A friend known to be offline is refused; an empty text starts nothing.
    const std::optional<VodirNetCallSucceeded_t> offline = Send(7, "hi");
    ASSERT_TRUE(offline.has_value());
    EXPECT_EQ(offline->mError, kKNetErr_UserOffline);
    // An empty text is refused at once with Busy, before any callback is set up.
    EXPECT_EQ(VodirNetChat::SendMessageToUser(nullptr, CVodirNetUserID(8), ""), kKNetErr_Busy);

    // The first message opens the channel, then goes out.
    const std::optional<VodirNetCallSucceeded_t> first = Send(8, "a&b=c é");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->mError, kKNetErr_None);
    const std::vector<MockRequest> joins = RequestsTo("POST", "/channels.xml");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].GetFormField("invite_user_id"), "8");
    EXPECT_EQ(joins[0].GetFormField("joining_user_id"), "4242");
    EXPECT_EQ(RequestsTo("POST", "/channels/50/messages")[0].GetFormField("message"), "a&b=c é");

    // Ten attempts pass in any five seconds; refused ones count too.
    Advance(6.0);
    std::vector<std::unique_ptr<Pending<VodirNetCallSucceeded_t>>> sent;
    for (int index = 0; index < 12; ++index)
        sent.push_back(StartSend(8, "m"));
    for (int index = 0; index < 12; ++index)
    {
        const std::optional<VodirNetCallSucceeded_t> result = sent[index]->Wait();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mError, index < 10 ? kKNetErr_None : kKNetErr_TooManyMessages) << index;
    }
    Advance(4.0);
    EXPECT_EQ(Send(8, "still counted")->mError, kKNetErr_TooManyMessages);
    Advance(1.5);
    EXPECT_EQ(Send(8, "again")->mError, kKNetErr_None);
    EXPECT_EQ(RequestsTo("POST", "/channels/50/messages").size(), 12u);

    // The other user of a two-person channel leaving makes us leave too, unannounced.
    ASSERT_TRUE(channel.events->WaitForClient(std::chrono::seconds(10)));
    channel.events->Send(ChatEvent("leave_chat", 8, ""));
    ASSERT_TRUE(WaitForRequests("DELETE", "/channels/50/participants/4242", 1));
    EXPECT_EQ(Chat().GetUserChannel(CVodirNetUserID(8)).GetID(), 0u);
    // No user-left message is broadcast.
    EXPECT_EQ(mHeard.Count(kVodirNetMsgChatUserLeft), 0u);
}

TEST_F(ChatService, QueuedMessagesWaitForTheRecipient)
{
    LogIn();
    MockChannel channel;
    channel.channel = 51;
    channel.user = kSelf;
    // Bo is only invited, so messages to him wait in a queue.
    channel.joinReply = ChannelReply(51, {{kSelf, "Mayor", "online"}, {8, "Bo", "invited"}});
    channel.events = std::make_shared<MockStream>();
    mService.ServeChannel(channel);
    const CVodirNetUserID bo(8);

    auto first = StartSend(8, "first");
    ASSERT_TRUE(WaitUntil([&] { return Chat().GetQueuedMessageCount(bo) == 1; }));
    ASSERT_TRUE(channel.events->WaitForClient(std::chrono::seconds(10)));
    // The stream resumes after the join reply's last event.
    EXPECT_EQ(RequestsTo("GET", "/channels/51/events")[0].GetHeader("Last-Event-ID"), "1700000000000");

    // Bo turning online flushes the queue.
    channel.events->Send(ChatEvent("status_update", 8, "online"));
    ASSERT_TRUE(first->Wait().has_value());
    EXPECT_EQ(first->Wait()->mError, kKNetErr_None);
    EXPECT_EQ(RequestsTo("POST", "/channels/51/messages")[0].GetFormField("message"), "first");

    channel.events->Send(ChatEvent("status_update", 8, "invited"));
    // Participant 1 is Bo, in the order of the join reply.
    ASSERT_TRUE(WaitUntil([&] { return Chat().GetParticipants(CVodirNetChatChannelID(51))[1].mStatus == kChatStatusInvited; }));
    auto expired = StartSend(8, "second");
    ASSERT_TRUE(WaitUntil([&] { return Chat().GetQueuedMessageCount(bo) == 1; }));
    Advance(29.0);
    auto left = StartSend(8, "third");
    // "second" has waited 31 s and times out. "third" has waited only 2 s, so the timeout lies
    // between those two.
    Advance(2.0);
    EXPECT_EQ(expired->Wait()->mError, kKNetErr_TimeOut);
    EXPECT_FALSE(left->Arrived());

    // 180 seconds without an event end a user channel; its queued messages fail.
    Advance(181.0);
    // Closing the channel fails "third" with a communication error, and only "first" was ever
    // posted.
    EXPECT_EQ(left->Wait()->mError, kKNetErr_HTTPServerCommunicationError);
    ASSERT_TRUE(WaitForRequests("DELETE", "/channels/51/participants/4242", 1));
    EXPECT_EQ(RequestsTo("POST", "/channels/51/messages").size(), 1u);
}

TEST_F(ChatService, LobbyChannelEventsAndResumingTheStream)
{
    LogIn();
    auto firstStream = std::make_shared<MockStream>();
    auto secondStream = std::make_shared<MockStream>();
    MockChannel channel;
    channel.channel = 60;
    channel.user = kSelf;
    channel.joinReply = ChannelReply(60, {{kSelf, "Mayor", "online"}});
    channel.events = firstStream;
    mService.ServeChannel(channel);
    MockReply again;
    // A second route answers the reconnection with a fresh stream.
    again.stream = secondStream;
    again.contentType = "text/event-stream";
    mService.AddRoute("GET", "/channels/60/events", again);

    // Returns the callback for the join, or null when no join is started.
    CVodirNetCallback<VodirNetCallSucceeded_t>* joined = Chat().JoinLobbyChat(CVodirNetLobbyID(77), true);
    ASSERT_NE(joined, nullptr);
    // Known or pending: no second join.
    EXPECT_EQ(Chat().JoinLobbyChat(CVodirNetLobbyID(77), true), nullptr);
    EXPECT_EQ(Pending<VodirNetCallSucceeded_t>(joined).Wait()->mError, kKNetErr_None);
    const std::vector<MockRequest> joins = RequestsTo("POST", "/channels.xml");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].GetFormField("lobby_id"), "77");
    EXPECT_EQ(joins[0].GetFormField("lobby_game"), "vodir-game");

    ASSERT_TRUE(firstStream->WaitForClient(std::chrono::seconds(10)));
    // The lobby stream's first request carries 978307201000, not the join reply's last-event date.
    EXPECT_EQ(RequestsTo("GET", "/channels/60/events")[0].GetHeader("Last-Event-ID"), "978307201000");
    // Only the message carries an id, and the join and leave that follow have none.
    firstStream->Send(ChatEvent("message", 8, "hello", "9"));
    firstStream->Send(ChatEvent("join_chat", 8, "online"));
    firstStream->Send(ChatEvent("leave_chat", 8, ""));
    // The leave is the last event sent, so waiting for it means the earlier ones have been
    // handled.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgLobbyChatUserLeft) == 1; }));
    const std::vector<VodirNetLobbyChatMessageReceived_t> messages =
        mHeard.Records<VodirNetLobbyChatMessageReceived_t>(kVodirNetMsgLobbyChatMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mMessage, "hello");
    EXPECT_EQ(messages[0].mLobbyID.GetID(), 77u);
    EXPECT_EQ(messages[0].mUserID.GetID(), 8u);
    // 1700000001000 ms minus the 978307200 s offset gives 721692801.
    EXPECT_DOUBLE_EQ(messages[0].mDate, 721692801.0);
    EXPECT_EQ(mHeard.Count(kVodirNetMsgLobbyChatUserJoined), 1u);

    // A reconnection resumes after the last event that had an id.
    firstStream->Close();
    // The clock moves on until the ended request is retried (it must end before its wait starts).
    ASSERT_TRUE(WaitUntil([&] {
        // Each poll moves the clock half a second and gives the second stream 20 ms to connect.
        Advance(0.5);
        return secondStream->WaitForClient(std::chrono::milliseconds(20));
    }));
    // The reconnection resumes from "9", skipping the later events that had no id.
    EXPECT_EQ(RequestsTo("GET", "/channels/60/events")[1].GetHeader("Last-Event-ID"), "9");
}

TEST_F(ChatService, ChatRequestsAreAnnouncedOrAcceptedAutomatically)
{
    MockFriendship friendship;
    friendship.events = std::make_shared<MockStream>();
    LogIn(friendship);
    Heard friendsHeard;
    VodirNetFriends::AddFriendsListener(&friendsHeard);
    mService.AddRoute("POST", "/channels.xml",
                      MockReply::JSON(ChannelReply(61, {{kSelf, "Mayor", "online"}, {9, "Cy", "online"}})));
    MockReply channelEvents;
    channelEvents.stream = std::make_shared<MockStream>();
    channelEvents.contentType = "text/event-stream";
    mService.AddRoute("GET", "/channels/61/events", channelEvents);
    ASSERT_TRUE(friendship.events->WaitForClient(std::chrono::seconds(10)));
    // The channel to join travels in the value element.
    const auto chatRequest = [](uint32_t channel) {
        return "data: <friendship-event><type>chat_request</type><nickname id=\"9\">Cy</nickname>"
               "<date>1700000000000</date><value>" +
               std::to_string(channel) + "</value></friendship-event>\n\n";
    };

    friendship.events->Send(chatRequest(61));
    ASSERT_TRUE(WaitUntil([&] { return friendsHeard.Count(kVodirNetMsgChatRequest) == 1; }));
    // The first request from Cy is only announced, and no join is posted.
    EXPECT_TRUE(RequestsTo("POST", "/channels.xml").empty());
    CVodirNetCallbackRef<VodirNetChatJoined_t> none;
    // A channel that no request named is refused with Busy.
    EXPECT_EQ(VodirNetChat::AcceptChatRequest(&none, CVodirNetChatChannelID(99)), kKNetErr_Busy);

    CVodirNetCallbackRef<VodirNetChatJoined_t> ref;
    ASSERT_EQ(VodirNetChat::AcceptChatRequest(&ref, CVodirNetChatChannelID(61)), kKNetErr_None);
    const std::optional<VodirNetChatJoined_t> accepted = Pending<VodirNetChatJoined_t>(ref).Wait();
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->mError, kKNetErr_None);
    // The joined users come in the order of the join reply's participants.
    EXPECT_EQ(accepted->mUserIDs, (std::vector<CVodirNetUserID>{CVodirNetUserID(kSelf), CVodirNetUserID(9)}));
    const std::vector<MockRequest> joins = RequestsTo("POST", "/channels.xml");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].GetFormField("channel_id"), "61");
    EXPECT_EQ(joins[0].GetFormField("inviting_user_id"), "9");
    ASSERT_TRUE(WaitUntil([&] { return Chat().GetUserChannel(CVodirNetUserID(9)).GetID() == 61; }));

    // Accepted once, accepted automatically from then on.
    friendship.events->Send(chatRequest(62));
    ASSERT_TRUE(WaitForRequests("POST", "/channels.xml", 2));
    EXPECT_EQ(RequestsTo("POST", "/channels.xml")[1].GetFormField("channel_id"), "62");
    // The second request is joined without a new announcement.
    EXPECT_EQ(friendsHeard.Count(kVodirNetMsgChatRequest), 1u);
    VodirNetFriends::RemoveFriendsListener(&friendsHeard);
}
} // namespace ChatServiceTests
