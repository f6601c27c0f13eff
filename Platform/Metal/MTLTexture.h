#pragma once

// MTLTexture: texels in host memory, laid out slice by slice, each slice mip level by mip level, rows of blocks
// (multisample textures keep each pixel's samples side by side). `replaceRegion:mipmapLevel:slice:withBytes:...`
// is `replaceRegion(region, level, slice, bytes, bytesPerRow, bytesPerImage)` and `getBytes:...` is
// `getBytes(out, bytesPerRow, bytesPerImage, region, level, slice)`; both refuse private and memoryless storage.
// Texture views (`newTextureViewWithPixelFormat:textureType:levels:slices:`) share their parent's texels.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

// Descriptor of a new texture (a value: alloc/init/copy become construction and copy).
struct MTLTextureDescriptor
{
    MTLTextureType textureType = MTLTextureType2D;
    MTLPixelFormat pixelFormat = MTLPixelFormatRGBA8Unorm;
    NSUInteger width = 1;
    NSUInteger height = 1;
    NSUInteger depth = 1;
    NSUInteger mipmapLevelCount = 1;
    NSUInteger sampleCount = 1;
    NSUInteger arrayLength = 1;
    NSUInteger resourceOptions = 0; // MTLResourceOptions: storage mode, CPU cache mode, hazard tracking
    NSUInteger usage = MTLTextureUsageShaderRead;

    MTLStorageMode storageMode() const { return MTLStorageMode((resourceOptions & MTLResourceStorageModeMask) >> 4); }
    void setStorageMode(MTLStorageMode mode)
    {
        resourceOptions = (resourceOptions & ~MTLResourceStorageModeMask) | (NSUInteger(mode) << 4);
    }

    static MTLTextureDescriptor texture2DDescriptorWithPixelFormat(MTLPixelFormat format, NSUInteger width,
                                                                   NSUInteger height, bool mipmapped);
};

class MTLTexture : public MTLHandle<MTLTexture, MetalStandIn::TextureImpl>
{
  public:
    using MTLHandle::MTLHandle;

    MTLTextureType textureType() const;
    MTLPixelFormat pixelFormat() const;
    NSUInteger width() const;
    NSUInteger height() const;
    NSUInteger depth() const;
    NSUInteger mipmapLevelCount() const;
    NSUInteger sampleCount() const;
    NSUInteger arrayLength() const;
    NSUInteger usage() const;
    NSUInteger resourceOptions() const;
    MTLStorageMode storageMode() const;
    MTLCPUCacheMode cpuCacheMode() const;
    NSUInteger allocatedSize() const;
    MTLTexture parentTexture() const;
    MTLBuffer buffer() const;
    MTLDevice device() const;
    MTLPurgeableState setPurgeableState(MTLPurgeableState state) const;

    void replaceRegion(MTLRegion region, NSUInteger level, NSUInteger slice, const void* bytes,
                       NSUInteger bytesPerRow, NSUInteger bytesPerImage) const;
    void replaceRegion(MTLRegion region, NSUInteger level, const void* bytes, NSUInteger bytesPerRow) const;
    void getBytes(void* bytes, NSUInteger bytesPerRow, NSUInteger bytesPerImage, MTLRegion region, NSUInteger level,
                  NSUInteger slice) const;
    void getBytes(void* bytes, NSUInteger bytesPerRow, MTLRegion region, NSUInteger level) const;

    MTLTexture newTextureViewWithPixelFormat(MTLPixelFormat format) const;
    MTLTexture newTextureViewWithPixelFormat(MTLPixelFormat format, MTLTextureType type, NSRange levels,
                                             NSRange slices) const;
};
