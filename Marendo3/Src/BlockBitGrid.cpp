/*
 * Implements the tiled bit grid, where each tile word is 0 or 1 for a uniform tile or else the
 * address of a new[] block of 32 row words, so any word above 1 is a block the grid owns. Writes
 * go through WriteLine, which splits a row span into per-tile pieces and asks BlockFor to turn a
 * uniform tile into a block only when the write would change it. Writes never merge blocks back,
 * so only CompactTile restores a uniform word.
 */
#include "BlockBitGrid.h"

#include "crError.h"
#include "psFactory.h"

#include <memory>

namespace YOK
{

using Grid = HierarchicalBitGrid<32u, 0x74626772u>;

namespace
{

// mask(i) = all bits from i up; mask(32) = 0.
uint32_t MaskFrom(unsigned i)
{
    // The check is needed because shifting a 32-bit value by 32 is undefined, and MaskFrom(lo + n)
    // reaches 32 whenever a span runs to a tile's last column.
    return i >= 32 ? 0u : 0xFFFFFFFFu << i;
}

unsigned TilesFor(unsigned cells)
{
    // Rounds up in 64 bits so a count near the unsigned limit cannot wrap: 0 cells give 0 tiles,
    // 32 give 1, 33 give 2.
    return unsigned((uint64_t(cells) + 31) / 32);
}

} // namespace

Grid::HierarchicalBitGrid(unsigned width, unsigned height, bool fill)
    : m_width(width), m_height(height), m_tilesX(TilesFor(width)), m_tilesY(TilesFor(height))
{
    m_tiles.assign(size_t(m_tilesX) * m_tilesY, fill ? TileSet : TileClear);
}

Grid::~HierarchicalBitGrid()
{
    FreeTiles();
}

void Grid::FreeTiles()
{
    for (uintptr_t& word : m_tiles)
    {
        if (word > TileSet)
            delete[] reinterpret_cast<uint32_t*>(word);
        word = TileClear;
    }
}

bool Grid::GetBit(unsigned x, unsigned y) const
{
    const unsigned tx = x / 32, ty = y / 32;
    // Cells past the width or height but inside the last partial tiles are still addressable; only
    // cells beyond the tile table read clear.
    if (tx >= m_tilesX || ty >= m_tilesY)
        return false;
    const uintptr_t word = m_tiles[size_t(ty) * m_tilesX + tx];
    if (word <= TileSet)
        return word == TileSet;
    return (reinterpret_cast<const uint32_t*>(word)[y % 32] >> (x % 32)) & 1;
}

uint32_t* Grid::BlockFor(bool set, unsigned x, unsigned y)
{
    const unsigned tx = x / 32, ty = y / 32;
    if (tx >= m_tilesX || ty >= m_tilesY)
        return nullptr;
    uintptr_t& word = m_tiles[size_t(ty) * m_tilesX + tx];
    if (word <= TileSet)
    {
        // A uniform tile that already holds the target value needs no block, which lets callers
        // skip the write. Otherwise the new block copies the uniform value so cells outside the
        // span keep it.
        if ((word == TileSet) == set)
            return nullptr;
        uint32_t* block = new uint32_t[32];
        const uint32_t fill = word == TileSet ? 0xFFFFFFFFu : 0u;
        for (unsigned i = 0; i < 32; ++i)
            block[i] = fill;
        word = reinterpret_cast<uintptr_t>(block);
    }
    return reinterpret_cast<uint32_t*>(word);
}

void Grid::WriteLineInTile(bool set, unsigned x0, unsigned x1, unsigned y)
{
    if (x1 < x0)
        return;
    uint32_t* block = BlockFor(set, x0, y);
    if (block == nullptr)
        return;
    const unsigned lo = x0 % 32;
    // n is the span length cut at the tile's end. For x0 = 40 and x1 = 100 it gives lo = 8 and n =
    // min(61, 24) = 24, so the mask covers bits 8 to 31.
    const unsigned n = unsigned(std::min<uint64_t>(uint64_t(x1) - x0 + 1, 32 - lo));
    const uint32_t mask = MaskFrom(lo) & ~MaskFrom(lo + n);
    uint32_t& row = block[y % 32];
    row = set ? (row | mask) : (row & ~mask);
}

void Grid::WriteLine(bool set, unsigned x0, unsigned x1, unsigned y)
{
    if (x1 < x0 || y >= uint64_t(m_tilesY) * 32)
        return;
    const uint64_t limit = uint64_t(m_tilesX) * 32;
    if (x0 >= limit)
        return;
    // Clamping to the last tiled column keeps the loops inside the table. The 64-bit limit avoids
    // wrapping when the tile count times 32 exceeds the unsigned range.
    if (x1 >= limit)
        x1 = unsigned(limit - 1);
    uint64_t x = x0;
    // The span is split into a partial head tile, whole tiles written as one word each, and a
    // partial tail. For example, x0 = 40 and x1 = 100 give 40..63, 64..95 and 96..100.
    if (x % 32 != 0)
    {
        const uint64_t tileEnd = x - x % 32 + 31;
        WriteLineInTile(set, unsigned(x), unsigned(std::min<uint64_t>(x1, tileEnd)), y);
        x = tileEnd + 1;
    }
    for (; x + 31 <= x1; x += 32)
        if (uint32_t* block = BlockFor(set, unsigned(x), y))
            block[y % 32] = set ? 0xFFFFFFFFu : 0u;
    if (x <= x1)
        WriteLineInTile(set, unsigned(x), x1, y);
}

void Grid::CompactTile(unsigned index)
{
    if (index >= m_tiles.size() || m_tiles[index] <= TileSet)
        return;
    const uint32_t* block = reinterpret_cast<const uint32_t*>(m_tiles[index]);
    const uint32_t first = block[0];
    // Only a first row of all 0 or all ones can make the tile uniform, and every other row must
    // equal it.
    if (first != 0 && first != 0xFFFFFFFFu)
        return;
    for (unsigned i = 1; i < 32; ++i)
        if (block[i] != first)
            return;
    delete[] block;
    m_tiles[index] = first == 0 ? TileClear : TileSet;
}

Grid::TileKind Grid::GetTileKind(size_t tile) const
{
    const uintptr_t word = m_tiles[tile];
    return word <= TileSet ? TileKind(word) : TileStored;
}

const uint32_t* Grid::GetTileBits(size_t tile) const
{
    const uintptr_t word = m_tiles[tile];
    return word <= TileSet ? nullptr : reinterpret_cast<const uint32_t*>(word);
}

const char* Grid::Persist(IPersistStream& stream)
{
    unsigned width = m_width, height = m_height, tilesX = m_tilesX, tilesY = m_tilesY, tileSize = TileSize;
    // The five header values pass through the stream in both directions. On a read they land in
    // these locals and reach the members only after the whole table has been read.
    for (unsigned* v : {&width, &height, &tilesX, &tilesY, &tileSize})
        if (const char* err = stream.Persist(*v))
            return err;

    if (stream.GetDirection() == IPersistStream::PersistWrite)
    {
        for (uintptr_t word : m_tiles)
        {
            unsigned kind = word <= TileSet ? unsigned(word) : unsigned(TileStored);
            if (const char* err = stream.Persist(kind))
                return err;
            if (kind == TileStored)
                if (const char* err = stream.Persist(reinterpret_cast<void*>(word), TileBytes))
                    return err;
        }
        return nullptr;
    }

    // The tile size read is ignored, but the table must cover the size exactly; it grows only as the stream
    // delivers tiles, and this grid keeps what it held until the whole table has been read.
    if (tilesX != TilesFor(width) || tilesY != TilesFor(height))
        return ErrInvalidFormat;
    const uint64_t count = uint64_t(tilesX) * tilesY;
    std::vector<uintptr_t> tiles;
    // On any failure the blocks read so far are freed, and the grid keeps its old table.
    auto fail = [&tiles](const char* err) {
        for (uintptr_t word : tiles)
            if (word > TileSet)
                delete[] reinterpret_cast<uint32_t*>(word);
        return err;
    };
    for (uint64_t i = 0; i < count; ++i)
    {
        unsigned kind = 0;
        if (const char* err = stream.Persist(kind))
            return fail(err);
        if (kind == TileClear || kind == TileSet)
        {
            tiles.push_back(kind);
            continue;
        }
        if (kind != TileStored)
            return fail(ErrInvalidFormat);
        // The unique_ptr frees the block if its bytes fail to read; the table word takes ownership
        // only after success.
        std::unique_ptr<uint32_t[]> block(new uint32_t[32]);
        if (const char* err = stream.Persist(block.get(), TileBytes))
            return fail(err);
        tiles.push_back(reinterpret_cast<uintptr_t>(block.release()));
    }
    FreeTiles();
    m_tiles.swap(tiles);
    m_width = width;
    m_height = height;
    m_tilesX = tilesX;
    m_tilesY = tilesY;
    return nullptr;
}

} // namespace YOK

namespace ZEK
{

void RegisterBlockBitGrid()
{
    // The creator uses the default constructor, leaving an empty table for Persist to fill.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(BlockBitGrid::PersistID,
                                                    []() -> YOK::IPersistent* { return new BlockBitGrid; });
}

} // namespace ZEK
