/*
 * Decodes one 16-byte BC6H block into 16 RGB pixels of half-float bits. ModeOf reads the mode from
 * the first bits, and that mode's Segment list scatters the header bits into endpoint fields. In
 * transformed modes, sign-extended deltas are added to the base endpoint and wrapped to its
 * precision. All endpoints are then unquantized to a 16-bit range, and each pixel's index picks a
 * weight between its region's two endpoints. Two-region modes take their partition and anchor from
 * the BC7 decoder's tables. FieldBits, IsLayoutConsistent, EndpointBits and DeltaBits expose the
 * mode tables for checking.
 */
#include "Core/Vodir3DBC6HDecoder.h"

#include "Core/Vodir3DBC7Decoder.h"

#include <cstring>
#include <span>

namespace Vodir3DBC6HDecoder
{
namespace
{
// Endpoint components: endpoint (w, x, y, z) * 3 + channel (r, g, b); the shape index last.
enum Field : uint8_t
{
    RW,
    GW,
    BW,
    RX,
    GX,
    BX,
    RY,
    GY,
    BY,
    RZ,
    GZ,
    BZ,
    // The shape field, five bits long, is present only in two-region layouts.
    D,
    // Sizes the per-field arrays, and IsLayoutConsistent rejects any field index at or above it.
    FieldCount
};

// Bits `from` to `to` of a field, inclusive, read in that order (a run from high to low is stored reversed).
struct Segment
{
    // `field` holds a Field value. A segment such as {RW, 11, 10} reads bit 11 first and then bit
    // 10.
    uint8_t field, from, to;
};

// The header after the mode bits, in block order.
constexpr Segment kLayout1[] = {{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9},
                                {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3},
                                {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4},
                                {BZ, 3, 3}, {D, 0, 4}};
// A field may be split across many segments. In this layout BZ is read as bits 0, 1, 2, 3, 5 and
// then 4, at separate places in the header.
constexpr Segment kLayout2[] = {{GY, 5, 5}, {GZ, 4, 4}, {GZ, 5, 5}, {RW, 0, 6}, {BZ, 0, 0}, {BZ, 1, 1},
                                {BY, 4, 4}, {GW, 0, 6}, {BY, 5, 5}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 6},
                                {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5},
                                {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}};
constexpr Segment kLayout3[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9},   {RX, 0, 4}, {RW, 10, 10}, {GY, 0, 3},
                                {GX, 0, 3}, {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 3},   {BW, 10, 10},
                                {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},   {BZ, 2, 2}, {RZ, 0, 4},   {BZ, 3, 3},
                                {D, 0, 4}};
constexpr Segment kLayout4[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3},   {RW, 10, 10}, {GZ, 4, 4},
                                {GY, 0, 3}, {GX, 0, 4}, {GW, 10, 10}, {GZ, 0, 3}, {BX, 0, 3},   {BW, 10, 10},
                                {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 3},   {BZ, 0, 0}, {BZ, 2, 2},   {RZ, 0, 3},
                                {GY, 4, 4}, {BZ, 3, 3}, {D, 0, 4}};
constexpr Segment kLayout5[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9},   {RX, 0, 3}, {RW, 10, 10}, {BY, 4, 4},
                                {GY, 0, 3}, {GX, 0, 3}, {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3},   {BX, 0, 4},
                                {BW, 10, 10}, {BY, 0, 3}, {RY, 0, 3}, {BZ, 1, 1}, {BZ, 2, 2},   {RZ, 0, 3},
                                {BZ, 4, 4}, {BZ, 3, 3}, {D, 0, 4}};
constexpr Segment kLayout6[] = {{RW, 0, 8}, {BY, 4, 4}, {GW, 0, 8}, {GY, 4, 4}, {BW, 0, 8}, {BZ, 4, 4},
                                {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3},
                                {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4},
                                {BZ, 3, 3}, {D, 0, 4}};
constexpr Segment kLayout7[] = {{RW, 0, 7}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 0, 7}, {BZ, 2, 2}, {GY, 4, 4},
                                {BW, 0, 7}, {BZ, 3, 3}, {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 4},
                                {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 5},
                                {RZ, 0, 5}, {D, 0, 4}};
constexpr Segment kLayout8[] = {{RW, 0, 7}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 0, 7}, {GY, 5, 5}, {GY, 4, 4},
                                {BW, 0, 7}, {GZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3},
                                {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
                                {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}};
constexpr Segment kLayout9[] = {{RW, 0, 7}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 7}, {BY, 5, 5}, {GY, 4, 4},
                                {BW, 0, 7}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3},
                                {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 4},
                                {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}};
