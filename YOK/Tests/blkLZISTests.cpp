/*
 * Tests the LZIS page codec by round trips and by taking its streams apart with Parse, a decoder
 * written here from the layout. The layout is two code-length tables, of 286 literal and length
 * symbols and of 60 distance symbols, each after a 2-bit width field, then canonical codes ending
 * with symbol 285. Parse lets tests check which literals and matches the compressor chose, and
 * Craft builds streams by hand for the decoder to accept or refuse.
 */
#include "blkLZIS.h"
#include "crError.h"

#include "blkCodecTestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace YOK;
using namespace CodecTestData;

namespace
{

Bytes LzisCompress(const Bytes& page, LZISCompressionMethod method = LZIS_NORMAL)
{
    // Output room is the codec's worst case for the page, then trimmed to the length it reports
    // through len.
    Bytes out(static_cast<size_t>(LZIS::GetMaxCompressedSize(static_cast<uint32_t>(page.size()))));
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(LZIS::Compress(page.data(), static_cast<uint32_t>(page.size()), out.data(), len, method),
              nullptr);
    out.resize(len);
    return out;
}

const char* LzisDecompress(const Bytes& stream, Bytes& out, uint32_t room)
{
    // Room bytes start as 0xEE so stray output shows; on success the vector is cut to the decoded
    // length, on error it keeps all room bytes.
    out.assign(room, 0xEE);
    uint32_t len = room;
    const char* err = LZIS::Decompress(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), len);
    if (!err)
        out.resize(len);
    return err;
}

// Stream layout, parsed independently of the codec: both tables and the token list.
struct Parsed
{
    int litWidth = 0, distWidth = 0;
    std::vector<int> lit, dist;
    struct Token
    {
        uint32_t at;
        int literal; // -1 for a match
        int length, distance;
    };
    std::vector<Token> tokens;
};

constexpr int kSBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kSExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kOBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                            33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kOExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Lengths are taken from 1 up; within one length, symbols get consecutive codes in symbol order,
// and the code doubles at each new length; a length of 0 gets no code. For kLit all four lengths
// are 2, so 'a' = 00, 'b' = 01, 256 = 10 and 285 = 11.
std::map<std::pair<int, uint32_t>, int> Canonical(const std::vector<int>& lengths)
{
    std::map<std::pair<int, uint32_t>, int> codes;
    uint32_t code = 0;
    for (int len = 1; len <= 31; ++len)
    {
        code <<= 1;
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len)
                codes[{len, code++}] = static_cast<int>(s);
    }
    return codes;
}

int ReadSymbol(BitParser& in, const std::map<std::pair<int, uint32_t>, int>& codes)
{
    uint32_t code = 0;
    for (int len = 1; len <= 31; ++len)
    {
        // Reads one bit at a time and stops at the first (length, code) pair in the table; after
        // 31 bits with no match it gives -1.
        code = code << 1 | in.Get(1);
        auto it = codes.find({len, code});
        if (it != codes.end())
            return it->second;
    }
    return -1;
}

