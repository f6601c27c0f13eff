/*
 * Tests drive the matchmaking service against the mock online service, covering several flows:
 * invite long-polling, announcing and acknowledging invites, the wait after an unreadable reply,
 * joining a found lobby and following its event stream, mapping join replies to error codes, and
 * leaving a hosted lobby whose event stream is refused. For each test the fixture registers mHeard
 * as a lobby listener, so tests can count broadcasts and read back their records. The helpers
 * build invite JSON and server-sent lobby event frames as text. RunCycles waits until the service
 * thread has gone round its loop, so a test can assert that nothing happened while the mock clock
 * stood still.
 */
#include "SocialTestSupport.h"

#include "Matchmaking/CLobbyInviteResponders.h"
#include "Matchmaking/CLobbyJoinResponders.h"
#include "Matchmaking/CVodirNetMatchmaking.h"
#include "Matchmaking/VodirNetMatchmaking.h"

#include "NJSONEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MatchmakingServiceTests
{
using namespace SocialTestSupport;
using VodirNetMock::MockLobby;
using VodirNetMock::MockLongPoll;

// Builds one invite record as JSON text, with the receiver fixed at 4242 and status NEW. Passing
// nickname as false leaves out sender_nickname, and the first test depends on such an invite never
// being announced.
std::string Invite(uint32_t sender, uint64_t invite, uint64_t created, bool nickname = true)
{
    return "{\"sender_id\": " + std::to_string(sender) + ", \"receiver_id\": 4242, \"invite_id\": " +
           std::to_string(invite) + ", \"created\": " + std::to_string(created) +
           ", \"updated\": 1, \"status\": \"NEW\"" +
           (nickname ? ", \"sender_nickname\": \"N" + std::to_string(sender) + "\"" : std::string()) + "}";
}

std::string LobbyEvent(uint32_t id, const std::string& type, const std::string& parameters)
{
    // Frames one server-sent event: an "id:" line, a "data:" line holding the lobby-event object,
    // then a blank line. The id is used both as the stream's event id and as event_id. For
    // example, LobbyEvent(43, "join-requested", "{\"user_id\": 9}") starts with "id: 43\ndata: ".
    return "id: " + std::to_string(id) + "\ndata: {\"lobby-event\": {\"event_id\": " + std::to_string(id) +
           ", \"type\": \"" + type + "\", \"parameters\": " + parameters + "}}\n\n";
}

VodirNetLobbyInfo_t Info(uint32_t lobby, const char* name)
{
    // The host is always user 7 and max_players is always 4, and every other field keeps its
    // default.
    VodirNetLobbyInfo_t info;
    info.lobby_id = CVodirNetLobbyID(lobby);
    info.host_user_id = CVodirNetUserID(7);
    info.lobby_name = name;
    info.max_players = 4;
    return info;
}

// A result no service handles, fired only to learn that the service thread went round.
struct CycleMark_t
{
    static constexpr uint32_t kMessageCode = 0x4B4E7FFF;
    VodirNetErr mError = kKNetErr_None;
};

class MatchmakingService : public SocialFixture
{
  protected:
    void SetUp() override
    {
        SocialFixture::SetUp();
        VodirNetMatchmaking::AddLobbyListener(&mHeard);
    }
    void TearDown() override
    {
        // The listener is removed before the base teardown, the reverse of the order in SetUp.
        VodirNetMatchmaking::RemoveLobbyListener(&mHeard);
        SocialFixture::TearDown();
    }

    CVodirNetMatchmaking& Service() { return *CVodirNetService::Get<CVodirNetMatchmaking>(); }

    // The lobby's state, or a value past the last one when unknown.
    uint32_t StateOf(uint32_t lobby)
    {
        uint32_t state = 99;
        // The lambda runs only for a lobby that is found, so state stays 99 otherwise.
        Service().VisitLobby(CVodirNetLobbyID(lobby), [&](const CVodirNetLobby& found) { state = found.GetLobbyState(); });
        return state;
    }

    // Returns once the service thread has run `count` whole update cycles after the call.
    void RunCycles(int count)
    {
        // The loop fires count + 1 marks, because the first mark may be picked up by a cycle
        // already in progress. With count 5, six marks make sure that five whole cycles ran after
        // the call.
        for (int cycle = 0; cycle <= count; ++cycle)
        {
            CVodirNetTrigger mark = Service().CreateTrigger<CycleMark_t>();
            // The callback is wrapped before TriggerCallback fires, so a result that arrives at
            // once is not missed.
            Pending<CycleMark_t> seen(mark.GetCallback<CycleMark_t>());
            CVodirNetService::TriggerCallback(mark, CycleMark_t());
            // A fatal failure here returns only from RunCycles, and the calling test goes on with
            // the failure recorded.
            ASSERT_TRUE(seen.Wait().has_value());
        }
    }

    Heard mHeard;
};

TEST_F(MatchmakingService, InvitesArePolledAnnouncedAndAcknowledged)
{
    auto poll = std::make_shared<MockLongPoll>();
    // The invite poll is a long poll that the test answers by hand. Only the three announced
    // invites get acknowledgement routes, so invite 99 has none.
    mService.SetLongPoll("GET", "/users/4242/invites/received.json", poll);
    for (const char* path : {"/games/vodir-game/lobbies/10/invites/20.json", "/games/vodir-game/lobbies/11/invites/21.json",
                             "/games/vodir-game/lobbies/12/invites/22.json"})
        mService.AddRoute("POST", path, MockReply::JSON("{}"));
    LogIn();

    // The first poll has nothing read yet, so it must carry no timestamp.
    ASSERT_TRUE(poll->WaitForArrived(1, std::chrono::seconds(10)));
    const MockRequest first = RequestsTo("GET", "/users/4242/invites/received.json")[0];
    EXPECT_EQ(first.GetParam("longpolling"), "true");
    EXPECT_EQ(first.GetParam("status"), "NEW");
    EXPECT_EQ(first.params.count("timestamp"), 0u);

    // Lobbies arrive in the order 12, 10, 11, yet the records are checked as 10, 11, 12. That
    // order matches both the lobby ids and the created times. Lobby 10 also holds invite 99, which
    // has no nickname and is newer than all the others.
    poll->Answer(MockReply::JSON(R"({"user-lobby-invites": {"vodir-game": {"12": {"invites": {"a": )" +
                                 Invite(3, 22, 1700000002000) + R"(}}, "10": {"invites": {"a": )" +
                                 Invite(1, 20, 1700000000000) + ", \"b\": " + Invite(9, 99, 1800000000000, false) +
                                 R"(}}, "11": {"invites": {"a": )" + Invite(2, 21, 1700000001000) + "}}}}}"));
    // A count of exactly 3 means that invite 99 never produced a broadcast.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgLobbyInviteReceived) == 3; }));
    const std::vector<VodirNetLobbyInviteReceived_t> invites =
        mHeard.Records<VodirNetLobbyInviteReceived_t>(kVodirNetMsgLobbyInviteReceived);
    ASSERT_EQ(invites.size(), 3u);
    for (size_t index = 0; index < 3; ++index)
    {
        EXPECT_EQ(invites[index].mLobbyID.GetID(), 10u + index);
        EXPECT_EQ(invites[index].mInviteID, 20u + index);
        EXPECT_EQ(invites[index].mSenderID.GetID(), 1u + index);
    }
    // Each is acknowledged, with consecutive request numbers.
    for (const char* path : {"/games/vodir-game/lobbies/10/invites/20.json", "/games/vodir-game/lobbies/11/invites/21.json",
                             "/games/vodir-game/lobbies/12/invites/22.json"})
    {
        ASSERT_TRUE(WaitForRequests("POST", path, 1)) << path;
        EXPECT_EQ(RequestsTo("POST", path)[0].GetFormField("status"), "ACKNOWLEDGED");
    }
    // Each acknowledgement leaves a log file, numbered 1 to 3, under Logs/matchmaking in the
    // fixture folder.
    const NFile logs = mFolder.Child("Logs").GetChild("matchmaking");
    for (const char* name : {"ackinvite1", "ackinvite2", "ackinvite3"})
        EXPECT_TRUE(WaitUntil([&] { return logs.GetChild(name).Exists(); })) << name;

    // The next poll asks only for invites after the newest one read; the unannounced one does not count.
    ASSERT_TRUE(WaitUntil([&] {
        Advance(0.5);
        return poll->WaitForArrived(2, std::chrono::milliseconds(20));
    }));
    // The expected timestamp is 1700000002000, the created time of lobby 12's invite. It is not
    // 1800000000000, the created time of invite 99.
    EXPECT_EQ(RequestsTo("GET", "/users/4242/invites/received.json")[1].GetParam("timestamp"), "1700000002000");

    // invites[1] is lobby 11's invite from sender 2, so the join request must name lobby 11 and
    // user 2.
    VodirNetMatchmaking::AcceptLobbyInvite(invites[1]);
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgLobbyJoinRequested) == 1; }));
    const VodirNetLobbyJoinRequested_t requested =
        mHeard.Records<VodirNetLobbyJoinRequested_t>(kVodirNetMsgLobbyJoinRequested)[0];
    EXPECT_EQ(requested.mLobbyID.GetID(), 11u);
    EXPECT_EQ(requested.mUserID.GetID(), 2u);
}

