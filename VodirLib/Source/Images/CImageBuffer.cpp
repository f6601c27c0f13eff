/*
 * Converts pixels between the stored formats and one 32-bit working form (alpha in bits 24-31,
 * then red, green, blue), and for a few formats a 64-bit form of 16-bit lanes. A CImageBuffer is a
 * view: it keeps width, height, format, row stride, a pointer to pixels held elsewhere and an
 * optional palette, and derives its per-pixel step and bit counts from the format table. GetPixel,
 * SetPixel and ClearImage find pixels or rows through GetPixelPtr and then call the static
 * GetPixels and SetPixels converters. CopyPixelsToBuffer reads each row into the working form and
 * writes it out in the target format. SetPixel and ClearImage write only when the buffer was set
 * from a non-const pointer.
 */
#include "Images/CImageBuffer.h"

#include "HalfFloat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
// Widens an n-bit value to 8 bits as value*255/(2^n-1), truncating: for 5 bits, 16 gives 4080/31 =
// 131.
template <size_t Bits> constexpr std::array<uint8_t, (1u << Bits)> MakeExpandTable()
{
    std::array<uint8_t, (1u << Bits)> table{};
    for (uint32_t value = 0; value < table.size(); ++value)
        table[value] = uint8_t(value * 255 / ((1u << Bits) - 1));
    return table;
}

// Narrows 8 bits to n bits as value*(2^n-1)/255, truncating, so only 255 reaches the top value:
// for 4 bits, 200 gives 3000/255 = 11 and 254 gives 14. Widening 11 back gives 187, not 200.
template <size_t Bits> constexpr std::array<uint8_t, 256> MakeReduceTable()
{
    std::array<uint8_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value)
        table[value] = uint8_t(value * ((1u << Bits) - 1) / 255);
    return table;
}

constexpr std::array<uint8_t, 16> kExpand4 = MakeExpandTable<4>();
constexpr std::array<uint8_t, 32> kExpand5 = MakeExpandTable<5>();
constexpr std::array<uint8_t, 64> kExpand6 = MakeExpandTable<6>();
constexpr std::array<uint8_t, 256> kReduce4 = MakeReduceTable<4>();
constexpr std::array<uint8_t, 256> kReduce5 = MakeReduceTable<5>();
constexpr std::array<uint8_t, 256> kReduce6 = MakeReduceTable<6>();

// size feeds GetPixelSize, which sizes allocations and packed copies; pixelBytes is the step
// GetPixelPtr takes per column. They can differ: Mono1 has size 0 but is addressed by byte through
// its own path, and R16F, G16R16F and G32R32F have a step of 0.
struct FormatInfo
{
    uint32_t size;          // GetPixelSize
    uint32_t pixelBytes;    // the buffer's numbers
    uint32_t alphaBits;
    uint32_t componentBits;
};

// Rows are indexed by IBPixelFormat value, so they follow the enum order, which
// CopyPixelsToBuffer's range test also relies on; values past the end read row 0 through GetInfo.
constexpr FormatInfo kFormats[] = {
    {0, 0, 0, 0},     // 0: none
    {0, 1, 0, 1},     // Mono1
    {1, 1, 0, 8},     // R8
    {1, 1, 8, 8},     // A8
    {1, 1, 0, 8},     // L8
    {1, 1, 0, 8},     // P8
    {2, 2, 8, 8},     // A8L8
    {2, 2, 16, 16},   // A16
    {2, 2, 0, 16},    // L16
    {2, 2, 0, 8},     // V8U8
    {2, 0, 0, 0},     // R16F
    {2, 2, 4, 4},     // A4R4G4B4
    {2, 2, 4, 4},     // X4R4G4B4
    {2, 2, 1, 5},     // A1R5G5B5
    {2, 2, 0, 5},     // X1R5G5B5
    {2, 2, 0, 5},     // R5G6B5
    {3, 3, 0, 8},     // R8G8B8
    {4, 4, 0, 16},    // V16U16
    {4, 4, 0, 8},     // Q8W8V8U8
    {4, 4, 0, 16},    // G16R16
    {4, 0, 0, 0},     // G16R16F
    {4, 4, 0, 32},    // R32F
    {4, 4, 8, 8},     // A8R8G8B8
    {4, 4, 0, 8},     // X8R8G8B8
    {4, 4, 8, 8},     // R8G8B8A8
    {4, 4, 0, 8},     // R8G8B8X8
    {4, 4, 8, 8},     // A8B8G8R8
    {4, 4, 0, 8},     // X8B8G8R8
    {8, 8, 0, 16},    // Q16W16V16U16
    {8, 8, 8, 16},    // A16B16G16R16
    {8, 8, 8, 16},    // A16B16G16R16F
    {8, 0, 0, 0},     // G32R32F
    {16, 16, 16, 32}, // A32B32G32R32
    {16, 16, 16, 32}, // A32B32G32R32F
    {4, 4, 0, 0},     // D24S8Depth
    {4, 4, 0, 0},     // D24S8Stencil
};

