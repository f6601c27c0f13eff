/*
 * Runs the friends service against a mock HTTP service and checks what it downloads, sends and
 * announces. Each fixture test serves account and friendship data and logs in through the user
 * facade. It then polls with WaitUntil until the expected requests, state or listener messages
 * appear, because replies arrive asynchronously. SetUp points every module URL at the mock and
 * registers the Heard listener before any login, and TearDown removes it. RequestsTo filters the
 * mock's request log by method and path so that tests can count calls and read forms and headers.
 * The last test runs with no service initialised.
 */
#include "SocialTestSupport.h"
#include "VodirNetTestSupport.h"

#include "Friends/CP2PConnectionResponder.h"
#include "Friends/CVodirNetFriends.h"
#include "Friends/VodirNetFriends.h"
#include "User/VodirNetUser.h"

#include "NListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace FriendsServiceTests
{
using namespace VodirNetTestSupport;
using VodirNetMock::MockAccount;
using VodirNetMock::MockFriendship;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;
using VodirNetMock::MockStream;

// The friends service's listener messages in arrival order.
class Heard : public SocialTestSupport::Heard
{
  public:
    // The profile-change kinds of one user, in order.
    std::vector<int32_t> Kinds(uint32_t user)
    {
        // Keeps the arrival order of the records, so a test can compare a user's whole sequence of
        // change kinds.
        std::vector<int32_t> kinds;
        for (const VodirNetProfileStateChange_t& change :
             Records<VodirNetProfileStateChange_t>(kVodirNetMsgProfileStateChange))
            if (change.mUserID.GetID() == user)
                kinds.push_back(change.mKind);
        return kinds;
    }
};

// One entry of the friendships list reply, with id, nickname and availability.
std::string Friendship(uint32_t id, const std::string& nickname, const std::string& availability)
{
    return "<friendship><nickname id=\"" + std::to_string(id) + "\">" + nickname +
           "</nickname><availability>" + availability + "</availability></friendship>";
}

std::string Event(const std::string& type, uint32_t id, const std::string& nickname,
                  const std::string& extra = "")
{
    // The leading data: and the closing blank line frame one server-sent event, so each Send
    // delivers one whole message to the stream reader.
    return "data: <friendship-event><type>" + type + "</type><nickname id=\"" + std::to_string(id) + "\">" +
           nickname + "</nickname><date>1700000000000</date>" + extra + "</friendship-event>\n\n";
}

constexpr uint32_t kSelf = 4242;

class FriendsService : public OnlineFixture
{
  protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        // Module URLs are set before the account is served, so the login reply points every module
        // at the mock.
        mAccount.moduleURLs = ModuleURLs(mService.GetURL());
        mService.ServeAccounts(mAccount);
        mService.SetAvatar(kSelf, "png", "tag-1");
        // The listener is added before any login, so messages sent during login are heard too.
        VodirNetFriends::AddFriendsListener(&mHeard);
    }
    void TearDown() override
    {
        VodirNetFriends::RemoveFriendsListener(&mHeard);
        OnlineFixture::TearDown();
    }

    // Maps each module name to the same base. A comma goes before every pair once json holds more
    // than the opening brace, so base B gives {"achievements":"B","chat":"B",...}.
    static std::string ModuleURLs(const std::string& base)
    {
        std::string json = "{";
        for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards",
                                 "matchmaking", "storage", "stats", "stun", "turn", "user-accounts"})
            json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":\"" + base + "\"";
        return json + "}";
    }

    // An ASSERT in this helper returns only from the helper, so the calling test goes on after a
    // failed login.
    void LogIn()
    {
        CVodirNetCallbackRef<VodirNetLogin_t> ref;
        ASSERT_EQ(VodirNetUser::Login(&ref, NString(mAccount.username), NString(mAccount.password), false,
                                      VodirNetDelivery_t{"receipt", "r"}),
                  kKNetErr_None);
        const std::optional<VodirNetLogin_t> login = Await(ref);
        ASSERT_TRUE(login.has_value());
        ASSERT_EQ(login->mError, kKNetErr_None);
    }

    // Matches method and path exactly. The result keeps the mock's log order, so back() is the
    // latest call.
    std::vector<MockRequest> RequestsTo(const std::string& method, const std::string& path)
    {
        std::vector<MockRequest> found;
        for (const MockRequest& request : mService.GetRequests())
            if (request.method == method && request.path == path)
                found.push_back(request);
        return found;
    }
    bool WaitForRequests(const std::string& method, const std::string& path, size_t count)
    {
        // Waits for at least count calls, so extra calls also satisfy the wait.
        return WaitUntil([&] { return RequestsTo(method, path).size() >= count; });
    }

    // Dereferences the running service's friends instance. Only the fixture tests use it, and they
    // run with the service set up.
    CVodirNetFriends& Friends() { return *CVodirNetService::Get<CVodirNetFriends>(); }

    MockAccount mAccount;
    Heard mHeard;
};