TEST_F(MatchmakingService, AnUnreadableInviteReplyWaitsBeforeTheNextPoll)
{
    const std::string path = "/users/4242/invites/received.json";
    // The reply body is not JSON and the content type is text/html, so the poll cannot read it.
    MockReply portal = MockReply::JSON("<html>proxy</html>");
    portal.contentType = "text/html";
    mService.AddRoute("GET", path, portal);
    LogIn();
    ASSERT_TRUE(WaitForRequests("GET", path, 1));
    CPollLobbyInvitesResponder* poll = Service().GetInvitePoll();
    ASSERT_NE(poll, nullptr);
    // The wait ends either when the poll has settled or when a second request has already gone
    // out, and in the second case the count check below fails instead of hanging.
    ASSERT_TRUE(WaitUntil([&] { return !poll->IsBusy() || RequestsTo("GET", path).size() > 1; }));

    // The clock stands still: no poll however often the service goes round, until the wait of a failure passed.
    RunCycles(5);
    EXPECT_EQ(RequestsTo("GET", path).size(), 1u);
    // No poll after 4.5 seconds of mock time and a poll once 5.5 seconds have passed put the wait
    // after a failure between these two times.
    Advance(4.5);
    RunCycles(5);
    EXPECT_EQ(RequestsTo("GET", path).size(), 1u);
    Advance(1.0);
    ASSERT_TRUE(WaitForRequests("GET", path, 2));
    ASSERT_TRUE(WaitUntil([&] { return !poll->IsBusy() || RequestsTo("GET", path).size() > 2; }));
    RunCycles(5);
    // The second reply fails in the same way, so the third poll must wait again and not follow at
    // once.
    EXPECT_EQ(RequestsTo("GET", path).size(), 2u);
}

