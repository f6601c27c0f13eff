/*
 * Checks the Zlib wrapper's round trip at several compression levels and the error results of both
 * directions, using the shared CodecTestData inputs and zlib's own compressBound as the reference.
 */
#include "blkZlib.h"
#include "crError.h"

#include "blkCodecTestData.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace YOK;
using namespace CodecTestData;

namespace
{

// Compresses into a buffer sized by GetMaxCompressedSize, then shrinks it to the length Compress
// writes back into len.
Bytes ZlibCompress(const Bytes& page, int level)
{
    Bytes out(static_cast<size_t>(Zlib::GetMaxCompressedSize(static_cast<uint32_t>(page.size()))));
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(Zlib::Compress(page.data(), static_cast<uint32_t>(page.size()), out.data(), len, level),
              nullptr);
    out.resize(len);
    return out;
}

} // namespace

TEST(Zlib, RoundTripsAtAnyLevel)
{
    // The wrapper's bound is twice zlib's compressBound for the same input.
    EXPECT_EQ(Zlib::GetMaxCompressedSize(0x10000), 2 * uint64_t(compressBound(0x10000)));
    for (int level : {-1, 0, 1, 6, 9})
    {
        for (const Bytes& page : {Bytes{}, Bytes{1}, Mixed(0x10000), Random(5000)})
        {
            const Bytes stream = ZlibCompress(page, level);
            // One spare byte of room lets the equal-length check catch extra output. The empty
            // input still gets a one-byte buffer.
            Bytes out(page.size() + 1);
            uint32_t len = static_cast<uint32_t>(out.size());
            ASSERT_EQ(Zlib::Decompress(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), len),
                      nullptr);
            ASSERT_EQ(len, page.size());
            EXPECT_TRUE(std::equal(page.begin(), page.end(), out.begin()));
        }
    }
    EXPECT_LT(ZlibCompress(Bytes(0x10000, 0), -1).size(), 200u);
    EXPECT_GT(ZlibCompress(Random(0x10000), -1).size(), 0x10000u); // stored raw by the block
}

TEST(Zlib, FailuresAreInvalidFormat)
{
    const Bytes page = Text(10000);
    Bytes out(10000);
    uint32_t len = 10;
    EXPECT_EQ(Zlib::Compress(page.data(), 10000, out.data(), len, -1), ErrInvalidFormat); // no room
    len = 10000;
    EXPECT_EQ(Zlib::Compress(page.data(), 10000, out.data(), len, 12), ErrInvalidFormat); // no such level

    const Bytes stream = ZlibCompress(page, 6);
    auto decode = [&](Bytes s, uint32_t room)
    {
        len = room;
        return Zlib::Decompress(s.data(), static_cast<uint32_t>(s.size()), out.data(), len);
    };
    Bytes badHeader = stream;
    // Flipping every bit of the first byte spoils the zlib header. Flipping the last byte spoils
    // the Adler-32 checksum that ends the stream.
    badHeader[0] ^= 0xFF;
    Bytes badCheck = stream;
    badCheck.back() ^= 1;
    EXPECT_EQ(decode(badHeader, 10000), ErrInvalidFormat);
    EXPECT_EQ(decode(badCheck, 10000), ErrInvalidFormat);
    EXPECT_EQ(decode(Bytes(stream.begin(), stream.end() - 5), 10000), ErrInvalidFormat);
    // Room for 9999 of the 10000 decoded bytes.
    EXPECT_EQ(decode(stream, 9999), ErrInvalidFormat);
    EXPECT_EQ(len, 9999u); // the length zlib reports, also on failure
    EXPECT_EQ(decode(stream, 10000), nullptr);
}
