#pragma once

#include <cstdint>

// Decoding of BC7 blocks: 16 bytes for 4 x 4 pixels of 8-bit RGBA.
namespace Vodir3DBC7Decoder
{
// Decodes one block into 16 pixels, R, G, B, A each, row by row. A block of the reserved mode (no mode bit in
// its first byte) decodes to transparent black.
void DecodeBlock(const uint8_t block[16], uint8_t rgba[64]);

// Partition tables, exposed for their consistency check: the subset (0 to 2) of `pixel` in partition `partition`
// of the `subsets`-subset shapes, and the anchor pixel of subset `subset` (1 or 2).
unsigned PartitionSubset(unsigned subsets, unsigned partition, unsigned pixel);
unsigned AnchorPixel(unsigned subsets, unsigned partition, unsigned subset);
} // namespace Vodir3DBC7Decoder
