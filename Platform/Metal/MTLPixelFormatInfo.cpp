/*
 * Describes pixel formats and converts one texel at a time between its bytes and four doubles in
 * R, G, B, A order. A constexpr table gives each format's block size, block dimensions, codec,
 * channel count and sRGB flag. A 1024-slot index built at compile time maps a format value to its
 * row, so each lookup is one array read. MTLGetPixelFormatInfo derives its public flags from the
 * same rows, and the texel decoder and encoder switch on the row's codec. Depth and stencil writes
 * go through MTLWriteDepth and MTLWriteStencil, so writing one part of a packed depth-stencil
 * texel leaves the other part in place.
 */
#include "MTLPixelFormatInfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
// Names how a row's bytes turn into channel values. None marks rows such as the block-compressed
// and 422 formats; MTLDecodeTexel and MTLEncodeTexel refuse these with false, while size and block
// queries still work for them.
enum class Codec : uint8_t
{
    None,
    Unorm8,
    Snorm8,
    Uint8,
    Sint8,
    Unorm16,
    Snorm16,
    Uint16,
    Sint16,
    Half,
    Uint32,
    Sint32,
    Float32,
    BGRA8,
    A8,
    B5G6R5,
    A1BGR5,
    ABGR4,
    BGR5A1,
    RGB10A2Unorm,
    RGB10A2Uint,
    RG11B10F,
    RGB9E5,
    Depth16,
    Depth32F,
    D24S8,
    D32FS8,
    Stencil8,
};

// One row per format. bytesPerBlock counts the bytes of a blockWidth by blockHeight block, which
// is a single texel for uncompressed rows. components is how many channels the per-channel codecs
// loop over, and srgb applies the sRGB curve to at most the first three of them.
struct Entry
{
    MTLPixelFormat format;
    uint8_t bytesPerBlock;
    uint8_t blockWidth, blockHeight;
    Codec codec;
    uint8_t components;
    bool srgb;
};

