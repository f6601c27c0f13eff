/*
 * Checks NStringEncoder and the NStringEncoding helpers: enumerator values and unit sizes, how
 * invalid input is replaced (through an optional hook and counters), how unmappable output falls
 * back to '?', the single-byte tables, terminator handling, UTF-16 and UTF-32 edge cases, argument
 * rejection, and round trips through NString. Most cases go through the Convert helper, which runs
 * one conversion, expects kNoErr and returns the output as a byte vector so whole buffers can be
 * compared. Tests that read counters or install a hook pass their own encoder so its state
 * outlives the call.
 */
#include "NStringEncoder.h"
#include "NString.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Copies the bytes into a vector so EXPECT_EQ can compare them with literal byte lists and print
// both sides on failure.
std::vector<uint8_t> Bytes(const NData& data)
{
    return std::vector<uint8_t>(data.begin(), data.end());
}

// With no encoder given, a local one is used, so each call starts with the default hook and zero
// counters; passing one lets the caller read GetInvalidCount or GetUnmappableCount afterwards. A
// failed Convert is reported by EXPECT_EQ, but the bytes are still returned.
std::vector<uint8_t> Convert(NStringEncoding from, std::vector<uint8_t> input, NStringEncoding to,
                             NStringEncoder* encoder = nullptr)
{
    NStringEncoder local;
    NStringEncoder& used = encoder != nullptr ? *encoder : local;
    NData out;
    EXPECT_EQ(used.Convert(from, input.data(), input.size(), to, out), kNoErr);
    return Bytes(out);
}
} // namespace

// Fixes the numeric value of each listed enumerator, so reordering the enumeration fails here; 11,
// the value just past WindowsLatin1, must be reported invalid.
TEST(NStringEncoding, OrderAndUnitSizes)
{
    EXPECT_EQ(uint32_t(NStringEncoding::UTF8), 0u);
    EXPECT_EQ(uint32_t(NStringEncoding::UTF16), 1u);
    EXPECT_EQ(uint32_t(NStringEncoding::UTF32LE), 6u);
    EXPECT_EQ(uint32_t(NStringEncoding::ASCII), 7u);
    EXPECT_EQ(uint32_t(NStringEncoding::WindowsLatin1), 10u);
    EXPECT_EQ(NStringEncodingGetUnitSize(NStringEncoding::UTF16BE), 2u);
    EXPECT_EQ(NStringEncodingGetUnitSize(NStringEncoding::UTF32), 4u);
    EXPECT_EQ(NStringEncodingGetUnitSize(NStringEncoding::MacRoman), 1u);
    EXPECT_TRUE(NStringEncodingIsASCIICompatible(NStringEncoding::WindowsLatin1));
    EXPECT_FALSE(NStringEncodingIsASCIICompatible(NStringEncoding::UTF16LE));
    EXPECT_FALSE(NStringEncodingIsValid(NStringEncoding(11)));
}

// 0xFF can never start a UTF-8 sequence, so the hook runs exactly once; its kNUnicodeReplacement
// comes out as FD FF in UTF-16LE, followed by a two-byte zero terminator, and the invalid counter
// records the one bad sequence.
TEST(NStringEncoder, InvalidUTF8BecomesReplacementAndCallsHook)
{
    NStringEncoder encoder;
    int marks = 0;
    encoder.SetReplacement(
        [&](const uint8_t*, size_t)
        {
            marks++;
            return kNUnicodeReplacement;
        });
    const auto out = Convert(NStringEncoding::UTF8, {0xFF}, NStringEncoding::UTF16LE, &encoder);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFD, 0xFF, 0, 0}));
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(encoder.GetInvalidCount(), 1u);
}

