/*
 * Parses IPv4 and IPv6 address text into CVodirNetIPAddr, writes it back as text, and compares
 * addresses. The dotted IPv4 form, with an optional port, is tried first; otherwise
 * VodirNetIPv6_t::ParseString accepts a bare address or a bracketed one, and only the bracketed
 * form may carry a port. An IPv6 address may also carry a numeric %scope, which formatting and
 * equality use only for link-local addresses.
 */
#include "Types/CVodirNetIPAddr.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Decimal digits up to `limit`; advances `text`. False without a digit or above the limit.
bool ReadNumber(const char*& text, uint32_t limit, uint32_t& value)
{
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    uint64_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)))
    {
        number = number * 10 + uint64_t(*text - '0');
        // Checked after every digit, so the 64-bit sum stays small, and "256" with limit 255 fails
        // at its third digit.
        if (number > limit)
            return false;
        ++text;
    }
    value = uint32_t(number);
    return true;
}

bool IsLinkLocal(uint16_t group0)
{
    // Tests the top ten bits of the first group: fe80 through febf are link-local, fec0 is not.
    return (group0 & 0xFFC0) == 0xFE80;
}

// "a.b.c.d" with an optional ":port"; every part checked against its range.
bool ParseIPv4(const char* text, uint8_t bytes[4], uint16_t& port)
{
    for (int index = 0; index < 4; ++index)
    {
        uint32_t part = 0;
        if (!ReadNumber(text, 255, part))
            return false;
        bytes[index] = uint8_t(part);
        // A dot must follow each of the first three parts, so "1.2.3" fails when the fourth part
        // has no digit.
        if (index < 3 && *text++ != '.')
            return false;
    }
    port = 0;
    if (*text == ':')
    {
        ++text;
        uint32_t value = 0;
        if (!ReadNumber(text, 65535, value))
            return false;
        port = uint16_t(value);
    }
    return *text == '\0';
}
} // namespace

bool VodirNetIPv6_t::ParseString(const char* text, VodirNetIPv6_t& out, unsigned short& port)
{
    port = 0;
    uint32_t scope = 0;
    if (text == nullptr)
        return false;
    const bool bracketed = *text == '[';
    if (bracketed)
        ++text;
    const char* start = text;
    // Collects the address up to '%', ']' or the end; the scan lets any letter through and leaves
    // inet_pton to reject what is not hex.
    while (std::isalnum(static_cast<unsigned char>(*text)) || *text == '.' || *text == ':')
        ++text;
    const std::string address(start, size_t(text - start));
    if (*text == '%')
    {
        ++text;
        if (!ReadNumber(text, 0xFFFFFFFFu, scope))
            return false;
    }
    if (bracketed ? *text != ']' : *text != '\0')
        return false;

    in6_addr converted{};
    if (address.size() > 45 || inet_pton(AF_INET6, address.c_str(), &converted) != 1)
        return false;

    if (bracketed && text[1] == ':')
    {
        const char* portText = text + 2;
        uint32_t value = 0;
        if (!ReadNumber(portText, 65535, value))
            return false;
        port = uint16_t(value);
    }
    // s6_addr holds the bytes in network order, so bytes fe and 80 become group 0xfe80.
    for (int group = 0; group < 8; ++group)
        out.mGroups[group] = uint16_t((converted.s6_addr[group * 2] << 8) | converted.s6_addr[group * 2 + 1]);
    out.mScope = scope;
    return true;
}

bool CVodirNetIPAddr::ParseString(const char* text, CVodirNetIPAddr& out)
{
    if (text == nullptr)
        return false;
    uint8_t bytes[4];
    uint16_t port = 0;
    // Text this rejects, such as "::1", goes on to the IPv6 parser; when both fail, out is left as
    // it was.
    if (ParseIPv4(text, bytes, port))
    {
        out.mValid = true;
        out.mFamily = kVodirNetIPv4;
        std::memcpy(out.mAddress.v4.mBytes, bytes, 4);
        out.mPort = port;
        return true;
    }
    VodirNetIPv6_t v6{};
    unsigned short v6Port = 0;
    if (!VodirNetIPv6_t::ParseString(text, v6, v6Port))
        return false;
    out.mValid = true;
    out.mFamily = kVodirNetIPv6;
    out.mAddress.v6 = v6;
    out.mPort = v6Port;
    return true;
}

int CVodirNetIPAddr::ToString(char* buffer, bool withPort) const
{
    int length = 0;
    if (mFamily == kVodirNetIPv4)
    {
        const uint8_t* b = mAddress.v4.mBytes;
        length = std::snprintf(buffer, kMaxTextSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        if (withPort)
            length += std::snprintf(buffer + length, size_t(kMaxTextSize - length), ":%u", unsigned(mPort));
        return length;
    }
    if (mFamily == kVodirNetIPv6)
    {
        const uint16_t* g = mAddress.v6.mGroups;
        if (withPort)
            buffer[length++] = '[';
        // Every group is written as four hex digits with no :: shortening, so ::1 prints as eight
        // groups ending in 0001, a form ParseString reads back.
        length += std::snprintf(buffer + length, size_t(kMaxTextSize - length),
                                "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", g[0], g[1], g[2], g[3], g[4], g[5], g[6],
                                g[7]);
        // Only link-local addresses show a scope; the scope of any other address is dropped from
        // the text.
        if (IsLinkLocal(g[0]))
            length += std::snprintf(buffer + length, size_t(kMaxTextSize - length), "%%%u", mAddress.v6.mScope);
        if (withPort)
            length += std::snprintf(buffer + length, size_t(kMaxTextSize - length), "]:%u", unsigned(mPort));
        return length;
    }
    // An address of neither family prints as the empty string.
    buffer[0] = '\0';
    return 0;
}

CVodirNetIPAddr CVodirNetIPAddr::Any(VodirNetIPV family)
{
    CVodirNetIPAddr any;
    if (family == kVodirNetIPv4 || family == kVodirNetIPv6)
    {
        any.mValid = true;
        any.mFamily = family;
    }
    return any;
}

bool CVodirNetIPAddr::operator==(const CVodirNetIPAddr& other) const
{
    // Two invalid addresses are equal when their ports match; their address bytes are not
    // compared.
    if (mValid != other.mValid || mFamily != other.mFamily)
        return false;
    if (!mValid)
        return mPort == other.mPort;
    if (mPort != other.mPort)
        return false;
    if (mFamily == kVodirNetIPv4)
        return std::memcmp(mAddress.v4.mBytes, other.mAddress.v4.mBytes, 4) == 0;
    if (mFamily == kVodirNetIPv6)
    {
        // The scope counts only when this side's first group is link-local, as in ToString.
        if (IsLinkLocal(mAddress.v6.mGroups[0]) && mAddress.v6.mScope != other.mAddress.v6.mScope)
            return false;
        return std::memcmp(mAddress.v6.mGroups, other.mAddress.v6.mGroups, 16) == 0;
    }
    return true;
}
