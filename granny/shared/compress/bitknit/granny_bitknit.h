// BitKnit section decoder: LZ77 coded with two interleaved rANS states over adaptive frequency tables.
#pragma once

#include "granny_types.h"

namespace granny
{

const uint32 BitKnitMagic = 0x75B1;
const uint32 BitKnitScaleBits = 15;
const uint32 BitKnitStateBottom = 0x10000;
const uint64 BitKnitBlockSize = 65536;

// Adaptive table by deferred summation: cum(0..N) over 32768, adapted every 1024 symbols.
struct bitknit_model
{
    uint32 Symbols;
    uint32 Extra;
    uint32 Countdown;
    uint16 Cum[301];
    uint16 Pending[300];
};

void BitKnitCommandModelInit(bitknit_model& model);
void BitKnitOffsetKindModelInit(bitknit_model& model);
void BitKnitOffsetBitsModelInit(bitknit_model& model);
// The symbol whose interval holds `slot` (below 32768).
uint32 BitKnitModelFind(const bitknit_model& model, uint32 slot);
// Counts a decoded symbol and adapts the table when the countdown runs out.
void BitKnitModelAdapt(bitknit_model& model, uint32 symbol);

// Decodes one stream into exactly `destSize` bytes; 0 on success with the bytes used in `consumed`, -1 when
// the stream is invalid or ends early.
int BitKnit_DecompressChunk(void* dest, uint64 destSize, const char* source, uint64 sourceSize,
                            uint64* consumed);

bool BitKnitDecompress(uint64 storedSize, const void* source, uint64 first16, uint64 first8,
                       uint64 expandedSize, void* dest);

} // namespace granny