const FormatInfo& GetInfo(IBPixelFormat format)
{
    return format < std::size(kFormats) ? kFormats[format] : kFormats[0];
}

// memcpy reads and writes pixel values at any alignment without breaking aliasing rules; values
// are in the machine's byte order.
template <typename T> T Load(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T> void Store(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}

// Opaque grey, so level 0x80 gives 0xFF808080.
constexpr uint32_t Grey(uint32_t level)
{
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

// Exchanges bits 16-23 and 0-7 and keeps alpha and green, so 0x11223344 becomes 0x11443322.
constexpr uint32_t SwapRedBlue(uint32_t value)
{
    return (value & 0xFF00FF00u) | ((value >> 16) & 0xFFu) | ((value & 0xFFu) << 16);
}

constexpr uint32_t ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Rounds to nearest, halves away from zero, and keeps the low 8 bits; values too large to hold give 0.
uint32_t LowByteOfRounded(double value)
{
    // The 9e15 bound keeps the int64 conversion in range, and NaN fails it too and gives 0. Values
    // wrap through the low byte, so 256 gives 0 and -1 gives 255.
    const double rounded = std::round(value);
    if (!(std::fabs(rounded) < 9.0e15))
        return 0;
    return uint32_t(int64_t(rounded)) & 0xFFu;
}

// A half, clamped to 0 to 1 (NaN as 1), scaled and rounded.
uint32_t HalfToUnit(uint16_t half, double scale)
{
    // For example, 0.5 at scale 255 is 127.5, which rounds to 128.
    float value = HalfFloat::ToFloat(half);
    if (std::isnan(value))
        value = 1.0f;
    value = std::clamp(value, 0.0f, 1.0f);
    return uint32_t(std::round(double(value) * scale));
}

// IsZero holds when min equals max, and also when either is NaN, since both comparisons then fail.
struct FloatRange
{
    double min = 0.0;
    double max = 0.0;
    bool IsZero() const { return !(max > min) && !(max < min); }
};

// Maps single floats to opaque greys across [min, max]. The two auto sentinels together ask for
// the range of the finite values in this call, so each call scales on its own data.
void ReadR32F(const uint8_t* src, size_t count, uint32_t* dst, float rangeMin, float rangeMax)
{
    FloatRange range{rangeMin, rangeMax};
    if (rangeMin == CImageBuffer::kAutoRangeMin && rangeMax == CImageBuffer::kAutoRangeMax)
    {
        bool any = false;
        for (size_t index = 0; index < count; ++index)
        {
            const float value = Load<float>(src + index * 4);
            if (!std::isfinite(value))
                continue;
            range.min = any ? std::min(range.min, double(value)) : double(value);
            range.max = any ? std::max(range.max, double(value)) : double(value);
            any = true;
        }
        if (!any)
            range = FloatRange();
    }
    // An empty or flat range (no finite values, or all equal) fills opaque black instead of
    // dividing by zero.
    if (range.IsZero())
    {
        std::fill(dst, dst + count, 0xFF000000u);
        return;
    }
    const double span = range.max - range.min;
    for (size_t index = 0; index < count; ++index)
    {
        const float value = Load<float>(src + index * 4);
        // With range 0 to 2, 1.0 gives 127.5, which rounds to 128 (grey 0xFF808080). A value past
        // the range wraps: 2.004 gives 256, which becomes 0. Non-finite values read as black.
        dst[index] = std::isfinite(value) ? Grey(LowByteOfRounded((value - range.min) / span * 255.0)) : Grey(0);
    }
}

// Memory holds red, green, blue and alpha floats. Non-finite values are skipped while scanning and
// read as 0 when mapped, and a given range applies to all four channels.
void ReadA32B32G32R32F(const uint8_t* src, size_t count, uint32_t* dst, float rangeMin, float rangeMax)
{
    auto component = [src](size_t pixel, size_t channel) {
        const float value = Load<float>(src + pixel * 16 + channel * 4);
        return std::isfinite(value) ? double(value) : 0.0;
    };
    FloatRange colour{rangeMin, rangeMax}, alpha{rangeMin, rangeMax};
    if (rangeMin == CImageBuffer::kAutoRangeMin && rangeMax == CImageBuffer::kAutoRangeMax)
    {
        bool anyColour = false, anyAlpha = false;
        // Auto ranges are gathered for alpha alone and for red, green and blue together, so
        // colours keep their balance; a group with no finite values stays zero and maps to 0.
        colour = alpha = FloatRange();
        for (size_t pixel = 0; pixel < count; ++pixel)
        {
            for (size_t channel = 0; channel < 4; ++channel)
            {
                const float value = Load<float>(src + pixel * 16 + channel * 4);
                if (!std::isfinite(value))
                    continue;
                FloatRange& range = channel == 3 ? alpha : colour;
                bool& any = channel == 3 ? anyAlpha : anyColour;
                range.min = any ? std::min(range.min, double(value)) : double(value);
                range.max = any ? std::max(range.max, double(value)) : double(value);
                any = true;
            }
        }
    }
    auto map = [](const FloatRange& range, double value) {
        // A zero range gives 0 for its channels, so a flat alpha makes every pixel fully
        // transparent.
        return range.IsZero() ? 0u : LowByteOfRounded((value - range.min) / (range.max - range.min) * 255.0);
    };
    for (size_t pixel = 0; pixel < count; ++pixel)
    {
        dst[pixel] = ARGB(map(alpha, component(pixel, 3)), map(colour, component(pixel, 0)),
                          map(colour, component(pixel, 1)), map(colour, component(pixel, 2)));
    }
}

// Each channel is reduced to 4 bits into nibbles A, R, G, B, high to low, and without alpha the
// top nibble is 0. 0xFF8040C0 reduces to 15, 7, 3 and 11, giving 0xF73B.
uint16_t Pack4444(uint32_t value, bool withAlpha)
{
    const uint32_t a = withAlpha ? kReduce4[value >> 24] : 0;
    return uint16_t((a << 12) | (kReduce4[(value >> 16) & 0xFF] << 8) | (kReduce4[(value >> 8) & 0xFF] << 4) |
                    kReduce4[value & 0xFF]);
}

// Any non-zero alpha sets bit 15, so alpha 1 counts as opaque; red, green and blue are reduced to
// 5 bits at shifts 10, 5 and 0.
uint16_t Pack555(uint32_t value, bool withAlpha)
{
    const uint32_t a = withAlpha && (value >> 24) != 0 ? 0x8000u : 0;
    return uint16_t(a | (kReduce5[(value >> 16) & 0xFF] << 10) | (kReduce5[(value >> 8) & 0xFF] << 5) |
                    kReduce5[value & 0xFF]);
}

// Picks a 16-bit lane by bit shift; the 64-bit form holds alpha at 0, red at 16, green at 32 and
// blue at 48.
uint16_t Lane(uint64_t value, int shift)
{
    return uint16_t(value >> shift);
}
} // namespace

const std::array<uint8_t, 16> CImageBuffer::mTable4To8 = kExpand4;
const std::array<uint8_t, 32> CImageBuffer::mTable5To8 = kExpand5;
const std::array<uint8_t, 64> CImageBuffer::mTable6To8 = kExpand6;
const std::array<uint8_t, 256> CImageBuffer::mTable8To4 = kReduce4;
const std::array<uint8_t, 256> CImageBuffer::mTable8To5 = kReduce5;
const std::array<uint8_t, 256> CImageBuffer::mTable8To6 = kReduce6;

CImageBuffer::CImageBuffer()
{
    InitialiseFormat();
}

CImageBuffer::CImageBuffer(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, void* data,
                           uint32_t paletteCount, const uint32_t* palette)
{
    SetImage(width, height, format, rowBytes, data, paletteCount, palette);
}

CImageBuffer::CImageBuffer(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                           const void* data, uint32_t paletteCount, const uint32_t* palette)
{
    SetImage(width, height, format, rowBytes, data, paletteCount, palette);
}

// The const overload clears the writable flag, so it is set only after that call; in this code the
// flag is set only here, so a buffer is writable only when set through this overload.
void CImageBuffer::SetImage(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, void* data,
                            uint32_t paletteCount, const uint32_t* palette)
{
    SetImage(width, height, format, rowBytes, static_cast<const void*>(data), paletteCount, palette);
    mWritable = true;
}

void CImageBuffer::SetImage(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                            const void* data, uint32_t paletteCount, const uint32_t* palette)
{
    mWidth = width;
    mHeight = height;
    mFormat = format;
    mRowBytes = rowBytes;
    // Kept mutable inside; the writable flag guards every write.
    mData = static_cast<uint8_t*>(const_cast<void*>(data));
    mPaletteCount = paletteCount;
    mPalette = palette;
    mWritable = false;
    InitialiseFormat();
}

// Runs whenever mFormat changes; a format past the table takes row 0, all zeros. Only R32F is
// marked as having float components.
void CImageBuffer::InitialiseFormat()
{
    const FormatInfo& info = GetInfo(mFormat);
    mFloatComponents = mFormat == kIBPixelFormatR32F;
    mPixelBytes = info.pixelBytes;
    mAlphaBits = info.alphaBits;
    mComponentBits = info.componentBits;
}

uint32_t CImageBuffer::GetPixelSize(IBPixelFormat format)
{
    return GetInfo(format).size;
}

uint8_t* CImageBuffer::GetPixelPtr(uint32_t x, uint32_t y)
{
    return const_cast<uint8_t*>(static_cast<const CImageBuffer*>(this)->GetPixelPtr(x, y));
}

// No bounds check is made here; GetPixel and SetPixel test x and y first. Mono1 returns the byte
// holding the bit, x/8. For a 4-byte format with stride 400, (3, 2) is at 800 + 12 = 812.
const uint8_t* CImageBuffer::GetPixelPtr(uint32_t x, uint32_t y) const
{
    const size_t column = mFormat == kIBPixelFormatMono1 ? x / 8 : size_t(x) * mPixelBytes;
    return mData + size_t(y) * mRowBytes + column;
}

uint32_t CImageBuffer::GetPixel(uint32_t x, uint32_t y) const
{
    if (x >= mWidth || y >= mHeight || mData == nullptr)
        return 0;
    if (mFormat == kIBPixelFormatMono1)
    {
        // Bits run from the high bit, so x=0 is bit 7 of its byte. With a two-entry palette a set
        // bit is entry 0 and a clear bit entry 1; otherwise set is opaque white and clear is
        // opaque black.
        const bool set = ((*GetPixelPtr(x, y) >> (7 - x % 8)) & 1) != 0;
        if (mPaletteCount == 2 && mPalette != nullptr)
            return set ? mPalette[0] : mPalette[1];
        return set ? 0xFFFFFFFFu : 0xFF000000u;
    }
    uint32_t colour = 0;
    GetPixels(GetPixelPtr(x, y), mFormat, 1, &colour, mPaletteCount, mPalette);
    return colour;
}

void CImageBuffer::SetPixel(uint32_t x, uint32_t y, uint32_t colour)
{
    if (x >= mWidth || y >= mHeight || mData == nullptr || !mWritable)
        return;
    if (mFormat == kIBPixelFormatMono1)
    {
        // Only a colour equal to the clear colour (palette entry 1, else opaque black) clears the
        // bit; any other colour, even near-black, sets it.
        const uint32_t clear = mPaletteCount == 2 && mPalette != nullptr ? mPalette[1] : 0xFF000000u;
        const uint8_t bit = uint8_t(0x80u >> (x % 8));
        uint8_t* byte = GetPixelPtr(x, y);
        *byte = colour == clear ? uint8_t(*byte & ~bit) : uint8_t(*byte | bit);
        return;
    }
    SetPixels(GetPixelPtr(x, y), mFormat, 1, &colour, mPaletteCount, mPalette);
}

void CImageBuffer::ClearImage(uint32_t colour)
{
    if (mData == nullptr || !mWritable)
        return;
    // SetPixels converts whole rows from one row of the colour. If that row cannot be allocated,
    // SetPixel writes pixel by pixel instead, which is slower but needs no extra memory.
    std::vector<uint32_t> row;
    try
    {
        row.assign(mWidth, colour);
    }
    catch (const std::bad_alloc&)
    {
        for (uint32_t y = 0; y < mHeight; ++y)
        {
            for (uint32_t x = 0; x < mWidth; ++x)
                SetPixel(x, y, colour);
        }
        return;
    }
    for (uint32_t y = 0; y < mHeight; ++y)
        SetPixels(GetPixelPtr(0, y), mFormat, mWidth, row.data(), mPaletteCount, mPalette);
}

// Converts `count` contiguous pixels to the 32-bit form, and formats not listed give 0. Mono1
// starts at the high bit of the first byte, so a run must start on a byte boundary. rangeMin and
// rangeMax matter only to R32F and A32B32G32R32F.
void CImageBuffer::GetPixels(const void* source, IBPixelFormat format, size_t count, uint32_t* dst,
                             uint32_t paletteCount, const uint32_t* palette, float rangeMin, float rangeMax)
{
    const auto* src = static_cast<const uint8_t*>(source);
    if (count == 0)
        return;
    switch (format)
    {
        case kIBPixelFormatMono1:
            for (size_t index = 0; index < count; ++index)
            {
                const bool set = ((src[index / 8] >> (7 - index % 8)) & 1) != 0;
                if (paletteCount == 2 && palette != nullptr)
                    dst[index] = set ? palette[0] : palette[1];
                else
                    dst[index] = set ? 0xFFFFFFFFu : 0xFF000000u;
            }
            break;
        case kIBPixelFormatR8:
        case kIBPixelFormatL8:
            for (size_t index = 0; index < count; ++index)
                dst[index] = Grey(src[index]);
            break;
        case kIBPixelFormatA8:
            // Alpha only, so the colour channels are 0.
            for (size_t index = 0; index < count; ++index)
                dst[index] = uint32_t(src[index]) << 24;
            break;
        case kIBPixelFormatP8:
            // An index beyond the palette reads as 0.
            for (size_t index = 0; index < count; ++index)
                dst[index] = palette != nullptr && src[index] < paletteCount ? palette[src[index]] : 0;
            break;
        case kIBPixelFormatA8L8:
            // The 16-bit value's high byte becomes alpha and its low byte red; green and blue stay
            // 0.
            for (size_t index = 0; index < count; ++index)
                dst[index] = uint32_t(Load<uint16_t>(src + index * 2)) << 16;
            break;
        case kIBPixelFormatA16:
            // The top 8 of the 16 bits become alpha.
            for (size_t index = 0; index < count; ++index)
                dst[index] = uint32_t(Load<uint16_t>(src + index * 2) >> 8) << 24;
            break;
        case kIBPixelFormatL16:
            // The high byte of the 16-bit level becomes the grey.
            for (size_t index = 0; index < count; ++index)
                dst[index] = Grey(Load<uint16_t>(src + index * 2) >> 8);
            break;
        case kIBPixelFormatV8U8:
            // The first byte goes to green and the second to blue; alpha and red are 0.
            for (size_t index = 0; index < count; ++index)
                dst[index] = (uint32_t(src[index * 2]) << 8) | src[index * 2 + 1];
            break;
        case kIBPixelFormatA4R4G4B4:
        case kIBPixelFormatX4R4G4B4:
        {
            // The unused nibble reads as alpha 0, not opaque: stored files rely on it.
            const bool withAlpha = format == kIBPixelFormatA4R4G4B4;
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = Load<uint16_t>(src + index * 2);
                // For example, 0xF84C expands to alpha 255, red 136, green 68 and blue 204.
                dst[index] = ARGB(withAlpha ? kExpand4[value >> 12] : 0, kExpand4[(value >> 8) & 0xF],
                                  kExpand4[(value >> 4) & 0xF], kExpand4[value & 0xF]);
            }
            break;
        }
        case kIBPixelFormatA1R5G5B5:
        case kIBPixelFormatX1R5G5B5:
        {
            const bool withAlpha = format == kIBPixelFormatA1R5G5B5;
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = Load<uint16_t>(src + index * 2);
                // Alpha is all or nothing from bit 15, and the X variant is always opaque.
                const uint32_t alpha = !withAlpha || (value & 0x8000u) != 0 ? 0xFFu : 0;
                dst[index] = ARGB(alpha, kExpand5[(value >> 10) & 31], kExpand5[(value >> 5) & 31],
                                  kExpand5[value & 31]);
            }
            break;
        }
        case kIBPixelFormatR5G6B5:
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = Load<uint16_t>(src + index * 2);
                // Red comes from the top five bits, green from six and blue from five, and the
                // pixel is always opaque: 0xFFFF gives 0xFFFFFFFF.
                dst[index] = ARGB(0xFF, kExpand5[value >> 11], kExpand6[(value >> 5) & 63], kExpand5[value & 31]);
            }
            break;
        case kIBPixelFormatR8G8B8:
            for (size_t index = 0; index < count; ++index)
            {
                const uint8_t* pixel = src + index * 3;
                // Memory holds blue, green, red, and alpha is forced opaque.
                dst[index] = ARGB(0xFF, pixel[2], pixel[1], pixel[0]);
            }
            break;
        case kIBPixelFormatR32F:
            ReadR32F(src, count, dst, rangeMin, rangeMax);
            break;
        case kIBPixelFormatA8R8G8B8:
            // This is the working form itself, so a plain copy of machine-order 32-bit words.
            std::memcpy(dst, src, count * 4);
            break;
        case kIBPixelFormatX8R8G8B8:
            for (size_t index = 0; index < count; ++index)
                dst[index] = Load<uint32_t>(src + index * 4) | 0xFF000000u;
            break;
        case kIBPixelFormatR8G8B8A8:
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = Load<uint32_t>(src + index * 4);
                // Rotates right by 8 so the low byte moves to alpha, so 0x11223344 becomes
                // 0x44112233.
                dst[index] = (value >> 8) | (value << 24);
            }
            break;
        case kIBPixelFormatR8G8B8X8:
            for (size_t index = 0; index < count; ++index)
                dst[index] = (Load<uint32_t>(src + index * 4) >> 8) | 0xFF000000u;
            break;
        case kIBPixelFormatA8B8G8R8:
            for (size_t index = 0; index < count; ++index)
                dst[index] = SwapRedBlue(Load<uint32_t>(src + index * 4));
            break;
        case kIBPixelFormatX8B8G8R8:
            for (size_t index = 0; index < count; ++index)
                dst[index] = SwapRedBlue(Load<uint32_t>(src + index * 4)) | 0xFF000000u;
            break;
        case kIBPixelFormatA16B16G16R16:
            for (size_t index = 0; index < count; ++index)
            {
                const uint8_t* pixel = src + index * 8;
                // Takes the second byte of each 16-bit lane, with lanes in memory order red,
                // green, blue, alpha.
                dst[index] = ARGB(pixel[7], pixel[1], pixel[3], pixel[5]);
            }
            break;
        case kIBPixelFormatA16B16G16R16F:
            // Halves in memory order red, green, blue, alpha, as the unsigned 16-bit format.
            for (size_t index = 0; index < count; ++index)
            {
                const uint8_t* pixel = src + index * 8;
                dst[index] = ARGB(HalfToUnit(Load<uint16_t>(pixel + 6), 255.0), HalfToUnit(Load<uint16_t>(pixel), 255.0),
                                  HalfToUnit(Load<uint16_t>(pixel + 2), 255.0),
                                  HalfToUnit(Load<uint16_t>(pixel + 4), 255.0));
            }
            break;
        case kIBPixelFormatA32B32G32R32:
            for (size_t index = 0; index < count; ++index)
            {
                const uint8_t* pixel = src + index * 16;
                // Takes bits 16-23 of each 32-bit word, with words in order red, green, blue,
                // alpha.
                auto channel = [pixel](int word) { return (Load<uint32_t>(pixel + word * 4) >> 16) & 0xFFu; };
                dst[index] = ARGB(channel(3), channel(0), channel(1), channel(2));
            }
            break;
        case kIBPixelFormatA32B32G32R32F:
            ReadA32B32G32R32F(src, count, dst, rangeMin, rangeMax);
            break;
        case kIBPixelFormatD24S8Depth:
            // Bits 16-23 fill all four bytes, so the grey is also its own alpha: 0x12AB3456 gives
            // 0xABABABAB.
            for (size_t index = 0; index < count; ++index)
                dst[index] = ((Load<uint32_t>(src + index * 4) >> 16) & 0xFFu) * 0x01010101u;
            break;
        case kIBPixelFormatD24S8Stencil:
            // Keeps the top byte as alpha and sets every colour bit, so 0x7F123456 gives
            // 0x7FFFFFFF.
            for (size_t index = 0; index < count; ++index)
                dst[index] = Load<uint32_t>(src + index * 4) | 0x00FFFFFFu;
            break;
        default:
            // Formats not listed, float halves of one or two channels among them, read as
            // transparent black.
            std::fill(dst, dst + count, 0u);
            break;
    }
}

