/*
 * Keeps an image as layers, each an NData pixel store with a CImageBuffer view over it, while
 * mImageBuffer, mFormat, mRowBytes, mFrame and mByteSize mirror the current layer. Creation goes
 * through AllocateCurrentLayer, which sizes the current layer's store and refreshes those mirrored
 * fields. SetCurrentLayerIndex swaps only the view. Conversions, copies and rescaling read through
 * mImageBuffer, so they act on the current layer. A byte test guesses encoded file types from
 * their first bytes.
 */
#include "Images/CImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// Truncates toward zero and gives 0 for zero, negatives, NaN (whose comparisons fail) and anything
// from 2^32 up, so 99.7 becomes 99 and 5e9 becomes 0.
uint32_t ToDimension(float value)
{
    return value > 0.0f && value < 4294967296.0f ? uint32_t(value) : 0;
}

// A depth not listed gives kIBPixelFormatNone, whose table pixel size is 0, so its rows come out
// zero bytes long.
IBPixelFormat FormatOfDepth(short bitsPerPixel)
{
    switch (bitsPerPixel)
    {
        case 8:
            return kIBPixelFormatA8;
        case 16:
            return kIBPixelFormatA1R5G5B5;
        case 24:
            return kIBPixelFormatR8G8B8;
        case 32:
            return kIBPixelFormatA8R8G8B8;
        case 64:
            return kIBPixelFormatA16B16G16R16;
        case 128:
            return kIBPixelFormatA32B32G32R32;
        default:
            return kIBPixelFormatNone;
    }
}

} // namespace

CImage::CImage()
{
    InitMembers();
}

CImage::CImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t layers)
{
    InitMembers();
    if (width != 0 && height != 0)
        CreateEmpty(NRectangleT<float>(0.0f, 0.0f, float(width), float(height)), short(bitsPerPixel), layers);
    else
        SetLayerCount(layers);
}

void CImage::DisposeLayers()
{
    // Layers own the stores mImageBuffer points into, so the view is reset with them rather than
    // left over freed memory; format, row bytes and frame stay until InitMembers clears them.
    mLayers.clear();
    mCurrentLayer = kNoLayer;
    mImageBuffer = CImageBuffer();
}

void CImage::InitMembers()
{
    DisposeLayers();
    mFormat = kIBPixelFormatNone;
    mRowBytes = 0;
    mBitsPerPixel = 0;
    mByteSize = 0;
    mFrame = NRectangleT<float>();
    mImageBufferRect = NRectangleT<float>();
    mMetaData.clear();
}

void CImage::SetLayerCount(unsigned count)
{
    DisposeLayers();
    // New layers have no pixels until AllocateCurrentLayer runs for each one, and mImageBuffer
    // stays empty even though a layer is now current.
    mLayers.resize(count);
    // The last layer made is current.
    if (count != 0)
        mCurrentLayer = count - 1;
}

void CImage::SetCurrentLayerIndex(unsigned index)
{
    if (index >= mLayers.size())
        return;
    mCurrentLayer = index;
    // Only the view changes: mFormat, mRowBytes, mFrame and mByteSize still describe the layer
    // allocated last, which matches only while all layers share one size and format, as the
    // CreateEmpty overloads make them.
    mImageBuffer = mLayers[index].buffer;
}

void CImage::UpdateFromImageBuffer()
{
    mByteSize = size_t(mRowBytes) * mImageBuffer.GetHeight();
}