// A login alone downloads friendships, pending requests, blocks, game names and the own avatar,
// and it opens the event stream. Stream events then change that state.
TEST_F(FriendsService, LoginDownloadsEverythingAndFollowsTheStream)
{
    MockFriendship data;
    data.friendships = "<friendships>" + Friendship(7, "Ann", "online") + "</friendships>";
    data.requests =
        "<list><friend-request><sender id=\"5\">Eve</sender><receiver id=\"4242\"/></friend-request></list>";
    data.blocks = "<blocks><b><blocked id=\"3\"/></b></blocks>";
    data.games =
        "<list><vodir-net-game><gamecode>g1</gamecode><localised-name><string xml:lang=\"de\">Stadt</string>"
        "</localised-name></vodir-net-game></list>";
    data.events = std::make_shared<MockStream>();
    mService.ServeFriendship(kSelf, data);
    LogIn();

    // The downloads finish in no fixed order, so the test waits for all of them before checking.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return VodirNetFriends::GetFriendsDownloaded() && !VodirNetFriends::GetBlocks().empty() &&
                   !VodirNetFriends::GetPendingFriendRequests().empty() &&
                   mHeard.Count(kVodirNetMsgAvatarDownloaded) != 0;
        }));
    // The Send calls below need a client on the stream to receive them.
    ASSERT_TRUE(data.events->WaitForClient(std::chrono::seconds(10)));
    EXPECT_EQ(VodirNetFriends::GetFriends(), VodirNetUserIDSet{CVodirNetUserID(7)});
    EXPECT_EQ(VodirNetFriends::GetBlocks(), VodirNetUserIDSet{CVodirNetUserID(3)});
    EXPECT_EQ(VodirNetFriends::GetPendingFriendRequests()[0].mSenderID.GetID(), 5u);
    // The message follows the list it tells of.
    EXPECT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgFriendRequestReceived) != 0; }));
    EXPECT_EQ(mHeard.Count(kVodirNetMsgFriendRequestReceived), 1u);
    CVodirNetUserProfile ann;
    ASSERT_TRUE(VodirNetFriends::GetProfile(CVodirNetUserID(7), &ann));
    EXPECT_EQ(ann.mNickname, "Ann");
    EXPECT_EQ(ann.mAvailability, kVodirNetAvailabilityOnline);
    NString name;
    ASSERT_TRUE(
        WaitUntil([&] { return VodirNetFriends::GetLocalizedGameName("g1", kISOLanguageGerman, name); }));
    EXPECT_EQ(name, "Stadt");
    // Only a German name was served, and no other language is given in its place.
    EXPECT_FALSE(VodirNetFriends::GetLocalizedGameName("g1", kISOLanguageEnglish, name));
    // The own profile comes from the user service.
    CVodirNetUserProfile self;
    ASSERT_TRUE(VodirNetFriends::GetProfile(CVodirNetUserID(kSelf), &self));
    EXPECT_EQ(self.mNickname, "Mayor");

    // Stream events become state and messages.
    data.events->Send(Event("friend_request_received", 6, "Ida"));
    data.events->Send(Event("friend_request_accepted_receiver", 5, "Eve"));
    data.events->Send(Event("unfriend_target", 7, "Ann"));
    data.events->Send(Event("friend_offline", 8, "Olaf"));
    data.events->Send(Event("connect_request2", 9, "Pia", "<value>192.0.2.7:80</value>"));
    // The connection request is sent last, and events are handled in order, so once its message
    // arrives the earlier events have been handled.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgFriendConnectionRequest) == 1; }));
    EXPECT_EQ(mHeard.Count(kVodirNetMsgFriendRequestReceived), 2u);
    EXPECT_EQ(mHeard.Count(kVodirNetMsgFriendAdded), 1u);
    EXPECT_EQ(mHeard.Count(kVodirNetMsgFriendRemoved), 1u);
    EXPECT_EQ(mHeard.Count(kVodirNetMsgFriendLoggedOut), 1u);
    const std::vector<VodirNetFriendRequestReceived_t> pending = VodirNetFriends::GetPendingFriendRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].mSenderID.GetID(), 6u);
    EXPECT_TRUE(VodirNetFriends::IsFriend(CVodirNetUserID(5)));
    EXPECT_FALSE(VodirNetFriends::IsFriend(CVodirNetUserID(7)));
    EXPECT_TRUE(VodirNetFriends::GetProfile(CVodirNetUserID(7), nullptr)); // the profile stays
    EXPECT_EQ(mHeard.Kinds(7).back(), kVodirNetProfileFriendship);
    EXPECT_EQ(mHeard.Kinds(5).back(), kVodirNetProfileFriendship);

    // Every download ran once and the stream was opened once; a second login keeps it.
    for (const char* path : {"/friendships/4242.xml", "/requests/4242.xml", "/users/4242/blocks.xml",
                             "/games.xml", "/users/4242/events"})
        EXPECT_GE(RequestsTo("GET", path).size(), 1u) << path;
    // Exactly one: the stream is not opened twice during one login.
    EXPECT_EQ(RequestsTo("GET", "/users/4242/events").size(), 1u);
    LogIn();
    // A second requests download shows that the second login ran, while the stream count stays at
    // one.
    ASSERT_TRUE(WaitForRequests("GET", "/requests/4242.xml", 2));
    EXPECT_TRUE(Friends().HasEventStream());
    EXPECT_EQ(RequestsTo("GET", "/users/4242/events").size(), 1u);

    // A revoked token ends the stream; the next login opens a new one.
    Friends().DoMessage(kVodirNetMsgTokenRevoked, NVariant(VodirNetTokenRevoked_t()), NDictionary());
    // DoMessage runs the message directly, so the stream is gone as soon as it returns.
    EXPECT_FALSE(Friends().HasEventStream());
    LogIn();
    // A second GET on the events path is the new stream.
    ASSERT_TRUE(WaitForRequests("GET", "/users/4242/events", 2));
    EXPECT_TRUE(Friends().HasEventStream());
}

