/*
 * Builds STUN binding requests and reads the mapped address out of binding responses, checking the
 * magic cookie, transaction id and every attribute length against the datagram before reading.
 * Fields are big-endian, as in STUN, unlike the transport's own frames.
 */
#include "Network/VodirSTUNMessage.h"

#include <cstring>

namespace
{
uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// An address attribute's value; `xorKey` is the cookie and transaction id for XOR-MAPPED-ADDRESS, null otherwise.
bool ReadAddress(const uint8_t* value, size_t length, const uint8_t* xorKey, sockaddr_storage& out)
{
    if (length < 4)
        return false;
    // value[0] is reserved; family 1 is IPv4 and 2 is IPv6.
    const uint8_t family = value[1];
    uint16_t port = ReadU16(value + 2);
    if (xorKey != nullptr)
        port ^= uint16_t(kVodirSTUNMagicCookie >> 16);
    const size_t addressSize = family == 1 ? 4 : family == 2 ? 16 : 0;
    if (addressSize == 0 || length < 4 + addressSize)
        return false;
    uint8_t address[16];
    for (size_t i = 0; i < addressSize; ++i)
        address[i] = uint8_t(value[4 + i] ^ (xorKey != nullptr ? xorKey[i] : 0));
    // `out` is written only once every check has passed, so a failed read leaves the caller's
    // address untouched.
    std::memset(&out, 0, sizeof(out));
    if (family == 1)
    {
        auto& v4 = reinterpret_cast<sockaddr_in&>(out);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(&v4.sin_addr, address, 4);
    }
    else
    {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(&v6.sin6_addr, address, 16);
    }
    return true;
}
} // namespace

std::array<uint8_t, kVodirSTUNHeaderSize> VodirSTUNMakeBindingRequest(const VodirSTUNTransactionID& transaction)
{
    // Message type 0x0001 (binding request), body length 0, then the magic cookie; the transaction
    // id fills the rest.
    std::array<uint8_t, kVodirSTUNHeaderSize> message{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::memcpy(message.data() + 8, transaction.data(), transaction.size());
    return message;
}

bool VodirSTUNIsMessage(const uint8_t* data, size_t size)
{
    // A first byte below 0x40 keeps the transport's own datagrams, whose lead bytes start at 0x40,
    // from being taken as STUN.
    return size >= kVodirSTUNHeaderSize && data[0] < 0x40 && ReadU32(data + 4) == kVodirSTUNMagicCookie;
}

VodirSTUNReadResult VodirSTUNReadBindingResponse(const uint8_t* data, size_t size,
                                                 const VodirSTUNTransactionID& transaction, sockaddr_storage& mapped)
{
    // A different transaction id answers some other request, so it is ignored before the type is
    // looked at.
    if (!VodirSTUNIsMessage(data, size) || std::memcmp(data + 8, transaction.data(), transaction.size()) != 0)
        return kVodirSTUNNotForUs;
    const uint16_t type = ReadU16(data);
    const size_t bodySize = ReadU16(data + 2);
    // The body length must be a multiple of 4 and fit within the datagram.
    if ((bodySize & 3) != 0 || bodySize > size - kVodirSTUNHeaderSize)
        return kVodirSTUNNotForUs;
    // 0x0111 is a binding error response, reported without reading its attributes.
    if (type == 0x0111)
        return kVodirSTUNErrorReply;
    if (type != 0x0101)
        return kVodirSTUNNotForUs;

    bool haveXor = false;
    bool havePlain = false;
    sockaddr_storage plain{};
    const uint8_t* attribute = data + kVodirSTUNHeaderSize;
    const uint8_t* end = attribute + bodySize;
    while (end - attribute >= 4)
    {
        const uint16_t attributeType = ReadU16(attribute);
        const size_t length = ReadU16(attribute + 2);
        const uint8_t* value = attribute + 4;
        if (length > size_t(end - value))
            return kVodirSTUNNotForUs;
        // Keeps the first XOR-mapped (0x0020) and the first plain mapped (0x0001) address that
        // parse; later copies are skipped, while a copy that failed to parse leaves room for the
        // next one.
        if (attributeType == 0x0020 && !haveXor)
            haveXor = ReadAddress(value, length, data + 4, mapped);
        else if (attributeType == 0x0001 && !havePlain)
            havePlain = ReadAddress(value, length, nullptr, plain);
        // Values are padded to 4 bytes, so a length of 5 advances 8; padding that runs past the
        // body ends the loop instead of rejecting the reply.
        const size_t padded = (length + 3) & ~size_t(3);
        if (padded > size_t(end - value))
            break;
        attribute = value + padded;
    }
    // The XOR form wins; the plain mapped address is used only when no XOR one parsed.
    if (haveXor)
        return kVodirSTUNSuccess;
    if (havePlain)
    {
        mapped = plain;
        return kVodirSTUNSuccess;
    }
    // A success response without a usable address is reported as an error reply.
    return kVodirSTUNErrorReply;
}
