#include "Core/Vodir3DTextureConversion.h"

#include "Core/Vodir3DBC7Decoder.h"
#include "Core/Vodir3DPixelFormat.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

namespace PF = Vodir3DPixelFormat;

namespace Vodir3DTextureConversion
{
namespace
{
uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
uint8_t Expand4(uint32_t v) { return uint8_t(v * 17); }
// An 8-bit channel to n bits, rounded.
uint32_t Narrow(uint8_t v, uint32_t bits) { return (uint32_t(v) * ((1u << bits) - 1) + 127) / 255; }

uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool IsRGBA8(Format f) { return f == Format::R8G8B8A8_UNORM || f == Format::R8G8B8A8_UNORM_SRGB; }
bool IsBGRA8(Format f) { return f == Format::B8G8R8A8_UNORM || f == Format::B8G8R8A8_UNORM_SRGB; }
bool IsBGRX8(Format f) { return f == Format::B8G8R8X8_UNORM || f == Format::B8G8R8X8_UNORM_SRGB; }
bool Is4Byte(Format f) { return PF::GetBytesPerBlock(f) == 4 && PF::GetBlockWidth(f) == 1; }

// One pixel from `s` to `d`; the pair was checked by PixelConverter.
using PixelFunction = void (*)(const uint8_t* s, uint8_t* d);

PixelFunction PixelConverter(Format source, Format destination)
{
    if (source == Format::L8_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0], d[3] = 255; };
    if (source == Format::B5G6R5_UNORM && destination == Format::R8G8B8A8_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand5(v >> 11), d[1] = Expand6((v >> 5) & 63), d[2] = Expand5(v & 31), d[3] = 255;
        };
    if (source == Format::B5G6R5_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand5(v & 31), d[1] = Expand6((v >> 5) & 63), d[2] = Expand5(v >> 11), d[3] = 255;
        };
    if ((source == Format::B5G5R5A1_UNORM || source == Format::B5G5R5X1_UNORM) && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand5((v >> 10) & 31), d[1] = Expand5((v >> 5) & 31), d[2] = Expand5(v & 31);
            d[3] = (v & 0x8000) != 0 ? 255 : 0;
        };
    if (source == Format::B4G4R4A4_UNORM && Is4Byte(destination))
        return [](const uint8_t* s, uint8_t* d)
        {
            const uint32_t v = Load16(s);
            d[0] = Expand4((v >> 8) & 15), d[1] = Expand4((v >> 4) & 15), d[2] = Expand4(v & 15);
            d[3] = Expand4(v >> 12);
        };
    if (source == Format::B8G8R8_UNORM && IsBGRA8(destination))
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; };
    if (IsBGRA8(source) && destination == Format::B8G8R8_UNORM)
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; };
    if (IsRGBA8(source) && destination == Format::L8_UNORM)
        return [](const uint8_t* s, uint8_t* d) { d[0] = s[0]; };
    if (IsRGBA8(source) && destination == Format::B5G6R5_UNORM)
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, Narrow(s[0], 5) << 11 | Narrow(s[1], 6) << 5 | Narrow(s[2], 5)); };
    if (IsRGBA8(source) && (destination == Format::B5G5R5A1_UNORM || destination == Format::B5G5R5X1_UNORM))
        return [](const uint8_t* s, uint8_t* d)
        { Store16(d, Narrow(s[3], 1) << 15 | Narrow(s[0], 5) << 10 | Narrow(s[1], 5) << 5 | Narrow(s[2], 5)); };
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

bool gBC6HToRGBA = false;
bool gBC6HHalfConversionHack = false;
float gBC6toDXT5Factor = -1.0f;

bool IsDXT(Format f)
{
    return f == Format::BC1_UNORM || f == Format::BC1_UNORM_SRGB || f == Format::BC2_UNORM ||
           f == Format::BC2_UNORM_SRGB || f == Format::BC3_UNORM || f == Format::BC3_UNORM_SRGB;
}

bool IsBC7(Format f) { return f == Format::BC7_UNORM || f == Format::BC7_UNORM_SRGB; }
bool IsBC6H(Format f) { return f == Format::BC6H_UF16 || f == Format::BC6H_SF16; }
bool IsBC3(Format f) { return f == Format::BC3_UNORM || f == Format::BC3_UNORM_SRGB; }

// One block to 16 RGBA pixels.
using BlockFunction = void (*)(const uint8_t* block, uint8_t* rgba);

BlockFunction BlockDecoder(Format source)
{
    if (source == Format::BC1_UNORM || source == Format::BC1_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p) { squish::Decompress(p, b, squish::kDxt1); };
    if (source == Format::BC2_UNORM || source == Format::BC2_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p) { squish::Decompress(p, b, squish::kDxt3); };
    if (source == Format::BC3_UNORM || source == Format::BC3_UNORM_SRGB)
        return [](const uint8_t* b, uint8_t* p) { squish::Decompress(p, b, squish::kDxt5); };
    if (IsBC7(source))
        return [](const uint8_t* b, uint8_t* p) { Vodir3DBC7Decoder::DecodeBlock(b, p); };
    return nullptr;
}