// Three events in one record must reach the listener in the record's order: logged in, chat
// request, logged out.
TEST_F(FriendsService, EventsOfOneRecordAreHandledInTheirOrder)
{
    mService.ServeFriendship(kSelf, MockFriendship());
    LogIn();
    VodirNetFriendLoggedIn_t online;
    online.mUserID = CVodirNetUserID(8);
    online.mNickname = "Olaf";
    VodirNetChatRequest_t chat;
    chat.mUserID = CVodirNetUserID(9);
    chat.mNickname = "Cy";
    chat.mChannelID = CVodirNetChatChannelID(61);
    VodirNetFriendLoggedOut_t offline;
    offline.mUserID = CVodirNetUserID(8);
    offline.mNickname = "Olaf";
    FriendEventsReceived_t record;
    record.mEvents = std::make_shared<const std::vector<NVariant>>(
        std::vector<NVariant>{NVariant(online), NVariant(chat), NVariant(offline)});

    // Delivered as the event stream delivers a message.
    const CVodirNetTrigger trigger = Friends().CreateTrigger<FriendEventsReceived_t>();
    CVodirNetCallback_base::BindEmpty(trigger.GetCallback<FriendEventsReceived_t>());
    ASSERT_TRUE(CVodirNetService::TriggerCallback(trigger, record));
    // The last event's message is awaited first, then the three codes are read in arrival order.
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgFriendLoggedOut) == 1; }));
    EXPECT_EQ(mHeard.Codes({kVodirNetMsgFriendLoggedIn, kVodirNetMsgChatRequest, kVodirNetMsgFriendLoggedOut}),
              (std::vector<uint32_t>{kVodirNetMsgFriendLoggedIn, kVodirNetMsgChatRequest,
                                     kVodirNetMsgFriendLoggedOut}));
}

