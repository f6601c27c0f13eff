/*
 * Converts texels on the CPU between formats. Convert runs a per-pixel function, picked by
 * PixelConverter, over every row of every slice. ExpandCompressed runs a per-block function,
 * picked by BlockDecoder, over each 4 by 4 block and clips blocks at the region's edges. For BC7,
 * and for BC6H while the DXT5 factor is 1.0 or more, a BC3 destination makes ExpandCompressed
 * decode into a scratch RGBA buffer and compress that again with libsquish. Process-wide switches,
 * set through the exported functions, steer BC6H handling on each call.
 */
#include "Core/Vodir3DTextureConversion.h"

#include "Core/Vodir3DBC6HDecoder.h"
#include "Core/Vodir3DBC7Decoder.h"
#include "Core/Vodir3DPixelFormat.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

namespace PF = Vodir3DPixelFormat;

namespace Vodir3DTextureConversion
{
namespace
{
// Bit replication widens n bits to 8 so that the top code maps to 255. For example, Expand5(31) is
// 248 | 7 = 255, and Expand4(15) is 15 * 17 = 255.
uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
uint8_t Expand4(uint32_t v) { return uint8_t(v * 17); }
// An 8-bit channel to n bits, rounded.
uint32_t Narrow(uint8_t v, uint32_t bits) { return (uint32_t(v) * ((1u << bits) - 1) + 127) / 255; }

// Reads and writes 16-bit pixels little-endian, byte by byte, whatever the host order.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool IsRGBA8(Format f) { return f == Format::R8G8B8A8_UNORM || f == Format::R8G8B8A8_UNORM_SRGB; }
bool IsBGRA8(Format f) { return f == Format::B8G8R8A8_UNORM || f == Format::B8G8R8A8_UNORM_SRGB; }
bool IsBGRX8(Format f) { return f == Format::B8G8R8X8_UNORM || f == Format::B8G8R8X8_UNORM_SRGB; }
// Any one-pixel format of four bytes counts here, whether its channel order is R8G8B8A8 or
// B8G8R8A8.
bool Is4Byte(Format f) { return PF::GetBytesPerBlock(f) == 4 && PF::GetBlockWidth(f) == 1; }

// One pixel from `s` to `d`; the pair was checked by PixelConverter.
using PixelFunction = void (*)(const uint8_t* s, uint8_t* d);

// The pairs are tested in order and the first match wins. The specific B5G6R5 to R8G8B8A8 case
// must come before the general B5G6R5 to four-byte case, which writes blue first. A pair that
// matches nothing gets null, so Convert fails.
PixelFunction PixelConverter(Format source, Format destination)
{
    // Luminance is copied into all three colour bytes, with opaque alpha.
    if (source == Format::L8_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0], d[3] = 255; };
    if (source == Format::B5G6R5_UNORM && destination == Format::R8G8B8A8_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            // Red comes from the top five bits and goes to byte 0, giving R, G, B, A order.
            d[0] = Expand5(v >> 11), d[1] = Expand6((v >> 5) & 63), d[2] = Expand5(v & 31), d[3] = 255;
        };
    if (source == Format::B5G6R5_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            // Blue goes to byte 0 here, for blue-first destinations and for any other four-byte
            // destination that reaches this case.
            d[0] = Expand5(v & 31), d[1] = Expand6((v >> 5) & 63), d[2] = Expand5(v >> 11), d[3] = 255;
        };
    if ((source == Format::B5G5R5A1_UNORM || source == Format::B5G5R5X1_UNORM) && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand5((v >> 10) & 31), d[1] = Expand5((v >> 5) & 31), d[2] = Expand5(v & 31);
            // The top bit is a one-bit alpha. For the X1 source that bit is read just the same.
            d[3] = (v & 0x8000) != 0 ? 255 : 0;
        };
    if (source == Format::B4G4R4A4_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand4((v >> 8) & 15), d[1] = Expand4((v >> 4) & 15), d[2] = Expand4(v & 15);
            // The top nibble is alpha, expanded like the colour nibbles.
            d[3] = Expand4(v >> 12);
        };
    if (source == Format::B8G8R8_UNORM && IsBGRA8(destination))
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; };
    if (IsBGRA8(source) && destination == Format::B8G8R8_UNORM)
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; };
    // Only the red byte becomes luminance; green, blue and alpha are dropped.
    if (IsRGBA8(source) && destination == Format::L8_UNORM)
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0]; };
    // Narrow rounds to the nearest code. For example, 255 with 5 bits gives (255 * 31 + 127) / 255
    // = 31, and 128 gives 16.
    if (IsRGBA8(source) && destination == Format::B5G6R5_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, Narrow(s[0], 5) << 11 | Narrow(s[1], 6) << 5 | Narrow(s[2], 5)); };
    if (IsRGBA8(source) && (destination == Format::B5G5R5A1_UNORM || destination == Format::B5G5R5X1_UNORM))
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, Narrow(s[3], 1) << 15 | Narrow(s[0], 5) << 10 | Narrow(s[1], 5) << 5 | Narrow(s[2], 5)); };
    // Nibbles here are truncated by shifting, not rounded by Narrow. For example, 255 becomes 15
    // and 16 becomes 1.
    if (IsRGBA8(source) && destination == Format::B4G4R4A4_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, uint32_t(s[3] >> 4) << 12 | uint32_t(s[0] >> 4) << 8 | uint32_t(s[1] >> 4) << 4 | (s[2] >> 4)); };
    if ((IsBGRA8(source) || IsBGRX8(source)) && destination == Format::B5G6R5_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, Narrow(s[2], 5) << 11 | Narrow(s[1], 6) << 5 | Narrow(s[0], 5)); };
    if (IsBGRX8(source) && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; };
    return nullptr;
}

