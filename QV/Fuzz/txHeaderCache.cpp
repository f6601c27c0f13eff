// Loads a header cache pair from arbitrary bytes: a u32 table size, the name table, then the companion.
// Nothing may crash, overflow or read past either part; a refused pair adds nothing.
#include "txDDSHeaderManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    const char* error = headers.LoadHeaderCache(table.data(), uint32_t(table.size()), companion.data(),
                                                companion.size(), "fuzz.hdrbin");
    // A refused pair adds nothing; an accepted one adds at most one record per head, entries naming a head past
    // the companion's being skipped.
    const size_t heads = companion.size() >= 8 ? (companion.size() - 8) / 128 : 0;
    if (error != nullptr ? headers.GetCount() != 0 : headers.GetCount() > heads)
        std::abort();
    return 0;
}
