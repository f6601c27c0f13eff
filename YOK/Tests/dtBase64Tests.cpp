/*
 * Checks Base64::Encode and Base64::Decode against known vectors, the line breaks Encode inserts,
 * which characters Decode skips, and how its returned count relates to what it stores. Enc and Dec
 * wrap the raw calls. Dec first asks Decode for the byte count with a null buffer, then decodes
 * into a buffer sized from that count.
 */
#include "dtBase64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace YOK;

namespace
{

std::string Enc(const std::string& s, bool escaped = false)
{
    return Base64::Encode(s.data(), static_cast<uint32_t>(s.size()), escaped);
}

std::string Dec(const std::string& text)
{
    const uint32_t n = Base64::Decode(text.c_str(), nullptr, 0);
    // Three spare bytes, because Decode may store the zero bytes of pad positions beyond the
    // counted length, as DecodeSkipsForeignCharactersAndLimitsStores shows.
    std::vector<char> out(n + 3);
    EXPECT_EQ(Base64::Decode(text.c_str(), out.data(), static_cast<uint32_t>(out.size())), n);
    return std::string(out.data(), n);
}

} // namespace

TEST(Base64, ReferenceVectorsAndPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, text] : cases)
    {
        EXPECT_EQ(Enc(plain), text);
        EXPECT_EQ(Dec(text), plain);
    }
}

TEST(Base64, LineBreaksEvery76OutputCharacters)
{
    // 57 bytes make 19 whole groups, exactly 76 characters with no pad, and a line break follows
    // them.
    const std::string e57 = Enc(std::string(57, 'x'));
    ASSERT_EQ(e57.size(), 77u);
    EXPECT_EQ(e57.find_first_of("=\n"), 76u);
    EXPECT_EQ(e57.back(), '\n');

    // 56 bytes also give 76 characters, the last being a single '=', and the break still follows.
    const std::string e56 = Enc(std::string(56, 'x'));
    ASSERT_EQ(e56.size(), 77u);
    EXPECT_EQ(e56.substr(75), "=\n");
    EXPECT_EQ(e56.substr(0, 75).find('='), std::string::npos);

    // The first line holds 76 characters, later ones 75 (74 with escaped breaks).
    const std::string plain(300, 'q');
    const std::string lf = Enc(plain);
    EXPECT_EQ(lf.find('\n'), 76u);
    EXPECT_EQ(lf.find('\n', 77), 152u);
    const std::string esc = Enc(plain, true);
    EXPECT_EQ(esc.find("\\\n"), 76u);
    EXPECT_EQ(esc.find("\\\n", 78), 152u);

    EXPECT_EQ(Dec(lf), plain);
    EXPECT_EQ(Dec(esc), plain);
}

TEST(Base64, DecodeSkipsForeignCharactersAndLimitsStores)
{
    // Spaces, carriage returns, newlines and a backslash before a break are all skipped.
    EXPECT_EQ(Dec(" Zm9v\r\nYm\\\nFy "), "foobar");

    // YQ== is one byte; the zero bytes of the pad positions are stored when they fit.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Base64::Decode("YQ==", out, 4), 1u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0xEE);

    // A missing pad counts as zero bits of a whole group.
    EXPECT_EQ(Base64::Decode("YQ", nullptr, 0), 3u);

    // A short buffer only limits what is stored; the count stays.
    unsigned char two[2] = {};
    EXPECT_EQ(Base64::Decode("Zm9vYmFy", two, 2), 6u);
    EXPECT_EQ(two[0], 'f');
    EXPECT_EQ(two[1], 'o');
}

TEST(Base64, SurplusPadsNeverWrapTheCount)
{
    // Surplus pads never push the count below zero: four pads alone and "Y===" give 0, and "YQ"
    // with eight pads still gives 1.
    EXPECT_EQ(Base64::Decode("====", nullptr, 0), 0u);
    EXPECT_EQ(Base64::Decode("YQ========", nullptr, 0), 1u);
    EXPECT_EQ(Base64::Decode("Y===", nullptr, 0), 0u);
    EXPECT_EQ(Base64::Decode("", nullptr, 0), 0u);
}