// Process-wide BC6H switches with fixed defaults. A factor of -1 keeps BC6H-to-DXT5 re-encoding
// off until a value of 1.0 or more is set.
bool gBC6HToRGBA = false;
bool gBC6HHalfConversionHack = false;
float gBC6toDXT5Factor = -1.0f;

bool IsBC7(Format f) { return f == Format::BC7_UNORM || f == Format::BC7_UNORM_SRGB; }
bool IsBC6H(Format f) { return f == Format::BC6H_UF16 || f == Format::BC6H_SF16; }
bool IsBC3(Format f) { return f == Format::BC3_UNORM || f == Format::BC3_UNORM_SRGB; }

// One block to 16 pixels of the output form (`bytes` each), row by row.
using BlockFunction = void (*)(const uint8_t* block, uint8_t* pixels, bool bgra);

// Reorders decoded R, G, B, A bytes for a blue-first destination.
void FromRGBA(uint8_t* pixels, bool bgra)
{
    // Decoders write R, G, B, A, so a blue-first destination swaps bytes 0 and 2 of each of the 16
    // pixels.
    if (bgra)
        for (unsigned i = 0; i < 16; ++i)
            std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

// Subnormals are mantissa * 2^-24, and normals are (mantissa | 1024) * 2^(exponent - 25). For
// example, 0x3C00 has exponent 15 and mantissa 0, which gives 1024 * 2^-10 = 1.0. An exponent of
// 31 gives infinity or NaN.
float HalfToFloat(uint16_t half)
{
    const int exponent = half >> 10 & 31, mantissa = half & 1023;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(float(mantissa | 1024), exponent - 25);
    return (half & 0x8000) != 0 ? -value : value;
}

uint8_t HalfToUnorm8(uint16_t half)
{
    const float value = HalfToFloat(half);
    if (!(value > 0.0f)) // negative, zero and NaN
        return 0;
    // Rounds to nearest. For example, 0.5 gives 127.5 + 0.5, stored as 128. Values of 1.0 and
    // above, including infinity, saturate to 255.
    return value >= 1.0f ? 255 : uint8_t(value * 255.0f + 0.5f);
}

template <bool Signed>
void BC6HToRGBA8(const uint8_t* b, uint8_t* p, bool bgra)
{
    // 16 pixels of three half-float channels each. The decoder gives no alpha.
    uint16_t rgb[48];
    Vodir3DBC6HDecoder::DecodeBlock(b, Signed, rgb);
    for (unsigned i = 0; i < 16; ++i)
    {
        for (unsigned c = 0; c < 3; ++c)
            p[i * 4 + c] = HalfToUnorm8(rgb[i * 3 + c]);
        // BC6H carries no alpha, so every pixel is made opaque.
        p[i * 4 + 3] = 255;
    }
    FromRGBA(p, bgra);
}

template <bool Signed>
void BC6HToHalfRGB(const uint8_t* b, uint8_t* p, bool)
{
    uint16_t rgb[48];
    Vodir3DBC6HDecoder::DecodeBlock(b, Signed, rgb);
    // Writes 48 halves packed as 6 bytes a pixel, matching the bytes value BlockDecoder reports
    // for this function.
    for (unsigned i = 0; i < 48; ++i)
        Store16(p + i * 2, rgb[i]);
}

template <bool Signed>
void BC6HToHalfRGBA(const uint8_t* b, uint8_t* p, bool)
{
    uint16_t rgb[48];
    Vodir3DBC6HDecoder::DecodeBlock(b, Signed, rgb);
    for (unsigned i = 0; i < 16; ++i)
    {
        for (unsigned c = 0; c < 3; ++c)
            Store16(p + i * 8 + c * 2, rgb[i * 3 + c]);
        // The fourth half is 8 bytes into each pixel, so every pixel is 8 bytes.
        Store16(p + i * 8 + 6, 0x3C00); // 1.0
    }
}

// The decoder of `source` into `destination` and the bytes per output pixel; null for pairs without one.
BlockFunction BlockDecoder(Format source, Format destination, unsigned& bytes)
{
    // Four bytes a pixel unless a BC6H half-float path below says otherwise.
    bytes = 4;
    const bool eightBit = IsRGBA8(destination) || IsBGRA8(destination);
    if (IsBC6H(source))
    {
        const bool isSigned = source == Format::BC6H_SF16;
        const bool raw = destination == Format::BC6H_TYPELESS || IsBC6H(destination);
        // An 8-bit destination always takes the clamped 8-bit path. A raw BC6H destination takes
        // it only while ConvertBC6HToRGBA is on.
        if (eightBit || (raw && gBC6HToRGBA))
            return isSigned ? BC6HToRGBA8<true> : BC6HToRGBA8<false>;
        if (raw)
        {
            bytes = 6;
            return isSigned ? BC6HToHalfRGB<true> : BC6HToHalfRGB<false>;
        }
        if (destination == Format::R16G16B16A16_FLOAT)
        {
            bytes = 8;
            return isSigned ? BC6HToHalfRGBA<true> : BC6HToHalfRGBA<false>;
        }
        return nullptr;
    }
    // Below this point, DXT and BC7 decode only into 8-bit RGBA or BGRA.
    if (!eightBit)
        return nullptr;
    if (source == Format::BC1_UNORM || source == Format::BC1_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p, bool bgra) { squish::Decompress(p, b, squish::kDxt1), FromRGBA(p, bgra); };
    if (source == Format::BC2_UNORM || source == Format::BC2_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p, bool bgra) { squish::Decompress(p, b, squish::kDxt3), FromRGBA(p, bgra); };
    if (source == Format::BC3_UNORM || source == Format::BC3_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p, bool bgra) { squish::Decompress(p, b, squish::kDxt5), FromRGBA(p, bgra); };
    if (IsBC7(source))
        return [](const uint8_t* b, uint8_t* p, bool bgra) { Vodir3DBC7Decoder::DecodeBlock(b, p), FromRGBA(p, bgra); };
    return nullptr;
}

// Compresses `depth` slices of R, G, B, A pixels into DXT5 blocks, slice after slice. libsquish, not the texture
// tools library: that one carries its own copy of libsquish's classes, which clash with these in one process.
bool EncodeDXT5(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t depth, bool highQuality,
                std::vector<uint8_t>& out)
{
    // The layer's BC3 size and libsquish's DXT5 size must agree. Otherwise slices would be written
    // at the wrong offsets, so the function gives up instead.
    const size_t sliceBytes = size_t(PF::CalculateStorageForFormat(Format::BC3_UNORM, width, height, 1));
    if (sliceBytes != size_t(squish::GetStorageRequirements(int(width), int(height), squish::kDxt5)))
        return false;
    out.assign(sliceBytes * depth, 0);
    const size_t slicePixels = size_t(width) * height;
    // Iterative cluster fit when high quality is asked, else a single cluster fit: the compressor's faster
    // range fit turns blocks of two colours such as red and blue into one colour.
    const int flags = squish::kDxt5 | (highQuality ? squish::kColourIterativeClusterFit : squish::kColourClusterFit);
    // Each slice is compressed on its own. Input slices are slicePixels * 4 bytes apart, and
    // output slices are sliceBytes apart.
    for (uint32_t z = 0; z < depth; ++z)
        squish::CompressImage(rgba.data() + z * slicePixels * 4, int(width), int(height), out.data() + z * sliceBytes,
                              flags);
    return true;
}

float Quantise(float channel, uint32_t bits)
{
    // Goes to 8 bits by truncation, narrows to n bits with rounding, then widens back. For
    // example, 0.5 with 5 bits: b = 127, q = (127 * 31 + 127) / 255 = 15, back = (15 * 255 + 15) /
    // 31 = 123, and the result is 123 / 255.
    const uint32_t b = uint32_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
    const uint32_t max = (1u << bits) - 1;
    const uint32_t q = (b * max + 127) / 255;
    const uint32_t back = (q * 255 + max / 2) / max;
    return float(back) / 255.0f;
}
} // namespace

