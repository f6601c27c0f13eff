#pragma once

#include "Images/CImageBuffer.h"
#include "Images/CImageFilter.h"

#include "CGBase.h"
#include "NColor.h"
#include "NData.h"
#include "NFile.h"
#include "NGeometry.h"
#include "NImage.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>
#include <map>
#include <vector>

// Encoded file types recognised by their first bytes.
enum CImageFileType : uint32_t
{
    kCImageFileUnknown = 0,
    kCImageFileDDS = 1,
    kCImageFileBMP = 2,
    kCImageFileTGA = 3,
    kCImageFilePNG = 4,
    kCImageFileJPEG = 5,
};

// Metadata kept with an image, as text.
enum CImageMetaDataType : int32_t
{
    kCImageMetaDataSRGBIntent = 6, // the sRGB rendering intent of a PNG file, in decimal
};

// An image of one or more layers, each a pixel store with a buffer that views it.
//
// Files are decoded from memory (PNG through libpng; JPEG, BMP, GIF, TGA, PSD and the other formats stb
// reads) into straight-alpha kIBPixelFormatA8R8G8B8 layers, and saved as PNG. Decoders bound every size
// against kMaxDimension and kMaxPixels and fail with kNErrMalformed.
class CImage
{
  public:
    static constexpr uint32_t kMaxDimension = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

    struct ImageProperties
    {
        size_t width = 0;
        size_t height = 0;
        size_t bitsPerPixel = 0;
        size_t rowBytes = 0;
    };

