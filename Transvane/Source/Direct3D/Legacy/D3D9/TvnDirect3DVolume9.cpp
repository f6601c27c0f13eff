/*
 * Implements IDirect3DVolume9 as one level of a volume texture, built on the shared
 * TvnDirect3DSurface code. Create builds the object, takes a reference and sizes the surface from
 * the description's width, height and depth. The description itself is kept for GetDesc. Box
 * locking goes through the surface's Lock and Unlock. Each method that touches the device holds a
 * TvnThreadOwnership on it for the length of the call.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolume9.h"

#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

TvnDirect3DVolume9::TvnDirect3DVolume9(TvnDirect3DDevice& device, const D3DVOLUME_DESC& desc, unsigned index,
                                       TvnDirect3DTexture* container, TvnObjectUsage usage)
    : TvnDirect3DSurface(device, index, desc.Usage, container, nullptr, usage), mDesc(desc)
{
}

TvnDirect3DVolume9* TvnDirect3DVolume9::Create(TvnDirect3DDevice& device, const D3DVOLUME_DESC& desc, unsigned index,
                                               TvnDirect3DTexture* container, TvnObjectUsage usage)
{
    auto* volume = new TvnDirect3DVolume9(device, desc, index, container, usage);
    // The reference is taken before InitSurface runs, and Create adds no other before returning
    // the object.
    volume->AddRef();
    volume->InitSurface(desc.Width, desc.Height, desc.Depth, 0, TVNXD3DFORMAT(desc.Format), desc.Pool, 0, 0);
    return volume;
}

HRESULT TvnDirect3DVolume9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // IUnknown is answered with the IDirect3DVolume9 base; every other interface goes to
    // InternalQueryInterface.
    if (riid == IID_IDirect3DVolume9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DVolume9*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3DVolume9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(mDevice);
    IDirect3DDevice9* interface = mDevice.GetD3D9Interface();
    if (device == nullptr || interface == nullptr)
        return D3DERR_INVALIDCALL;
    interface->AddRef();
    *device = interface;
    return D3D_OK;
}

HRESULT TvnDirect3DVolume9::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD)
{
    TvnThreadOwnership ownership(mDevice);
    return TvnD3DPrivateData::SetPrivateData(guid, size, data);
}

HRESULT TvnDirect3DVolume9::GetDesc(D3DVOLUME_DESC* desc)
{
    TvnThreadOwnership ownership(mDevice);
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    // Only the copy handed out loses the two highest usage bits; the stored mDesc keeps them.
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}

HRESULT TvnDirect3DVolume9::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    // Compressed formats are refused before the surface lock is tried.
    if (TvnFormatIsCompressed(mFormat))
        return D3DERR_INVALIDCALL;
    return Lock(locked, box, flags);
}

HRESULT TvnDirect3DVolume9::UnlockBox()
{
    TvnThreadOwnership ownership(mDevice);
    return Unlock();
}
