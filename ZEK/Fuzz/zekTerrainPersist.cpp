// Reads fuzz input as a terrain in a saved game, then queries and saves what was read.
#include "blkMemBlock.h"
#include "zekTerrain.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    auto stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    ZEK::Terrain terrain;
    if (terrain.Persist(*stream) != nullptr)
        return 0;
    terrain.GetSurfaceHeight(YOK::Point(terrain.GetSizeX() / 2, terrain.GetSizeY() / 2));
    terrain.IsPassable(YOK::Point(100, 100), 0);
    terrain.HashGrids();
    auto out = YOK::CreateDynamicMemBlock(65536);
    auto writer = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, out, false);
    terrain.Persist(*writer);
    return 0;
}