// Row order fixes the indices stored in kEntryIndex and the order of MTLGetPixelFormatInfo's
// table, so both stay in step when rows are added anywhere. A format value listed twice resolves
// to its first row.
constexpr Entry kEntries[] = {
    {MTLPixelFormatA8Unorm, 1, 1, 1, Codec::A8, 1, false},
    {MTLPixelFormatR8Unorm, 1, 1, 1, Codec::Unorm8, 1, false},
    {MTLPixelFormatR8Unorm_sRGB, 1, 1, 1, Codec::Unorm8, 1, true},
    {MTLPixelFormatR8Snorm, 1, 1, 1, Codec::Snorm8, 1, false},
    {MTLPixelFormatR8Uint, 1, 1, 1, Codec::Uint8, 1, false},
    {MTLPixelFormatR8Sint, 1, 1, 1, Codec::Sint8, 1, false},
    {MTLPixelFormatR16Unorm, 2, 1, 1, Codec::Unorm16, 1, false},
    {MTLPixelFormatR16Snorm, 2, 1, 1, Codec::Snorm16, 1, false},
    {MTLPixelFormatR16Uint, 2, 1, 1, Codec::Uint16, 1, false},
    {MTLPixelFormatR16Sint, 2, 1, 1, Codec::Sint16, 1, false},
    {MTLPixelFormatR16Float, 2, 1, 1, Codec::Half, 1, false},
    {MTLPixelFormatRG8Unorm, 2, 1, 1, Codec::Unorm8, 2, false},
    {MTLPixelFormatRG8Unorm_sRGB, 2, 1, 1, Codec::Unorm8, 2, true},
    {MTLPixelFormatRG8Snorm, 2, 1, 1, Codec::Snorm8, 2, false},
    {MTLPixelFormatRG8Uint, 2, 1, 1, Codec::Uint8, 2, false},
    {MTLPixelFormatRG8Sint, 2, 1, 1, Codec::Sint8, 2, false},
    {MTLPixelFormatB5G6R5Unorm, 2, 1, 1, Codec::B5G6R5, 3, false},
    {MTLPixelFormatA1BGR5Unorm, 2, 1, 1, Codec::A1BGR5, 4, false},
    {MTLPixelFormatABGR4Unorm, 2, 1, 1, Codec::ABGR4, 4, false},
    {MTLPixelFormatBGR5A1Unorm, 2, 1, 1, Codec::BGR5A1, 4, false},
    {MTLPixelFormatR32Uint, 4, 1, 1, Codec::Uint32, 1, false},
    {MTLPixelFormatR32Sint, 4, 1, 1, Codec::Sint32, 1, false},
    {MTLPixelFormatR32Float, 4, 1, 1, Codec::Float32, 1, false},
    {MTLPixelFormatRG16Unorm, 4, 1, 1, Codec::Unorm16, 2, false},
    {MTLPixelFormatRG16Snorm, 4, 1, 1, Codec::Snorm16, 2, false},
    {MTLPixelFormatRG16Uint, 4, 1, 1, Codec::Uint16, 2, false},
    {MTLPixelFormatRG16Sint, 4, 1, 1, Codec::Sint16, 2, false},
    {MTLPixelFormatRG16Float, 4, 1, 1, Codec::Half, 2, false},
    {MTLPixelFormatRGBA8Unorm, 4, 1, 1, Codec::Unorm8, 4, false},
    {MTLPixelFormatRGBA8Unorm_sRGB, 4, 1, 1, Codec::Unorm8, 4, true},
    {MTLPixelFormatRGBA8Snorm, 4, 1, 1, Codec::Snorm8, 4, false},
    {MTLPixelFormatRGBA8Uint, 4, 1, 1, Codec::Uint8, 4, false},
    {MTLPixelFormatRGBA8Sint, 4, 1, 1, Codec::Sint8, 4, false},
    {MTLPixelFormatBGRA8Unorm, 4, 1, 1, Codec::BGRA8, 4, false},
    {MTLPixelFormatBGRA8Unorm_sRGB, 4, 1, 1, Codec::BGRA8, 4, true},
    {MTLPixelFormatRGB10A2Unorm, 4, 1, 1, Codec::RGB10A2Unorm, 4, false},
    {MTLPixelFormatRGB10A2Uint, 4, 1, 1, Codec::RGB10A2Uint, 4, false},
    {MTLPixelFormatRG11B10Float, 4, 1, 1, Codec::RG11B10F, 3, false},
    {MTLPixelFormatRGB9E5Float, 4, 1, 1, Codec::RGB9E5, 3, false},
    {MTLPixelFormatRG32Uint, 8, 1, 1, Codec::Uint32, 2, false},
    {MTLPixelFormatRG32Sint, 8, 1, 1, Codec::Sint32, 2, false},
    {MTLPixelFormatRG32Float, 8, 1, 1, Codec::Float32, 2, false},
    {MTLPixelFormatRGBA16Unorm, 8, 1, 1, Codec::Unorm16, 4, false},
    {MTLPixelFormatRGBA16Snorm, 8, 1, 1, Codec::Snorm16, 4, false},
    {MTLPixelFormatRGBA16Uint, 8, 1, 1, Codec::Uint16, 4, false},
    {MTLPixelFormatRGBA16Sint, 8, 1, 1, Codec::Sint16, 4, false},
    {MTLPixelFormatRGBA16Float, 8, 1, 1, Codec::Half, 4, false},
    {MTLPixelFormatRGBA32Uint, 16, 1, 1, Codec::Uint32, 4, false},
    {MTLPixelFormatRGBA32Sint, 16, 1, 1, Codec::Sint32, 4, false},
    {MTLPixelFormatRGBA32Float, 16, 1, 1, Codec::Float32, 4, false},
    {MTLPixelFormatBC1_RGBA, 8, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC1_RGBA_sRGB, 8, 4, 4, Codec::None, 0, true},
    {MTLPixelFormatBC2_RGBA, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC2_RGBA_sRGB, 16, 4, 4, Codec::None, 0, true},
    {MTLPixelFormatBC3_RGBA, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC3_RGBA_sRGB, 16, 4, 4, Codec::None, 0, true},
    {MTLPixelFormatBC4_RUnorm, 8, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC4_RSnorm, 8, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC5_RGUnorm, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC5_RGSnorm, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC6H_RGBFloat, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC6H_RGBUfloat, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC7_RGBAUnorm, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatBC7_RGBAUnorm_sRGB, 16, 4, 4, Codec::None, 0, true},
    {MTLPixelFormatPVRTC_RGBA_4BPP, 8, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatASTC_4x4_sRGB, 16, 4, 4, Codec::None, 0, true},
    {MTLPixelFormatASTC_5x4_sRGB, 16, 5, 4, Codec::None, 0, true},
    {MTLPixelFormatASTC_5x5_sRGB, 16, 5, 5, Codec::None, 0, true},
    {MTLPixelFormatASTC_6x5_sRGB, 16, 6, 5, Codec::None, 0, true},
    {MTLPixelFormatASTC_6x6_sRGB, 16, 6, 6, Codec::None, 0, true},
    {MTLPixelFormatASTC_8x5_sRGB, 16, 8, 5, Codec::None, 0, true},
    {MTLPixelFormatASTC_8x6_sRGB, 16, 8, 6, Codec::None, 0, true},
    {MTLPixelFormatASTC_8x8_sRGB, 16, 8, 8, Codec::None, 0, true},
    {MTLPixelFormatASTC_10x5_sRGB, 16, 10, 5, Codec::None, 0, true},
    {MTLPixelFormatASTC_10x6_sRGB, 16, 10, 6, Codec::None, 0, true},
    {MTLPixelFormatASTC_10x8_sRGB, 16, 10, 8, Codec::None, 0, true},
    {MTLPixelFormatASTC_10x10_sRGB, 16, 10, 10, Codec::None, 0, true},
    {MTLPixelFormatASTC_12x10_sRGB, 16, 12, 10, Codec::None, 0, true},
    {MTLPixelFormatASTC_12x12_sRGB, 16, 12, 12, Codec::None, 0, true},
    {MTLPixelFormatASTC_4x4_LDR, 16, 4, 4, Codec::None, 0, false},
    {MTLPixelFormatASTC_5x4_LDR, 16, 5, 4, Codec::None, 0, false},
    {MTLPixelFormatASTC_5x5_LDR, 16, 5, 5, Codec::None, 0, false},
    {MTLPixelFormatASTC_6x5_LDR, 16, 6, 5, Codec::None, 0, false},
    {MTLPixelFormatASTC_6x6_LDR, 16, 6, 6, Codec::None, 0, false},
    {MTLPixelFormatASTC_8x5_LDR, 16, 8, 5, Codec::None, 0, false},
    {MTLPixelFormatASTC_8x6_LDR, 16, 8, 6, Codec::None, 0, false},
    {MTLPixelFormatASTC_8x8_LDR, 16, 8, 8, Codec::None, 0, false},
    {MTLPixelFormatASTC_10x5_LDR, 16, 10, 5, Codec::None, 0, false},
    {MTLPixelFormatASTC_10x6_LDR, 16, 10, 6, Codec::None, 0, false},
    {MTLPixelFormatASTC_10x8_LDR, 16, 10, 8, Codec::None, 0, false},
    {MTLPixelFormatASTC_10x10_LDR, 16, 10, 10, Codec::None, 0, false},
    {MTLPixelFormatASTC_12x10_LDR, 16, 12, 10, Codec::None, 0, false},
    {MTLPixelFormatASTC_12x12_LDR, 16, 12, 12, Codec::None, 0, false},
    {MTLPixelFormatGBGR422, 4, 2, 1, Codec::None, 0, false},
    {MTLPixelFormatBGRG422, 4, 2, 1, Codec::None, 0, false},
    // Depth-stencil texels of this stand-in: Depth24Unorm_Stencil8 keeps depth in the low 24 bits and stencil in
    // the top byte; Depth32Float_Stencil8 keeps the float, then the stencil byte, then three unused bytes. The
    // stencil views share their parent's texels.
    {MTLPixelFormatDepth16Unorm, 2, 1, 1, Codec::Depth16, 1, false},
    {MTLPixelFormatDepth32Float, 4, 1, 1, Codec::Depth32F, 1, false},
    {MTLPixelFormatStencil8, 1, 1, 1, Codec::Stencil8, 1, false},
    {MTLPixelFormatDepth24Unorm_Stencil8, 4, 1, 1, Codec::D24S8, 2, false},
    {MTLPixelFormatDepth32Float_Stencil8, 8, 1, 1, Codec::D32FS8, 2, false},
    {MTLPixelFormatX32_Stencil8, 8, 1, 1, Codec::D32FS8, 2, false},
    {MTLPixelFormatX24_Stencil8, 4, 1, 1, Codec::D24S8, 2, false},
};

