/*
 * Sets up the drawable path and presents frames. The first backbuffer texture picks the storage
 * format, rebuilds the blit pipeline and creates the view and layer on the main thread, and later
 * ones wait as pending until the end of Swap. Each frame either copies a texture into the acquired
 * drawable with a three-vertex draw, or, in direct mode, only updates the backbuffer format. Swap
 * throttles against a ring of four recorded present command ids and presents through the queue or
 * from a completion callback. It sleeps to hold a minimum present duration when timed presents are
 * unavailable.
 */
#include "Metal/CMetalDevice.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalBackbufferTexture.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalTypes.h"
#include "NRunLoop.h"
#include "NThread.h"
#include "NTimeUtilities.h"
#include "Targets/iOS/Metal/CVodirMetalView.h"
#include "UserInterface/CVodirUIWindow.h"
#include "Window/CVodirWindow.h"

#include <cmath>

namespace PF = Vodir3DPixelFormat;

namespace
{
// The tolerance scales with the larger magnitude. For example, 100 and 100.0001 differ by 1e-4,
// which is under 100 × 1.19e-7 × 15 ≈ 1.8e-4, so they count as equal. When both values are 0, only
// an exact match passes.
bool NearlyEqual(float a, float b)
{
    // Within 15 units in the last place.
    const float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= scale * std::numeric_limits<float>::epsilon() * 15.0f;
}
} // namespace

// Every format except half-float RGBA becomes 8-bit BGRA, and IsSRGBFormat keeps the sRGB choice;
// for example R8G8B8A8_UNORM_SRGB is stored as B8G8R8A8_UNORM_SRGB.
Vodir3D::Format CMetalDevice::BackbufferStorageFormat(Vodir3D::Format format)
{
    if (format == Vodir3D::Format::R16G16B16A16_FLOAT)
        return format;
    return PF::IsSRGBFormat(format) ? Vodir3D::Format::B8G8R8A8_UNORM_SRGB : Vodir3D::Format::B8G8R8A8_UNORM;
}

void CMetalDevice::SetBackbuffer(Vodir3D::Format format)
{
    const Vodir3D::Format storage = BackbufferStorageFormat(format);
    const MTLPixelFormat metalFormat = MTLPixelFormat(CMetalPixelFormat::GetMTLFormat(storage));
    MTLAutoreleasePool pool;
    mSwapBlitPipelineState = nullptr;
    // The blit pipeline writes the storage format, not the requested one, so that it matches the
    // layer's pixel format set below.
    mSwapBlitPipelineDescriptor.colorAttachments[0].pixelFormat = metalFormat;
    mSwapBlitPipelineState = MTLStrong<MTLRenderPipelineState>::Adopt(
        mMetalDevice.newRenderPipelineStateWithDescriptor(mSwapBlitPipelineDescriptor, nullptr));

    // Runs synchronously on the main thread and only once: after the view exists, later calls
    // return at once. Without a window, the frame is the framebuffer size at the origin. The
    // second argument is true unless the UseNonOpaqueLayer setting is on.
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mMetalView)
                return;
            CVodirWindow* window = GetWindow();
            const NSizeT<float> size = GetFrameBufferSize();
            const NRectangleT<float> frame =
                window != nullptr ? window->GetFrame() : NRectangleT<float>(0.0f, 0.0f, size.width, size.height);
            mMetalView = std::make_shared<CVodirMetalView>(
                frame, !GetConfig().Get<K3DConfig::Mtl::UseNonOpaqueLayer>(), this);
            if (window != nullptr && window->GetNativeWindow() != nullptr)
                window->GetNativeWindow()->SetRootView(mMetalView);
            mMetalLayer = mMetalView->GetLayer();
        });

    if (mMetalLayer)
    {
        // The current texture is pointed at the layer and its drawable is released, so the next
        // acquire gets one with the new format and size.
        if (mBackbufferTexture != nullptr)
        {
            mBackbufferTexture->SetLayer(mMetalLayer.get());
            mBackbufferTexture->ReleaseDrawable();
        }
        mMetalLayer->setPixelFormat(metalFormat);
        const NSizeT<float> size = GetFrameBufferSize();
        mMetalLayer->setDrawableSize(MTLDrawableSize{size.width, size.height});
        // Makes the next blit clear the drawable before drawing into it.
        mDrawableSizeDirty.store(true);
    }
    // The requested format is kept apart from the storage format because the blit compares
    // callers' formats with mBackbufferFormat.
    mBackbufferFormat = uint16_t(format);
    mBackbufferStorageFormat = uint16_t(storage);
}