// Writes `count` values of the 32-bit form in `format`. Formats not listed, among them R8, V8U8,
// G16R16, A16B16G16R16, the 128-bit formats and depth/stencil, leave the destination untouched.
void CImageBuffer::SetPixels(void* destination, IBPixelFormat format, size_t count, const uint32_t* src,
                             uint32_t paletteCount, const uint32_t* palette)
{
    auto* dst = static_cast<uint8_t*>(destination);
    if (count == 0)
        return;
    switch (format)
    {
        case kIBPixelFormatMono1:
        {
            const uint32_t clear = paletteCount == 2 && palette != nullptr ? palette[1] : 0xFF000000u;
            for (size_t index = 0; index < count; ++index)
            {
                // Bits start from the high bit, as GetPixels reads them; the other bits of each
                // byte keep their values.
                const uint8_t bit = uint8_t(0x80u >> (index % 8));
                uint8_t& byte = dst[index / 8];
                byte = src[index] == clear ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
            }
            break;
        }
        case kIBPixelFormatA8:
            // Keeps only alpha.
            for (size_t index = 0; index < count; ++index)
                dst[index] = uint8_t(src[index] >> 24);
            break;
        case kIBPixelFormatL8:
            // Red is stored as the luminance.
            for (size_t index = 0; index < count; ++index)
                dst[index] = uint8_t(src[index] >> 16);
            break;
        case kIBPixelFormatP8:
        {
            // The last palette entry equal to the colour wins; a colour in no entry keeps the old index.
            const uint32_t entries = palette != nullptr ? std::min<uint32_t>(paletteCount, 256) : 0;
            for (size_t index = 0; index < count; ++index)
            {
                // Searching downward makes the highest matching index win, and at most 256 entries
                // are searched since the index is one byte.
                for (uint32_t entry = entries; entry-- > 0;)
                {
                    if (palette[entry] == src[index])
                    {
                        dst[index] = uint8_t(entry);
                        break;
                    }
                }
            }
            break;
        }
        case kIBPixelFormatA8L8:
            // Luminance in the low byte, alpha in the high byte: the layout the reader expects.
            for (size_t index = 0; index < count; ++index)
            {
                dst[index * 2] = uint8_t(src[index] >> 16);
                dst[index * 2 + 1] = uint8_t(src[index] >> 24);
            }
            break;
        case kIBPixelFormatA16:
            // Written as 0 whatever the colour: stored files rely on it.
            std::memset(dst, 0, count * 2);
            break;
        case kIBPixelFormatL16:
            // Red goes into the high byte and the low byte is 0, so red 0xAB gives 0xAB00, which
            // reads back as 0xAB.
            for (size_t index = 0; index < count; ++index)
                Store<uint16_t>(dst + index * 2, uint16_t(((src[index] >> 16) & 0xFFu) << 8));
            break;
        case kIBPixelFormatA4R4G4B4:
        case kIBPixelFormatX4R4G4B4:
            for (size_t index = 0; index < count; ++index)
                Store<uint16_t>(dst + index * 2, Pack4444(src[index], format == kIBPixelFormatA4R4G4B4));
            break;
        case kIBPixelFormatA1R5G5B5:
        case kIBPixelFormatX1R5G5B5:
            for (size_t index = 0; index < count; ++index)
                Store<uint16_t>(dst + index * 2, Pack555(src[index], format == kIBPixelFormatA1R5G5B5));
            break;
        case kIBPixelFormatR5G6B5:
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = src[index];
                Store<uint16_t>(dst + index * 2,
                                uint16_t((kReduce5[(value >> 16) & 0xFF] << 11) | (kReduce6[(value >> 8) & 0xFF] << 5) |
                                         kReduce5[value & 0xFF]));
            }
            break;
        case kIBPixelFormatR8G8B8:
            for (size_t index = 0; index < count; ++index)
            {
                uint8_t* pixel = dst + index * 3;
                // Stored as blue, green, red, dropping alpha, mirroring the reader.
                pixel[0] = uint8_t(src[index]);
                pixel[1] = uint8_t(src[index] >> 8);
                pixel[2] = uint8_t(src[index] >> 16);
            }
            break;
        case kIBPixelFormatR32F:
            // Only red is kept, as 0 to 1: 0xFF gives 1.0 and 0x80 about 0.502.
            for (size_t index = 0; index < count; ++index)
                Store<float>(dst + index * 4, float((src[index] >> 16) & 0xFFu) / 255.0f);
            break;
        case kIBPixelFormatA8R8G8B8:
            std::memcpy(dst, src, count * 4);
            break;
        case kIBPixelFormatX8R8G8B8:
            // The unused byte is written as 0; the reader forces it opaque on the way back.
            for (size_t index = 0; index < count; ++index)
                Store<uint32_t>(dst + index * 4, src[index] & 0x00FFFFFFu);
            break;
        case kIBPixelFormatR8G8B8A8:
            // Rotates left by 8, the inverse of the reader, so 0x44112233 becomes 0x11223344.
            for (size_t index = 0; index < count; ++index)
                Store<uint32_t>(dst + index * 4, (src[index] << 8) | (src[index] >> 24));
            break;
        case kIBPixelFormatR8G8B8X8:
            // Colour moves up a byte and the low byte is left 0.
            for (size_t index = 0; index < count; ++index)
                Store<uint32_t>(dst + index * 4, src[index] << 8);
            break;
        case kIBPixelFormatA8B8G8R8:
            for (size_t index = 0; index < count; ++index)
                Store<uint32_t>(dst + index * 4, SwapRedBlue(src[index]));
            break;
        case kIBPixelFormatX8B8G8R8:
            // Red and blue are swapped and the top byte is cleared.
            for (size_t index = 0; index < count; ++index)
                Store<uint32_t>(dst + index * 4, SwapRedBlue(src[index]) & 0x00FFFFFFu);
            break;
        case kIBPixelFormatA16B16G16R16F:
            // Halves red, green, blue, alpha in memory, mirroring the reader.
            for (size_t index = 0; index < count; ++index)
            {
                const uint32_t value = src[index];
                uint8_t* pixel = dst + index * 8;
                // The shifts pick red, green, blue and alpha from the 32-bit form, in that order,
                // and each is stored as a half of value/255.
                const int shifts[4] = {16, 8, 0, 24};
                for (int half = 0; half < 4; ++half)
                {
                    const float unit = float((value >> shifts[half]) & 0xFFu) / 255.0f;
                    Store<uint16_t>(pixel + half * 2, HalfFloat::FromFloat(unit));
                }
            }
            break;
        default:
            break;
    }
}

