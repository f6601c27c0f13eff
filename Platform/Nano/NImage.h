#pragma once

#include "NGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel layouts of the kit's images. The 32-bit layouts are those of the framework's pixel formats of the
// same names (one native-endian 32-bit word per pixel); in a _NoAlpha layout the alpha byte is kept but not
// read.
enum NImageFormat : uint32_t
{
    kNImageFormatNone = 0,
    kNImageFormatA8 = 1, // one 8-bit channel
    kNImageFormatR8G8B8 = 2,
    kNImageFormatA8B8G8R8_NoAlpha = 4,
    kNImageFormatA8B8G8R8 = 5,
    kNImageFormatX8R8G8B8 = 6,
    kNImageFormatR8G8B8A8_NoAlpha = 8,
    kNImageFormatR8G8B8A8 = 9,
    kNImageFormatA8R8G8B8_NoAlpha = 10,
    kNImageFormatA8R8G8B8 = 11,
};

// A CPU image of the kit: size, layout, row bytes and its own copy of the pixels. An image without pixels
// (the default) is valid to copy and pass around; it is empty.
class NImage
{
  public:
    NImage() = default;
    // Copies rowBytes x height bytes from `pixels` (zeros when null). A row-bytes value of 0 takes the
    // format's packed row.
    NImage(const NSizeT<float>& size, NImageFormat format, const void* pixels = nullptr, size_t rowBytes = 0);

    // Bytes per pixel of a format; 0 for none or an unknown number.
    static size_t GetBytesPerPixel(NImageFormat format);

    bool IsValid() const { return mWidth != 0 && mHeight != 0 && !mPixels.empty(); }
    NSizeT<float> GetSize() const { return NSizeT<float>(float(mWidth), float(mHeight)); }
    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }
    NImageFormat GetFormat() const { return mFormat; }
    size_t GetRowBytes() const { return mRowBytes; }
    // Null when the image holds no pixels.
    const uint8_t* GetPixels() const { return mPixels.empty() ? nullptr : mPixels.data(); }
    uint8_t* GetPixels() { return mPixels.empty() ? nullptr : mPixels.data(); }
    size_t GetByteSize() const { return mPixels.size(); }

    bool operator==(const NImage&) const = default;

  private:
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    NImageFormat mFormat = kNImageFormatNone;
    size_t mRowBytes = 0;
    std::vector<uint8_t> mPixels;
};
