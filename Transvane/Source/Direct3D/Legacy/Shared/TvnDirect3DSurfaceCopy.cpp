/*
 * Copies pixels between surfaces, fills and keys them, and reads them back as an image buffer or
 * cursor. CopySurfaceFromSurface checks the rectangles and picks one of two paths.
 * CopySurfaceFromSurfaceFast copies or resolves in the 3D layer's storage.
 * CopySurfaceFromSurfaceLock locks both surfaces and moves or filters bytes on the CPU, decoding
 * and encoding DXT blocks through squish with the per-surface flags that InitSquishFlags sets. The
 * CPU fills, alpha keying and read-back all work through a ScopedLock and over every depth slice.
 * The read-back keeps an A8R8G8B8 copy of the pixels that lives as long as the surface.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Cursors/CVodirCursor.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Images/CImage.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PF = Vodir3DPixelFormat;

namespace
{
// The surface's squish flags keep their historical numbers; the library numbers its own by name.
constexpr uint32_t kSquishDxt1 = 0x1, kSquishDxt3 = 0x2, kSquishDxt5 = 0x4;
constexpr uint32_t kSquishClusterFit = 0x8, kSquishRangeFit = 0x10;
constexpr uint32_t kSquishMetricPerceptual = 0x20, kSquishMetricUniform = 0x40, kSquishWeightByAlpha = 0x80;

// Builds the squish library's flag word from the surface's own bits. The metric bits are not
// passed here; CompressBlocks reads the uniform bit itself to pick its metric.
int LibrarySquishFlags(uint32_t flags)
{
    int result = 0;
    if ((flags & kSquishDxt1) != 0)
        result |= squish::kDxt1;
    if ((flags & kSquishDxt3) != 0)
        result |= squish::kDxt3;
    if ((flags & kSquishDxt5) != 0)
        result |= squish::kDxt5;
    if ((flags & kSquishClusterFit) != 0)
        result |= squish::kColourClusterFit;
    if ((flags & kSquishRangeFit) != 0)
        result |= squish::kColourRangeFit;
    if ((flags & kSquishWeightByAlpha) != 0)
        result |= squish::kWeightColourByAlpha;
    return result;
}

// The library works in RGBA; the pixel copies are A8R8G8B8 (bytes B, G, R, A).
void SwapRedBlue(uint8_t* pixels, size_t count)
{
    // Swaps bytes 0 and 2 of each 4-byte pixel in place, so one function turns RGBA into BGRA and
    // back again.
    for (size_t i = 0; i < count; ++i)
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

// Rows of DXT blocks as the library wants them: packed, whatever the mapping's row pitch.
size_t BlockRowBytes(unsigned width, uint32_t flags)
{
    // Counts whole 4-wide blocks, each 8 bytes for DXT1 and 16 otherwise. For example, width 10
    // gives 3 blocks: 24 bytes with DXT1, 48 with DXT3 or DXT5.
    return size_t((width + 3) / 4) * ((flags & kSquishDxt1) != 0 ? 8 : 16);
}

void DecompressBlocks(uint8_t* bgra, unsigned width, unsigned height, const uint8_t* blocks, unsigned pitch,
                      uint32_t flags)
{
    // The mapping may pad its rows past the block data, so each row of blocks is first gathered
    // into a tightly packed buffer of whole block rows.
    const size_t rowBytes = BlockRowBytes(width, flags), rows = (height + 3) / 4;
    std::vector<uint8_t> packed(rowBytes * rows);
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(packed.data() + row * rowBytes, blocks + row * pitch, rowBytes);
    // The output is width × height RGBA pixels; the swap after it leaves them in A8R8G8B8 byte
    // order.
    squish::DecompressImage(bgra, int(width), int(height), packed.data(), LibrarySquishFlags(flags));
    SwapRedBlue(bgra, size_t(width) * height);
}

void CompressBlocks(const uint8_t* bgra, unsigned width, unsigned height, uint8_t* blocks, unsigned pitch,
                    uint32_t flags)
{
    // Works on a swapped copy so the caller's BGRA pixels stay untouched.
    std::vector<uint8_t> rgba(bgra, bgra + size_t(width) * height * 4);
    SwapRedBlue(rgba.data(), size_t(width) * height);
    float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
    // A null metric leaves squish to weigh the channels evenly. Without the uniform bit, the three
    // weights above apply per colour channel.
    float* metric = (flags & kSquishMetricUniform) != 0 ? nullptr : perceptual;
    const size_t rowBytes = BlockRowBytes(width, flags), rows = (height + 3) / 4;
    std::vector<uint8_t> packed(rowBytes * rows);
    // The library writes tightly packed block rows; the loop below spreads them out to the
    // mapping's row pitch.
    squish::CompressImage(rgba.data(), int(width), int(height), packed.data(), LibrarySquishFlags(flags), metric);
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(blocks + row * pitch, packed.data() + row * rowBytes, rowBytes);
}

// A rectangle inside [0, width] x [0, height], edges in order.
bool RectInside(const RECT& rect, unsigned width, unsigned height)
{
    // Left ≤ right and left ≥ 0 together make right non-negative, so widening right and bottom to
    // 64 bits compares them without a sign problem. An empty rectangle (left == right) passes.
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
           uint64_t(rect.right) <= width && uint64_t(rect.bottom) <= height;
}

NRectangleT<float> FloatRect(const RECT* rect, unsigned width, unsigned height)
{
    // A null rectangle stands for the whole given size.
    if (rect == nullptr)
        return NRectangleT<float>(0.0f, 0.0f, float(width), float(height));
    // NRectangleT takes origin and size, so the RECT's right and bottom become a width and height.
    return NRectangleT<float>(float(rect->left), float(rect->top), float(rect->right - rect->left),
                              float(rect->bottom - rect->top));
}

bool NearlyEqual(float a, float b)
{
    // Relative tolerance with a floor of 1. For example, 1000 and 1000.05 differ by 0.05, within
    // 1e-4 × 1000 = 0.1, so they count as equal.
    return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
}

// Locks the whole surface for the lifetime of the object and unlocks it on scope exit. Ok() must
// be checked before Bits(), since a failed Lock leaves the box zeroed.
class ScopedLock
{
  public:
    explicit ScopedLock(TvnDirect3DSurface& surface, unsigned flags) : mSurface(surface)
    {
        mResult = mSurface.Lock(&mBox, nullptr, flags);
    }
    ~ScopedLock()
    {
        // Unlocks only when the surface still reports being locked, so a failed Lock is not
        // followed by an Unlock.
        if (mSurface.IsLocked())
            mSurface.Unlock();
    }
    bool Ok() const { return mResult >= 0 && mBox.pBits != nullptr; }
    uint8_t* Bits() const { return static_cast<uint8_t*>(mBox.pBits); }
    unsigned Pitch() const { return unsigned(mBox.RowPitch); }
    unsigned SlicePitch() const { return unsigned(mBox.SlicePitch); }

  private:
    TvnDirect3DSurface& mSurface;
    D3DLOCKED_BOX mBox{};
    HRESULT mResult;
};
} // namespace

void TvnDirect3DSurface::InitSquishFlags()
{
    // Formats other than DXT1–DXT5 keep 0, and DecompressImage then does nothing.
    mSquishFlags = 0;
    // DXT2 and DXT4 share the block layout of DXT3 and DXT5, so they get the same squish mode.
    if (mFormat == TvnFormat::kDXT1)
        mSquishFlags = kSquishDxt1;
    else if (mFormat == TvnFormat::kDXT2 || mFormat == TvnFormat::kDXT3)
        mSquishFlags = kSquishDxt3;
    else if (mFormat == TvnFormat::kDXT4 || mFormat == TvnFormat::kDXT5)
        mSquishFlags = kSquishDxt5;
    else
        return;
    // Range fit is the default. Registry values 2 to 8 replace it, and any other value keeps it.
    uint32_t added = kSquishRangeFit;
    if (TvnD3DConfigRegistry::Has("DXTCompressionSetting"))
    {
        switch (TvnD3DConfigRegistry::GetInteger("DXTCompressionSetting"))
        {
        case 2: added = 0; break;
        case 3: added = kSquishClusterFit; break;
        case 4: added = kSquishClusterFit | kSquishWeightByAlpha; break;
        case 5: added = kSquishRangeFit | kSquishMetricUniform; break;
        case 6: added = kSquishMetricPerceptual | kSquishMetricUniform; break;
        case 7: added = kSquishClusterFit | kSquishMetricUniform; break;
        case 8: added = kSquishClusterFit | kSquishMetricUniform | kSquishWeightByAlpha; break;
        default: break;
        }
    }
    mSquishFlags |= added;
}

bool TvnDirect3DSurface::CopySurfaceFromSurface(TvnDirect3DSurface& source, const RECT* sourceRect,
                                                const RECT* destRect, IFOperation operation)
{
    // Holds the device context for the whole copy, including the Fast or Lock path it calls.
    StTvnContextLock lock(GetVodir3DDevice());
    unsigned dstW, dstH, srcW, srcH;
    // The rectangles are checked against block-aligned sizes so that a compressed mip smaller than
    // one block can still name its whole block.
    GetBlockAlignedDimensions(dstW, dstH);
    source.GetBlockAlignedDimensions(srcW, srcH);
    // Negative, inverted or outlying rectangles never reach a copy.
    if ((destRect != nullptr && !RectInside(*destRect, dstW, dstH)) ||
        (sourceRect != nullptr && !RectInside(*sourceRect, srcW, srcH)))
        return false;
    // A rectangle covering the surface in whole blocks is the whole surface: small mips copy their blocks.
    auto wholeAsNone =
        [](const RECT* rect, const TvnDirect3DSurface& surface, unsigned alignedW, unsigned alignedH)
    {
        // Only rectangles starting at the origin can stand for the whole surface. For example,
        // {0,0,2,2} on a DXT 2×2 mip rounds up to 4×4, equals the aligned size, and becomes null.
        if (rect == nullptr || rect->left != 0 || rect->top != 0)
            return rect;
        const TvnBlockSize block = GetBlockSize(surface.GetFormat());
        const unsigned w = (unsigned(rect->right) + block.width - 1) / block.width * block.width;
        const unsigned h = (unsigned(rect->bottom) + block.height - 1) / block.height * block.height;
        return w == alignedW && h == alignedH ? nullptr : rect;
    };
    destRect = wholeAsNone(destRect, *this, dstW, dstH);
    sourceRect = wholeAsNone(sourceRect, source, srcW, srcH);
    // When both surfaces have a main view, the copy always goes through the device, and true is
    // returned whatever the Fast path reports.
    if (GetMainView() != nullptr && source.GetMainView() != nullptr)
    {
        CopySurfaceFromSurfaceFast(source, sourceRect, destRect, operation);
        return true;
    }
    auto extent = [](const RECT* rect, const TvnDirect3DSurface& surface, unsigned alignedW, unsigned alignedH,
                     bool atLeastBlock)
    {
        unsigned w = alignedW, h = alignedH;
        if (rect != nullptr)
        {
            w = unsigned(rect->right - rect->left);
            h = unsigned(rect->bottom - rect->top);
            const TvnBlockSize block = GetBlockSize(surface.GetFormat());
            if (atLeastBlock)
            {
                // A compressed source rectangle narrower than a block counts as one block, so a
                // 2×2 rectangle on a DXT source has the extent 4×4.
                w = std::max(w, block.width);
                h = std::max(h, block.height);
            }
        }
        return std::pair<unsigned, unsigned>(w, h);
    };
    const auto dstExtent = extent(destRect, *this, dstW, dstH, false);
    const auto srcExtent = extent(sourceRect, source, srcW, srcH, TvnFormatIsCompressed(source.GetFormat()));
    // Equal extents and equal depth mean no scaling is needed.
    const bool sameExtent = dstExtent == srcExtent && mDepth == source.GetDepth();
    // Scratch storage lives on the CPU only: the device has no bytes of it to copy.
    if (IsCPUOnly() || source.IsCPUOnly())
        return CopySurfaceFromSurfaceLock(source, sourceRect, destRect, operation);
    bool fast = false;
    // Uncompressed data may go through the device when the formats match and either both surfaces
    // sit in the default pool or no scaling is needed. Compressed data also needs equal aligned
    // sizes.
    if (!TvnFormatIsCompressed(mFormat))
        fast = mFormat == source.GetFormat() &&
               ((mPool == D3DPOOL_DEFAULT && source.GetPool() == D3DPOOL_DEFAULT) || sameExtent);
    else
        fast = mFormat == source.GetFormat() && dstW == srcW && dstH == srcH && sameExtent;
    return fast ? CopySurfaceFromSurfaceFast(source, sourceRect, destRect, operation)
                : CopySurfaceFromSurfaceLock(source, sourceRect, destRect, operation);
}

bool TvnDirect3DSurface::CopySurfaceFromSurfaceFast(TvnDirect3DSurface& source, const RECT* sourceRect,
                                                    const RECT* destRect, IFOperation operation)
{
    // Takes the lock again because callers reach this path directly as well as through
    // CopySurfaceFromSurface.
    StTvnContextLock lock(GetVodir3DDevice());
    unsigned dstW, dstH, srcW, srcH;
    GetBlockAlignedDimensions(dstW, dstH);
    source.GetBlockAlignedDimensions(srcW, srcH);
    if ((destRect != nullptr && !RectInside(*destRect, dstW, dstH)) ||
        (sourceRect != nullptr && !RectInside(*sourceRect, srcW, srcH)))
        return false;
    Vodir3DTexture* dstStorage = GetStorage();
    Vodir3DTexture* srcStorage = source.GetStorage();
    if (dstStorage == nullptr || srcStorage == nullptr)
        return false;
    // The container is marked before its storage changes, so a failed copy below still leaves it
    // marked.
    if (mContainer != nullptr)
        mContainer->SetTextureMirrorDirty();

    struct Box
    {
        CVodirVector3<unsigned> offset;
        CVodirVector3<unsigned> size;
        bool partial;
    };
    auto makeBox = [](const RECT* rect, const TvnDirect3DSurface& surface)
    {
        Box box;
        if (rect != nullptr)
        {
            box.offset = CVodirVector3<unsigned>(unsigned(rect->left), unsigned(rect->top), 0);
            box.size = CVodirVector3<unsigned>(unsigned(rect->right - rect->left),
                                               unsigned(rect->bottom - rect->top), 1);
        }
        else
        {
            box.offset = CVodirVector3<unsigned>(0, 0, 0);
            box.size = CVodirVector3<unsigned>(surface.GetWidth(), surface.GetHeight(), surface.GetDepth());
        }
        // A compressed box at the origin is rounded up to whole blocks. For example, a 6×6
        // rectangle on DXT becomes 8×8.
        if (TvnFormatIsCompressed(surface.GetFormat()) && box.offset.x == 0 && box.offset.y == 0)
        {
            const TvnBlockSize block = GetBlockSize(surface.GetFormat());
            box.size.x = (box.size.x + block.width - 1) / block.width * block.width;
            box.size.y = (box.size.y + block.height - 1) / block.height * block.height;
        }
        // A box counts as partial unless it starts at the origin, covers at least the surface's
        // width and height, and spans its full depth.
        box.partial = !(box.offset.x == 0 && box.offset.y == 0 && box.size.x >= surface.GetWidth() &&
                        box.size.y >= surface.GetHeight() && box.size.z == surface.GetDepth());
        return box;
    };
    const Box src = makeBox(sourceRect, source);
    const Box dst = makeBox(destRect, *this);
    const bool equalBoxes = src.offset.x == dst.offset.x && src.offset.y == dst.offset.y &&
                            src.offset.z == dst.offset.z && src.size.x == dst.size.x && src.size.y == dst.size.y &&
                            src.size.z == dst.size.z;
    // Only the linear operation blends; point, none and the others take the nearest source texel.
    const bool filtered = operation == kIFOperationScaleHermite;
    // Each side is addressed by its own sub-resource index inside its storage.
    const unsigned srcSub = source.GetSubresource(), dstSub = mSubresource;
    // With equal sample counts, equal boxes copy directly; otherwise the region is scaled into the
    // destination box.
    if (mSampleCount == source.GetSampleCount())
    {
        if (equalBoxes)
            dstStorage->CopySubresourceRegion(*srcStorage, src.offset, dst.offset, src.size, srcSub, dstSub);
        else
            dstStorage->CopySubresourceRegionScaled(*srcStorage, src.offset, src.size, dst.offset, dst.size,
                                                    srcSub, dstSub, filtered);
        return true;
    }
    // With unequal sample counts and different boxes, every multisampled side is first resolved
    // into its single-sample texture at sub-resource 0, so the scaled copy works on single-sample
    // data.
    if (!equalBoxes)
    {
        Vodir3DTexture* from = srcStorage;
        unsigned fromSub = srcSub;
        if (source.GetSampleCount() > 1)
        {
            from = source.CreateResolvedK3DTexture();
            if (from == nullptr)
                return false;
            from->ResolveSubresource(0, *srcStorage, srcSub, source.GetStorageFormat());
            fromSub = 0;
        }
        Vodir3DTexture* to = dstStorage;
        unsigned toSub = dstSub;
        if (mSampleCount > 1)
        {
            // The copy covers part of the destination at most: the rest is copied back as it was.
            to = CreateResolvedK3DTexture();
            if (to == nullptr)
                return false;
            to->ResolveSubresource(0, *dstStorage, dstSub, GetStorageFormat());
            toSub = 0;
        }
        to->CopySubresourceRegionScaled(*from, src.offset, src.size, dst.offset, dst.size, fromSub, toSub,
                                        filtered);
        // When the destination was resolved, its full width × height at sub-resource 0 is copied
        // back into the destination's own sub-resource.
        if (to != dstStorage)
            dstStorage->CopySubresourceRegion(*to, CVodirVector3<unsigned>(0, 0, 0), CVodirVector3<unsigned>(0, 0, 0),
                                              CVodirVector3<unsigned>(mWidth, mHeight, 1), 0, dstSub);
        return true;
    }
    // A whole multisampled source going into a whole single-sample destination resolves straight
    // into it, except for system-memory and scratch pools.
    if (source.GetSampleCount() > 1 && mSampleCount == 1 && !src.partial && !dst.partial &&
        mPool != D3DPOOL_SYSTEMMEM && mPool != D3DPOOL_SCRATCH)
    {
        dstStorage->ResolveSubresource(dstSub, *srcStorage, srcSub, GetStorageFormat());
        return true;
    }
    // Otherwise the source's resolved texture is used; it is addressed at sub-resource 0, as when
    // it was resolved above.
    Vodir3DTexture* from = source.GetSampleCount() > 1 ? source.GetResolvedK3DTexture() : srcStorage;
    if (from == nullptr)
        return false;
    dstStorage->CopySubresourceRegion(*from, src.offset, dst.offset, src.size, from == srcStorage ? srcSub : 0,
                                      dstSub);
    return true;
}

bool TvnDirect3DSurface::CopySurfaceFromSurfaceLock(TvnDirect3DSurface& source, const RECT* sourceRect,
                                                    const RECT* destRect, IFOperation operation)
{
    StTvnContextLock lock(GetVodir3DDevice());
    unsigned dstAlignedW, dstAlignedH, srcAlignedW, srcAlignedH;
    GetBlockAlignedDimensions(dstAlignedW, dstAlignedH);
    source.GetBlockAlignedDimensions(srcAlignedW, srcAlignedH);
    if ((destRect != nullptr && !RectInside(*destRect, dstAlignedW, dstAlignedH)) ||
        (sourceRect != nullptr && !RectInside(*sourceRect, srcAlignedW, srcAlignedH)))
        return false;
    // Source and destination are each locked in turn, so a surface cannot be copied onto itself
    // here.
    if (&source == this)
        return false;

    ScopedLock srcLock(source, D3DLOCK_READONLY);
    // Discard is asked for only when the whole destination is written.
    ScopedLock dstLock(*this, destRect == nullptr ? D3DLOCK_DISCARD : 0);
    if (!srcLock.Ok() || !dstLock.Ok())
        return false;

    const TVNXD3DFORMAT srcFormat = source.GetFormat();
    const bool srcCompressed = TvnFormatIsCompressed(srcFormat);
    const bool dstCompressed = TvnFormatIsCompressed(mFormat);
    // A whole compressed surface is whole blocks.
    const NRectangleT<float> srcRect = srcCompressed ? FloatRect(sourceRect, srcAlignedW, srcAlignedH)
                                                     : FloatRect(sourceRect, source.GetWidth(), source.GetHeight());
    const NRectangleT<float> dstRect =
        dstCompressed ? FloatRect(destRect, dstAlignedW, dstAlignedH) : FloatRect(destRect, mWidth, mHeight);
    // Maps each destination slice to the nearest source slice. For example, a source of depth 4
    // into a destination of depth 2 reads slices 0 and 2. The min keeps the index inside the
    // source.
    const float ratio = float(source.GetDepth()) / float(mDepth);
    auto sourceSlice = [&](unsigned i) { return std::min(unsigned(std::lround(ratio * float(i))), source.GetDepth() - 1); };

    // Whole blocks move as they are.
    if (srcFormat == mFormat && srcCompressed)
    {
        const TvnBlockSize block = GetBlockSize(mFormat);
        // A block copy needs both origins and the source size to fall on block boundaries, checked
        // with TvnCompressedGetIsSizeFit.
        const bool fits = TvnCompressedGetIsSizeFit(unsigned(srcRect.origin.x), unsigned(srcRect.origin.y),
                                                    block.width, block.height) &&
                          TvnCompressedGetIsSizeFit(unsigned(dstRect.origin.x), unsigned(dstRect.origin.y),
                                                    block.width, block.height) &&
                          TvnCompressedGetIsSizeFit(unsigned(srcRect.size.width), unsigned(srcRect.size.height),
                                                    block.width, block.height);
        // Shapes match when both sides agree within tolerance, or when only the areas agree (for
        // example 8×4 into 4×8).
        const bool sameShape =
            (NearlyEqual(srcRect.size.width, dstRect.size.width) &&
             NearlyEqual(srcRect.size.height, dstRect.size.height)) ||
            NearlyEqual(srcRect.size.width * srcRect.size.height, dstRect.size.width * dstRect.size.height);
        // Operations ordered before kIFOperationDitherAlpha may be done by copying raw blocks.
        if (fits && operation < kIFOperationDitherAlpha && sameShape)
        {
            // Rows and blocks are counted in whole blocks. For example, a 10×6 rectangle in 4×4
            // blocks is 3 blocks by 2 rows.
            const unsigned rows = unsigned(std::ceil(srcRect.size.height / float(block.height)));
            const unsigned blocks = unsigned(std::ceil(srcRect.size.width / float(block.width)));
            const unsigned srcX = unsigned(srcRect.origin.x) / block.width, srcY = unsigned(srcRect.origin.y) / block.height;
            const unsigned dstX = unsigned(dstRect.origin.x) / block.width, dstY = unsigned(dstRect.origin.y) / block.height;
            // The copied blocks must lie inside both surfaces.
            if (uint64_t(dstX + blocks) * block.width > dstAlignedW || uint64_t(dstY + rows) * block.height > dstAlignedH ||
                uint64_t(srcX + blocks) * block.width > srcAlignedW || uint64_t(srcY + rows) * block.height > srcAlignedH)
                return false;
            // The destination's bytes per block is used for both sides; the formats are equal
            // here.
            const unsigned bytes = mBytesPerBlock;
            // Each row copy moves blocks × bytes from the source row at (srcX, srcY + row) to the
            // matching destination row, using each lock's own pitches.
            for (unsigned i = 0; i < mDepth; ++i)
            {
                const uint8_t* from = srcLock.Bits() + uint64_t(sourceSlice(i)) * srcLock.SlicePitch();
                uint8_t* to = dstLock.Bits() + uint64_t(i) * dstLock.SlicePitch();
                for (unsigned row = 0; row < rows; ++row)
                    std::memcpy(to + uint64_t(dstY + row) * dstLock.Pitch() + uint64_t(dstX) * bytes,
                                from + uint64_t(srcY + row) * srcLock.Pitch() + uint64_t(srcX) * bytes,
                                size_t(blocks) * bytes);
            }
            return true;
        }
    }
    // Only DXT data is decoded and encoded on the CPU.
    if ((srcCompressed && !TvnFormat::IsDXT(srcFormat)) || (dstCompressed && !TvnFormat::IsDXT(mFormat)))
        return false;

    const bool srcDXT = TvnFormat::IsDXT(srcFormat), dstDXT = TvnFormat::IsDXT(mFormat);
    // DXT sides are worked on as A8R8G8B8 images decoded from their blocks; other formats use the
    // image-buffer format of their storage.
    const auto srcIB = IBPixelFormat(srcDXT ? kIBPixelFormatA8R8G8B8 : PF::GetIBPixelFormat(source.GetStorageFormat()));
    const auto dstIB = IBPixelFormat(dstDXT ? kIBPixelFormatA8R8G8B8 : PF::GetIBPixelFormat(GetStorageFormat()));
    if (srcIB == kIBPixelFormatNone || dstIB == kIBPixelFormatNone)
        return false;
    std::vector<uint8_t> srcWork, dstWork, converted;
    // DXT working copies cover whole blocks, as the rectangles were checked against.
    if (srcDXT)
        srcWork.resize(size_t(srcAlignedW) * srcAlignedH * 4);
    if (dstDXT)
        dstWork.resize(size_t(dstAlignedW) * dstAlignedH * 4);
    // A partial DXT destination must be decoded first, so the re-encode keeps the pixels outside
    // the rectangle. A whole destination starts from the zero-filled working copy.
    const bool dstPartial = destRect != nullptr && !(dstRect.origin.x == 0 && dstRect.origin.y == 0 &&
                                                     unsigned(dstRect.size.width) >= dstAlignedW &&
                                                     unsigned(dstRect.size.height) >= dstAlignedH);
    CImageFilter filter;
    IFOperation op = operation;
    // Each destination slice is decoded if needed, filtered from its mapped source slice, and then
    // re-encoded as a whole aligned surface.
    for (unsigned i = 0; i < mDepth; ++i)
    {
        uint8_t* dstSlice = dstLock.Bits() + uint64_t(i) * dstLock.SlicePitch();
        const uint8_t* srcSlice = srcLock.Bits() + uint64_t(sourceSlice(i)) * srcLock.SlicePitch();
        CImageBuffer dstImage;
        if (dstDXT)
        {
            if (dstPartial)
                DecompressBlocks(dstWork.data(), dstAlignedW, dstAlignedH, dstSlice, dstLock.Pitch(), mSquishFlags);
            dstImage.SetImage(dstAlignedW, dstAlignedH, kIBPixelFormatA8R8G8B8, dstAlignedW * 4,
                              static_cast<void*>(dstWork.data()));
        }
        else
            dstImage.SetImage(mWidth, mHeight, dstIB, dstLock.Pitch(), static_cast<void*>(dstSlice));
        CImageBuffer srcImage;
        if (srcDXT)
        {
            const unsigned w = srcAlignedW, h = srcAlignedH;
            DecompressBlocks(srcWork.data(), w, h, srcSlice, srcLock.Pitch(), source.GetSquishFlags());
            srcImage.SetImage(w, h, kIBPixelFormatA8R8G8B8, w * 4, static_cast<const void*>(srcWork.data()));
            // A DXT source going into a destination whose pixels are narrower than 4 bytes is
            // first converted as a whole into the destination format.
            if (!dstDXT && CImageBuffer::GetPixelSize(dstIB) < 4)
            {
                // Fewer bits: error diffusion first, which then carries the rest of the copy.
                op = DetermineHasAlphaFromFormat(mFormat) ? kIFOperationDitherAlpha : kIFOperationDither;
                // The temporary uses tightly packed rows of the destination pixel size times the
                // aligned width.
                const uint32_t rowBytes = CImageBuffer::GetPixelSize(dstIB) * w;
                converted.assign(size_t(rowBytes) * h, 0);
                CImageBuffer temporary(w, h, dstIB, rowBytes, static_cast<void*>(converted.data()));
                const NRectangleT<float> whole(0.0f, 0.0f, float(w), float(h));
                filter.ApplyFilter(op, srcImage, whole, temporary, whole);
                srcImage = temporary;
            }
        }
        else
            srcImage.SetImage(source.GetWidth(), source.GetHeight(), srcIB, srcLock.Pitch(),
                              static_cast<const void*>(srcSlice));
        // Filters the source rectangle into the destination rectangle; when the sizes differ, the
        // operation decides how pixels are picked.
        filter.ApplyFilter(op, srcImage, srcRect, dstImage, dstRect);
        if (dstDXT)
            CompressBlocks(dstWork.data(), dstAlignedW, dstAlignedH, dstSlice, dstLock.Pitch(), mSquishFlags);
    }
    return true;
}

bool TvnDirect3DSurface::CopySurfaceFromMemory(const unsigned char* pixels, unsigned width, unsigned height,
                                               unsigned pitch, TVNXD3DFORMAT format, const RECT* sourceRect,
                                               const RECT* destRect, IFOperation operation)
{
    if (pixels == nullptr)
        return false;
    // A compressed input smaller than one block is widened to one block, so for example 2×2 DXT
    // pixels become 4×4.
    if (TvnFormatIsCompressed(format))
    {
        const TvnBlockSize block = GetBlockSize(format);
        width = std::max(width, block.width);
        height = std::max(height, block.height);
    }
    // Wraps the caller's pixels in a scratch surface. That surface is CPU-only, so
    // CopySurfaceFromSurface always takes the lock path with it.
    TvnDirect3DSurface* temporary = new TvnDirect3DSurface(mDevice, pixels, width, height, pitch, format);
    // The internal reference taken here is given back once the copy has finished, ending the
    // temporary surface.
    temporary->InternalAddRef();
    const bool result = CopySurfaceFromSurface(*temporary, sourceRect, destRect, operation);
    temporary->InternalRelease();
    return result;
}

bool TvnDirect3DSurface::ClearSurfaceRectToColor(const RECT* rect, unsigned char a, unsigned char r, unsigned char g,
                                                 unsigned char b, bool useSRGBView)
{
    // Compressed, NULL-format and pure depth-stencil surfaces are left unchanged and still report
    // success.
    if (TvnFormatIsCompressed(mFormat) || mFormat == TvnFormat::kNULL)
        return true;
    if ((mUsage & D3DUSAGE_DEPTHSTENCIL) != 0 && (mUsage & D3DUSAGE_RENDERTARGET) == 0)
        return true;
    // Render targets, and other surfaces with a main view, are cleared by the device unless they
    // are volumes. The sRGB view is used only when asked for and present.
    if (((mUsage & D3DUSAGE_RENDERTARGET) != 0 || mMainView != nullptr) && mResourceType != D3DRTYPE_VOLUME)
    {
        Vodir3DResourceView* view = useSRGBView && mSRGBView ? mSRGBView.get() : mMainView.get();
        if (view == nullptr)
            return true;
        // Channels are scaled to the range 0 to 1. For example, r = 128 becomes about 0.502.
        const Vodir3D::ClearData data =
            Vodir3D::ClearData::Color(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
        Vodir3D::Rect area;
        // A rectangle that covers the whole surface is treated like a null one, and area keeps its
        // default value.
        if (rect != nullptr && !(rect->left == 0 && rect->top == 0 && uint64_t(rect->right) == mWidth &&
                                 uint64_t(rect->bottom) == mHeight))
            area = Vodir3D::Rect{rect->left, rect->top, rect->right, rect->bottom};
        StTvnContextLock lock(GetVodir3DDevice());
        view->Clear(data, area);
        if (mContainer != nullptr)
            mContainer->SetTextureMirrorDirty();
        return true;
    }

    // The CPU fill covers the rectangle, clamped to the surface; only a whole fill may discard.
    LONG left = 0, top = 0, right = LONG(mWidth), bottom = LONG(mHeight);
    if (rect != nullptr)
    {
        // Right and bottom are clamped to at least left and top, so an inverted rectangle becomes
        // empty and returns below without locking.
        left = std::clamp<LONG>(rect->left, 0, LONG(mWidth));
        top = std::clamp<LONG>(rect->top, 0, LONG(mHeight));
        right = std::clamp<LONG>(rect->right, left, LONG(mWidth));
        bottom = std::clamp<LONG>(rect->bottom, top, LONG(mHeight));
    }
    if (left >= right || top >= bottom)
        return true;
    const bool whole = left == 0 && top == 0 && right == LONG(mWidth) && bottom == LONG(mHeight);
    uint32_t value = 0;
    unsigned bytes = 0;
    switch (mFormat)
    {
    // Each case packs the colour into the texel's bit layout; X formats set their unused top bits
    // to ones.
    case D3DFMT_A8R8G8B8: value = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b; bytes = 4; break;
    case D3DFMT_X8R8G8B8: value = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; bytes = 4; break;
    case D3DFMT_A8B8G8R8: value = uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | r; bytes = 4; break;
    case D3DFMT_X8B8G8R8: value = 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | r; bytes = 4; break;
    // Five-bit channels keep the top bits of each byte. For example, r=255, g=128, b=0 gives
    // (31<<10)|(16<<5) = 0x7E00, plus 0x8000 for the top bit.
    case D3DFMT_X1R5G5B5: value = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); bytes = 2; break;
    // The one-bit alpha is set for any nonzero a.
    case D3DFMT_A1R5G5B5: value = (a != 0 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); bytes = 2; break;
    case D3DFMT_A4R4G4B4: value = uint32_t(a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4); bytes = 2; break;
    case D3DFMT_X4R4G4B4: value = uint32_t(r >> 4) << 8 | (g >> 4) << 4 | (b >> 4); bytes = 2; break;
    case D3DFMT_R32F:
    {
        // R32F stores the red byte as a plain float, so r = 128 writes 128.0f, not 0.5.
        const float f = float(r);
        std::memcpy(&value, &f, 4);
        bytes = 4;
        break;
    }
    // Other formats are not filled on the CPU, and the call still reports success.
    default:
        return true;
    }
    // Discard is requested only when the fill covers the whole surface.
    ScopedLock lock(*this, whole ? D3DLOCK_DISCARD | 0x20 : 0);
    if (!lock.Ok())
        return false;
    // Every depth slice gets the same rectangle.
    for (unsigned slice = 0; slice < mDepth; ++slice)
        for (LONG y = top; y < bottom; ++y)
        {
            uint8_t* row = lock.Bits() + uint64_t(slice) * lock.SlicePitch() + uint64_t(y) * lock.Pitch();
            for (LONG x = left; x < right; ++x)
                std::memcpy(row + uint64_t(x) * bytes, &value, bytes);
        }
    if (mContainer != nullptr)
        mContainer->SetTextureMirrorDirty();
    return true;
}

void TvnDirect3DSurface::SetSurfaceRectAlphaOfColor(const RECT*, unsigned char a, unsigned char r, unsigned char g,
                                                    unsigned char b, bool allPixels)
{
    // Compressed surfaces, render targets and depth buffers are left unchanged.
    if (TvnFormatIsCompressed(mFormat) || (mUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
        return;
    // A format without alpha is switched to its alpha variant. The recursive call then sets every
    // texel opaque before the keyed pass below, so pixels that do not match the key end up opaque.
    if (!mHasAlpha)
    {
        const TVNXD3DFORMAT widened = mFormat == D3DFMT_X8R8G8B8   ? D3DFMT_A8R8G8B8
                                      : mFormat == D3DFMT_X1R5G5B5 ? D3DFMT_A1R5G5B5
                                      : mFormat == D3DFMT_X4R4G4B4 ? D3DFMT_A4R4G4B4
                                      : mFormat == D3DFMT_X8B8G8R8 ? D3DFMT_A8B8G8R8
                                                                   : mFormat;
        mFormat = widened;
        mHasAlpha = DetermineHasAlphaFromFormat(mFormat);
        if (mHasAlpha)
            SetSurfaceRectAlphaOfColor(nullptr, 255, r, g, b, true);
    }
    // Only these four layouts carry alpha that this code can write; any other format returns here.
    if (mFormat != D3DFMT_A8R8G8B8 && mFormat != D3DFMT_A8B8G8R8 && mFormat != D3DFMT_A1R5G5B5 &&
        mFormat != D3DFMT_A4R4G4B4)
        return;
    ScopedLock lock(*this, 0);
    if (!lock.Ok())
        return;
    const bool wide = mFormat == D3DFMT_A8R8G8B8 || mFormat == D3DFMT_A8B8G8R8;
    uint32_t key = 0, colourMask = 0, alphaBits = 0;
    // The key is the colour packed as the texel's colour bits, and colourMask selects those bits.
    // For example, A8R8G8B8 with r=255, g=0, b=0 gives key 0xFF0000.
    if (mFormat == D3DFMT_A8R8G8B8)
        key = uint32_t(r) << 16 | uint32_t(g) << 8 | b, colourMask = 0xFFFFFF, alphaBits = uint32_t(a) << 24;
    else if (mFormat == D3DFMT_A8B8G8R8)
        key = uint32_t(b) << 16 | uint32_t(g) << 8 | r, colourMask = 0xFFFFFF, alphaBits = uint32_t(a) << 24;
    else if (mFormat == D3DFMT_A1R5G5B5)
        key = uint32_t(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3), colourMask = 0x7FFF, alphaBits = a != 0 ? 0x8000 : 0;
    else
        key = uint32_t(r >> 4) << 8 | (g >> 4) << 4 | (b >> 4), colourMask = 0xFFF, alphaBits = uint32_t(a >> 4) << 12;
    const unsigned bytes = wide ? 4 : 2;
    for (unsigned slice = 0; slice < mDepth; ++slice)
        for (unsigned y = 0; y < mHeight; ++y)
        {
            uint8_t* row = lock.Bits() + uint64_t(slice) * lock.SlicePitch() + uint64_t(y) * lock.Pitch();
            for (unsigned x = 0; x < mWidth; ++x)
            {
                uint32_t texel = 0;
                std::memcpy(&texel, row + x * bytes, bytes);
                // With allPixels every texel gets the new alpha; otherwise only texels whose
                // colour bits equal the key get it, and the rest are left untouched.
                if (allPixels)
                    texel = (texel & colourMask) | alphaBits;
                else if ((texel & colourMask) == key)
                    texel = key | alphaBits;
                else
                    continue;
                std::memcpy(row + x * bytes, &texel, bytes);
            }
        }
}

bool TvnDirect3DSurface::EnsurePixelCopy()
{
    // The copy is always A8R8G8B8, 4 bytes per pixel, whatever the surface format.
    const size_t bytes = size_t(mWidth) * mHeight * 4;
    if (!mImageBufferValid || mPixelCopy.size() < bytes)
    {
        try
        {
            // Resizing may move the vector's storage, so the image buffer is pointed at the new
            // data right after.
            mPixelCopy.resize(bytes);
        }
        catch (const std::bad_alloc&)
        {
            // On allocation failure the valid flag is left as it was.
            return false;
        }
        mImageBuffer.SetImage(mWidth, mHeight, kIBPixelFormatA8R8G8B8, mWidth * 4, static_cast<void*>(mPixelCopy.data()));
        mImageBufferValid = true;
    }
    return true;
}

CImageBuffer* TvnDirect3DSurface::GetImageBuffer()
{
    UpdateImageBuffer();
    // Returns null when no pixel copy could be made.
    return mImageBufferValid ? &mImageBuffer : nullptr;
}

void TvnDirect3DSurface::UpdateImageBuffer()
{
    if (!EnsurePixelCopy())
        return;
    // Compressed data is decoded straight into the copy instead of converted row by row.
    if (TvnFormatIsCompressed(mFormat))
    {
        DecompressImage();
        return;
    }
    const auto format = IBPixelFormat(PF::GetIBPixelFormat(GetStorageFormat()));
    if (format == kIBPixelFormatNone)
        return;
    ScopedLock lock(*this, 0);
    if (!lock.Ok())
        return;
    // Converts each locked row at the lock's pitch into a tightly packed A8R8G8B8 row of the copy.
    for (unsigned y = 0; y < mHeight; ++y)
        CImageBuffer::GetPixels(lock.Bits() + uint64_t(y) * lock.Pitch(), format, mWidth,
                                reinterpret_cast<uint32_t*>(mPixelCopy.data() + size_t(y) * mWidth * 4), 0, nullptr,
                                FLT_MAX, -FLT_MAX);
}

void TvnDirect3DSurface::DecompressImage()
{
    // Non-DXT formats have no squish flags and are not decoded.
    if (mSquishFlags == 0)
        return;
    ScopedLock lock(*this, 0);
    if (!lock.Ok() || !EnsurePixelCopy())
        return;
    // Decodes the whole surface at its own width and height into the pixel copy.
    DecompressBlocks(mPixelCopy.data(), mWidth, mHeight, lock.Bits(), lock.Pitch(), mSquishFlags);
}

std::shared_ptr<CVodirCursor> TvnDirect3DSurface::GetSurfaceAsCursor(const NPointT<float>& hotSpot)
{
    // The first cursor made is kept and returned on later calls, whatever hot spot those calls
    // pass.
    if (mCursor)
        return mCursor;
    ScopedLock lock(*this, 0);
    if (!lock.Ok())
        return nullptr;
    // The locked bits are read as A8R8G8B8 at the lock's pitch.
    const CImageBuffer pixels(mWidth, mHeight, kIBPixelFormatA8R8G8B8, lock.Pitch(),
                              static_cast<const void*>(lock.Bits()));
    CImage image(mWidth, mHeight, 32, 1);
    image.CreateFromImageBuffer(pixels);
    mCursor = std::make_shared<CVodirCursor>(image, hotSpot, kCursorTypeNormal);
    return mCursor;
}