// The 64-bit form puts alpha in bits 0-15, red 16-31, green 32-47 and blue 48-63, the reverse of
// the 32-bit order. Unlisted formats give 0. L16 repeats its level in three lanes with full alpha,
// and G16R16 reads its two lanes into red then green, with blue 0.
void CImageBuffer::GetPixels64(const void* source, IBPixelFormat format, size_t count, uint64_t* dst)
{
    const auto* src = static_cast<const uint8_t*>(source);
    auto pack = [](uint64_t a, uint64_t r, uint64_t g, uint64_t b) { return a | (r << 16) | (g << 32) | (b << 48); };
    for (size_t index = 0; index < count; ++index)
    {
        switch (format)
        {
            case kIBPixelFormatL16:
            {
                const uint64_t level = Load<uint16_t>(src + index * 2);
                dst[index] = pack(0xFFFF, level, level, level);
                break;
            }
            case kIBPixelFormatG16R16:
                dst[index] = pack(0xFFFF, Load<uint16_t>(src + index * 4), Load<uint16_t>(src + index * 4 + 2), 0);
                break;
            case kIBPixelFormatA16B16G16R16F:
            {
                const uint8_t* pixel = src + index * 8;
                // Halves are clamped to 0 to 1 and scaled to 65535, so 0.5 gives 32767.5, which
                // rounds to 32768.
                dst[index] = pack(HalfToUnit(Load<uint16_t>(pixel + 6), 65535.0), HalfToUnit(Load<uint16_t>(pixel), 65535.0),
                                  HalfToUnit(Load<uint16_t>(pixel + 2), 65535.0),
                                  HalfToUnit(Load<uint16_t>(pixel + 4), 65535.0));
                break;
            }
            default:
                dst[index] = 0;
                break;
        }
    }
}

