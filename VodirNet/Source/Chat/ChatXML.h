#pragma once

#include "Chat/VodirNetChatMessages.h"

#include "NData.h"
#include "NXMLNode.h"

#include <vector>

class CHTTPLogger;

// Readers of the chat module's XML: channel events and the join reply.
namespace ChatXML
{
enum class EventParse
{
    Filled,     // a complete event
    Incomplete, // a required part missing or unreadable: the record keeps its defaults
    UnknownType,
};

// Fills `event` from a "chat-event" element (or a join reply's "last-event"); the channel is left alone.
EventParse ParseEventBody(const NXMLNode& element, ChatEvent_t& event);
// A stream message's data: true with the event when it is a complete "chat-event".
bool ParseEventData(const NData& data, ChatEvent_t& event, CHTTPLogger* log);
// Appends the readable "chat-participant" children; entries with missing parts are skipped.
void ParseParticipants(const NXMLNode& element, std::vector<ChatParticipant_t>& participants);
// A status word's value; invited for any other word.
int32_t ParseStatus(const NString& word);
// A join reply body: true with the channel, its last event and its participants.
bool ParseChannelReply(const NData& body, ChannelJoined_t& joined, CHTTPLogger* log);
} // namespace ChatXML
