// Feeds raw bytes to each section decoder. The first byte picks the decoder and the byte order, the next six
// give the three part ends; the rest is the stored stream. Output goes to a block of exactly the expanded
// size, so any write or read outside it is caught; the source has only the padding the reader gives.
#include <stdlib.h>
#include <string.h>

#include "GrannyFuzzSupport.h"
#include "granny_bitknit.h"
#include "granny_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    granny::SetAllocator(granny_fuzz::CappedAllocate, granny::BasicTrackedDeallocate);
    int type = (data[0] & 3) + 1; // 4 is an unknown type
    bool reversed = (data[0] & 4) != 0;
    uint32_t ends[3];
    for (int i = 0; i < 3; ++i)
        ends[i] = uint32_t(data[1 + 2 * i]) | uint32_t(data[2 + 2 * i]) << 8;
    uint32_t first16 = ends[0], first8 = ends[0] + ends[1], expanded = ends[0] + ends[1] + ends[2];
    size_t stored = size - 7;
    uint8_t* source = static_cast<uint8_t*>(malloc(stored + 4));
    memcpy(source, data + 7, stored);
    uint8_t* dest = static_cast<uint8_t*>(malloc(expanded ? expanded : 1));
    granny::DecompressData(granny::compression_type(type), reversed, int(stored), source, int(first16),
                           int(first8), int(expanded), dest);
    // The chunk decoder on its own, over the unpadded bytes.
    uint64_t consumed = 0;
    if (granny::BitKnit_DecompressChunk(dest, expanded, reinterpret_cast<const char*>(data + 7), stored,
                                        &consumed) == 0 &&
        consumed > stored)
        __builtin_trap();
    free(dest);
    free(source);
    return 0;
}