// Each format's place in kEntries (kUnknown: none), for the format values below kIndexed: texel codecs look their
// format up once per texel.
constexpr size_t kIndexed = 1024;
// 0xFF means no row. The static_assert keeps every real row index below it, so indices fit a
// uint8_t and never collide with the marker.
constexpr uint8_t kUnknown = 0xFF;
static_assert(std::size(kEntries) < kUnknown);
// Built at compile time: every slot starts as kUnknown, then row i writes i into the slot of its
// format value. Formats whose value is 1024 or more get no slot and are never found.
constexpr auto kEntryIndex = [] {
    std::array<uint8_t, kIndexed> index{};
    index.fill(kUnknown);
    for (size_t i = 0; i < std::size(kEntries); i++)
        if (size_t(kEntries[i].format) < kIndexed && index[size_t(kEntries[i].format)] == kUnknown)
            index[size_t(kEntries[i].format)] = uint8_t(i);
    return index;
}();

// The entry's place in kEntries, or kUnknown.
size_t EntryOf(MTLPixelFormat format)
{
    // Formats at or above kIndexed fall through to kUnknown, which makes Find return null and
    // every public lookup fail.
    return size_t(format) < kIndexed ? kEntryIndex[size_t(format)] : kUnknown;
}

const Entry* Find(MTLPixelFormat format)
{
    const size_t i = EntryOf(format);
    return i == kUnknown ? nullptr : &kEntries[i];
}

