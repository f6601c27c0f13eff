// Parses a DDS head from arbitrary bytes and sizes the levels it describes. Nothing may crash or overflow.
#include "txDDSHeaderManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::DDSHeader header;
    if (!QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(data, (unsigned long)size, &header))
        return 0;
    uint64_t total = 0;
    uint32_t w = header.width;
    uint32_t h = header.height;
    for (uint32_t level = 0; level < header.mipCount && level < 32 && w != 0; ++level, w /= 2, h = h > 1 ? h / 2 : 1)
        total += QV::DDS::LevelSize(header.format, w, h);
    return total == 1 ? 1 : 0;
}