void CImageBuffer::SetPixels64(void* destination, IBPixelFormat format, size_t count, const uint64_t* src)
{
    auto* dst = static_cast<uint8_t*>(destination);
    // Rescales a 16-bit lane to 8 bits with rounding: 32768 gives 128 and 65535 gives 255.
    auto to8 = [](uint16_t lane) { return uint32_t(std::round(double(lane) / 65535.0 * 255.0)); };
    for (size_t index = 0; index < count; ++index)
    {
        const uint64_t value = src[index];
        switch (format)
        {
            case kIBPixelFormatG16R16:
                // The red lane is stored first and the green lane second, and blue and alpha are
                // dropped.
                Store<uint16_t>(dst + index * 4, Lane(value, 16));
                Store<uint16_t>(dst + index * 4 + 2, Lane(value, 32));
                break;
            case kIBPixelFormatR32F:
                // Only the red lane is kept, as 0 to 1.
                Store<float>(dst + index * 4, float(Lane(value, 16)) / 65535.0f);
                break;
            case kIBPixelFormatA8R8G8B8:
                // The alpha, red, green and blue lanes are rescaled into the 32-bit form.
                Store<uint32_t>(dst + index * 4,
                                ARGB(to8(Lane(value, 0)), to8(Lane(value, 16)), to8(Lane(value, 32)), to8(Lane(value, 48))));
                break;
            default:
                // An unlisted format stops the loop at once, so nothing is written.
                return;
        }
    }
}

