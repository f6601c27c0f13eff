/*
 * Tests LobbyJSON's readers and body builders and CVodirNetLobby's static helpers on literal JSON,
 * with no service running. Event and invite readers append typed records, NVariant values holding
 * event or invite structs, to a vector, while the fetch reader fills a VodirNetLobbyInfo_t. Each
 * returns kKNetErr_None, an error code, or kKNetErr_Again for an empty event. Most tests check
 * both the code and that a failure appends or overwrites nothing. MergeState is tested as a
 * three-way merge of a base, a remote and a local lobby state into the local one.
 */
#include "Matchmaking/CVodirNetLobby.h"
#include "Matchmaking/LobbyJSON.h"

#include "NJSONEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LobbyReaderTests
{
// Reply bodies reach the readers as bytes of the string's length, without a terminator.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

// An empty event object means try again rather than an error, and event and user ids may be
// numeric strings. A reply is refused for event id 0, an unknown type, missing parameters, or a
// join-complete or left-lobby lacking the join_request_id or reason that the next test supplies.
TEST(LobbyEventReader, ResultsOfMessages)
{
    struct Case
    {
        std::string data;
        VodirNetErr result;
    };
    const Case cases[] = {
        {R"({"lobby-event": {}})", kKNetErr_Again},
        {R"({"lobby-event": {"event_id": 7, "type": "join-requested", "parameters": {"user_id": 12}}})",
         kKNetErr_None},
        {R"({"lobby-event": {"event_id": "7", "type": "join-requested", "parameters": {"user_id": "12"}}})",
         kKNetErr_None},
        {R"({"lobby-event": {"event_id": 7, "type": "join-requested"}})", kKNetErr_HTTPInvalidResponse},
        {R"({"lobby-event": {"event_id": 0, "type": "join-requested", "parameters": {"user_id": 12}}})",
         kKNetErr_HTTPInvalidResponse},
        {R"({"lobby-event": {"event_id": 7, "type": "exploded", "parameters": {"user_id": 12}}})",
         kKNetErr_HTTPInvalidResponse},
        {R"({"lobby-event": {"event_id": 7, "type": "join-complete", "parameters": {"user_id": 12}}})",
         kKNetErr_HTTPInvalidResponse},
        {R"({"lobby-event": {"event_id": 7, "type": "left-lobby", "parameters": {"user_id": 12}}})",
         kKNetErr_HTTPInvalidResponse},
        {R"({"other": {}})", kKNetErr_HTTPInvalidResponse},
        {"not json", kKNetErr_HTTPInvalidResponse},
    };
    for (const Case& test : cases)
    {
        std::vector<NVariant> events;
        // A record is appended only on success, exactly one per message.
        EXPECT_EQ(LobbyJSON::ReadLobbyEvent(Bytes(test.data), events, nullptr, 42), test.result) << test.data;
        EXPECT_EQ(events.size(), test.result == kKNetErr_None ? 1u : 0u) << test.data;
    }
}

// Records are appended in call order, one per message, each typed after the message's type field.
TEST(LobbyEventReader, RecordsCarryTheirFields)
{
    std::vector<NVariant> events;
    for (const char* data : {
             R"({"lobby-event": {"event_id": 7, "type": "join-requested", "parameters": {"user_id": 12}}})",
             R"({"lobby-event": {"event_id": 8, "type": "join-complete", "parameters": {"user_id": 12, "join_request_id": 7}}})",
             R"({"lobby-event": {"event_id": 9, "type": "left-lobby", "parameters": {"user_id": 12, "reason": "bye"}}})",
             R"({"lobby-event": {"event_id": 10, "type": "lobby-updated", "parameters": {"lobby_id": 99}}})",
             R"({"lobby-event": {"event_id": 11, "type": "chat-initiated", "parameters": {"join_timestamp": 1.5}}})",
         })
        ASSERT_EQ(LobbyJSON::ReadLobbyEvent(Bytes(data), events, nullptr, 42), kKNetErr_None) << data;
    ASSERT_EQ(events.size(), 5u);
    const auto* requested = events[0].GetValue<LobbyEvent_JoinRequested>();
    ASSERT_NE(requested, nullptr);
    EXPECT_EQ(requested->mEventID.GetID(), 7u);
    EXPECT_EQ(requested->mUserID.GetID(), 12u);
    const auto* complete = events[1].GetValue<LobbyEvent_JoinComplete>();
    ASSERT_NE(complete, nullptr);
    EXPECT_EQ(complete->mJoinRequestID.GetID(), 7u);
    const auto* left = events[2].GetValue<LobbyEvent_LeftLobby>();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->mReason, "bye");
    const auto* updated = events[3].GetValue<LobbyEvent_LobbyUpdated>();
    ASSERT_NE(updated, nullptr);
    // A lobby-updated event without a user reads user id 0.
    EXPECT_EQ(updated->mUserID.GetID(), 0u);
    EXPECT_EQ(updated->mLobbyID.GetID(), 99u); // the event's lobby, not the stream's
    ASSERT_NE(events[4].GetValue<LobbyEvent_ChatInitiated>(), nullptr);
}

