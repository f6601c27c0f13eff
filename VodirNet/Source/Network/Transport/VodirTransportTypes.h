#pragma once

#include "NData.h"
#include "NString.h"
#include "Types/CVodirNetIPAddr.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Handles of the peer transport; 0 is none.
using HVodirListenSocket = uint32_t;
using HVodirConnection = uint32_t;

// Who a peer is: a type and up to 32 bytes. Peers of the online client are generic-bytes identities of 4 bytes.
struct VodirTransportIdentity
{
    static constexpr int kGenericBytes = 3;

    int mType = 0;
    uint8_t mSize = 0;
    uint8_t mBytes[32] = {};

    static VodirTransportIdentity FromBytes(const void* bytes, size_t size);
    bool IsGenericBytes(size_t size) const { return mType == kGenericBytes && mSize == size; }
    // The first four bytes read little-endian; the half of a rendezvous token.
    uint32_t GetUInt32() const;
    bool operator==(const VodirTransportIdentity& other) const;
};

// Connection states as the application sees them.
enum VodirConnectionState : int
{
    kVodirConnectionNone = 0,
    kVodirConnectionConnecting = 1,
    kVodirConnectionConnected = 3,
    kVodirConnectionClosedByPeer = 4,
    kVodirConnectionProblemDetectedLocally = 5,
};

// Send flags.
enum : int
{
    kVodirSendUnreliable = 0,
    kVodirSendNoNagle = 1,
    kVodirSendNoDelay = 4,
    kVodirSendReliable = 8,
};

// Results of the transport's calls.
enum VodirTransportResult : int
{
    kVodirResultOK = 1,
    kVodirResultFail = 2,
    kVodirResultNoConnection = 3,
    kVodirResultInvalidParam = 8,
    kVodirResultInvalidState = 11,
    kVodirResultLimitExceeded = 25,
};

// Configuration keys.
enum : int
{
    kVodirConfigNagleTime = 12, // microseconds a message without kVodirSendNoNagle may wait for company
};

// Why a connection ended.
enum : int
{
    kVodirEndApp = 1000,
    kVodirEndTimeout = 4001,     // nothing heard from the peer
    kVodirEndRetransmit = 4002,  // a reliable segment was never acknowledged
    kVodirEndConnectFailed = 4003,
};

inline constexpr uint32_t kVodirMaxMessageSize = 10240;

// A UDP endpoint: IPv4, or IPv6 with its scope. IPv4-mapped IPv6 addresses are kept as IPv4.
class VodirTransportAddress
{
  public:
    VodirTransportAddress() = default;
    explicit VodirTransportAddress(const sockaddr_storage& address);
    static VodirTransportAddress FromIPAddr(const CVodirNetIPAddr& address);
    // "a.b.c.d:port" or an IPv6 form; an invalid address on failure.
    static VodirTransportAddress Parse(const char* text);

    bool IsValid() const { return mAddress.ss_family == AF_INET || mAddress.ss_family == AF_INET6; }
    bool IsIPv4() const { return mAddress.ss_family == AF_INET; }
    uint16_t GetPort() const;
    void SetPort(uint16_t port);
    NString ToString() const;
    // The form a socket of `family` sends to (IPv4 mapped into IPv6 for an IPv6 socket); its length.
    socklen_t ToSocket(int family, sockaddr_storage& out) const;

    bool operator==(const VodirTransportAddress& other) const;
    bool operator<(const VodirTransportAddress& other) const;

  private:
    sockaddr_storage mAddress{};
};
