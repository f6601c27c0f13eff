/*
 * Implements the IDirect3D9 object and the exported Direct3D 9 entry points. Adapter queries check
 * their pointers and pass to the TvnDirect3DObject base, which holds the capability and
 * display-mode logic; only adapter 0 is reported. GetDeviceCaps rebuilds the base caps with fixed
 * shader versions and limits. CreateDevice takes the installed front end or, failing that, the
 * default TvnDirect3DDevice9 one, creates the device, then resets it to build its swap chain. The
 * D3DPERF exports keep only a nesting counter shared by the whole process.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3D9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
// Process-wide and read once per CreateDevice; null means the default TvnDirect3DDevice9 front
// end.
std::atomic<const TvnDirect3DDevice9FrontEnd*> sDeviceFrontEnd{nullptr};

// The D3DPERF nesting level. Begins and ends read and write it together under the mutex; a new object's
// reset is a plain atomic store.
std::mutex sPIXMutex;
std::atomic<int32_t> sPerfEventNestLevel{0};
} // namespace

TvnDirect3D9::TvnDirect3D9() : TvnDirect3D9(GetCurrentCapsDevice())
{
}

TvnDirect3D9::TvnDirect3D9(Vodir3DDevice* capsDevice) : TvnDirect3DObject(capsDevice)
{
    // Building any TvnDirect3D9 drops the shared nesting level back to 0, even with events still
    // open.
    sPerfEventNestLevel.store(0);
    // The new object starts with one external reference, the one Direct3DCreate9 hands to its
    // caller.
    ExternalAddRef();
}

void TvnDirect3D9::SetDeviceFrontEnd(const TvnDirect3DDevice9FrontEnd* frontEnd)
{
    sDeviceFrontEnd.store(frontEnd);
}

HRESULT TvnDirect3D9::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    // Only IDirect3D9 and IUnknown are answered here, with a reference added; other IDs go to the
    // base.
    if (riid == IID_IDirect3D9 || riid == IID_IUnknown)
    {
        AddRef();
        *ppvObject = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, ppvObject);
}

ULONG TvnDirect3D9::AddRef()
{
    return ExternalAddRef();
}

ULONG TvnDirect3D9::Release()
{
    return ExternalRelease();
}

HRESULT TvnDirect3D9::RegisterSoftwareDevice(void*)
{
    return D3DERR_INVALIDCALL;
}

UINT TvnDirect3D9::GetAdapterCount()
{
    return 1;
}

HRESULT TvnDirect3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    // Only adapter 0 exists. The identifier is zeroed first, so every field that
    // GetVideoHardwareInfo leaves alone reads as zero.
    if (Adapter != 0 || pIdentifier == nullptr)
        return D3DERR_INVALIDCALL;
    std::memset(pIdentifier, 0, sizeof(*pIdentifier));
    GetVideoHardwareInfo(pIdentifier->Driver, sizeof(pIdentifier->Driver), pIdentifier->Description,
                         sizeof(pIdentifier->Description), pIdentifier->DeviceName, sizeof(pIdentifier->DeviceName),
                         &pIdentifier->VendorId, &pIdentifier->DeviceId, &pIdentifier->SubSysId,
                         &pIdentifier->Revision, &pIdentifier->DriverVersion);
    return D3D_OK;
}

UINT TvnDirect3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format)
{
    // Any adapter but 0 has no modes, so a caller enumerating it stops at once.
    return Adapter != 0 ? 0 : GetResolutionCount(Format);
}

HRESULT TvnDirect3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode)
{
    if (pMode == nullptr)
        return D3DERR_INVALIDCALL;
    return TvnDirect3DObject::EnumAdapterModes(Adapter, Format, Mode, pMode);
}

HRESULT TvnDirect3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    if (pMode == nullptr)
        return D3DERR_INVALIDCALL;
    return TvnDirect3DObject::GetAdapterDisplayMode(Adapter, pMode);
}

HRESULT TvnDirect3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                      D3DFORMAT BackBufferFormat, BOOL bWindowed)
{
    return TvnDirect3DObject::CheckDeviceType(Adapter, DevType, AdapterFormat, BackBufferFormat, bWindowed);
}

HRESULT TvnDirect3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                        D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    return TvnDirect3DObject::CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
}

HRESULT TvnDirect3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                                 D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels)
{
    return TvnDirect3DObject::CheckDeviceMultiSampleType(Adapter, DeviceType, SurfaceFormat, MultiSampleType,
                                                         pQualityLevels);
}

HRESULT TvnDirect3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                             D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    return TvnDirect3DObject::CheckDepthStencilMatch(Adapter, DeviceType, AdapterFormat, RenderTargetFormat,
                                                     DepthStencilFormat);
}

// Every pair of formats is reported as convertible.
HRESULT TvnDirect3D9::CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT)
{
    return D3D_OK;
}

HRESULT TvnDirect3D9::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps)
{
    if (pCaps == nullptr)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 base;
    // A negative HRESULT from the base is a failure and passes back unchanged; *pCaps is not
    // touched then.
    const HRESULT result = GetDeviceCapsBase(Adapter, DeviceType, &base);
    if (result < 0)
        return result;
    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof(caps));
    // The first 48 fields, DeviceType through MaxStreams.
    std::memcpy(&caps, &base, offsetof(D3DCAPS9, MaxStreamStride));
    // Past MaxStreams only the listed fields come from the base; all others stay zero from the
    // memset. Shader versions are set to 3.0 whatever the base reports, and render targets are
    // capped at 4, so a base value of 8 gives 4 and 2 stays 2.
    caps.MaxStreamStride = base.MaxStreamStride;
    caps.DevCaps2 = base.DevCaps2;
    caps.DeclTypes = base.DeclTypes;
    caps.StretchRectFilterCaps = base.StretchRectFilterCaps;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.NumSimultaneousRTs = std::min<DWORD>(base.NumSimultaneousRTs, 4);
    caps.PS20Caps.NumInstructionSlots = 128;
    *pCaps = caps;
    return D3D_OK;
}

HMONITOR TvnDirect3D9::GetAdapterMonitor(UINT)
{
    // Every adapter gets the same fixed, non-null handle value, which is not obtained from the
    // system.
    return reinterpret_cast<HMONITOR>(uintptr_t(1));
}

HRESULT TvnDirect3D9::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                   D3DPRESENT_PARAMETERS* pPresentationParameters,
                                   IDirect3DDevice9** ppReturnedDeviceInterface)
{
    // The output is cleared once it is known to be writable, so every later failure leaves it null
    // unless a device was made.
    if (ppReturnedDeviceInterface == nullptr)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (pPresentationParameters == nullptr)
        return D3DERR_INVALIDCALL;
    // A windowed device needs a window or a size.
    const D3DPRESENT_PARAMETERS& parameters = *pPresentationParameters;
    // Rejected only when all four are missing at once: no focus window, windowed mode, no device
    // window and both back-buffer sizes zero.
    if (hFocusWindow == nullptr && parameters.Windowed != 0 && parameters.hDeviceWindow == nullptr &&
        parameters.BackBufferWidth == 0 && parameters.BackBufferHeight == 0)
        return D3DERR_INVALIDCALL;

    // Loaded once into a local, so create and reset always come from the same front end even if
    // another thread installs a new one in between.
    const TvnDirect3DDevice9FrontEnd* frontEnd = sDeviceFrontEnd.load();
    if (frontEnd == nullptr)
        frontEnd = TvnDirect3DDevice9::FrontEnd();
    IDirect3DDevice9* device = frontEnd->create(*this, Adapter, DeviceType, hFocusWindow, BehaviorFlags);
    *ppReturnedDeviceInterface = device;
    // A null device from the front end is reported as out of video memory.
    if (device == nullptr)
        return D3DERR_OUTOFVIDEOMEMORY;
    // The device stays in the output even when reset fails, so the caller holds its reference
    // either way.
    return frontEnd->reset(device, pPresentationParameters);
}

extern "C"
{
    IDirect3D9* WINAPI Direct3DCreate9(UINT)
    {
        // The SDK version argument is ignored; each call makes a new object.
        return static_cast<IDirect3D9*>(new TvnDirect3D9());
    }

    int WINAPI D3DPERF_BeginEvent(D3DCOLOR, LPCWSTR)
    {
        std::lock_guard<std::mutex> lock(sPIXMutex);
        // Returns the level before the increment, so the first Begin returns 0 and the second 1.
        const int32_t before = sPerfEventNestLevel.load();
        sPerfEventNestLevel.store(before + 1);
        return before;
    }

    int WINAPI D3DPERF_EndEvent()
    {
        std::lock_guard<std::mutex> lock(sPIXMutex);
        // An End with no open event puts the level back to 0 and returns -1; otherwise the new
        // level is returned, so after two Begins an End returns 1.
        const int32_t after = sPerfEventNestLevel.load() - 1;
        if (after < 0)
        {
            sPerfEventNestLevel.store(0);
            return -1;
        }
        sPerfEventNestLevel.store(after);
        return after;
    }

    // Markers, regions, options and status are accepted and ignored; repeat-frame queries always
    // answer FALSE.
    void WINAPI D3DPERF_SetMarker(D3DCOLOR, LPCWSTR) {}
    void WINAPI D3DPERF_SetRegion(D3DCOLOR, LPCWSTR) {}

    BOOL WINAPI D3DPERF_QueryRepeatFrame()
    {
        return FALSE;
    }

    void WINAPI D3DPERF_SetOptions(DWORD) {}

    DWORD WINAPI D3DPERF_GetStatus()
    {
        return 0;
    }
}
