#pragma once

#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"

#include "Strings/ISOLanguage.h"

#include "NString.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Codes of the messages services forward to each other and broadcast to listeners (0x4B4E0000 + n). A result
// record's code is fixed: it names the record in the message and the trigger of every request of that type.
inline constexpr uint32_t kVodirNetMsgLogin = 0x4B4E0000;
inline constexpr uint32_t kVodirNetMsgLogout = 0x4B4E0001;
inline constexpr uint32_t kVodirNetMsgTokenRevoked = 0x4B4E0002;
inline constexpr uint32_t kVodirNetMsgDisconnected = 0x4B4E0003;
inline constexpr uint32_t kVodirNetMsgReconnected = 0x4B4E0004;
inline constexpr uint32_t kVodirNetMsgCallSucceeded = 0x4B4E0005;
inline constexpr uint32_t kVodirNetMsgAvatarDownloaded = 0x4B4E000A;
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

// The caller's delivery credential: one more form field of every login.
struct VodirNetDelivery_t
{
    NString mKey;
    NString mValue;
};

// A login finished (success or not).
struct VodirNetLogin_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLogin;
    VodirNetErr mError = kKNetErr_None;
    NString mNickname;
    CVodirNetUserID mUserID;
    NString mToken;
    NString mRefreshToken;
    std::vector<NString> mScope;
    NString mCountry;
    int64_t mServerTime = 0;        // milliseconds since 1970
    double mServerTimeOffset = 0.0; // server clock minus the local up-time clock, seconds
    std::vector<uint64_t> mSubscribedFileIDs;
    std::unordered_map<ISOLanguage, NString> mLocalisedMessages;
};

// A refused token was dropped, or a revocation finished.
struct VodirNetTokenRevoked_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgTokenRevoked;
    VodirNetErr mError = kKNetErr_None;
    NString mToken;
};

// The friends service saw a user's nickname change (internal).
struct NicknameUpdated_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
};

// An avatar download finished.
struct VodirNetAvatarDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAvatarDownloaded;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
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