bool CMetalDevice::SetDrawable()
{
    // Reapplies the stored format only once both a Metal device and a window exist; the result is
    // always true.
    if (mMetalDevice && GetWindow() != nullptr)
        SetBackbuffer(Vodir3D::Format(mBackbufferFormat));
    return true;
}

std::unique_ptr<Vodir3DTexture> CMetalDevice::CreateBackbufferTexture(const Vodir3DTextureDesc& desc, const char* name)
{
    Vodir3DTextureDesc copy = desc;
    // The shader-resource binding is added before the fit and descriptor checks, so those checks
    // see the final binding set.
    copy.binding |= Vodir3D::kBindShaderResource;
    if (!CMetalTexture::FitsDevice(*this, copy) || !CheckTextureDesc(copy))
        return nullptr;
    bool pending = false;
    Vodir3D::Format format = Vodir3D::Format::UNKNOWN;
    // If a backbuffer texture already exists, the new one becomes pending. Its storage format is
    // computed, but SetBackbuffer waits until Swap or until the current texture is destroyed.
    // Otherwise SetBackbuffer runs below, and the texture gets the storage format it chose.
    NRunLoop::AddToMainSync(
        [&]
        {
            if (mBackbufferTexture != nullptr)
            {
                pending = true;
                format = BackbufferStorageFormat(copy.GetFormat());
                return;
            }
            format = copy.GetFormat();
        });
    // The view and layer are made on the main thread; the layer's format and size on this one.
    if (!pending)
    {
        SetBackbuffer(format);
        format = Vodir3D::Format(mBackbufferStorageFormat);
    }
    auto texture = std::make_unique<CMetalBackbufferTexture>(*this, mMetalLayer.get(), copy, format, name,
                                                             OnlyCreatedByCMetalDevice());
    if (pending)
        mPendingBackbufferTexture = texture.get();
    else
        mBackbufferTexture = texture.get();
    return texture;
}

bool CMetalDevice::HasDrawable() const
{
    return mBackbufferTexture != nullptr && mBackbufferTexture->HasDrawable();
}

CAMetalDrawable CMetalDevice::AcquireDrawable()
{
    return mBackbufferTexture != nullptr ? mBackbufferTexture->GetDrawable() : CAMetalDrawable();
}

void CMetalDevice::WaitForPresentId(unsigned index)
{
    // The index is reduced modulo 4 to a slot of the present ring. The observer sees the id even
    // when the queue has already completed it.
    const uint64_t id = mPresentCommandIds[index % 4];
    if (mPresentWaitObserver)
        mPresentWaitObserver(id);
    // A wait that times out skips that wait.
    if (mCommandQueue->GetCompletedCommandBufferId() < id)
        mCommandQueue->WaitForCmdIDCompletionInternal(id);
}

