/*
 * Creates the Direct3D 7 vertex buffer and maps its lock, unlock and description calls onto the
 * shared buffer, turning the shared buffer's pointer and bool results into HRESULTs.
 */
#include "Direct3D/Legacy/D3D7/TvnDirect3DVertexBuffer7.h"

TvnDirect3DVertexBuffer7* TvnDirect3DVertexBuffer7::Create(TvnDirect3DDevice& device, uint32_t size,
                                                           const D3DVERTEXBUFFERDESC& desc)
{
    // The caller's reference is taken before the storage check, so a buffer with no storage is let
    // go through the same release path as any other.
    auto* buffer = new TvnDirect3DVertexBuffer7(device, size, desc);
    buffer->ExternalAddRef();
    if (buffer->GetBuffer() == nullptr)
    {
        buffer->ExternalRelease();
        return nullptr;
    }
    return buffer;
}

HRESULT TvnDirect3DVertexBuffer7::Lock(DWORD flags, void** data, DWORD* size)
{
    if (data == nullptr)
        return DDERR_INVALIDPARAMS;
    *data = LockBuffer(0, 0, flags);
    if (size != nullptr)
        *size = DWORD(GetSize());
    return *data != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DVertexBuffer7::Unlock()
{
    return UnlockBuffer() ? D3D_OK : D3DERR_VERTEXBUFFERUNLOCKFAILED;
}

HRESULT TvnDirect3DVertexBuffer7::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc)
{
    if (desc == nullptr)
        return DDERR_INVALIDPARAMS;
    *desc = mDesc;
    return D3D_OK;
}
