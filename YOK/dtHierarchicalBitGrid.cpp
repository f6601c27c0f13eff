/*
 * Holds a large bit field as a table of square tiles of T by T bits. Each table word is either a
 * marker for an all-clear or all-set tile, or a pointer to T row words owned by the grid. Each row
 * is one 64-bit word, so the code serves T up to 64. Writes expand a marker tile into stored rows
 * only when they change it. Compact folds uniform stored tiles back to markers, and FreeTiles
 * releases the stored rows. Persist writes or reads the dimensions, then one kind per tile,
 * followed by the rows when stored.
 */
#include "dtHierarchicalBitGrid.h"

#include "crError.h"
#include "psFactory.h"

#include <cstring>
#include <memory>

namespace YOK
{

namespace
{

constexpr uint64_t AllOnes = ~uint64_t{0};

// Bits lo..hi (inclusive, both below 64) of a row word.
uint64_t RangeMask(unsigned lo, unsigned hi)
{
    // hi of 63 is handled apart because shifting 1 by 64 bits is undefined.
    const uint64_t upTo = hi >= 63 ? AllOnes : ((uint64_t{1} << (hi + 1)) - 1);
    return upTo & (AllOnes << lo);
}

} // namespace

template <unsigned T, unsigned ID> HierarchicalBitGrid<T, ID>::HierarchicalBitGrid(unsigned w, unsigned h, bool fill)
    : m_width(w), m_height(h), m_tilesX(w / T), m_tilesY(h / T)
{
    m_tiles.assign(size_t(m_tilesX) * m_tilesY, fill ? TileSet : TileClear);
}

template <unsigned T, unsigned ID> HierarchicalBitGrid<T, ID>::~HierarchicalBitGrid()
{
    FreeTiles();
}

template <unsigned T, unsigned ID> void HierarchicalBitGrid<T, ID>::FreeTiles()
{
    for (uintptr_t& word : m_tiles)
    {
        // Any word above TileSet is treated as a pointer to T rows.
        if (word > TileSet)
            delete[] reinterpret_cast<uint64_t*>(word);
        word = TileClear;
    }
}

template <unsigned T, unsigned ID> bool HierarchicalBitGrid<T, ID>::GetBit(unsigned x, unsigned y) const
{
    const unsigned tx = x / T, ty = y / T;
    if (tx >= m_tilesX || ty >= m_tilesY)
        return false;
    const uintptr_t word = m_tiles[size_t(ty) * m_tilesX + tx];
    if (word <= TileSet)
        return word == TileSet;
    // Row y % T of the tile, bit x % T of that row.
    return (reinterpret_cast<const uint64_t*>(word)[y % T] >> (x % T)) & 1;
}

template <unsigned T, unsigned ID> uint64_t* HierarchicalBitGrid<T, ID>::RowFor(bool value, unsigned x, unsigned y)
{
    const unsigned tx = x / T, ty = y / T;
    if (tx >= m_tilesX || ty >= m_tilesY)
        return nullptr;
    uintptr_t& word = m_tiles[size_t(ty) * m_tilesX + tx];
    if (word <= TileSet)
    {
        // A write that would not change a uniform tile returns null and leaves the marker in
        // place.
        if ((word == TileSet) == value)
            return nullptr;
        uint64_t* rows = new uint64_t[T];
        // The new rows start as the marker's fill, so expanding changes no bit.
        const uint64_t fill = word == TileSet ? AllOnes : 0;
        for (unsigned i = 0; i < T; ++i)
            rows[i] = fill;
        word = reinterpret_cast<uintptr_t>(rows);
    }
    return reinterpret_cast<uint64_t*>(word) + y % T;
}

template <unsigned T, unsigned ID> void HierarchicalBitGrid<T, ID>::SetBit(bool value, unsigned x, unsigned y)
{
    if (uint64_t* row = RowFor(value, x, y))
    {
        const uint64_t bit = uint64_t{1} << (x % T);
        *row = value ? (*row | bit) : (*row & ~bit);
    }
}

template <unsigned T, unsigned ID>
void HierarchicalBitGrid<T, ID>::WriteLineInTile(bool value, unsigned x0, unsigned x1, unsigned y)
{
    if (x1 < x0)
        return;
    const unsigned lo = x0 % T;
    // n is clipped at the tile's end. For x0 = 70, x1 = 200 and T = 64: lo is 6, n is min(131, 58)
    // = 58, and bits 6 to 63 are written.
    const unsigned n = x1 - x0 + 1 < T - lo ? x1 - x0 + 1 : T - lo;
    if (uint64_t* row = RowFor(value, x0, y))
    {
        const uint64_t mask = RangeMask(lo, lo + n - 1);
        *row = value ? (*row | mask) : (*row & ~mask);
    }
}

template <unsigned T, unsigned ID>
void HierarchicalBitGrid<T, ID>::WriteLine(bool value, unsigned x0, unsigned x1, unsigned y)
{
    if (x1 < x0)
        return;
    const uint64_t limit = uint64_t(m_tilesX) * T;
    if (x0 >= limit || y >= uint64_t(m_tilesY) * T)
        return;
    // The line is clipped to the last column covered by tiles.
    if (x1 >= limit)
        x1 = unsigned(limit - 1);
    if (x0 % T != 0)
    {
        // The end of x0's tile; x0 = 70 gives 127.
        const unsigned tileEnd = x0 - x0 % T + T - 1;
        WriteLineInTile(value, x0, x1 < tileEnd ? x1 : tileEnd, y);
        if (x1 <= tileEnd)
            return;
        x0 = tileEnd + 1;
    }
    while (uint64_t(x0) + T - 1 <= x1)
    {
        // Whole tiles take one full row word each, expanding a marker tile only when the value
        // differs.
        if (uint64_t* row = RowFor(value, x0, y))
            *row = value ? AllOnes : 0;
        x0 += T;
    }
    if (x0 <= x1)
        WriteLineInTile(value, x0, x1, y);
}

template <unsigned T, unsigned ID> void HierarchicalBitGrid<T, ID>::Fill(bool value)
{
    // FreeTiles releases the rows and leaves clear markers, which the loop then overwrites.
    FreeTiles();
    for (uintptr_t& word : m_tiles)
        word = value ? TileSet : TileClear;
}

template <unsigned T, unsigned ID> void HierarchicalBitGrid<T, ID>::Compact()
{
    for (uintptr_t& word : m_tiles)
    {
        if (word <= TileSet)
            continue;
        const uint64_t* rows = reinterpret_cast<const uint64_t*>(word);
        bool allClear = true, allSet = true;
        for (unsigned i = 0; i < T; ++i)
        {
            allClear = allClear && rows[i] == 0;
            allSet = allSet && rows[i] == AllOnes;
        }
        if (allClear || allSet)
        {
            delete[] rows;
            // A uniform stored tile becomes the matching marker, and its rows are freed.
            word = allSet ? TileSet : TileClear;
        }
    }
}

template <unsigned T, unsigned ID>
typename HierarchicalBitGrid<T, ID>::TileKind HierarchicalBitGrid<T, ID>::GetTileKind(size_t tile) const
{
    const uintptr_t word = m_tiles[tile];
    // The enum values of the two uniform kinds are the marker words themselves.
    return word <= TileSet ? TileKind(word) : TileStored;
}

template <unsigned T, unsigned ID> const uint64_t* HierarchicalBitGrid<T, ID>::GetTileBits(size_t tile) const
{
    const uintptr_t word = m_tiles[tile];
    return word <= TileSet ? nullptr : reinterpret_cast<const uint64_t*>(word);
}

template <unsigned T, unsigned ID> size_t HierarchicalBitGrid<T, ID>::GetStoredTileCount() const
{
    size_t n = 0;
    for (uintptr_t word : m_tiles)
        n += word > TileSet;
    return n;
}

template <unsigned T, unsigned ID> const char* HierarchicalBitGrid<T, ID>::Persist(IPersistStream& stream)
{
    // The fields are copied through locals so one call sequence serves both directions. When
    // reading, the locals receive the stream's values.
    unsigned width = m_width, height = m_height, tilesX = m_tilesX, tilesY = m_tilesY, tileSize = T;
    for (unsigned* v : {&width, &height, &tilesX, &tilesY, &tileSize})
        if (const char* err = stream.Persist(*v))
            return err;

    if (stream.GetDirection() == IPersistStream::PersistWrite)
    {
        for (uintptr_t word : m_tiles)
        {
            // The kind written is the marker value itself, or TileStored.
            unsigned kind = word <= TileSet ? unsigned(word) : TileStored;
            if (const char* err = stream.Persist(kind))
                return err;
            if (kind == TileStored)
                if (const char* err = stream.Persist(reinterpret_cast<void*>(word), TileBytes))
                    return err;
        }
        return nullptr;
    }

    // The table must follow from the size; it grows only as the stream delivers its tiles, and this grid keeps
    // what it held until the whole table has been read.
    if (tilesX != width / T || tilesY != height / T)
        return ErrInvalidFormat;
    // The count is 64-bit so the product cannot overflow.
    const uint64_t count = uint64_t(tilesX) * tilesY;
    std::vector<uintptr_t> tiles;
    // On a failed read, only the rows read so far are freed; the grid keeps its old contents.
    auto discard = [&tiles] {
        for (uintptr_t word : tiles)
            if (word > TileSet)
                delete[] reinterpret_cast<uint64_t*>(word);
    };
    for (uint64_t i = 0; i < count; ++i)
    {
        unsigned kind = 0;
        if (const char* err = stream.Persist(kind))
        {
            discard();
            return err;
        }
        // Any kind other than the two markers is read as a stored tile with rows following.
        if (kind == TileClear || kind == TileSet)
        {
            tiles.push_back(kind);
            continue;
        }
        // The unique_ptr frees the rows if their read fails.
        std::unique_ptr<uint64_t[]> rows(new uint64_t[T]);
        if (const char* err = stream.Persist(rows.get(), TileBytes))
        {
            discard();
            return err;
        }
        tiles.push_back(reinterpret_cast<uintptr_t>(rows.release()));
    }
    // The old tiles are released only after the whole table has been read.
    FreeTiles();
    m_tiles.swap(tiles);
    m_width = width;
    m_height = height;
    m_tilesX = tilesX;
    m_tilesY = tilesY;
    return nullptr;
}

// This explicit instantiation provides the member definitions of this file. Its ID is the same
// number the factory registration below uses.
template class HierarchicalBitGrid<64u, 1953654642u>;

void RegisterTerrainBitGrid()
{
    // The factory can then create a TerrainBitGrid for that type number.
    Persist::GetFactory()->RegisterCreatorFunc(1953654642u, []() -> IPersistent* { return new TerrainBitGrid; });
}

} // namespace YOK
