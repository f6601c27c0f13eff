/*
 * Creates zero-filled byte blocks, resizes them, and exposes them through the ID3DXBuffer
 * interface, whose counting and queries go to the shared base.
 */
#include "TvnDirect3DXBuffer.h"

#include <cstring>

TvnDirect3DXBuffer::TvnDirect3DXBuffer(size_t size)
{
    mData.SetSize(size);
    if (size > 0)
        std::memset(mData.GetMutableData(), 0, mData.GetSize());
}

bool TvnDirect3DXBuffer::SetBufferSize(size_t size)
{
    const size_t old = mData.GetSize();
    if (!mData.SetSize(size))
        return false;
    // Only the added tail is zeroed, so growing from 8 to 12 bytes clears bytes 8 to 11 and keeps
    // the rest.
    if (size > old)
        std::memset(mData.GetMutableData(old), 0, size - old);
    return true;
}

HRESULT STDMETHODCALLTYPE TvnDirect3DXBuffer9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<ID3DXBuffer*>(this);
    ExternalAddRef();
    return S_OK;
}

extern "C" HRESULT WINAPI Transvane_D3DXCreateBuffer_9(DWORD NumBytes, ID3DXBuffer** ppBuffer)
{
    if (ppBuffer == nullptr)
        return E_OUTOFMEMORY;
    auto* buffer = new TvnDirect3DXBuffer9(NumBytes);
    // The caller owns the reference taken here and must release it.
    buffer->AddRef();
    *ppBuffer = buffer;
    return S_OK;
}