bool Convert(std::vector<uint8_t>& out, Format source, Format destination, uint32_t width, uint32_t height,
             uint32_t depth, const void* data, uint32_t pitch)
{
    // The converter is looked up first, so an unsupported pair fails before any other check, and
    // `out` is still untouched.
    const PixelFunction convert = PixelConverter(source, destination);
    if (convert == nullptr || data == nullptr || width == 0 || height == 0 || depth == 0)
        return false;
    const uint64_t sourceBytes = PF::GetBytesPerBlock(source);
    const uint64_t destinationBytes = PF::GetBytesPerBlock(destination);
    // A pitch of 0 means packed rows. A pitch shorter than one row of source pixels is refused.
    const uint64_t rowPitch = pitch != 0 ? pitch : sourceBytes * width;
    if (rowPitch < sourceBytes * width)
        return false;
    // `out` is resized only after every check has passed, so a false result leaves it as it was.
    out.resize(size_t(destinationBytes * width * height * depth));
    const auto* in = static_cast<const uint8_t*>(data);
    uint8_t* to = out.data();
    // Rows of all slices run as one sequence at rowPitch intervals, so slices are taken to be
    // height rows apart. For example, height 4 and depth 2 read 8 rows.
    for (uint64_t row = 0; row < uint64_t(height) * depth; ++row)
    {
        const uint8_t* from = in + row * rowPitch;
        // The destination pointer only advances, which writes packed pixels with no row padding.
        for (uint32_t x = 0; x < width; ++x, to += destinationBytes)
            convert(from + x * sourceBytes, to);
    }
    return true;
}