// With an offline scope the own avatar is the only download: there is no stream and no list
// downloads.
TEST_F(FriendsService, OfflineScopeOnlyDownloadsTheOwnAvatar)
{
    // The account is served again because SetUp served it before the scope changed.
    mAccount.scope = "VODIR1 AppStore offline";
    mService.ServeAccounts(mAccount);
    mService.ServeFriendship(kSelf, MockFriendship());
    LogIn();
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgAvatarDownloaded) == 1; }));
    EXPECT_EQ(RequestsTo("GET", "/users/4242/avatar.png").size(), 1u);
    EXPECT_FALSE(Friends().HasEventStream());
    for (const char* path :
         {"/friendships/4242.xml", "/requests/4242.xml", "/users/4242/blocks.xml", "/games.xml"})
        EXPECT_TRUE(RequestsTo("GET", path).empty()) << path;
}

TEST_F(FriendsService, ProfileChangesAreAnnouncedInOrder)
{
    // Not logged in: nothing is downloaded, only the merge and its messages run.
    CVodirNetFriends& friends = Friends();
    // ID 0 is ignored: it gets no message and no profile.
    friends.UpdateProfile(CVodirNetUserID(0), "Zero", kVodirNetAvailabilityOnline);
    friends.UpdateProfile(CVodirNetUserID(10), "Ann", kVodirNetAvailabilityOnline);
    friends.UpdateProfile(CVodirNetUserID(11), "Bob", kVodirNetAvailabilityBusy);
    // An empty nickname does not replace Bob, as the check at the end shows.
    friends.UpdateProfile(CVodirNetUserID(11), "", kVodirNetAvailabilityAway);
    friends.UpdateProfile(CVodirNetUserID(12), "Cid");
    friends.UpdateProfile(CVodirNetUserID(12), "", kVodirNetAvailabilityBusy);
    friends.UpdateProfile(CVodirNetUserID(13), "Dan", kVodirNetAvailabilityAway);
    friends.UpdateProfile(CVodirNetUserID(13), "", kVodirNetAvailabilityOffline);
    friends.UpdateProfile(CVodirNetUserID(14), "Eve", kVodirNetAvailabilityOnline, "", true,
                          kVodirNetLobbyInvitesCurrentGame);
    // Only game and lobby are given here. nullopt, empty text and kVodirNetLobbyInvitesUnset pass
    // nothing for the other fields.
    friends.UpdateProfile(CVodirNetUserID(14), "", std::nullopt, "g1", std::nullopt,
                          kVodirNetLobbyInvitesUnset, CVodirNetLobbyID(5));
    friends.UpdateProfile(CVodirNetUserID(14), "Eva", std::nullopt, "", false,
                          kVodirNetLobbyInvitesCrossGame);

    // Each user's mKind values, listed in the order of that user's calls.
    const std::map<uint32_t, std::vector<int32_t>> expected = {
        {10, {1, 3, 0}},
        {11, {1, 3, 0, 3}},
        {12, {0, 1, 3}},
        {13, {1, 3, 0, 2, 3}},
        {14, {1, 3, 0, 6, 7, 0, 6, 7}}, // the game and lobby step sends nothing
    };
    // The expected lists add up to 3 + 4 + 3 + 5 + 8 = 23 messages, and the test waits for that
    // many before comparing, so the check does not run while messages are still arriving.
    size_t total = 0;
    for (const auto& [user, kinds] : expected)
        total += kinds.size();
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgProfileStateChange) >= total; }));
    for (const auto& [user, kinds] : expected)
        EXPECT_EQ(mHeard.Kinds(user), kinds) << user;
    EXPECT_TRUE(mHeard.Kinds(0).empty());
    EXPECT_FALSE(friends.GetProfile(CVodirNetUserID(0)).has_value());

    // Not given keeps the cached value.
    const std::optional<CVodirNetUserProfile> eva = friends.GetProfile(CVodirNetUserID(14));
    ASSERT_TRUE(eva.has_value());
    EXPECT_EQ(eva->mNickname, "Eva");
    EXPECT_EQ(eva->mGame, "g1");
    EXPECT_EQ(eva->mLobby.GetID(), 5u);
    EXPECT_EQ(eva->mAvailability, kVodirNetAvailabilityOnline);
    EXPECT_EQ(eva->mLobbyInvites, kVodirNetLobbyInvitesCrossGame);
    EXPECT_EQ(friends.GetProfile(CVodirNetUserID(11))->mNickname, "Bob");
}

