/*
 * Declares the friends module's result, listener and event records. Each starts with mError, and
 * most tie themselves to one of the codes below through a static kMessageCode. Records marked
 * kVodirNetMsgInternal carry results between the module's own parts. Stream events travel as
 * NVariant values inside FriendEventsReceived_t, and the readers in FriendsReplies.cpp fill
 * several of these records from raw replies.
 */
#pragma once

#include "Types/CVodirNetIDBase.h"
#include "Types/CVodirNetUserAddress.h"
#include "Types/VodirNetErr.h"
#include "Types/VodirNetMessages.h"
#include "User/CVodirNetUserProfile.h"

#include "Strings/ISOLanguage.h"

#include "NDate.h"
#include "NString.h"
#include "NVariant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Codes of the friends service's results and listener messages.
inline constexpr uint32_t kVodirNetMsgFriendshipsDownloaded = 0x4B4E0006;
inline constexpr uint32_t kVodirNetMsgGetBlocks = 0x4B4E0007;
inline constexpr uint32_t kVodirNetMsgSetBlock = 0x4B4E0008;
inline constexpr uint32_t kVodirNetMsgNicknamesDownloaded = 0x4B4E0009;
inline constexpr uint32_t kVodirNetMsgFriendRequestReceived = 0x4B4E000B;
inline constexpr uint32_t kVodirNetMsgFriendAdded = 0x4B4E000C;
inline constexpr uint32_t kVodirNetMsgFriendRemoved = 0x4B4E000D;
inline constexpr uint32_t kVodirNetMsgChatRequest = 0x4B4E000E;
inline constexpr uint32_t kVodirNetMsgFriendLoggedIn = 0x4B4E000F;
inline constexpr uint32_t kVodirNetMsgFriendLoggedOut = 0x4B4E0010;
inline constexpr uint32_t kVodirNetMsgFriendAvailability = 0x4B4E0011;
inline constexpr uint32_t kVodirNetMsgFriendConnectionResponse = 0x4B4E0012;
inline constexpr uint32_t kVodirNetMsgFriendConnectionRequest = 0x4B4E0013;
inline constexpr uint32_t kVodirNetMsgProfileStateChange = 0x4B4E0014;

using CVodirNetChatChannelID = CVodirNetIDBase<kVodirNetIDChatChannel>;
using VodirNetUserIDSet = std::set<CVodirNetUserID>;

// What a profile change message says changed.
enum VodirNetProfileChangeKind : int32_t
{
    // These are the values that VodirNetProfileStateChange_t::mKind carries.
    kVodirNetProfileNickname = 0,
    kVodirNetProfileCameOnline = 1,
    kVodirNetProfileWentOffline = 2,
    kVodirNetProfileAvailability = 3,
    kVodirNetProfileFriendship = 4,
    kVodirNetProfileAvatar = 5,
    kVodirNetProfileChat = 6,
    kVodirNetProfileLobbyInvites = 7,
};

struct VodirNetProfileStateChange_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgProfileStateChange;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    // Stored as a plain int32_t rather than the enum, for example 1 for
    // kVodirNetProfileCameOnline.
    int32_t mKind = 0;
};

struct VodirNetFriendshipsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendshipsDownloaded;
    VodirNetErr mError = kKNetErr_None;
    // On a reply read without error this equals the number of profiles the friendships reader
    // collected; the fuzz check in FriendsReplies.cpp traps otherwise.
    uint64_t mFriendCount = 0;
    // An empty optional means the record holds no time at all, as opposed to some default date.
    std::optional<NDate> mTimestamp;
};

// A friend request addressed to the player (a pending entry, a listener record and a stream event).
struct VodirNetFriendRequestReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendRequestReceived;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mSenderID;
    NString mNickname;
};

// Internal: the friend requests waiting for the player.
struct FriendRequestsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    std::vector<NVariant> mRequests; // each a VodirNetFriendRequestReceived_t
};