// memcpy reads and writes at any alignment without breaking aliasing rules; values are in the
// host's byte order.
template <class T>
T Load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
void Store(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

// NaN maps to 0.0 rather than to lo, so a NaN channel encodes as 0 even for ranges such as [-1,
// 1].
double Clamp(double v, double lo, double hi)
{
    return std::isnan(v) ? 0.0 : std::min(std::max(v, lo), hi);
}

// Scales to the largest bits-wide value and rounds half away from zero: with 5 bits, 0.5 becomes
// 15.5 and then 16. Callers pass widths from 1 to 16.
uint32_t ToUnorm(double v, uint32_t bits)
{
    double max = double((1u << bits) - 1);
    return uint32_t(std::lround(Clamp(v, 0.0, 1.0) * max));
}

// Inverse of ToUnorm: at 8 bits, 255 gives exactly 1.0 and 128 gives about 0.502. The decoder also
// calls it with 24 bits for packed depth.
double FromUnorm(uint32_t v, uint32_t bits)
{
    return double(v) / double((1u << bits) - 1);
}

// The usual sRGB decoding curve, with no clamp, since every sRGB row decodes from unorm bytes
// already in [0, 1].
double SRGBToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Clamps first, then applies the encoding curve: linear 0.5 becomes about 0.7354, which Unorm8
// stores as 188.
double LinearToSRGB(double c)
{
    c = Clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

template <class T>
T SaturateInt(double v)
{
    double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
    return T(std::llround(Clamp(v, lo, hi)));
}

// Rounds a non-negative value to the nearest integer, ties to the even one.
double RoundHalfEven(double x)
{
    // Example: 2.5 stays 2 and 3.5 becomes 4, because an exact half moves up only from an odd
    // whole part.
    double whole = std::floor(x), rest = x - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += 1;
    return whole;
}

// Half float of a double, rounded once to nearest, ties to even (no detour through a float).
uint16_t HalfFromDouble(double value)
{
    uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    // The sign bit is kept in every case, NaN included; NaN becomes a quiet NaN with an empty
    // payload.
    if (std::isnan(value))
        return uint16_t(sign | 0x7E00);
    double magnitude = std::fabs(value);
    if (magnitude >= 65520.0) // halfway between 65504 and 2^16 rounds to the even one: infinity
        return uint16_t(sign | 0x7C00);
    if (magnitude < std::ldexp(1.0, -14)) // subnormal, in steps of 2^-24; 1024 steps make the least normal
        return uint16_t(sign | uint16_t(RoundHalfEven(std::ldexp(magnitude, 24))));
    int exponent;
    std::frexp(magnitude, &exponent); // magnitude in [2^(exponent-1), 2^exponent)
    // The mantissa keeps its hidden bit. For 1.0, frexp gives exponent 1, the mantissa is 1024 and
    // the biased exponent 15, giving 0x3C00. For 65519, frexp gives exponent 16 and 65519/32
    // rounds to 2047, giving 0x7BFF, the largest finite half.
    auto mantissa = uint32_t(RoundHalfEven(std::ldexp(magnitude, 11 - exponent))); // 1024..2048
    int biased = exponent - 1 + 15;
    // Rounding can carry into bit 11, as 1.9999 does (2047.9 rounds to 2048). The mantissa then
    // becomes 1024 with the next exponent, here giving 2.0.
    if (mantissa == 2048)
    {
        mantissa = 1024;
        biased++;
    }
    // Keeps a carry from reaching the infinity exponent.
    if (biased >= 31)
        return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint16_t(biased << 10) | uint16_t(mantissa - 1024));
}

// Unsigned small float with a 5-bit exponent and `mantissaBits` of mantissa (the 11- and 10-bit channels).
uint32_t ToSmallFloat(double value, uint32_t mantissaBits)
{
    // Clamps to [0, 65000] and goes through float to a half, so no sign, infinity or NaN can
    // appear. It then drops the sign bit and the lowest 10 - mantissaBits mantissa bits without
    // rounding: 1.0 gives half 0x3C00 and, with 6 bits, 0x3C0.
    uint16_t half = MTLFloatToHalf(float(Clamp(value, 0.0, 65000.0)));
    return uint32_t(half & 0x7FFF) >> (10 - mantissaBits);
}

double FromSmallFloat(uint32_t bits, uint32_t mantissaBits)
{
    // Shifts the field back into half position, so bits must already be masked to their width; the
    // dropped mantissa bits read as zero.
    return MTLHalfToFloat(uint16_t(bits << (10 - mantissaBits)));
}
} // namespace

const MTLPixelFormatInfo* MTLGetPixelFormatInfo(MTLPixelFormat format)
{
    // Built on the first call and kept for the rest of the run, and C++ makes this initialisation
    // thread-safe. Its entries share kEntries' order, so the index from EntryOf serves both
    // tables.
    static const auto table = [] {
        struct Table
        {
            MTLPixelFormatInfo infos[std::size(kEntries)];
        } t;
        for (size_t i = 0; i < std::size(kEntries); i++)
        {
            const Entry& e = kEntries[i];
            MTLPixelFormatInfo& info = t.infos[i];
            info.bytesPerBlock = e.bytesPerBlock;
            info.blockWidth = e.blockWidth;
            info.blockHeight = e.blockHeight;
            // X24_Stencil8 and X32_Stencil8 share the packed codecs but are stencil views, so they
            // report no depth while still reporting stencil.
            info.hasDepth = e.codec == Codec::Depth16 || e.codec == Codec::Depth32F ||
                            ((e.codec == Codec::D24S8 || e.codec == Codec::D32FS8) &&
                             e.format != MTLPixelFormatX24_Stencil8 && e.format != MTLPixelFormatX32_Stencil8);
            info.hasStencil = e.codec == Codec::Stencil8 || e.codec == Codec::D24S8 || e.codec == Codec::D32FS8;
            info.isSRGB = e.srgb;
            // Any block wider or taller than one texel counts as compressed, so the 2x1 422
            // formats do too.
            info.isCompressed = e.blockWidth > 1 || e.blockHeight > 1;
            info.hasCodec = e.codec != Codec::None;
        }
        return t;
    }();
    const size_t i = EntryOf(format);
    return i == kUnknown ? nullptr : &table.infos[i];
}

