/*
 * Manages the device core's lifetime: its creation flags, creating or re-targeting the 3D device,
 * Reset through the implicit swap chain, and the reference holds on render targets, depth surface,
 * textures and streams. Reset builds a new swap chain and, when the present parameters need it,
 * frees device resources and calls CreateK3DDevice, which runs InitDevice and CreateObjects under
 * the context lock. The setters here only change slots and raise mDirty flags, which the Finalize
 * methods consume at draw time. Slot clearing runs under StSlotLock, and the thread-ownership
 * calls pair a device lock with an external reference.
 */
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Cursors/CVodirCursor.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DProfiler.h"
#include "Input/CMouseUtilities.h"
#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"
#include "Direct3D/Legacy/Core/TvnDirect3DStateBlock.h"
#include "Direct3D/Legacy/Core/TvnForeignBindings.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferDesc.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmer.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Windows/CWindowManager.h"
#include "brixwin_stdlib.h"

#include <algorithm>
#include <cstring>

namespace
{
// The core's holds on its targets; a surface another core made keeps that core too.
void HoldSurface(TvnDirect3DSurface* surface, const TvnDirect3DDevice& core)
{
    // A null surface is ignored, so slots can be set to or from null through these helpers.
    if (surface != nullptr)
        surface->InternalAddRefFor(core);
}

void DropSurface(TvnDirect3DSurface* surface, const TvnDirect3DDevice& core)
{
    if (surface != nullptr)
        surface->InternalReleaseFor(core);
}

// The parameters whose change rebuilds the device's resources.
bool NeedsRebuild(const _TVNXPRESENT_PARAMETERS_& a, const _TVNXPRESENT_PARAMETERS_& b)
{
    // The auto depth format counts only when a enables auto depth; at the call site a holds the
    // new parameters. Example: a change to PresentationInterval alone gives false, and Reset
    // handles it as a vsync update.
    return a.BackBufferWidth != b.BackBufferWidth || a.BackBufferHeight != b.BackBufferHeight ||
           a.BackBufferFormat != b.BackBufferFormat || a.BackBufferCount != b.BackBufferCount ||
           a.MultiSampleType != b.MultiSampleType || a.MultiSampleQuality != b.MultiSampleQuality ||
           a.SwapEffect != b.SwapEffect || a.hDeviceWindow != b.hDeviceWindow || a.Windowed != b.Windowed ||
           (a.EnableAutoDepthStencil && a.AutoDepthStencilFormat != b.AutoDepthStencilFormat);
}
} // namespace

void TvnDirect3DDevice::SetCreationParameters(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags)
{
    mAdapter = adapter;
    mDeviceType = type;
    mWindow = window;
    mBehaviorFlags = flags;
    // Single precision, round to nearest, every exception masked: what the engine's float code expects.
    if ((flags & D3DCREATE_FPU_PRESERVE) == 0)
        _controlfp(0xA001F, 0xB031F);
    // The lock is made once: later calls with the flag keep the existing lock, and calls without
    // it never remove it.
    if ((flags & D3DCREATE_MULTITHREADED) != 0 && !mDeviceLock)
        mDeviceLock = std::make_unique<NMutex>(3000);
}

