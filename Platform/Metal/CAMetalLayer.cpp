/*
 * Implements the drawable and layer handles over DrawableImpl and LayerImpl, where a null handle
 * gives a default result or nothing. Layer state is read and written under the layer's mutex.
 * Setters that change the device, pixel format, size, framebuffer-only flag or drawable count
 * empty the texture ring, and nextDrawable rebuilds the ring on demand and hands its textures out
 * in turn. Presenting goes from the drawable to the layer, which counts presentations and keeps
 * the last texture and minimum duration.
 */
#include "MTLInternal.h"

#include <algorithm>

using namespace MetalStandIn;

namespace MetalStandIn
{
// nextDrawable calls this with no backing buffer, offset 0 and a row pitch of 0.
TextureImpl* CreateTexture(DeviceImpl& device, const MTLTextureDescriptor& d, BufferImpl* buffer, NSUInteger offset,
                           NSUInteger bytesPerRow);

void LayerImpl::Present(TextureImpl* texture, double minimumDuration)
{
    std::lock_guard lock(mMutex);
    // The count, the texture and the duration change together under the mutex, so the inspection
    // getters see one presentation's values.
    mPresented++;
    mLastPresented = texture;
    mLastMinimumDuration = minimumDuration;
}

void DrawableImpl::Present(double minimumDuration)
{
    // A drawable is presented once; later requests are ignored.
    if (mPresented.exchange(true))
        return;
    mMinimumDuration = minimumDuration;
    mLayer->Present(mTexture.get(), minimumDuration);
}
} // namespace MetalStandIn

MTLTexture CAMetalDrawable::texture() const
{
    return mImpl ? MTLTexture(mImpl->mTexture.get()) : MTLTexture();
}

CAMetalLayer CAMetalDrawable::layer() const
{
    return mImpl ? CAMetalLayer(mImpl->mLayer.get()) : CAMetalLayer();
}

void CAMetalDrawable::present() const
{
    if (mImpl)
        mImpl->Present(0.0);
}

void CAMetalDrawable::presentAfterMinimumDuration(double seconds) const
{
    if (mImpl)
        mImpl->Present(seconds);
}

bool CAMetalDrawable::isPresented() const
{
    return mImpl && mImpl->mPresented.load();
}

double CAMetalDrawable::presentedMinimumDuration() const
{
    return mImpl && mImpl->mPresented.load() ? mImpl->mMinimumDuration : 0.0;
}

CAMetalLayer CAMetalLayer::layer()
{
    return newLayer().autorelease();
}

CAMetalLayer CAMetalLayer::newLayer()
{
    return CAMetalLayer(new LayerImpl);
}

MTLDevice CAMetalLayer::device() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    return MTLDevice(mImpl->mDevice.get());
}

void CAMetalLayer::setDevice(MTLDevice device) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    mImpl->mDevice = device.get();
    // The ring's textures were made on the old device, so they are dropped.
    mImpl->mTextures.clear();
}

MTLPixelFormat CAMetalLayer::pixelFormat() const
{
    if (!mImpl)
        return MTLPixelFormatInvalid;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mFormat;
}

void CAMetalLayer::setPixelFormat(MTLPixelFormat format) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    // Only these three formats are accepted. Any other is reported through the device's
    // validation, if a device is set, and leaves the format unchanged.
    if (format != MTLPixelFormatBGRA8Unorm && format != MTLPixelFormatBGRA8Unorm_sRGB &&
        format != MTLPixelFormatRGBA16Float)
    {
        if (mImpl->mDevice)
            mImpl->mDevice->Validation("setPixelFormat: not a drawable pixel format");
        return;
    }
    // Setting the same format keeps the ring; only a real change forces new textures.
    if (format != mImpl->mFormat)
        mImpl->mTextures.clear();
    mImpl->mFormat = format;
}

MTLDrawableSize CAMetalLayer::drawableSize() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mSize;
}

void CAMetalLayer::setDrawableSize(MTLDrawableSize size) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    if (size.width != mImpl->mSize.width || size.height != mImpl->mSize.height)
        mImpl->mTextures.clear();
    mImpl->mSize = size;
}

