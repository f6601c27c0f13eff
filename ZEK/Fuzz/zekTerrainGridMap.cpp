// Reads fuzz input as a grid map file (raw or LZIS) into a 129 x 129 water map, with and without resampling.
#include "blkMemBlock.h"
#include "zekTerrain.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    std::vector<unsigned short> map(129 * 129);
    bool resampled = false;
    ZEK::Terrain::LoadGridMapBlock(block, int(map.size() * 2), map.data(), 1, 129, 129, resampled);
    ZEK::Terrain::LoadGridMapBlock(block, int(map.size() * 2), map.data(), 0, 0, 0, resampled);
    // A narrow target stresses the aspect of the source.
    std::vector<unsigned short> strip(200 * 2);
    ZEK::Terrain::LoadGridMapBlock(block, int(strip.size() * 2), strip.data(), 1, 200, 2, resampled);
    return 0;
}
