// Draw-time state of the device core: state objects, attachments and the render-target check.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/Core/TvnBlendStateDesc.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include <array>
#include <mutex>

namespace
{
// The 3D layer's depth formats whose bias epsilon is asked once per process.
constexpr std::array<uint32_t, 6> kDepthFormats = {151, 152, 154, 157, 158, 160};
constexpr float kUnknownDepthBiasOffset = 8388608.0f; // 2^23

// Asks the 3D device for the depth-bias epsilon of each entry in kDepthFormats once per process
// and caches the values in a static array with the same indexing. Only the device passed on the
// first call is asked; later callers get the cached values whatever device they pass.
const std::array<float, 6>& DepthBiasEpsilons(Vodir3DDevice& device)
{
    static std::array<float, 6> sEpsilons{};
    static std::once_flag sOnce;
    // std::call_once makes concurrent first callers wait until the table is filled, so no caller
    // reads a half-written array.
    std::call_once(sOnce, [&device] {
        for (size_t i = 0; i < kDepthFormats.size(); ++i)
            sEpsilons[i] = device.GetDepthBiasEpsilon(Vodir3D::Format(kDepthFormats[i]));
    });
    return sEpsilons;
}
} // namespace

// Finds the attached depth surface's storage format in kDepthFormats by linear search and returns
// the matching cached epsilon. With no 3D device, no attached depth surface, or a format outside
// the table, it returns kUnknownDepthBiasOffset (2^23).
float TvnDirect3DDevice::GetDepthBiasOffset() const
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr || mAttachedDepth == nullptr)
        return kUnknownDepthBiasOffset;
    const uint32_t format = uint32_t(mAttachedDepth->GetStorageFormat());
    const std::array<float, 6>& epsilons = DepthBiasEpsilons(*device);
    for (size_t i = 0; i < kDepthFormats.size(); ++i)
        if (kDepthFormats[i] == format)
            return epsilons[i];
    return kUnknownDepthBiasOffset;
}

void TvnDirect3DDevice::FinalizeDepthStencilState()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    // With no 3D device the dirty flag stays set, so the state is sent once a device exists.
    if (device == nullptr || mDirty.depthStencilState == 0)
        return;
    // The stencil reference and both depth bounds travel with the state object, so a change to any
    // of them must raise depthStencilState.
    device->SetDepthStencilState(GetDepthStencilStateObject(), mRenderStates[D3DRS_STENCILREF], mDepthBounds[0],
                                 mDepthBounds[1]);
    mDirty.depthStencilState = 0;
}

void TvnDirect3DDevice::FinalizeDepthStencilBinding()
{
    if (mDirty.depthBinding == 0)
        return;
    // The depth surface is attached only while depth or stencil testing needs it.
    const bool needed = mDepthStencil != nullptr &&
                        (mDepthStencilDesc.depthEnable != 0 || mRenderStates[D3DRS_STENCILENABLE] != 0);
    // When depth is needed, the surface is attached only if none is attached yet or the surface
    // has changed, and either case forces render targets to be re-sent. Example: depth testing on,
    // stencil off, and the same surface already attached leaves the attachment as it is and only
    // runs ResolveDepthFeedback.
    if (needed)
    {
        if (mDirty.depthSurfaceChanged != 0 || mAttachedDepth == nullptr)
        {
            mAttachedDepth = mDepthStencil;
            mDirty.renderTargets = 1;
            mDirty.depthSurfaceChanged = 0;
        }
        ResolveDepthFeedback();
    }
    else if (mAttachedDepth != nullptr || mDirty.depthSurfaceChanged != 0)
    {
        // Detaching also clears depthSurfaceChanged; a later enable then re-attaches because
        // mAttachedDepth is null.
        mAttachedDepth = nullptr;
        mDirty.renderTargets = 1;
        mDirty.depthSurfaceChanged = 0;
    }
    mDirty.depthBinding = 0;
    // The bias scale follows the attachment.
    mDirty.rasterizer = 1;
}