HRESULT TvnDirect3DDevice::CreateK3DDevice(bool flag)
{
    // The implicit swap chain's window takes precedence over the window given at creation.
    const HWND window = mImplicitSwapChain != nullptr ? mImplicitSwapChain->GetWindow() : mWindow;
    CVodirWindow* vodirWindow = Brixwin::GetBrixVodirWindow(window);
    if (Vodir3DDevice* existing = GetVodir3DDevice())
    {
        // A 3D device lives as long as its core: resets only re-target it.
        existing->SetWindow(vodirWindow);
    }
    else
    {
        const UINT count = mImplicitSwapChain != nullptr ? mImplicitSwapChain->GetParameters().BackBufferCount : 0;
        // The 3D device gets one buffer more than BackBufferCount, or 2 when the count is 0 or
        // there is no swap chain. Example: a BackBufferCount of 3 requests 4.
        const HRESULT result = CreateVodir3DDevice(vodirWindow, count == 0 ? 2 : count + 1, flag);
        // A success code without a device still fails, reported as D3DERR_NOTAVAILABLE.
        if (result < 0 || GetVodir3DDevice() == nullptr)
            return result < 0 ? result : D3DERR_NOTAVAILABLE;
        if (Vodir3DProfiler* profiler = GetProfiler())
        {
            const TvnD3DVersion version = GetVersion();
            profiler->Set3DAPI(version == kVersionD3D7   ? "D3D7"
                               : version == kVersionD3D8 ? "D3D8"
                               : version == kVersionD3D9 ? "D3D9"
                                                         : "D3D?");
        }
        // The profiler name and the deduplicator are set only when the 3D device is created, not
        // when it is re-targeted.
        if (TvnD3DConfigRegistry::GetBoolean("EnableShaderDeduplicator"))
            mShaderDeduplicator = std::make_unique<TvnDirect3DShaderDeduplicator>(true);
    }
    // The warmer client and the fixed-function shaders belong to one 3D device.
    if (GetWarmerClient() == nullptr)
    {
        mWarmerClient = std::make_unique<TvnDirect3DWarmer>(*this);
        mWarmerClient->FinaliseWarmerClient();
        SetFixedFunctionShaderSource(std::make_unique<TvnDirect3DFFShaderManager>(*this));
    }
    {
        // The lock covers both InitDevice and CreateObjects, so the device's context stays held
        // while defaults and dummy textures are made.
        StTvnContextLock lock(GetVodir3DDevice());
        InitDevice();
        CreateObjects();
    }
    if (mImplicitSwapChain != nullptr)
        mImplicitSwapChain->UpdateState();
    return D3D_OK;
}

void TvnDirect3DDevice::InitDevice()
{
    D3DCAPS9 caps{};
    // If the caps query fails, mCaps keeps its previous contents.
    if (mDirect3D != nullptr && mDirect3D->GetDeviceCapsBase(0, D3DDEVTYPE_HAL, &caps) >= 0)
        mCaps = caps;
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device != nullptr)
        mCaps.NumSimultaneousRTs =
            std::min<DWORD>(DWORD(std::max(0, device->GetCapLimits()[0])), mRenderTargetSlots);
    // Every init resizes and zeroes the user clip planes, so a rebuild clears them.
    mClipPlanes.assign(mCaps.MaxUserClipPlanes, {0.0f, 0.0f, 0.0f, 0.0f});
    InitLightingState();
    if (device != nullptr)
        device->SetFeatureLevelAbove9_3(true);
    CreateDummyTextures();
}

void TvnDirect3DDevice::CreateObjects()
{
    // Vertex arrays belong to the declarations and the constant buffers are made at their first upload; the
    // default-attribute buffer is made here, once per 3D device, and cleared to zeros.
    Vodir3DDevice* device = GetVodir3DDevice();
    // FreeDeviceResources drops this buffer before a rebuild, so the early return only skips
    // repeated calls within one build.
    if (device == nullptr || mDefaultAttributeBuffer)
        return;
    mDefaultAttributeBuffer = device->CreateBuffer(
        TvnMakeBufferDesc(false, kDefaultAttributeBytes, D3DUSAGE_WRITEONLY, 0), nullptr, NString(), false);
    if (mDefaultAttributeBuffer)
        mDefaultAttributeBuffer->ClearBufferData(Vodir3D::Format::R8_UINT, 0, kDefaultAttributeBytes, 1, nullptr);
}

