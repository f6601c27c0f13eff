#pragma once

// A width x height grid of bits kept in square tiles. A tile that holds one value throughout costs one word
// (0 all clear, 1 all set); only mixed tiles own storage, one 64-bit word per row. Persisted as an object
// (class id = PersistID): width, height, tilesX, tilesY, tile size, then per tile its kind and, for a stored
// tile, its rows.

#include "psStream.h"

#include <cstdint>
#include <vector>

namespace YOK
{

template <unsigned TileSize, unsigned PersistID> class HierarchicalBitGrid : public IPersistent
{
    static_assert(TileSize == 64, "a tile row is one 64-bit word");

  public:
    enum TileKind : uint32_t
    {
        TileClear = 0,
        TileSet = 1,
        TileStored = 2,
    };
    static constexpr uint32_t TileBytes = TileSize * TileSize / 8;

    // No tile table: what the persist factory makes before Persist fills it.
    HierarchicalBitGrid() = default;
    // Whole tiles only: width / TileSize by height / TileSize.
    HierarchicalBitGrid(unsigned width, unsigned height, bool fill);
    ~HierarchicalBitGrid() override;
    HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
    HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;

    // Cells outside the tiles read clear and ignore writes.
    bool GetBit(unsigned x, unsigned y) const;
    void SetBit(bool value, unsigned x, unsigned y);
    // Bits x0..x1 of row y (x0 <= x1), whole row words at once.
    void WriteLine(bool value, unsigned x0, unsigned x1, unsigned y);
    // Bits x0..min(x1, end of x0's tile) of row y.
    void WriteLineInTile(bool value, unsigned x0, unsigned x1, unsigned y);
    // Every tile uniform, storage freed.
    void Fill(bool value);
    // Stored tiles that hold one value throughout become uniform again.
    void Compact();

    const char* Persist(IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }

    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    unsigned GetTilesX() const { return m_tilesX; }
    unsigned GetTilesY() const { return m_tilesY; }
    size_t GetTileCount() const { return m_tiles.size(); }
    TileKind GetTileKind(size_t tile) const;
    // The rows of a stored tile, else null.
    const uint64_t* GetTileBits(size_t tile) const;
    size_t GetStoredTileCount() const;

  private:
    // The row words of the tile holding (x, y), made stored when it holds !value; null when nothing need change.
    uint64_t* RowFor(bool value, unsigned x, unsigned y);
    void FreeTiles();

    // 0, 1 or the address of TileSize row words (new[]).
    std::vector<uintptr_t> m_tiles;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_tilesX = 0;
    unsigned m_tilesY = 0;
};

// The passability grid of the terrain: 64-cell tiles, class id 'trgr'.
using TerrainBitGrid = HierarchicalBitGrid<64u, 1953654642u>;

// Registers the creator of 'trgr' with the persist factory.
void RegisterTerrainBitGrid();

} // namespace YOK
