#pragma once

#include "NString.h"
#include "Types/CVodirNetIDBase.h"
#include "Types/CVodirNetUserAddress.h"
#include "Types/VodirNetErr.h"
#include "Types/VodirNetMessages.h"

#include <cstdint>

inline constexpr uint32_t kVodirNetMsgP2PSessionRequest = 0x4B4E0026;
inline constexpr uint32_t kVodirNetMsgP2PSessionFailed = 0x4B4E0027;

// The outcome of one connection attempt.
struct VodirNetSocketConnected_t
{
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
    NString mText; // the error's name, a comma, the state the attempt ended in
    bool mOutgoing = false;
};

// A peer asks to connect.
struct VodirNetP2PSessionRequest_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgP2PSessionRequest;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
};

// A connection attempt ended with an error.
struct VodirNetP2PSessionFailed_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgP2PSessionFailed;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
};

// The result of a STUN probe: the local user's reachable endpoints.
struct VodirNetSTUNConnected_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserAddress mAddress;
};
