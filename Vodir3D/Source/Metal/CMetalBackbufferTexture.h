#pragma once

#include "CAMetalLayer.h"
#include "Metal/CMetalTexture.h"

// The texture that stands for the layer's drawables. Drawn directly (with RenderToBackbuffer, while the back
// buffer is not offset), its views reach the drawable of the current frame; otherwise it is an ordinary texture
// that the swap blit draws into the drawable.
class CMetalBackbufferTexture final : public CMetalTexture
{
  public:
    CMetalBackbufferTexture(CMetalDevice& device, CAMetalLayer layer, const Vodir3DTextureDesc& desc,
                            Vodir3D::Format format, const char* name, OnlyCreatedByCMetalDevice tag);
    ~CMetalBackbufferTexture() override;

    // The drawable of the current frame, taken from the layer when there is none (null when the layer has none
    // to give).
    CAMetalDrawable GetDrawable();
    // Clears still queued for the drawable go with it: the next drawable gets its own.
    void ReleaseDrawable();
    bool HasDrawable() const { return bool(mDrawable); }
    // The texture drawing reaches: the drawable's when direct, else the texture's own.
    MTLTexture GetActiveDrawTexture();
    // Direct drawing: the drawable's texture, or a view of it in the sRGB opposite of its format for a view
    // whose format differs in that.
    MTLTexture GetDirectDrawTexture(const CMetalResourceView* view) override;

    void SetLayer(CAMetalLayer layer) { mLayer = layer; }
    CAMetalLayer GetLayer() const { return mLayer.get(); }
    bool IsDirect() const { return mDirect; }
    void SetDirect(bool direct) { mDirect = direct; }
    bool GetRenderToBackbuffer() const { return mRenderToBackbuffer; }
    int32_t GetBackbufferOffset() const { return mBackbufferOffset; }
    void SetBackbufferOffset(int32_t offset) { mBackbufferOffset = offset; }

  private:
    MTLStrong<CAMetalLayer> mLayer;
    MTLStrong<CAMetalDrawable> mDrawable;
    MTLStrong<MTLTexture> mDrawableOppositeView; // of the current drawable
    bool mRenderToBackbuffer = false;
    bool mDirect = false;
    bool mClearNewDrawables = false;
    int32_t mBackbufferOffset = 0;
};
