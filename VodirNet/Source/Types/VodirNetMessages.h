#pragma once

#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"

#include "NString.h"

#include <cstdint>

// Codes of the messages services forward to each other and broadcast to listeners (0x4B4E0000 + n). A result
// record's code is fixed: it names the record in the message and the trigger of every request of that type.
inline constexpr uint32_t kVodirNetMsgLogin = 0x4B4E0000;
inline constexpr uint32_t kVodirNetMsgLogout = 0x4B4E0001;
inline constexpr uint32_t kVodirNetMsgTokenRevoked = 0x4B4E0002;
inline constexpr uint32_t kVodirNetMsgDisconnected = 0x4B4E0003;
inline constexpr uint32_t kVodirNetMsgReconnected = 0x4B4E0004;
inline constexpr uint32_t kVodirNetMsgCallSucceeded = 0x4B4E0005;
inline constexpr uint32_t kVodirNetMsgLobbyEventJoinLeft = 0x4B4E03E8;
inline constexpr uint32_t kVodirNetMsgLobbyEventUpdated = 0x4B4E03EA;
// Results of internal requests; never broadcast.
inline constexpr uint32_t kVodirNetMsgInternal = 0x4B4E07D0;

// A result-less request finished.
struct VodirNetCallSucceeded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgCallSucceeded;
    VodirNetErr mError = kKNetErr_None;
};

// A login finished (success or not).
struct VodirNetLogin_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLogin;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NString mToken;
    NString mRefreshToken;
};

// A logout or revocation finished; mToken is the access token it ended.
struct VodirNetLogout_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLogout;
    VodirNetErr mError = kKNetErr_None;
    NString mToken;
};

struct VodirNetDisconnected_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgDisconnected;
    VodirNetErr mError = kKNetErr_None;
    NString mReason;
};

struct VodirNetReconnected_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgReconnected;
    VodirNetErr mError = kKNetErr_None;
};
