#pragma once

#include <cstdint>

// Decoding of BC6H blocks: 16 bytes for 4 x 4 pixels of half-float RGB, unsigned or signed.
namespace Vodir3DBC6HDecoder
{
// Decodes one block into 16 pixels of three half floats (R, G, B), row by row. A block of a reserved mode
// decodes to zero in every channel.
void DecodeBlock(const uint8_t block[16], bool isSigned, uint16_t rgb[48]);

// The bit layout of mode `mode` (1 to 14), exposed for its consistency check: the number of bits the layout gives
// endpoint component `field` (endpoint * 3 + channel, 0 to 11; 12 is the shape), and whether every bit of each
// component is placed exactly once and the layout with its mode bits and indices fills exactly 128 bits.
unsigned FieldBits(unsigned mode, unsigned field);
bool IsLayoutConsistent(unsigned mode);

// The mode's precision: endpoint bits and the delta bits of red, green and blue (equal to the endpoint bits
// for modes without transformed endpoints); 0 for a mode outside 1 to 14.
unsigned EndpointBits(unsigned mode);
unsigned DeltaBits(unsigned mode, unsigned channel);
} // namespace Vodir3DBC6HDecoder