NStatus CImage::AllocateCurrentLayer(uint32_t width, uint32_t height, IBPixelFormat format, short bitsPerPixel,
                                     uint32_t givenRowBytes)
{
    if (mCurrentLayer >= mLayers.size())
        return kNErrParam;
    // Mono1 holds eight pixels a byte, rounded up, so 13 pixels need 2 bytes; other formats take
    // width times pixel size, computed in 64 bits so large widths cannot wrap.
    const uint64_t packed = format == kIBPixelFormatMono1 ? (uint64_t(width) + 7) / 8
                                                          : uint64_t(width) * CImageBuffer::GetPixelSize(format);
    // Rows shorter than their pixels would put pixels outside the storage.
    if (givenRowBytes != 0 && givenRowBytes < packed)
        return kNErrParam;
    const uint64_t rowBytes = givenRowBytes != 0 ? givenRowBytes : packed;
    // The stride must fit the buffer's 32-bit field and the whole store must fit NData's maximum
    // size; both are checked in 64 bits before narrowing.
    if (rowBytes > UINT32_MAX || rowBytes * height > NData::kNDataMaxSize)
        return kNErrMemory;
    Layer& layer = mLayers[mCurrentLayer];
    if (!layer.pixels.SetSize(0) || !layer.pixels.SetSize(size_t(rowBytes * height)))
        return kNErrMemory;
    // The non-const pointer makes the layer's buffer a writable view of the layer's store;
    // mImageBuffer then takes a copy of that view, and the mirrored fields follow from it.
    layer.buffer.SetImage(width, height, format, uint32_t(rowBytes), static_cast<void*>(layer.pixels.GetMutableData()));
    mImageBuffer = layer.buffer;
    mFormat = format;
    mRowBytes = uint32_t(rowBytes);
    mBitsPerPixel = bitsPerPixel;
    mFrame = NRectangleT<float>(0, 0, float(width), float(height));
    mImageBufferRect = mFrame;
    UpdateFromImageBuffer();
    return kNoErr;
}

NStatus CImage::CreateEmpty(const NRectangleT<float>& rect, short bitsPerPixel, unsigned layers)
{
    const uint32_t width = ToDimension(rect.size.width), height = ToDimension(rect.size.height);
    const IBPixelFormat format = FormatOfDepth(bitsPerPixel);
    // Truncation loses less than 1, so a bigger gap means ToDimension returned 0 for an
    // out-of-range size: 5e9 wide gives 0 + 1 < 5e9.
    if (float(width) + 1.0f < rect.size.width || float(height) + 1.0f < rect.size.height)
        return kNErrMemory; // beyond any pixel store
    SetLayerCount(layers);
    for (unsigned index = 0; index < layers; ++index)
    {
        // The index is set directly rather than through SetCurrentLayerIndex, which would copy a
        // still-empty buffer; AllocateCurrentLayer works on whichever layer is current.
        mCurrentLayer = index;
        const NStatus status = AllocateCurrentLayer(width, height, format, bitsPerPixel);
        if (status != kNoErr)
        {
            // Any failed layer drops every layer, so no half-made image remains.
            DisposeLayers();
            return status;
        }
    }
    // The last layer made stays current.
    if (layers != 0)
        SetCurrentLayerIndex(layers - 1);
    return kNoErr;
}

NStatus CImage::CreateFromImageBuffer(const CImageBuffer& buffer)
{
    const IBPixelFormat format = buffer.GetFormat();
    const uint32_t pixelSize = CImageBuffer::GetPixelSize(format);
    SetLayerCount(1);
    mCurrentLayer = 0;
    // Bits per pixel follow from the format: 1 for Mono1, else pixel size times 8, so a 4-byte
    // format records 32.
    const NStatus status =
        AllocateCurrentLayer(buffer.GetWidth(), buffer.GetHeight(), format,
                             short(format == kIBPixelFormatMono1 ? 1 : pixelSize * 8));
    if (status != kNoErr)
    {
        DisposeLayers();
        return status;
    }
    const auto* source = static_cast<const uint8_t*>(buffer.GetData());
    if (source != nullptr)
    {
        auto* target = mLayers[0].pixels.GetMutableData();
        // Each row copies the shorter of the two strides so neither side is overrun; equal strides
        // allow one block copy that takes the padding too. A source without data leaves the rows
        // as allocated.
        const size_t rowBytes = std::min<size_t>(mRowBytes, buffer.GetRowBytes());
        if (buffer.GetRowBytes() == mRowBytes)
            std::memcpy(target, source, size_t(mRowBytes) * buffer.GetHeight());
        else
        {
            for (uint32_t y = 0; y < buffer.GetHeight(); ++y)
                std::memcpy(target + size_t(y) * mRowBytes, source + size_t(y) * buffer.GetRowBytes(), rowBytes);
        }
    }
    return kNoErr;
}

