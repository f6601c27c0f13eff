#pragma once

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>

// Pixel formats of image buffers. Names give the channels from the most significant bit of the packed value
// down; values are stored in files and mapped from the 3D layers' own format codes.
enum IBPixelFormat : uint32_t
{
    kIBPixelFormatNone = 0,
    kIBPixelFormatMono1 = 1,
    kIBPixelFormatR8 = 2,
    kIBPixelFormatA8 = 3,
    kIBPixelFormatL8 = 4,
    kIBPixelFormatP8 = 5,
    kIBPixelFormatA8L8 = 6,
    kIBPixelFormatA16 = 7,
    kIBPixelFormatL16 = 8,
    kIBPixelFormatV8U8 = 9,
    kIBPixelFormatR16F = 10,
    kIBPixelFormatA4R4G4B4 = 11,
    kIBPixelFormatX4R4G4B4 = 12,
    kIBPixelFormatA1R5G5B5 = 13,
    kIBPixelFormatX1R5G5B5 = 14,
    kIBPixelFormatR5G6B5 = 15,
    kIBPixelFormatR8G8B8 = 16,
    kIBPixelFormatV16U16 = 17,
    kIBPixelFormatQ8W8V8U8 = 18,
    kIBPixelFormatG16R16 = 19,
    kIBPixelFormatG16R16F = 20,
    kIBPixelFormatR32F = 21,
    kIBPixelFormatA8R8G8B8 = 22,
    kIBPixelFormatX8R8G8B8 = 23,
    kIBPixelFormatR8G8B8A8 = 24,
    kIBPixelFormatR8G8B8X8 = 25,
    kIBPixelFormatA8B8G8R8 = 26,
    kIBPixelFormatX8B8G8R8 = 27,
    kIBPixelFormatQ16W16V16U16 = 28,
    kIBPixelFormatA16B16G16R16 = 29,
    kIBPixelFormatA16B16G16R16F = 30,
    kIBPixelFormatG32R32F = 31,
    kIBPixelFormatA32B32G32R32 = 32,
    kIBPixelFormatA32B32G32R32F = 33,
    kIBPixelFormatD24S8Depth = 34,
    kIBPixelFormatD24S8Stencil = 35,
};

enum IBPixelOrdering : uint32_t
{
    kIBPixelOrderingNative = 0,
    // The bytes of each 4-byte pixel reversed, the outer bytes of each 3-byte pixel swapped.
    kIBPixelOrderingReversed = 1,
};

// A view of a rectangle of pixels in memory that someone else owns, and the one place where pixels change
// format: every format reads into and writes from runs of 32-bit colour values 0xAARRGGBB (in native byte
// order); a few 16-bit-per-channel formats also convert through 64-bit values (alpha in bits 0 to 15, red
// 16 to 31, green 32 to 47, blue 48 to 63).
//
// Conversions trust the caller for sizes: a run of `count` pixels must lie inside its memory.
class CImageBuffer
{
  public:
    // The pair that asks the float formats to take their range from the data.
    static constexpr float kAutoRangeMin = FLT_MAX;
    static constexpr float kAutoRangeMax = -FLT_MAX;

    CImageBuffer();
    CImageBuffer(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, void* data,
                 uint32_t paletteCount = 0, const uint32_t* palette = nullptr);
    CImageBuffer(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, const void* data,
                 uint32_t paletteCount = 0, const uint32_t* palette = nullptr);
    CImageBuffer(const CImageBuffer&) = default;
    CImageBuffer& operator=(const CImageBuffer&) = default;
    virtual ~CImageBuffer() = default;

    void SetImage(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, void* data,
                  uint32_t paletteCount = 0, const uint32_t* palette = nullptr);
    void SetImage(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes, const void* data,
                  uint32_t paletteCount = 0, const uint32_t* palette = nullptr);

    // Sets pixel bytes, alpha bits and component bits from the format.
    void InitialiseFormat();

    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }
    IBPixelFormat GetFormat() const { return mFormat; }
    uint32_t GetRowBytes() const { return mRowBytes; }
    uint32_t GetPixelBytes() const { return mPixelBytes; }
    uint32_t GetAlphaBits() const { return mAlphaBits; }
    uint32_t GetComponentBits() const { return mComponentBits; }
    bool HasFloatComponents() const { return mFloatComponents; }
    bool IsWritable() const { return mWritable; }
    bool HasAlpha(uint32_t bits = 0) const { return mAlphaBits > bits; }
    uint32_t GetPaletteCount() const { return mPaletteCount; }
    const uint32_t* GetPalette() const { return mPalette; }

    // Null for a read-only buffer.
    void* GetData() { return mWritable ? mData : nullptr; }
    const void* GetData() const { return mData; }

    // Bytes per pixel of a format; 0 for Mono1 and unknown formats.
    static uint32_t GetPixelSize(IBPixelFormat format);

    // The byte holding pixel (x, y); for Mono1 the byte holding bit x. No bounds check.
    uint8_t* GetPixelPtr(uint32_t x, uint32_t y);
    const uint8_t* GetPixelPtr(uint32_t x, uint32_t y) const;

    // One pixel as a colour value; 0 outside the buffer. SetPixel ignores coordinates outside the buffer
    // and read-only buffers.
    uint32_t GetPixel(uint32_t x, uint32_t y) const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t colour);

    // Every pixel to one colour value (nothing for a read-only buffer).
    void ClearImage(uint32_t colour);

    // `count` pixels at `src` into colour values. The float formats map [rangeMin, rangeMax] to 0 to 255;
    // the auto pair takes the range from the run. Unsupported formats read as 0.
    static void GetPixels(const void* src, IBPixelFormat format, size_t count, uint32_t* dst,
                          uint32_t paletteCount = 0, const uint32_t* palette = nullptr,
                          float rangeMin = kAutoRangeMin, float rangeMax = kAutoRangeMax);
    // `count` colour values into pixels at `dst`; unsupported formats are left untouched.
    static void SetPixels(void* dst, IBPixelFormat format, size_t count, const uint32_t* src,
                          uint32_t paletteCount = 0, const uint32_t* palette = nullptr);
    static void GetPixels64(const void* src, IBPixelFormat format, size_t count, uint64_t* dst);
    static void SetPixels64(void* dst, IBPixelFormat format, size_t count, const uint64_t* src);

    // Copies the whole buffer into packed rows of `format`; returns the bytes needed, and writes nothing
    // when `capacity` is smaller.
    size_t CopyPixelsToBuffer(IBPixelFormat format, void* dst, size_t capacity, IBPixelOrdering ordering) const;

    // Channel depth changes, without rounding.
    static const std::array<uint8_t, 16> mTable4To8;
    static const std::array<uint8_t, 32> mTable5To8;
    static const std::array<uint8_t, 64> mTable6To8;
    static const std::array<uint8_t, 256> mTable8To4;
    static const std::array<uint8_t, 256> mTable8To5;
    static const std::array<uint8_t, 256> mTable8To6;

  private:
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    IBPixelFormat mFormat = kIBPixelFormatNone;
    uint8_t* mData = nullptr;
    const uint32_t* mPalette = nullptr;
    uint32_t mPaletteCount = 0;
    uint32_t mRowBytes = 0;
    uint32_t mPixelBytes = 0;
    uint32_t mAlphaBits = 0;
    uint32_t mComponentBits = 0;
    bool mWritable = false;
    bool mFloatComponents = false;
};
