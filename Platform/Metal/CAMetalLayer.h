#pragma once

// CAMetalLayer and CAMetalDrawable. The layer keeps a ring of maximumDrawableCount textures of its pixel format
// and drawable size (made again when either changes); `nextDrawable` hands out the next one in an autoreleased
// drawable, or null while the test controls withhold drawables. `[drawable present]` records the presentation on
// the layer. CGSize is MTLDrawableSize here.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTexture.h"
#include "MTLTypes.h"

struct MTLDrawableSize
{
    double width = 0;
    double height = 0;
};

class CAMetalDrawable : public MTLHandle<CAMetalDrawable, MetalStandIn::DrawableImpl>
{
  public:
    using MTLHandle::MTLHandle;

    MTLTexture texture() const;
    CAMetalLayer layer() const;
    void present() const;
    void presentAfterMinimumDuration(double seconds) const;
    bool isPresented() const;
    double presentedMinimumDuration() const; // 0 for a plain present
};
using MTLDrawable = CAMetalDrawable;

class CAMetalLayer : public MTLHandle<CAMetalLayer, MetalStandIn::LayerImpl>
{
  public:
    using MTLHandle::MTLHandle;

    static CAMetalLayer layer(); // autoreleased, like [CAMetalLayer layer]
    static CAMetalLayer newLayer();

    MTLDevice device() const;
    void setDevice(MTLDevice device) const;
    MTLPixelFormat pixelFormat() const;
    void setPixelFormat(MTLPixelFormat format) const;
    MTLDrawableSize drawableSize() const;
    void setDrawableSize(MTLDrawableSize size) const;
    bool framebufferOnly() const;
    void setFramebufferOnly(bool value) const;
    bool isOpaque() const;
    void setOpaque(bool value) const;
    bool isHidden() const;
    void setHidden(bool value) const;
    NSUInteger maximumDrawableCount() const;
    void setMaximumDrawableCount(NSUInteger count) const;
    CAMetalDrawable nextDrawable() const;

    // Test inspection: drawables presented so far, the texture of the last one and the minimum duration it was
    // presented after (0 for a plain present).
    uint64_t presentedCount() const;
    MTLTexture lastPresentedTexture() const;
    double lastPresentedMinimumDuration() const;
};
