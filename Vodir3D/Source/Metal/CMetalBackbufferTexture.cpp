/*
 * Backs the device's back buffer with a CAMetalLayer. With the render-to-backbuffer option on, the
 * texture is direct: draws go into the layer's current drawable, which is fetched lazily and held
 * until ReleaseDrawable. A view of the drawable in the opposite sRGB format is made on demand.
 * Otherwise draws go into the texture's own storage. Clears queued for a drawable are dropped when
 * it is released. Each new drawable gets a queued clear unless the explicit API front end is
 * configured.
 */
#include "Metal/CMetalBackbufferTexture.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalPixelFormat.h"

namespace PF = Vodir3DPixelFormat;

CMetalBackbufferTexture::CMetalBackbufferTexture(CMetalDevice& device, CAMetalLayer layer,
                                                 const Vodir3DTextureDesc& desc, Vodir3D::Format format,
                                                 const char* name, OnlyCreatedByCMetalDevice tag)
    : CMetalTexture(device, desc, {}, true, name, tag), mLayer(layer)
{
    mRenderToBackbuffer = device.GetConfig().Get<K3DConfig::Mtl::RenderToBackbuffer>();
    if (mRenderToBackbuffer)
    {
        mClearNewDrawables = !device.GetConfig().Get<K3DConfig::Core::ExplicitAPIFrontEnd>();
        mDirect = true;
        // In direct mode the adjusted format is taken from the requested one before the storage is
        // created.
        SetAdjustedMTLPixelFormat(format);
    }
    CreateStorage();
}

CMetalBackbufferTexture::~CMetalBackbufferTexture()
{
    // The device is notified only while it is alive, and before the fields are reset.
    if (IsDeviceAlive())
        GetMetalDevice().OnBackbufferTextureDestruction(*this);
    mLayer = nullptr;
    mDrawableOppositeView = nullptr;
    mDrawable = nullptr;
    mDirect = false;
    mClearNewDrawables = false;
    mBackbufferOffset = 0;
}

void CMetalBackbufferTexture::ReleaseDrawable()
{
    if (mDrawable)
    {
        const MTLTexture texture = mDrawable->texture();
        const MTLTexture opposite = mDrawableOppositeView.get();
        // Removes clears queued for the drawable's texture or for its opposite view, so no queued
        // clear refers to a texture of the released drawable.
        std::erase_if(mDeferredClears,
                      [&](const MetalTextureClear& clear)
                      { return clear.target.get() == texture || (opposite && clear.target.get() == opposite); });
    }
    mDrawable = nullptr;
    mDrawableOppositeView = nullptr;
}

CAMetalDrawable CMetalBackbufferTexture::GetDrawable()
{
    if (!mDrawable && mLayer)
    {
        // The pool bounds objects autoreleased by nextDrawable to this call. A null drawable
        // leaves mDrawable empty, so the next call tries again.
        MTLAutoreleasePool pool;
        CAMetalDrawable drawable = mLayer->nextDrawable();
        if (drawable)
        {
            mDrawable = drawable;
            // Queued, so that a clear of the whole back buffer in this frame replaces it.
            if (mClearNewDrawables)
            {
                Vodir3D::ClearData clear;
                clear.kind = Vodir3D::ClearData::kColorFloat;
                EnqueueDeferredClear(drawable.texture(), GetAdjustedFormat(), clear);
            }
        }
    }
    return mDrawable.get();
}

MTLTexture CMetalBackbufferTexture::GetActiveDrawTexture()
{
    // Outside direct mode the texture's own storage is created if needed and drawn into.
    if (!mDirect)
    {
        CreateStorage();
        return GetActiveTexture();
    }
    CAMetalDrawable drawable = GetDrawable();
    return drawable ? drawable.texture() : MTLTexture();
}

MTLTexture CMetalBackbufferTexture::GetDirectDrawTexture(const CMetalResourceView* view)
{
    if (!mDirect)
        return MTLTexture();
    CAMetalDrawable drawable = GetDrawable();
    if (!drawable)
        return MTLTexture();
    const Vodir3D::Format adjusted = GetAdjustedFormat();
    // The drawable itself serves when no view is given or the view's sRGB-ness matches the
    // adjusted format. Otherwise a view in the opposite format is made once per drawable and
    // reused.
    if (view == nullptr || PF::IsSRGBFormat(view->GetViewFormat()) == PF::IsSRGBFormat(adjusted))
        return drawable.texture();
    if (!mDrawableOppositeView)
    {
        const uint16_t opposite = CMetalPixelFormat::GetMTLFormat(PF::GetSRGBOpposite(adjusted));
        // When the opposite format has no Metal equivalent, the plain drawable texture is returned
        // instead.
        if (opposite == 0)
            return drawable.texture();
        mDrawableOppositeView = MTLStrong<MTLTexture>::Adopt(
            drawable.texture().newTextureViewWithPixelFormat(MTLPixelFormat(opposite)));
    }
    return mDrawableOppositeView.get();
}