struct VodirNetGetBlocks_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgGetBlocks;
    VodirNetErr mError = kKNetErr_None;
    // Must equal the number of ids the blocks reader collected, whether or not mError is set.
    uint64_t mCount = 0;
    NDate mStartTime;
};

struct VodirNetSetBlock_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgSetBlock;
    VodirNetErr mError = kKNetErr_None;
    bool mBlocked = false; // true only when a block succeeded
    CVodirNetUserID mUserID;
};

struct VodirNetNicknamesDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgNicknamesDownloaded;
    VodirNetErr mError = kKNetErr_None;
    // The two sets split the ids that were asked for; the fuzz check requests ids 5 and 6.
    VodirNetUserIDSet mFoundIDs;
    VodirNetUserIDSet mFailedIDs;
};

// Game code to language to the game's name there.
using VodirNetGameNames = std::map<NString, std::map<ISOLanguage, NString>>;

struct GameNamesDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    // Looked up as mNames[game][language]; a game may list any subset of languages.
    VodirNetGameNames mNames;
};

struct VodirNetThirdPartyAccount
{
    int32_t mAccountType = 0;
    NString mAccountID;
};

struct VodirNetLinkedUserAccounts
{
    CVodirNetUserID mUserID;
    // One user together with all of their third-party accounts.
    std::vector<VodirNetThirdPartyAccount> mAccounts;
};

struct LinkedAccounts_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    std::vector<VodirNetLinkedUserAccounts> mAccounts;
};

// The records of the friend event stream.
struct VodirNetFriendAdded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendAdded;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
};

// Has no kMessageCode of its own, so it is told apart only by its type inside an NVariant.
struct FriendRequestRejected_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
};

struct VodirNetFriendRemoved_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendRemoved;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
};

struct VodirNetChatRequest_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgChatRequest;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    // Uses the chat-channel id alias declared above, not the user id type.
    CVodirNetChatChannelID mChannelID;
};

struct VodirNetFriendConnectionRequest_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendConnectionRequest;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    // For every connection request produced by the event stream reader, the fuzz check requires
    // mValid to be set and at least one address in mAddresses.
    CVodirNetUserAddress mAddress;
};

struct AvatarUpdated_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
};

struct VodirNetFriendAvailabilityUpdate_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendAvailability;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    // Defaults to offline, so a record left unfilled reads as an offline friend.
    EVodirNetAvailability mAvailability = kVodirNetAvailabilityOffline;
};

struct VodirNetFriendLoggedIn_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendLoggedIn;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
    NString mValueText;
};

struct VodirNetFriendLoggedOut_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendLoggedOut;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mNickname;
};

struct FriendLobbyUpdated_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    // Pairs the friend with a lobby id; like the other records without a code, it lives only as an
    // NVariant value.
    CVodirNetLobbyID mLobbyID;
};

// Internal: the events of one stream message, in document order. Copies share the event list.
struct FriendEventsReceived_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    // Starts as an empty shared list rather than null, so a default-constructed record can be
    // iterated without a check. The list is const, so no holder can change what the other copies
    // see.
    std::shared_ptr<const std::vector<NVariant>> mEvents = std::make_shared<const std::vector<NVariant>>();
};

// The four peer-connection actions, as queued and as sent.
enum P2PConnectionRequestType : int32_t
{
    // The queued and sent value of each action is one less than
    // VodirNetFriendConnectionResponse_t::mRequestKind.
    kP2PConnectionConnect = 0,
    kP2PConnectionReject = 1,
    kP2PConnectionUpdate = 2,
    kP2PConnectionClosed = 3,
};

struct VodirNetFriendConnectionResponse_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgFriendConnectionResponse;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    // Numbered one above P2PConnectionRequestType, for example kP2PConnectionReject (1) appears
    // here as 2.
    uint32_t mRequestKind = 0; // 1 connect, 2 reject, 3 update, 4 closed
};