// Builds one invite object with receiver 4242 and status NEW. It includes the sender nickname
// "N<sender>" unless nickname is false.
std::string Invite(uint32_t sender, uint64_t invite, uint64_t created, bool nickname = true)
{
    return "{\"sender_id\": " + std::to_string(sender) + ", \"receiver_id\": 4242, \"invite_id\": " +
           std::to_string(invite) + ", \"created\": " + std::to_string(created) +
           ", \"updated\": 1, \"status\": \"NEW\"" + (nickname ? ", \"sender_nickname\": \"N" + std::to_string(sender) + "\"" : std::string()) + "}";
}

// Only the named game's lobbies are read: the other game's invite, the key "abc" and the lobby
// "11" without invites add nothing. The invite without a nickname is dropped, and the call reports
// an invalid response while still keeping the two readable invites.
TEST(LobbyInviteReader, ReadsTheGamesInvitesAndMovesThePollDate)
{
    const std::string body = R"({"user-lobby-invites": {"other-game": {"5": {"invites": {"a": )" +
                             Invite(1, 1, 9000000000000) + R"(}}}, "vodir-game": {"20": {"invites": {"x": )" +
                             Invite(3, 30, 1700000000000) + ", \"y\": " + Invite(4, 31, 1700000005000, false) +
                             R"(}}, "abc": {}, "10": {"invites": {"k": )" + Invite(2, 20, 1600000000000) +
                             R"(}}, "11": {}}}})";
    // The poll date starts at 0 and moves to the latest created time among the kept invites, in
    // milliseconds over 1000, less the fixed offset in the check below. Here invite 30 gives
    // 1700000000000 → 1700000000; the other game's larger time does not count.
    NDate pollDate(0.0);
    std::vector<NVariant> invites;
    EXPECT_EQ(LobbyJSON::ReadInvites(Bytes(body), "vodir-game", pollDate, invites), kKNetErr_HTTPInvalidResponse);
    ASSERT_EQ(invites.size(), 2u);
    const auto* first = invites[0].GetValue<VodirNetLobbyInviteReceived_t>();
    const auto* second = invites[1].GetValue<VodirNetLobbyInviteReceived_t>();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Lobby keys in text order: "10" before "20".
    EXPECT_EQ(first->mLobbyID.GetID(), 10u);
    EXPECT_EQ(first->mSenderID.GetID(), 2u);
    EXPECT_EQ(first->mInviteID, 20u);
    EXPECT_EQ(first->mSenderNickname, "N2");
    EXPECT_EQ(second->mLobbyID.GetID(), 20u);
    // The invite without a nickname moved nothing.
    EXPECT_DOUBLE_EQ(pollDate.GetTime(), 1700000000.0 - 978307200.0);

    std::vector<NVariant> none;
    NDate unchanged(0.0);
    // An empty invites map succeeds with nothing to add. A wrong top-level key is refused. Neither
    // call touches the list or the date.
    EXPECT_EQ(LobbyJSON::ReadInvites(Bytes(R"({"user-lobby-invites": {}})"), "vodir-game", unchanged, none),
              kKNetErr_None);
    EXPECT_EQ(LobbyJSON::ReadInvites(Bytes(R"({"invites": {}})"), "vodir-game", unchanged, none),
              kKNetErr_HTTPInvalidResponse);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(unchanged.GetTime(), 0.0);
}

