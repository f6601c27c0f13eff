/*
 * Converts peer endpoints between socket address structures, the project's IP address type and
 * text, and keeps IPv4-mapped IPv6 as plain IPv4 so a peer reached either way has one form. A
 * single ordering drives both comparison operators. Peer identities are built, compared and read
 * here as well.
 */
#include "Network/Transport/VodirTransportTypes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

VodirTransportIdentity VodirTransportIdentity::FromBytes(const void* bytes, size_t size)
{
    VodirTransportIdentity identity;
    identity.mType = kGenericBytes;
    // Input past 32 bytes is dropped, so two longer inputs that share their first 32 bytes give
    // equal identities.
    identity.mSize = uint8_t(std::min<size_t>(size, sizeof(identity.mBytes)));
    std::memcpy(identity.mBytes, bytes, identity.mSize);
    return identity;
}

// Reads mBytes[0..3] low byte first regardless of mSize; a shorter identity gives zeros for the
// missing bytes, because the array starts cleared and FromBytes copies only mSize bytes.
uint32_t VodirTransportIdentity::GetUInt32() const
{
    return uint32_t(mBytes[0]) | (uint32_t(mBytes[1]) << 8) | (uint32_t(mBytes[2]) << 16) |
           (uint32_t(mBytes[3]) << 24);
}

bool VodirTransportIdentity::operator==(const VodirTransportIdentity& other) const
{
    // Only the first mSize bytes count, so bytes beyond the size never make two identities differ.
    return mType == other.mType && mSize == other.mSize && std::memcmp(mBytes, other.mBytes, mSize) == 0;
}

VodirTransportAddress::VodirTransportAddress(const sockaddr_storage& address)
{
    // Any other family leaves mAddress zeroed, which IsValid reports as invalid.
    if (address.ss_family == AF_INET)
        std::memcpy(&mAddress, &address, sizeof(sockaddr_in));
    else if (address.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        // A mapped address ::ffff:a.b.c.d becomes a.b.c.d with the same port, taking the last four
        // bytes of the IPv6 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        {
            auto& v4 = reinterpret_cast<sockaddr_in&>(mAddress);
            v4.sin_family = AF_INET;
            v4.sin_port = v6.sin6_port;
            std::memcpy(&v4.sin_addr, v6.sin6_addr.s6_addr + 12, 4);
        }
        else
        {
            // Only family, port, address and scope are copied; flow info is left zero.
            auto& out = reinterpret_cast<sockaddr_in6&>(mAddress);
            out.sin6_family = AF_INET6;
            out.sin6_port = v6.sin6_port;
            out.sin6_addr = v6.sin6_addr;
            out.sin6_scope_id = v6.sin6_scope_id;
        }
    }
}

VodirTransportAddress VodirTransportAddress::FromIPAddr(const CVodirNetIPAddr& address)
{
    sockaddr_storage storage{};
    // An invalid input gives the default, invalid address.
    if (!address.IsValid())
        return {};
    if (address.GetFamily() == kVodirNetIPv4)
    {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(address.GetPort());
        std::memcpy(&v4.sin_addr, address.GetIPv4().mBytes, 4);
    }
    else
    {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(address.GetPort());
        for (int i = 0; i < 8; ++i)
        {
            // Each 16-bit group is written high byte first, the byte order of in6_addr.
            v6.sin6_addr.s6_addr[2 * i] = uint8_t(address.GetIPv6().mGroups[i] >> 8);
            v6.sin6_addr.s6_addr[2 * i + 1] = uint8_t(address.GetIPv6().mGroups[i]);
        }
        v6.sin6_scope_id = address.GetIPv6().mScope;
    }
    // Going through the sockaddr_storage constructor folds an IPv4-mapped IPv6 input into IPv4.
    return VodirTransportAddress(storage);
}

VodirTransportAddress VodirTransportAddress::Parse(const char* text)
{
    CVodirNetIPAddr address;
    if (!CVodirNetIPAddr::ParseString(text, address))
        return {};
    return FromIPAddr(address);
}

uint16_t VodirTransportAddress::GetPort() const
{
    // Anything not IPv6, including an invalid address, reads the IPv4 port field, which is zero
    // when nothing was set.
    if (mAddress.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(mAddress).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(mAddress).sin_port);
}

void VodirTransportAddress::SetPort(uint16_t port)
{
    if (mAddress.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(mAddress).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(mAddress).sin_port = htons(port);
}

NString VodirTransportAddress::ToString() const
{
    // INET6_ADDRSTRLEN fits either family's text; IPv6 is bracketed so that the port suffix stays
    // unambiguous, as in [::1]:27015.
    char text[INET6_ADDRSTRLEN] = {};
    if (mAddress.ss_family == AF_INET)
    {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(mAddress).sin_addr, text, sizeof(text));
        return NString::Format("%s:%u", text, unsigned(GetPort()));
    }
    if (mAddress.ss_family == AF_INET6)
    {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(mAddress).sin6_addr, text, sizeof(text));
        return NString::Format("[%s]:%u", text, unsigned(GetPort()));
    }
    return "invalid";
}

socklen_t VodirTransportAddress::ToSocket(int family, sockaddr_storage& out) const
{
    std::memset(&out, 0, sizeof(out));
    if (mAddress.ss_family == AF_INET && family == AF_INET6)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(mAddress);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = v4.sin_port;
        v6.sin6_addr.s6_addr[10] = 0xFF;
        v6.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(v6.sin6_addr.s6_addr + 12, &v4.sin_addr, 4);
        return sizeof(sockaddr_in6);
    }
    // Otherwise the address is copied as stored; an IPv6 address given an IPv4 family is not
    // converted.
    std::memcpy(&out, &mAddress, sizeof(out));
    return mAddress.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

bool VodirTransportAddress::operator==(const VodirTransportAddress& other) const
{
    // Equality is derived from the ordering, so it always agrees with lookups in sorted
    // containers.
    return !(*this < other) && !(other < *this);
}

// Orders by family, then port, then address bytes in network order, then IPv6 scope; two invalid
// addresses compare equal.
bool VodirTransportAddress::operator<(const VodirTransportAddress& other) const
{
    if (mAddress.ss_family != other.mAddress.ss_family)
        return mAddress.ss_family < other.mAddress.ss_family;
    if (GetPort() != other.GetPort())
        return GetPort() < other.GetPort();
    if (mAddress.ss_family == AF_INET)
        return std::memcmp(&reinterpret_cast<const sockaddr_in&>(mAddress).sin_addr,
                           &reinterpret_cast<const sockaddr_in&>(other.mAddress).sin_addr, 4) < 0;
    if (mAddress.ss_family == AF_INET6)
    {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(mAddress);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(other.mAddress);
        const int order = std::memcmp(&a.sin6_addr, &b.sin6_addr, 16);
        return order != 0 ? order < 0 : a.sin6_scope_id < b.sin6_scope_id;
    }
    return false;
}