float Quantise(float channel, uint32_t bits)
{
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
    const PixelFunction convert = PixelConverter(source, destination);
    if (convert == nullptr || data == nullptr || width == 0 || height == 0 || depth == 0)
        return false;
    const uint64_t sourceBytes = PF::GetBytesPerBlock(source);
    const uint64_t destinationBytes = PF::GetBytesPerBlock(destination);
    const uint64_t rowPitch = pitch != 0 ? pitch : sourceBytes * width;
    if (rowPitch < sourceBytes * width)
        return false;
    out.resize(size_t(destinationBytes * width * height * depth));
    const auto* in = static_cast<const uint8_t*>(data);
    uint8_t* to = out.data();
    for (uint64_t row = 0; row < uint64_t(height) * depth; ++row)
    {
        const uint8_t* from = in + row * rowPitch;
        for (uint32_t x = 0; x < width; ++x, to += destinationBytes)
            convert(from + x * sourceBytes, to);
    }
    return true;
}

bool ExpandCompressed(std::vector<uint8_t>& out, Format source, Format destination, uint32_t width, uint32_t height,
                      uint32_t depth, const void* data, uint32_t rowPitch, uint32_t slicePitch)
{
    // Re-encoding BC6H or BC7 to DXT5 needs a DXT5 encoder of texture-tool quality, which is not available.
    if (IsBC3(destination) && (IsBC7(source) || (IsBC6H(source) && gBC6toDXT5Factor >= 1.0f)))
        return false;
    const BlockFunction decode = IsDXT(source) || IsBC7(source) ? BlockDecoder(source) : nullptr;
    const bool bgra = IsBGRA8(destination);
    if (decode == nullptr || (!bgra && !IsRGBA8(destination)) || data == nullptr || width == 0 || height == 0 ||
        depth == 0)
        return false;
    const uint64_t blockBytes = PF::GetBytesPerBlock(source);
    const uint64_t blocksWide = (uint64_t(width) + 3) / 4, blocksHigh = (uint64_t(height) + 3) / 4;
    const uint64_t sourcePitch = rowPitch != 0 ? rowPitch : blocksWide * blockBytes;
    const uint64_t sourceSlice = slicePitch != 0 ? slicePitch : sourcePitch * blocksHigh;
    if (sourcePitch < blocksWide * blockBytes || sourceSlice < sourcePitch * (blocksHigh - 1) + blocksWide * blockBytes)
        return false;
    out.assign(size_t(uint64_t(width) * height * depth * 4), 0);
    const auto* in = static_cast<const uint8_t*>(data);
    uint8_t pixels[64];
    for (uint64_t z = 0; z < depth; ++z)
        for (uint64_t by = 0; by < blocksHigh; ++by)
            for (uint64_t bx = 0; bx < blocksWide; ++bx)
            {
                decode(in + z * sourceSlice + by * sourcePitch + bx * blockBytes, pixels);
                // Pixels past the region's right or bottom edge are dropped.
                for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    {
                        const uint8_t* p = pixels + (y * 4 + x) * 4;
                        uint8_t* d = out.data() + ((z * height + by * 4 + y) * width + bx * 4 + x) * 4;
                        d[0] = bgra ? p[2] : p[0], d[1] = p[1], d[2] = bgra ? p[0] : p[2], d[3] = p[3];
                    }
            }
    return true;
}

void ConvertBC6HToRGBA(bool on) { gBC6HToRGBA = on; }
void EnableBC6HHalfConversionHack(bool on) { gBC6HHalfConversionHack = on; }
void EnableBC6toDXT5Conversion(float factor) { gBC6toDXT5Factor = factor; }
bool IsBC6HToRGBAConversionEnabled() { return gBC6HToRGBA; }
float GetBC6toDXT5ConversionFactor() { return gBC6toDXT5Factor; }

void GetConvertedColorFloat(Format requested, Format, const float* in, float* out)
{
    switch (requested)
    {
    case Format::B5G6R5_UNORM:
        out[0] = Quantise(in[0], 5), out[1] = Quantise(in[1], 6), out[2] = Quantise(in[2], 5), out[3] = 1.0f;
        break;
    case Format::B5G5R5A1_UNORM:
        out[0] = Quantise(in[0], 5), out[1] = Quantise(in[1], 5), out[2] = Quantise(in[2], 5);
        out[3] = Quantise(in[3], 1);
        break;
    case Format::B4G4R4A4_UNORM:
        for (int i = 0; i < 4; ++i)
        {
            const uint32_t nibble = uint32_t(std::clamp(in[i], 0.0f, 1.0f) * 255.0f) >> 4;
            out[i] = float(nibble * 17) / 255.0f;
        }
        break;
    case Format::B8G8R8X8_UNORM:
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 1.0f;
        break;
    default:
        break;
    }
}
} // namespace Vodir3DTextureConversion
