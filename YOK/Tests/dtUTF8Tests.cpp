#include "dtUTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace YOK;

namespace
{

// The text in a heap block of exactly its size, so reading past the terminator is caught.
std::unique_ptr<char[]> Exact(const std::string& s)
{
    auto p = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

std::u16string ToWide(const std::string& s, uint32_t count = UTF8::AllChars, const char** error = nullptr)
{
    auto text = Exact(s);
    std::vector<char16_t> out(s.size() + 2, u'#');
    const char* err = UTF8::ToWchar(text.get(), out.data(), out.data() + out.size(), count);
    if (error)
        *error = err;
    else
        EXPECT_EQ(err, nullptr);
    std::u16string r;
    for (char16_t c : out)
    {
        if (c == 0 || c == u'#')
            break;
        r.push_back(c);
    }
    return r;
}

} // namespace

TEST(UTF8, CountAndAdvance)
{
    const std::string text = "a\xC3\xA9"
                             "b\xE2\x82\xAC"
                             "c"; // a, e-acute, b, euro sign, c
    EXPECT_EQ(UTF8::GetCharsCount(text.c_str()), 5u);
    EXPECT_EQ(UTF8::GetCharsCount(""), 0u);
    EXPECT_EQ(UTF8::GetCharsCount("\x80\x80x"), 1u); // stray continuation bytes are not counted

    const char* p = text.c_str();
    EXPECT_EQ(UTF8::Advance(p, 2), p + 3);
    EXPECT_EQ(UTF8::Advance(p, 5), p + text.size());
    EXPECT_EQ(UTF8::Advance(p + 7, -1), p + 4); // back from after the euro sign lands on its first byte
    EXPECT_EQ(UTF8::Advance(p + 7, -3), p + 1);
    EXPECT_EQ(UTF8::Advance(p + 3, 0), p + 3);
}

TEST(UTF8, ToWcharConvertsAndTerminates)
{
    EXPECT_EQ(ToWide("abc"), u"abc");
    EXPECT_EQ(ToWide("\xC3\xA9\xE2\x82\xAC"), u"\u00E9\u20AC");
    // Four-byte characters become surrogate pairs.
    EXPECT_EQ(ToWide("x\xF0\x9F\x98\x80y"), u"x\U0001F600y");
    // A count converts that many characters and stores no terminator.
    EXPECT_EQ(ToWide("abcdef", 3), u"abc");

    // An empty text with the full count writes one zero unit.
    char16_t one[1] = {u'#'};
    EXPECT_EQ(UTF8::ToWchar("", one, one + 1, UTF8::AllChars), nullptr);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(UTF8::ToWchar("abc", one, one + 1, 0), nullptr);
}

TEST(UTF8, ToWcharReportsOverflow)
{
    char16_t out[3];
    EXPECT_EQ(UTF8::ToWchar("abc", out, out + 3, UTF8::AllChars), UTF8::ErrBufferOverflow);
    EXPECT_EQ(std::u16string(out, 3), u"abc");
    // A pair needs two units; one unit left is an overflow, not half a character.
    char16_t two[2];
    EXPECT_EQ(UTF8::ToWchar("a\xF0\x9F\x98\x80", two, two + 2, UTF8::AllChars), UTF8::ErrBufferOverflow);
    EXPECT_EQ(two[0], u'a');
}

TEST(UTF8, MalformedTextNeverReadsPastTheTerminator)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {"a\xE2\x82", u"a\uFFFD"}, // truncated at the terminator
        {"\xE2"
         "b",
         u"\uFFFDb"},                  // cut by a byte that does not continue it
        {"\xF8\x80", u"\uFFFD\uFFFD"}, // over-long lead, then a stray continuation
        {"\xFF", u"\uFFFD"},
        {"\x80z", u"\uFFFDz"},           // stray continuation
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(ToWide(in), expected) << in.size();
    // An explicit count larger than the text stops at the terminator.
    EXPECT_EQ(ToWide("ab", 100), u"ab");
}

TEST(UTF8, FromWchar)
{
    char out[8];
    uint32_t written = 0;
    EXPECT_EQ(UTF8::FromWchar(u"\u20AC", out, out + sizeof(out), &written), nullptr);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(std::string(out, 4), std::string("\xE2\x82\xAC\0", 4));

    // Too small: the whole units that fit stay, the error is reported.
    char small[4];
    EXPECT_EQ(UTF8::FromWchar(u"a\u20AC", small, small + 3, &written), UTF8::ErrBufferOverflow);
    EXPECT_EQ(small[0], 'a');

    const char* err = "unset";
    EXPECT_EQ(UTF8::FromWchar(u"a\u00E9\U0001F600", &err), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(err, nullptr);
    // A lone surrogate is encoded by itself and comes back unchanged.
    const std::u16string lone = u"x\xD800y";
    const std::string utf8 = UTF8::FromWchar(lone.c_str(), nullptr);
    EXPECT_EQ(utf8, "x\xED\xA0\x80y");
    EXPECT_EQ(ToWide(utf8), lone);
}

TEST(UTF8, RoundTripsEveryPlane)
{
    std::u16string wide;
    for (char32_t c : {U'A', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'})
    {
        if (c >= 0x10000)
        {
            wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
        {
            wide.push_back(static_cast<char16_t>(c));
        }
    }
    const std::string utf8 = UTF8::FromWchar(wide.c_str(), nullptr);
    EXPECT_EQ(utf8.size(), 1u + 2 + 3 + 3 + 4 + 4);
    EXPECT_EQ(UTF8::GetCharsCount(utf8.c_str()), 6u);
    EXPECT_EQ(ToWide(utf8), wide);
}
