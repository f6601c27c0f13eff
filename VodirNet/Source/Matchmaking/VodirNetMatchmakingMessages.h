/*
 * Declares the message codes and records that the matchmaking service hands to listeners and
 * passes to itself. Each record names its code in kMessageCode and carries an mError. The records
 * marked internal all share kVodirNetMsgInternal, so their code alone does not tell them apart.
 * The LobbyEvent_ structs carry no code or error of their own.
 */
#pragma once

#include "Matchmaking/VodirNetLobbyInfo.h"
#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"
#include "Types/VodirNetMessages.h"

#include "NString.h"
#include "NVariant.h"

#include <cstdint>
#include <vector>

// Codes of the matchmaking service's results and listener messages.
inline constexpr uint32_t kVodirNetMsgMatchSearch = 0x4B4E0028;
// The listener codes run one after another from kVodirNetMsgMatchSearch. The two event codes sit
// apart at 0x4B4E03E8 and 0x4B4E03E9.
inline constexpr uint32_t kVodirNetMsgLobbyFetch = 0x4B4E0029;
inline constexpr uint32_t kVodirNetMsgLobbyCreated = 0x4B4E002A;
inline constexpr uint32_t kVodirNetMsgLobbyJoined = 0x4B4E002B;
inline constexpr uint32_t kVodirNetMsgLobbyLeft = 0x4B4E002C;
inline constexpr uint32_t kVodirNetMsgLobbyUsers = 0x4B4E002D;
inline constexpr uint32_t kVodirNetMsgLobbyInviteReceived = 0x4B4E002E;
inline constexpr uint32_t kVodirNetMsgLobbyJoinRequested = 0x4B4E002F;
inline constexpr uint32_t kVodirNetMsgLobbyEventJoin = 0x4B4E03E8;
inline constexpr uint32_t kVodirNetMsgLobbyEventLeft = 0x4B4E03E9;

using CVodirNetLobbyEventID = CVodirNetIDBase<kVodirNetIDLobbyEvent>;

// One received invite (also the record of 0x4B4E002E).
struct VodirNetLobbyInviteReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyInviteReceived;
    VodirNetErr mError = kKNetErr_None;
    // The invite number is a plain 64-bit value, unlike the typed lobby and sender ids beside it.
    uint64_t mInviteID = 0;
    CVodirNetLobbyID mLobbyID;
    CVodirNetUserID mSenderID;
    // The nickname is text only; mSenderID is what identifies the sender.
    NString mSenderNickname;
};

// Internal: one poll's invites, each a VodirNetLobbyInviteReceived_t.
struct LobbyInvitesReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    std::vector<NVariant> mInvites;
};

// The six lobby events.
struct LobbyEvent_JoinRequested
{
    // Every event struct begins with an mEventID and an mUserID of these same types.
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
};
struct LobbyEvent_JoinComplete
{
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
    // mJoinRequestID has the same type as LobbyEvent_JoinRequested::mEventID, which lets a
    // completion be matched to its request.
    CVodirNetLobbyEventID mJoinRequestID;
};
struct LobbyEvent_JoinFailed
{
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
    // As in JoinComplete, mJoinRequestID points back at the request event that failed.
    CVodirNetLobbyEventID mJoinRequestID;
};
struct LobbyEvent_LeftLobby
{
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
    NString mReason;
};
struct LobbyEvent_LobbyUpdated
{
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
    // LobbyUpdated is the only event that carries a lobby id of its own.
    CVodirNetLobbyID mLobbyID;
};
struct LobbyEvent_ChatInitiated
{
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
    // The timestamp stays an NVariant, so its form is not fixed here.
    NVariant mJoinTimestamp;
};

// Internal: one stream message's events, or the stream's failure.
struct ReceivedLobbyEvents_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    // mLobbyID names the lobby whose stream produced these events. When mError is set, mEvents
    // need not hold anything.
    CVodirNetLobbyID mLobbyID;
    std::vector<NVariant> mEvents;
};

// Internal: a join request's reply.
struct RequestLobbyJoin_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyEventID mEventID;
    CVodirNetLobbyID mLobbyID;
};

struct VodirNetLobbyLeft_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyLeft;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
};

struct VodirNetLobbyUsers_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyUsers;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
    // The ids are kept in the order they were given, such as the key order LobbyJSON::ReadMembers
    // yields.
    std::vector<CVodirNetUserID> mUserIDs;
};

struct VodirNetLobbyFetch_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyFetch;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
};

struct VodirNetLobbyEventUpdated_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyEventUpdated;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
};

// Internal: a join accept's result.
struct AcceptClientJoin_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
    // The lobby, the request's event id and the user together identify one pending join.
    CVodirNetLobbyEventID mEventID;
    CVodirNetUserID mUserID;
};

// A lobby join ended (the join trigger of a lobby record).
struct VodirNetLobbyJoined_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyJoined;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
};

struct VodirNetLobbyJoinRequested_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyJoinRequested;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
    CVodirNetUserID mUserID;
};

struct VodirNetLobbyEventJoin_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyEventJoin;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
    CVodirNetUserID mUserID;
};

struct VodirNetLobbyEventLeft_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyEventLeft;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
    CVodirNetUserID mUserID;
    // Mirrors LobbyEvent_LeftLobby's user and reason, and adds the lobby id that the event lacks.
    NString mReason;
};

struct VodirNetLobbyCreated_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLobbyCreated;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLobbyID mLobbyID;
};

struct VodirNetMatchSearch_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgMatchSearch;
    // Carries only the result code.
    VodirNetErr mError = kKNetErr_None;
};