Parsed Parse(const Bytes& stream)
{
    Parsed p;
    BitParser in{stream};
    // The 2-bit field stores the width minus 2, so 3 means 5-bit entries as Craft writes them.
    p.litWidth = static_cast<int>(in.Get(2)) + 2;
    for (int i = 0; i < 286; ++i)
        p.lit.push_back(static_cast<int>(in.Get(p.litWidth)));
    p.distWidth = static_cast<int>(in.Get(2)) + 2;
    for (int i = 0; i < 60; ++i)
        p.dist.push_back(static_cast<int>(in.Get(p.distWidth)));
    const auto lit = Canonical(p.lit), dist = Canonical(p.dist);
    uint32_t at = 0;
    for (;;)
    {
        const int s = ReadSymbol(in, lit);
        // Stops at the end code, at a bit pattern of no code, or once reading ran past the stream,
        // where BitParser supplies zeros.
        if (s < 0 || s == 285 || in.overrun)
            break;
        if (s < 256)
        {
            p.tokens.push_back({at++, s, 0, 0});
            continue;
        }
        // Symbols 256 to 284 index the length tables: 256 is length 3 with no extra bits, 284 is
        // 258.
        const int length = kSBase[s - 256] + static_cast<int>(in.Get(kSExtra[s - 256]));
        const int d = ReadSymbol(in, dist);
        const int c = d / 2;
        const int extra = std::max(kOExtra[c] - 1, 0);
        // Two distance symbols share each base: d / 2 picks it, the low bit of d adds 1, and the
        // extra bits count in steps of 2, so one bit fewer is read. For d = 8: base 5, no extra
        // bits, distance 5; d = 9 gives 6.
        const int distance = kOBase[c] + 2 * static_cast<int>(in.Get(extra)) + (d & 1);
        p.tokens.push_back({at, -1, length, distance});
        at += static_cast<uint32_t>(length);
    }
    return p;
}

const Parsed::Token* TokenAt(const Parsed& p, uint32_t at)
{
    for (const auto& t : p.tokens)
        if (t.at == at)
            return &t;
    return nullptr;
}

// A hand-made stream: both tables in width 5, then body bits.
Bytes Craft(const std::map<int, int>& litLengths, const std::map<int, int>& distLengths,
            const std::vector<std::pair<uint32_t, int>>& body)
{
    BitBuilder b;
    // Width field 3 means 5 bits per entry, so the two tables take 2 + 286 * 5 + 2 + 60 * 5 = 1734
    // bits.
    b.Put(3, 2);
    for (int i = 0; i < 286; ++i)
        b.Put(litLengths.count(i) ? static_cast<uint32_t>(litLengths.at(i)) : 0, 5);
    b.Put(3, 2);
    for (int i = 0; i < 60; ++i)
        b.Put(distLengths.count(i) ? static_cast<uint32_t>(distLengths.at(i)) : 0, 5);
    for (auto [value, bits] : body)
        b.Put(value, bits);
    return b.bytes;
}

// Codes of the crafted table: a = 00, b = 01, length 3 = 10, end = 11; distance 1 = 0, distance 2 = 1.
const std::map<int, int> kLit = {{'a', 2}, {'b', 2}, {256, 2}, {285, 2}};
// Both distance symbols have 1-bit codes, so only distances 1 and 2 can be written.
const std::map<int, int> kDist = {{0, 1}, {1, 1}};

} // namespace

TEST(LZIS, RoundTripsEveryMethodAndPageKind)
{
    const std::pair<const char*, Bytes> pages[] = {
        {"one byte", Bytes{42}},
        {"two bytes", Bytes{1, 2}},
        {"three equal", Bytes{7, 7, 7}},
        {"random", Random(5000)},
        {"zeros", Bytes(32768, 0)},
        {"repetitive", Repetitive(32768)},
        {"text", Text(20000)},
        {"mixed", Mixed(65536)},
        {"long distances",
         []
         {
             Bytes b = Random(40000, 5);
             std::memcpy(b.data() + 33000, b.data() + 1000, 3000); // 32000 back: inside the window
             std::memcpy(b.data() + 36000, b.data() + 100, 300);   // 35900 back: outside it
             return b;
         }()},
    };
    for (auto method : {LZIS_FAST, LZIS_NORMAL, LZIS_BEST})
    {
        for (const auto& [name, page] : pages)
        {
            const Bytes stream = LzisCompress(page, method);
            Bytes out;
            ASSERT_EQ(LzisDecompress(stream, out, static_cast<uint32_t>(page.size())), nullptr)
                << name << " " << method;
            EXPECT_EQ(out, page) << name << " method " << method;
        }
    }
}

