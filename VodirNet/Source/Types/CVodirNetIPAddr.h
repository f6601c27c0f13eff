#pragma once

#include <cstdint>

// An IPv4 address: bytes a.b.c.d in network order.
struct VodirNetIPv4_t
{
    uint8_t mBytes[4];

    // a.b.c.d read as a big-endian number.
    uint32_t ToUInt32() const
    {
        return (uint32_t(mBytes[0]) << 24) | (uint32_t(mBytes[1]) << 16) | (uint32_t(mBytes[2]) << 8) |
               uint32_t(mBytes[3]);
    }
};

// An IPv6 address: eight groups in host order (group 0 leftmost in text), then the zone index.
struct VodirNetIPv6_t
{
    uint16_t mGroups[8];
    uint32_t mScope;

    // Address, address%scope, and either of them in brackets optionally followed by ":port".
    static bool ParseString(const char* text, VodirNetIPv6_t& out, unsigned short& port);
};
static_assert(sizeof(VodirNetIPv6_t) == 20);

enum VodirNetIPV : int32_t
{
    kVodirNetIPv4 = 0,
    kVodirNetIPv6 = 1,
};

// An IPv4 or IPv6 endpoint with its port, as the service's records write it.
class CVodirNetIPAddr
{
  public:
    // The longest text ToString writes, with its terminator.
    static constexpr int kMaxTextSize = 59;

    // "a.b.c.d[:port]" first, then the IPv6 forms. False leaves `out` unchanged.
    static bool ParseString(const char* text, CVodirNetIPAddr& out);
    // Length written, without the terminator; `buffer` holds at least kMaxTextSize bytes.
    int ToString(char* buffer, bool withPort) const;
    static CVodirNetIPAddr Any(VodirNetIPV family);

    bool IsValid() const { return mValid; }
    VodirNetIPV GetFamily() const { return mFamily; }
    uint16_t GetPort() const { return mPort; }
    void SetPort(uint16_t port) { mPort = port; }
    const VodirNetIPv4_t& GetIPv4() const { return mAddress.v4; }
    const VodirNetIPv6_t& GetIPv6() const { return mAddress.v6; }

    bool operator==(const CVodirNetIPAddr& other) const;

  private:
    union Address
    {
        VodirNetIPv4_t v4;
        VodirNetIPv6_t v6; // the scope id is its last member
    };

    Address mAddress{};
    bool mValid = false;
    VodirNetIPV mFamily = kVodirNetIPv4;
    uint16_t mPort = 0;
};
