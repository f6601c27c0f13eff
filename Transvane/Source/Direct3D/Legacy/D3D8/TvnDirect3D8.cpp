/*
 * Implements the IDirect3D8 adapter queries by forwarding them to the shared Direct3D object and
 * reshaping the answers into Direct3D 8 records where they differ. Several calls answer only
 * adapter 0. GetDeviceCaps builds a Direct3D 9 caps record and copies the prefix both records
 * share. CreateDevice makes a device and then resets it with the caller's presentation parameters.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3D8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"

#include <cstring>

namespace
{
// The mode index the base answers with the current display mode.
constexpr UINT kCurrentModeIndex = 0xEFFFFF;
} // namespace

TvnDirect3D8* TvnDirect3D8::Create(Vodir3DDevice* capsDevice)
{
    auto* direct3d = new TvnDirect3D8(capsDevice);
    // This is the reference handed to the caller of Direct3DCreate8.
    direct3d->ExternalAddRef();
    return direct3d;
}

HRESULT TvnDirect3D8::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // IDirect3D8 is answered here; any other interface is left to the shared object's own lookup.
    if (riid == IID_IDirect3D8)
    {
        AddRef();
        *out = static_cast<IDirect3D8*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3D8::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* out)
{
    if (adapter != 0 || out == nullptr)
        return D3DERR_INVALIDCALL;
    // Zeroed first so any field GetVideoHardwareInfo leaves alone reads as zero; the flags
    // argument is ignored.
    std::memset(out, 0, sizeof(*out));
    // Receives the device name, which the Direct3D 8 record has no field for; it is dropped on
    // return.
    char deviceName[32] = {};
    GetVideoHardwareInfo(out->Driver, sizeof(out->Driver), out->Description, sizeof(out->Description),
                         deviceName, sizeof(deviceName), &out->VendorId, &out->DeviceId, &out->SubSysId,
                         &out->Revision, &out->DriverVersion);
    return D3D_OK;
}

UINT TvnDirect3D8::GetAdapterModeCount(UINT adapter)
{
    // Any adapter other than 0 has no modes; the base is asked with D3DFMT_UNKNOWN rather than a
    // named format.
    return adapter == 0 ? GetResolutionCount(D3DFMT_UNKNOWN) : 0;
}

HRESULT TvnDirect3D8::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    return TvnDirect3DObject::EnumAdapterModes(adapter, D3DFMT_UNKNOWN, mode, out);
}

HRESULT TvnDirect3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out)
{
    // kCurrentModeIndex turns the mode enumeration into a display-mode query, so the null check in
    // EnumAdapterModes covers this call too.
    return EnumAdapterModes(adapter, kCurrentModeIndex, out);
}

HRESULT TvnDirect3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed)
{
    return TvnDirect3DObject::CheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);
}

HRESULT TvnDirect3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                        D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    return TvnDirect3DObject::CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}

HRESULT TvnDirect3D8::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                                 D3DMULTISAMPLE_TYPE samples)
{
    // The windowed flag is dropped, and a null pointer is passed for the quality level, which the
    // Direct3D 8 call does not return.
    return TvnDirect3DObject::CheckDeviceMultiSampleType(adapter, type, format, samples, nullptr);
}

HRESULT TvnDirect3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    return TvnDirect3DObject::CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                                     depthStencilFormat);
}

HRESULT TvnDirect3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    // Zero-initialized so fields the base leaves unset copy over as zero.
    D3DCAPS9 base{};
    const HRESULT result = GetDeviceCapsBase(adapter, type, &base);
    if (result < 0)
        return result;
    // DeviceType through MaxStreamStride are the same fields in both records.
    std::memcpy(caps, &base, offsetof(D3DCAPS8, VertexShaderVersion));
    // The shader fields after the shared prefix differ between the two records, so they are set
    // here rather than copied: shader model 1.1 for both stages and 96 vertex shader constants.
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->MaxVertexShaderConst = 96;
    caps->PixelShaderVersion = D3DPS_VERSION(1, 1);
    caps->MaxPixelShaderValue = 0.0f;
    return D3D_OK;
}

HRESULT TvnDirect3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                   D3DPRESENT_PARAMETERS8* parameters, IDirect3DDevice8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    TvnDirect3DDevice8* device = TvnDirect3DDevice8::Create(*this, adapter, type, focusWindow, behaviorFlags);
    if (device == nullptr)
        return D3DERR_OUTOFVIDEOMEMORY;
    *out = device;
    return device->Reset(parameters);
}

extern "C"
{
    IDirect3D8* WINAPI Direct3DCreate8(UINT)
    {
        // The SDK version argument is ignored, and the object is made over the default caps
        // device.
        return TvnDirect3D8::Create();
    }
}
