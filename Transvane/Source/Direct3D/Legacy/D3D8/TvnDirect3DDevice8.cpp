/*
 * Implements the Direct3D 8 device as a front over a shared device core. Each call that touches
 * device state takes thread ownership of the core, and most forward to it, but setters write into
 * the state block being recorded when one is open. The device keeps what Direct3D 8 has and the
 * core lacks: numbered state blocks, vertex shader handles that are either FVF codes or odd keys
 * into a table of declaration and shader pairs, palettes, and ring buffers through which the UP
 * draws copy caller memory. The Core subclass gives the core its Direct3D 8 set-up and reset
 * hooks.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"
#include "Direct3D/Legacy/Core/TvnFrontEndCore.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3D8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DBuffer8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DStateBlock8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DSurface8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DSwapChain8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DTexture8.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <wingdi.h>

#include <algorithm>
#include <cstring>

// The core with the Direct3D 8 hooks of the set-up and reset.
class TvnDirect3DDevice8::Core final : public TvnFrontEndCore<TvnDirect3DDevice8>
{
  public:
    explicit Core(TvnDirect3DDevice8& front) : TvnFrontEndCore(front, kVersionD3D8) {}

  protected:
    // A 2x2 dynamic A8R8G8B8 texture in the default pool, made with flag 0 for the core's own use,
    // unlike the kApplicationObject textures CreateTexture makes.
    TvnDirect3DTexture* CreateDummyTexture() override
    {
        return TvnDirect3DTexture8::Create(*this, 2, 2, 0, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                           0);
    }
    // The base parameters are converted back to the Direct3D 8 form, and the chain gets flag 0,
    // unlike the kApplicationObject chains CreateAdditionalSwapChain makes.
    TvnDirect3DSwapChain* CreateImplicitSwapChain(const _TVNXPRESENT_PARAMETERS_& parameters) override
    {
        // The core's Reset gives up the previous chain itself.
        return TvnDirect3DSwapChain8::Create(
            *this, TvnDirect3DSwapChain8::ConvertPresentationParametersFromBase(parameters), 0);
    }
    // The getters' results are discarded; only the calls on the implicit chain matter here.
    void CreateDeviceSurfaces() override
    {
        if (TvnDirect3DSwapChain* chain = GetImplicitSwapChain())
        {
            chain->GetTvnBackBuffer();
            chain->GetTvnDepthStencil();
        }
    }
    // Passes the core's last set-up step to the front, which fills its caps and default state only
    // if LiveFront still gives it.
    void FinishInitializeDevice() override
    {
        if (TvnDirect3DDevice8* front = LiveFront())
            front->FinishInitializeDevice();
    }
};

namespace
{

// Maps a Direct3D 8 surface interface to the shared surface the core works with.
TvnDirect3DSurface* SurfaceOf(IDirect3DSurface8* surface)
{
    return TvnDirect3DSurface8::FromInterface(surface);
}

// Gives the caller its own reference, as a COM getter must; a null object is written out as null
// without a count.
template <class T> void Hand(T* object, T** out)
{
    if (object != nullptr)
        object->AddRef();
    *out = object;
}
} // namespace

// The core is counted once here, and Create hands that count to the caller; AddRef and Release
// move it up and down after that. The Direct3D object is held by its internal count until the
// destructor.
TvnDirect3DDevice8::TvnDirect3DDevice8(TvnDirect3D8& direct3d) : mCore(new Core(*this)), mDirect3D(&direct3d)
{
    mCore->AddRef();
    mDirect3D->InternalAddRef();
}

TvnDirect3DDevice8::~TvnDirect3DDevice8()
{
    mDirect3D->InternalRelease();
}

void TvnDirect3DDevice8::ReleaseKeptObjects()
{
    // Nobody calls into the device any more: what it keeps goes without its thread ownership, which would
    // take a reference again.
    mCore->SetDrawBindings(nullptr, nullptr, nullptr);
    // The declaration and shader are borrowed from the shader records and the FVF cache, so they
    // are cleared without a release; the containers below hold the counts.
    mDeclaration = nullptr;
    mVertexShader = nullptr;
    for (auto& [key, record] : mVertexShaders)
        ReleaseRecord(record);
    mVertexShaders.clear();
    for (auto& [fvf, declaration] : mFVFDeclarations)
        declaration->ExternalRelease();
    mFVFDeclarations.clear();
    // State blocks and any open recording are owned by unique pointers and go with their
    // containers.
    mStateBlocks.clear();
    mRecording.reset();
    // Each UP ring buffer holds one external count, taken when it was last grown.
    if (mUPVertexBuffer != nullptr)
        mUPVertexBuffer->ExternalRelease();
    mUPVertexBuffer = nullptr;
    if (mUPIndexBuffer != nullptr)
        mUPIndexBuffer->ExternalRelease();
    mUPIndexBuffer = nullptr;
}

TvnDirect3DDevice8* TvnDirect3DDevice8::Create(TvnDirect3D8& direct3d, UINT adapter, D3DDEVTYPE type,
                                               HWND focus, DWORD flags)
{
    auto* device = new TvnDirect3DDevice8(direct3d);
    // On failure, Release drops the count the constructor took on the core, which is the only
    // reference, and the caller gets null.
    if (device->mCore->InitializeCore(direct3d, adapter, type, focus, flags) < 0)
    {
        device->Release();
        return nullptr;
    }
    return device;
}

IDirect3DDevice8* TvnDirect3DDevice8::InterfaceOf(TvnDirect3DDevice& core)
{
    // Only cores made by this front are a Core; any other core gives null, as does a Core whose
    // LiveFront gives null.
    auto* own = dynamic_cast<Core*>(&core);
    return own != nullptr ? own->LiveFront() : nullptr;
}

TvnDirect3DDevice& TvnDirect3DDevice8::GetCore() const
{
    return *mCore;
}

HRESULT TvnDirect3DDevice8::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only IUnknown is answered here; every other interface, IDirect3DDevice8 included, gets null
    // and E_NOINTERFACE.
    if (riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// One count with the core, so that the thread ownership's reference keeps the whole device alive.
ULONG TvnDirect3DDevice8::AddRef()
{
    return mCore->AddRef();
}

ULONG TvnDirect3DDevice8::Release()
{
    return mCore->DeviceRelease();
}

void TvnDirect3DDevice8::FinishInitializeDevice()
{
    // Caps come from adapter 0 of the HAL whatever the device was created with, and are adjusted
    // after the state is initialized.
    mDirect3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &mCaps);
    mCore->InitRenderState();
    mCore->InitTextureState();
    mCore->InitSamplerState();
    mCore->InitLightingState();
    const Vodir3DDevice* device = mCore->GetVodir3DDevice();
    // With no device, or with cap bit 2 clear, the caps report no anisotropic filtering.
    if (device == nullptr || !device->GetCapBits().test(2))
        mCaps.MaxAnisotropy = 0;
    // Cube maps and the two texture operations are reported even when the base caps lack them.
    mCaps.TextureCaps |= D3DPTEXTURECAPS_CUBEMAP;
    mCaps.TextureOpCaps |= 0x1800000; // dot product 3, multiply-add
}

// Device, swap chains and presentation.

UINT TvnDirect3DDevice8::GetAvailableTextureMem()
{
    TvnThreadOwnership ownership(*mCore);
    const uint64_t bytes = mCore->GetAvailableTexRAM();
    // Clamped to the 32-bit range: 6 GiB available reads as 4294967295 bytes.
    return bytes > UINT32_MAX ? UINT32_MAX : UINT(bytes);
}

HRESULT TvnDirect3DDevice8::GetDirect3D(IDirect3D8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // The Direct3D object is handed out with a new COM count, separate from the internal count the
    // device holds.
    Hand<IDirect3D8>(mDirect3D, out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::GetDeviceCaps(D3DCAPS8* caps)
{
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    *caps = mCaps;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    // Runs without thread ownership, since it only asks the Direct3D object about adapter 0.
    return mDirect3D->GetAdapterDisplayMode(0, mode);
}

HRESULT TvnDirect3DDevice8::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    out->AdapterOrdinal = mCore->GetAdapter();
    // Always reported as HAL, whatever type was passed to Create.
    out->DeviceType = D3DDEVTYPE_HAL;
    out->hFocusWindow = mCore->GetFocusWindow();
    out->BehaviorFlags = mCore->GetBehaviorFlags();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* surface)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetCursorProperties(x, y, SurfaceOf(surface));
}

BOOL TvnDirect3DDevice8::ShowCursor(BOOL show)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->ShowHideCursor(show != 0) ? TRUE : FALSE;
}

HRESULT TvnDirect3DDevice8::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS8* parameters,
                                                      IDirect3DSwapChain8** out)
{
    if (parameters == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // Additional chains are marked kApplicationObject, unlike the implicit chain; a null result
    // leaves *out null and reports D3DERR_NOTAVAILABLE.
    TvnDirect3DSwapChain8* chain = TvnDirect3DSwapChain8::Create(*mCore, *parameters, kApplicationObject);
    *out = chain;
    return chain != nullptr ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT TvnDirect3DDevice8::Reset(D3DPRESENT_PARAMETERS8* parameters)
{
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // The Direct3D 8 parameters are converted to the base form, and the core's Reset works on the
    // converted copy.
    return mCore->Reset(TvnDirect3DSwapChain8::ConvertPresentationParametersToBase(*parameters));
}

HRESULT TvnDirect3DDevice8::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    // Presents the implicit chain with flags 0; without an implicit chain the call is invalid.
    return chain != nullptr ? chain->Present(source, dest, window, dirty, 0) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice8::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    // The implicit chain comes from Core::CreateImplicitSwapChain, which makes a
    // TvnDirect3DSwapChain8, so the cast to the Direct3D 8 chain holds.
    return chain != nullptr ? static_cast<TvnDirect3DSwapChain8*>(chain)->GetBackBuffer(index, type, out)
                            : D3DERR_INVALIDCALL;
}

void TvnDirect3DDevice8::SetGammaRamp(DWORD, const D3DGAMMARAMP* ramp)
{
    // The ramp goes to the GDI gamma ramp with no device context; the flags and the GDI result are
    // ignored.
    if (ramp != nullptr)
        SetDeviceGammaRamp(nullptr, const_cast<D3DGAMMARAMP*>(ramp));
}

void TvnDirect3DDevice8::GetGammaRamp(D3DGAMMARAMP* ramp)
{
    // Read back through GDI in the same way, with its result ignored.
    if (ramp != nullptr)
        GetDeviceGammaRamp(nullptr, ramp);
}

HRESULT TvnDirect3DDevice8::GetFrontBuffer(IDirect3DSurface8* destination)
{
    TvnThreadOwnership ownership(*mCore);
    // The last presented chain is preferred, so the copy shows what was last shown; before
    // anything is presented, the implicit chain is used.
    TvnDirect3DSwapChain* chain = mCore->GetLastPresentedSwapChain();
    if (chain == nullptr)
        chain = mCore->GetImplicitSwapChain();
    if (chain == nullptr || destination == nullptr)
        return D3DERR_INVALIDCALL;
    return chain->GetFrontBufferData(SurfaceOf(destination));
}

// Resource creation.

HRESULT TvnDirect3DDevice8::CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT adapterFormat,
                                        D3DFORMAT format) const
{
    // Any failure from the Direct3D object becomes D3DERR_INVALIDCALL; the adapter is always 0 and
    // the device type always HAL.
    return mDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, type, format) < 0
               ? D3DERR_INVALIDCALL
               : D3D_OK;
}

HRESULT TvnDirect3DDevice8::CheckTextureRequest(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT adapterFormat,
                                                D3DFORMAT format, D3DPOOL pool) const
{
    // Plain textures skip the format check; only render-target or depth-stencil usage, or a format
    // TvnFormatIsDepthStencilBuffer accepts, leads to the stricter rules below.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0 &&
        !TvnDirect3DSurface::TvnFormatIsDepthStencilBuffer(format))
        return D3D_OK;
    // usage & 3 keeps just the render-target and depth-stencil bits for the format query. Such
    // textures must also be in the default pool and not dynamic, so a render-target texture in
    // D3DPOOL_MANAGED, or one with D3DUSAGE_DYNAMIC, fails here.
    if (CheckFormat(usage & 3, type, adapterFormat, format) < 0 || pool != D3DPOOL_DEFAULT ||
        (usage & D3DUSAGE_DYNAMIC) != 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // The checks run in order and the first failure returns: usage and pool, then surface
    // parameters, then the extent against the core caps. Plain textures are checked against
    // adapter format A8R8G8B8 and cube textures against X8R8G8B8.
    HRESULT result = CheckTextureRequest(usage, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, format, pool);
    if (result >= 0)
        result = TvnDirect3DSurface::ValidateCreationParams(width, height, 1, format);
    if (result >= 0)
        result = TvnDirect3DTexture::ValidateExtent(mCore->GetCaps(), D3DRTYPE_TEXTURE, width, height, 1, levels);
    if (result < 0)
        return result;
    *out =
        TvnDirect3DTexture8::Create(*mCore, width, height, levels, usage, format, pool, kApplicationObject);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DCubeTexture8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    HRESULT result = CheckTextureRequest(usage, D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, format, pool);
    if (result >= 0)
        result = TvnDirect3DSurface::ValidateCreationParams(edge, edge, 1, format);
    if (result >= 0)
        result = TvnDirect3DTexture::ValidateExtent(mCore->GetCaps(), D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels);
    if (result < 0)
        return result;
    *out = TvnDirect3DCubeTexture8::Create(*mCore, edge, levels, usage, format, pool, kApplicationObject);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // Fields in D3DVERTEXBUFFER_DESC order: format, type, usage, pool, size, FVF.
    const D3DVERTEXBUFFER_DESC8 desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    TvnDirect3DVertexBuffer8* buffer = TvnDirect3DVertexBuffer8::Create(*mCore, length, desc);
    *out = buffer;
    // A null buffer from Create, which includes a buffer that got no storage, reports
    // E_OUTOFMEMORY with *out null.
    return buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice8::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // The format is kept as given; the buffer's constructor turns anything but D3DFMT_INDEX16 into
    // 32-bit indices.
    const D3DINDEXBUFFER_DESC8 desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    TvnDirect3DIndexBuffer8* buffer = TvnDirect3DIndexBuffer8::Create(*mCore, length, desc);
    *out = buffer;
    return buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice8::MakeSurface(const D3DSURFACE_DESC8& desc, bool imageSurface,
                                        IDirect3DSurface8** out)
{
    *out = TvnDirect3DSurface8::Create(*mCore, desc, 0, nullptr, nullptr, kApplicationObject, imageSurface);
    return *out != nullptr ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

HRESULT TvnDirect3DDevice8::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multisample, BOOL lockable,
                                               IDirect3DSurface8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    if (CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, format) < 0)
        return D3DERR_INVALIDCALL;
    // A lockable render target gets kUsageLockable added to its usage, so the surface carries that
    // request with it.
    const DWORD usage = D3DUSAGE_RENDERTARGET | (lockable ? TvnDirect3DSurface::kUsageLockable : 0);
    return MakeSurface({format, D3DRTYPE_SURFACE, usage, D3DPOOL_DEFAULT, 0, multisample, width, height},
                       false, out);
}

HRESULT TvnDirect3DDevice8::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multisample,
                                                      IDirect3DSurface8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    if (CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, format) < 0)
        return D3DERR_INVALIDCALL;
    return MakeSurface(
        {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, 0, multisample, width, height},
        false, out);
}

HRESULT TvnDirect3DDevice8::CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                               IDirect3DSurface8** out)
{
    // Only lockable formats can be image surfaces, and this is checked before ownership is taken;
    // image surfaces go to system memory without multisampling.
    if (out == nullptr || !TvnDirect3DSurface::TvnFormatIsLockable(format))
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    return MakeSurface(
        {format, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM, 0, D3DMULTISAMPLE_NONE, width, height}, true, out);
}

HRESULT TvnDirect3DDevice8::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                                      IDirect3DSurface8* destination, const POINT* points)
{
    TvnThreadOwnership ownership(*mCore);
    // With no rectangle list, one whole-surface copy is made with a null source rectangle and
    // destination point.
    if (rects == nullptr || count == 0)
        return mCore->UpdateSurface(SurfaceOf(source), nullptr, SurfaceOf(destination), nullptr);
    for (UINT index = 0; index < count; ++index)
    {
        // Without a points array, each rectangle lands at its own top-left, so {10, 20, 50, 60} is
        // copied to (10, 20) in the destination.
        const POINT corner{rects[index].left, rects[index].top};
        const HRESULT result = mCore->UpdateSurface(SurfaceOf(source), &rects[index], SurfaceOf(destination),
                                                    points != nullptr ? &points[index] : &corner);
        // The first failure stops the loop, and rectangles already copied stay copied.
        if (result < 0)
            return result;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* destination)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DTexture* from = TvnTextureOf8(source);
    TvnDirect3DTexture* to = TvnTextureOf8(destination);
    // If either texture does not map to a shared texture, or the copy fails, the call is invalid.
    if (from == nullptr || to == nullptr)
        return D3DERR_INVALIDCALL;
    return mCore->CopyTexture(*from, *to) ? D3D_OK : D3DERR_INVALIDCALL;
}

// Render targets and scenes.

HRESULT TvnDirect3DDevice8::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth)
{
    // At least one surface must be given; a null target keeps render target 0 as it is and changes
    // only the depth-stencil surface.
    if (target == nullptr && depth == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    const HRESULT result =
        mCore->SetRenderTarget(0, target != nullptr ? SurfaceOf(target) : mCore->GetRenderTarget(0));
    // If setting the target fails, the depth-stencil surface is left untouched; otherwise depth is
    // set even when null was passed.
    if (result < 0)
        return result;
    return mCore->SetDepthStencilSurface(SurfaceOf(depth));
}

HRESULT TvnDirect3DDevice8::GetRenderTarget(IDirect3DSurface8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // The static_cast takes the core's render target to be a TvnDirect3DSurface8; with none set,
    // the call reports D3DERR_NOTFOUND.
    auto* surface = static_cast<TvnDirect3DSurface8*>(mCore->GetRenderTarget(0));
    if (surface == nullptr)
        return D3DERR_NOTFOUND;
    Hand<IDirect3DSurface8>(surface, out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::GetDepthStencilSurface(IDirect3DSurface8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    auto* surface = static_cast<TvnDirect3DSurface8*>(mCore->GetDepthStencilSurface());
    if (surface == nullptr)
        return D3DERR_NOTFOUND;
    Hand<IDirect3DSurface8>(surface, out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::BeginScene()
{
    TvnThreadOwnership ownership(*mCore);
    // The core's scene calls return nothing here, so both BeginScene and EndScene report success.
    mCore->BeginScene();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::EndScene()
{
    TvnThreadOwnership ownership(*mCore);
    mCore->EndScene();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->Clear(count, rects, flags, color, z, stencil);
}

// Fixed-function and render state.

HRESULT TvnDirect3DDevice8::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    TvnThreadOwnership ownership(*mCore);
    // While a state block is recorded, the value goes into it and the device state is unchanged; a
    // null matrix is not recorded and goes to the core instead. Viewport, material and light
    // follow the same rule.
    if (mRecording != nullptr && matrix != nullptr)
    {
        mRecording->RecordTransform(state, *matrix);
        return D3D_OK;
    }
    return mCore->SetTransform(state, matrix);
}

HRESULT TvnDirect3DDevice8::SetViewport(const D3DVIEWPORT8* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr && viewport != nullptr)
    {
        mRecording->RecordViewport(*viewport);
        return D3D_OK;
    }
    return mCore->SetViewport(viewport);
}

HRESULT TvnDirect3DDevice8::GetViewport(D3DVIEWPORT8* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetViewport(viewport);
}

HRESULT TvnDirect3DDevice8::SetMaterial(const D3DMATERIAL8* material)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr && material != nullptr)
    {
        mRecording->RecordMaterial(*material);
        return D3D_OK;
    }
    return mCore->SetMaterial(material);
}

HRESULT TvnDirect3DDevice8::GetMaterial(D3DMATERIAL8* material)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetMaterial(material);
}

HRESULT TvnDirect3DDevice8::SetLight(DWORD index, const D3DLIGHT8* light)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr && light != nullptr)
    {
        mRecording->RecordLight(index, *light);
        return D3D_OK;
    }
    return mCore->SetLight(index, light);
}

HRESULT TvnDirect3DDevice8::GetLight(DWORD index, D3DLIGHT8* light)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetLight(index, light);
}

HRESULT TvnDirect3DDevice8::LightEnable(DWORD index, BOOL enable)
{
    TvnThreadOwnership ownership(*mCore);
    // A light enable carries no pointer, so while a block is recorded it is always recorded.
    if (mRecording != nullptr)
    {
        mRecording->RecordLightEnable(index, enable);
        return D3D_OK;
    }
    return mCore->LightEnable(index, enable);
}

HRESULT TvnDirect3DDevice8::GetLightEnable(DWORD index, BOOL* enable)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetLightEnable(index, enable);
}

HRESULT TvnDirect3DDevice8::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        mRecording->RecordRenderState(state, value);
        return D3D_OK;
    }
    return mCore->SetRenderState_Internal(state, value, true);
}

HRESULT TvnDirect3DDevice8::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetRenderState(state, value);
}

HRESULT TvnDirect3DDevice8::GetTexture(DWORD stage, IDirect3DBaseTexture8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // Hand counts whatever TvnBaseTexture8Of gives and writes null out uncounted.
    Hand(TvnBaseTexture8Of(mCore->GetTexture(stage)), out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        // The samplers a Direct3D 8 device addresses.
        if (stage > 15)
            return D3DERR_INVALIDCALL;
        mRecording->RecordTexture(stage, texture);
        return D3D_OK;
    }
    // Outside recording, the stage goes to the core unchecked; the limit of stage 15 applies only
    // while recording.
    return mCore->SetTexture(stage, TvnTextureOf8(texture));
}

HRESULT TvnDirect3DDevice8::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetTextureStageState(stage, type, value);
}

HRESULT TvnDirect3DDevice8::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        mRecording->RecordTextureStageState(stage, type, value);
        return D3D_OK;
    }
    return mCore->SetTextureStageState(stage, type, value);
}

HRESULT TvnDirect3DDevice8::ValidateDevice(DWORD* passes)
{
    if (passes == nullptr)
        return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetPaletteEntries(UINT number, const PALETTEENTRY* entries)
{
    if (entries == nullptr)
        return D3DERR_INVALIDCALL;
    // Palette numbers are 16-bit in Direct3D 8; a larger number would grow the table without bound.
    if (number > 0xFFFF)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // The table grows to just past the highest number used: setting palette 5 on an empty table
    // gives six slots, and the untouched slots get stamp 0.
    if (number >= mPalettes.size())
    {
        mPalettes.resize(size_t(number) + 1);
        mPaletteStamps.resize(size_t(number) + 1, 0);
    }
    // A palette's storage is made on its first write and kept.
    if (!mPalettes[number])
        mPalettes[number] = std::make_unique<std::array<PALETTEENTRY, 256>>();
    // A full 256 entries are always read from the caller.
    std::memcpy(mPalettes[number]->data(), entries, sizeof(PALETTEENTRY) * 256);
    // Each write takes the next stamp, so a later write to any palette carries a larger stamp than
    // earlier ones.
    mPaletteStamps[number] = mPaletteStamp++;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetCurrentTexturePalette(UINT number)
{
    TvnThreadOwnership ownership(*mCore);
    // Only the number is kept; it is not checked against the palettes that have been set.
    mCurrentPalette = number;
    return D3D_OK;
}

// State blocks.

HRESULT TvnDirect3DDevice8::BeginStateBlock()
{
    TvnThreadOwnership ownership(*mCore);
    // Starting a block drops any recording still open, and from then on the setters record instead
    // of applying.
    mRecording = std::make_unique<TvnDirect3DStateBlock8>();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::EndStateBlock(DWORD* handle)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording == nullptr)
        return D3DERR_INVALIDCALL;
    // Recording ends before the handle check, so a null handle throws the block away and still
    // closes recording.
    std::unique_ptr<TvnDirect3DStateBlock8> block = std::move(mRecording);
    if (handle == nullptr)
        return D3DERR_INVALIDCALL;
    // Each block gets the counter's next value, so short of overflow a deleted block's handle is
    // not given to a later block.
    const uint32_t next = ++mStateBlockCounter;
    mStateBlocks[next] = std::move(block);
    *handle = next;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::ApplyStateBlock(DWORD handle)
{
    TvnThreadOwnership ownership(*mCore);
    const auto found = mStateBlocks.find(handle);
    // 0xFFFFFFFF is refused even if a block is stored under it.
    if (handle == 0xFFFFFFFF || found == mStateBlocks.end())
        return D3DERR_INVALIDCALL;
    found->second->Apply(*this);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::CaptureStateBlock(DWORD handle)
{
    TvnThreadOwnership ownership(*mCore);
    const auto found = mStateBlocks.find(handle);
    if (handle == 0xFFFFFFFF || found == mStateBlocks.end())
        return D3DERR_INVALIDCALL;
    found->second->Capture(*this);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::DeleteStateBlock(DWORD handle)
{
    if (handle == 0xFFFFFFFF)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // Unknown handles are ignored and the call still succeeds.
    mStateBlocks.erase(handle);
    return D3D_OK;
}

// Vertex shaders.

void TvnDirect3DDevice8::ReleaseRecord(VertexShaderRecord& record)
{
    if (record.declaration != nullptr)
        record.declaration->ExternalRelease();
    if (record.shader != nullptr)
        record.shader->ExternalRelease();
    // The record is reset to null pointers, so releasing it again finds nothing to drop.
    record = VertexShaderRecord();
}

HRESULT TvnDirect3DDevice8::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                               DWORD)
{
    TvnThreadOwnership ownership(*mCore);
    // Keys step by 2 and the handle is key | 1, so keys 2 and 4 give handles 3 and 5. The key
    // advances even when the arguments are then refused.
    mVertexShaderKey += 2;
    const uint32_t key = mVertexShaderKey;
    if (declaration == nullptr || function == nullptr || handle == nullptr)
        return D3DERR_INVALIDCALL;
    VertexShaderRecord record;
    // The record owns one external count on its declaration, taken right after creation.
    record.declaration =
        new TvnDirect3DVertexDeclaration(*mCore, reinterpret_cast<const unsigned*>(declaration), true);
    record.declaration->ExternalAddRef();

    auto binary = std::make_unique<TvnDirect3DShaderBinary>(reinterpret_cast<const unsigned*>(function));
    TvnDirect3DShaderDeduplicator* deduplicator = mCore->GetShaderDeduplicator();
    // With a deduplicator, an equal shader that is already registered is shared, with its own
    // count for this record.
    if (binary->IsShader() && deduplicator != nullptr)
    {
        TvnDirect3DShader* existing = nullptr;
        if (deduplicator->GetShader(Vodir3D::ShaderType::Vertex, binary.get(), &existing))
        {
            record.shader = static_cast<TvnDirect3DVertexShader*>(existing);
            record.shader->ExternalAddRef();
        }
    }
    if (record.shader == nullptr)
    {
        auto* shader = new TvnDirect3DVertexShader(*mCore);
        shader->ExternalAddRef();
        // The binary is moved into the shader here, so later code reads it through
        // shader->GetBinary().
        if (!binary->IsShader() || !shader->AttachBinary(std::move(binary)))
        {
            shader->ExternalRelease();
            ReleaseRecord(record);
            return D3DERR_INVALIDCALL;
        }
        if (deduplicator != nullptr)
        {
            TvnDirect3DShader* existing = nullptr;
            // When registration fails, the new shader is dropped for the one the deduplicator
            // returns; if it returns none, creation fails and the record's declaration is
            // released.
            if (!deduplicator->AddShader(Vodir3D::ShaderType::Vertex, shader->GetBinary(), shader, &existing))
            {
                // Another equal shader was registered first.
                shader->ExternalRelease();
                shader = static_cast<TvnDirect3DVertexShader*>(existing);
                if (shader == nullptr)
                {
                    ReleaseRecord(record);
                    return D3DERR_INVALIDCALL;
                }
                shader->ExternalAddRef();
            }
        }
        record.shader = shader;
    }
    // The table takes over the record's counts; ReleaseRecord gives them back in
    // DeleteVertexShader or ReleaseKeptObjects.
    mVertexShaders[key] = record;
    *handle = key | 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetVertexShader(DWORD handle)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        // While recording, the handle is stored unchecked, whether it is an FVF code or a shader
        // handle.
        mRecording->SetVertexShader(handle);
        return D3D_OK;
    }
    // Odd handles name shader records, found under handle & ~1, so handle 5 finds key 4; even
    // handles are FVF codes.
    if ((handle & 1) != 0)
    {
        const auto found = mVertexShaders.find(handle & ~1u);
        if (found == mVertexShaders.end())
            return D3DERR_INVALIDCALL;
        mCurrentVertexShader = handle;
        // The declaration and shader are borrowed from the record, which keeps the counts.
        mDeclaration = found->second.declaration;
        mVertexShader = found->second.shader;
        return D3D_OK;
    }
    mCurrentVertexShader = handle;
    SetFVF(handle);
    return D3D_OK;
}

void TvnDirect3DDevice8::SetFVF(DWORD fvf)
{
    // An FVF code means no vertex shader, so the draws bind only the declaration.
    mVertexShader = nullptr;
    // One declaration per FVF code is made on first use and cached for the life of the device; the
    // map slot is filled in place through the reference.
    TvnDirect3DVertexDeclaration*& declaration = mFVFDeclarations[fvf];
    if (declaration == nullptr)
    {
        declaration = new TvnDirect3DVertexDeclaration(*mCore, unsigned(fvf));
        declaration->ExternalAddRef();
    }
    mDeclaration = declaration;
}

HRESULT TvnDirect3DDevice8::GetVertexShader(DWORD* handle)
{
    if (handle == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    *handle = mCurrentVertexShader;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::DeleteVertexShader(DWORD handle)
{
    // Even handles are FVF codes and cannot be deleted; an odd handle with no record succeeds and
    // does nothing.
    if ((handle & 1) == 0)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    const auto found = mVertexShaders.find(handle & ~1u);
    if (found == mVertexShaders.end())
        return D3D_OK;
    // The current shader goes with its record: the draws must not reach it any more.
    if (mCurrentVertexShader == handle)
    {
        mCurrentVertexShader = 0;
        mDeclaration = nullptr;
        mVertexShader = nullptr;
        mCore->SetDrawBindings(nullptr, nullptr, nullptr);
    }
    ReleaseRecord(found->second);
    mVertexShaders.erase(found);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetVertexShaderConstant(DWORD start, const void* data, DWORD count)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        // A zero count records nothing; the core's vertex float constant count is passed as the
        // limit for the recorded range.
        if (count != 0)
            mRecording->RecordVertexShaderConstant(
                start, static_cast<const float*>(data), count,
                unsigned(mCore->GetConstants().floats[TvnDirect3DDevice::kVertex].size()));
        return D3D_OK;
    }
    return mCore->SetVertexShaderConstantF(start, static_cast<const float*>(data), count);
}

HRESULT TvnDirect3DDevice8::GetVertexShaderConstant(DWORD start, void* data, DWORD count)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetShaderConstantF(TvnDirect3DDevice::kVertex, start, static_cast<float*>(data), count);
}

HRESULT TvnDirect3DDevice8::GetPixelShaderConstant(DWORD start, void* data, DWORD count)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetShaderConstantF(TvnDirect3DDevice::kPixel, start, static_cast<float*>(data), count);
}

HRESULT TvnDirect3DDevice8::SetPixelShader(DWORD handle)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        mRecording->SetPixelShader(handle);
        return D3D_OK;
    }
    // Outside recording, only handle 0 is accepted, and it changes nothing.
    return handle == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice8::GetPixelShader(DWORD*)
{
    // No pixel shader handle is ever reported.
    return D3DERR_INVALIDCALL;
}

// Streams and indices.

HRESULT TvnDirect3DDevice8::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        // Streams past the last are ignored, as the device ignores them.
        if (stream < TvnDirect3DDevice::kStreamCount)
            mRecording->RecordStreamSource(stream, buffer, stride);
        return D3D_OK;
    }
    // The static_cast takes any buffer given to be a TvnDirect3DVertexBuffer8; offset 0 is used
    // because Direct3D 8 has no stream offset.
    mCore->SetVertexBufferForStream(
        stream, buffer != nullptr ? static_cast<TvnDirect3DVertexBuffer8*>(buffer) : nullptr, stride, 0);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** out, UINT* stride)
{
    if (out == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // A dynamic_cast is used because the UP ring buffer is a plain shared vertex buffer, so while
    // it is bound the stream reads back as null with stride 0.
    auto* buffer = dynamic_cast<TvnDirect3DVertexBuffer8*>(mCore->GetVertexBufferFromStream(stream));
    Hand<IDirect3DVertexBuffer8>(buffer, out);
    *stride = buffer != nullptr ? mCore->GetVertexStrideFromStream(stream) : 0;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
{
    TvnThreadOwnership ownership(*mCore);
    if (mRecording != nullptr)
    {
        mRecording->RecordIndices(buffer, baseVertex);
        return D3D_OK;
    }
    auto* own = buffer != nullptr ? static_cast<TvnDirect3DIndexBuffer8*>(buffer) : nullptr;
    // The base vertex is stored on the buffer itself, so binding the same buffer again with
    // another base vertex overwrites it, and GetIndices reads it back from the buffer.
    if (own != nullptr)
        own->mBaseVertexIndex = int32_t(baseVertex);
    mCore->SetDeviceIndexBuffer(own);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice8::GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertex)
{
    if (out == nullptr || baseVertex == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    auto* buffer = dynamic_cast<TvnDirect3DIndexBuffer8*>(mCore->GetDeviceIndexBuffer());
    Hand<IDirect3DIndexBuffer8>(buffer, out);
    *baseVertex = buffer != nullptr ? UINT(buffer->mBaseVertexIndex) : 0;
    return D3D_OK;
}

// Draws.

HRESULT TvnDirect3DDevice8::Draw(D3DPRIMITIVETYPE type, unsigned vertexCount, unsigned startVertex,
                                 unsigned indexCount, unsigned startIndex)
{
    // The context lock is held for the whole draw, and the current declaration and vertex shader
    // are bound first; no pixel shader is bound.
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    mCore->SetDrawBindings(mDeclaration, mVertexShader, nullptr);
    // Indexed draws take the base vertex that SetIndices kept with the buffer in the draw core.
    return mCore->DrawPrimitivesCore(type, vertexCount, startVertex, indexCount, 0, startIndex);
}

HRESULT TvnDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    TvnThreadOwnership ownership(*mCore);
    // Non-indexed draws have no indices, so the index count and start index are 0.
    return Draw(type, TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount), startVertex, 0, 0);
}

HRESULT TvnDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT, UINT vertexCount,
                                                 UINT startIndex, UINT primitiveCount)
{
    TvnThreadOwnership ownership(*mCore);
    // A primitive count that yields no indices is refused before drawing.
    const uint32_t indexCount = TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount);
    if (indexCount == 0)
        return D3DERR_INVALIDCALL;
    // The minimum index argument is unused; the start vertex is 0, and the base vertex comes from
    // the bound index buffer.
    return Draw(type, vertexCount, 0, indexCount, startIndex);
}

bool TvnDirect3DDevice8::SetupUPVertexBuffer(UINT vertexCount, const void* data, UINT stride,
                                             UINT& startVertex)
{
    // The size is computed in 64 bits so that count times stride cannot wrap before the ring sees
    // it; the placement says where the bytes go and whether the buffer must grow or be discarded.
    const TvnUPRingBuffer::Placement placement = mUPVertexRing.Place(uint64_t(vertexCount) * stride, stride);
    // A zero stride or vertex count is refused after placing but before any buffer is touched.
    if (!placement.valid || stride == 0 || vertexCount == 0)
        return false;
    if (placement.grow)
    {
        // The engine hint is set before the larger buffer is made, and the new capacity comes from
        // the placement.
        TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear, true);
        auto* buffer = new TvnDirect3DVertexBuffer(*mCore, placement.newCapacity,
                                                   D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0);
        buffer->ExternalAddRef();
        if (mUPVertexBuffer != nullptr)
            mUPVertexBuffer->ExternalRelease();
        mUPVertexBuffer = buffer;
    }
    const UINT bytes = vertexCount * stride;
    // A discarded ring region is locked with D3DLOCK_DISCARD, and any other region with
    // D3DLOCK_NOOVERWRITE.
    void* target = mUPVertexBuffer->LockBuffer(placement.offset, bytes,
                                               placement.discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    if (target == nullptr)
    {
        // UnlockBuffer is called on both the failure and success paths.
        mUPVertexBuffer->UnlockBuffer();
        return false;
    }
    std::memcpy(target, data, bytes);
    mUPVertexBuffer->UnlockBuffer();
    // The byte offset becomes a vertex number: offset 960 with stride 32 gives vertex 30.
    startVertex = placement.offset / stride;
    mCore->SetVertexBufferForStream(0, mUPVertexBuffer, stride, 0);
    return true;
}

bool TvnDirect3DDevice8::SetupUPIndexBuffer(UINT indexCount, const void* data, D3DFORMAT format,
                                            UINT baseVertex, UINT& startIndex)
{
    // D3DFMT_INDEX16 means 2-byte indices; any other format is taken as 4-byte.
    const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
    const TvnUPRingBuffer::Placement placement = mUPIndexRing.Place(uint64_t(indexCount) * size, size);
    if (!placement.valid || indexCount == 0)
        return false;
    const Vodir3D::Index type = size == 2 ? Vodir3D::Index::UInt16 : Vodir3D::Index::UInt32;
    // A new buffer is also made when none exists yet or when the index width changes, since one
    // buffer holds one width; it is sized to the ring's current capacity.
    if (placement.grow || mUPIndexBuffer == nullptr || mUPIndexBuffer->GetIndexFormat() != type)
    {
        TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear, true);
        auto* buffer = new TvnDirect3DIndexBuffer(*mCore, mUPIndexRing.GetCapacity(),
                                                  D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, type, 0);
        buffer->ExternalAddRef();
        if (mUPIndexBuffer != nullptr)
            mUPIndexBuffer->ExternalRelease();
        mUPIndexBuffer = buffer;
    }
    const UINT bytes = indexCount * size;
    void* target = mUPIndexBuffer->LockBuffer(placement.offset, bytes,
                                              placement.discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    if (target == nullptr)
    {
        mUPIndexBuffer->UnlockBuffer();
        return false;
    }
    std::memcpy(target, data, bytes);
    mUPIndexBuffer->UnlockBuffer();
    // The base vertex is where the vertices were placed in the vertex ring, so indices counted
    // from 0 in caller memory reach the copied vertices.
    mUPIndexBuffer->mBaseVertexIndex = int32_t(baseVertex);
    // The byte offset becomes an index number: offset 600 with 2-byte indices gives index 300.
    startIndex = placement.offset / size;
    mCore->SetDeviceIndexBuffer(mUPIndexBuffer);
    return true;
}

HRESULT TvnDirect3DDevice8::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                            UINT stride)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    UINT startVertex = 0;
    HRESULT result = D3DERR_INVALIDCALL;
    // The vertex count comes from the primitive count; if SetupUPVertexBuffer refuses the count or
    // stride, the result stays D3DERR_INVALIDCALL.
    if (SetupUPVertexBuffer(TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount), data, stride,
                            startVertex))
        result = DrawPrimitive(type, startVertex, primitiveCount);
    // Stream 0 is unbound after the draw, whether it worked or not, and is not restored, so the
    // caller's earlier stream 0 binding is gone.
    mCore->SetVertexBufferForStream(0, nullptr, 0, 0);
    // Any failure is reported as D3DERR_INVALIDCALL and success as D3D_OK.
    return result < 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT TvnDirect3DDevice8::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                   UINT primitiveCount, const void* indices,
                                                   D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    if (indices == nullptr || vertices == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    UINT startVertex = 0;
    UINT startIndex = 0;
    HRESULT result = D3DERR_INVALIDCALL;
    // Vertices are placed first because the index buffer needs their start vertex as its base
    // vertex; the index count comes from the primitive count.
    if (SetupUPVertexBuffer(vertexCount, vertices, stride, startVertex) &&
        SetupUPIndexBuffer(TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount), indices, indexFormat,
                           startVertex, startIndex))
        result = DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount);
    // Both bindings are cleared afterwards, success or not; unlike DrawPrimitiveUP, this returns
    // the draw's own result.
    mCore->SetDeviceIndexBuffer(nullptr);
    mCore->SetVertexBufferForStream(0, nullptr, 0, 0);
    return result;
}