// Updating an unknown user with an empty nickname makes the service ask for the nickname by POST
// /nicknames and also fetch the avatar.
TEST_F(FriendsService, ProfileWithoutNicknameOrAvatarDownloadsThem)
{
    MockFriendship data;
    data.nicknames[21] = "Una";
    mService.ServeFriendship(kSelf, data);
    mService.SetAvatar(21, "png21", "tag-21");
    LogIn();
    Friends().UpdateProfile(CVodirNetUserID(21), "", kVodirNetAvailabilityOnline);
    // The nickname's arrival asks for the avatar again when the first download has not stored it yet, so
    // the avatar may come twice; the nickname comes once.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::vector<int32_t> kinds = mHeard.Kinds(21);
            return std::count(kinds.begin(), kinds.end(), kVodirNetProfileNickname) == 1 &&
                   std::count(kinds.begin(), kinds.end(), kVodirNetProfileAvatar) >= 1;
        }));
    EXPECT_EQ(Friends().GetProfile(CVodirNetUserID(21))->mNickname, "Una");
    EXPECT_GE(RequestsTo("GET", "/users/21/avatar.png").size(), 1u);
    // The latest nickname request names user 21 in its id form field.
    EXPECT_EQ(RequestsTo("POST", "/nicknames").back().GetFormField("id"), "21");
}

// Sending a request reads the reply. 409 with a known error word gives that error, and 409 with an
// empty body gives kKNetErr_HTTPInvalidRequest. 500 gives kKNetErr_HTTPServerError even with the
// same error body, and a plain reply succeeds.
TEST_F(FriendsService, FriendRequestAnswersAndAddresses)
{
    mService.ServeFriendship(kSelf, MockFriendship());
    const std::string error =
        "<vodir-account-error><error>cannot_already_friends</error></vodir-account-error>";
    MockReply conflict = MockReply::JSON(error, 409);
    MockReply empty = MockReply::JSON("", 409);
    MockReply server = MockReply::JSON(error, 500);
    mService.AddRoute("PUT", "/requests/4242/7.xml", conflict);
    mService.AddRoute("PUT", "/requests/4242/8.xml", empty);
    mService.AddRoute("PUT", "/requests/4242/9.xml", server);
    mService.AddRoute("PUT", "/requests/4242/10.xml", MockReply::JSON(""));
    LogIn();

    const std::pair<uint32_t, VodirNetErr> cases[] = {{7, kKNetErr_AlreadyFriends},
                                                      {8, kKNetErr_HTTPInvalidRequest},
                                                      {9, kKNetErr_HTTPServerError},
                                                      {10, kKNetErr_None}};
    for (const auto& [user, result] : cases)
    {
        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
        ASSERT_EQ(VodirNetFriends::SendFriendRequest(&ref, CVodirNetUserID(user)), kKNetErr_None);
        const std::optional<VodirNetCallSucceeded_t> answer = Await(ref);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->mError, result) << user;
    }
    // The request asks for XML, the form its error replies are read in.
    EXPECT_EQ(RequestsTo("PUT", "/requests/4242/7.xml")[0].GetHeader("Accept"), "application/xml");

    // A user name or address goes into the path encoded; a number as text goes as the id.
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> byMail;
    // The +, @ and / are percent-encoded, so the name stays one path segment.
    ASSERT_EQ(VodirNetFriends::SendFriendRequest(&byMail, NString("a+b@example.com/x")), kKNetErr_None);
    ASSERT_TRUE(Await(byMail).has_value());
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> byText;
    // The text 10 goes as user ID 10 and meets the route for /requests/4242/10.xml.
    ASSERT_EQ(VodirNetFriends::SendFriendRequest(&byText, NString("10")), kKNetErr_None);
    EXPECT_EQ(Await(byText)->mError, kKNetErr_None);
    bool found = false;
    // target holds the path as sent, still encoded, which is what this check needs.
    for (const MockRequest& request : mService.GetRequests())
        found = found || request.target == "/requests/4242/a%2Bb%40example.com%2Fx.xml";
    EXPECT_TRUE(found);

    // Nothing to send: busy, and the ref gets no callback.
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> none;
    EXPECT_EQ(VodirNetFriends::SendFriendRequest(&none, CVodirNetUserID(0)), kKNetErr_Busy);
    EXPECT_EQ(none.GetCallback(), nullptr);
    // RemoveFriend also refuses ID 0 with busy, here with a null ref.
    EXPECT_EQ(VodirNetFriends::RemoveFriend(nullptr, CVodirNetUserID(0)), kKNetErr_Busy);

    mService.AddRoute("DELETE", "/friendships/4242/7/", MockReply::JSON(""));
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> removed;
    ASSERT_EQ(VodirNetFriends::RemoveFriend(&removed, CVodirNetUserID(7)), kKNetErr_None);
    EXPECT_EQ(Await(removed)->mError, kKNetErr_None);
}