bool MTLDecodeTexel(MTLPixelFormat format, const uint8_t* p, double out[4])
{
    const Entry* e = Find(format);
    if (!e || e->codec == Codec::None)
        return false;
    // Channels a format lacks read as 0 and alpha reads as 1. Depth and stencil rows set alpha to
    // 0, put depth in out[0] and put stencil in out[1].
    out[0] = out[1] = out[2] = 0.0;
    out[3] = 1.0;
    uint32_t n = e->components;
    switch (e->codec)
    {
    case Codec::Unorm8:
        for (uint32_t i = 0; i < n; i++)
            out[i] = FromUnorm(p[i], 8);
        break;
    case Codec::Snorm8:
        // -128 / 127 is below -1, so max pins it: -128 and -127 both decode to -1.0.
        for (uint32_t i = 0; i < n; i++)
            out[i] = std::max(double(int8_t(p[i])) / 127.0, -1.0);
        break;
    case Codec::Uint8:
        for (uint32_t i = 0; i < n; i++)
            out[i] = p[i];
        break;
    case Codec::Sint8:
        for (uint32_t i = 0; i < n; i++)
            out[i] = int8_t(p[i]);
        break;
    case Codec::Unorm16:
        for (uint32_t i = 0; i < n; i++)
            out[i] = FromUnorm(Load<uint16_t>(p + 2 * i), 16);
        break;
    case Codec::Snorm16:
        for (uint32_t i = 0; i < n; i++)
            out[i] = std::max(double(Load<int16_t>(p + 2 * i)) / 32767.0, -1.0);
        break;
    case Codec::Uint16:
        for (uint32_t i = 0; i < n; i++)
            out[i] = Load<uint16_t>(p + 2 * i);
        break;
    case Codec::Sint16:
        for (uint32_t i = 0; i < n; i++)
            out[i] = Load<int16_t>(p + 2 * i);
        break;
    case Codec::Half:
        for (uint32_t i = 0; i < n; i++)
            out[i] = MTLHalfToFloat(Load<uint16_t>(p + 2 * i));
        break;
    case Codec::Uint32:
        for (uint32_t i = 0; i < n; i++)
            out[i] = Load<uint32_t>(p + 4 * i);
        break;
    case Codec::Sint32:
        for (uint32_t i = 0; i < n; i++)
            out[i] = Load<int32_t>(p + 4 * i);
        break;
    case Codec::Float32:
        for (uint32_t i = 0; i < n; i++)
            out[i] = Load<float>(p + 4 * i);
        break;
    case Codec::BGRA8:
        // Bytes sit in B, G, R, A order, while out stays in R, G, B, A order.
        out[0] = FromUnorm(p[2], 8);
        out[1] = FromUnorm(p[1], 8);
        out[2] = FromUnorm(p[0], 8);
        out[3] = FromUnorm(p[3], 8);
        break;
    case Codec::A8:
        // Only alpha is stored; R, G and B keep their 0 defaults.
        out[3] = FromUnorm(p[0], 8);
        break;
    case Codec::B5G6R5: {
        // In this packing red is the low 5 bits, green the middle 6 and blue the top 5.
        uint32_t v = Load<uint16_t>(p);
        out[0] = FromUnorm(v & 31, 5);
        out[1] = FromUnorm((v >> 5) & 63, 6);
        out[2] = FromUnorm(v >> 11, 5);
        break;
    }
    case Codec::A1BGR5: {
        uint32_t v = Load<uint16_t>(p);
        out[0] = FromUnorm(v & 31, 5);
        out[1] = FromUnorm((v >> 5) & 31, 5);
        out[2] = FromUnorm((v >> 10) & 31, 5);
        out[3] = double(v >> 15);
        break;
    }
    case Codec::ABGR4: {
        uint32_t v = Load<uint16_t>(p);
        for (uint32_t i = 0; i < 4; i++)
            out[i] = FromUnorm((v >> (4 * i)) & 15, 4);
        break;
    }
    case Codec::BGR5A1: {
        // Alpha is bit 0 here, with red, green and blue taking 5 bits each above it.
        uint32_t v = Load<uint16_t>(p);
        out[3] = double(v & 1);
        out[0] = FromUnorm((v >> 1) & 31, 5);
        out[1] = FromUnorm((v >> 6) & 31, 5);
        out[2] = FromUnorm((v >> 11) & 31, 5);
        break;
    }
    case Codec::RGB10A2Unorm:
    case Codec::RGB10A2Uint: {
        uint32_t v = Load<uint32_t>(p);
        bool norm = e->codec == Codec::RGB10A2Unorm;
        for (uint32_t i = 0; i < 3; i++)
            out[i] = norm ? FromUnorm((v >> (10 * i)) & 1023, 10) : double((v >> (10 * i)) & 1023);
        out[3] = norm ? FromUnorm(v >> 30, 2) : double(v >> 30);
        break;
    }
    case Codec::RG11B10F: {
        // Red and green are 11-bit fields with 6 mantissa bits; blue is the top 10 bits with 5.
        uint32_t v = Load<uint32_t>(p);
        out[0] = FromSmallFloat(v & 0x7FF, 6);
        out[1] = FromSmallFloat((v >> 11) & 0x7FF, 6);
        out[2] = FromSmallFloat(v >> 22, 5);
        break;
    }
    case Codec::RGB9E5: {
        uint32_t v = Load<uint32_t>(p);
        // The top 5 bits hold the shared exponent, biased by 15, and the 9-bit mantissas carry no
        // hidden bit: an exponent field of 16 and a mantissa of 256 give 256 * 2^(16 - 24) = 1.0.
        double scale = std::ldexp(1.0, int(v >> 27) - 15 - 9);
        for (uint32_t i = 0; i < 3; i++)
            out[i] = double((v >> (9 * i)) & 511) * scale;
        break;
    }
    case Codec::Depth16:
        out[0] = FromUnorm(Load<uint16_t>(p), 16);
        out[3] = 0;
        break;
    case Codec::Depth32F:
        out[0] = Load<float>(p);
        out[3] = 0;
        break;
    case Codec::D24S8: {
        uint32_t v = Load<uint32_t>(p);
        out[0] = FromUnorm(v & 0xFFFFFF, 24);
        out[1] = double(v >> 24);
        out[3] = 0;
        break;
    }
    case Codec::D32FS8:
        out[0] = Load<float>(p);
        out[1] = p[4];
        out[3] = 0;
        break;
    case Codec::Stencil8:
        out[1] = p[0];
        out[3] = 0;
        break;
    case Codec::None:
        return false;
    }
    // Applied after decoding and to at most the first three channels, so the alpha of an sRGB
    // format stays linear.
    if (e->srgb)
        for (uint32_t i = 0; i < std::min(n, 3u); i++)
            out[i] = SRGBToLinear(out[i]);
    return true;
}