// 4294967338 is 2^32 + 42 and would wrap to 42. That id, a negative id and 1e30 each refuse the
// invite instead of being clamped.
TEST(LobbyInviteReader, IdsOutOfRangeAreRefusedNotSaturated)
{
    const char* const invites[] = {
        R"({"sender_id": 4294967338, "receiver_id": 4242, "invite_id": 5, "created": 1, "updated": 1,
            "status": "NEW", "sender_nickname": "N"})",
        R"({"sender_id": 3, "receiver_id": 4242, "invite_id": -5, "created": 1, "updated": 1,
            "status": "NEW", "sender_nickname": "N"})",
        R"({"sender_id": 3, "receiver_id": 4242, "invite_id": 1e30, "created": 1, "updated": 1,
            "status": "NEW", "sender_nickname": "N"})",
    };
    for (const char* invite : invites)
    {
        const std::string body =
            std::string(R"({"user-lobby-invites": {"vodir-game": {"20": {"invites": {"x": )") + invite + "}}}}}";
        NDate pollDate(0.0);
        std::vector<NVariant> read;
        EXPECT_EQ(LobbyJSON::ReadInvites(Bytes(body), "vodir-game", pollDate, read), kKNetErr_HTTPInvalidResponse)
            << invite;
        EXPECT_TRUE(read.empty()) << invite;
    }
}

// A complete lobby reply with friends_only visibility, is_joinable false, and one number-valued
// property.
const char* kLobby = R"({"lobby": {"host_user_id": 7, "lobby_id": 42, "lobby_name": "Town", "number_of_players": 2,
    "max_players": 4, "has_password": false, "has_chat": true, "properties": {"map": "hills", "size": 3},
    "user_properties": {"7": {"team": "red"}}, "visibility": "friends_only", "is_joinable": false}})";

// The number 3 in properties comes out as the string "3", and is_joinable stays true although the
// reply says false.
TEST(LobbyFetchReader, ReadsEveryKeyAndKeepsJoinable)
{
    VodirNetLobbyInfo_t info;
    ASSERT_EQ(LobbyJSON::ReadLobbyFetch(Bytes(kLobby), info), kKNetErr_None);
    EXPECT_EQ(info.host_user_id.GetID(), 7u);
    EXPECT_EQ(info.lobby_id.GetID(), 42u);
    EXPECT_EQ(info.lobby_name, "Town");
    EXPECT_EQ(info.number_of_players, 2u);
    EXPECT_EQ(info.max_players, 4u);
    EXPECT_TRUE(info.has_chat);
    EXPECT_EQ(info.properties, (VodirNetLobbyProperties{{"map", "hills"}, {"size", "3"}}));
    EXPECT_EQ(info.user_properties["7"]["team"], "red");
    EXPECT_EQ(info.visibility, kVodirNetLobbyFriendsOnly);
    EXPECT_TRUE(info.is_joinable);
}

