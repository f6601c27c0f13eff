/*
 * Implements the IDirect3DSurface8 methods on top of the shared surface. Create builds the
 * surface, takes its first reference, sets up storage with InitSurface and then fills in the
 * storage size in the stored description. LockRect turns a RECT into the base's box and forwards
 * to Lock. GetDesc hands out a copy of the stored description with the two highest usage bits
 * cleared.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DSurface8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

TvnDirect3DSurface8::TvnDirect3DSurface8(TvnDirect3DDevice& device, const D3DSURFACE_DESC8& desc,
                                         unsigned subresource, TvnDirect3DTexture* texture,
                                         TvnDirect3DSwapChain* swapChain, TvnObjectUsage usage)
    : TvnDirect3DSurface(device, subresource, desc.Usage, texture, swapChain, usage), mDesc(desc)
{
}

TvnDirect3DSurface8* TvnDirect3DSurface8::Create(TvnDirect3DDevice& device, const D3DSURFACE_DESC8& desc,
                                                 unsigned subresource, TvnDirect3DTexture* texture,
                                                 TvnDirect3DSwapChain* swapChain, TvnObjectUsage usage,
                                                 bool imageSurface)
{
    // The constructor copies `desc`; Create then adjusts the copy's Size.
    auto* surface = new TvnDirect3DSurface8(device, desc, subresource, texture, swapChain, usage);
    // The reference is taken through the shared surface's count, so the caller receives the
    // surface holding one reference.
    surface->TvnDirect3DSurface::AddRef();
    // The scratch flag is set before InitSurface builds the storage.
    if (imageSurface)
        surface->SetSystemMemoryAsScratch(true);
    surface->InitSurface(desc.Width, desc.Height, 1, 0, TVNXD3DFORMAT(desc.Format), desc.Pool,
                         desc.MultiSampleType, 0);
    // Size comes from the storage that InitSurface just created, so it is read only after that
    // call.
    surface->mDesc.Size = UINT(surface->GetSurfaceStorageSize());
    return surface;
}

HRESULT TvnDirect3DSurface8::QueryInterface(REFIID riid, void** out)
{
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3DSurface8::GetDevice(IDirect3DDevice8** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // The ownership guard is held for the rest of the call. A null device interface is returned as
    // null with D3D_OK.
    TvnThreadOwnership ownership(mDevice);
    IDirect3DDevice8* interface = TvnDirect3DDevice8::InterfaceOf(mDevice);
    if (interface != nullptr)
        interface->AddRef();
    *device = interface;
    return D3D_OK;
}

HRESULT TvnDirect3DSurface8::GetDesc(D3DSURFACE_DESC8* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    // Only the copy handed out is masked; mDesc keeps all its usage bits.
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}

HRESULT TvnDirect3DSurface8::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (locked == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(mDevice);
    _TVNXLOCKED_BOX box{};
    HRESULT result;
    if (rect != nullptr)
    {
        // Negative origins and inverted rectangles are rejected. A zero-width or zero-height
        // rectangle passes.
        if (rect->left < 0 || rect->top < 0 || rect->right < rect->left || rect->bottom < rect->top)
            return D3DERR_INVALIDCALL;
        // The rectangle becomes a single-slice box with front 0 and back 1.
        const _TVNXBOX region{UINT(rect->left), UINT(rect->top), UINT(rect->right), UINT(rect->bottom), 0, 1};
        result = Lock(&box, &region, flags);
    }
    else
        result = Lock(&box, nullptr, flags);
    // Pitch and pBits are copied whatever Lock returned; `box` starts zeroed.
    locked->Pitch = box.RowPitch;
    locked->pBits = box.pBits;
    return result;
}

HRESULT TvnDirect3DSurface8::UnlockRect()
{
    TvnThreadOwnership ownership(mDevice);
    return Unlock();
}