void TvnDirect3DDevice::FinalizeRasterizerState(unsigned coordinateMode)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    if (mDirty.viewport != 0)
    {
        Vodir3D::Viewport viewport{float(mViewport.X), float(mViewport.Y), float(mViewport.Width),
                                   float(mViewport.Height), mViewport.MinZ, mViewport.MaxZ};
        // In coordinate mode 1 the viewport covers all of render target 0 from the origin. A
        // 640x480 target gives 0,0,640,480, and MinZ and MaxZ are kept.
        if (coordinateMode == 1 && mRenderTargets[0] != nullptr)
        {
            viewport.x = viewport.y = 0.0f;
            viewport.width = float(mRenderTargets[0]->GetWidth());
            viewport.height = float(mRenderTargets[0]->GetHeight());
        }
        // Devices with the viewport-offset bit take the half-pixel shift here instead of in the projection.
        if (device->GetCapBits().test(61))
        {
            viewport.x += 0.4975f;
            viewport.y += 0.4975f;
        }
        device->SetViewports(1, &viewport);
        mDirty.viewport = 0;
    }
    if (mDirty.scissor != 0)
    {
        const Vodir3D::Rect rect{mScissor.left, mScissor.top, mScissor.right, mScissor.bottom};
        device->SetScissorRects(1, &rect);
        mDirty.scissor = 0;
    }
    if (mDirty.rasterizer != 0)
    {
        // The bias is in units of the depth format's smallest step; the stored value is left as set.
        const float bias = mRasterizerDesc.depthBias;
        // The scaled value sits in the desc only while GetRasterizerStateObject runs, so the
        // object is chosen for the scaled bias. Example: a stored bias of 2 with epsilon e is
        // looked up as 2*e and restored to 2 afterwards.
        const bool scaled = bias != 0.0f && mAttachedDepth != nullptr;
        if (scaled)
            mRasterizerDesc.depthBias = bias * GetDepthBiasOffset();
        Vodir3DRasterizerState* state = GetRasterizerStateObject();
        mRasterizerDesc.depthBias = bias;
        device->SetRasterizerState(state);
        // A scaled bias is looked up again at every draw.
        if (!scaled)
            mDirty.rasterizer = 0;
    }
}

void TvnDirect3DDevice::FinalizeBlendState()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr || mDirty.blend == 0)
        return;
    Vodir3DBlendDesc desc;
    float color[4];
    TvnBuildBlendDesc(mRenderStates, GetVersion() == kVersionD3D9, desc, color);
    device->SetBlendState(GetBlendStateObject(desc));
    device->SetBlendColor(color);
    mDirty.blend = 0;
}

void TvnDirect3DDevice::FinalizeRenderTargetState()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr || mDirty.renderTargets == 0)
        return;
    // Slots without a surface stay null in the array passed to the device.
    Vodir3DResourceView* colors[Vodir3D::kColorAttachmentCount] = {};
    bool any = false;
    const bool srgb = mRenderStates[D3DRS_SRGBWRITEENABLE] != 0;
    // The loop is bounded by both the core's slot count and the 3D layer's attachment count, so
    // extra core slots are never sent.
    for (unsigned i = 0; i < kRenderTargetSlots && i < Vodir3D::kColorAttachmentCount; ++i)
    {
        TvnDirect3DSurface* target = mRenderTargets[i];
        if (target == nullptr)
            continue;
        // With sRGB writes on, a target that has no sRGB view falls back to its main view.
        colors[i] = srgb && target->GetSRGBView() != nullptr ? target->GetSRGBView() : target->GetMainView();
        any = any || colors[i] != nullptr;
    }
    Vodir3DResourceView* depth = mAttachedDepth != nullptr ? mAttachedDepth->GetMainView() : nullptr;
    any = any || depth != nullptr;

    // The check fails when no view exists at all, when mDepthStencil's sample count differs from
    // target 0's (1 if there is no target 0), or when any later target is multisampled. Example:
    // target 0 at 4 samples with a 1-sample depth surface skips the draw. The depth test uses
    // mDepthStencil even when it is not attached.
    bool fits = any;
    const unsigned samples0 = mRenderTargets[0] != nullptr ? mRenderTargets[0]->GetSampleCount() : 1;
    if (mDepthStencil != nullptr && mDepthStencil->GetSampleCount() != samples0)
        fits = false;
    for (unsigned i = 1; i < kRenderTargetSlots; ++i)
        if (mRenderTargets[i] != nullptr && mRenderTargets[i]->GetSampleCount() > 1)
            fits = false;
    // renderTargets stays dirty, so the whole check runs again.
    if (!fits)
    {
        // The draw is dropped; the check repeats at the next draw.
        mSkipDraw = true;
        return;
    }
    device->SetRenderPipelineRenderTargets(colors, depth);
    mSkipDraw = false;
    mDirty.renderTargets = 0;
}
