#include "blkLZSS.h"
#include "crError.h"

#include "blkCodecTestData.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace YOK;
using namespace CodecTestData;

namespace
{

Bytes LzssCompress(const Bytes& page, uint8_t param = LZSS::DefaultParam)
{
    Bytes out(static_cast<size_t>(LZSS::GetMaxCompressedSize(static_cast<uint32_t>(page.size()))));
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(LZSS::Compress(page.data(), static_cast<uint32_t>(page.size()), out.data(), len, param),
              nullptr);
    out.resize(len);
    return out;
}

const char* LzssDecompress(const Bytes& stream, Bytes& out, uint32_t room, uint8_t param = LZSS::DefaultParam)
{
    out.assign(room, 0xEE);
    uint32_t len = room;
    const char* err =
        LZSS::Decompress(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), len, param);
    if (!err)
        out.resize(len);
    return err;
}

// Items with the default parameters: a literal, or a match (offset field = 4096 - distance).
void Literal(BitBuilder& b, unsigned char c)
{
    b.Put(0x100 | c, 9);
}
void Match(BitBuilder& b, uint32_t offsetField, uint32_t length)
{
    b.Put(0, 1);
    b.Put(offsetField, 12);
    b.Put(length - 2, 4);
}

} // namespace

TEST(LZSS, OutputIsFixedForRunsOfOneByte)
{
    // A literal, then a match of 9 at distance 1.
    EXPECT_EQ(LzssCompress(Bytes(10, 'a')), (Bytes{0xB0, 0xBF, 0xFD, 0xC0}));
    // A literal, a match of 17, a match of 2.
    EXPECT_EQ(LzssCompress(Bytes(20, 'a')), (Bytes{0xB0, 0xBF, 0xFF, 0xDF, 0xFE, 0x00}));
    // One byte is one literal in two bytes.
    EXPECT_EQ(LzssCompress(Bytes{0xFF}), (Bytes{0xFF, 0x80}));
}

TEST(LZSS, DataWithoutRepeatedPairsIsAllLiterals)
{
    Bytes page(256);
    for (int i = 0; i < 256; ++i)
        page[i] = static_cast<unsigned char>(i);
    const Bytes stream = LzssCompress(page);
    EXPECT_EQ(stream.size(), 288u);
    EXPECT_LE(stream.size(), LZSS::GetMaxCompressedSize(256));
    Bytes out;
    ASSERT_EQ(LzssDecompress(stream, out, 256), nullptr);
    EXPECT_EQ(out, page);

    // 7 literals end one bit into their last byte: it still decodes to all 7.
    const Bytes seven(page.begin(), page.begin() + 7);
    ASSERT_EQ(LzssDecompress(LzssCompress(seven), out, 7), nullptr);
    EXPECT_EQ(out, seven);
}

TEST(LZSS, RoundTripsParametersAndPageKinds)
{
    const std::pair<const char*, Bytes> pages[] = {
        {"one byte", Bytes{42}},    {"two bytes", Bytes{42, 42}},      {"random", Random(3000)},
        {"zeros", Bytes(32768, 0)}, {"repetitive", Repetitive(32768)}, {"text", Text(20000)},
        {"mixed", Mixed(32768)},
    };
    for (uint8_t param :
         {uint8_t(0xC4), uint8_t(0x84), uint8_t(0xF4), uint8_t(0x44), uint8_t(0x1F), uint8_t(0xA8)})
    {
        for (const auto& [name, page] : pages)
        {
            const Bytes stream = LzssCompress(page, param);
            EXPECT_LE(stream.size(), LZSS::GetMaxCompressedSize(static_cast<uint32_t>(page.size())));
            Bytes out;
            ASSERT_EQ(LzssDecompress(stream, out, static_cast<uint32_t>(page.size()), param), nullptr) << name;
            EXPECT_EQ(out, page) << name << " param " << int(param);
        }
    }
}