TEST_F(MatchmakingService, AFoundLobbyIsJoinedAndFollowsItsEvents)
{
    MockFriendship friendship;
    friendship.nicknames[7] = "Gus";
    LogIn(friendship);
    MockLobby lobby;
    lobby.lobby = 42;
    lobby.user = kSelf;
    lobby.joinReply = R"({"event-id": 42})";
    lobby.members = R"({"lobby-members": {"a": {"user_id": 4242}, "b": {"user_id": 7}}})";
    lobby.lobbyInfo = R"({"lobby": {"host_user_id": 7, "lobby_id": 42, "lobby_name": "Remote", "number_of_players": 2,
        "max_players": 4, "has_password": false, "has_chat": false, "properties": {"map": "hills"},
        "user_properties": {}, "visibility": "public"}})";
    lobby.events = std::make_shared<MockStream>();
    // Lobby 42's join, members, info and event requests are answered from these fields. The accept
    // of join request 43 gets its own empty reply.
    mService.ServeLobby(lobby);
    mService.AddRoute("POST", "/games/vodir-game/lobbies/42/join-requests/43", MockReply::JSON(""));

    // The search result makes lobby 42 known under the local name "Local", before any request to
    // the server.
    Service().DeliverSearchResult({Info(42, "Local")});
    ASSERT_TRUE(WaitUntil([&] { return Service().GetLobbyCount() == 1; }));
    // The 30.0 given here differs from the timeout of 5 that is checked in the request body below.
    const std::optional<VodirNetLobbyJoined_t> joined =
        Pending<VodirNetLobbyJoined_t>(Service().JoinLobby(CVodirNetLobbyID(42), NString(), 30.0)).Wait();
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->mError, kKNetErr_None);
    EXPECT_EQ(StateOf(42), CVodirNetLobby::kStateJoined);

    const NVariant body = NJSONEncoder::Decode(NString(RequestsTo("POST", "/games/vodir-game/lobbies/42/join-requests.json")[0].body));
    const NDictionary request = body.GetValue<NDictionary>()->GetValueDictionary("join-request");
    EXPECT_EQ(request.GetValueInt64("user_id"), 4242);
    EXPECT_EQ(request.GetValueInt64("timeout"), 5);
    EXPECT_FALSE(request.HasKey("lobby_password"));
    ASSERT_TRUE(lobby.events->WaitForClient(std::chrono::seconds(10)));
    // The event stream resumes from the event-id of 42 that the join reply returned.
    EXPECT_EQ(RequestsTo("GET", "/games/vodir-game/lobbies/42/events")[0].GetHeader("Last-Event-ID"), "42");
    // One download for the members the friends service has no profile of, the player included.
    ASSERT_EQ(RequestsTo("POST", "/nicknames").size(), 1u);
    // Both members are requested together in one form body, the player's own id first.
    EXPECT_EQ(RequestsTo("POST", "/nicknames")[0].body, "id=4242&id=7");
    EXPECT_GE(mHeard.Count(kVodirNetMsgLobbyEventUpdated), 1u);
    Service().VisitLobby(CVodirNetLobbyID(42), [](const CVodirNetLobby& found) {
        EXPECT_EQ(found.GetMembers(), (std::vector<CVodirNetUserID>{CVodirNetUserID(4242), CVodirNetUserID(7)}));
        EXPECT_EQ(found.GetLocalInfo().number_of_players, 2u);
        // The fetched name replaces the unedited local one.
        EXPECT_EQ(found.GetLocalInfo().lobby_name, "Remote");
        EXPECT_EQ(found.GetServerInfo().lobby_name, "Remote");
        EXPECT_EQ(found.GetJoinPhase(), CVodirNetLobby::kPhaseInside);
    });

    // Another user's join request is accepted; joins and leaves reach the lobby listeners.
    lobby.events->Send(LobbyEvent(43, "join-requested", R"({"user_id": 9})"));
    ASSERT_TRUE(WaitForRequests("POST", "/games/vodir-game/lobbies/42/join-requests/43", 1));
    const MockRequest accept = RequestsTo("POST", "/games/vodir-game/lobbies/42/join-requests/43")[0];
    EXPECT_EQ(accept.GetFormField("status"), "connected");
    EXPECT_EQ(accept.GetFormField("user_id"), "4242");
    // Request 43 completes for user 9, request 40 fails for user 11, and user 7 leaves with reason
    // "quit".
    lobby.events->Send(LobbyEvent(44, "join-complete", R"({"user_id": 9, "join_request_id": 43})"));
    lobby.events->Send(LobbyEvent(45, "join-failed", R"({"user_id": 11, "join_request_id": 40})"));
    lobby.events->Send(LobbyEvent(46, "left-lobby", R"({"user_id": 7, "reason": "quit"})"));
    // The left event was sent last, so waiting for its broadcast is taken as the point by which
    // both join broadcasts have arrived.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgLobbyEventLeft) == 1; }));
    const std::vector<VodirNetLobbyEventJoin_t> joins = mHeard.Records<VodirNetLobbyEventJoin_t>(kVodirNetMsgLobbyEventJoin);
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].mError, kKNetErr_None);
    EXPECT_EQ(joins[0].mUserID.GetID(), 9u);
    EXPECT_EQ(joins[1].mError, kKNetErr_Unknown);
    EXPECT_EQ(joins[1].mUserID.GetID(), 11u);
    EXPECT_EQ(mHeard.Records<VodirNetLobbyEventLeft_t>(kVodirNetMsgLobbyEventLeft)[0].mReason, "quit");
    Service().VisitLobby(CVodirNetLobbyID(42), [](const CVodirNetLobby& found) {
        // User 7 is gone and user 9 is added, while user 11 never became a member. The last event
        // id follows the stream up to 46.
        EXPECT_EQ(found.GetMembers(), (std::vector<CVodirNetUserID>{CVodirNetUserID(4242), CVodirNetUserID(9)}));
        EXPECT_EQ(found.GetLastEventID().GetID(), 46u);
        EXPECT_EQ(found.GetLobbyState(), CVodirNetLobby::kStateJoined);
    });
}