bool ExpandCompressed(std::vector<uint8_t>& out, Format source, Format destination, uint32_t width, uint32_t height,
                      uint32_t depth, const void* data, uint32_t rowPitch, uint32_t slicePitch, bool highQuality)
{
    // BC7, and BC6H when asked to, become DXT5 for a DXT5 texture: decoded to 8-bit RGBA, then compressed.
    const bool reencode = IsBC3(destination) && (IsBC7(source) || (IsBC6H(source) && gBC6toDXT5Factor >= 1.0f));
    unsigned pixelBytes = 4;
    const BlockFunction decode = BlockDecoder(source, reencode ? Format::R8G8B8A8_UNORM : destination, pixelBytes);
    if (decode == nullptr || data == nullptr || width == 0 || height == 0 || depth == 0)
        return false;
    // One slice is compressed at a time, and the compressor counts pixels in int.
    if (reencode && (width > (1u << 15) || height > (1u << 15)))
        return false;
    const bool bgra = IsBGRA8(destination);
    const uint64_t blockBytes = PF::GetBytesPerBlock(source);
    // Partial blocks round up. For example, a width of 5 needs 2 blocks, and the second block
    // contributes one column.
    const uint64_t blocksWide = (uint64_t(width) + 3) / 4, blocksHigh = (uint64_t(height) + 3) / 4;
    const uint64_t sourcePitch = rowPitch != 0 ? rowPitch : blocksWide * blockBytes;
    const uint64_t sourceSlice = slicePitch != 0 ? slicePitch : sourcePitch * blocksHigh;
    // A slice must at least reach the end of its last block row. For example, 3 block rows of 64
    // bytes with pitch 80 need 80 * 2 + 64 = 224 bytes.
    if (sourcePitch < blocksWide * blockBytes || sourceSlice < sourcePitch * (blocksHigh - 1) + blocksWide * blockBytes)
        return false;
    std::vector<uint8_t> decoded;
    // Re-encoding decodes into a scratch vector, so `out` changes only if compression succeeds.
    std::vector<uint8_t>& pixels = reencode ? decoded : out;
    pixels.assign(size_t(uint64_t(width) * height * depth * pixelBytes), 0);
    const auto* in = static_cast<const uint8_t*>(data);
    const auto decodeSlices = [&](uint64_t firstSlice, uint64_t endSlice)
    {
        // 16 pixels of up to 8 bytes each, the largest pixel size BlockDecoder reports.
        uint8_t block[16 * 8];
        for (uint64_t z = firstSlice; z < endSlice; ++z)
            for (uint64_t by = 0; by < blocksHigh; ++by)
                for (uint64_t bx = 0; bx < blocksWide; ++bx)
                {
                    decode(in + z * sourceSlice + by * sourcePitch + bx * blockBytes, block, bgra);
                    // Pixels past the region's right or bottom edge are dropped.
                    const uint64_t columns = std::min<uint64_t>(4, width - bx * 4);
                    for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                        std::memcpy(pixels.data() + ((z * height + by * 4 + y) * width + bx * 4) * pixelBytes,
                                    block + y * 4 * pixelBytes, size_t(columns * pixelBytes));
                }
    };
    if (IsBC6H(source) && depth >= 32 && !gBC6HHalfConversionHack)
    {
        // Large BC6H volumes: the last three quarters on their own threads, the first here.
        const uint64_t quarter = depth / 4;
        std::future<void> parts[3];
        for (uint64_t i = 1; i < 4; ++i)
            parts[i - 1] = std::async(std::launch::async, decodeSlices, i * quarter, i == 3 ? depth : (i + 1) * quarter);
        decodeSlices(0, quarter);
        // get waits for each part and rethrows an exception thrown by its decode.
        for (auto& part : parts)
            part.get();
    }
    else
        decodeSlices(0, depth);
    // Without re-encoding, the decoded pixels were written straight into `out`.
    if (!reencode)
        return true;
    std::vector<uint8_t> blocks;
    if (!EncodeDXT5(decoded, width, height, depth, highQuality, blocks))
        return false;
    out.swap(blocks);
    return true;
}