TEST(LZIS, EmptyPageAndCompressorRefusals)
{
    uint32_t len = 100;
    unsigned char buf[100] = {};
    EXPECT_EQ(LZIS::Compress(buf, 0, buf, len, LZIS_NORMAL), nullptr);
    EXPECT_EQ(len, 0u);
    len = 100;
    EXPECT_EQ(LZIS::Decompress(buf, 0, buf, len), nullptr);
    EXPECT_EQ(len, 0u);

    const Bytes page = Text(1000);
    len = 100;
    EXPECT_EQ(LZIS::Compress(page.data(), 1000, buf, len, static_cast<LZISCompressionMethod>(4)),
              ErrInvalidFormat);
    len = 5;
    EXPECT_EQ(LZIS::Compress(page.data(), 1000, buf, len, LZIS_NORMAL), ErrInvalidFormat);
    // 87 is the table size at the smallest width of 2: (2 + 286 * 2 + 2 + 60 * 2) / 8 = 696 / 8.
    len = 100; // the tables alone need 87 bytes
    EXPECT_EQ(LZIS::Compress(page.data(), 1000, buf, len, LZIS_NORMAL), ErrInvalidFormat);
}

TEST(LZIS, RepeatedBytePageUsesOneDistanceWithTwoOneBitCodes)
{
    // 1 + 258 * 100 bytes: one literal, then 100 matches at distance 1 of 258 bytes, the longest a
    // length symbol gives.
    const Bytes page(1 + 258 * 100, 'z');
    const Parsed p = Parse(LzisCompress(page));
    ASSERT_EQ(p.tokens.size(), 101u);
    EXPECT_EQ(p.tokens[0].literal, 'z');
    for (size_t i = 1; i < p.tokens.size(); ++i)
    {
        EXPECT_EQ(p.tokens[i].literal, -1);
        EXPECT_EQ(p.tokens[i].distance, 1);
    }
    int used = 0;
    for (int len : p.dist)
    {
        if (len)
        {
            ++used;
            EXPECT_EQ(len, 1);
        }
    }
    // Exactly two distance symbols have codes, both 1 bit long, and symbol 0 (distance 1) is one
    // of them.
    EXPECT_EQ(used, 2);
    EXPECT_EQ(p.dist[0], 1);
}

TEST(LZIS, PageWithoutRepeatsIsAllLiteralsAndNotShorter)
{
    // Because 7 is odd, i * 7 modulo 256 hits every byte value once.
    Bytes page(256);
    for (int i = 0; i < 256; ++i)
        page[i] = static_cast<unsigned char>(i * 7); // 256 distinct bytes: no repeated 3-byte sequence
    const Bytes stream = LzisCompress(page);
    const Parsed p = Parse(stream);
    // With no matches no distance symbol gets a code, and the width field is at its smallest, 2.
    EXPECT_EQ(p.distWidth, 2);
    for (int len : p.dist)
        EXPECT_EQ(len, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(p.lit[i] == 8 || p.lit[i] == 9) << i;
    EXPECT_EQ(p.tokens.size(), 256u);
    // Not shorter than the page: the block stores such a page raw.
    EXPECT_GE(stream.size(), page.size());
    EXPECT_LE(stream.size(), LZIS::GetMaxCompressedSize(256));
}

TEST(LZIS, LazyMatchingFollowsTheThreshold)
{
    auto bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // At 12, "abcd" (4) loses to a literal and "bcdefg" (6) at 13, which reaches u = max(5, 4 + 3 - 2).
    {
        const Parsed p = Parse(LzisCompress(bytes("abcdXbcdefgZabcdefgY")));
        // "abcd" sits at 0 and "bcdefg" at 5, so the match at 13 reaches back 13 - 5 = 8.
        const auto* t = TokenAt(p, 12);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->literal, 'a');
        const auto* m = TokenAt(p, 13);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->length, 6);
        EXPECT_EQ(m->distance, 8);
    }
    // "bcde" at 11 is only 4, below u = 5: the match of 4 at 10 stays.
    {
        const Parsed p = Parse(LzisCompress(bytes("abcdXbcdeQabcdefgY")));
        const auto* t = TokenAt(p, 10);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->literal, -1);
        EXPECT_EQ(t->length, 4);
        EXPECT_EQ(t->distance, 10);
    }
    // A match of 5 is taken at once, though a longer one starts at the next position.
    {
        const Parsed p = Parse(LzisCompress(bytes("abcdeXbcdefghZabcdefghY")));
        const auto* t = TokenAt(p, 14);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->length, 5);
    }
    // Method 1 never looks ahead.
    {
        const Parsed p = Parse(LzisCompress(bytes("abcdXbcdefgZabcdefgY"), LZIS_FAST));
        const auto* t = TokenAt(p, 12);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->length, 4);
    }
}

