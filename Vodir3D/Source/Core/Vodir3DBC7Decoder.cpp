/*
 * Decodes BC7 blocks by reading their 128 bits lowest first. The lowest set bit of the first byte
 * picks one of eight entries in kModes, and that entry fixes how many bits follow for the
 * partition, rotation, index selector, endpoints, p-bits and indices. Endpoints are widened by
 * their p-bits and scaled to 8 bits with Expand. Each pixel then interpolates between the two
 * endpoints of its subset, with a weight out of 64 chosen by its index. The partition and anchor
 * tables decide each pixel's subset and which indices are read one bit shorter; PartitionSubset
 * and AnchorPixel expose the same tables for outside checks.
 */
#include "Core/Vodir3DBC7Decoder.h"

#include <cstring>
#include <utility>

namespace Vodir3DBC7Decoder
{
namespace
{
// Bit i: subset of pixel i in the two-subset shapes.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// Bits 2i and 2i + 1: subset of pixel i in the three-subset shapes.
constexpr uint32_t kPartitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254};

// Pixel whose index is stored one bit short for subset 1 of each two-subset shape, indexed by
// partition; pixel 0 is short in every shape.
constexpr uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                  15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
// Short-index pixels of subsets 1 and 2 of the three-subset shapes, indexed by partition; IsAnchor
// checks both tables.
constexpr uint8_t kAnchor3Second[64] = {3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                        3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                        8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                        3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr uint8_t kAnchor3Third[64] = {15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                       15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                       15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                       15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices: index 0 gives the first endpoint
// and the last index gives the second.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Per-mode bit counts in stream order: subsets per block; partition, rotation and selector fields;
// per-channel colour and alpha endpoint bits; one p-bit per endpoint or one per subset; primary
// and secondary index widths. A zero count means the field is absent.
struct Mode
{
    uint8_t subsets, partitionBits, rotationBits, selectorBits, colorBits, alphaBits, endpointPBits, sharedPBits,
        indexBits, secondaryIndexBits;
};
// Indexed by the position of the lowest set bit of the first byte. For example, entry 1 has two
// subsets, 6-bit colour endpoints plus one p-bit shared per subset, and 3-bit indices.
constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

// Reads the block's bits from the lowest bit of its first byte on.
class BitReader
{
  public:
    // Copies the block, so the reader holds its own bytes.
    explicit BitReader(const uint8_t* block) { std::memcpy(mBytes, block, 16); }
    // Returns count bits, the first one read landing in bit 0; bits past the 128th read as zero
    // while the position still advances.
    unsigned Read(unsigned count)
    {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++mPosition)
            if (mPosition < 128)
                value |= unsigned(mBytes[mPosition >> 3] >> (mPosition & 7) & 1) << i;
        return value;
    }

  private:
    uint8_t mBytes[16];
    unsigned mPosition = 0;
};

// Any width other than 2 or 3 gets the 4-bit table.
const uint8_t* WeightsFor(unsigned bits)
{
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Rounds to nearest: e0 0, e1 255 and weight 21 give (5355 + 32) >> 6 = 84.
uint8_t Interpolate(unsigned e0, unsigned e1, unsigned weight)
{
    return uint8_t(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

// Scales a value of the given width to 8 bits by repeating its top bits in the low ones, so all
// ones maps to 255. The 5-bit value 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132; an
// 8-bit value passes unchanged.
uint8_t Expand(unsigned value, unsigned bits)
{
    value <<= 8 - bits;
    return uint8_t(value | value >> bits);
}

// True for pixels whose index is one bit shorter: pixel 0 always, plus the anchor of each further
// subset; one-subset modes have only pixel 0.
bool IsAnchor(unsigned subsets, unsigned partition, unsigned pixel)
{
    if (pixel == 0)
        return true;
    if (subsets == 2)
        return pixel == kAnchor2[partition];
    if (subsets == 3)
        return pixel == kAnchor3Second[partition] || pixel == kAnchor3Third[partition];
    return false;
}
} // namespace

unsigned PartitionSubset(unsigned subsets, unsigned partition, unsigned pixel)
{
    // Masking keeps out-of-range arguments inside the tables.
    partition &= 63, pixel &= 15;
    if (subsets == 2)
        return kPartitions2[partition] >> pixel & 1;
    if (subsets == 3)
        return kPartitions3[partition] >> (2 * pixel) & 3;
    // A subset count other than 2 or 3 puts every pixel in subset 0.
    return 0;
}

unsigned AnchorPixel(unsigned subsets, unsigned partition, unsigned subset)
{
    partition &= 63;
    if (subset == 0)
        return 0;
    if (subsets == 2)
        return kAnchor2[partition];
    // Any subset count other than 2 uses the three-subset tables.
    return subset == 1 ? kAnchor3Second[partition] : kAnchor3Third[partition];
}

void DecodeBlock(const uint8_t block[16], uint8_t rgba[64])
{
    // The mode is the position of the lowest set bit of the first byte, so 0x04 gives mode 2; a
    // zero byte is the reserved mode.
    unsigned modeIndex = 0;
    while (modeIndex < 8 && (block[0] >> modeIndex & 1) == 0)
        ++modeIndex;
    if (modeIndex == 8)
    {
        std::memset(rgba, 0, 64);
        return;
    }
    const Mode& mode = kModes[modeIndex];
    BitReader bits(block);
    // Skips the mode field: mode k is k zero bits followed by a one.
    bits.Read(modeIndex + 1);
    const unsigned partition = bits.Read(mode.partitionBits);
    const unsigned rotation = bits.Read(mode.rotationBits);
    const unsigned selector = bits.Read(mode.selectorBits);

    // endpoints[subset * 2 + end][channel]
    unsigned endpoints[6][4] = {};
    // Endpoint components are stored channel by channel: every endpoint's red first, then green,
    // then blue, then alpha.
    const unsigned count = mode.subsets * 2u;
    for (unsigned channel = 0; channel < 3; ++channel)
        for (unsigned e = 0; e < count; ++e)
            endpoints[e][channel] = bits.Read(mode.colorBits);
    // Modes without alpha get 255 at both ends, which stays unexpanded, so every pixel's alpha
    // interpolates to 255.
    for (unsigned e = 0; e < count; ++e)
        endpoints[e][3] = mode.alphaBits != 0 ? bits.Read(mode.alphaBits) : 255;

    unsigned colorBits = mode.colorBits, alphaBits = mode.alphaBits;
    // A p-bit becomes a new lowest bit of each component. Per-endpoint p-bits come one per
    // endpoint, while shared ones are read once per subset and used for both of its ends.
    if (mode.endpointPBits != 0 || mode.sharedPBits != 0)
    {
        unsigned pbits[6] = {};
        if (mode.endpointPBits != 0)
            for (unsigned e = 0; e < count; ++e)
                pbits[e] = bits.Read(1);
        else
            for (unsigned s = 0; s < mode.subsets; ++s)
                pbits[2 * s] = pbits[2 * s + 1] = bits.Read(1);
        for (unsigned e = 0; e < count; ++e)
            for (unsigned channel = 0; channel < 4; ++channel)
                if (channel < 3 || mode.alphaBits != 0)
                    endpoints[e][channel] = endpoints[e][channel] << 1 | pbits[e];
        // The widths now include the p-bit, so a 6-bit colour with a shared p-bit expands from 7
        // bits.
        ++colorBits;
        if (alphaBits != 0)
            ++alphaBits;
    }
    for (unsigned e = 0; e < count; ++e)
    {
        for (unsigned channel = 0; channel < 3; ++channel)
            endpoints[e][channel] = Expand(endpoints[e][channel], colorBits);
        if (alphaBits != 0)
            endpoints[e][3] = Expand(endpoints[e][3], alphaBits);
    }

    unsigned indices[16] = {}, secondary[16] = {};
    // Indices follow in pixel order; anchor pixels carry one bit fewer, so their top bit is
    // implicitly zero.
    for (unsigned pixel = 0; pixel < 16; ++pixel)
        indices[pixel] = bits.Read(mode.indexBits - (IsAnchor(mode.subsets, partition, pixel) ? 1 : 0));
    // Modes with two index sets read a second set, in which only pixel 0 is short.
    if (mode.secondaryIndexBits != 0)
        for (unsigned pixel = 0; pixel < 16; ++pixel)
            secondary[pixel] = bits.Read(mode.secondaryIndexBits - (pixel == 0 ? 1 : 0));

    for (unsigned pixel = 0; pixel < 16; ++pixel)
    {
        const unsigned subset = PartitionSubset(mode.subsets, partition, pixel);
        const unsigned* e0 = endpoints[2 * subset];
        const unsigned* e1 = endpoints[2 * subset + 1];
        uint8_t* out = rgba + pixel * 4;
        unsigned colorIndex = indices[pixel], colorIndexBits = mode.indexBits;
        unsigned alphaIndex = indices[pixel], alphaIndexBits = mode.indexBits;
        // With one index set, the primary index drives colour and alpha alike. With a secondary
        // set, that set drives alpha, unless a non-zero selector swaps the two sets along with
        // their widths.
        if (mode.secondaryIndexBits != 0)
        {
            alphaIndex = secondary[pixel], alphaIndexBits = mode.secondaryIndexBits;
            if (selector != 0)
                std::swap(colorIndex, alphaIndex), std::swap(colorIndexBits, alphaIndexBits);
        }
        const uint8_t* colorWeights = WeightsFor(colorIndexBits);
        for (unsigned channel = 0; channel < 3; ++channel)
            out[channel] = Interpolate(e0[channel], e1[channel], colorWeights[colorIndex]);
        out[3] = Interpolate(e0[3], e1[3], WeightsFor(alphaIndexBits)[alphaIndex]);
        // Rotation 1, 2 or 3 swaps alpha with red, green or blue after interpolation.
        if (rotation != 0)
            std::swap(out[3], out[rotation - 1]);
    }
}
} // namespace Vodir3DBC7Decoder