NStatus CImage::CreateFromData(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                               const void* data)
{
    return CreateFromImageBuffer(CImageBuffer(width, height, format, rowBytes, data));
}

NStatus CImage::CreateEmpty(const NRectangleT<float>& rect, IBPixelFormat format, unsigned layers)
{
    const uint32_t width = ToDimension(rect.size.width), height = ToDimension(rect.size.height);
    if (float(width) + 1.0f < rect.size.width || float(height) + 1.0f < rect.size.height)
        return kNErrMemory;
    // Unlike the bit-depth overload, this one resets every member, metadata included, and resets
    // them again on failure; going through AllocatePixels clears 16- and 32-bit layers to
    // transparent black.
    InitMembers();
    SetLayerCount(layers);
    for (unsigned index = 0; index < layers; ++index)
    {
        mCurrentLayer = index;
        if (!AllocatePixels(width, height, format, 0, nullptr))
        {
            InitMembers();
            return kNErrMemory;
        }
    }
    if (layers != 0)
        SetCurrentLayerIndex(layers - 1);
    return kNoErr;
}

bool CImage::AllocatePixels(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                            const void* pixels)
{
    // With no current layer this does nothing, AllocateCurrentLayer then fails with kNErrParam,
    // and false comes back.
    DisposePixels();
    const short bits = short(format == kIBPixelFormatMono1 ? 1 : CImageBuffer::GetPixelSize(format) * 8);
    if (AllocateCurrentLayer(width, height, format, bits, rowBytes) != kNoErr)
        return false;
    // Given pixels replace the new storage; 16- and 32-bit pixels are otherwise cleared to transparent black.
    if (pixels != nullptr && mByteSize != 0)
        std::memcpy(mLayers[mCurrentLayer].pixels.GetMutableData(), pixels, mByteSize);
    else if (pixels == nullptr && (bits == 16 || bits == 32))
        FillColor(NColor(0.0f, 0.0f, 0.0f, 0.0f));
    return true;
}

void CImage::DisposePixels()
{
    if (mCurrentLayer >= mLayers.size())
        return;
    Layer& layer = mLayers[mCurrentLayer];
    layer.buffer = CImageBuffer();
    layer.pixels.Clear();
    mImageBuffer = layer.buffer;
}

void CImage::Dispose()
{
    DisposeLayers();
    InitMembers();
}

CImage* CImage::CopyAsFormat(IBPixelFormat format) const
{
    const uint32_t pixelSize = CImageBuffer::GetPixelSize(format);
    auto copy = std::make_unique<CImage>();
    // The copy is packed, with a stride of pixel size times width. A pixel size of 0 or a stride
    // past 32 bits is refused before allocating, and null data leaves the copy's rows as
    // allocated.
    if (pixelSize == 0 || uint64_t(pixelSize) * GetWidth() > UINT32_MAX ||
        copy->CreateFromData(GetWidth(), GetHeight(), format, pixelSize * GetWidth(), nullptr) != kNoErr)
        return nullptr;
    const size_t expected = size_t(copy->GetRowBytes()) * copy->GetHeight();
    void* target = copy->GetImageBuffer().GetData();
    if (target == nullptr && expected != 0)
        return nullptr;
    // A source without data returns the needed size without writing, so the copy comes back
    // holding its allocated rows.
    const size_t written = mImageBuffer.CopyPixelsToBuffer(format, target, expected, kIBPixelOrderingNative);
    return written == expected ? copy.release() : nullptr;
}

