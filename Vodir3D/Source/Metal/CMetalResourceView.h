#pragma once

#include "Device/Vodir3DResource.h"
#include "MTLRenderPass.h"
#include "MTLTexture.h"

class CMetalDevice;
class CMetalTexture;

// The Metal view of a texture or buffer storage: resolves to the Metal texture (or texture view) of the
// texture's active instance, and binds itself as a render-pass attachment.
class CMetalResourceView : public Vodir3DResourceView
{
  public:
    // `rangeApplied`: the Metal texture handed out already starts at the view's first mip and slice.
    CMetalResourceView(CMetalDevice& device, Vodir3DResourceStorage& storage, const Vodir3DResourceViewDesc& desc,
                       Vodir3D::ResourceType type, Vodir3D::Format format, bool rangeApplied);
    ~CMetalResourceView() override;

    void Clear(const Vodir3D::ClearData& data, const Vodir3D::Rect& rect) override;
    void GenerateMips() override;
    // Performs the clears queued on the texture; the last applied clear is kept.
    void FlushDeferredClears() override;
    MTLTexture GetMTLTexture() const;
    MTLTexture GetMTLTextureDiscardable() const { return GetMTLTexture(); }

    bool BindAsRenderTarget(MTLRenderPassColorAttachmentDescriptor& attachment) const;
    bool BindAsDepthStencil(MTLRenderPassDescriptor& pass) const;

    Vodir3D::Format GetViewFormat() const { return mViewFormat; }
    Vodir3D::ResourceType GetViewType() const { return mViewType; }
    bool IsRangeApplied() const { return mRangeApplied; }
    bool UsesStencilClone() const { return mUsesStencilClone; }
    // The texture under the view; null for a buffer view.
    CMetalTexture* GetMetalTexture() const { return mTexture; }

  private:
    CMetalDevice& mDevice;
    CMetalTexture* mTexture;
    Vodir3D::Format mViewFormat;
    Vodir3D::ResourceType mViewType;
    bool mUsesStencilClone = false;
    bool mRangeApplied;
};
