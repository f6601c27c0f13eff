// The saved block grid ('tbgr') read from arbitrary bytes; what reads back must write and read again unchanged.

#include "BlockBitGrid.h"

#include "blkMemBlock.h"
#include "psStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Reads the grid from the block through a read-mode persist stream. A non-null result is an error
// text.
const char* Read(ZEK::BlockBitGrid& g, YOK::RCPtr<YOK::IBlock> block)
{
    YOK::RCPtr<YOK::IPersistStream> ps = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    return g.Persist(*ps);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 1 MiB return at once.
    if (size > (1u << 20))
        return 0;
    ZEK::BlockBitGrid grid;
    // Bytes that do not read as a grid end the run quietly. Only grids that load go on to the
    // round trip.
    if (Read(grid, YOK::RCPtr<YOK::IBlock>(new YOK::CStaticMemBlock(data, uint32_t(size)))) != nullptr)
        return 0;
    // Compaction and a line write change the grid before it is saved, so the round trip also
    // covers tiles altered after reading.
    for (size_t i = 0; i < grid.GetTileCount(); ++i)
        grid.CompactTile(unsigned(i));
    grid.WriteLine(true, 3, 40, 1);
    (void)grid.GetBit(grid.GetWidth() - 1, grid.GetHeight() - 1);

    YOK::RCPtr<YOK::IBlock> saved = YOK::CreateDynamicMemBlock(256);
    {
        YOK::RCPtr<YOK::IPersistStream> ps = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, saved, false);
        if (grid.Persist(*ps) != nullptr)
            std::abort();
    }
    ZEK::BlockBitGrid back;
    if (Read(back, saved) != nullptr || back.GetTileCount() != grid.GetTileCount())
        std::abort();
    for (size_t i = 0; i < grid.GetTileCount(); ++i)
    {
        if (back.GetTileKind(i) != grid.GetTileKind(i))
            std::abort();
        // The 128 bytes of bits are compared only for tiles that have bit storage. Any mismatch
        // aborts, which the fuzzer reports as a failure.
        if (grid.GetTileBits(i) && std::memcmp(back.GetTileBits(i), grid.GetTileBits(i), 128) != 0)
            std::abort();
    }
    return 0;
}