TEST(LobbyFetchReader, FailuresLeaveTheInfo)
{
    // Each variant changes one part of kLobby. "friends_only" is 12 characters, replaced by an
    // unknown word. The 17-character "\"user_properties\"" key is renamed so the member map is
    // missing.
    std::string hidden = kLobby;
    hidden.replace(hidden.find("friends_only"), 12, "hidden");
    std::string noMembers = kLobby;
    noMembers.replace(noMembers.find("\"user_properties\""), 17, "\"others\"");
    struct Case
    {
        std::string body;
        VodirNetErr result;
    };
    // An empty lobby or a missing "lobby" key gives kKNetErr_Unknown, not an invalid response,
    // while host id 0 is refused as invalid. In every case lobby_name still reads "kept", so no
    // field is written on failure.
    const Case cases[] = {
        {hidden, kKNetErr_HTTPInvalidResponse},
        {noMembers, kKNetErr_HTTPInvalidResponse},
        {R"({"lobby": {}})", kKNetErr_Unknown},
        {R"({"lobbies": {}})", kKNetErr_Unknown},
        {R"({"lobby": {"host_user_id": 0, "lobby_id": 42}})", kKNetErr_HTTPInvalidResponse},
    };
    for (const Case& test : cases)
    {
        VodirNetLobbyInfo_t info;
        info.lobby_name = "kept";
        EXPECT_EQ(LobbyJSON::ReadLobbyFetch(Bytes(test.body), info), test.result) << test.body;
        EXPECT_EQ(info.lobby_name, "kept");
    }
}

// User id 0, a missing user_id and a non-object entry are skipped. The result is 8 then 9 although
// the text lists b (9) first. A body without the key leaves the list empty.
TEST(LobbyMembersReader, SkipsEntriesWithoutAUser)
{
    std::vector<CVodirNetUserID> members;
    LobbyJSON::ReadMembers(Bytes(R"({"lobby-members": {"b": {"user_id": 9}, "a": {"user_id": 8}, "c": {"user_id": 0},
        "d": {}, "e": 5}})"),
                           members);
    EXPECT_EQ(members, (std::vector<CVodirNetUserID>{CVodirNetUserID(8), CVodirNetUserID(9)}));
    members.clear();
    LobbyJSON::ReadMembers(Bytes("{}"), members);
    EXPECT_TRUE(members.empty());
}

// In these calls an empty word is filled from the value, and a non-empty word sets the value.
// Words match exactly, so "Public" fails and leaves the value. An out-of-range value leaves the
// word empty.
TEST(LobbyVisibility, TranslatesBothWaysExactly)
{
    VodirNetLobbyVisibility value = kVodirNetLobbyInvisible;
    NString word;
    ASSERT_TRUE(CVodirNetLobby::TranslateVisibilitySetting(value, word));
    EXPECT_EQ(word, "invisible");
    word = "private";
    ASSERT_TRUE(CVodirNetLobby::TranslateVisibilitySetting(value, word));
    EXPECT_EQ(value, kVodirNetLobbyPrivate);
    word = "Public";
    EXPECT_FALSE(CVodirNetLobby::TranslateVisibilitySetting(value, word));
    EXPECT_EQ(value, kVodirNetLobbyPrivate);
    value = static_cast<VodirNetLobbyVisibility>(9);
    word = NString();
    EXPECT_FALSE(CVodirNetLobby::TranslateVisibilitySetting(value, word));
    EXPECT_TRUE(word.IsEmpty());
}

// The password goes into an update only when has_password is set and a password is given.
// Visibility 7, outside the known words, is written as "", and has_chat is not sent. A join
// request omits the password both for null and for an empty string.
TEST(LobbyBodies, PasswordOnlyWhenTheLobbyHasOne)
{
    VodirNetLobbyInfo_t info;
    info.lobby_name = "Town";
    info.visibility = 7;
    const NString password("pw");
    // Decodes a built body and returns its "lobby-definition" object, so each check reads the
    // fields actually produced.
    const auto definition = [](const NString& text) {
        const NVariant decoded = NJSONEncoder::Decode(text);
        return decoded.GetValue<NDictionary>()->GetValueDictionary("lobby-definition");
    };
    EXPECT_FALSE(definition(LobbyJSON::BuildLobbyUpdate(info, &password)).HasKey("lobby_password"));
    info.has_password = true;
    EXPECT_FALSE(definition(LobbyJSON::BuildLobbyUpdate(info, nullptr)).HasKey("lobby_password"));
    const NDictionary sent = definition(LobbyJSON::BuildLobbyUpdate(info, &password));
    EXPECT_EQ(sent.GetValueString("lobby_password"), "pw");
    EXPECT_EQ(sent.GetValueString("visibility"), ""); // a value outside the words
    EXPECT_FALSE(sent.HasKey("has_chat"));

    const NString empty;
    for (const NString* none : {static_cast<const NString*>(nullptr), &empty})
    {
        const NVariant join = NJSONEncoder::Decode(LobbyJSON::BuildJoinRequest(CVodirNetUserID(4), 5, none));
        EXPECT_FALSE(join.GetValue<NDictionary>()->GetValueDictionary("join-request").HasKey("lobby_password"));
    }
}