TEST(LZSS, EmptyInputAndRefusals)
{
    unsigned char buf[8] = {};
    uint32_t len = 8;
    EXPECT_EQ(LZSS::Compress(buf, 0, buf, len, LZSS::DefaultParam), nullptr);
    EXPECT_EQ(len, 0u);
    len = 8;
    EXPECT_EQ(LZSS::Decompress(buf, 0, buf, len, LZSS::DefaultParam), nullptr);
    EXPECT_EQ(len, 0u);

    const Bytes page = Random(100);
    len = 1;
    EXPECT_EQ(LZSS::Compress(page.data(), 100, buf, len, LZSS::DefaultParam), ErrInvalidFormat);
    len = 8;
    EXPECT_EQ(LZSS::Compress(page.data(), 100, buf, len, LZSS::DefaultParam), ErrInvalidFormat);

    // Parameters whose items could hide in the padding after the last item, or with no window.
    for (uint8_t param : {uint8_t(0x00), uint8_t(0x0F), uint8_t(0x43), uint8_t(0x16)})
    {
        len = 8;
        EXPECT_EQ(LZSS::Compress(page.data(), 100, buf, len, param), ErrInvalidFormat) << int(param);
        len = 8;
        EXPECT_EQ(LZSS::Decompress(page.data(), 100, buf, len, param), ErrInvalidFormat) << int(param);
    }
}

TEST(LZSS, DamagedAndCutStreams)
{
    Bytes out;
    // Cut in the middle of a match: the items before it decode, no error.
    {
        BitBuilder b;
        Literal(b, 'x');
        Literal(b, 'y');
        Match(b, 4094, 5);
        Bytes cut = b.bytes;
        cut.resize(4); // 18 bits of literals, then 14 of the 17-bit match
        ASSERT_EQ(LzssDecompress(cut, out, 100), nullptr);
        EXPECT_EQ(out, (Bytes{'x', 'y'}));
        ASSERT_EQ(LzssDecompress(b.bytes, out, 100), nullptr);
        EXPECT_EQ(out, (Bytes{'x', 'y', 'x', 'y', 'x', 'y', 'x'}));
        // A match longer than the room left.
        EXPECT_EQ(LzssDecompress(b.bytes, out, 6), ErrInvalidFormat);
        // A literal with no room.
        EXPECT_EQ(LzssDecompress(b.bytes, out, 1), ErrInvalidFormat);
    }
    // A match reaching before the start of the output.
    {
        BitBuilder b;
        Literal(b, 'x');
        Match(b, 4094, 3);
        Literal(b, 'z');
        EXPECT_EQ(LzssDecompress(b.bytes, out, 100), ErrInvalidFormat);
    }
    // An offset field of 0 is never written; it fills zeros instead of leaving stale buffer bytes.
    {
        BitBuilder b;
        Literal(b, 'x');
        Match(b, 0, 3);
        Literal(b, 'z');
        ASSERT_EQ(LzssDecompress(b.bytes, out, 100), nullptr);
        EXPECT_EQ(out, (Bytes{'x', 0, 0, 0, 'z'}));
    }
}

TEST(LZSS, DecodesInPlaceFromTheEndOfThePageBuffer)
{
    const uint32_t g = 0x8000;
    const uint64_t maxc = LZSS::GetMaxCompressedSize(g);
    for (const Bytes& page : {Mixed(g), Text(g), Repetitive(g)})
    {
        const Bytes stream = LzssCompress(page);
        ASSERT_LT(stream.size(), page.size());
        Bytes buffer(maxc + 1, 0xEE);
        std::memcpy(buffer.data() + maxc - stream.size(), stream.data(), stream.size());
        uint32_t len = g;
        ASSERT_EQ(LZSS::Decompress(buffer.data() + maxc - stream.size(), static_cast<uint32_t>(stream.size()),
                                   buffer.data(), len, LZSS::DefaultParam),
                  nullptr);
        ASSERT_EQ(len, page.size());
        EXPECT_TRUE(std::equal(page.begin(), page.end(), buffer.begin()));
    }
}
