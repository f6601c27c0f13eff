#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kVodirSTUNMagicCookie = 0x2112A442;
inline constexpr size_t kVodirSTUNHeaderSize = 20;

using VodirSTUNTransactionID = std::array<uint8_t, 12>;

// A 20-byte Binding Request: type 0x0001, length 0, the magic cookie and the transaction id.
std::array<uint8_t, kVodirSTUNHeaderSize> VodirSTUNMakeBindingRequest(const VodirSTUNTransactionID& transaction);

// Whether a datagram looks like a STUN message: at least 20 bytes, lead byte below 0x40 and the magic cookie
// at offset 4.
bool VodirSTUNIsMessage(const uint8_t* data, size_t size);

enum VodirSTUNReadResult
{
    kVodirSTUNNotForUs,   // malformed, or another transaction or type
    kVodirSTUNSuccess,    // a Binding Success Response with a mapped address
    kVodirSTUNErrorReply, // a Binding Error Response, or a success without an address
};

// Reads a Binding response for `transaction`. The XOR-MAPPED-ADDRESS wins over MAPPED-ADDRESS; the mapped
// address is written as a sockaddr_in or sockaddr_in6 with its port.
VodirSTUNReadResult VodirSTUNReadBindingResponse(const uint8_t* data, size_t size,
                                                 const VodirSTUNTransactionID& transaction, sockaddr_storage& mapped);
