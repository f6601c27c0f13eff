/*
 * Implements the Direct3D 8 vertex and index buffers over the shared buffer classes. Each Create
 * takes the caller's reference and gives it back if the shared buffer got no storage. Lock, unlock
 * and GetDesc turn the shared results into Direct3D 8 codes. GetDevice finds the Direct3D 8 device
 * through the core the buffer was made on.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DBuffer8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"

namespace
{
// Hands the caller a counted device interface; a core that no Direct3D 8 device fronts gives null,
// which still counts as success.
HRESULT HandDevice(TvnDirect3DDevice& device, IDirect3DDevice8** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice8* interface = TvnDirect3DDevice8::InterfaceOf(device);
    if (interface != nullptr)
        interface->AddRef();
    *out = interface;
    return D3D_OK;
}
} // namespace

TvnDirect3DVertexBuffer8::TvnDirect3DVertexBuffer8(TvnDirect3DDevice& device, UINT length,
                                                   const D3DVERTEXBUFFER_DESC8& desc)
    : TvnDirect3DVertexBuffer(device, length, desc.Usage, 1), mDesc(desc)
{
}

TvnDirect3DVertexBuffer8* TvnDirect3DVertexBuffer8::Create(TvnDirect3DDevice& device, UINT length,
                                                           const D3DVERTEXBUFFER_DESC8& desc)
{
    auto* buffer = new TvnDirect3DVertexBuffer8(device, length, desc);
    buffer->ExternalAddRef();
    if (buffer->GetBuffer() == nullptr)
    {
        buffer->ExternalRelease();
        return nullptr;
    }
    return buffer;
}

HRESULT TvnDirect3DVertexBuffer8::GetDevice(IDirect3DDevice8** device)
{
    return HandDevice(mDevice, device);
}

HRESULT TvnDirect3DVertexBuffer8::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = static_cast<BYTE*>(LockBuffer(offset, size, flags));
    // A failed lock leaves *data null and is reported as an invalid call.
    return *data != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DVertexBuffer8::Unlock()
{
    return UnlockBuffer() ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DVertexBuffer8::GetDesc(D3DVERTEXBUFFER_DESC8* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    // The top two usage bits are cleared in the returned copy only, so they never show in the
    // caller's description while the stored one keeps them.
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}

TvnDirect3DIndexBuffer8::TvnDirect3DIndexBuffer8(TvnDirect3DDevice& device, UINT length,
                                                 const D3DINDEXBUFFER_DESC8& desc)
    : TvnDirect3DIndexBuffer(device, length, desc.Usage,
                             desc.Format == D3DFMT_INDEX16 ? Vodir3D::Index::UInt16 : Vodir3D::Index::UInt32,
                             1),
      mDesc(desc)
{
}

TvnDirect3DIndexBuffer8* TvnDirect3DIndexBuffer8::Create(TvnDirect3DDevice& device, UINT length,
                                                         const D3DINDEXBUFFER_DESC8& desc)
{
    auto* buffer = new TvnDirect3DIndexBuffer8(device, length, desc);
    buffer->ExternalAddRef();
    if (buffer->GetBuffer() == nullptr)
    {
        buffer->ExternalRelease();
        return nullptr;
    }
    return buffer;
}

HRESULT TvnDirect3DIndexBuffer8::GetDevice(IDirect3DDevice8** device)
{
    return HandDevice(mDevice, device);
}

HRESULT TvnDirect3DIndexBuffer8::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = static_cast<BYTE*>(LockBuffer(offset, size, flags));
    return *data != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DIndexBuffer8::Unlock()
{
    return UnlockBuffer() ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DIndexBuffer8::GetDesc(D3DINDEXBUFFER_DESC8* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}
