/*
 * The Direct3D 7 object's COM identity, its enumeration and creation calls, and the device it
 * shares with DirectDraw surfaces. GetSurfaceDevice makes a HAL device early and marks it held
 * (mHeldDevice) so surfaces have a device before the application asks for one. A later
 * CreateDevice on a surface of that device hands the held device to the caller, and
 * DeviceIsBeingDestroyed clears whichever pointer names a dying device. mFirstDevice stays set
 * once a device exists, and CreateVertexBuffer relies on it.
 */
#include "Direct3D/Legacy/D3D7/TvnDirect3D7.h"

#include "Core/CVodirGPU.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DDevice7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DVertexBuffer7.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "DirectDraw/TvnDirectDrawClipper.h"
#include "DirectDraw/TvnDirectDrawSurface7.h"

#include <cstring>

TvnDirect3D7::TvnDirect3D7(Vodir3DDevice* capsDevice) : TvnDirect3DObject(capsDevice) {}

TvnDirect3D7::~TvnDirect3D7()
{
    // Drops the reference AddClipper took on each entry; a clipper added twice is released twice.
    // The primary pointer is released here as well.
    for (TvnDirectDrawClipper* clipper : mClippers)
        clipper->Release();
    mClippers.clear();
    if (mPrimary != nullptr)
        mPrimary->Release();
    mPrimary = nullptr;
}

HRESULT TvnDirect3D7::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return DDERR_INVALIDPARAMS;
    void* face = nullptr;
    // Each static_cast yields the pointer of that interface's own base. Any other IID,
    // IID_IUnknown included, returns E_NOINTERFACE and leaves *out as it was.
    if (riid == IID_IDirect3D7)
        face = static_cast<IDirect3D7*>(this);
    else if (riid == IID_IDirect3D3)
        face = static_cast<IDirect3D3*>(this);
    else if (riid == IID_IDirect3D2)
        face = static_cast<IDirect3D2*>(this);
    else if (riid == IID_IDirect3D)
        face = static_cast<IDirect3D*>(this);
    if (face == nullptr)
        return E_NOINTERFACE;
    AddRef();
    *out = face;
    return D3D_OK;
}

ULONG TvnDirect3D7::AddRef()
{
    return ExternalAddRef();
}

ULONG TvnDirect3D7::Release()
{
    // The internal reference keeps the object across the body while the external count reaches
    // zero and the held objects go. InternalRelease at the end drops that hold.
    InternalAddRef();
    const ULONG count = ExternalRelease();
    if (count == 0)
    {
        // What the object holds for the caller goes with the caller's last reference; the device the object
        // made for its surfaces holds the object in turn.
        if (mHeldDevice != nullptr)
        {
            // The member is cleared before Release, so a call back into this object during the
            // release finds no held device.
            TvnDirect3DDevice7* device = mHeldDevice;
            mHeldDevice = nullptr;
            device->Release();
        }
        if (mPrimary != nullptr)
        {
            TvnDirectDrawSurface7* primary = mPrimary;
            mPrimary = nullptr;
            primary->Release();
        }
    }
    InternalRelease();
    return count;
}

void TvnDirect3D7::GetVRAMTextRAM(DWORD* vram, DWORD* textureRam)
{
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    // Megabytes shifted by 20 give bytes. For example, 2048 MB gives 0x80000000, 8192 MB exceeds
    // 32 bits and reports 0xFFFFFFFF, and no current GPU reports 0.
    const uint64_t bytes = gpu != nullptr ? uint64_t(gpu->vramMegabytes) << 20 : 0;
    const DWORD value = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(bytes);
    if (vram != nullptr)
        *vram = value;
    if (textureRam != nullptr)
        *textureRam = value;
}

void TvnDirect3D7::AddClipper(TvnDirectDrawClipper* clipper)
{
    if (clipper == nullptr)
        return;
    clipper->AddRef();
    // Newest clipper first. Duplicates are not checked, so each insert is one entry and one
    // reference.
    mClippers.insert(mClippers.begin(), clipper);
}

TvnDirect3DDevice7* TvnDirect3D7::GetSurfaceDevice()
{
    if (mFirstDevice == nullptr)
    {
        // Made only while there is no first device. A failed Create leaves both pointers null, so
        // the next call tries again. A device that exists is returned without making another.
        mFirstDevice = TvnDirect3DDevice7::Create(*this, IID_IDirect3DHALDevice);
        mHeldDevice = mFirstDevice;
        // DirectDraw programs lock and blit before (or without) a Direct3D device: the 3D device comes first.
        if (mFirstDevice != nullptr)
            mFirstDevice->PrepareForSurfaces(mWindow, mFullScreen);
    }
    return mFirstDevice;
}

