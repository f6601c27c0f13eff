/*
 * Tests the Targa writer and the RleDxt5 reader. BgrToTarga writes an 18-byte header and then the
 * pixel rows, bottom row first, either to a file path or into a block that it resizes. Image
 * builds RleDxt5 test streams: 8 leading bytes, the width and height in little-endian, then for
 * each row a 32-bit control word followed by 16-byte literal blocks. The reader returns one row of
 * blocks at a time, together with one empty flag per block.
 */
#include "Images/imgRleDxt5.h"
#include "Images/imgTarga.h"
#include "blkMemBlock.h"
#include "crError.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace imgImageTests
{

using namespace YOK;

using Targa = YOKHostFSFixture;

TEST_F(Targa, ScreenshotFollowsThePublishedLayoutBottomRowFirst)
{
    // 3 x 2 pixels, 24 bits, top row first: B G R per pixel.
    const unsigned char pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_EQ(BgrToTarga(pixels, "shot.tga", 3, 2, 24), nullptr);
    const std::string file = Contents("Temp/shot.tga");
    // Byte 2 is the image type, bytes 12 to 15 hold the width and height in little-endian, and
    // byte 16 holds the bits per pixel.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    ASSERT_EQ(file.size(), 18u + 18u);
    EXPECT_EQ(file.substr(0, 18), std::string(reinterpret_cast<const char*>(header), 18));
    // The file's first row is the second input row (pixels + 9), so rows are stored bottom row
    // first.
    EXPECT_EQ(file.substr(18, 9), std::string(reinterpret_cast<const char*>(pixels + 9), 9));
    EXPECT_EQ(file.substr(27, 9), std::string(reinterpret_cast<const char*>(pixels), 9));

    // A second shot into an existing larger block replaces it exactly; sizes are little-endian.
    RCPtr<IBlock> block = CreateDynamicMemBlock(256);
    block->SetSize(1000);
    const std::vector<unsigned char> wide(300 * 4, 0xAB);
    ASSERT_EQ(BgrToTarga(wide.data(), block, 300, 1, 32), nullptr);
    // The 1000-byte block shrinks to exactly 18 + 300 × 4 bytes.
    ASSERT_EQ(block->GetSize(), 18u + 1200u);
    unsigned char h[18];
    block->Read(0, h, 18);
    // 300 = 1 × 256 + 44, so bytes 12 and 13 hold 44 and 1.
    EXPECT_EQ(h[12], 300 % 256);
    EXPECT_EQ(h[13], 300 / 256);
    EXPECT_EQ(h[16], 32);

    // Sizes that the 16-bit fields cannot hold are refused, not cut.
    EXPECT_EQ(BgrToTarga(pixels, block, 65536, 1, 24), ErrInvalidFormat);
    EXPECT_EQ(WriteTargaHeader(block, 1, 65536, 24), ErrInvalidFormat);
    EXPECT_EQ(WriteTargaHeader(block, 65535, 65535, 24), nullptr);
}

void PutLE(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// literals is a budget that is checked only before a word's bytes are written, so once it reaches
// 0, later words get no bytes. Each word that writes bytes raises the fill value by one.
std::vector<unsigned char> Image(uint32_t width, uint32_t height, const std::vector<uint32_t>& words,
                                 uint32_t literals)
{
    std::vector<unsigned char> out{0x35, 0x58, 0x44, 0x52, 0, 0, 0, 0};
    PutLE(out, width);
    PutLE(out, height);
    uint8_t fill = 1;
    for (uint32_t word : words)
    {
        PutLE(out, word);
        // The literal count is bits 16 to 23 plus bits 0 to 7. For example, 0x01020100 gives 2 + 0
        // = 2, so 32 bytes of fill value 1 follow it.
        const uint32_t n = ((word >> 16) & 0xFF) + (word & 0xFF);
        for (uint32_t i = 0; i < n * 16 && literals > 0; ++i)
            out.push_back(fill);
        if (n > 0 && literals > 0)
        {
            literals -= std::min(literals, n);
            ++fill;
        }
    }
    return out;
}

TEST(RleDxt5, RowsDecodeEmptyAndLiteralBlocks)
{
    // 16 x 8 pixels: 4 blocks per row, 2 rows. Row 0: 1 empty, 2 literal, 1 empty. Row 1: 0,1,3,0.
    const std::vector<unsigned char> data = Image(16, 8, {0x01020100, 0x00010300}, 3);
    EXPECT_EQ(CheckRleDxt5Header(data.data(), data.size()).width, 16u);
    std::unique_ptr<RleDxt5Reader> reader(OpenRleDxt5(data.data(), data.size()));
    ASSERT_TRUE(reader);
    unsigned char blocks[64], empty[4];
    ASSERT_EQ(reader->GetNextRow(blocks, empty), nullptr);
    EXPECT_EQ(std::vector<unsigned char>(empty, empty + 4), (std::vector<unsigned char>{1, 0, 0, 1}));
    // Block 0 is empty and reads 0, blocks 1 and 2 (bytes 16 to 47) hold fill value 1, and block 3
    // is empty again.
    EXPECT_EQ(blocks[0], 0);
    EXPECT_EQ(blocks[16], 1);
    EXPECT_EQ(blocks[47], 1);
    EXPECT_EQ(blocks[48], 0);
    ASSERT_EQ(reader->GetNextRow(blocks, empty), nullptr);
    EXPECT_EQ(std::vector<unsigned char>(empty, empty + 4), (std::vector<unsigned char>{0, 1, 1, 1}));
    EXPECT_EQ(blocks[0], 2);
    // Eight pixel rows give only two block rows, so a third read fails.
    EXPECT_EQ(reader->GetNextRow(blocks, empty), ErrInvalidFormat);
}

TEST(RleDxt5, DamagedStreamsAreRefusedInsideTheirBytes)
{
    std::vector<unsigned char> bad = Image(16, 4, {0x01020100}, 2);
    // Changing byte 4, which is zero in a good stream, makes OpenRleDxt5 refuse the data.
    bad[4] = 1;
    EXPECT_EQ(OpenRleDxt5(bad.data(), bad.size()), nullptr);
    EXPECT_EQ(CheckRleDxt5Header(bad.data(), 15).width, 0u);
    // Width 0 is refused. 16 bytes is the whole header that Image writes, and the temporary vector
    // lives until the call ends.
    EXPECT_EQ(OpenRleDxt5(Image(0, 4, {}, 0).data(), 16), nullptr);

    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t literals;
        size_t cut; // bytes taken off the end
    } cases[] = {
        {"literals cut short", {0x01020100}, 2, 1},
        {"control word cut short", {0x01020100}, 2, 34},
        {"no row data", {}, 0, 0},
        {"counts pass the row", {0x03020000}, 2, 0},
        {"literal count passes the row", {0x000000FF}, 4, 0},
        {"empty control word", {0x00000000}, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> full = Image(16, 4, c.words, c.literals);
        // Copied into a buffer of exactly the remaining size, so a read past it is caught.
        std::vector<unsigned char> data(full.begin(), full.end() - std::ptrdiff_t(c.cut));
        std::unique_ptr<RleDxt5Reader> reader(OpenRleDxt5(data.data(), data.size()));
        ASSERT_TRUE(reader) << c.what;
        unsigned char blocks[64], empty[4];
        EXPECT_EQ(reader->GetNextRow(blocks, empty), ErrInvalidFormat) << c.what;
    }
}

} // namespace imgImageTests
