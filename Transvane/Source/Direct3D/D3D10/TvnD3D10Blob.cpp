/*
 * Gives the compiler blob its COM identity and backs D3DCreateBlob, which hands a fresh byte block
 * to the caller.
 */
#include "Direct3D/D3D10/TvnD3D10Blob.h"

#include <d3dcompiler.h>

#include <exception>

HRESULT TvnD3D10Blob::QueryInterface(REFIID riid, void** ppv)
{
    // IUnknown is answered here through the ID3D10Blob base; any other IID goes to the buffer
    // base's own lookup.
    if (ppv != nullptr && riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3D10Blob*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, ppv);
}

extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob)
{
    if (ppBlob == nullptr)
        return E_FAIL;
    TvnD3D10Blob* blob = nullptr;
    try
    {
        // A throwing allocation becomes E_OUTOFMEMORY with *ppBlob untouched; on success the
        // caller gets one reference.
        blob = new TvnD3D10Blob(Size);
    }
    catch (const std::exception&)
    {
        return E_OUTOFMEMORY;
    }
    blob->AddRef();
    *ppBlob = blob;
    return S_OK;
}