bool MTLEncodeTexel(MTLPixelFormat format, const double in[4], uint8_t* p)
{
    const Entry* e = Find(format);
    if (!e || e->codec == Codec::None)
        return false;
    // Works on a copy, so the sRGB step never changes the caller's array.
    double v[4] = {in[0], in[1], in[2], in[3]};
    uint32_t n = e->components;
    // Colour is sRGB-encoded before quantising, so rounding happens on the encoded value.
    if (e->srgb)
        for (uint32_t i = 0; i < std::min(n, 3u); i++)
            v[i] = LinearToSRGB(v[i]);
    switch (e->codec)
    {
    case Codec::Unorm8:
        for (uint32_t i = 0; i < n; i++)
            p[i] = uint8_t(ToUnorm(v[i], 8));
        break;
    case Codec::Snorm8:
        // Clamped to [-1, 1] and then scaled by 127, so -128 is never written; -1.0 is stored as
        // -127.
        for (uint32_t i = 0; i < n; i++)
            p[i] = uint8_t(int8_t(std::lround(Clamp(v[i], -1.0, 1.0) * 127.0)));
        break;
    case Codec::Uint8:
        for (uint32_t i = 0; i < n; i++)
            p[i] = SaturateInt<uint8_t>(v[i]);
        break;
    case Codec::Sint8:
        for (uint32_t i = 0; i < n; i++)
            p[i] = uint8_t(SaturateInt<int8_t>(v[i]));
        break;
    case Codec::Unorm16:
        for (uint32_t i = 0; i < n; i++)
            Store<uint16_t>(p + 2 * i, uint16_t(ToUnorm(v[i], 16)));
        break;
    case Codec::Snorm16:
        for (uint32_t i = 0; i < n; i++)
            Store<int16_t>(p + 2 * i, int16_t(std::lround(Clamp(v[i], -1.0, 1.0) * 32767.0)));
        break;
    case Codec::Uint16:
        for (uint32_t i = 0; i < n; i++)
            Store<uint16_t>(p + 2 * i, SaturateInt<uint16_t>(v[i]));
        break;
    case Codec::Sint16:
        for (uint32_t i = 0; i < n; i++)
            Store<int16_t>(p + 2 * i, SaturateInt<int16_t>(v[i]));
        break;
    case Codec::Half:
        for (uint32_t i = 0; i < n; i++)
            Store<uint16_t>(p + 2 * i, HalfFromDouble(v[i]));
        break;
    case Codec::Uint32:
        for (uint32_t i = 0; i < n; i++)
            Store<uint32_t>(p + 4 * i, SaturateInt<uint32_t>(v[i]));
        break;
    case Codec::Sint32:
        for (uint32_t i = 0; i < n; i++)
            Store<int32_t>(p + 4 * i, SaturateInt<int32_t>(v[i]));
        break;
    case Codec::Float32:
        for (uint32_t i = 0; i < n; i++)
            Store<float>(p + 4 * i, float(v[i]));
        break;
    case Codec::BGRA8:
        p[0] = uint8_t(ToUnorm(v[2], 8));
        p[1] = uint8_t(ToUnorm(v[1], 8));
        p[2] = uint8_t(ToUnorm(v[0], 8));
        p[3] = uint8_t(ToUnorm(v[3], 8));
        break;
    case Codec::A8:
        p[0] = uint8_t(ToUnorm(v[3], 8));
        break;
    case Codec::B5G6R5:
        Store<uint16_t>(p, uint16_t(ToUnorm(v[0], 5) | ToUnorm(v[1], 6) << 5 | ToUnorm(v[2], 5) << 11));
        break;
    case Codec::A1BGR5:
        Store<uint16_t>(p, uint16_t(ToUnorm(v[0], 5) | ToUnorm(v[1], 5) << 5 | ToUnorm(v[2], 5) << 10 |
                                    ToUnorm(v[3], 1) << 15));
        break;
    case Codec::ABGR4:
        Store<uint16_t>(p, uint16_t(ToUnorm(v[0], 4) | ToUnorm(v[1], 4) << 4 | ToUnorm(v[2], 4) << 8 |
                                    ToUnorm(v[3], 4) << 12));
        break;
    case Codec::BGR5A1:
        Store<uint16_t>(p, uint16_t(ToUnorm(v[3], 1) | ToUnorm(v[0], 5) << 1 | ToUnorm(v[1], 5) << 6 |
                                    ToUnorm(v[2], 5) << 11));
        break;
    case Codec::RGB10A2Unorm:
        Store<uint32_t>(p, ToUnorm(v[0], 10) | ToUnorm(v[1], 10) << 10 | ToUnorm(v[2], 10) << 20 |
                               ToUnorm(v[3], 2) << 30);
        break;
    case Codec::RGB10A2Uint: {
        uint32_t c[4];
        // Each channel is rounded and then clamped, to 1023 for R, G and B and to 3 for the 2-bit
        // alpha.
        for (uint32_t i = 0; i < 4; i++)
            c[i] = uint32_t(Clamp(std::round(v[i]), 0.0, i < 3 ? 1023.0 : 3.0));
        Store<uint32_t>(p, c[0] | c[1] << 10 | c[2] << 20 | c[3] << 30);
        break;
    }
    case Codec::RG11B10F:
        Store<uint32_t>(p, ToSmallFloat(v[0], 6) | ToSmallFloat(v[1], 6) << 11 | ToSmallFloat(v[2], 5) << 22);
        break;
    case Codec::RGB9E5: {
        // 65408 is 511 * 2^7, the largest value the top exponent 16 can hold. The exponent puts
        // the largest channel in [256, 512) steps of 2^(exponent - 9). For (1.0, 0.5, 0), log2
        // gives 0, so the exponent is 1 and the scale 2^-8, which gives mantissas 256, 128 and 0
        // and a stored exponent of 16.
        double maxValue = std::max({Clamp(v[0], 0.0, 65408.0), Clamp(v[1], 0.0, 65408.0), Clamp(v[2], 0.0, 65408.0)});
        // All-zero input takes the lowest exponent, -15, stored as 0. The clamp holds tiny values
        // at -15 as well, so they may round to 0.
        int exponent = maxValue > 0 ? std::max(-16, int(std::floor(std::log2(maxValue)))) + 1 : -15;
        exponent = std::clamp(exponent, -15, 16);
        double scale = std::ldexp(1.0, exponent - 9);
        // A largest channel that rounds up to 512 needs the next exponent.
        if (std::round(maxValue / scale) >= 512.0 && exponent < 16)
        {
            // For example, 1.999 at exponent 1 rounds to 512; at exponent 2 it becomes 256.
            exponent++;
            scale *= 2;
        }
        uint32_t c[3];
        // min(511) covers the top exponent, where there is no next step.
        for (uint32_t i = 0; i < 3; i++)
            c[i] = uint32_t(std::min(511.0, std::round(Clamp(v[i], 0.0, 65408.0) / scale)));
        Store<uint32_t>(p, c[0] | c[1] << 9 | c[2] << 18 | uint32_t(exponent + 15) << 27);
        break;
    }
    case Codec::Depth16:
    case Codec::Depth32F:
        MTLWriteDepth(format, v[0], p);
        break;
    case Codec::D24S8:
    case Codec::D32FS8:
        // MTLWriteDepth finds the same codec from the format. For D24S8 it keeps the old top byte,
        // which the stencil write then replaces.
        MTLWriteDepth(format, v[0], p);
        // Stencil is clamped to [0, 255] before the byte store, so out-of-range values saturate
        // instead of wrapping, and fractions are truncated: 3.7 stores 3.
        MTLWriteStencil(format, uint32_t(Clamp(v[1], 0, 255)), p);
        break;
    case Codec::Stencil8:
        p[0] = uint8_t(Clamp(v[1], 0, 255));
        break;
    case Codec::None:
        return false;
    }
    return true;
}