constexpr Segment kLayout10[] = {{RW, 0, 5}, {GZ, 4, 4}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 5},
                                 {GY, 5, 5}, {BY, 5, 5}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 5}, {GZ, 5, 5},
                                 {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5},
                                 {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}};
// Six segments make this a one-region layout. Its second endpoint is stored in full at 10 bits,
// matching the untransformed mode that uses it.
constexpr Segment kLayout11[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 9}, {GX, 0, 9}, {BX, 0, 9}};
constexpr Segment kLayout12[] = {{RW, 0, 9},   {GW, 0, 9}, {BW, 0, 9},   {RX, 0, 8}, {RW, 10, 10},
                                 {GX, 0, 8},   {GW, 10, 10}, {BX, 0, 8}, {BW, 10, 10}};
constexpr Segment kLayout13[] = {{RW, 0, 9},   {GW, 0, 9}, {BW, 0, 9},   {RX, 0, 7}, {RW, 11, 10},
                                 {GX, 0, 7},   {GW, 11, 10}, {BX, 0, 7}, {BW, 11, 10}};
// Bits 15 down to 10 are read high to low, and with the 10 low bits they give a 16-bit base
// endpoint.
constexpr Segment kLayout14[] = {{RW, 0, 9},   {GW, 0, 9}, {BW, 0, 9},   {RX, 0, 3}, {RW, 15, 10},
                                 {GX, 0, 3},   {GW, 15, 10}, {BX, 0, 3}, {BW, 15, 10}};

struct Mode
{
    // The number of bits skipped before the layout: 2 for modes 1 and 2, 5 for every other mode.
    uint8_t modeBits;
    // When true, the endpoints after the base are deltas from it. When false, each endpoint is
    // stored at full precision.
    bool transformed;
    // The precision of every endpoint after reconstruction, used for sign extension, wrapping and
    // unquantization.
    uint8_t endpointBits;
    uint8_t deltaBits[3];
    std::span<const Segment> layout;
    // Every two-region layout has at least 19 segments and every one-region layout at most 9, so
    // the length alone tells them apart.
    unsigned Regions() const { return layout.size() > 10 ? 2 : 1; }
};

// Modes 1 to 14 at 0 to 13.
constexpr Mode kModes[14] = {
    {2, true, 10, {5, 5, 5}, kLayout1},    {2, true, 7, {6, 6, 6}, kLayout2},    {5, true, 11, {5, 4, 4}, kLayout3},
    {5, true, 11, {4, 5, 4}, kLayout4},    {5, true, 11, {4, 4, 5}, kLayout5},   {5, true, 9, {5, 5, 5}, kLayout6},
    {5, true, 8, {6, 5, 5}, kLayout7},     {5, true, 8, {5, 6, 5}, kLayout8},    {5, true, 8, {5, 5, 6}, kLayout9},
    {5, false, 6, {6, 6, 6}, kLayout10},   {5, false, 10, {10, 10, 10}, kLayout11},
    {5, true, 11, {9, 9, 9}, kLayout12},   {5, true, 12, {8, 8, 8}, kLayout13},
    {5, true, 16, {4, 4, 4}, kLayout14}};

// Interpolation weights out of 64. The 3-bit set serves two-region blocks and the 4-bit set
// one-region blocks.
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Mode number (1 to 14) from the block's first bits; 0 for a reserved mode.
unsigned ModeOf(const uint8_t* block)
{
    // Low bits 0 or 1 select mode 1 or 2. Otherwise the low five bits decide; for example, 10
    // gives mode 5.
    const unsigned low = block[0] & 3;
    if (low < 2)
        return low + 1;
    switch (block[0] & 31)
    {
    case 2: return 3;
    case 6: return 4;
    case 10: return 5;
    case 14: return 6;
    case 18: return 7;
    case 22: return 8;
    case 26: return 9;
    case 30: return 10;
    case 3: return 11;
    case 7: return 12;
    case 11: return 13;
    case 15: return 14;
    // The four remaining patterns with low bits 3 (19, 23, 27 and 31) are reserved.
    default: return 0;
    }
}

class BitReader
{
  public:
    explicit BitReader(const uint8_t* block) : mBlock(block) {}
    // Bits are taken least significant first, both within a byte and within the result. Bits past
    // 127 read as zero, but the position still advances.
    unsigned Read(unsigned count)
    {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++mPosition)
            if (mPosition < 128)
                value |= unsigned(mBlock[mPosition >> 3] >> (mPosition & 7) & 1) << i;
        return value;
    }
    unsigned Position() const { return mPosition; }

  private:
    const uint8_t* mBlock;
    unsigned mPosition = 0;
};