    CImage();
    // Layers of the bit depth's format when both sizes are non-zero; otherwise that many empty layers.
    CImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t layers);
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    virtual ~CImage() = default;

    // One layer of the buffer's size and format holding a copy of its rows (zero when it has no data).
    NStatus CreateFromImageBuffer(const CImageBuffer& buffer);
    // Empty layers in the format of a bit depth: 8 A8, 16 A1R5G5B5, 24 R8G8B8, 32 A8R8G8B8, 64
    // A16B16G16R16, 128 A32B32G32R32. kNErrMemory when the pixels cannot be had.
    NStatus CreateEmpty(const NRectangleT<float>& rect, short bitsPerPixel, unsigned layers);
    NStatus CreateEmpty(const NRectangleT<float>& rect, IBPixelFormat format, unsigned layers);
    // The current layer as `width` x `height` of `format`; rows of `rowBytes` (0: packed), copied from
    // `pixels` when given, else cleared. False when the storage cannot be had.
    virtual bool AllocatePixels(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                                const void* pixels);
    // The current layer without pixels.
    virtual void DisposePixels();
    // Back to a new image without layers.
    virtual void Dispose();
    // A copy converted to `format` (the caller owns it), or null when the conversion cannot be made.
    CImage* CopyAsFormat(IBPixelFormat format) const;
    // The current layer as a kit image (a copy of its rows). `forJpeg` drops the alpha channel from the layout;
    // formats the kit has no layout for are converted first. Empty when the conversion fails.
    NImage ConvertToNImage(bool forJpeg) const;
    // The rows without padding, from malloc (the caller frees them); null when memory runs out.
    void* GetUnpaddedImageData() const;
    // Fills the whole target from the whole image through the filter operation (8: Lanczos-3).
    void RescaleImage(CImageBuffer* target, IFOperation operation) const;
    static CImageFileType GuessFileTypeFromDataInMemory(const void* data, uint32_t size);
    // A copy of caller pixels.
    NStatus CreateFromData(uint32_t width, uint32_t height, IBPixelFormat format, uint32_t rowBytes,
                           const void* data);
    // Decodes an image file held in memory: one layer per image of the file, the last one current; the
    // result of the last image. kNErrMalformed for bytes that are no image.
    NStatus CreateFromData(const void* data, unsigned length);

    // Size of the first image of a file: width, height, 32 bits per pixel and the decoded rows' bytes.
    static NStatus ImagePropertiesFromDataInMemory(ImageProperties& properties, const void* data, unsigned length);

    // Fills the image-buffer rectangle with a colour, premultiplied where the format has alpha.
    void FillColor(const NColor& colour);

    // One layer holding the pixels of a 2D graphics image, as A8R8G8B8: straight 8-bit alpha is copied and
    // keeps its values, any other image is drawn (and ends premultiplied, or opaque). kNErrParam for null.
    NStatus CreateFromCGImageRef(CGImageRef image);
    // A new bitmap context over the current layer's pixels, which the caller releases; null where the 2D
    // graphics interface has no context for the format (only A8 and the 32-bit formats have one).
    CGContextRef CreateCGContextForDrawing();
    // A new image over a copy of the current layer's pixels, which the caller releases; null for bit depths
    // other than 8, 24, 32, 64 and 128 and for layouts the interface cannot read.
    CGImageRef CopyAsCGImageRef(bool ignoreAlpha) const;

    // The current layer as PNG data, through CopyAsCGImageRef; formats that image cannot describe are
    // converted to A8R8G8B8 first. kNErrNotSupported when neither works.
    NStatus CopyAsPNGData(NData& png, bool ignoreAlpha) const;
    // Always writes PNG, whatever the type asked for; the metadata is not written.
    NStatus SaveToFile(const NFile& file, const NString& type,
                       const std::map<CImageMetaDataType, NString>* metadata, bool ignoreAlpha) const;

    void SetLayerCount(unsigned count);
    unsigned GetLayerCount() const { return unsigned(mLayers.size()); }
    void SetCurrentLayerIndex(unsigned index);
    unsigned GetCurrentLayerIndex() const { return mCurrentLayer; }
    void DisposeLayers();
    void InitMembers();
    virtual void UpdateFromImageBuffer();

    uint32_t GetWidth() const { return mImageBuffer.GetWidth(); }
    uint32_t GetHeight() const { return mImageBuffer.GetHeight(); }
    uint32_t GetRowBytes() const { return mRowBytes; }
    short GetBitsPerPixel() const { return mBitsPerPixel; }
    IBPixelFormat GetFormat() const { return mFormat; }
    IBPixelFormat GetImageFormat() const { return mFormat; }
    NSizeT<float> GetSize() const { return NSizeT<float>(float(GetWidth()), float(GetHeight())); }
    bool IsValid() const { return GetWidth() != 0 && GetHeight() != 0; }
    size_t GetByteSize() const { return mByteSize; }
    NRectangleT<float> GetFrame() const { return mFrame; }
    NRectangleT<float> GetImageBufferRect() const { return mImageBufferRect; }
    const CImageBuffer& GetImageBuffer() const { return mImageBuffer; }
    CImageBuffer& GetImageBuffer() { return mImageBuffer; }
    const std::map<CImageMetaDataType, NString>& GetMetaData() const { return mMetaData; }

  private:
    struct Layer
    {
        NData pixels;
        CImageBuffer buffer;
    };

    // Makes the current layer `width` x `height` of `format`, zero-filled, with rows of `rowBytes` (0:
    // packed).
    NStatus AllocateCurrentLayer(uint32_t width, uint32_t height, IBPixelFormat format, short bitsPerPixel,
                                 uint32_t rowBytes = 0);
    // Takes the pixels of a 2D graphics image into the current layer, as CreateFromCGImageRef does.
    NStatus TakeCGImage(CGImageRef image);

    std::vector<Layer> mLayers;
    static constexpr unsigned kNoLayer = ~0u;
    unsigned mCurrentLayer = kNoLayer;
    CImageBuffer mImageBuffer;
    IBPixelFormat mFormat = kIBPixelFormatNone;
    uint32_t mRowBytes = 0;
    short mBitsPerPixel = 0;
    size_t mByteSize = 0;
    NRectangleT<float> mFrame;
    NRectangleT<float> mImageBufferRect;
    std::map<CImageMetaDataType, NString> mMetaData;

};
