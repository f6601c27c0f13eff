/*
 * Tests the tiled block grid: row writes that cross tiles of 32 columns, compaction of a full tile
 * and its rebuild on change, and a persisted round trip with rejection of malformed or cut
 * streams. Save and Load wrap Persist, which returns null on success and an error text otherwise.
 */
#include "BlockBitGrid.h"

#include "blkMemBlock.h"
#include "crError.h"
#include "psStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace BlockBitGridTests
{

using ZEK::BlockBitGrid;

// Writes the grid through a persist stream into a growable memory block and returns the block's
// bytes.
std::vector<uint8_t> Save(BlockBitGrid& g)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        YOK::RCPtr<YOK::IPersistStream> ps =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        EXPECT_EQ(g.Persist(*ps), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

// Reads the grid from a block over the bytes and hands back Persist's result.
const char* Load(BlockBitGrid& g, const std::vector<uint8_t>& bytes)
{
    YOK::RCPtr<YOK::IBlock> block(new YOK::CStaticMemBlock(bytes.data(), uint32_t(bytes.size())));
    YOK::RCPtr<YOK::IPersistStream> ps = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    return g.Persist(*ps);
}

TEST(BlockBitGrid, RowWritesAcrossTiles)
{
    BlockBitGrid g(96, 64, false);
    // 96 by 64 vertices make 3 by 2 tiles of 32 by 32.
    ASSERT_EQ(g.GetTileCount(), 6u);
    g.WriteLine(true, 30, 33, 0);
    ASSERT_EQ(g.GetTileKind(0), BlockBitGrid::TileStored);
    // Each tile row is one 32-bit word with bit n for column n of the tile: columns 30 to 33 give
    // bits 30 and 31 of tile 0 and bits 0 and 1 of tile 1.
    EXPECT_EQ(g.GetTileBits(0)[0], 0xC0000000u);
    EXPECT_EQ(g.GetTileBits(1)[0], 0x3u);
    EXPECT_EQ(g.GetTileKind(2), BlockBitGrid::TileClear);

    // Whole tiles of a row: words set, the other rows clear, so compaction keeps the blocks.
    g.WriteLine(true, 0, 63, 5);
    EXPECT_EQ(g.GetTileBits(0)[5], 0xFFFFFFFFu);
    EXPECT_EQ(g.GetTileBits(1)[5], 0xFFFFFFFFu);
    g.CompactTile(0);
    EXPECT_EQ(g.GetTileKind(0), BlockBitGrid::TileStored);

    // Writes past the grid's tiles are dropped.
    g.WriteLine(true, 90, 5000, 63);
    // Columns past 95 are clipped, and row 64 and tile 999 lie outside the grid.
    EXPECT_TRUE(g.GetBit(95, 63));
    g.WriteLine(true, 0, 10, 64);
    g.CompactTile(999);
}

TEST(BlockBitGrid, CompactedTileIsRebuiltWhenChanged)
{
    BlockBitGrid g(64, 32, false);
    for (unsigned y = 0; y < 32; ++y)
        g.WriteLine(true, 0, 31, y);
    g.CompactTile(0);
    // A tile with every bit set compacts to TileSet and gives up its words.
    EXPECT_EQ(g.GetTileKind(0), BlockBitGrid::TileSet);
    EXPECT_EQ(g.GetTileBits(0), nullptr);

    g.WriteLine(false, 7, 7, 3);
    ASSERT_EQ(g.GetTileKind(0), BlockBitGrid::TileStored);
    // Clearing one bit expands it back into 32 full words with only bit 7 of row 3 clear.
    EXPECT_EQ(g.GetTileBits(0)[3], ~(1u << 7));
    EXPECT_EQ(g.GetTileBits(0)[4], 0xFFFFFFFFu);
    EXPECT_FALSE(g.GetBit(7, 3));
    EXPECT_TRUE(g.GetBit(8, 3));
}

TEST(BlockBitGrid, PersistRoundTripAndHostileStreams)
{
    BlockBitGrid g(70, 40, false); // tiles cover the size: 3 x 2
    g.WriteLine(true, 0, 69, 33);
    for (unsigned y = 0; y < 32; ++y)
        g.WriteLine(true, 32, 63, y);
    g.CompactTile(1);
    const std::vector<uint8_t> bytes = Save(g);
    // 20 header bytes, a 4-byte kind for each tile, and 128 bytes for each of the stored tiles 3
    // to 5; clear tiles 0 and 2 and set tile 1 carry no words.
    ASSERT_EQ(bytes.size(), 20u + 6 * 4 + 3 * 128);

    BlockBitGrid back;
    ASSERT_EQ(Load(back, bytes), nullptr);
    ASSERT_EQ(back.GetTileCount(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        ASSERT_EQ(back.GetTileKind(i), g.GetTileKind(i)) << i;
        if (g.GetTileBits(i))
        {
            EXPECT_EQ(std::memcmp(back.GetTileBits(i), g.GetTileBits(i), 128), 0) << i;
        }
    }
    EXPECT_EQ(back.GetTileKind(1), BlockBitGrid::TileSet);

    // The tile size read is ignored.
    std::vector<uint8_t> odd = bytes;
    odd[16] = 64;
    BlockBitGrid ignored;
    EXPECT_EQ(Load(ignored, odd), nullptr);

    struct Bad
    {
        size_t offset;
        uint8_t value;
    } bad[] = {
        {8, 9},  // tiles per row not matching the width
        {12, 0}, // tile rows not matching the height
        {20, 7}, // unknown tile kind
    };
    for (const Bad& b : bad)
    {
        std::vector<uint8_t> copy = bytes;
        copy[b.offset] = b.value;
        // Starting from one all-set tile shows that a failed read leaves the grid as it was.
        BlockBitGrid r(32, 32, true);
        EXPECT_NE(Load(r, copy), nullptr) << b.offset;
        EXPECT_EQ(r.GetTileKind(0), BlockBitGrid::TileSet) << "a failed read keeps the grid";
    }
    // Cuts in the header, the kind table, the tile words and just before the end must each fail.
    for (size_t cut : {size_t(3), size_t(20), size_t(30), bytes.size() - 1})
    {
        BlockBitGrid r;
        EXPECT_NE(Load(r, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))), nullptr) << cut;
    }
}

} // namespace BlockBitGridTests