// On failure, the previous swap chain loses its external reference, and mImplicitSwapChain is
// cleared if it still points to it. The core is then left without an implicit swap chain and
// returns D3DERR_NOTAVAILABLE.
HRESULT TvnDirect3DDevice::Reset(const _TVNXPRESENT_PARAMETERS_& parameters)
{
    TvnDirect3DSwapChain* previous = mImplicitSwapChain;
    _TVNXPRESENT_PARAMETERS_ old{};
    if (previous != nullptr)
    {
        old = previous->GetParameters();
        previous->InternalAddRef(); // compared below, released at the end
    }
    TvnDirect3DSwapChain* created = CreateImplicitSwapChain(parameters);
    if (created == nullptr || !created->IsValid())
    {
        if (created != nullptr)
            created->ExternalRelease();
        if (previous != nullptr)
        {
            if (mImplicitSwapChain == previous)
                mImplicitSwapChain = nullptr;
            previous->ExternalRelease();
            previous->InternalRelease();
        }
        return D3DERR_NOTAVAILABLE;
    }
    if (previous != nullptr)
        previous->ExternalRelease();
    mImplicitSwapChain = created;
    const _TVNXPRESENT_PARAMETERS_& now = created->GetParameters();

    HRESULT result = D3D_OK;
    // A first Reset, or a change that NeedsRebuild reports, frees the device resources and
    // rebuilds. Only a missing 3D device afterwards turns the result into D3DERR_OUTOFVIDEOMEMORY.
    if (previous == nullptr || NeedsRebuild(now, old))
    {
        FreeDeviceResources();
        CreateK3DDevice(true);
        result = GetVodir3DDevice() == nullptr ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
        FinishInitializeDevice();
    }
    if (previous == nullptr || now.PresentationInterval != old.PresentationInterval)
        created->UpdateVsync();
    // Device surfaces are recreated and the device updated only when a different swap chain object
    // was installed.
    if (created != previous)
    {
        CreateDeviceSurfaces();
        if (Vodir3DDevice* device = GetVodir3DDevice())
            device->Update();
    }
    // SetRenderTarget on slot 0 also resets the viewport and scissor to the back buffer's size.
    // The depth slot takes the swap chain's depth surface, which may be null.
    if (TvnDirect3DSurface* back = created->GetTvnBackBuffer())
        SetRenderTarget(0, back);
    SetDepthStencilSurface(created->GetTvnDepthStencil());
    // While a state block is recording, the unbinding goes into the block instead of the live
    // index buffer and streams.
    if (mRecordingStateBlock != nullptr)
    {
        mRecordingStateBlock->SetIndices(nullptr);
        for (UINT stream = 0; stream < kStreamCount; ++stream)
            mRecordingStateBlock->SetStreamSource(stream, nullptr, 0, 0);
    }
    else
    {
        mIndexBuffer = nullptr;
        ClearStreamSlots();
    }
    if (previous != nullptr)
        previous->InternalRelease();
    return result;
}

void TvnDirect3DDevice::SetRenderTargetSlot(unsigned index, TvnDirect3DSurface* surface)
{
    // Out-of-range indices and re-setting the same surface return without touching references or
    // dirty flags.
    if (index >= mRenderTargetSlots || mRenderTargets[index] == surface)
        return;
    HoldSurface(surface, *this);
    DropSurface(mRenderTargets[index], *this);
    mRenderTargets[index] = surface;
    mDirty.renderTargets = 1;
}

void TvnDirect3DDevice::SetDepthStencilSlot(TvnDirect3DSurface* surface)
{
    // Once a change is pending, every call marks binding and rasterizer dirty again, even with the
    // current surface. Example: switching to surface B and back to A before a draw keeps
    // depthSurfaceChanged set, so FinalizeDepthStencilBinding re-attaches A.
    if (mDirty.depthSurfaceChanged != 0)
    {
        mDirty.depthBinding = 1;
        mDirty.rasterizer = 1;
    }
    else if (surface != mDepthStencil)
    {
        // The depth-bias scale depends on the depth format.
        mDirty.depthSurfaceChanged = 1;
        mDirty.depthBinding = 1;
        mDirty.rasterizer = 1;
    }
    if (surface == mDepthStencil)
        return;
    HoldSurface(surface, *this);
    DropSurface(mDepthStencil, *this);
    mDepthStencil = surface;
}