// For example, SignExtend(0x1F, 5) gives sign 16, then 31 ^ 16 = 15, and 15 - 16 = -1. `bits` must
// be between 1 and 31.
int SignExtend(unsigned value, unsigned bits)
{
    const unsigned sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return int(value ^ sign) - int(sign);
}

// An endpoint component of `bits` bits to the 16-bit (unsigned) or 15-bit plus sign range.
int Unquantize(int value, unsigned bits, bool isSigned)
{
    if (!isSigned)
    {
        // Zero, and widths of 15 or 16 bits, pass through unchanged.
        if (bits >= 15 || value == 0)
            return value;
        if (value == int((1u << bits) - 1))
            return 0xFFFF;
        // Scales with rounding. For example, 10-bit 512 gives ((512 << 16) + 0x8000) >> 10 =
        // 32800.
        return int(((unsigned(value) << 16) + 0x8000) >> bits);
    }
    if (bits >= 16)
        return value < -0x7FFF ? -0x7FFF : value; // -0x8000 would scale to negative infinity
    const bool negative = value < 0;
    int magnitude = negative ? -value : value;
    if (magnitude == 0)
        return 0;
    // A magnitude at or above the largest positive value clamps to 0x7FFF. Otherwise it is scaled
    // with rounding; for example, 10-bit 256 gives ((256 << 15) + 0x4000) >> 9 = 16416.
    if (magnitude >= int((1u << (bits - 1)) - 1))
        magnitude = 0x7FFF;
    else
        magnitude = int(((unsigned(magnitude) << 15) + 0x4000) >> (bits - 1));
    return negative ? -magnitude : magnitude;
}

// An interpolated value to its half-float bits.
uint16_t FinishUnquantize(int value, bool isSigned)
{
    // Unsigned values scale by 31/64, so 0xFFFF becomes 31743 (0x7BFF). Signed magnitudes scale by
    // 31/32, so 0x7FFF also becomes 0x7BFF, and negatives set the half's sign bit.
    if (!isSigned)
        return uint16_t((value * 31) >> 6);
    if (value < 0)
        return uint16_t(0x8000 | (((-value) * 31) >> 5));
    return uint16_t((value * 31) >> 5);
}
} // namespace

unsigned FieldBits(unsigned mode, unsigned field)
{
    if (mode < 1 || mode > 14)
        return 0;
    unsigned bits = 0;
    // Adds up the length of every segment for the field. For example, mode 1's RW has one segment
    // of bits 0 to 9, giving 10.
    for (const Segment& s : kModes[mode - 1].layout)
        if (s.field == field)
            bits += (s.from <= s.to ? s.to - s.from : s.from - s.to) + 1u;
    return bits;
}

bool IsLayoutConsistent(unsigned mode)
{
    if (mode < 1 || mode > 14)
        return false;
    const Mode& m = kModes[mode - 1];
    uint32_t seen[FieldCount] = {};
    unsigned total = m.modeBits;
    for (const Segment& s : m.layout)
    {
        const int step = s.from <= s.to ? 1 : -1;
        for (int bit = s.from;; bit += step)
        {
            // Rejects an unknown field, a bit above 15, or a bit that an earlier segment already
            // supplied.
            if (s.field >= FieldCount || bit > 15 || (seen[s.field] >> bit & 1) != 0)
                return false;
            seen[s.field] |= 1u << bit;
            ++total;
            if (bit == s.to)
                break;
        }
    }
    const unsigned regions = m.Regions();
    // Each endpoint field must cover exactly bits 0 to want-1. The base (W) uses endpointBits,
    // later endpoints use the channel's deltaBits, and endpoints beyond the region count must have
    // no bits at all.
    for (unsigned field = 0; field < D; ++field)
    {
        const unsigned endpoint = field / 3, channel = field % 3;
        unsigned want = endpoint == 0 ? m.endpointBits : m.deltaBits[channel];
        if (endpoint >= regions * 2)
            want = 0;
        if (seen[field] != (1u << want) - 1)
            return false;
    }
    // The shape must be five bits in two-region modes and absent in one-region modes.
    if (seen[D] != (regions == 2 ? 31u : 0u))
        return false;
    // Every pixel index counts except each anchor's implied top bit: 16 × 3 - 2 = 46 for two
    // regions, 16 × 4 - 1 = 63 for one. For mode 1, 2 mode bits + 80 header bits + 46 = 128.
    const unsigned indexBits = regions == 2 ? 16 * 3 - 2 : 16 * 4 - 1;
    return total + indexBits == 128;
}