// These switches write the file's globals, which BlockDecoder and ExpandCompressed read on each
// call.
void ConvertBC6HToRGBA(bool on) { gBC6HToRGBA = on; }
void EnableBC6HHalfConversionHack(bool on) { gBC6HHalfConversionHack = on; }
void EnableBC6toDXT5Conversion(float factor) { gBC6toDXT5Factor = factor; }
bool IsBC6HToRGBAConversionEnabled() { return gBC6HToRGBA; }
float GetBC6toDXT5ConversionFactor() { return gBC6toDXT5Factor; }

// The stored format is not consulted. Formats without a case leave `out` as it was.
void GetConvertedColorFloat(Format requested, Format, const float* in, float* out)
{
    switch (requested)
    {
    case Format::B5G6R5_UNORM:
        // Alpha becomes 1 because B5G6R5 has no alpha channel.
        out[0] = Quantise(in[0], 5), out[1] = Quantise(in[1], 6), out[2] = Quantise(in[2], 5), out[3] = 1.0f;
        break;
    case Format::B5G5R5A1_UNORM:
        out[0] = Quantise(in[0], 5), out[1] = Quantise(in[1], 5), out[2] = Quantise(in[2], 5);
        out[3] = Quantise(in[3], 1);
        break;
    case Format::B4G4R4A4_UNORM:
        for (int i = 0; i < 4; ++i)
        {
            // Truncates to a nibble and widens by 17, the same as the B4G4R4A4 packer and Expand4.
            // For example, 0.5 gives 127 >> 4 = 7, and 7 * 17 = 119, so the result is 119 / 255.
            const uint32_t nibble = uint32_t(std::clamp(in[i], 0.0f, 1.0f) * 255.0f) >> 4;
            out[i] = float(nibble * 17) / 255.0f;
        }
        break;
    case Format::B8G8R8X8_UNORM:
        // Colour passes through unchanged, and the unused X channel reads as opaque.
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 1.0f;
        break;
    default:
        break;
    }
}
} // namespace Vodir3DTextureConversion
