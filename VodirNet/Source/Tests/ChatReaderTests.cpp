/*
 * Tests ChatXML's readers for single chat events and channel join replies, and
 * CChannelEventSource's conversion of a date into a stream event id. The server writes dates as
 * milliseconds since 1970, while ChatEvent_t::mDate holds seconds offset by 978307200, so
 * 978307201000 ms reads as 1.0. Each reader returns false for a reply it rejects.
 */
#include "Chat/CChannelEventSource.h"
#include "Chat/ChatXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ChatReaderTests
{
// Wraps the characters without a terminating zero.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

std::string Event(const std::string& body)
{
    return "<chat-event>" + body + "</chat-event>";
}

TEST(ChatEventReader, CompleteEventsAreFilled)
{
    ChatEvent_t event;
    // Preset because the event XML carries no channel.
    event.mChannelID = CVodirNetChatChannelID(9);
    // The value holds an escaped ampersand and the date is in milliseconds: 978307201 s minus
    // 978307200 gives 1.0.
    ASSERT_TRUE(ChatXML::ParseEventData(
        Bytes(Event("<value>hi &amp; bye</value><nickname id=\"7\">Ann</nickname><date>978307201000</date>"
                    "<type>message</type>")),
        event, nullptr));
    EXPECT_EQ(event.mError, kKNetErr_None);
    EXPECT_EQ(event.mType, kChatEventMessage);
    EXPECT_DOUBLE_EQ(event.mDate, 1.0);
    EXPECT_EQ(event.mNickname, "Ann");
    EXPECT_EQ(event.mUserID.GetID(), 7u);
    EXPECT_EQ(event.mValue, "hi & bye");
    EXPECT_EQ(event.mChannelID.GetID(), 9u); // the stream sets the channel

    // The value is optional; each type word has its number.
    const std::pair<const char*, int32_t> types[] = {
        {"message", 0}, {"join_chat", 1}, {"leave_chat", 2}, {"status_update", 3}};
    // Each event carries no value element, and the parse still succeeds.
    for (const auto& [word, number] : types)
    {
        ChatEvent_t typed;
        ASSERT_TRUE(ChatXML::ParseEventData(
            Bytes(Event(std::string("<type>") + word + "</type><date>5</date><nickname id=\"3\">Bo</nickname>")),
            typed, nullptr))
            << word;
        EXPECT_EQ(typed.mType, number);
        EXPECT_TRUE(typed.mValue.IsEmpty());
    }
}

TEST(ChatEventReader, IncompleteOrForeignEventsAreDropped)
{
    // Each body lacks or spoils exactly one required piece.
    const char* bodies[] = {
        "<type>message</type><date>5</date><nickname>Bo</nickname>",             // no id
        "<type>message</type><date>5</date><nickname id=\"\">Bo</nickname>",     // empty id
        "<type>message</type><date>5</date><nickname id=\"3x\">Bo</nickname>",   // not digits
        "<type>message</type><date>5</date><nickname id=\"0\">Bo</nickname>",    // user 0
        "<type>message</type><date>5</date><nickname id=\"3\"></nickname>",      // empty nickname
        "<type></type><date>5</date><nickname id=\"3\">Bo</nickname>",           // empty type
        "<type>message</type><date>soon</date><nickname id=\"3\">Bo</nickname>", // date not a number
        "<date>5</date><nickname id=\"3\">Bo</nickname>",                        // no type
        "<type>message</type><nickname id=\"3\">Bo</nickname>",                  // no date
        "<type>shout</type><date>5</date><nickname id=\"3\">Bo</nickname>",      // unknown type
    };
    for (const char* body : bodies)
    {
        ChatEvent_t event;
        EXPECT_FALSE(ChatXML::ParseEventData(Bytes(Event(body)), event, nullptr)) << body;
    }
    ChatEvent_t event;
    // A root other than chat-event and text that is not XML are both rejected.
    EXPECT_FALSE(ChatXML::ParseEventData(Bytes("<other/>"), event, nullptr));
    EXPECT_FALSE(ChatXML::ParseEventData(Bytes("not xml <"), event, nullptr));
}

TEST(ChatEventReader, EventIdOfADateIsMillisecondsSince1970)
{
    // 978307201000 ms is 1.0 plus the 978307200 s offset, and 1700000000000 ms is 721692800.0 plus
    // that offset. A date far before 1970 is clamped to "0".
    EXPECT_EQ(CChannelEventSource::DateToEventId(1.0), "978307201000");
    EXPECT_EQ(CChannelEventSource::DateToEventId(721692800.0), "1700000000000");
    EXPECT_EQ(CChannelEventSource::DateToEventId(-1.0e12), "0");
}

// The nickname is raw XML inserted as is, so a case can omit its id attribute.
std::string Participant(const std::string& nickname, const std::string& member, const std::string& status)
{
    return "<chat-participant>" + nickname + "<member>" + member + "</member><status>" + status +
           "</status></chat-participant>";
}

TEST(ChannelReplyReader, ReadsChannelLastEventAndParticipants)
{
    // Seven participants, of which only the first three are complete. The rest lack an id, a
    // nickname, a status, or the member element, and are dropped.
    const std::string reply =
        "<chat-channel><channel-id>50</channel-id><last-event><type>join_chat</type><date>1700000000000</date>"
        "<nickname id=\"7\">Ann</nickname></last-event><chat-participants>" +
        Participant("<nickname id=\"7\">Ann</nickname>", "true", "online") +
        Participant("<nickname id=\"8\">Bo</nickname>", "True", "away") +
        Participant("<nickname id=\"9\">Cy</nickname>", "1", "sleeping") +
        Participant("<nickname>NoId</nickname>", "true", "online") +
        Participant("<nickname id=\"10\"></nickname>", "true", "online") +
        Participant("<nickname id=\"11\">Di</nickname>", "true", "") +
        "<chat-participant><nickname id=\"12\">Ed</nickname><status>online</status></chat-participant>"
        "</chat-participants></chat-channel>";
    ChannelJoined_t joined;
    ASSERT_TRUE(ChatXML::ParseChannelReply(Bytes(reply), joined, nullptr));
    EXPECT_EQ(joined.mChannelID.GetID(), 50u);
    // The last event takes the reply's channel id.
    EXPECT_EQ(joined.mLastEvent.mChannelID.GetID(), 50u);
    // 1700000000000 ms minus the 978307200 s offset gives 721692800.
    EXPECT_DOUBLE_EQ(joined.mLastEvent.mDate, 721692800.0);
    ASSERT_EQ(joined.mParticipants.size(), 3u);
    EXPECT_TRUE(joined.mParticipants[0].mMember);
    EXPECT_EQ(joined.mParticipants[0].mStatus, kChatStatusOnline);
    EXPECT_FALSE(joined.mParticipants[1].mMember); // only exactly "true"
    EXPECT_EQ(joined.mParticipants[1].mStatus, kChatStatusAway);
    EXPECT_FALSE(joined.mParticipants[2].mMember);
    EXPECT_EQ(joined.mParticipants[2].mStatus, kChatStatusInvited); // an unknown word reads as invited
}

TEST(ChannelReplyReader, FailuresAndTolerances)
{
    // A complete last event that every failing case but two reuses.
    const std::string event = "<last-event><type>message</type><date>5</date><nickname id=\"3\">Bo</nickname></last-event>";
    struct Case
    {
        std::string reply;
        bool ok;
    };
    // An unknown type inside the last event fails the whole reply. So do a channel id of 0, one
    // that is not a number, or none, a missing last event, a wrong root, or an empty reply.
    const Case cases[] = {
        {"<chat-channel><channel-id>5</channel-id>" + event + "<chat-participants/></chat-channel>", true},
        // An incomplete last event keeps its defaults.
        {"<chat-channel><channel-id>5</channel-id><last-event/><chat-participants/></chat-channel>", true},
        {"<chat-channel><channel-id>5</channel-id><last-event><type>x</type><date>5</date><nickname id=\"3\">B"
         "</nickname></last-event><chat-participants/></chat-channel>",
         false},
        {"<chat-channel><channel-id>0</channel-id>" + event + "<chat-participants/></chat-channel>", false},
        {"<chat-channel><channel-id>abc</channel-id>" + event + "<chat-participants/></chat-channel>", false},
        {"<chat-channel>" + event + "<chat-participants/></chat-channel>", false},
        {"<chat-channel><channel-id>5</channel-id><chat-participants/></chat-channel>", false},
        {"<channel><channel-id>5</channel-id>" + event + "<chat-participants/></channel>", false},
        {"", false},
    };
    for (const Case& test : cases)
    {
        ChannelJoined_t joined;
        joined.mLastEvent.mDate = 42.0;
        EXPECT_EQ(ChatXML::ParseChannelReply(Bytes(test.reply), joined, nullptr), test.ok) << test.reply;
        if (test.ok)
        {
            // An empty chat-participants element gives an empty list.
            EXPECT_TRUE(joined.mParticipants.empty());
        }
    }
}
} // namespace ChatReaderTests
