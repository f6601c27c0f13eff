#pragma once

// The block grid of terrain flattening: one bit per height-grid point, in tiles of 32 x 32 cells. A tile that
// holds one value throughout costs one word (0 all clear, 1 all set); a mixed tile owns a block of 32 row
// words, bit c of word r holding column c. Persisted as class 'tbgr'.

#include "dtHierarchicalBitGrid.h"

#include <cstdint>
#include <vector>

namespace YOK
{

template <> class HierarchicalBitGrid<32u, 0x74626772u> : public IPersistent
{
  public:
    enum TileKind : uint32_t
    {
        TileClear = 0,
        TileSet = 1,
        TileStored = 2,
    };
    static constexpr unsigned TileSize = 32;
    static constexpr uint32_t TileBytes = TileSize * sizeof(uint32_t);
    static constexpr uint32_t PersistID = 0x74626772u; // 'tbgr'

    // No tile table: what the persist factory makes before Persist fills it.
    HierarchicalBitGrid() = default;
    // Tiles cover the size, the last ones partly.
    HierarchicalBitGrid(unsigned width, unsigned height, bool fill);
    ~HierarchicalBitGrid() override;
    HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
    HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;

    // Cells outside the tiles read clear and ignore writes.
    bool GetBit(unsigned x, unsigned y) const;
    // Cells x0..x1 (both included) of row y.
    void WriteLine(bool set, unsigned x0, unsigned x1, unsigned y);
    // Cells x0..x1 of row y within the tile holding x0 (at most to that tile's end).
    void WriteLineInTile(bool set, unsigned x0, unsigned x1, unsigned y);
    // A stored tile whose words are all 0 or all ones becomes uniform again.
    void CompactTile(unsigned index);

    const char* Persist(IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }

    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    unsigned GetTilesPerRow() const { return m_tilesX; }
    unsigned GetTileRows() const { return m_tilesY; }
    size_t GetTileCount() const { return m_tiles.size(); }
    TileKind GetTileKind(size_t tile) const;
    // The row words of a stored tile, else null.
    const uint32_t* GetTileBits(size_t tile) const;

  private:
    // The tile holding (x, y) as a block when it must change to reach set; null when it is already uniform so.
    uint32_t* BlockFor(bool set, unsigned x, unsigned y);
    void FreeTiles();

    // 0, 1 or the address of 32 row words (new[]).
    std::vector<uintptr_t> m_tiles;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_tilesX = 0;
    unsigned m_tilesY = 0;
};

} // namespace YOK

namespace ZEK
{

using BlockBitGrid = YOK::HierarchicalBitGrid<32u, 0x74626772u>;

// Registers the creator of 'tbgr' with the persist factory.
void RegisterBlockBitGrid();

} // namespace ZEK