// An answer to a friend request is sent again after a 404 or a server error, up to
// kMaxAnswerRepeats times, but not after a 400.
TEST_F(FriendsService, AnswersAreSentAgainOnServerErrors)
{
    mService.ServeFriendship(kSelf, MockFriendship());
    // 7: the request is missing (404), then found; 8: server errors without end; 9: refused.
    mService.AddRoute("POST", "/requests/7/4242", MockReply::JSON("", 404));
    mService.AddRoute("POST", "/requests/7/4242", MockReply::JSON(""));
    mService.AddRoute("POST", "/requests/8/4242", MockReply::JSON("", 502));
    mService.AddRoute("POST", "/requests/9/4242", MockReply::JSON("", 400));
    LogIn();

    EXPECT_EQ(VodirNetFriends::AcceptFriendRequest(CVodirNetUserID(7)), kKNetErr_None);
    EXPECT_EQ(VodirNetFriends::RejectFriendRequest(CVodirNetUserID(8)), kKNetErr_None);
    EXPECT_EQ(VodirNetFriends::AcceptFriendRequest(CVodirNetUserID(9)), kKNetErr_None);
    ASSERT_TRUE(WaitForRequests("POST", "/requests/7/4242", 2));
    // The first try plus kMaxAnswerRepeats repeats. The exact count checked below shows that no
    // more follow.
    ASSERT_TRUE(WaitForRequests("POST", "/requests/8/4242", 1 + CVodirNetFriends::kMaxAnswerRepeats));
    ASSERT_TRUE(WaitForRequests("POST", "/requests/9/4242", 1));
    // Every answer ended: no request of the service waits for a reply any more.
    ASSERT_TRUE(WaitUntil([&] { return Friends().GetPendingTriggerCount() == 0; }));
    const std::vector<MockRequest> accepted = RequestsTo("POST", "/requests/7/4242");
    ASSERT_EQ(accepted.size(), 2u);
    for (const MockRequest& request : accepted)
    {
        // Each try of the accept posts the same url-encoded form accept=true.
        EXPECT_EQ(request.GetForm(), (std::vector<std::pair<std::string, std::string>>{{"accept", "true"}}));
        EXPECT_EQ(request.GetHeader("Content-Type"), "application/x-www-form-urlencoded");
    }
    const std::vector<MockRequest> rejected = RequestsTo("POST", "/requests/8/4242");
    EXPECT_EQ(rejected.size(), size_t(1 + CVodirNetFriends::kMaxAnswerRepeats));
    EXPECT_EQ(rejected.back().GetFormField("accept"), "false");
    EXPECT_EQ(RequestsTo("POST", "/requests/9/4242").size(), 1u);
}