TEST_F(MatchmakingService, JoinRepliesMapToResults)
{
    LogIn();
    struct Case
    {
        int status;
        std::string body;
        VodirNetErr result;
        uint32_t event;
    };
    // Each case gives a reply status and body together with the result and event id expected from
    // it. Only a 200 reply that carries an event-id succeeds.
    const Case cases[] = {
        {200, R"({"event-id": 42})", kKNetErr_None, 42},
        {200, "{}", kKNetErr_HTTPInvalidResponse, 0},
        {409, R"({"vodir-account-error": {"error": "lobby_full"}})", kKNetErr_Unavailable, 0},
        {403, "", kKNetErr_HTTPInvalidRequest, 0},
        {409, R"({"vodir-account-error": {"error": "lobby_already_joined"}})", kKNetErr_AlreadyLoggedIn, 0},
        {500, "", kKNetErr_HTTPServerError, 0},
    };
    uint32_t lobby = 100;
    for (const Case& test : cases)
    {
        // Each case uses a new lobby, 101 to 106, so its route cannot collide with an earlier
        // case.
        ++lobby;
        mService.AddRoute("POST", "/games/vodir-game/lobbies/" + std::to_string(lobby) + "/join-requests.json",
                          MockReply::JSON(test.body, test.status));
        CJoinLobbyResponder join;
        join.Init("matchmaking/testjoin");
        CVodirNetCallback<RequestLobbyJoin_t>* started = join.Join(&Service(), CVodirNetLobbyID(lobby), nullptr);
        ASSERT_NE(started, nullptr);
        // One request at a time.
        EXPECT_EQ(join.Join(&Service(), CVodirNetLobbyID(lobby), nullptr), nullptr);
        const std::optional<RequestLobbyJoin_t> result = Pending<RequestLobbyJoin_t>(started).Wait();
        ASSERT_TRUE(result.has_value()) << test.body;
        EXPECT_EQ(result->mError, test.result) << test.status << " " << test.body;
        // Every failed case leaves the event id at 0, and the lobby id always echoes the one
        // requested.
        EXPECT_EQ(result->mEventID.GetID(), test.event);
        EXPECT_EQ(result->mLobbyID.GetID(), lobby);
    }
    CLeaveLobbyResponder leave;
    leave.Init("matchmaking/testleave");
    // Lobby id 0 starts no leave request, and Leave returns null for it.
    EXPECT_EQ(leave.Leave(&Service(), CVodirNetLobbyID(0)), nullptr);
}

