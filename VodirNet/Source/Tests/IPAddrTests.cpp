/*
 * Checks the text form of CVodirNetIPAddr: parsing IPv4 and IPv6 strings with an optional port and
 * scope, printing them back with or without the port, and comparing addresses. Each test parses
 * through the static ParseString, then reads the result through the getters or through Print,
 * which wraps ToString.
 */
#include "Types/CVodirNetIPAddr.h"

#include <gtest/gtest.h>

#include <string>

namespace IPAddrTests
{
// Prints into a stack buffer of kMaxTextSize and checks that the length ToString returns matches
// the terminated text, so a miscounted length fails every test that prints.
std::string Print(const CVodirNetIPAddr& address, bool withPort)
{
    char text[CVodirNetIPAddr::kMaxTextSize];
    const int length = address.ToString(text, withPort);
    EXPECT_EQ(size_t(length), std::string(text).size());
    return text;
}

// IPv6 prints in full, as eight four-digit groups inside brackets, and a missing port prints as 0.
// The scope is printed only for the link-local case: "[fe80::1%3]:5" keeps "%3", while
// "2001:db8::1%3" prints without it.
TEST(IPAddr, ParsesAndPrintsBothFamilies)
{
    struct Case
    {
        const char* text;
        VodirNetIPV family;
        uint16_t port;
        const char* printed; // with the port
    };
    const Case cases[] = {
        {"192.168.1.20:27015", kVodirNetIPv4, 27015, "192.168.1.20:27015"},
        {"192.168.1.20", kVodirNetIPv4, 0, "192.168.1.20:0"},
        {"255.255.255.255:65535", kVodirNetIPv4, 65535, "255.255.255.255:65535"},
        {"::1", kVodirNetIPv6, 0, "[0000:0000:0000:0000:0000:0000:0000:0001]:0"},
        {"[::1]:27015", kVodirNetIPv6, 27015, "[0000:0000:0000:0000:0000:0000:0000:0001]:27015"},
        {"[fe80::1%3]:5", kVodirNetIPv6, 5, "[fe80:0000:0000:0000:0000:0000:0000:0001%3]:5"},
        {"2001:db8::1%3", kVodirNetIPv6, 0, "[2001:0db8:0000:0000:0000:0000:0000:0001]:0"},
    };
    for (const Case& test : cases)
    {
        CVodirNetIPAddr address;
        ASSERT_TRUE(CVodirNetIPAddr::ParseString(test.text, address)) << test.text;
        EXPECT_TRUE(address.IsValid());
        EXPECT_EQ(address.GetFamily(), test.family) << test.text;
        EXPECT_EQ(address.GetPort(), test.port) << test.text;
        EXPECT_EQ(Print(address, true), test.printed) << test.text;
    }

    // Without the port the brackets go as well; SetPort afterwards brings them back, with the
    // scope kept inside.
    CVodirNetIPAddr linkLocal;
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("fe80::1%3", linkLocal));
    EXPECT_EQ(Print(linkLocal, false), "fe80:0000:0000:0000:0000:0000:0000:0001%3");
    EXPECT_EQ(linkLocal.GetIPv6().mScope, 3u);
    linkLocal.SetPort(5);
    EXPECT_EQ(Print(linkLocal, true), "[fe80:0000:0000:0000:0000:0000:0000:0001%3]:5");

    CVodirNetIPAddr v4;
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("10.0.0.1", v4));
    // The first octet is the high byte: 10 × 16777216 + 1 = 167772161.
    EXPECT_EQ(v4.GetIPv4().ToUInt32(), 167772161u);
}

TEST(IPAddr, RefusesBadTextAndLeavesTheValue)
{
    CVodirNetIPAddr address;
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("1.2.3.4:9", address));
    for (const char* bad : {"300.1.1.1", "1.2.3.256", "1.2.3.4:65536", "[::1", "::1]", "fe80::1%", "fe80::1%x",
                            "[::1]:x", "hello", "", "1.2.3", "99999999999.1.1.1", "fe80::1%99999999999"})
    {
        EXPECT_FALSE(CVodirNetIPAddr::ParseString(bad, address)) << bad;
        EXPECT_EQ(Print(address, true), "1.2.3.4:9") << bad;
    }
    EXPECT_FALSE(CVodirNetIPAddr::ParseString(nullptr, address));
}

TEST(IPAddr, ComparesAsTheRecordsMean)
{
    CVodirNetIPAddr a, b;
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("2001:db8::1%3", a));
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("2001:db8::1%4", b));
    EXPECT_TRUE(a == b); // the scope counts only for link-local addresses
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("fe80::1%3", a));
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("fe80::1%4", b));
    EXPECT_FALSE(a == b);
    // Two default addresses compare equal. Any of different families does not, and Any of an
    // unknown family value gives an invalid address.
    EXPECT_TRUE(CVodirNetIPAddr() == CVodirNetIPAddr());
    EXPECT_FALSE(CVodirNetIPAddr::Any(kVodirNetIPv4) == CVodirNetIPAddr::Any(kVodirNetIPv6));
    EXPECT_TRUE(CVodirNetIPAddr::Any(kVodirNetIPv4).IsValid());
    EXPECT_FALSE(CVodirNetIPAddr::Any(VodirNetIPV(7)).IsValid());
    // The port takes part in equality.
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("1.2.3.4:1", a));
    ASSERT_TRUE(CVodirNetIPAddr::ParseString("1.2.3.4:2", b));
    EXPECT_FALSE(a == b);
}
} // namespace IPAddrTests