// Writes the image packed, rows of pixel size times width in `format`, and always returns that
// total. It writes only when `capacity` covers it and both pointers are non-null, so a call with a
// null destination only asks for the size: 100 x 50 at 4 bytes is 20000.
size_t CImageBuffer::CopyPixelsToBuffer(IBPixelFormat format, void* destination, size_t capacity,
                                        IBPixelOrdering ordering) const
{
    const size_t rowSize = size_t(GetPixelSize(format)) * mWidth;
    const size_t needed = rowSize * mHeight;
    if (capacity < needed || destination == nullptr || mData == nullptr)
        return needed;

    // Reversed R8G8B8A8 is met by writing A8B8G8R8 as it stands; every other reversed format is
    // written forward and then has each pixel's bytes reversed where the loop below knows its
    // size.
    const bool reorder = ordering == kIBPixelOrderingReversed && format != kIBPixelFormatR8G8B8A8;
    const IBPixelFormat effective =
        ordering == kIBPixelOrderingReversed && format == kIBPixelFormatR8G8B8A8 ? kIBPixelFormatA8B8G8R8 : format;
    auto* dst = static_cast<uint8_t*>(destination);

    // With the same format and no reversal, rows are copied as bytes, leaving out any stride
    // padding.
    if (!reorder && effective == mFormat)
    {
        for (uint32_t y = 0; y < mHeight; ++y)
            std::memcpy(dst + y * rowSize, mData + size_t(y) * mRowBytes, rowSize);
        return needed;
    }

    // Otherwise each row passes through the 32-bit form, so conversions carry 8 bits per channel.
    std::vector<uint32_t> row(mWidth);
    for (uint32_t y = 0; y < mHeight; ++y)
    {
        uint8_t* out = dst + y * rowSize;
        GetPixels(mData + size_t(y) * mRowBytes, mFormat, mWidth, row.data());
        SetPixels(out, effective, mWidth, row.data());
        if (!reorder)
            continue;
        // Reversal swaps all four bytes for Q8W8V8U8 and for the formats from A8R8G8B8 through
        // A8B8G8R8 in enum order, and the outer two bytes for R8G8B8; other formats stay in
        // forward order.
        if (effective == kIBPixelFormatQ8W8V8U8 || (effective >= kIBPixelFormatA8R8G8B8 && effective <= kIBPixelFormatA8B8G8R8))
        {
            for (uint32_t x = 0; x < mWidth; ++x)
            {
                std::swap(out[x * 4], out[x * 4 + 3]);
                std::swap(out[x * 4 + 1], out[x * 4 + 2]);
            }
        }
        else if (effective == kIBPixelFormatR8G8B8)
        {
            for (uint32_t x = 0; x < mWidth; ++x)
                std::swap(out[x * 3], out[x * 3 + 2]);
        }
    }
    return needed;
}