TEST_F(MatchmakingService, AHostedLobbyWhoseStreamIsRefusedIsLeft)
{
    LogIn();
    // The event stream of lobby 55 is refused with status 400.
    mService.AddRoute("GET", "/games/vodir-game/lobbies/55/events", MockReply::JSON("{}", 400));
    // A result for another lobby than the request's makes none.
    Service().DeliverCreateResult(Info(56, "Other"), kKNetErr_Unknown);
    Service().DeliverCreateResult(Info(55, "Mine"), kKNetErr_None);
    ASSERT_TRUE(WaitUntil([&] { return Service().GetLobbyCount() == 1; }));
    // Only lobby 55 is counted, which shows that the failed result for lobby 56 added none. Then
    // the refused stream leads to a left broadcast for the player.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgLobbyEventLeft) == 1; }));
    const VodirNetLobbyEventLeft_t left = mHeard.Records<VodirNetLobbyEventLeft_t>(kVodirNetMsgLobbyEventLeft)[0];
    EXPECT_EQ(left.mLobbyID.GetID(), 55u);
    EXPECT_EQ(left.mUserID.GetID(), kSelf);
    EXPECT_EQ(left.mReason, "Connection problems");
    // The lobby stays known after it is left, but it is idle, outside, empty, and has no event
    // stream.
    Service().VisitLobby(CVodirNetLobbyID(55), [](const CVodirNetLobby& found) {
        EXPECT_EQ(found.GetLobbyState(), CVodirNetLobby::kStateIdle);
        EXPECT_EQ(found.GetJoinPhase(), CVodirNetLobby::kPhaseOutside);
        EXPECT_TRUE(found.GetMembers().empty());
        EXPECT_FALSE(found.HasEventStream());
    });
}
} // namespace MatchmakingServiceTests