NImage CImage::ConvertToNImage(bool forJpeg) const
{
    IBPixelFormat convertTo = kIBPixelFormatNone;
    NImageFormat layout = kNImageFormatNone;
    // Formats the kit can lay out pass straight through; 16-bit alpha and depth/stencil are
    // reduced to A8, and any other format goes through A8B8G8R8.
    switch (mFormat)
    {
    case kIBPixelFormatR8:
    case kIBPixelFormatA8: layout = kNImageFormatA8; break;
    case kIBPixelFormatA16:
    case kIBPixelFormatD24S8Depth:
    case kIBPixelFormatD24S8Stencil:
        convertTo = kIBPixelFormatA8;
        layout = kNImageFormatA8;
        break;
    case kIBPixelFormatR8G8B8: layout = kNImageFormatR8G8B8; break;
    case kIBPixelFormatA8R8G8B8: layout = forJpeg ? kNImageFormatA8R8G8B8_NoAlpha : kNImageFormatA8R8G8B8; break;
    case kIBPixelFormatX8R8G8B8: layout = kNImageFormatX8R8G8B8; break;
    case kIBPixelFormatR8G8B8A8: layout = forJpeg ? kNImageFormatR8G8B8A8_NoAlpha : kNImageFormatR8G8B8A8; break;
    case kIBPixelFormatR8G8B8X8:
    case kIBPixelFormatX8B8G8R8: layout = kNImageFormatA8B8G8R8_NoAlpha; break;
    case kIBPixelFormatA8B8G8R8: layout = forJpeg ? kNImageFormatA8B8G8R8_NoAlpha : kNImageFormatA8B8G8R8; break;
    default:
        convertTo = kIBPixelFormatA8B8G8R8;
        layout = forJpeg ? kNImageFormatA8B8G8R8_NoAlpha : kNImageFormatA8B8G8R8;
        break;
    }
    std::unique_ptr<CImage> converted;
    const CImage* source = this;
    if (convertTo != kIBPixelFormatNone)
    {
        converted.reset(CopyAsFormat(convertTo));
        if (converted == nullptr)
            return NImage();
        source = converted.get();
    }
    const CImageBuffer& buffer = source->GetImageBuffer();
    const size_t packed = size_t(source->GetWidth()) * NImage::GetBytesPerPixel(layout);
    // Rows shorter than the layout's pixels would be read past their end.
    if (buffer.GetData() == nullptr || buffer.GetRowBytes() < packed)
        return NImage();
    return NImage(source->GetSize(), layout, buffer.GetData(), buffer.GetRowBytes());
}

void* CImage::GetUnpaddedImageData() const
{
    // The stride uses whole bytes of mBitsPerPixel, so Mono1 gives zero-byte rows. At least one
    // byte is asked of malloc so that null means only that memory ran out.
    const size_t rowBytes = size_t(GetWidth()) * size_t(mBitsPerPixel / 8);
    const size_t size = rowBytes * GetHeight();
    auto* out = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (out == nullptr)
        return nullptr;
    const auto* source = static_cast<const uint8_t*>(mImageBuffer.GetData());
    if (source != nullptr)
        for (uint32_t y = 0; y < GetHeight(); ++y)
            std::memcpy(out + y * rowBytes, source + size_t(y) * mImageBuffer.GetRowBytes(),
                        std::min<size_t>(rowBytes, mImageBuffer.GetRowBytes()));
    return out;
}

void CImage::RescaleImage(CImageBuffer* target, IFOperation operation) const
{
    if (target == nullptr)
        return;
    CImageFilter filter;
    // Both rectangles span their whole buffers, so the filter scales the image to the target's
    // size.
    filter.ApplyFilter(operation, mImageBuffer, NRectangleT<float>(0.0f, 0.0f, float(GetWidth()), float(GetHeight())),
                       *target, NRectangleT<float>(0.0f, 0.0f, float(target->GetWidth()), float(target->GetHeight())));
}

CImageFileType CImage::GuessFileTypeFromDataInMemory(const void* data, uint32_t size)
{
    // Tests run in order and the first match wins. The TGA test looks at only two bytes and comes
    // first, so data matching it is never tested for the later types.
    if (data == nullptr || size < 4)
        return kCImageFileUnknown;
    const auto* b = static_cast<const uint8_t*>(data);
    if (b[0] == 0x00 && b[3] == 0x00)
        return kCImageFileTGA;
    if (b[0] == 0x42 && b[1] == 0x4D)
        return kCImageFileBMP;
    if (b[0] == 0x44 && b[1] == 0x44 && b[2] == 0x53)
        return kCImageFileDDS;
    if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47)
        return kCImageFilePNG;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return kCImageFileJPEG;
    return kCImageFileUnknown;
}
