/*
 * Turns the chat module's XML into event, channel and participant records. ParseEventData and
 * ParseChannelReply decode the bytes with FriendsXML and find the expected root element. Both then
 * use ParseEventBody for the event fields, and ParseChannelReply adds the participant list through
 * ParseParticipants. The logger is optional and is only used to report a missing root or
 * unreadable channel parts.
 */
#include "Chat/ChatXML.h"

#include "Friends/FriendsXML.h"
#include "Http/CHTTPLogger.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
// The logger may be null, in which case the line is dropped.
void Log(CHTTPLogger* log, const char* line)
{
    if (log != nullptr)
        log->WriteLine("%s", line);
}
} // namespace

namespace ChatXML
{
// The comparisons are exact and case-sensitive, so "Online" or an empty word falls through to
// invited.
int32_t ParseStatus(const NString& word)
{
    if (word == "online")
        return kChatStatusOnline;
    if (word == "busy")
        return kChatStatusBusy;
    if (word == "away")
        return kChatStatusAway;
    return kChatStatusInvited;
}

EventParse ParseEventBody(const NXMLNode& element, ChatEvent_t& event)
{
    // The type, date and nickname elements are required. The value element is read without a
    // presence check.
    const NXMLNode* typeNode = element.GetChildElement("type");
    const NXMLNode* dateNode = element.GetChildElement("date");
    const NXMLNode* nicknameNode = element.GetChildElement("nickname");
    if (typeNode == nullptr || dateNode == nullptr || nicknameNode == nullptr)
        return EventParse::Incomplete;
    const NString type = FriendsXML::GetAllText(typeNode);
    const NString date = FriendsXML::GetAllText(dateNode);
    const NString nickname = FriendsXML::GetAllText(nicknameNode);
    // The user ID comes from the nickname element's "id" attribute. A result of 0 means it was
    // unreadable and is rejected below.
    const uint32_t user = VodirNetIDConvertFromIDString(nicknameNode->GetElementAttribute("id"));
    const NString value = FriendsXML::GetAllText(element.GetChildElement("value"));
    // The date must pass FriendsXML::IsNumber before it is converted. No field of `event` is
    // written until every check has passed, so a record that is not filled keeps whatever it held
    // before.
    if (type.IsEmpty() || !FriendsXML::IsNumber(date) || user == 0 || nickname.IsEmpty())
        return EventParse::Incomplete;

    int32_t kind = 0;
    // An unrecognised type word gets its own result rather than Incomplete. ParseChannelReply
    // relies on this, because it rejects only that case.
    if (type == "message")
        kind = kChatEventMessage;
    else if (type == "join_chat")
        kind = kChatEventJoin;
    else if (type == "leave_chat")
        kind = kChatEventLeave;
    else if (type == "status_update")
        kind = kChatEventStatus;
    else
        return EventParse::UnknownType;

    // An overlong digit string can pass IsNumber and still overflow to infinity in strtod. The
    // isfinite check turns that into Incomplete.
    const double milliseconds = std::strtod(date.GetUTF8(), nullptr);
    if (!std::isfinite(milliseconds))
        return EventParse::Incomplete;
    event.mError = kKNetErr_None;
    event.mType = kind;
    // The wire date is in milliseconds since 1970. For example, 978307200000 divides to 978307200
    // seconds, and subtracting the offset gives 0, the framework's origin.
    event.mDate = milliseconds / 1000.0 - kVodirNetDateOffset;
    event.mNickname = nickname;
    event.mUserID = CVodirNetUserID(user);
    event.mValue = value;
    return EventParse::Filled;
}

bool ParseEventData(const NData& data, ChatEvent_t& event, CHTTPLogger* log)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(data);
    if (document == nullptr)
        return false;
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "chat-event");
    if (root == nullptr)
    {
        Log(log, "Couldn't find root \"chat-event\" in XML.");
        return false;
    }
    // Both Incomplete and UnknownType count as failure here, and neither is logged.
    return ParseEventBody(*root, event) == EventParse::Filled;
}

void ParseParticipants(const NXMLNode& element, std::vector<ChatParticipant_t>& participants)
{
    // The child count is an upper bound, because non-participant children and incomplete entries
    // are skipped.
    participants.reserve(participants.size() + element.GetChildren().size());
    for (const auto& child : element.GetChildren())
    {
        if (!child->IsElement("chat-participant"))
            continue;
        const NXMLNode* nicknameNode = child->GetChildElement("nickname");
        const NXMLNode* memberNode = child->GetChildElement("member");
        const NXMLNode* statusNode = child->GetChildElement("status");
        if (nicknameNode == nullptr || memberNode == nullptr || statusNode == nullptr)
            continue;
        const NString nickname = FriendsXML::GetAllText(nicknameNode);
        const uint32_t user = VodirNetIDConvertFromIDString(nicknameNode->GetElementAttribute("id"));
        const NString status = FriendsXML::GetAllText(statusNode);
        // A participant is a member only when the text is exactly "true". Any other text,
        // including "1", means false.
        const bool member = FriendsXML::GetAllText(memberNode) == "true";
        if (user == 0 || nickname.IsEmpty() || status.IsEmpty())
            continue;
        // The braced values follow ChatParticipant_t's field order: ID, nickname, member, status.
        participants.push_back(ChatParticipant_t{CVodirNetUserID(user), nickname, member, ParseStatus(status)});
    }
}

bool ParseChannelReply(const NData& body, ChannelJoined_t& joined, CHTTPLogger* log)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    if (document == nullptr)
        return false;
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "chat-channel");
    if (root == nullptr)
    {
        Log(log, "Couldn't find root \"chat-channel\" in XML.");
        return false;
    }
    const NXMLNode* channelNode = root->GetChildElement("channel-id");
    const NXMLNode* lastEventNode = root->GetChildElement("last-event");
    const NXMLNode* participantsNode = root->GetChildElement("chat-participants");
    if (channelNode == nullptr || lastEventNode == nullptr || participantsNode == nullptr)
    {
        Log(log, "Couldn't find chat-channel attributes in XML.");
        return false;
    }
    // The channel ID is the element's text, not an attribute. A result of 0 is treated as
    // unparsable.
    const uint32_t channel = VodirNetIDConvertFromIDString(FriendsXML::GetAllText(channelNode));
    if (channel == 0)
    {
        Log(log, "Failed to parse channel ID.");
        return false;
    }
    joined.mChannelID = CVodirNetChatChannelID(channel);
    // An incomplete last event keeps its defaults; only its date is used.
    if (ParseEventBody(*lastEventNode, joined.mLastEvent) == EventParse::UnknownType)
    {
        Log(log, "Failed to parse last event.");
        return false;
    }
    // ParseEventBody leaves the channel alone, so the last event gets the reply's channel here.
    joined.mLastEvent.mChannelID = joined.mChannelID;
    // Participants are appended, so a `joined` that already holds entries keeps them ahead of the
    // new ones.
    ParseParticipants(*participantsNode, joined.mParticipants);
    return true;
}
} // namespace ChatXML
