/*
 * Implements IDirect3DDevice9 as a thin front end over a core, a TvnFrontEndCore that holds the
 * device state and the reference count. Each method takes TvnThreadOwnership of the core and
 * checks its pointers, then, for setters, stores the value in the state block being recorded if
 * RecordingBlock returns one, or else passes it to the core; getters always read the core. The
 * front end also keeps its own objects: one vertex declaration per FVF, ring buffers for
 * user-pointer draws, and the shaders made for the warmer, all released in ReleaseKeptObjects.
 * Create builds the front end and core together, and the default front-end table pairs it with
 * Reset.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9Internal.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"
#include "Direct3D/Legacy/Core/TvnFrontEndCore.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3D9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DIndexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DQuery9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DStateBlock9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSwapChain9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexDeclaration9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <cstring>

// The core with the Direct3D 9 hooks of the set-up and reset.
class TvnDirect3DDevice9::Core final : public TvnFrontEndCore<TvnDirect3DDevice9>
{
  public:
    // Tags the core as a Direct3D 9 core.
    explicit Core(TvnDirect3DDevice9& frontEnd) : TvnFrontEndCore(frontEnd, kVersionD3D9) {}

  protected:
    TvnDirect3DTexture* CreateDummyTexture() override
    {
        // A 2x2 dynamic A8R8G8B8 texture in the default pool, with levels 0 and object usage 0.
        return TvnDirect3DTexture9::Create(*this, 2, 2, 0, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0);
    }
    TvnDirect3DSwapChain* CreateImplicitSwapChain(const _TVNXPRESENT_PARAMETERS_& parameters) override
    {
        // The core works on base parameters, which are converted back to the Direct3D 9 form for
        // the swap chain.
        return TvnDirect3DSwapChain9::Create(
            *this, TvnDirect3DSwapChain9::ConvertPresentationParametersFromBase(parameters), 0);
    }
    void FinishInitializeDevice() override
    {
        // Render, texture, sampler and lighting state are set up in that order before the caps are
        // read.
        InitRenderState();
        InitTextureState();
        InitSamplerState();
        InitLightingState();
        // Caps are filled only while the front end is still linked; after ReleaseKeptObjects the
        // interface is null and this step is skipped.
        if (auto* frontEnd = static_cast<TvnDirect3DDevice9*>(GetD3D9Interface()))
            frontEnd->FillDeviceCaps();
    }

  public:
    Vodir3DShader* CreateShaderVariant(const DWORD* function, const TvnShaderVariantKey& key, unsigned shaderType,
                                       const std::string& name) override
    {
        // Variant requests route back through the front end and return null once it has detached.
        auto* frontEnd = static_cast<TvnDirect3DDevice9*>(GetD3D9Interface());
        return frontEnd != nullptr ? frontEnd->CreateShaderVariant(function, key, shaderType, name) : nullptr;
    }
};

namespace
{
// Unchecked cast: valid only while every swap chain of the core is a TvnDirect3DSwapChain9.
TvnDirect3DSwapChain9* Chain9(TvnDirect3DSwapChain* chain)
{
    return static_cast<TvnDirect3DSwapChain9*>(chain);
}

// Adds a reference before storing, so the caller owns one; null is stored as null with no
// reference. Every caller checks out for null first.
template <class T> void Hand(T* object, T** out)
{
    if (object != nullptr)
        object->AddRef();
    *out = object;
}

// Default front-end create; CreateDevice follows it with ResetForDirect3D, which builds the swap
// chain through Reset.
IDirect3DDevice9* CreateForDirect3D(TvnDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
{
    return TvnDirect3DDevice9::Create(direct3d, adapter, type, focus, flags);
}

HRESULT ResetForDirect3D(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    return device->Reset(parameters);
}
} // namespace

// The core's AddRef gives the device its first reference, and the back link lets the core's hooks
// and the resources find this front end.
TvnDirect3DDevice9::TvnDirect3DDevice9() : mCore(new Core(*this))
{
    mCore->AddRef();
    mCore->SetD3D9Interface(this);
}

TvnDirect3DDevice9::~TvnDirect3DDevice9() = default;

void TvnDirect3DDevice9::ReleaseKeptObjects()
{
    // Resources answer GetDevice with null from here on, and the warmer finds no front end.
    mCore->SetD3D9Interface(nullptr);
    std::vector<IUnknown*> shaders;
    {
        std::lock_guard<std::mutex> lock(mWarmerShadersMutex);
        // The list is taken under the lock and released after it, so no shader Release runs with
        // the mutex held.
        shaders.swap(mWarmerShaders);
    }
    for (IUnknown* shader : shaders)
        shader->Release();
    // Each cached declaration holds one reference from its Create, dropped here before the map is
    // cleared.
    for (auto& [fvf, declaration] : mFVFDeclarations)
        declaration->Release();
    mFVFDeclarations.clear();
    // Both ring buffers are held by an external reference; the pointers are nulled so the next
    // user-pointer draw makes new ones.
    if (mUPVertexBuffer != nullptr)
        mUPVertexBuffer->ExternalRelease();
    mUPVertexBuffer = nullptr;
    if (mUPIndexBuffer != nullptr)
        mUPIndexBuffer->ExternalRelease();
    mUPIndexBuffer = nullptr;
}

TvnDirect3DDevice9* TvnDirect3DDevice9::Create(TvnDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                                               DWORD flags)
{
    auto* device = new TvnDirect3DDevice9();
    // A failed initialisation drops the only reference and returns null, which CreateDevice
    // reports as out of video memory.
    if (device->mCore->InitializeCore(direct3d, adapter, type, focus, flags) < 0)
    {
        device->Release();
        return nullptr;
    }
    return device;
}

const TvnDirect3DDevice9FrontEnd* TvnDirect3DDevice9::FrontEnd()
{
    // A function-local static, so the pointer returned stays valid for the life of the process.
    static const TvnDirect3DDevice9FrontEnd sFrontEnd{&CreateForDirect3D, &ResetForDirect3D};
    return &sFrontEnd;
}

TvnDirect3DDevice* TvnDirect3DDevice9::CoreOf(IDirect3DDevice9* device)
{
    // Unchecked cast: valid only for devices of this class, such as those from Create.
    return device != nullptr ? &static_cast<TvnDirect3DDevice9*>(device)->GetCore() : nullptr;
}

TvnDirect3DDevice& TvnDirect3DDevice9::GetCore() const
{
    return *mCore;
}

HRESULT TvnDirect3DDevice9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only the device and IUnknown IDs are answered; everything else clears the output and fails,
    // with no fallback to another lookup.
    if (riid == IID_IDirect3DDevice9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// One count with the core, so that the thread ownership's reference keeps the whole device alive.
ULONG TvnDirect3DDevice9::AddRef()
{
    // The count lives in the core, so this front end and the core live and die together.
    return mCore->AddRef();
}

ULONG TvnDirect3DDevice9::Release()
{
    // Goes through DeviceRelease rather than the core's plain Release.
    return mCore->DeviceRelease();
}

// Device, swap chains and presentation.

HRESULT TvnDirect3DDevice9::TestCooperativeLevel()
{
    // The device is never reported lost.
    return D3D_OK;
}

UINT TvnDirect3DDevice9::GetAvailableTextureMem()
{
    TvnThreadOwnership ownership(*mCore);
    const uint64_t bytes = mCore->GetAvailableTexRAM();
    // The 64-bit figure is clamped to fit a UINT, so 6 GiB is reported as 0xFFFFFFFF.
    return bytes > UINT32_MAX ? UINT32_MAX : UINT(bytes);
}

HRESULT TvnDirect3DDevice9::EvictManagedResources()
{
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetDirect3D(IDirect3D9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // If the core's Direct3D object is not a TvnDirect3D9, the cast gives null and the caller gets
    // null with D3D_OK.
    Hand<IDirect3D9>(dynamic_cast<TvnDirect3D9*>(mCore->GetDirect3D()), out);
    return D3D_OK;
}

void TvnDirect3DDevice9::FillDeviceCaps()
{
    // Caps come from adapter 0 as a HAL device; if the Direct3D object is not a TvnDirect3D9, the
    // earlier contents of mDeviceCaps stay.
    auto* direct3d = dynamic_cast<TvnDirect3D9*>(mCore->GetDirect3D());
    if (direct3d != nullptr)
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &mDeviceCaps);
    const Vodir3DDevice* device = mCore->GetVodir3DDevice();
    if (device == nullptr || !device->GetCapBits().test(2)) // no anisotropic filtering
        mDeviceCaps.MaxAnisotropy = 0;
    // Cube maps are always advertised, whatever the base caps say.
    mDeviceCaps.TextureCaps |= D3DPTEXTURECAPS_CUBEMAP;
    mDeviceCaps.TextureOpCaps |= 0x1800000; // the multiply-add and lerp operations
}

HRESULT TvnDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    TvnThreadOwnership ownership(*mCore);
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    *caps = mDeviceCaps;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetDisplayMode(UINT, D3DDISPLAYMODE* mode)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    if (mode == nullptr || chain == nullptr)
        return D3DERR_INVALIDCALL;
    return chain->GetDisplayMode(mode);
}

HRESULT TvnDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    TvnThreadOwnership ownership(*mCore);
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // Returns the values the core recorded when it was initialised.
    parameters->AdapterOrdinal = mCore->GetAdapter();
    parameters->DeviceType = mCore->GetDeviceType();
    parameters->hFocusWindow = mCore->GetFocusWindow();
    parameters->BehaviorFlags = mCore->GetBehaviorFlags();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetCursorProperties(x, y, SurfaceOf(surface));
}

// Cursor position calls are ignored.
void TvnDirect3DDevice9::SetCursorPosition(int, int, DWORD) {}

BOOL TvnDirect3DDevice9::ShowCursor(BOOL show)
{
    TvnThreadOwnership ownership(*mCore);
    mCore->ShowHideCursor(show != 0);
    // Always returns TRUE, not the cursor's earlier visibility.
    return TRUE;
}

HRESULT TvnDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (parameters == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    // The chain is made as an application object; on failure *out is null and the call reports
    // D3DERR_NOTAVAILABLE.
    TvnDirect3DSwapChain9* chain = TvnDirect3DSwapChain9::Create(*mCore, *parameters, kApplicationObject);
    *out = chain;
    return chain != nullptr ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT TvnDirect3DDevice9::GetSwapChain(UINT index, IDirect3DSwapChain9** out)
{
    TvnThreadOwnership ownership(*mCore);
    // Only the implicit chain, index 0, can be read.
    if (index != 0 || out == nullptr)
        return D3DERR_INVALIDCALL;
    Hand<IDirect3DSwapChain9>(Chain9(mCore->GetImplicitSwapChain()), out);
    return D3D_OK;
}

UINT TvnDirect3DDevice9::GetNumberOfSwapChains()
{
    // Always 1, even after CreateAdditionalSwapChain.
    return 1;
}

HRESULT TvnDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    TvnThreadOwnership ownership(*mCore);
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // The parameters are converted to the base form; the core performs the reset.
    return mCore->Reset(TvnDirect3DSwapChain9::ConvertPresentationParametersToBase(*parameters));
}

HRESULT TvnDirect3DDevice9::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    // Always presents the implicit chain, with flags 0.
    return chain != nullptr ? chain->Present(source, dest, window, dirty, 0) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetBackBuffer(UINT, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    // The swap-chain argument is ignored; the back buffer always comes from the implicit chain.
    return chain != nullptr ? Chain9(chain)->GetBackBuffer(index, type, out) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetRasterStatus(UINT, D3DRASTER_STATUS* status)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
    return chain != nullptr ? Chain9(chain)->GetRasterStatus(status) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::SetDialogBoxMode(BOOL)
{
    return D3DERR_INVALIDCALL;
}

void TvnDirect3DDevice9::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp)
{
    TvnThreadOwnership ownership(*mCore);
    // The ramp goes to the GDI gamma call with no device context; the swap chain and flags are
    // ignored and the result is dropped. The cast is only for the non-const parameter.
    SetDeviceGammaRamp(nullptr, const_cast<D3DGAMMARAMP*>(ramp));
}

void TvnDirect3DDevice9::GetGammaRamp(UINT, D3DGAMMARAMP* ramp)
{
    TvnThreadOwnership ownership(*mCore);
    GetDeviceGammaRamp(nullptr, ramp);
}

HRESULT TvnDirect3DDevice9::GetFrontBufferData(UINT, IDirect3DSurface9* surface)
{
    TvnThreadOwnership ownership(*mCore);
    // The last presented chain is used first, the implicit chain if none has presented yet.
    TvnDirect3DSwapChain* chain = mCore->GetLastPresentedSwapChain();
    if (chain == nullptr)
        chain = mCore->GetImplicitSwapChain();
    if (chain == nullptr || surface == nullptr)
        return D3DERR_INVALIDCALL;
    return chain->GetFrontBufferData(SurfaceOf(surface));
}

// Render targets and scenes.

HRESULT TvnDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetRenderTarget(index, SurfaceOf(surface));
}

HRESULT TvnDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(*mCore);
    // The index is checked before the core is read; an empty slot gives D3DERR_NOTFOUND with *out
    // untouched.
    if (index >= TvnDirect3DDevice::kRenderTargetSlots || out == nullptr)
        return D3DERR_INVALIDCALL;
    auto* surface = static_cast<TvnDirect3DSurface9*>(mCore->GetRenderTarget(index));
    if (surface == nullptr)
        return D3DERR_NOTFOUND;
    Hand<IDirect3DSurface9>(surface, out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetDepthStencilSurface(SurfaceOf(surface));
}

HRESULT TvnDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    auto* surface = static_cast<TvnDirect3DSurface9*>(mCore->GetDepthStencilSurface());
    if (surface == nullptr)
        return D3DERR_NOTFOUND;
    Hand<IDirect3DSurface9>(surface, out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::BeginScene()
{
    TvnThreadOwnership ownership(*mCore);
    // Always reports D3D_OK, whatever the scene state.
    mCore->BeginScene();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::EndScene()
{
    TvnThreadOwnership ownership(*mCore);
    mCore->EndScene();
    return D3D_OK;
}

// Fixed-function and render state: the core's.

HRESULT TvnDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    TvnThreadOwnership ownership(*mCore);
    // While a block records, the setter checks its own arguments and stores the value in the block
    // only; the core's state stays as it was, and the matching getter, which always reads the
    // core, does not see the recorded value.
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return matrix == nullptr ? D3DERR_INVALIDCALL : (block->SetTransform(state, matrix), D3D_OK);
    return mCore->SetTransform(state, matrix);
}

HRESULT TvnDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetTransform(state, matrix);
}

HRESULT TvnDirect3DDevice9::MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*)
{
    // Unsupported; fails for every state and matrix.
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return viewport == nullptr ? D3DERR_INVALIDCALL : (block->SetViewport(viewport), D3D_OK);
    return mCore->SetViewport(viewport);
}

HRESULT TvnDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetViewport(viewport);
}

HRESULT TvnDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return material == nullptr ? D3DERR_INVALIDCALL : (block->SetMaterial(material), D3D_OK);
    return mCore->SetMaterial(material);
}

HRESULT TvnDirect3DDevice9::GetMaterial(D3DMATERIAL9* material)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetMaterial(material);
}

HRESULT TvnDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
    {
        // The light index is checked against MaxActiveLights only while recording, and fails with
        // E_INVALIDARG instead of D3DERR_INVALIDCALL.
        if (index >= mCore->GetCaps().MaxActiveLights)
            return E_INVALIDARG;
        return light == nullptr ? D3DERR_INVALIDCALL : (block->SetLight(index, light), D3D_OK);
    }
    return mCore->SetLight(index, light);
}

HRESULT TvnDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetLight(index, light);
}

HRESULT TvnDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return index >= mCore->GetCaps().MaxActiveLights ? E_INVALIDARG : (block->LightEnable(index, enable), D3D_OK);
    return mCore->LightEnable(index, enable);
}

HRESULT TvnDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetLightEnable(index, enable);
}

HRESULT TvnDirect3DDevice9::SetClipPlane(DWORD index, const float* plane)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return plane == nullptr || index >= mCore->GetCaps().MaxUserClipPlanes
                   ? D3DERR_INVALIDCALL
                   : (block->SetClipPlane(index, plane), D3D_OK);
    return mCore->SetClipPlane(index, plane);
}

HRESULT TvnDirect3DDevice9::GetClipPlane(DWORD index, float* plane)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetClipPlane(index, plane);
}

HRESULT TvnDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return DWORD(state) >= TvnDirect3DDevice::kStateCount ? D3DERR_INVALIDCALL
                                                              : (block->SetRenderState(state, value), D3D_OK);
    return mCore->SetRenderState_Internal(state, value, true);
}

HRESULT TvnDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetRenderState(state, value);
}

// Clip status cannot be set or read; both calls fail.
HRESULT TvnDirect3DDevice9::SetClipStatus(const D3DCLIPSTATUS9*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetClipStatus(D3DCLIPSTATUS9*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnDirect3DTexture* texture = mCore->GetTexture(stage);
    *out = nullptr;
    if (texture != nullptr)
        return TvnDirect3DTexture9::QueryContainer(*texture, reinterpret_cast<void**>(out));
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    TvnThreadOwnership ownership(*mCore);
    // While recording, the stage is not range-checked here.
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetTexture(stage, texture), D3D_OK;
    return mCore->SetTexture(stage, TextureOf(texture));
}

HRESULT TvnDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetTextureStageState(stage, state, value);
}

HRESULT TvnDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return stage >= TvnDirect3DDevice::kTextureStages || DWORD(state) >= TvnDirect3DDevice::kStateCount
                   ? D3DERR_INVALIDCALL
                   : (block->SetTextureStageState(stage, state, value), D3D_OK);
    return mCore->SetTextureStageState(stage, state, value);
}

HRESULT TvnDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetSamplerState(sampler, state, value);
}

HRESULT TvnDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetSamplerState(sampler, state, value), D3D_OK;
    return mCore->SetSamplerState(sampler, state, value);
}

HRESULT TvnDirect3DDevice9::ValidateDevice(DWORD* passes)
{
    // Every state combination is reported as drawable in one pass.
    if (passes == nullptr)
        return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}

// Palettes are not supported; all four palette calls fail.
HRESULT TvnDirect3DDevice9::SetPaletteEntries(UINT, const PALETTEENTRY*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetPaletteEntries(UINT, PALETTEENTRY*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::SetCurrentTexturePalette(UINT)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::GetCurrentTexturePalette(UINT*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return rect == nullptr ? D3DERR_INVALIDCALL : (block->SetScissorRect(rect), D3D_OK);
    return mCore->SetScissorRect(rect);
}

HRESULT TvnDirect3DDevice9::GetScissorRect(RECT* rect)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetScissorRect(rect);
}

HRESULT TvnDirect3DDevice9::SetSoftwareVertexProcessing(BOOL on)
{
    TvnThreadOwnership ownership(*mCore);
    // Only a device created with mixed vertex processing can switch; others get D3DERR_INVALIDCALL
    // and the flag stays as it was.
    if ((mCore->GetBehaviorFlags() & D3DCREATE_MIXED_VERTEXPROCESSING) == 0)
        return D3DERR_INVALIDCALL;
    mSoftwareVertexProcessing = on != 0;
    mCore->SetSoftwareVertexProcessing(mSoftwareVertexProcessing);
    return D3D_OK;
}

BOOL TvnDirect3DDevice9::GetSoftwareVertexProcessing()
{
    // Returns the front end's own copy of the flag, which stays false on devices without mixed
    // vertex processing.
    return mSoftwareVertexProcessing ? TRUE : FALSE;
}

HRESULT TvnDirect3DDevice9::SetNPatchMode(float segments)
{
    // Values below 1 mean N-patches off and succeed; 1 or more are rejected, so 0.5 returns D3D_OK
    // and 2.0 D3DERR_INVALIDCALL.
    return segments >= 1.0f ? D3DERR_INVALIDCALL : D3D_OK;
}

float TvnDirect3DDevice9::GetNPatchMode()
{
    return 0.0f;
}

// Draws: counts and user-pointer data here, the rest in the core.

HRESULT TvnDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    TvnThreadOwnership ownership(*mCore);
    // The vertex count is derived from the primitive type and count, then the core draws without
    // indices.
    const uint32_t vertexCount = TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount);
    return mCore->DrawPrimitivesCore(type, vertexCount, startVertex, 0, 0, 0);
}

HRESULT TvnDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT vertexCount,
                                                 UINT startIndex, UINT primitiveCount)
{
    TvnThreadOwnership ownership(*mCore);
    const uint32_t indexCount = TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount);
    // A zero index count is rejected here, while DrawPrimitive passes a zero vertex count on to
    // the core.
    if (indexCount == 0)
        return D3DERR_INVALIDCALL;
    // The minimum vertex index is ignored; the caller's vertex count and base vertex go to the
    // core as given.
    return mCore->DrawPrimitivesCore(type, vertexCount, 0, indexCount, baseVertex, startIndex);
}

bool TvnDirect3DDevice9::SetupUPVertexBuffer(UINT vertexCount, const void* data, UINT stride, UINT& startVertex)
{
    // The size is computed in 64 bits so vertexCount times stride cannot overflow before the ring
    // checks it; a stride of 0 fails as well.
    const TvnUPRingBuffer::Placement placement = mUPVertexRing.Place(uint64_t(vertexCount) * stride, stride);
    if (!placement.valid || stride == 0)
        return false;
    // On growth a new buffer of the placement's capacity takes the old one's place, and the old
    // one's external reference is dropped.
    if (placement.grow)
    {
        // The new buffer is filled before it is read: no zero-fill.
        TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear, true);
        auto* buffer = new TvnDirect3DVertexBuffer(*mCore, placement.newCapacity,
                                                   D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0);
        buffer->ExternalAddRef();
        if (mUPVertexBuffer != nullptr)
            mUPVertexBuffer->ExternalRelease();
        mUPVertexBuffer = buffer;
    }
    const UINT bytes = vertexCount * stride;
    // A placement marked discard locks with D3DLOCK_DISCARD; otherwise D3DLOCK_NOOVERWRITE, which
    // promises not to touch ring data that earlier draws may still read.
    void* target = mUPVertexBuffer->LockBuffer(placement.offset, bytes,
                                               placement.discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    if (target == nullptr)
    {
        // The buffer is unlocked even when the lock returned no pointer.
        mUPVertexBuffer->UnlockBuffer();
        return false;
    }
    std::memcpy(target, data, bytes);
    mUPVertexBuffer->UnlockBuffer();
    mLastUPVertexPlacement = placement;
    // The byte offset becomes a vertex index, so offset 960 with stride 32 gives start vertex 30.
    startVertex = placement.offset / stride;
    // Bound with offset 0; the draw reaches the data through the start vertex.
    mCore->SetVertexBufferForStream(0, mUPVertexBuffer, stride, 0);
    return true;
}

bool TvnDirect3DDevice9::SetupUPIndexBuffer(UINT indexCount, const void* data, D3DFORMAT format, UINT& startIndex)
{
    // Any format other than D3DFMT_INDEX16 is treated as 32-bit indices.
    const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
    const TvnUPRingBuffer::Placement placement = mUPIndexRing.Place(uint64_t(indexCount) * size, size);
    if (!placement.valid)
        return false;
    // The ring buffer's index format is fixed at creation: a change of format makes a new one.
    const Vodir3D::Index type = size == 2 ? Vodir3D::Index::UInt16 : Vodir3D::Index::UInt32;
    // A new buffer is made on growth, when none exists yet, or when the index width changes; its
    // size is the ring's current capacity.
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
    // The base vertex is cleared on the buffer because the indexed draw passes its own base
    // vertex.
    mUPIndexBuffer->mBaseVertexIndex = 0;
    // The byte offset becomes an index position, so offset 600 with 16-bit indices gives start
    // index 300.
    startIndex = placement.offset / size;
    mCore->SetDeviceIndexBuffer(mUPIndexBuffer);
    return true;
}

HRESULT TvnDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride)
{
    TvnThreadOwnership ownership(*mCore);
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    UINT startVertex = 0;
    HRESULT result = D3DERR_INVALIDCALL;
    // The vertex count comes from the primitive count; nothing is drawn if the upload fails.
    if (SetupUPVertexBuffer(TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount), data, stride, startVertex))
        result = DrawPrimitive(type, startVertex, primitiveCount);
    // Stream 0 is left unbound, as Direct3D 9 requires.
    SetStreamSource(0, nullptr, 0, 0);
    // Any failure, of the upload or of the draw, is reported as D3DERR_INVALIDCALL.
    return result < 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT TvnDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                                   const void* vertexData, UINT stride)
{
    TvnThreadOwnership ownership(*mCore);
    if (indexData == nullptr || vertexData == nullptr)
        return D3DERR_INVALIDCALL;
    UINT baseVertex = 0;
    UINT startIndex = 0;
    HRESULT result = D3DERR_INVALIDCALL;
    // The vertex upload runs first and the index upload only if it succeeds. The ring's start
    // vertex becomes the draw's base vertex, so the caller's indices stay relative to their own
    // array: with a start vertex of 30, index 0 reads ring vertex 30.
    if (SetupUPVertexBuffer(vertexCount, vertexData, stride, baseVertex) &&
        SetupUPIndexBuffer(TvnDrawArguments::PrimitiveVertexCount(type, primitiveCount), indexData, indexFormat,
                           startIndex))
        result = DrawIndexedPrimitive(type, INT(baseVertex), minVertexIndex, vertexCount, startIndex, primitiveCount);
    // Indices and stream 0 are unbound whether or not the draw ran, and the draw's result is
    // returned unchanged.
    SetIndices(nullptr);
    SetStreamSource(0, nullptr, 0, 0);
    return result;
}

HRESULT TvnDirect3DDevice9::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                                            DWORD)
{
    // Vertex processing into buffers and all patch calls are unsupported and fail.
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*)
{
    return D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::DeletePatch(UINT)
{
    return D3DERR_INVALIDCALL;
}

// Vertex input and shaders.

IDirect3DVertexDeclaration9* TvnDirect3DDevice9::CurrentDeclaration() const
{
    TvnDirect3DVertexDeclaration* declaration = mCore->GetDrawDeclaration();
    // Unchecked casts: the core's draw bindings are taken to be Direct3D 9 objects.
    return declaration != nullptr ? static_cast<TvnDirect3DVertexDeclaration9*>(declaration) : nullptr;
}

IDirect3DVertexShader9* TvnDirect3DDevice9::CurrentVertexShader() const
{
    TvnDirect3DVertexShader* shader = mCore->GetDrawVertexShader();
    return shader != nullptr ? static_cast<TvnDirect3DVertexShader9*>(shader) : nullptr;
}

IDirect3DPixelShader9* TvnDirect3DDevice9::CurrentPixelShader() const
{
    TvnDirect3DPixelShader* shader = mCore->GetDrawPixelShader();
    return shader != nullptr ? static_cast<TvnDirect3DPixelShader9*>(shader) : nullptr;
}

HRESULT TvnDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (elements == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnDirect3DVertexDeclaration9* declaration =
        TvnDirect3DVertexDeclaration9::Create(*mCore, this, elements, kApplicationObject);
    *out = declaration;
    // On failure *out is null.
    return declaration != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetVertexDeclaration(declaration), D3D_OK;
    // The bindings change only when the declaration differs; an explicit declaration then clears
    // mFVF, so GetFVF reports 0.
    if (declaration != CurrentDeclaration())
    {
        mCore->SetDrawBindings(
            declaration != nullptr ? static_cast<TvnDirect3DVertexDeclaration9*>(declaration) : nullptr,
            mCore->GetDrawVertexShader(), mCore->GetDrawPixelShader());
        mFVF = 0;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    Hand(CurrentDeclaration(), out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::SetFVF(DWORD fvf)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetFVF(fvf), D3D_OK;
    mFVF = fvf;
    // FVF 0 leaves the current declaration in place.
    if (fvf == 0)
        return D3D_OK;
    // One declaration per FVF is cached and reused; each holds a reference until
    // ReleaseKeptObjects.
    const auto cached = mFVFDeclarations.find(fvf);
    if (cached != mFVFDeclarations.end())
    {
        mCore->SetDrawBindings(static_cast<TvnDirect3DVertexDeclaration9*>(cached->second),
                               mCore->GetDrawVertexShader(), mCore->GetDrawPixelShader());
        return D3D_OK;
    }
    // One slot beyond MAXD3DDECLLENGTH holds the end marker of the element list.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    const HRESULT result = TvnDeclaratorFromFVF(fvf, elements);
    if (result < 0)
        return result;
    TvnDirect3DVertexDeclaration9* declaration = TvnDirect3DVertexDeclaration9::Create(*mCore, this, elements, 0);
    if (declaration == nullptr)
        return E_OUTOFMEMORY;
    mFVFDeclarations.emplace(fvf, declaration);
    mCore->SetDrawBindings(declaration, mCore->GetDrawVertexShader(), mCore->GetDrawPixelShader());
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetFVF(DWORD* fvf)
{
    TvnThreadOwnership ownership(*mCore);
    if (fvf == nullptr)
        return D3DERR_INVALIDCALL;
    *fvf = mFVF;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out)
{
    TvnThreadOwnership ownership(*mCore);
    // Creation goes through the core's shader deduplicator.
    return TvnCreateVertexShader9(*mCore, this, mCore->GetShaderDeduplicator(), function, out);
}

HRESULT TvnDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetVertexShader(shader), D3D_OK;
    mCore->SetDrawBindings(mCore->GetDrawDeclaration(),
                           shader != nullptr ? static_cast<TvnDirect3DVertexShader9*>(shader) : nullptr,
                           mCore->GetDrawPixelShader());
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    Hand(CurrentVertexShader(), out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out)
{
    TvnThreadOwnership ownership(*mCore);
    return TvnCreatePixelShader9(*mCore, this, mCore->GetShaderDeduplicator(), function, out);
}

Vodir3DShader* TvnDirect3DDevice9::CreateShaderVariant(const DWORD* function, const TvnShaderVariantKey& key,
                                                       unsigned shaderType, const std::string& name)
{
    // The translation picks the names up for its header.
    TvnSetShaderNameHint(name.empty() ? nullptr : name.c_str());
    TvnSetShaderEffectNameHint(nullptr);
    TvnDirect3DShader* shader = nullptr;
    IUnknown* object = nullptr;
    // The type is compared with the Vodir3D shader-type values; any other type falls through and
    // returns null.
    if (shaderType == uint32_t(Vodir3D::ShaderType::Vertex))
    {
        IDirect3DVertexShader9* vertex = nullptr;
        if (CreateVertexShader(function, &vertex) == D3D_OK && vertex != nullptr)
        {
            shader = static_cast<TvnDirect3DVertexShader9*>(vertex);
            object = vertex;
        }
    }
    else if (shaderType == uint32_t(Vodir3D::ShaderType::Pixel))
    {
        IDirect3DPixelShader9* pixel = nullptr;
        if (CreatePixelShader(function, &pixel) == D3D_OK && pixel != nullptr)
        {
            shader = static_cast<TvnDirect3DPixelShader9*>(pixel);
            object = pixel;
        }
    }
    if (shader == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(mWarmerShadersMutex);
        // Each successful call keeps its shader's reference in the warmer list until
        // ReleaseKeptObjects.
        mWarmerShaders.push_back(object);
    }
    // Ownership is taken only for the variant lookup, after the list mutex has been released.
    TvnThreadOwnership ownership(*mCore);
    return shader->GetVariant(key);
}

HRESULT TvnDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetPixelShader(shader), D3D_OK;
    mCore->SetDrawBindings(mCore->GetDrawDeclaration(), mCore->GetDrawVertexShader(),
                           shader != nullptr ? static_cast<TvnDirect3DPixelShader9*>(shader) : nullptr);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    Hand(CurrentPixelShader(), out);
    return D3D_OK;
}

// Generates Set and Get for one stage and constant type. While recording, a zero count records
// nothing, and the block is told only whether the stage is the pixel stage.
#define TVN_CONSTANTS(Stage, Type, Ptr)                                                                              \
    HRESULT TvnDirect3DDevice9::Set##Stage##ShaderConstant##Type(UINT start, const Ptr* data, UINT count)            \
    {                                                                                                                \
        TvnThreadOwnership ownership(*mCore);                                                                        \
        if (TvnDirect3DStateBlock9* block = RecordingBlock())                                                        \
        {                                                                                                            \
            if (count != 0)                                                                                          \
                block->SetShaderConstant(TvnDirect3DDevice::k##Stage == TvnDirect3DDevice::kPixel,                   \
                                         SetShaderConstantState::kKind##Type, start, data, count);                   \
            return D3D_OK;                                                                                           \
        }                                                                                                            \
        return mCore->SetShaderConstant##Type(TvnDirect3DDevice::k##Stage, start, data, count);                      \
    }                                                                                                                \
    HRESULT TvnDirect3DDevice9::Get##Stage##ShaderConstant##Type(UINT start, Ptr* data, UINT count)                  \
    {                                                                                                                \
        TvnThreadOwnership ownership(*mCore);                                                                        \
        return mCore->GetShaderConstant##Type(TvnDirect3DDevice::k##Stage, start, data, count);                      \
    }
// Six expansions give the twelve constant methods.
TVN_CONSTANTS(Vertex, F, float)
TVN_CONSTANTS(Vertex, I, int)
TVN_CONSTANTS(Vertex, B, BOOL)
TVN_CONSTANTS(Pixel, F, float)
TVN_CONSTANTS(Pixel, I, int)
TVN_CONSTANTS(Pixel, B, BOOL)
#undef TVN_CONSTANTS

// Streams, indices and queries.

HRESULT TvnDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    TvnThreadOwnership ownership(*mCore);
    // Recording is used only for streams below kStreamCount; a higher stream falls through to the
    // core even while a block records.
    if (TvnDirect3DStateBlock9* block = RecordingBlock(); block != nullptr && stream < TvnDirect3DDevice::kStreamCount)
        return block->SetStreamSource(stream, buffer, offset, stride), D3D_OK;
    // The core takes the stride before the offset, the reverse of the interface's order.
    mCore->SetVertexBufferForStream(stream, buffer != nullptr ? static_cast<TvnDirect3DVertexBuffer9*>(buffer) : nullptr,
                                    stride, offset);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr || offset == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    auto* buffer = static_cast<TvnDirect3DVertexBuffer9*>(mCore->GetVertexBufferFromStream(stream));
    Hand<IDirect3DVertexBuffer9>(buffer, out);
    *offset = buffer != nullptr ? mCore->GetVertexOffsetFromStream(stream) : 0;
    *stride = buffer != nullptr ? mCore->GetVertexStrideFromStream(stream) : 0;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting)
{
    TvnThreadOwnership ownership(*mCore);
    const Vodir3DDevice* device = mCore->GetVodir3DDevice();
    // Instancing is allowed only when the device reports cap bit 22, and the setting is validated
    // before it reaches the core.
    const bool instancing = device != nullptr && device->GetCapBits().test(22);
    const HRESULT result = TvnDrawArguments::ValidateStreamFrequency(stream, setting, instancing);
    if (result < 0)
        return result;
    return mCore->SetStreamSourceFreq(stream, setting);
}

HRESULT TvnDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetStreamSourceFreq(stream, setting);
}

HRESULT TvnDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    TvnThreadOwnership ownership(*mCore);
    if (TvnDirect3DStateBlock9* block = RecordingBlock())
        return block->SetIndices(buffer), D3D_OK;
    mCore->SetDeviceIndexBuffer(buffer != nullptr ? static_cast<TvnDirect3DIndexBuffer9*>(buffer) : nullptr);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    Hand<IDirect3DIndexBuffer9>(static_cast<TvnDirect3DIndexBuffer9*>(mCore->GetDeviceIndexBuffer()), out);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out)
{
    TvnThreadOwnership ownership(*mCore);
    if (!TvnDirect3DQuery9::QueryTypeSupported(type, mCore->GetVodir3DDevice()))
        return D3DERR_NOTAVAILABLE;
    // A null output is a support probe: a supported type returns D3D_OK without creating a query.
    if (out == nullptr)
        return D3D_OK;
    TvnDirect3DQuery9* query = TvnDirect3DQuery9::Create(*mCore, this, type);
    *out = query;
    // A failed creation is reported as E_OUTOFMEMORY with *out null.
    return query != nullptr ? D3D_OK : E_OUTOFMEMORY;
}