// Lobby 42 with the given name and properties, and every other field at its default.
VodirNetLobbyInfo_t Named(const char* name, VodirNetLobbyProperties properties = {})
{
    VodirNetLobbyInfo_t info;
    info.lobby_id = CVodirNetLobbyID(42);
    info.lobby_name = name;
    info.properties = std::move(properties);
    return info;
}

// For each field, a value the local side left at base takes the remote's value, while a local
// change wins. Properties merge per key: a remote addition or removal applies when local still
// matches base, a local removal wins, a local change beats a remote change, and a local addition
// is kept.
TEST(LobbyMerge, LocalEditsWinOverRemoteChanges)
{
    struct NameCase
    {
        const char* base;
        const char* remote;
        const char* local;
        const char* merged;
    };
    for (const NameCase& test : {NameCase{"A", "B", "A", "B"}, NameCase{"A", "B", "C", "C"},
                                 NameCase{"A", "A", "C", "C"}})
    {
        VodirNetLobbyInfo_t local = Named(test.local);
        CVodirNetLobby::MergeState(Named(test.base), Named(test.remote), local);
        EXPECT_EQ(local.lobby_name, test.merged) << test.base << test.remote << test.local;
    }

    struct PropertyCase
    {
        VodirNetLobbyProperties base, remote, local, merged;
    };
    const PropertyCase cases[] = {
        {{{"x", "1"}}, {{"x", "1"}, {"y", "2"}}, {{"x", "1"}}, {{"x", "1"}, {"y", "2"}}},
        {{{"x", "1"}}, {}, {{"x", "1"}}, {}},
        {{{"x", "1"}}, {{"x", "1"}}, {}, {}},
        {{{"x", "1"}}, {{"x", "2"}}, {{"x", "3"}}, {{"x", "3"}}},
        {{}, {}, {{"z", "9"}}, {{"z", "9"}}},
    };
    for (const PropertyCase& test : cases)
    {
        VodirNetLobbyInfo_t local = Named("n", test.local);
        CVodirNetLobby::MergeState(Named("n", test.base), Named("n", test.remote), local);
        EXPECT_EQ(local.properties, test.merged);
    }

    // Another lobby is not merged.
    VodirNetLobbyInfo_t local = Named("A");
    VodirNetLobbyInfo_t remote = Named("B");
    remote.lobby_id = CVodirNetLobbyID(43);
    // The remote names lobby 43 while local is 42, so the merge leaves local untouched.
    CVodirNetLobby::MergeState(Named("A"), remote, local);
    EXPECT_EQ(local.lobby_name, "A");
}

TEST(LobbyMerge, OwnMemberFromLocalOthersFromRemote)
{
    // Without a logged-in user the own id is "0".
    VodirNetLobbyInfo_t base = Named("n");
    VodirNetLobbyInfo_t remote = Named("n");
    VodirNetLobbyInfo_t local = Named("n");
    remote.user_properties = {{"0", {{"team", "server"}}}, {"7", {{"team", "blue"}}}, {"8", {}}};
    local.user_properties = {{"0", {{"team", "mine"}}}, {"7", {{"team", "stale"}}}, {"9", {{"team", "gone"}}}};
    // Local keeps its own "0" entry and takes member 7's remote value over "stale". Member 9,
    // absent on the remote, is dropped, and member 8, empty on the remote, does not appear.
    CVodirNetLobby::MergeState(base, remote, local);
    EXPECT_EQ(local.user_properties,
              (VodirNetLobbyUserProperties{{"0", {{"team", "mine"}}}, {"7", {{"team", "blue"}}}}));
}
} // namespace LobbyReaderTests
