// Reads fuzz input as a bit grid file of a 17 x 17 terrain's pass size (64 x 64) and touches every cell.
#include "blkMemBlock.h"
#include "zekTerrain.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    ZEK::Terrain::HierarchicalBitGrid* slot = nullptr;
    if (ZEK::Terrain::ReadBitGridBlock(block, slot, 64, 64) == nullptr && slot != nullptr)
    {
        unsigned set = 0;
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x)
                set += slot->GetBit(x, y);
        slot->WriteLine(set % 2 == 0, 3, 60, 5);
        slot->Compact();
    }
    delete slot;
    return 0;
}