TEST(LZIS, DecodesInPlaceFromTheEndOfThePageBuffer)
{
    const uint32_t g = 0x8000;
    const uint64_t maxc = LZIS::GetMaxCompressedSize(g);
    for (const Bytes& page : {Mixed(g), Text(g), Repetitive(g), Random(g / 2)})
    {
        const Bytes stream = LzisCompress(page, LZIS_BEST);
        if (stream.size() >= page.size())
            continue; // stored raw by the block
        // The stream ends at offset maxc while the page is decoded from offset 0 of the same
        // buffer, so the two ranges overlap whenever the page is longer than maxc minus the stream
        // size.
        Bytes buffer(maxc + 1, 0xEE);
        std::memcpy(buffer.data() + maxc - stream.size(), stream.data(), stream.size());
        uint32_t len = g;
        ASSERT_EQ(LZIS::Decompress(buffer.data() + maxc - stream.size(), static_cast<uint32_t>(stream.size()),
                                   buffer.data(), len),
                  nullptr);
        ASSERT_EQ(len, page.size());
        EXPECT_TRUE(std::equal(page.begin(), page.end(), buffer.begin()));
    }
}

TEST(LZIS, CraftedStreamDecodes)
{
    Bytes out;
    // Body: a, b, a length-3 symbol, distance code 1 (distance 2), end; the match copies a, b, a
    // from 2 back, giving ababa.
    ASSERT_EQ(LzisDecompress(Craft(kLit, kDist, {{0, 2}, {1, 2}, {2, 2}, {1, 1}, {3, 2}}), out, 16), nullptr);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'a', 'b', 'a'}));
}

TEST(LZIS, DamagedStreamsAreRefused)
{
    const Bytes valid = LzisCompress(Text(3000));
    // Each stream gets 4000 bytes of room, more than any page here. In "distance before the
    // output" a match of distance 2 follows a single literal, and in "pattern of no code" 'a' = 00
    // and 285 = 01 leave 10 without a code.
    const std::pair<const char*, Bytes> cases[] = {
        {"five bytes", Bytes{0, 0, 0, 0, 0}},
        {"tables cut short", Bytes(valid.begin(), valid.begin() + 40)},
        {"stream cut short", Bytes(valid.begin(), valid.end() - 2)},
        {"bytes after the end code",
         [&]
         {
             Bytes b = valid;
             // Two zero bytes after the end code, more padding than the one spare byte the last
             // test allows.
             b.push_back(0);
             b.push_back(0);
             return b;
         }()},
        {"over-full table, counter 3", Craft({{0, 1}, {1, 1}, {285, 1}}, {}, {{2, 2}})},
        {"over-full table, counter a power of two", Craft({{0, 1}, {1, 1}, {2, 1}, {285, 1}}, {}, {{3, 1}})},
        {"over-full distance table", Craft(kLit, {{0, 1}, {1, 1}, {2, 1}}, {{3, 2}})},
        {"distance before the output", Craft(kLit, kDist, {{0, 2}, {2, 2}, {1, 1}, {3, 2}})},
        {"no end code", Craft(kLit, kDist, {{0, 2}, {1, 2}})},
        {"end code missing from the table", Craft({{'a', 1}, {'b', 1}}, {}, {{0, 1}, {1, 1}})},
        {"pattern of no code", Craft({{'a', 2}, {285, 2}}, {}, {{0, 2}, {2, 2}, {1, 2}})},
        {"match without distance codes", Craft({{'a', 2}, {256, 2}, {285, 1}}, {}, {{0, 2}, {1, 2}, {0, 1}})},
    };
    for (const auto& [name, stream] : cases)
    {
        Bytes out;
        EXPECT_EQ(LzisDecompress(stream, out, 4000), ErrInvalidFormat) << name;
    }

    Bytes out;
    uint32_t room = 10;
    // A null input pointer with a nonzero size is refused.
    EXPECT_EQ(LZIS::Decompress(nullptr, 100, out.data(), room), ErrInvalidFormat);
    // Output room: too small for the literals, too small for a match.
    EXPECT_EQ(LzisDecompress(valid, out, 2999), ErrInvalidFormat);
    // ababa needs 5 bytes; with room 4 the 3-byte match after a, b does not fit.
    EXPECT_EQ(LzisDecompress(Craft(kLit, kDist, {{0, 2}, {1, 2}, {2, 2}, {1, 1}, {3, 2}}), out, 4),
              ErrInvalidFormat);
    // a, b, end needs 2 bytes, and room 1 leaves no place for the b.
    EXPECT_EQ(LzisDecompress(Craft(kLit, kDist, {{0, 2}, {1, 2}, {3, 2}}), out, 1), ErrInvalidFormat);
}