void TvnDirect3DDevice::ResetViewportAndScissor(const TvnDirect3DSurface& surface)
{
    // The viewport always starts at 0,0 with Z from 0 to 1 and the surface's full size.
    const TvnViewPort viewport{0, 0, surface.GetWidth(), surface.GetHeight(), 0.0f, 1.0f};
    // While recording, only the viewport goes into the state block; the scissor below is still
    // applied to live state.
    if (mRecordingStateBlock != nullptr)
        mRecordingStateBlock->SetViewport(&viewport);
    else if (std::memcmp(&viewport, &mViewport, sizeof(viewport)) != 0)
    {
        mViewport = viewport;
        mDirty.viewport = 1;
    }
    const RECT scissor{0, 0, LONG(surface.GetWidth()), LONG(surface.GetHeight())};
    if (std::memcmp(&scissor, &mScissor, sizeof(scissor)) != 0)
    {
        mScissor = scissor;
        mDirty.scissor = 1;
    }
}

HRESULT TvnDirect3DDevice::SetRenderTarget(DWORD index, TvnDirect3DSurface* surface)
{
    // Slot 0 may never be emptied. Any surface must carry render-target usage; a valid surface at
    // an index past the slots returns D3D_OK without effect.
    if (index == 0 && surface == nullptr)
        return D3DERR_INVALIDCALL;
    if (surface != nullptr && (surface->GetUsage() & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    SetRenderTargetSlot(index, surface);
    // The reset runs on every slot-0 call, including one that sets the same surface again.
    if (index == 0)
        ResetViewportAndScissor(*surface);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetDepthStencilSurface(TvnDirect3DSurface* surface)
{
    if (surface != nullptr && (surface->GetUsage() & D3DUSAGE_DEPTHSTENCIL) == 0)
        return D3DERR_INVALIDCALL;
    SetDepthStencilSlot(surface);
    return D3D_OK;
}

// Unlike SetRenderTarget, there is no usage check and no viewport or scissor reset.
void TvnDirect3DDevice::SetDeviceBackBufferSurface(TvnDirect3DSurface* surface, unsigned index)
{
    SetRenderTargetSlot(index, surface);
}

void TvnDirect3DDevice::SetDeviceDepthStencilSurface(TvnDirect3DSurface* surface)
{
    SetDepthStencilSlot(surface);
}

TVNXD3DFORMAT TvnDirect3DDevice::GetDeviceDepthStencilSurfaceFormat() const
{
    // A missing depth surface reports format 0.
    return mDepthStencil != nullptr ? mDepthStencil->GetFormat() : 0;
}

TvnDirect3DSurface* TvnDirect3DDevice::GetRenderTarget(unsigned index) const
{
    return index < mRenderTargetSlots ? mRenderTargets[index] : nullptr;
}

HRESULT TvnDirect3DDevice::BeginScene()
{
    // No nesting is checked; BeginScene and EndScene only set and clear the flag.
    mInScene = true;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::EndScene()
{
    mInScene = false;
    return D3D_OK;
}

void TvnDirect3DDevice::ReleaseLastPresentedSwapChain()
{
    if (mLastPresentedSwapChain != nullptr)
        mLastPresentedSwapChain->InternalRelease();
    mLastPresentedSwapChain = nullptr;
}

void TvnDirect3DDevice::Flip(TvnDirect3DSwapChain* swapChain)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    // The new swap chain is referenced before the old one is released, and a repeated present
    // keeps its single reference.
    if (swapChain != mLastPresentedSwapChain)
    {
        if (swapChain != nullptr)
            swapChain->InternalAddRef();
        ReleaseLastPresentedSwapChain();
        mLastPresentedSwapChain = swapChain;
    }
    Swap();
    // The next draw sends the whole state again.
    MarkAllDirty();
    // After presenting, pixel texture and sampler 0 are unbound, and all state is marked dirty for
    // the next draw.
    device->SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, nullptr);
    device->SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0, nullptr);
}

void TvnDirect3DDevice::AcquireThreadOwnership()
{
    // Without MULTITHREADED creation there is no lock, and both ownership calls do nothing.
    if (!mDeviceLock)
        return;
    mDeviceLock->Lock();
    // The depth counts nested acquires. Each one takes an external reference unless retained
    // objects were released, and ReleaseThreadOwnership releases it after unlocking.
    ++mLockDepth;
    // The device cannot die while a call is inside it.
    if (!mRetainedObjectsReleased)
        ExternalAddRef();
}

void TvnDirect3DDevice::ReleaseThreadOwnership()
{
    if (!mDeviceLock || mLockDepth == 0)
        return;
    --mLockDepth;
    // The flag is read while the lock is still held, and DeviceRelease runs after unlocking.
    const bool holdsReference = !mRetainedObjectsReleased;
    mDeviceLock->Unlock();
    if (holdsReference)
        DeviceRelease();
}

// The internal reference keeps the core alive while ExternalRelease reaches zero, so the cleanup
// below can run. The final InternalRelease may then destroy it.
ULONG TvnDirect3DDevice::DeviceRelease()
{
    InternalAddRef();
    const ULONG count = ExternalRelease();
    if (count == 0)
    {
        mShaderDeduplicator.reset();
        OnLastExternalRelease();
        // The slots let go of what other cores made, so that it holds this core no longer.
        ClearTextureSlots(SlotsHolding::OtherCoresObjects);
        ClearStreamSlots(SlotsHolding::OtherCoresObjects);
    }
    InternalRelease();
    return count;
}

// The device lock is taken before the 3D context, and the destructor releases them in reverse
// order.
TvnDirect3DDevice::StSlotLock::StSlotLock(TvnDirect3DDevice& core)
    : mDeviceLock(core.mDeviceLock.get()), mContext(core.GetVodir3DDevice())
{
    if (mDeviceLock != nullptr)
        mDeviceLock->Lock();
    if (mContext != nullptr)
        mContext->LockContext();
}

TvnDirect3DDevice::StSlotLock::~StSlotLock()
{
    if (mContext != nullptr)
        mContext->UnlockContext();
    if (mDeviceLock != nullptr)
        mDeviceLock->Unlock();
}

HRESULT TvnDirect3DDevice::SetCursorProperties(UINT hotX, UINT hotY, TvnDirect3DSurface* surface)
{
    // A null or non-lockable surface fails before the current cursor is touched.
    if (surface == nullptr || !surface->IsLockable())
        return D3DERR_INVALIDCALL;
    std::shared_ptr<CVodirCursor> cursor = surface->GetSurfaceAsCursor(NPointT<float>(float(hotX), float(hotY)));
    // mCursor is replaced even when conversion gave no cursor, but only a real cursor is shown.
    mCursor = cursor;
    if (cursor)
        CVodirCursor::Set(cursor, false);
    return D3D_OK;
}

bool TvnDirect3DDevice::ShowHideCursor(bool show)
{
    const bool wasVisible = !CMouseUtilities::IsCursorHidden();
    if (show)
        CMouseUtilities::UnhideCursor(false);
    else
        CMouseUtilities::HideCursor(false);
    // The return value is the visibility before the change, not the requested state.
    return wasVisible;
}

uint64_t TvnDirect3DDevice::GetAvailableTexRAM() const
{
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    // Shifting by 20 turns megabytes into bytes; the widening to 64 bits comes first. Example:
    // 2048 MB gives 2147483648.
    return gpu != nullptr ? uint64_t(gpu->vramMegabytes) << 20 : 0;
}

void TvnDirect3DDevice::ReleaseRetainedObjects()
{
    // From here on, thread ownership takes no more external references, and every target slot and
    // the depth slot drop their holds.
    mRetainedObjectsReleased = true;
    for (TvnDirect3DSurface*& target : mRenderTargets)
    {
        DropSurface(target, *this);
        target = nullptr;
    }
    DropSurface(mDepthStencil, *this);
    mDepthStencil = nullptr;
}

void TvnDirect3DDevice::FreeDeviceResources()
{
    // Dummy textures are released and nulled, then texture slots, the default-attribute buffer and
    // state objects are freed under the context lock.
    StTvnContextLock lock(GetVodir3DDevice());
    for (TvnDirect3DTexture** dummy : {&mWhiteTexture, &mBlackTexture})
    {
        if (*dummy != nullptr)
            (*dummy)->Release();
        *dummy = nullptr;
    }
    ClearTextureSlots();
    mDefaultAttributeBuffer.reset();
    FreeStateObjects();
}

void TvnDirect3DDevice::DeleteImplicitSwapChain()
{
    if (mImplicitSwapChain != nullptr)
        mImplicitSwapChain->ExternalRelease();
    mImplicitSwapChain = nullptr;
}

bool TvnDirect3DDevice::CopyTexture(TvnDirect3DTexture& source, TvnDirect3DTexture& destination)
{
    // Textures of different type or format are rejected before any copy.
    if (source.GetType() != destination.GetType() || source.GetFormat() != destination.GetFormat())
        return false;
    // A texture that makes its own mips takes level 0 only.
    const unsigned levels = (destination.GetUsage() & D3DUSAGE_AUTOGENMIPMAP) != 0 ? 1 : source.GetLevelCount();
    // Each face copies the same level count. A cube with 6 faces and 5 levels makes 30 copies.
    // Surfaces missing on either side are skipped, and the first failed copy returns false without
    // marking the mirror dirty.
    for (unsigned face = 0; face < source.GetFaceCount(); ++face)
        for (unsigned level = 0; level < levels; ++level)
        {
            TvnDirect3DSurface* from = source.GetFaceLevelSurface(face, level);
            TvnDirect3DSurface* to = destination.GetFaceLevelSurface(face, level);
            if (from != nullptr && to != nullptr && !to->CopySurfaceFromSurfaceFast(*from, nullptr, nullptr, kIFOperationCopy))
                return false;
        }
    destination.SetTextureMirrorDirty();
    return true;
}

// Textures -------------------------------------------------------------------------------------------------

namespace
{
// Maps sampler numbers to slots: 0 to 15 keep their number, the displacement-map sampler takes 16,
// and the four vertex samplers take 17 to 20. Example: D3DVERTEXTEXTURESAMPLER2 maps to 19. Any
// other value gives -1.
int TextureSlot(DWORD sampler)
{
    if (sampler <= 15)
        return int(sampler);
    if (sampler == D3DDMAPSAMPLER)
        return 16;
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(17 + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}
} // namespace

HRESULT TvnDirect3DDevice::SetTexture(DWORD sampler, TvnDirect3DTexture* texture)
{
    const int slot = TextureSlot(sampler);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    TvnDirect3DTexture* old = mTextures[slot];
    // Setting the same texture again returns before any sampler or depth flag changes.
    if (old == texture)
        return D3D_OK;
    TvnLegacyPipelineStage stage;
    unsigned unit;
    GetPipelineStageAndUnit(sampler, stage, unit);
    // Samplers are separate from textures here: only a change of comparison or a cube needs a new sampler.
    if (texture != nullptr && (mSamplerDescs[stage][unit].compareEnable != (texture->IsDepthFormat() ? 1 : 0) ||
                               texture->GetType() == D3DRTYPE_CUBETEXTURE))
        MarkSamplerDirty(stage, unit);
    // Binding or unbinding the depth surface's texture: its attachment may now be read.
    if (mDepthStencil != nullptr && mDepthStencil->GetContainer() != nullptr &&
        (old == mDepthStencil->GetContainer() || texture == mDepthStencil->GetContainer()))
        mDirty.depthBinding = 1;
    TvnBindSlot(*this, mTextures[slot], texture);
    return D3D_OK;
}

TvnDirect3DTexture* TvnDirect3DDevice::GetTexture(DWORD sampler) const
{
    const int slot = TextureSlot(sampler);
    return slot < 0 ? nullptr : mTextures[slot];
}

void TvnDirect3DDevice::TextureIsBeingDestroyed(const TvnDirect3DTexture* texture)
{
    // Every slot holding the texture is nulled directly, without going through TvnBindSlot.
    for (TvnDirect3DTexture*& slot : mTextures)
        if (slot == texture)
            slot = nullptr;
}

void TvnDirect3DDevice::ForeignTextureIsBeingDestroyed(const TvnDirect3DTexture* texture)
{
    // The texture took its record's entries, and with them the holds that keep this core until here.
    StSlotLock lock(*this);
    // Unlike TextureIsBeingDestroyed on its own, this holds StSlotLock while the slots are
    // cleared.
    TextureIsBeingDestroyed(texture);
}

void TvnDirect3DDevice::ClearTextureSlots(SlotsHolding which)
{
    StSlotLock lock(*this);
    // SlotsHolding::Anything clears every slot. The other mode clears only textures whose
    // GetDevice is another core.
    for (TvnDirect3DTexture*& slot : mTextures)
        if (which == SlotsHolding::Anything || (slot != nullptr && &slot->GetDevice() != this))
            TvnBindSlot<TvnDirect3DTexture>(*this, slot, nullptr);
}

void TvnDirect3DDevice::ClearStreamSlots(SlotsHolding which)
{
    StSlotLock lock(*this);
    for (Stream& stream : mStreams)
        if (which == SlotsHolding::Anything || (stream.buffer != nullptr && &stream.buffer->GetDevice() != this))
        {
            // A cleared stream is also reset to a default Stream, which drops its offset and
            // stride.
            TvnBindSlot<TvnDirect3DVertexBuffer>(*this, stream.buffer, nullptr);
            stream = Stream();
        }
}

HRESULT TvnDirect3DDevice::ResolveDepthIntoSamplerTexture()
{
    // Copies the depth surface into face 0, level 0 of the texture in slot 0. It fails with no
    // texture, no depth surface, or when the two are the same surface.
    TvnDirect3DTexture* texture = mTextures[0];
    TvnDirect3DSurface* level = texture != nullptr ? texture->GetFaceLevelSurface(0, 0) : nullptr;
    if (level == nullptr || mDepthStencil == nullptr || level == mDepthStencil)
        return D3DERR_INVALIDCALL;
    return level->CopySurfaceFromSurfaceFast(*mDepthStencil, nullptr, nullptr, kIFOperationCopy) ? D3D_OK
                                                                                                  : D3DERR_INVALIDCALL;
}

// Formats ---------------------------------------------------------------------------------------------------

Vodir3D::Format TvnDirect3DDevice::GetK3DFormat(TVNXD3DFORMAT format, bool srgb) const
{
    // Without a Direct3D object, a default capability set decides the mapping.
    if (mDirect3D != nullptr)
        return mDirect3D->GetK3DFormat(D3DFORMAT(format), srgb);
    return TvnDirect3DObject::GetK3DFormat(D3DFORMAT(format), srgb, TvnDeviceCapabilities());
}

bool TvnDirect3DDevice::IsSRGBTextureFormatSupported(TVNXD3DFORMAT format) const
{
    // Without a Direct3D object, every format reports unsupported.
    return mDirect3D != nullptr &&
           TvnDirect3DObject::IsSRGBTextureFormatSupported(mDirect3D->GetCapabilities(), D3DFORMAT(format));
}