void TvnDirect3D7::DeviceIsBeingDestroyed(TvnDirect3DDevice7* device)
{
    // Only the pointers naming this device are cleared. After the first device dies,
    // GetSurfaceDevice makes a new one.
    if (mFirstDevice == device)
        mFirstDevice = nullptr;
    if (mHeldDevice == device)
        mHeldDevice = nullptr;
}

HRESULT TvnDirect3D7::EnumZBufferFormats(REFCLSID, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context)
{
    if (callback == nullptr)
        return DDERR_INVALIDPARAMS;
    // A fixed list, reported in this order: D16, D32, then D24X8. The device GUID is not
    // consulted.
    for (const TVNXD3DFORMAT format :
         {TVNXD3DFORMAT(D3DFMT_D16), TVNXD3DFORMAT(D3DFMT_D32), TVNXD3DFORMAT(D3DFMT_D24X8)})
    {
        DDS_PIXELFORMAT record{};
        TvnSurfaceFormatToDDPixelFormat(format, record);
        DDPIXELFORMAT pixelFormat;
        // The DirectDraw record is copied byte for byte into the DDPIXELFORMAT the callback
        // receives.
        std::memcpy(&pixelFormat, &record, sizeof(record));
        if (callback(&pixelFormat, context) == D3DENUMRET_CANCEL)
            break;
    }
    return D3D_OK;
}

HRESULT TvnDirect3D7::CreateDevice(REFCLSID deviceGuid, IDirectDrawSurface7* face, IDirect3DDevice7** out)
{
    if (face == nullptr || out == nullptr)
        return DDERR_INVALIDPARAMS;
    // Only the HAL and TnL HAL GUIDs make devices; any other GUID gets DDERR_CURRENTLYNOTAVAIL
    // before the surface is looked at.
    if (deviceGuid != IID_IDirect3DHALDevice && deviceGuid != IID_IDirect3DTnLHalDevice)
        return DDERR_CURRENTLYNOTAVAIL;
    TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::FromInterface(face);
    if (surface == nullptr || !TvnDirectDrawSurface7::IsRenderTargetCapable(*surface))
        return DDERR_INVALIDPARAMS;
    // The device the surfaces were made on becomes the caller's; later calls make devices of their own.
    TvnDirect3DDevice7* device = mHeldDevice;
    // Hand-over happens only when the surface was made on the held device's core. Clearing
    // mHeldDevice moves the object's reference to the caller, so Release of this object no longer
    // releases it.
    if (device != nullptr && &device->GetCore() == &surface->GetDevice())
        mHeldDevice = nullptr;
    else
        device = TvnDirect3DDevice7::Create(*this, deviceGuid);
    if (device == nullptr)
        return E_OUTOFMEMORY;
    // The device goes to the caller even when InitializeDevice fails. mFirstDevice is set only if
    // no device was first before.
    const HRESULT result = device->InitializeDevice(mPrimary, surface, mWindow, mFullScreen);
    *out = device;
    if (mFirstDevice == nullptr)
        mFirstDevice = device;
    return result;
}

HRESULT TvnDirect3D7::CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD flags)
{
    if (desc == nullptr || out == nullptr || flags != 0 || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC))
        return DDERR_INVALIDPARAMS;
    // Only a device handed out by CreateDevice (and still alive) makes buffers.
    if (mFirstDevice == nullptr || mHeldDevice != nullptr)
        return DDERR_INVALIDPARAMS;
    // The product is taken in 64 bits. For example, 0x80000000 vertices of 4 bytes give 2^33 and
    // are rejected, as is a zero count or an FVF of size 0.
    const uint64_t size = uint64_t(desc->dwNumVertices) * CalcVertexSize(desc->dwFVF);
    if (size == 0 || size > 0xFFFFFFFFull)
        return DDERR_INVALIDPARAMS;
    // The buffer is made on the first device's core whichever device the caller draws with. *out
    // receives the result, null included.
    TvnDirect3DVertexBuffer7* buffer =
        TvnDirect3DVertexBuffer7::Create(mFirstDevice->GetCore(), uint32_t(size), *desc);
    *out = buffer;
    return buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}
