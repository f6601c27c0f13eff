/*
 * Defines the records the chat service passes to listeners and to itself. Each record carries its
 * listener code in kMessageCode. The internal records (stream events, join replies, participant
 * lists) all use kVodirNetMsgInternal, while the public records use the chat codes below. Dates in
 * every record are seconds since the 2001 origin, converted from the wire's milliseconds by
 * ChatXML.
 */
#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"
#include "Types/VodirNetMessages.h"

#include "NDate.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// Listener codes of the chat service.
inline constexpr uint32_t kVodirNetMsgGroupChatUserJoined = 0x4B4E0031;
inline constexpr uint32_t kVodirNetMsgGroupChatUserLeft = 0x4B4E0032;
inline constexpr uint32_t kVodirNetMsgGroupChatMessage = 0x4B4E0033;
inline constexpr uint32_t kVodirNetMsgLobbyChatUserJoined = 0x4B4E0034;
inline constexpr uint32_t kVodirNetMsgLobbyChatUserLeft = 0x4B4E0035;
inline constexpr uint32_t kVodirNetMsgLobbyChatMessage = 0x4B4E0036;
inline constexpr uint32_t kVodirNetMsgChatMessage = 0x4B4E0037;
// The code of VodirNetChatJoined_t, the result of accepting a chat request.
inline constexpr uint32_t kVodirNetMsgChatJoined = 0x4B4E0038;
inline constexpr uint32_t kVodirNetMsgChatUserJoined = 0x4B4E0039;
inline constexpr uint32_t kVodirNetMsgChatUserLeft = 0x4B4E003A;

using CVodirNetChatGroupID = CVodirNetIDBase<kVodirNetIDChatGroup>;

// Seconds between 1970-01-01 and the framework's date origin 2001-01-01 (UTC).
inline constexpr double kVodirNetDateOffset = 978307200.0;

// What a channel event says happened.
enum ChatEventType : int32_t
{
    // ParseEventBody maps the words "message", "join_chat", "leave_chat" and "status_update" to
    // these values. Any other word is rejected, not mapped.
    kChatEventMessage = 0,
    kChatEventJoin = 1,
    kChatEventLeave = 2,
    kChatEventStatus = 3,
};

// A participant's presence in a channel.
enum ChatParticipantStatus : int32_t
{
    // Invited is 0, so a default-constructed participant reads as invited. It is also
    // ParseStatus's result for any unrecognised word.
    kChatStatusInvited = 0,
    kChatStatusOnline = 1,
    kChatStatusBusy = 2,
    kChatStatusAway = 3,
};

// Internal: one event of a channel stream, or the error that ended the stream's request.
struct ChatEvent_t
{
    // All three internal records share this one code, so the code alone does not tell them apart.
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    // Set to none whenever ParseEventBody fills the record.
    VodirNetErr mError = kKNetErr_None;
    int32_t mType = kChatEventMessage;
    NTime mDate = 0.0; // seconds since 2001-01-01 UTC
    NString mNickname;
    CVodirNetUserID mUserID;
    NString mValue;
    // ParseEventBody never sets this, so for stream events it must come from the channel the
    // stream belongs to. ParseChannelReply copies it in for a join reply's last event.
    CVodirNetChatChannelID mChannelID;
};

struct ChatParticipant_t
{
    CVodirNetUserID mUserID;
    NString mNickname;
    // True only when the XML's member text is exactly "true".
    bool mMember = false;
    int32_t mStatus = kChatStatusInvited;
};

// Internal: the reply to a channel join.
struct ChannelJoined_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    ChatEvent_t mLastEvent;
    CVodirNetChatChannelID mChannelID;
    std::vector<ChatParticipant_t> mParticipants;
    // ParseChannelReply fills only the channel, last event and participants, and leaves these
    // three owner IDs at their defaults.
    CVodirNetChatGroupID mGroupID;
    CVodirNetUserID mUserID;
    CVodirNetLobbyID mLobbyID;
};

// Internal: a channel's participants (no request of this client asks for them yet).
struct ChatParticipantsReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    // No request in this client produces this record yet, so the field is only ever the default.
    VodirNetErr mError = kKNetErr_None;
    CVodirNetChatChannelID mChannelID;
    std::vector<ChatParticipant_t> mParticipants;
};

// The result of accepting a chat request.
struct VodirNetChatJoined_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgChatJoined;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetChatChannelID mChannelID;
    // Holds user IDs only, not the nicknames or statuses that ChatParticipant_t carries.
    std::vector<CVodirNetUserID> mUserIDs;
};

struct VodirNetChatMessageReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgChatMessage;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NString mMessage;
    // Seconds since the 2001 origin, the same scale as ChatEvent_t::mDate.
    NTime mDate = 0.0;
    CVodirNetChatChannelID mChannelID;
};

struct VodirNetGroupChatMessageReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgGroupChatMessage;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NString mMessage;
    CVodirNetChatGroupID mGroupID;
    NTime mDate = 0.0;
};

struct VodirNetLobbyChatMessageReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyChatMessage;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NString mMessage;
    CVodirNetLobbyID mLobbyID;
    NTime mDate = 0.0;
};

// Joined and left share one layout per channel kind.
struct VodirNetChatUserChange_t
{
    // The base layouts carry no kMessageCode, so only the derived joined and left records can be
    // posted. Two records of the same layout differ only in that code.
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NTime mDate = 0.0;
    CVodirNetChatChannelID mChannelID;
};
// Adds only the joined code to the shared layout. The left record below adds the left code the
// same way.
struct VodirNetChatUserJoined_t : VodirNetChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgChatUserJoined;
};
struct VodirNetChatUserLeft_t : VodirNetChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgChatUserLeft;
};

struct VodirNetGroupChatUserChange_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    CVodirNetChatGroupID mGroupID;
    NTime mDate = 0.0;
};
// The group pair identifies the channel by mGroupID instead of a channel ID.
struct VodirNetGroupChatUserJoined_t : VodirNetGroupChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgGroupChatUserJoined;
};
struct VodirNetGroupChatUserLeft_t : VodirNetGroupChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgGroupChatUserLeft;
};

struct VodirNetLobbyChatUserChange_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    CVodirNetLobbyID mLobbyID;
    NTime mDate = 0.0;
};
// The lobby pair identifies the channel by mLobbyID instead of a channel ID.
struct VodirNetLobbyChatUserJoined_t : VodirNetLobbyChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyChatUserJoined;
};
struct VodirNetLobbyChatUserLeft_t : VodirNetLobbyChatUserChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyChatUserLeft;
};