// Failed calls keep the known lists. A failing friendships download keeps friend 7 but clears
// GetFriendsDownloaded, and a failed unblock keeps 3 blocked.
TEST_F(FriendsService, FailuresKeepTheKnownFriendsAndBlocks)
{
    MockFriendship data;
    data.friendships = "<friendships>" + Friendship(7, "Ann", "online") + "</friendships>";
    data.blocks = "<blocks><b><blocked id=\"3\"/></b></blocks>";
    mService.ServeFriendship(kSelf, data);
    mService.AddRoute("GET", "/friendships/4242.xml", MockReply::JSON("", 500));
    mService.AddRoute("DELETE", "/users/4242/blocks/3.xml", MockReply::JSON("", 500));
    mService.AddRoute("PUT", "/users/4242/blocks/4.xml", MockReply::JSON(""));
    LogIn();
    ASSERT_TRUE(WaitUntil(
        [&] { return VodirNetFriends::GetFriendsDownloaded() && VodirNetFriends::GetBlocks().size() == 1; }));

    // Called directly, the download still announces its result: the second FriendshipsDownloaded
    // message carries the error.
    const std::optional<VodirNetFriendshipsDownloaded_t> failed = Await(Friends().DownloadFriendships());
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->mError, kKNetErr_HTTPServerError);
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgFriendshipsDownloaded) == 2; }));
    EXPECT_EQ(mHeard.Records<VodirNetFriendshipsDownloaded_t>(kVodirNetMsgFriendshipsDownloaded)[1].mError,
              kKNetErr_HTTPServerError);
    EXPECT_EQ(VodirNetFriends::GetFriends(), VodirNetUserIDSet{CVodirNetUserID(7)});
    EXPECT_FALSE(VodirNetFriends::GetFriendsDownloaded());

    // Unblocking 3 gets a 500 and blocking 4 succeeds, so the set becomes 3 and 4. The message for
    // 3 carries the error with mBlocked false.
    VodirNetFriends::SetBlock(CVodirNetUserID(3), false);
    VodirNetFriends::SetBlock(CVodirNetUserID(4), true);
    ASSERT_TRUE(WaitUntil([&] { return mHeard.Count(kVodirNetMsgSetBlock) == 2; }));
    EXPECT_EQ(VodirNetFriends::GetBlocks(), (VodirNetUserIDSet{CVodirNetUserID(3), CVodirNetUserID(4)}));
    for (const VodirNetSetBlock_t& result : mHeard.Records<VodirNetSetBlock_t>(kVodirNetMsgSetBlock))
    {
        if (result.mUserID.GetID() == 3)
        {
            EXPECT_EQ(result.mError, kKNetErr_HTTPServerError);
            EXPECT_FALSE(result.mBlocked);
        }
        else
            EXPECT_TRUE(result.mBlocked);
    }
}

// An empty ID set answers at once with no error and sends no POST. Two IDs go in one POST with a
// repeated id field, and the found nickname is stored in the profile.
TEST_F(FriendsService, NicknameDownloads)
{
    MockFriendship data;
    data.nicknames[5] = "Five";
    mService.ServeFriendship(kSelf, data);
    LogIn();
    const size_t before = RequestsTo("POST", "/nicknames").size();

    const std::optional<VodirNetNicknamesDownloaded_t> none = Await(Friends().DownloadNicknames({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->mError, kKNetErr_None);
    EXPECT_TRUE(none->mFoundIDs.empty() && none->mFailedIDs.empty());
    EXPECT_EQ(RequestsTo("POST", "/nicknames").size(), before);

    const std::optional<VodirNetNicknamesDownloaded_t> some =
        Await(Friends().DownloadNicknames({CVodirNetUserID(5), CVodirNetUserID(6)}));
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->mError, kKNetErr_None);
    EXPECT_EQ(some->mFoundIDs, VodirNetUserIDSet{CVodirNetUserID(5)});
    EXPECT_EQ(some->mFailedIDs, VodirNetUserIDSet{CVodirNetUserID(6)});
    EXPECT_EQ(RequestsTo("POST", "/nicknames").back().GetForm(),
              (std::vector<std::pair<std::string, std::string>>{{"id", "5"}, {"id", "6"}}));
    ASSERT_TRUE(WaitUntil([&] { return Friends().GetProfile(CVodirNetUserID(5)).has_value(); }));
    EXPECT_EQ(Friends().GetProfile(CVodirNetUserID(5))->mNickname, "Five");
}

// Two connection requests and a close for user 20 are made at once, and the service must run them
// one after another.
TEST_F(FriendsService, PeerRequestsOfOneUserRunInTurn)
{
    mService.ServeFriendship(kSelf, MockFriendship());
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // The handler records the most calls running together. The 120 ms sleep makes any overlap
    // show, and most must end at 1.
    mService.SetRoute("PUT", "/users/20/connections/4242",
                      [&](const MockRequest&)
                      {
                          most = std::max(most.load(), ++running);
                          std::this_thread::sleep_for(std::chrono::milliseconds(120));
                          --running;
                          return MockReply::JSON("");
                      });
    // The close gets a 409, which the result reports as kKNetErr_P2PNotConnected.
    mService.AddRoute("DELETE", "/users/20/connections/4242", MockReply::JSON("", 409));
    LogIn();

    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* first =
        Friends().P2PConnectionRequest(CVodirNetUserID(20));
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* second =
        Friends().P2PConnectionRequest(CVodirNetUserID(20));
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* closed =
        Friends().P2PConnectionClosed(CVodirNetUserID(20));
    const std::optional<VodirNetFriendConnectionResponse_t> one = Await(first);
    const std::optional<VodirNetFriendConnectionResponse_t> two = Await(second);
    const std::optional<VodirNetFriendConnectionResponse_t> three = Await(closed);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(one->mError, kKNetErr_None);
    EXPECT_EQ(one->mUserID.GetID(), 20u);
    EXPECT_EQ(one->mRequestKind, 1u);
    EXPECT_EQ(two->mRequestKind, 1u);
    EXPECT_EQ(three->mError, kKNetErr_P2PNotConnected);
    EXPECT_EQ(three->mRequestKind, 4u);
    EXPECT_EQ(RequestsTo("PUT", "/users/20/connections/4242").size(), 2u);
    EXPECT_EQ(most.load(), 1);
}

// One CP2PConnectionResponder runs one exchange at a time. While Reject's reply is held, Closed
// returns null and sends nothing.
TEST_F(FriendsService, OneExchangeAtATime)
{
    mService.ServeFriendship(kSelf, MockFriendship());
    MockReply held = MockReply::JSON("");
    // The gate holds the DELETE reply until Open, keeping Reject in flight while Closed is tried.
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    mService.AddRoute("DELETE", "/users/4242/connections/30", held);
    mService.AddRoute("POST", "/users/4242/connections/30", MockReply::JSON("", 404));
    LogIn();

    CP2PConnectionResponder exchange;
    exchange.Init("p2p");
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* reject =
        exchange.Reject(&Friends(), CVodirNetUserID(30));
    ASSERT_NE(reject, nullptr);
    EXPECT_EQ(exchange.Closed(&Friends(), CVodirNetUserID(30)), nullptr);
    held.gate->Open();
    const std::optional<VodirNetFriendConnectionResponse_t> rejected = Await(reject);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->mRequestKind, 2u);
    EXPECT_EQ(RequestsTo("DELETE", "/users/4242/connections/30").size(), 1u);
    EXPECT_TRUE(RequestsTo("DELETE", "/users/30/connections/4242").empty()); // the refused Closed

    // Update runs after Reject is done. Its POST gets a 404, which comes back as
    // kKNetErr_HTTPServerError, and its form matches MakeUpdateBody's failed status with the given
    // text.
    const std::optional<VodirNetFriendConnectionResponse_t> updated =
        Await(exchange.Update(&Friends(), CVodirNetUserID(30), kKNetErr_TimeOut, "late"));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->mError, kKNetErr_HTTPServerError);
    EXPECT_EQ(updated->mRequestKind, 3u);
    EXPECT_EQ(RequestsTo("POST", "/users/4242/connections/30")[0].GetForm(),
              (std::vector<std::pair<std::string, std::string>>{{"additional_info", "late"},
                                                                {"status", "failed"}}));
}

