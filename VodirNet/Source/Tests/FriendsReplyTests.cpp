/*
 * Feeds fixed reply bodies to the friends responders' Parse methods and the event source's
 * ParseXML, then checks the decoded records, the error codes and how often a message shows in the
 * client's debug log. Each test makes a responder, parses into a fresh result struct and compares
 * fields. Some tests parse a second body with the same responder to show what a failure leaves
 * behind. Bytes makes the NData the parsers take, Log reads the debug text and Count counts a
 * phrase in it. The FriendEvents fixture keeps one event source per test, so its log gathers every
 * parse of that test.
 */
#include "Friends/CBlockResponder.h"
#include "Friends/CDownloadFriendRequestsResponder.h"
#include "Friends/CFriendEventsSource.h"
#include "Friends/CFriendRequestResponders.h"
#include "Friends/CFriendshipsResponder.h"
#include "Friends/CGameResponder.h"
#include "Friends/CNicknamesResponder.h"
#include "Friends/CP2PConnectionResponder.h"

#include "Strings/ISOLanguage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FriendsReplyTests
{
// Passes the string's size with its data pointer, so an empty string gives an NData of size zero.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

// Returns the debug text of the responder's client, which the tests search for the lines parsers
// write when they skip input.
std::string Log(const CVodirNetHttpResponder_Base& request)
{
    return request.GetClient()->GetDebugInfo().GetStdString();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t found = 0;
    // The next search starts one past the last hit, so overlapping hits all count: Count("aaa",
    // "aa") is 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Of five friendship entries only ids 7 and 8 are kept. The entries with id x9, with an empty
// nickname and with no id attribute are not counted.
TEST(FriendsReplies, FriendListReadsEntriesAndSkipsBadOnes)
{
    CFriendshipsResponder request;
    request.Init("friendships");
    VodirNetFriendshipsDownloaded_t result;
    request.Parse(Bytes("<friendships><timestamp>1700000000000</timestamp>"
                        "<friendship><nickname id=\"7\">Ann</nickname><availability>busy</availability>"
                        "<game>g1</game><chat>enabled</chat><lobby-invites>cross_game</lobby-invites>"
                        "<public-lobby><e><first>g1</first><second>11</second></e>"
                        "<e><first>g2</first><second>12</second></e><e><first>g1</first><second>13</second></e>"
                        "</public-lobby></friendship>"
                        "<friendship><nickname id=\"8\">Bob</nickname><chat>Enabled</chat>"
                        "<lobby-invites>anything</lobby-invites>"
                        "<public-lobby><e><first>g1</first><second>14</second></e></public-lobby></friendship>"
                        "<friendship><nickname id=\"x9\">Bad</nickname></friendship>"
                        "<friendship><nickname id=\"10\"></nickname></friendship>"
                        "<friendship><nickname>NoId</nickname></friendship>"
                        "<other/></friendships>"),
                  200, result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    ASSERT_EQ(result.mFriendCount, 2u);
    ASSERT_TRUE(result.mTimestamp.has_value());
    const std::vector<CVodirNetUserProfile>& profiles = request.GetProfiles();
    EXPECT_EQ(profiles[0].mUserID.GetID(), 7u);
    EXPECT_EQ(profiles[0].mNickname, "Ann");
    EXPECT_EQ(profiles[0].mAvailability, kVodirNetAvailabilityBusy);
    EXPECT_EQ(profiles[0].mGame, "g1");
    EXPECT_TRUE(profiles[0].mChatEnabled);
    EXPECT_EQ(profiles[0].mLobbyInvites, kVodirNetLobbyInvitesCrossGame);
    EXPECT_EQ(profiles[0].mLobby.GetID(), 13u); // the later entry for the friend's game
    // No game: no lobby; other case and other words: not enabled, invites 1.
    EXPECT_EQ(profiles[1].mLobby.GetID(), 0u);
    EXPECT_FALSE(profiles[1].mChatEnabled);
    EXPECT_EQ(profiles[1].mLobbyInvites, kVodirNetLobbyInvitesNobody);
    // Bob's entry has no availability element and comes out offline.
    EXPECT_EQ(profiles[1].mAvailability, kVodirNetAvailabilityOffline);
    EXPECT_EQ(Count(Log(request), "Unknown child node in XML"), 4u);
}

// A body that is not XML, has another root element or is empty fails as a whole with
// kKNetErr_HTTPInvalidResponse and a count of zero. A bad timestamp only loses that one value.
TEST(FriendsReplies, FriendListWithoutRootOrWithBadTimestamp)
{
    CFriendshipsResponder request;
    request.Init("friendships");
    for (const char* body : {"not xml", "<friends/>", ""})
    {
        VodirNetFriendshipsDownloaded_t result;
        request.Parse(Bytes(body), 200, result);
        EXPECT_EQ(result.mError, kKNetErr_HTTPInvalidResponse) << body;
        EXPECT_EQ(result.mFriendCount, 0u);
    }
    VodirNetFriendshipsDownloaded_t result;
    // The parse still succeeds: the timestamp word goes to the log and mTimestamp stays empty.
    request.Parse(Bytes("<friendships><timestamp>soon</timestamp></friendships>"), 200, result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    EXPECT_FALSE(result.mTimestamp.has_value());
    EXPECT_NE(Log(request).find("Unknown child node in XML: soon"), std::string::npos);
}

// This Parse takes the player's user ID where the other responders take 200, and keeps only the
// requests addressed to that player.
TEST(FriendsReplies, PendingRequestsKeepOnlyThoseForThePlayer)
{
    CDownloadFriendRequestsResponder request;
    request.Init("requests");
    FriendRequestsDownloaded_t result;
    // Eve's is the only entry with receiver 1, a sender id and a sender name, so it alone is kept.
    request.Parse(Bytes("<list><friend-request><sender id=\"5\">Eve</sender><receiver id=\"1\"/></friend-request>"
                        "<friend-request><sender id=\"6\">Ida</sender><receiver id=\"2\"/></friend-request>"
                        "<friend-request><sender id=\"7\"></sender><receiver id=\"1\"/></friend-request>"
                        "<friend-request><sender id=\"8\">Max</sender></friend-request>"
                        "<note/></list>"),
                  CVodirNetUserID(1), result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    ASSERT_EQ(result.mRequests.size(), 1u);
    // GetValue yields the variant's record as a pointer of that type, checked against null before
    // it is used.
    const auto* first = result.mRequests[0].GetValue<VodirNetFriendRequestReceived_t>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mSenderID.GetID(), 5u);
    EXPECT_EQ(first->mNickname, "Eve");
    EXPECT_EQ(Count(Log(request), "Couldn't find friend request attributes in XML."), 3u);

    // The root must be list; a requests root is a failed reply with no records, while an empty
    // list below is a success.
    FriendRequestsDownloaded_t wrongRoot;
    request.Parse(Bytes("<requests/>"), CVodirNetUserID(1), wrongRoot);
    EXPECT_EQ(wrongRoot.mError, kKNetErr_HTTPInvalidResponse);
    EXPECT_TRUE(wrongRoot.mRequests.empty());
    FriendRequestsDownloaded_t empty;
    request.Parse(Bytes("<list/>"), CVodirNetUserID(1), empty);
    EXPECT_EQ(empty.mError, kKNetErr_None);
}

// An entry whose blocked id is not a number still counts and reads as ID 0, while a b element with
// no blocked child and the loose text add nothing. Here that gives a count of 2 with the IDs 3 and
// 0.
TEST(FriendsReplies, BlocksCountEveryBlockedEntry)
{
    CBlocksResponder request;
    request.Init("blocks");
    VodirNetGetBlocks_t result;
    request.Parse(Bytes("<blocks><b><blocked id=\"3\"/></b><b><blocked id=\"x\"/></b><b/>text</blocks>"), 200,
                  result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    EXPECT_EQ(result.mCount, 2u);
    EXPECT_EQ(request.GetBlockedIDs(), (std::vector<CVodirNetUserID>{CVodirNetUserID(3), CVodirNetUserID(0)}));

    VodirNetGetBlocks_t wrong;
    // A failed parse with the same responder also clears the IDs the previous parse stored.
    request.Parse(Bytes("<block/>"), 200, wrong);
    EXPECT_EQ(wrong.mError, kKNetErr_HTTPInvalidResponse);
    EXPECT_EQ(wrong.mCount, 0u);
    EXPECT_TRUE(request.GetBlockedIDs().empty());
}

TEST(FriendsReplies, NicknamesSplitFoundAndFailed)
{
    struct Case
    {
        std::string body;
        VodirNetErr error;
        std::vector<uint32_t> found;
        std::vector<uint32_t> failed;
        // Expected size of GetPairs, which holds every nickname entry read, duplicates included.
        size_t pairs;
    };
    // The requested IDs are 5 and 6. A duplicate 5 is found once but gives two pairs. An id that
    // is not a number fails the reply with kKNetErr_Unknown and lists 0 with both requested IDs as
    // failed. A wrong root fails every requested ID. Text that is not XML gives
    // kKNetErr_HTTPServerError and leaves both lists empty.
    const Case cases[] = {
        {"<nicknames><nickname id=\"5\">Five</nickname></nicknames>", kKNetErr_None, {5}, {6}, 1},
        {"<nicknames><nickname id=\"5\">A</nickname><nickname id=\"5\">B</nickname><x/></nicknames>",
         kKNetErr_None, {5}, {6}, 2},
        {"<nicknames><nickname id=\"z\">Who</nickname></nicknames>", kKNetErr_Unknown, {}, {0, 5, 6}, 0},
        {"<names/>", kKNetErr_HTTPInvalidResponse, {}, {5, 6}, 0},
        {"<<<", kKNetErr_HTTPServerError, {}, {}, 0},
    };
    for (const Case& c : cases)
    {
        // A new responder per case, so the pairs and requested IDs of one case cannot reach the
        // next.
        CNicknamesResponder request;
        request.Init("nicknames");
        // Requested IDs that no entry answers end up in mFailedIDs, as 6 does in the first case.
        request.SetRequested({CVodirNetUserID(5), CVodirNetUserID(6)});
        VodirNetNicknamesDownloaded_t result;
        request.Parse(Bytes(c.body), 200, result);
        EXPECT_EQ(result.mError, c.error) << c.body;
        std::vector<uint32_t> found, failed;
        for (const CVodirNetUserID& user : result.mFoundIDs)
            found.push_back(user.GetID());
        for (const CVodirNetUserID& user : result.mFailedIDs)
            failed.push_back(user.GetID());
        EXPECT_EQ(found, c.found) << c.body;
        EXPECT_EQ(failed, c.failed) << c.body;
        EXPECT_EQ(request.GetPairs().size(), c.pairs) << c.body;
    }
}

// Only strings with a language tag are kept. The second en entry replaces the first and pt-BR adds
// one, while the untagged and empty-tagged strings are dropped, so g1 gets two names. A game with
// no localised-name element gets no entry in mNames.
TEST(FriendsReplies, GameNamesByLanguage)
{
    CGameResponder request;
    GameNamesDownloaded_t result;
    request.Parse(Bytes("<list><vodir-net-game><gamecode>g1</gamecode><localised-name>"
                        "<string xml:lang=\"en\">Old</string><string xml:lang=\"en\">City</string>"
                        "<string xml:lang=\"pt-BR\">Cidade</string><string>none</string>"
                        "<string xml:lang=\"\">empty</string></localised-name></vodir-net-game>"
                        "<vodir-net-game><gamecode>g2</gamecode></vodir-net-game></list>"),
                  result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    ASSERT_EQ(result.mNames.size(), 1u);
    const auto& names = result.mNames.at("g1");
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(kISOLanguageEnglish), "City");
    GameNamesDownloaded_t bad;
    request.Parse(Bytes("<games/>"), bad);
    EXPECT_EQ(bad.mError, kKNetErr_HTTPInvalidResponse);
}

// Of four entries two are kept: 9, without accounts, and 4, whose numeric nsaId 77 is read as the
// text 77. The userId 0 entry and the plain string are dropped.
TEST(FriendsReplies, LinkedAccounts)
{
    CLinkedAccountsResponder request;
    LinkedAccounts_t result;
    request.Parse(Bytes("{\"linked-accounts\":[{\"userId\":9},{\"userId\":0,\"nsaId\":\"a\"},"
                        "{\"userId\":4,\"nsaId\":77},\"junk\"]}"),
                  result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    ASSERT_EQ(result.mAccounts.size(), 2u);
    EXPECT_EQ(result.mAccounts[0].mUserID.GetID(), 9u);
    EXPECT_TRUE(result.mAccounts[0].mAccounts.empty());
    ASSERT_EQ(result.mAccounts[1].mAccounts.size(), 1u);
    EXPECT_EQ(result.mAccounts[1].mAccounts[0].mAccountID, "77");
    LinkedAccounts_t missing;
    request.Parse(Bytes("{}"), missing);
    EXPECT_EQ(missing.mError, kKNetErr_HTTPInvalidResponse);
}

// Known error words inside a vodir-account-error root map to their codes. Any other word, an error
// element without that root and an empty body all return the fallback passed as the second
// argument.
TEST(FriendsReplies, FriendRequestErrorWords)
{
    const std::pair<std::string, VodirNetErr> cases[] = {
        {"<vodir-account-error><error>cannot_already_friends</error></vodir-account-error>", kKNetErr_AlreadyFriends},
        {"<vodir-account-error><error>cannot_friend_self</error></vodir-account-error>", kKNetErr_CannotFriendSelf},
        {"<vodir-account-error><error>invalid_user</error></vodir-account-error>", kKNetErr_InvalidUser},
        {"<vodir-account-error><error>inverse_request_exists</error></vodir-account-error>",
         kKNetErr_InverseRequestExists},
        {"<vodir-account-error><error>other</error></vodir-account-error>", kKNetErr_HTTPInvalidRequest},
        {"<error>cannot_friend_self</error>", kKNetErr_HTTPInvalidRequest},
        {"", kKNetErr_HTTPInvalidRequest},
    };
    for (const auto& [body, error] : cases)
        EXPECT_EQ(CSendFriendRequestResponder::ReadErrorReply(Bytes(body), kKNetErr_HTTPInvalidRequest), error)
            << body;
}

TEST(FriendsReplies, ConnectionUpdateBody)
{
    // Copies exactly GetSize bytes, so the body need not end in a zero byte.
    auto text = [](const NData& body) { return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()); };
    // With no text only the status pair is written. With text, additional_info comes first and its
    // space is percent-encoded as %20.
    EXPECT_EQ(text(CP2PConnectionResponder::MakeUpdateBody(kKNetErr_P2PAlreadyConnected, "")), "status=established");
    EXPECT_EQ(text(CP2PConnectionResponder::MakeUpdateBody(kKNetErr_TimeOut, "no route")),
              "additional_info=no%20route&status=failed");
}

// The friend event stream's messages.
class FriendEvents : public ::testing::Test
{
  protected:
    // gtest builds a new fixture for each test, so every test starts with a fresh source and an
    // empty log.
    void SetUp() override { mSource.Init(nullptr, "events"); }

    // ParseXML's return tells whether the XML decoded at all, and the decoded events go to the out
    // vector. expectDecoded is false only where a test feeds broken XML.
    std::vector<NVariant> Parse(const std::string& xml, bool expectDecoded = true)
    {
        std::vector<NVariant> events;
        EXPECT_EQ(mSource.ParseXML(Bytes(xml), events), expectDecoded);
        return events;
    }
    // Builds one friendship-event message. Date and nickname have defaults so that a test can
    // spoil one field at a time.
    static std::string Event(const std::string& type, const std::string& id, const std::string& extra,
                             const std::string& date = "1700000000000", const std::string& nickname = "Ann")
    {
        return "<friendship-event><type>" + type + "</type><nickname id=\"" + id + "\">" + nickname +
               "</nickname><date>" + date + "</date>" + extra + "</friendship-event>";
    }
    std::string Log() const { return FriendsReplyTests::Log(mSource); }

    // Kept for the whole test, so log lines from earlier parses stay and the counts cover all of
    // them.
    CFriendEventsSource mSource;
};

TEST_F(FriendEvents, TypeWordsMakeTheirRecords)
{
    // One event per message; a document of another root carries none.
    std::vector<NVariant> events;
    for (const std::string& message :
         {Event("friend_online", "42", "<value>x</value>"), Event("friend_request_accepted_sender", "1", ""),
          Event("friend_request_accepted_receiver", "2", ""), Event("friend_request_sent", "3", ""),
          Event("connect_request", "3", ""), Event("dummy_event", "3", ""),
          Event("friend_request_rejected_sender", "3", ""), Event("no_such_word", "3", ""),
          Event("availability_updated", "4", "<value>Online</value>"),
          Event("availability_updated", "5", "<value>away</value>"), Event("public_lobby", "6", ""),
          Event("chat_request", "7", ""), Event("chat_request", "8", "<value>31</value>"),
          std::string("<other>") + Event("friend_online", "9", "") + "</other>"})
    {
        for (const NVariant& event : Parse(message))
            events.push_back(event);
    }
    // Fourteen messages give eight events. friend_request_sent, connect_request, dummy_event,
    // friend_request_rejected_sender, no_such_word and the event inside an other root give none.
    ASSERT_EQ(events.size(), 8u);
    const auto* online = events[0].GetValue<VodirNetFriendLoggedIn_t>();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->mUserID.GetID(), 42u);
    EXPECT_EQ(online->mNickname, "Ann");
    EXPECT_EQ(online->mValueText, "x");
    EXPECT_NE(events[1].GetValue<VodirNetFriendAdded_t>(), nullptr);
    EXPECT_NE(events[2].GetValue<VodirNetFriendAdded_t>(), nullptr);
    // The value Online with a capital O comes out offline, while the lower-case away is read.
    EXPECT_EQ(events[3].GetValue<VodirNetFriendAvailabilityUpdate_t>()->mAvailability, kVodirNetAvailabilityOffline);
    EXPECT_EQ(events[4].GetValue<VodirNetFriendAvailabilityUpdate_t>()->mAvailability, kVodirNetAvailabilityAway);
    // public_lobby, and chat_request without a value, still make records, with lobby and channel
    // ID 0.
    EXPECT_EQ(events[5].GetValue<FriendLobbyUpdated_t>()->mLobbyID.GetID(), 0u);
    EXPECT_EQ(events[6].GetValue<VodirNetChatRequest_t>()->mChannelID.GetID(), 0u);
    EXPECT_EQ(events[7].GetValue<VodirNetChatRequest_t>()->mChannelID.GetID(), 31u);
    EXPECT_EQ(Log(), ""); // unknown words are not logged
}

TEST_F(FriendEvents, IncompleteOrInvalidEventsAreDropped)
{
    // An event without a type is dropped and logged as incomplete.
    EXPECT_TRUE(Parse("<friendship-event><nickname id=\"1\">A</nickname><date>1</date></friendship-event>").empty());
    EXPECT_NE(Log().find("Incomplete event attributes in XML."), std::string::npos);
    // An id with letters, a date that is not a number and an empty nickname each drop the event
    // and log the same line, hence three.
    EXPECT_TRUE(Parse(Event("friend_online", "4a", "")).empty());
    EXPECT_TRUE(Parse(Event("friend_online", "4", "", "later")).empty());
    EXPECT_TRUE(Parse(Event("friend_online", "4", "", "1", "")).empty());
    EXPECT_EQ(Count(Log(), "Couldn't find friend event attributes in XML."), 3u);
    // An unclosed root fails decoding as a whole, so ParseXML returns false.
    EXPECT_TRUE(Parse("<friendship-event>", false).empty());
    EXPECT_NE(Log().find("XML decoder failed. Is XML string valid?"), std::string::npos);
}

TEST_F(FriendEvents, ConnectionRequestAddressLists)
{
    const auto events = Parse(Event("connect_request2", "9", "<value>192.0.2.7:80,192.0.2.7:80,0.0.0.0,x</value>"));
    ASSERT_EQ(events.size(), 1u);
    const auto* request = events[0].GetValue<VodirNetFriendConnectionRequest_t>();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->mAddress.mValid);
    EXPECT_EQ(request->mAddress.mAddresses.size(), 1u);
    EXPECT_EQ(Count(Log(), "Failed parsing address from connect_request2 event"), 1u);
    EXPECT_NE(Log().find("Failed parsing address from connect_request2 event: \"x\""), std::string::npos);

    struct Case
    {
        const char* list;
        size_t addresses; // 0: no record
    };
    const Case cases[] = {
        {"0.0.0.0", 0},
        {"", 0},
        {"0.0.0.0:5", 1},
        {"[::],[::]:7", 1},
        {"[fe80::1%2]:80,[fe80::1%3]:80", 2},
        {"[fe80::1%2]:80,[fe80::1%2]:80", 1},
        {"[2001:db8::1%2]:80,[2001:db8::1%3]:80", 1},
    };
    for (const Case& c : cases)
    {
        const auto parsed = Parse(Event("connect_request2", "9", std::string("<value>") + c.list + "</value>"));
        if (c.addresses == 0)
        {
            EXPECT_TRUE(parsed.empty()) << c.list;
            continue;
        }
        ASSERT_EQ(parsed.size(), 1u) << c.list;
        EXPECT_EQ(parsed[0].GetValue<VodirNetFriendConnectionRequest_t>()->mAddress.mAddresses.size(), c.addresses)
            << c.list;
    }
}
} // namespace FriendsReplyTests