bool CAMetalLayer::framebufferOnly() const
{
    if (!mImpl)
        return false;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mFramebufferOnly;
}

void CAMetalLayer::setFramebufferOnly(bool value) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    if (value != mImpl->mFramebufferOnly)
        mImpl->mTextures.clear();
    mImpl->mFramebufferOnly = value;
}

bool CAMetalLayer::isOpaque() const
{
    if (!mImpl)
        return false;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mOpaque;
}

void CAMetalLayer::setOpaque(bool value) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    // Opacity and visibility do not affect the textures, so the ring is kept.
    mImpl->mOpaque = value;
}

bool CAMetalLayer::isHidden() const
{
    if (!mImpl)
        return false;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mHidden;
}

void CAMetalLayer::setHidden(bool value) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    mImpl->mHidden = value;
}

NSUInteger CAMetalLayer::maximumDrawableCount() const
{
    if (!mImpl)
        return 0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mMaxDrawables;
}

void CAMetalLayer::setMaximumDrawableCount(NSUInteger count) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    // Outside 2 to 3 the value is refused, just as a bad pixel format is. Any accepted count, even
    // an unchanged one, rebuilds the ring.
    if (count < 2 || count > 3)
    {
        if (mImpl->mDevice)
            mImpl->mDevice->Validation("setMaximumDrawableCount: count outside 2 to 3");
        return;
    }
    mImpl->mMaxDrawables = count;
    mImpl->mTextures.clear();
}

namespace
{
// A drawable size in whole pixels: NaN and negative sizes give none, sizes past any device's limit one that
// the texture's own check refuses (a double beyond 2^64 has no integer).
NSUInteger DrawableExtent(double size)
{
    // 2^30 texels, which is 1,073,741,824.
    constexpr double kPastAnyLimit = 1u << 30;
    // Written as a negated comparison so that NaN, which fails every comparison, returns 0 along
    // with negative sizes.
    if (!(size >= 0))
        return 0;
    return NSUInteger(std::min(size, kPastAnyLimit));
}
} // namespace

CAMetalDrawable CAMetalLayer::nextDrawable() const
{
    // While the test controls withhold drawables, this returns null before taking the lock.
    if (!mImpl || !CurrentSettings().nextDrawableAvailable)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    LayerImpl& layer = *mImpl;
    // Fractions are truncated, so a size of 800.7 × 600 gives 800 × 600 pixels.
    NSUInteger width = DrawableExtent(layer.mSize.width), height = DrawableExtent(layer.mSize.height);
    if (!layer.mDevice || width == 0 || height == 0)
        return {};
    if (layer.mTextures.empty())
    {
        MTLTextureDescriptor descriptor =
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(layer.mFormat, width, height, false);
        // A render target always; shader reads are added only when the layer is not
        // framebuffer-only.
        descriptor.usage = MTLTextureUsageRenderTarget | (layer.mFramebufferOnly ? NSUInteger(0) : NSUInteger(MTLTextureUsageShaderRead));
        for (NSUInteger i = 0; i < layer.mMaxDrawables; i++)
        {
            Ref<TextureImpl> texture = Ref<TextureImpl>::Adopt(CreateTexture(*layer.mDevice, descriptor, nullptr, 0, 0));
            if (!texture)
                return {};
            layer.mTextures.push_back(texture);
        }
        layer.mNext = 0;
    }
    auto* drawable = new DrawableImpl;
    drawable->mLayer = mImpl;
    // The drawable keeps references to both the layer and the texture, so it outlives later
    // changes to the ring.
    drawable->mTexture = layer.mTextures[layer.mNext];
    // Round robin over the ring: with 3 textures, successive calls hand out 0, 1, 2, then 0 again.
    layer.mNext = (layer.mNext + 1) % layer.mTextures.size();
    return CAMetalDrawable(drawable).autorelease();
}

uint64_t CAMetalLayer::presentedCount() const
{
    if (!mImpl)
        return 0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mPresented;
}

double CAMetalLayer::lastPresentedMinimumDuration() const
{
    if (!mImpl)
        return 0.0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mLastMinimumDuration;
}

MTLTexture CAMetalLayer::lastPresentedTexture() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    return MTLTexture(mImpl->mLastPresented.get());
}