// For RGBA8 unorm rows (sRGB ones included) and BGRA8 rows, fills in the byte offsets of R, G, B
// and A so callers can move channels without decoding; BGRA8 gives 2, 1, 0, 3. Other formats
// return false and leave position untouched.
bool MTLGetByteChannels(MTLPixelFormat format, uint32_t position[4])
{
    const Entry* e = Find(format);
    if (e != nullptr && e->codec == Codec::Unorm8 && e->components == 4)
    {
        for (uint32_t c = 0; c < 4; c++)
            position[c] = c;
        return true;
    }
    if (e != nullptr && e->codec == Codec::BGRA8)
    {
        position[0] = 2;
        position[1] = 1;
        position[2] = 0;
        position[3] = 3;
        return true;
    }
    return false;
}

bool MTLWriteDepth(MTLPixelFormat format, double depth, uint8_t* p)
{
    const Entry* e = Find(format);
    if (!e)
        return false;
    switch (e->codec)
    {
    // Depth16 stores rounded unorm; the float formats store depth without clamping.
    case Codec::Depth16:
        Store<uint16_t>(p, uint16_t(ToUnorm(depth, 16)));
        return true;
    case Codec::Depth32F:
        Store<float>(p, float(depth));
        return true;
    case Codec::D24S8:
        // Only the low 24 bits change: depth 0.5 becomes lround(8388607.5) = 8388608, which is
        // 0x800000. The stencil byte already at p survives, so p must hold the texel's current
        // bytes.
        Store<uint32_t>(p, (Load<uint32_t>(p) & 0xFF000000u) | uint32_t(std::lround(Clamp(depth, 0, 1) * 16777215.0)));
        return true;
    case Codec::D32FS8:
        Store<float>(p, float(depth));
        return true;
    // Stencil8 and colour rows have no depth, so they return false without writing.
    default:
        return false;
    }
}