TEST(NStringEncoder, InvalidUTF8Sequences)
{
    // Each maximal invalid prefix becomes one U+FFFD.
    struct Case
    {
        std::vector<uint8_t> input;
        std::u32string expected;
    };
    // Worked cases: E2 82 is a valid but cut-short prefix, so it collapses into one U+FFFD and 'x'
    // survives; C0 can never lead and AF is then a stray continuation byte, giving two; ED A0 and
    // F4 90 leave their ranges at the second byte, so the lead byte and every following
    // continuation byte each become one U+FFFD. The final valid four-byte sequence checks that the
    // rules do not reject good input.
    const Case cases[] = {
        {{'a', 0xC3}, U"a\uFFFD"},                               // truncated at the end
        {{0xE2, 0x82, 'x'}, U"\uFFFDx"},                         // truncated in the middle
        {{0xC0, 0xAF}, U"\uFFFD\uFFFD"},                         // over-long form
        {{0xED, 0xA0, 0x80}, U"\uFFFD\uFFFD\uFFFD"},             // encoded surrogate
        {{0xF4, 0x90, 0x80, 0x80}, U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {{0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600"},
    };
    for (const Case& c : cases)
    {
        // A fresh encoder per case keeps counters and hook from carrying over between cases.
        NStringEncoder encoder;
        std::u32string out;
        EXPECT_EQ(encoder.Decode(NStringEncoding::UTF8, c.input.data(), c.input.size(), out), kNoErr);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(NStringEncoder, HookCanDropOrSubstitute)
{
    NStringEncoder encoder;
    // Returning 0xFFFFFFFF drops the bad sequence entirely, as the expected "ab#" shows, while any
    // other value is inserted in its place, so the lone 0xFE becomes '#'.
    encoder.SetReplacement([](const uint8_t* bytes, size_t size) -> char32_t
                           { return size == 1 && bytes[0] == 0xFF ? char32_t(0xFFFFFFFF) : U'#'; });
    std::u32string out;
    const uint8_t input[] = {'a', 0xFF, 'b', 0xFE};
    encoder.Decode(NStringEncoding::UTF8, input, sizeof(input), out);
    EXPECT_EQ(out, U"ab#");
}

TEST(NStringEncoder, UnmappableOutputBecomesQuestionMark)
{
    NStringEncoder encoder;
    // AC 20 in UTF-16LE is U+20AC, which ASCII cannot hold, so it is written as '?' before the
    // one-byte terminator and counted as unmappable.
    const auto out = Convert(NStringEncoding::UTF16LE, {0xAC, 0x20, 0, 0}, NStringEncoding::ASCII, &encoder);
    EXPECT_EQ(out, (std::vector<uint8_t>{'?', 0}));
    EXPECT_EQ(encoder.GetUnmappableCount(), 1u);
    // E4 B8 AD decodes to a code point above U+00FF, outside ISO Latin-1, so it also becomes '?'
    // even on a default encoder.
    EXPECT_EQ(Convert(NStringEncoding::UTF8, {0xE4, 0xB8, 0xAD}, NStringEncoding::ISOLatin1),
              (std::vector<uint8_t>{'?', 0}));
}

TEST(NStringEncoder, SingleByteTables)
{
    // Windows-1252 0x80 is the euro sign, both ways.
    EXPECT_EQ(Convert(NStringEncoding::WindowsLatin1, {0x80}, NStringEncoding::UTF16LE),
              (std::vector<uint8_t>{0xAC, 0x20, 0, 0}));
    EXPECT_EQ(Convert(NStringEncoding::UTF16LE, {0xAC, 0x20}, NStringEncoding::WindowsLatin1),
              (std::vector<uint8_t>{0x80, 0}));
    // 0xE9 maps to U+00E9, which UTF-8 writes as the two bytes C3 A9.
    EXPECT_EQ(Convert(NStringEncoding::WindowsLatin1, {0xE9}, NStringEncoding::UTF8),
              (std::vector<uint8_t>{0xC3, 0xA9, 0}));
    // ISO-8859-1 0x80 is a C1 control, not the euro sign.
    EXPECT_EQ(Convert(NStringEncoding::ISOLatin1, {0x80}, NStringEncoding::UTF32BE),
              (std::vector<uint8_t>{0, 0, 0, 0x80, 0, 0, 0, 0}));
    // Mac Roman: 0x80 is A with diaeresis, 0xA5 a bullet.
    EXPECT_EQ(Convert(NStringEncoding::MacRoman, {0x80, 0xA5}, NStringEncoding::UTF8),
              (std::vector<uint8_t>{0xC3, 0x84, 0xE2, 0x80, 0xA2, 0}));
    // The reverse table must send U+00C4 (C3 84) back to 0x80.
    EXPECT_EQ(Convert(NStringEncoding::UTF8, {0xC3, 0x84}, NStringEncoding::MacRoman),
              (std::vector<uint8_t>{0x80, 0}));
    // A byte above 127 is invalid US-ASCII.
    EXPECT_EQ(Convert(NStringEncoding::ASCII, {0x80}, NStringEncoding::UTF8),
              (std::vector<uint8_t>{0xEF, 0xBF, 0xBD, 0}));
}

TEST(NStringEncoder, TerminatorAppendedOnlyWhenMissing)
{
    // The terminator is as wide as one unit of the target encoding: two zero bytes for UTF-16BE,
    // four for UTF-32LE.
    EXPECT_EQ(Convert(NStringEncoding::UTF8, {'a', 'b'}, NStringEncoding::UTF16BE),
              (std::vector<uint8_t>{0, 'a', 0, 'b', 0, 0}));
    // Input that already ends in NUL gives the same bytes as input without it, so no second
    // terminator is added.
    EXPECT_EQ(Convert(NStringEncoding::UTF8, {'a', 'b', 0}, NStringEncoding::UTF16BE),
              (std::vector<uint8_t>{0, 'a', 0, 'b', 0, 0}));
    // Empty input still produces a lone terminator.
    EXPECT_EQ(Convert(NStringEncoding::UTF8, {}, NStringEncoding::UTF32LE),
              (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(NStringEncoder, SurrogatesAndOddInput)
{
    // A pair decodes to one code point; lone surrogates and a trailing odd byte are invalid.
    EXPECT_EQ(Convert(NStringEncoding::UTF16LE, {0x3D, 0xD8, 0x00, 0xDE}, NStringEncoding::UTF8),
              (std::vector<uint8_t>{0xF0, 0x9F, 0x98, 0x80, 0}));
    NStringEncoder encoder;
    std::u32string out;
    // 00 DC is a low surrogate with no high one before it, and the final 'b' is half a unit; each
    // yields one U+FFFD, hence the count of 2.
    const uint8_t lone[] = {0x00, 0xDC, 'a', 0, 'b'};
    encoder.Decode(NStringEncoding::UTF16LE, lone, sizeof(lone), out);
    EXPECT_EQ(out, U"\uFFFDa\uFFFD");
    EXPECT_EQ(encoder.GetInvalidCount(), 2u);
    const uint8_t big[] = {0x00, 0x00, 0x11, 0x00};
    // 00 00 11 00 in UTF-32LE is 0x110000, one past U+10FFFF. The same out string is reused, and
    // the expectation shows Decode replaces its contents rather than appending.
    encoder.Decode(NStringEncoding::UTF32LE, big, sizeof(big), out);
    EXPECT_EQ(out, U"\uFFFD");
}

TEST(NStringEncoder, RejectsBadArguments)
{
    NStringEncoder encoder;
    // Output starts with three bytes so the test can show a rejected call leaves it empty.
    NData out(3);
    EXPECT_EQ(encoder.Convert(NStringEncoding(42), "a", 1, NStringEncoding::UTF8, out), kNErrParam);
    EXPECT_TRUE(out.IsEmpty());
    // A null input pointer with a non-zero size is rejected like an invalid encoding.
    EXPECT_EQ(encoder.Convert(NStringEncoding::UTF8, nullptr, 4, NStringEncoding::UTF8, out), kNErrParam);
    EXPECT_EQ(encoder.Convert(NStringEncoding::UTF8, "a", 1, NStringEncoding(99), out), kNErrParam);
}

TEST(NStringEncoder, RoundTripsEveryUnicodeForm)
{
    // The characters take one, two, three and four UTF-8 bytes, and the last one needs a surrogate
    // pair in UTF-16, so every width is exercised.
    const NString text(U"A\u00E9\u20AC\U0001F600z");
    for (NStringEncoding encoding :
         {NStringEncoding::UTF8, NStringEncoding::UTF16, NStringEncoding::UTF16BE, NStringEncoding::UTF16LE,
          NStringEncoding::UTF32, NStringEncoding::UTF32BE, NStringEncoding::UTF32LE})
    {
        const NData data = text.GetData(encoding);
        // The encoding name is streamed so a failure shows which form broke; the unmarked UTF16
        // and UTF32 forms must round trip too.
        EXPECT_EQ(NString(data, encoding), text) << NStringEncodingGetName(encoding);
    }
}