TEST(LZIS, OneSpareByteAfterAnAlignedEndCodeIsAccepted)
{
    // a, b, end: 4 bits of padding follow; with a whole zero byte after them that is more than 8 spare bits.
    const Bytes padded = Craft(kLit, kDist, {{0, 2}, {1, 2}, {3, 2}});
    Bytes out;
    // a, b, end is 1734 + 6 = 1740 bits, padded with zero bits to 218 bytes.
    ASSERT_EQ(LzisDecompress(padded, out, 10), nullptr);
    Bytes extra = padded;
    extra.push_back(0);
    EXPECT_EQ(LzisDecompress(extra, out, 10), ErrInvalidFormat);
    // The tables take 1734 bits; a, b, a, b, end ends on a byte boundary, so one spare byte is allowed.
    Bytes aligned = Craft(kLit, kDist, {{0, 2}, {1, 2}, {0, 2}, {1, 2}, {3, 2}});
    ASSERT_EQ(aligned.size(), 218u);
    aligned.push_back(0);
    ASSERT_EQ(LzisDecompress(aligned, out, 10), nullptr);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'a', 'b'}));
    aligned.push_back(0);
    EXPECT_EQ(LzisDecompress(aligned, out, 10), ErrInvalidFormat);
}

TEST(LZIS, InPlaceDecodingNeverOverwritesUnreadInput)
{
    // One-bit literals expand eightfold: placed at the start of its own output buffer the stream would be
    // overwritten before it is read, so it is refused; from a separate buffer it decodes.
    std::vector<std::pair<uint32_t, int>> body(400, {0, 1});
    body.push_back({1, 1});
    // 'a' gets code 0 and 285 code 1, so the body is 400 zero bits and a one; with the 1734 table
    // bits the stream is 2135 bits, 267 bytes, against 400 bytes of output.
    const Bytes stream = Craft({{'a', 1}, {285, 1}}, {}, body);
    Bytes out;
    ASSERT_EQ(LzisDecompress(stream, out, 1000), nullptr);
    EXPECT_EQ(out, Bytes(400, 'a'));

    Bytes buffer(1000);
    std::memcpy(buffer.data(), stream.data(), stream.size());
    uint32_t len = 1000;
    EXPECT_EQ(LZIS::Decompress(buffer.data(), static_cast<uint32_t>(stream.size()), buffer.data(), len),
              ErrInvalidFormat);
}
