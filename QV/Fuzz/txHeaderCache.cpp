// Loads a header cache pair from arbitrary bytes: a u32 table size, the name table, then the companion.
// Nothing may crash, overflow or read past either part.
#include "txDDSHeaderManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t tableSize;
    std::memcpy(&tableSize, data, 4);
    if (tableSize > size - 4)
        return 0;
    // Copies of exactly the stated lengths, so a read past either shows.
    std::vector<uint8_t> table(data + 4, data + 4 + tableSize);
    std::vector<uint8_t> companion(data + 4 + tableSize, data + size);
    QV::CDDSHeaderManager headers("");
    headers.LoadHeaderCache(table.data(), uint32_t(table.size()), companion.data(), companion.size(), "fuzz.hdrbin");
    return 0;
}