void CMetalDevice::BlitToDeviceBackbuffer(Vodir3DTexture& texture, bool, const NRectangleT<float>*,
                                          const NRectangleT<float>* destination)
{
    // Textures other than CMetalTexture are ignored. The unnamed flag and the source rectangle
    // have no effect here.
    auto* metal = dynamic_cast<CMetalTexture*>(&texture);
    if (metal == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return;
    // A read of the source texture is recorded only when the blit will really sample it, which is
    // not the case in direct mode.
    if (mBackbufferTexture != nullptr && !mBackbufferTexture->IsDirect())
    {
        metal->PrepareForAccess(false);
        mCommandQueue->AddTextureAccess(*metal, Vodir3D::kAccessRead, 0);
    }
    metal->CreateStorage();
    BlitToDeviceBackbuffer(metal->GetActiveTexture(), metal->GetDesc().GetFormat(), destination);
}

void CMetalDevice::BlitToDeviceBackbuffer(MTLTexture texture, Vodir3D::Format format,
                                          const NRectangleT<float>* destination)
{
    if (!mCommandQueue->GetMTLCommandQueue())
        return;
    // In direct mode nothing is copied; the only effect is to switch the backbuffer format when
    // the caller's format differs.
    if (mBackbufferTexture != nullptr && mBackbufferTexture->IsDirect())
    {
        if (uint16_t(format) != mBackbufferFormat)
            SetBackbuffer(format);
        return;
    }
    MTLAutoreleasePool pool;
    const NSizeT<float> size = GetFrameBufferSize();
    MTLViewport viewport = destination != nullptr
                               ? CMetalTypes::MTLViewport(*destination)
                               : CMetalTypes::MTLViewport(NRectangleT<float>(0.0f, 0.0f, size.width, size.height));
    const float offset = GetBackBufferOffsetY();
    if (uint16_t(format) != mBackbufferFormat)
        SetBackbuffer(format);
    bool flushed = false;
    if (mVSyncInterval != 0)
    {
        mCommandQueue->Flush(false, false, false);
        flushed = true;
    }
    // Throttling starts after five presents. It waits for the id recorded
    // maxQueuedPresentOperations presents back. For example, with mPresentCount 7 and a limit of
    // 2, slot (7−2)%4 = 1 holds the id recorded when the count was 5. The queue is flushed first
    // unless the vsync branch already did it.
    if (maxQueuedPresentOperations >= 1 && maxQueuedPresentOperations <= 4 && mPresentCount >= 5)
    {
        const uint64_t id = mPresentCommandIds[(mPresentCount - maxQueuedPresentOperations) % 4];
        if (!flushed)
            mCommandQueue->Flush(false, false, false);
        if (mPresentWaitObserver)
            mPresentWaitObserver(id);
        if (mCommandQueue->GetCompletedCommandBufferId() < id)
            mCommandQueue->WaitForCmdIDCompletionInternal(id);
    }
    if (mBackbufferTexture == nullptr)
        return;
    CAMetalDrawable drawable = AcquireDrawable();
    if (!drawable)
        return;
    // The backbuffer offset moves the destination down after the viewport rectangle is chosen.
    viewport.originY += offset;
    MTLRenderPassColorAttachmentDescriptor& color = mBlitPassDescriptor.colorAttachments[0];
    // exchange also resets the dirty flag. The drawable is cleared to opaque black after a size
    // change or with a nonzero offset, and the load action goes back to DontCare afterwards.
    const bool clear = mDrawableSizeDirty.exchange(false) || offset != 0.0f;
    if (clear)
    {
        color.loadAction = MTLLoadActionClear;
        color.clearColor = MTLClearColorMake(0, 0, 0, 1);
    }
    color.texture = drawable.texture();
    mBlitPassDescriptor.depthAttachment.texture = nullptr;
    if (IMetalRenderCommandEncoder* encoder = mCommandQueue->BeginRenderPass(mBlitPassDescriptor))
    {
        encoder->SetViewport(viewport);
        encoder->SetRenderPipelineState(mSwapBlitPipelineState.get());
        encoder->SetFragmentTexture(texture, 0);
        // Three vertices with no vertex buffer bound here; the blit pipeline's shaders produce the
        // covering triangle.
        encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
        mCommandQueue->FinalizeDeviceAccesses();
        CMetalDeviceBase::DoGraphicsRateControl();
        mCommandQueue->CountDraw();
        mCommandQueue->EndEncoding(true);
    }
    if (clear)
        color.loadAction = MTLLoadActionDontCare;
}

void CMetalDevice::Swap(bool wait)
{
    MTLAutoreleasePool pool;
    // Clears still queued on the backbuffer are applied before the base Swap. The context is
    // released around FinishSwap and taken again for the Metal work.
    LockContext();
    if (mBackbufferTexture != nullptr && mBackbufferTexture->HasDeferredClears())
        mBackbufferTexture->ApplyAllDeferredClears();
    Vodir3DDevice::Swap();
    UnlockContext();
    FinishSwap();
    LockContext();
    // Without a Metal command queue, only the indirect-argument allocations are reset.
    if (!mCommandQueue->GetMTLCommandQueue())
    {
        UnlockContext();
        ResetIndirectArgumentAllocations();
        return;
    }
    mCommandQueue->EndEncoding(false);
    mCommandQueue->UpdateLoadSpreadingState();
    // This is the same throttle as in the blit. The current command buffer id then goes into slot
    // mPresentCount % 4 before the count is incremented, so each slot is overwritten every four
    // presents.
    if (maxQueuedPresentOperations >= 1 && maxQueuedPresentOperations <= 4 && mPresentCount >= 5)
        WaitForPresentId(mPresentCount - maxQueuedPresentOperations);
    mPresentCommandIds[mPresentCount % 4] = mCommandQueue->GetCurrentCommandBufferId();
    mPresentCount++;

    CAMetalDrawable drawable = mBackbufferTexture != nullptr ? AcquireDrawable() : CAMetalDrawable();
    // A drawable first taken here still has its zero clear queued: it is cleared before it is shown.
    if (drawable && mBackbufferTexture->HasDeferredClears())
    {
        mBackbufferTexture->ApplyAllDeferredClears();
        mCommandQueue->EndEncoding(false);
    }
    if (drawable)
    {
        const double duration = mMinimumPresentDuration;
        // Timed presents are used only when a minimum duration is set and the device has the
        // feature. Otherwise WaitForMinimumPresentDuration paces the frame by sleeping.
        const bool timed = duration > 0.0 && HasMetalFeature(kFeatureTimedPresents);
        if (mPresentWithCommandBuffer)
        {
            if (timed)
                mCommandQueue->PresentDrawableAfterMinimumDuration(drawable, duration);
            else
                mCommandQueue->PresentDrawable(drawable);
        }
        else
        {
            // The drawable is held strongly in the callback and presented once the current command
            // buffer id completes.
            MTLStrong<CAMetalDrawable> held(drawable);
            mCommandQueue->GetCompletedCallbacks().AddCallback(
                mCommandQueue->GetCurrentCommandBufferId(),
                [held, timed, duration]
                {
                    if (timed)
                        held->presentAfterMinimumDuration(duration);
                    else
                        held->present();
                });
        }
    }
    WaitForMinimumPresentDuration();
    // The first frame moves mPresentFrameStarted from 0 to 1 without blocking. On any later frame
    // the flag is already nonzero, so it is set to 2 and Swap blocks on the semaphore.
    if (mVSyncInterval != 0)
    {
        uint8_t expected = 0;
        if (!mPresentFrameStarted.compare_exchange_strong(expected, 1))
        {
            mPresentFrameStarted.store(2);
            mPresentSemaphore.Wait();
        }
    }
    mCommandQueue->EndFrame(wait);
    if (mBackbufferTexture != nullptr)
    {
        // The drawable is released every frame. Direct mode is enabled again only when the texture
        // renders to the backbuffer with no offset.
        mBackbufferTexture->ReleaseDrawable();
        mBackbufferTexture->SetDirect(mBackbufferTexture->GetRenderToBackbuffer() &&
                                      mBackbufferTexture->GetBackbufferOffset() == 0);
    }
    // The pending texture is promoted only after the current frame has been presented, and its
    // format is applied to the layer.
    if (mPendingBackbufferTexture != nullptr)
    {
        mBackbufferTexture = mPendingBackbufferTexture;
        mPendingBackbufferTexture = nullptr;
        SetBackbuffer(mBackbufferTexture->GetDesc().GetFormat());
    }
    // Leaves the shared blit descriptor no longer pointing at this frame's drawable texture.
    mBlitPassDescriptor.colorAttachments[0].texture = nullptr;
    UnlockContext();
    ResetIndirectArgumentAllocations();
}

void CMetalDevice::WaitForMinimumPresentDuration()
{
    const double duration = mMinimumPresentDuration;
    // Pacing by sleeping runs only when a minimum duration is set and timed presents are
    // unavailable; otherwise the schedule is reset.
    if (duration <= 0.0 || HasMetalFeature(kFeatureTimedPresents))
    {
        mNextPresentTime = 0.0;
        return;
    }
    // The first call only sets the deadline and resets the sleep and the error history.
    if (mNextPresentTime <= 0.0)
    {
        mNextPresentTime = NTimeUtilities::GetTime() + duration;
        mPresentSleep = 0.0;
        mPresentErrors[0] = mPresentErrors[1] = mPresentErrors[2] = 0.0;
        return;
    }
    // In deadline mode, the sleep is the time left until the deadline.
    if (!mUseErrorBasedPresentTiming)
        mPresentSleep = mNextPresentTime - NTimeUtilities::GetTime();
    if (mPresentSleep > 0.0)
        NThread::USleep(unsigned(mPresentSleep * 1000.0 * 1000.0));
    const double now = NTimeUtilities::GetTime();
    // In error-based mode, the error is deadline minus wake time, so a positive value means the
    // wake came early. The sleep is nudged by 10% of the smallest-magnitude error among the last
    // three, clamped to ±duration. For example, with a sleep of 0.010 and errors {0.002, −0.001,
    // 0.004}, it becomes 0.010 − 0.0001 = 0.0099.
    if (mUseErrorBasedPresentTiming)
    {
        mPresentErrors[mPresentErrorIndex] = mNextPresentTime - now;
        mPresentErrorIndex = (mPresentErrorIndex + 1) % 3;
        double smallest = mPresentErrors[0];
        for (unsigned i = 1; i < 3; ++i)
            if (std::fabs(mPresentErrors[i]) < std::fabs(smallest))
                smallest = mPresentErrors[i];
        mPresentSleep = std::clamp(mPresentSleep + 0.1 * smallest, -duration, duration);
    }
    mNextPresentTime = now + duration;
}

void CMetalDevice::SetMaxFramesPerSecond(unsigned fps)
{
    Vodir3DDevice::SetMaxFramesPerSecond(fps);
    // An fps of 0 removes the limit. Otherwise the duration is a hair under 1/fps; for example, 60
    // gives about 0.016667 s.
    mMinimumPresentDuration = fps == 0 ? 0.0 : 1.0 / double(fps) - 2.220446049250313e-16;
}

bool CMetalDevice::SetFrameBufferSize(const NSizeT<float>& size)
{
    // The window's virtual size and the native layout are updated on every call, even when the
    // size turns out unchanged.
    if (CVodirWindow* window = GetWindow())
    {
        window->SetVirtualSize(window->FromPhysical(size));
        if (CVodirUIWindow* native = window->GetNativeWindow())
            NRunLoop::AddToMainSync([native] { native->DidLayoutSubviews(); });
    }
    const NSizeT<float> current = GetFrameBufferSize();
    if (NearlyEqual(current.width, size.width) && NearlyEqual(current.height, size.height))
        return true;
    // A change that keeps the area, such as 800×600 to 600×800, is also skipped, so only the
    // window is updated. The function returns true on every path.
    if (NearlyEqual(std::fabs(current.width * current.height), std::fabs(size.width * size.height)))
        return true;
    SetFrameBufferSizeBase(size);
    SetDrawable();
    return true;
}

void CMetalDevice::SetBackBufferOffsetY(float y)
{
    Vodir3DDevice::SetBackBufferOffsetY(y);
    // The offset is truncated to an integer for the backbuffer texture.
    if (mBackbufferTexture != nullptr)
        mBackbufferTexture->SetBackbufferOffset(int32_t(y));
}

void CMetalDevice::Show3DView()
{
    // The layer is shown synchronously on the main thread, and only once a layer exists.
    if (mMetalLayer)
        NRunLoop::AddToMainSync([this] { mMetalLayer->setHidden(false); });
}

void CMetalDevice::Hide3DView()
{
    if (mMetalLayer)
        NRunLoop::AddToMainSync([this] { mMetalLayer->setHidden(true); });
}