// With no service the facade refuses calls with kKNetErr_Unknown and reports empty lists and
// false. The first assert makes sure no service is left over from an earlier test.
TEST(FriendsFacade, AnswersWithoutTheService)
{
    ASSERT_FALSE(CVodirNetService::IsInitialised());
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
    EXPECT_EQ(VodirNetFriends::SendFriendRequest(&ref, CVodirNetUserID(7)), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetFriends::SendFriendRequest(&ref, NString("ann")), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetFriends::RemoveFriend(&ref, CVodirNetUserID(7)), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetFriends::AcceptFriendRequest(CVodirNetUserID(7)), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetFriends::RejectFriendRequest(CVodirNetUserID(7)), kKNetErr_Unknown);
    EXPECT_TRUE(VodirNetFriends::GetFriends().empty());
    EXPECT_TRUE(VodirNetFriends::GetBlocks().empty());
    EXPECT_TRUE(VodirNetFriends::GetPendingFriendRequests().empty());
    EXPECT_FALSE(VodirNetFriends::GetFriendsDownloaded());
    EXPECT_FALSE(VodirNetFriends::IsFriend(CVodirNetUserID(7)));
    EXPECT_FALSE(VodirNetFriends::GetProfile(CVodirNetUserID(7), nullptr));
    NString name;
    EXPECT_FALSE(VodirNetFriends::GetLocalizedGameName("g1", kISOLanguageEnglish, name));
    // The void calls have no result to check; the test needs only that they return.
    VodirNetFriends::SetBlock(CVodirNetUserID(7), true);
    VodirNetFriends::RequestProfileDownload(CVodirNetUserID(7));
}
} // namespace FriendsServiceTests
