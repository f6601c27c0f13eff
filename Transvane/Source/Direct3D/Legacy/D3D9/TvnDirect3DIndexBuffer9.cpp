/*
 * Implements IDirect3DIndexBuffer9 over the shared index buffer, which holds the storage and does
 * the locking. Create is the only way to build one: it returns one reference, or null when the
 * shared buffer got no storage. Every method here except QueryInterface and GetDesc first takes
 * thread ownership of the core device. GetDesc answers from the description stored at
 * construction.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DIndexBuffer9.h"

#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

// Only D3DFMT_INDEX16 gives 16-bit indices; every other format is treated as 32-bit.
TvnDirect3DIndexBuffer9::TvnDirect3DIndexBuffer9(TvnDirect3DDevice& device, IDirect3DDevice9* device9, UINT length,
                                                   const D3DINDEXBUFFER_DESC& desc)
    : TvnDirect3DIndexBuffer(device, length, desc.Usage,
                             desc.Format == D3DFMT_INDEX16 ? Vodir3D::Index::UInt16 : Vodir3D::Index::UInt32, 1), mDevice9(device9), mDesc(desc)
{
}

TvnDirect3DIndexBuffer9* TvnDirect3DIndexBuffer9::Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                                                           UINT length, const D3DINDEXBUFFER_DESC& desc)
{
    auto* buffer = new TvnDirect3DIndexBuffer9(device, device9, length, desc);
    buffer->AddRef();
    // With no storage, releasing the only reference destroys the object.
    if (buffer->GetBuffer() == nullptr)
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

HRESULT TvnDirect3DIndexBuffer9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // All three identifiers give the same pointer, with one added reference for each successful
    // query.
    if (riid == IID_IDirect3DIndexBuffer9 || riid == IID_IDirect3DResource9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DIndexBuffer9*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnDirect3DIndexBuffer9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(Core());
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = mDevice9;
    if (mDevice9 != nullptr)
        mDevice9->AddRef();
    return D3D_OK;
}

HRESULT TvnDirect3DIndexBuffer9::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD)
{
    TvnThreadOwnership ownership(Core());
    // The flags are ignored, and the shared call takes size before data.
    return TvnD3DPrivateData::SetPrivateData(guid, size, data);
}

void TvnDirect3DIndexBuffer9::PreLoad()
{
    // Only takes ownership; nothing is loaded.
    TvnThreadOwnership ownership(Core());
}

D3DRESOURCETYPE TvnDirect3DIndexBuffer9::GetType()
{
    TvnThreadOwnership ownership(Core());
    return D3DRTYPE_INDEXBUFFER;
}

HRESULT TvnDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    TvnThreadOwnership ownership(Core());
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = LockBuffer(offset, size, flags);
    // On failure, *data is left null.
    return *data != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DIndexBuffer9::Unlock()
{
    TvnThreadOwnership ownership(Core());
    return UnlockBuffer() ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    // The top two bits of Usage are cleared, so a stored 0xC0000008 reads back as 0x00000008.
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}