bool MTLWriteStencil(MTLPixelFormat format, uint32_t stencil, uint8_t* p)
{
    const Entry* e = Find(format);
    if (!e)
        return false;
    switch (e->codec)
    {
    // The uint8_t cast keeps only the low 8 bits, so 300 is written as 44; callers that need
    // saturation clamp first.
    case Codec::Stencil8:
        p[0] = uint8_t(stencil);
        return true;
    case Codec::D24S8:
        // Only byte 3 is written, leaving bytes 0 to 2 as they were.
        p[3] = uint8_t(stencil);
        return true;
    case Codec::D32FS8:
        p[4] = uint8_t(stencil);
        return true;
    default:
        return false;
    }
}

bool MTLGetPlaneLayout(MTLPixelFormat format, MTLBlitOption plane, uint32_t& bytesPerPixel, uint32_t& offset)
{
    const MTLPixelFormatInfo* info = MTLGetPixelFormatInfo(format);
    if (!info)
        return false;
    // X24_Stencil8 and X32_Stencil8 report no depth, so asking them for the depth plane returns
    // false.
    if (plane == MTLBlitOptionDepthFromDepthStencil && info->hasDepth)
    {
        // Depth24 comes out as a 32-bit word with the stencil byte cleared; Depth32 as its float.
        bytesPerPixel = info->bytesPerBlock == 2 ? 2 : 4;
        offset = 0;
        return true;
    }
    if (plane == MTLBlitOptionStencilFromDepthStencil && info->hasStencil)
    {
        bytesPerPixel = 1;
        // Stencil is byte 0 of Stencil8, byte 3 of the 4-byte packed rows and byte 4 of the 8-byte
        // ones, the same bytes MTLWriteStencil writes.
        offset = info->bytesPerBlock == 1 ? 0 : (info->bytesPerBlock == 4 ? 3 : 4);
        return true;
    }
    return false;
}

float MTLHalfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 31, mantissa = h & 1023;
    uint32_t bits;
    // Exponent 0 means zero or subnormal, whose value is mantissa * 2^-24. The sign is applied
    // afterwards, so -0 survives.
    if (exponent == 0)
    {
        float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    // Exponent 31 maps to the float's all-ones exponent, keeping the mantissa as the NaN payload
    // (0 gives infinity). Other exponents are rebiased by 112, the float bias 127 less the half
    // bias 15, so 0x3C00 reads as 1.0.
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float result;
    std::memcpy(&result, &bits, 4);
    return result;
}

uint16_t MTLFloatToHalf(float value)
{
    // A float widens to double exactly, so the half is rounded only once, to nearest with ties to
    // even.
    return HalfFromDouble(value);
}
