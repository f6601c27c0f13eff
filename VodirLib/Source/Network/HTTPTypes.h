#pragma once

#include "Network/KHTTPHeaderList.h"

#include "NBroadcaster.h"
#include "NData.h"
#include "NString.h"

#include <cstdint>

class CClientHTTP;

enum HTTPMethod : uint32_t
{
    kHTTPMethodGET = 2,
    kHTTPMethodHEAD = 3,
    kHTTPMethodPOST = 4,
    kHTTPMethodPUT = 5,
    kHTTPMethodDELETE = 6,
};

// The phases of a request; kHTTPTimeoutEnd only bounds a range.
enum HTTPTimeoutMarker : uint32_t
{
    kHTTPTimeoutResolve = 0,
    kHTTPTimeoutConnect = 1,
    kHTTPTimeoutSend = 2,
    kHTTPTimeoutReceive = 3,
    kHTTPTimeoutEnd = 4,
};

// Transport states.
enum HTTPStatus : uint32_t
{
    kHTTPStatusOpeningConnection = 0,
    kHTTPStatusConnected = 1,
    kHTTPStatusCancelled = 2,
    kHTTPStatusUnexpectedDisconnect = 3,
};

// What went wrong with a kHTTPStatusUnexpectedDisconnect; 1 is never produced.
enum HTTPFailure : uint32_t
{
    kHTTPFailureUnknown = 0,
    kHTTPFailureHostNotFound = 2,
    kHTTPFailureCannotConnect = 3,
    kHTTPFailureSecureChannel = 4,
    kHTTPFailureTimeout = 5,
};

// A phase time-out without a limit, and the mark of a phase whose time is counted in a later phase.
inline constexpr int32_t kHTTPTimeoutNone = 0x7FFFFFFF;
inline constexpr int32_t kHTTPTimeoutCarry = int32_t(0x80000000u);

inline constexpr NBroadcastMsg kMsgHTTPComplete = NMakeBroadcastMsg("htcm");
inline constexpr NBroadcastMsg kMsgHTTPStatus = NMakeBroadcastMsg("htst");
inline constexpr NBroadcastMsg kMsgHTTPReceiveHeader = NMakeBroadcastMsg("htrh");
inline constexpr NBroadcastMsg kMsgHTTPReceiveData = NMakeBroadcastMsg("htrd");
inline constexpr NBroadcastMsg kMsgHTTPProgress = NMakeBroadcastMsg("htpr");

// Every HTTP message record names the client that broadcast it.
struct MsgHTTPBase
{
    virtual ~MsgHTTPBase() = default;

    CClientHTTP* client = nullptr;
};

// 'htcm': a request finished with a reply.
struct MsgHTTPComplete : MsgHTTPBase
{
    uint32_t statusCode = 0;
    double connectTime = 0.0;    // seconds; -1.0 when unknown
    double nameLookupTime = 0.0; // seconds; -1.0 when unknown
    NString url;                 // the effective URL
    NData body;                  // empty when the client does not save data
    KHTTPHeaderList headers;     // every header block of the transfer
    NString certificate;         // the server certificate, when capture was on
};

// 'htst': transport state changes and failures.
struct MsgHTTPStatus : MsgHTTPBase
{
    uint32_t status = kHTTPStatusOpeningConnection; // HTTPStatus
    uint32_t failure = kHTTPFailureUnknown;          // HTTPFailure, with kHTTPStatusUnexpectedDisconnect
};

// 'htrh': a header block ended.
struct MsgHTTPReceiveHeader : MsgHTTPBase
{
    uint32_t statusCode = 0;
    NString url;
    KHTTPHeaderList headers; // every header line received so far in this transfer
};

// 'htrd': one chunk of the response body.
struct MsgHTTPReceiveData : MsgHTTPBase
{
    NData data;
};

// 'htpr': transfer progress.
struct MsgHTTPProgress : MsgHTTPBase
{
    int64_t total = 0;
    int64_t current = 0;
    uint32_t percent = 0;
};
