/*
 * Turns a resource view into the Metal objects that draw with it. Its Metal texture comes from the
 * underlying CMetalTexture, either as a view of the active instance or as a stencil copy, and
 * clears, mip generation and attachment binding all go through that texture. Clears either run at
 * once or, for render targets on a device that coalesces clears, are queued on the texture. A view
 * over storage that is not a CMetalTexture has a null texture, so its clears and mip generation do
 * nothing and it resolves to a null Metal texture.
 */
#include "Metal/CMetalResourceView.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Core/Vodir3DTextureConversion.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalTexture.h"

CMetalResourceView::CMetalResourceView(CMetalDevice& device, Vodir3DResourceStorage& storage,
                                       const Vodir3DResourceViewDesc& desc, Vodir3D::ResourceType type,
                                       Vodir3D::Format format, bool rangeApplied)
    : Vodir3DResourceView(storage, desc), mDevice(device), mTexture(dynamic_cast<CMetalTexture*>(&storage)),
      mViewFormat(format), mViewType(type), mRangeApplied(rangeApplied)
{
    // The stencil clone is used when the texture stores a stencil format and the view reads it as
    // R8_UINT through a shader-resource binding.
    if (mTexture != nullptr)
        mUsesStencilClone = Vodir3DPixelFormat::IsStencilFormat(mTexture->GetAdjustedFormat()) &&
                            format == Vodir3D::Format::R8_UINT && (desc.binding & Vodir3D::kBindShaderResource) != 0;
}

CMetalResourceView::~CMetalResourceView()
{
    // The device is notified only while it is still alive.
    if (IsDeviceAlive())
        mDevice.OnResourceViewDestruction(*this);
}

MTLTexture CMetalResourceView::GetMTLTexture() const
{
    if (mTexture == nullptr)
        return MTLTexture();
    // A stencil-clone view reads a separate R8Uint copy; every other view gets a Metal view of the
    // texture's active instance, cached per instance.
    return mUsesStencilClone ? mTexture->GetStencilPortionClone(*this) : mTexture->GetMTLViewForActiveTexture(*this);
}

void CMetalResourceView::Clear(const Vodir3D::ClearData& given, const Vodir3D::Rect& rect)
{
    if (mTexture == nullptr || GetDesc().kind == 3)
        return;
    // A substituted format stores what the requested one would have held.
    Vodir3D::ClearData data = given;
    // Only float colours are converted; integer, depth and stencil clears pass unchanged.
    if (data.kind == Vodir3D::ClearData::kColorFloat && mTexture->GetFormatConversion() != 0)
        Vodir3DTextureConversion::GetConvertedColorFloat(mTexture->GetDesc().GetFormat(),
                                                         mTexture->GetAdjustedFormat(), given.color, data.color);
    // A render target keeps the clear for the next pass that draws into it to take as a load action.
    const Vodir3DTextureDesc& texture = mTexture->GetDesc();
    // Deferred only when the device coalesces clears and the texture is a real, not buffer-backed,
    // render target or depth-stencil texture whose usage is not 1; everything else clears at once.
    if (IsDeviceAlive() && mDevice.UsesCoalescedClears() && !mTexture->IsBufferBacked() && texture.usage != 1 &&
        (texture.binding & (Vodir3D::kBindRenderTarget | Vodir3D::kBindDepthStencil)) != 0)
    {
        mTexture->EnqueueDeferredClear(*this, data, rect);
        return;
    }
    mTexture->ClearNow(*this, data, rect);
}

void CMetalResourceView::FlushDeferredClears()
{
    if (mTexture != nullptr)
        mTexture->PrepareForAccess(false);
}

void CMetalResourceView::GenerateMips()
{
    CMetalCommandQueue* queue = mDevice.GetCommandQueue();
    if (mTexture == nullptr || queue == nullptr)
        return;
    MTLTexture texture = GetMTLTexture();
    // Any async read is ended and a read-write access is registered before the blit, so queue
    // tracking orders the mip generation after earlier work on the texture.
    mTexture->EndAsyncRead();
    queue->AddTextureAccess(*mTexture, Vodir3D::kAccessRead | Vodir3D::kAccessWrite, 0);
    queue->GetBlitEncoder()->GenerateMipmapsForTexture(texture);
    queue->FinalizeDeviceAccesses();
    CMetalDeviceBase::DoGraphicsRateControl();
    // Counts one command; the queue decides whether it is time to flush.
    queue->commandCount++;
    if (queue->ShouldFlush())
        queue->Flush(false, false, false);
}

bool CMetalResourceView::BindAsRenderTarget(MTLRenderPassColorAttachmentDescriptor& attachment) const
{
    // The result is true when any attachment field changed, so the caller knows the render pass
    // descriptor differs.
    bool changed = false;
    MTLTexture texture = GetMTLTexture();
    if (attachment.texture.get() != texture)
    {
        attachment.texture = texture;
        changed = true;
    }
    // A 3D render target draws into the depth plane given by the view's firstLayer.
    if (mViewType == Vodir3D::ResourceType::Texture3D && attachment.depthPlane != GetDesc().firstLayer)
    {
        attachment.depthPlane = GetDesc().firstLayer;
        changed = true;
    }
    return changed;
}

bool CMetalResourceView::BindAsDepthStencil(MTLRenderPassDescriptor& pass) const
{
    // A range-applied Metal texture already starts at the view's mip and slice, so both offsets
    // become 0; otherwise a view with firstMip 2 binds level 2 of the texture.
    const NSUInteger level = mRangeApplied ? 0 : GetDesc().firstMip;
    const NSUInteger slice = mRangeApplied ? 0 : NSUInteger(GetDesc().first);
    const NSUInteger plane = GetDesc().firstLayer;
    MTLTexture texture = GetMTLTexture();
    bool changed = false;
    // Sets one attachment: it removes the texture when the format lacks that aspect, else rewrites
    // all four fields and flags a change only when one of them differed.
    auto bind = [&](MTLRenderPassAttachmentDescriptor& attachment, bool wanted)
    {
        if (!wanted)
        {
            if (attachment.texture)
            {
                attachment.texture = nullptr;
                changed = true;
            }
            return;
        }
        if (attachment.texture.get() != texture || attachment.depthPlane != plane || attachment.level != level ||
            attachment.slice != slice)
            changed = true;
        attachment.texture = texture;
        attachment.depthPlane = plane;
        attachment.level = level;
        attachment.slice = slice;
    };
    // A combined depth-stencil format binds the same texture to both attachments; a depth-only
    // format removes any stencil texture left from an earlier pass.
    bind(pass.stencilAttachment, Vodir3DPixelFormat::IsStencilFormat(mViewFormat));
    bind(pass.depthAttachment, Vodir3DPixelFormat::IsDepthFormat(mViewFormat));
    return changed;
}
