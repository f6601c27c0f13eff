/*
 * Checks TerrainBitGrid, a bit grid split into 64 by 64 tiles, where each tile is either uniform
 * or stored as bits. The tests cover which writes create stored tiles, the in-tile word layout,
 * clipping, Compact and Fill, and the persisted layout. Save writes a grid through a persist
 * stream into a memory block and returns the bytes. Load reads such bytes back into a new object.
 * PutU32 patches header words so DamagedPayloadsAreRefused can check that Load refuses them.
 */
#include "dtHierarchicalBitGrid.h"

#include "blkMemBlock.h"
#include "crError.h"
#include "psFactory.h"

#include <gtest/gtest.h>

#include <cstring>

using YOK::TerrainBitGrid;

namespace dtHierarchicalBitGridTests
{

std::vector<uint8_t> Save(TerrainBitGrid& grid)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = &grid;
        // Persist returns an error text, or nullptr on success.
        EXPECT_EQ(s->Persist(object), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

// The object read from the bytes (owned by the caller), and the stream's answer.
const char* Load(const std::vector<uint8_t>& bytes, YOK::IPersistent*& object)
{
    // Registration lets the read stream create a TerrainBitGrid from its stored id.
    YOK::RegisterTerrainBitGrid();
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    // object starts null so Persist creates the object rather than filling one in.
    object = nullptr;
    return s->Persist(object);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    // Writes in host byte order; the header offsets the tests patch are 4 for the width and 12 and
    // 16 for the tile counts.
    std::memcpy(bytes.data() + at, &v, 4);
}

} // namespace dtHierarchicalBitGridTests

using namespace dtHierarchicalBitGridTests;

TEST(dtHierarchicalBitGrid, WritesExpandOnlyTilesOfTheOtherValue)
{
    TerrainBitGrid g(128, 64, false);
    // 128 by 64 makes two tiles side by side.
    EXPECT_EQ(g.GetTileCount(), 2u);
    g.SetBit(false, 5, 5); // already clear: nothing stored
    EXPECT_EQ(g.GetStoredTileCount(), 0u);
    g.SetBit(true, 70, 3);
    EXPECT_TRUE(g.GetBit(70, 3));
    EXPECT_FALSE(g.GetBit(71, 3));
    EXPECT_EQ(g.GetTileKind(1), TerrainBitGrid::TileStored);
    // Bit x of row r lives in 32-bit word 2r + (x / 32) % 2 of the tile, bit x % 32.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(g.GetTileBits(1));
    // For (70, 3): tile 1 starts at x 64, the word is 2 * 3 + (70 / 32) % 2 = 6, and the bit is 70
    // % 32 = 6.
    EXPECT_EQ(words[2 * 3 + 0], 1u << 6);

    // A span across both tiles: partial word, whole word, partial word.
    TerrainBitGrid h(192, 64, false);
    // The end 140 is included; the row spans all three 64-wide tiles of the 192 width.
    h.WriteLine(true, 10, 140, 7);
    for (unsigned x : {9u, 10u, 63u, 64u, 127u, 128u, 140u, 141u})
        EXPECT_EQ(h.GetBit(x, 7), x >= 10 && x <= 140) << x;
    EXPECT_FALSE(h.GetBit(64, 8));
    h.WriteLine(false, 0, 191, 7);
    // Compact turns tiles that became uniform back into unstored form.
    h.Compact();
    EXPECT_EQ(h.GetStoredTileCount(), 0u);

    // Outside the tiles: reads clear, writes ignored.
    h.SetBit(true, 500, 500);
    // The line from 150 to 900 is cut at the last column, 191, rather than dropped.
    h.WriteLine(true, 150, 900, 3);
    EXPECT_TRUE(h.GetBit(191, 3));
    EXPECT_FALSE(h.GetBit(500, 500));

    // Fill makes every tile uniform and discards stored bits.
    h.Fill(true);
    EXPECT_TRUE(h.GetBit(0, 0));
    EXPECT_EQ(h.GetStoredTileCount(), 0u);
}

TEST(dtHierarchicalBitGrid, FileRoundTripAndLayout)
{
    TerrainBitGrid g(128, 128, true);
    g.SetBit(false, 1, 0);
    // Setting bits that already equal a tile's uniform value stores nothing, so only tile 0
    // becomes stored.
    g.WriteLine(true, 64, 127, 0); // set tile stays uniform
    const std::vector<uint8_t> bytes = Save(g);
    // id, five header words, four kinds and one stored tile.
    ASSERT_EQ(bytes.size(), 4u + 20u + 16u + 512u);
    EXPECT_EQ(std::memcmp(bytes.data(), "rgrt", 4), 0);
    uint32_t kind0 = 0;
    std::memcpy(&kind0, bytes.data() + 24, 4);
    // The kind word for tile 0, the stored one, reads 2.
    EXPECT_EQ(kind0, 2u);

    YOK::IPersistent* object = nullptr;
    ASSERT_EQ(Load(bytes, object), nullptr);
    // Load leaves ownership of the new object with the caller.
    std::unique_ptr<YOK::IPersistent> owned(object);
    auto* read = dynamic_cast<TerrainBitGrid*>(object);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetWidth(), 128u);
    EXPECT_FALSE(read->GetBit(1, 0));
    EXPECT_TRUE(read->GetBit(2, 0));
    EXPECT_TRUE(read->GetBit(127, 127));
    EXPECT_EQ(read->GetStoredTileCount(), 1u);
}

TEST(dtHierarchicalBitGrid, DamagedPayloadsAreRefused)
{
    TerrainBitGrid g(128, 64, false);
    g.SetBit(true, 3, 3);
    const std::vector<uint8_t> good = Save(g);

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"tilesX not width / 64", 12, 3, ::ErrInvalidFormat},
        {"tilesY not height / 64", 16, 2, ::ErrInvalidFormat},
        {"huge size, consistent tiles", 4, 0x80000000u, nullptr}, // then runs out of tiles
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        // For the huge width, tilesX is made to agree (0x80000000 / 64), so the header check
        // passes and the failure comes later, when the data runs out.
        if (c.at == 4)
            PutU32(bytes, 12, 0x80000000u / 64);
        YOK::IPersistent* object = nullptr;
        const char* err = Load(bytes, object);
        std::unique_ptr<YOK::IPersistent> owned(object);
        // Where a case names no error, any error is accepted.
        if (c.error != nullptr)
            EXPECT_EQ(err, c.error) << c.what;
        else
            EXPECT_NE(err, nullptr) << c.what;
    }
    // Cut short inside the stored rows.
    std::vector<uint8_t> cut(good.begin(), good.end() - 100);
    YOK::IPersistent* object = nullptr;
    // Cutting 100 bytes ends the data inside the one stored tile's 512 bytes, so reading fails;
    // any object created is still deleted.
    EXPECT_NE(Load(cut, object), nullptr);
    delete object;
}
