#include "NImage.h"

#include <cmath>
#include <cstring>

size_t NImage::GetBytesPerPixel(NImageFormat format)
{
    switch (format)
    {
        case kNImageFormatA8:
            return 1;
        case kNImageFormatR8G8B8:
            return 3;
        case kNImageFormatA8B8G8R8_NoAlpha:
        case kNImageFormatA8B8G8R8:
        case kNImageFormatX8R8G8B8:
        case kNImageFormatR8G8B8A8_NoAlpha:
        case kNImageFormatR8G8B8A8:
        case kNImageFormatA8R8G8B8_NoAlpha:
        case kNImageFormatA8R8G8B8:
            return 4;
        default:
            return 0;
    }
}

NImage::NImage(const NSizeT<float>& size, NImageFormat format, const void* pixels, size_t rowBytes)
    : mFormat(format)
{
    // Negative, NaN or huge sizes make an empty image rather than a wrapped one.
    auto side = [](float value) -> uint32_t
    { return std::isfinite(value) && value >= 1.0f && value < 1048576.0f ? uint32_t(value) : 0; };
    const uint32_t width = side(size.width);
    const uint32_t height = side(size.height);
    const size_t packed = size_t(width) * GetBytesPerPixel(format);
    if (width == 0 || height == 0 || packed == 0)
        return;
    if (rowBytes == 0)
        rowBytes = packed;
    // Rows shorter than their pixels, or more bytes than an image of the kit may hold, make an empty image.
    constexpr size_t kMaxBytes = size_t(1) << 31;
    if (rowBytes < packed || rowBytes > kMaxBytes / height)
        return;
    mWidth = width;
    mHeight = height;
    mRowBytes = rowBytes;
    mPixels.assign(rowBytes * height, 0);
    if (pixels != nullptr)
        std::memcpy(mPixels.data(), pixels, mPixels.size());
}