unsigned EndpointBits(unsigned mode) { return mode >= 1 && mode <= 14 ? kModes[mode - 1].endpointBits : 0; }

unsigned DeltaBits(unsigned mode, unsigned channel)
{
    return mode >= 1 && mode <= 14 && channel < 3 ? kModes[mode - 1].deltaBits[channel] : 0;
}

void DecodeBlock(const uint8_t block[16], bool isSigned, uint16_t rgb[48])
{
    const unsigned modeNumber = ModeOf(block);
    if (modeNumber == 0)
    {
        // A reserved mode decodes to all-zero pixels.
        std::memset(rgb, 0, 48 * sizeof(uint16_t));
        return;
    }
    const Mode& mode = kModes[modeNumber - 1];
    BitReader bits(block);
    bits.Read(mode.modeBits);
    unsigned fields[FieldCount] = {};
    for (const Segment& s : mode.layout)
    {
        const int step = s.from <= s.to ? 1 : -1;
        for (int bit = s.from;; bit += step)
        {
            // Each bit read is ORed into its field at `bit`, so a reversed segment fills the
            // higher bit first.
            fields[s.field] |= bits.Read(1) << bit;
            if (bit == s.to)
                break;
        }
    }

    // Endpoints as signed components: [endpoint][channel].
    const unsigned regions = mode.Regions();
    const unsigned precision = mode.endpointBits;
    // Used to wrap base-plus-delta sums to the endpoint precision.
    const unsigned mask = (1u << precision) - 1;
    int endpoints[4][3] = {};
    for (unsigned channel = 0; channel < 3; ++channel)
    {
        const unsigned base = fields[channel];
        endpoints[0][channel] = isSigned ? SignExtend(base, precision) : int(base);
        for (unsigned e = 1; e < regions * 2; ++e)
        {
            const unsigned raw = fields[e * 3 + channel];
            int value;
            if (mode.transformed)
            {
                // A delta from the base, wrapped to the endpoint precision.
                const unsigned sum = (base + unsigned(SignExtend(raw, mode.deltaBits[channel]))) & mask;
                // For example, in unsigned mode 1 (precision 10), base 1000 with delta 0x1F (−1 in
                // 5 bits) gives 999. Base 1023 with delta 5 wraps to (1023 + 5) & 1023 = 4.
                value = isSigned ? SignExtend(sum, precision) : int(sum);
            }
            else
                value = isSigned ? SignExtend(raw, precision) : int(raw);
            endpoints[e][channel] = value;
        }
    }
    // Only the endpoints this mode's regions use are unquantized.
    for (unsigned e = 0; e < regions * 2; ++e)
        for (unsigned channel = 0; channel < 3; ++channel)
            endpoints[e][channel] = Unquantize(endpoints[e][channel], precision, isSigned);

    const unsigned shape = fields[D];
    const unsigned indexBits = regions == 2 ? 3 : 4;
    const uint8_t* weights = regions == 2 ? kWeights3 : kWeights4;
    // The anchor of the second subset comes from the BC7 two-subset table for this shape. Pixel 0
    // is always an anchor too.
    const unsigned anchor = regions == 2 ? Vodir3DBC7Decoder::AnchorPixel(2, shape, 1) : 0;
    for (unsigned pixel = 0; pixel < 16; ++pixel)
    {
        const bool isAnchor = pixel == 0 || (regions == 2 && pixel == anchor);
        // Index bits follow straight after the header. An anchor's index is one bit shorter
        // because its top bit is implied zero.
        const unsigned index = bits.Read(indexBits - (isAnchor ? 1 : 0));
        const unsigned region = regions == 2 ? Vodir3DBC7Decoder::PartitionSubset(2, shape, pixel) : 0;
        const int* e0 = endpoints[region * 2];
        const int* e1 = endpoints[region * 2 + 1];
        const int weight = weights[index];
        for (unsigned channel = 0; channel < 3; ++channel)
        {
            // Rounded 6-bit interpolation, where weight 64 yields e1 exactly. For example, e0 0,
            // e1 32800 and weight 32 give (32800 × 32 + 32) >> 6 = 16400.
            const int value = (e0[channel] * (64 - weight) + e1[channel] * weight + 32) >> 6;
            // The output is interleaved as R, G, B for each of the 16 pixels in turn.
            rgb[pixel * 3 + channel] = FinishUnquantize(value, isSigned);
        }
    }
}
} // namespace Vodir3DBC6HDecoder
