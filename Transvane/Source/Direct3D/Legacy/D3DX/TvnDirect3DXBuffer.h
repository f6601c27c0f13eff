#pragma once

// A reference-counted block of bytes handed across the D3DX interface.

#include "COM/CBrixIUnknown.h"

#include <NData.h>
#include <d3dx9core.h>

class TvnDirect3DXBuffer : public CBrixIUnknownST
{
  public:
    // A block of size zero bytes.
    explicit TvnDirect3DXBuffer(size_t size);

    // Grows with zeros or cuts at the end; false when the size is not allowed.
    bool SetBufferSize(size_t size);
    void* GetBufferPointer() { return mData.GetMutableData(); }
    size_t GetBufferSize() const { return mData.GetSize(); }

  private:
    NData mData;
};

class TvnDirect3DXBuffer9 : public ID3DXBuffer, public TvnDirect3DXBuffer
{
  public:
    explicit TvnDirect3DXBuffer9(size_t size) : TvnDirect3DXBuffer(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return TvnDirect3DXBuffer::GetBufferPointer(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(TvnDirect3DXBuffer::GetBufferSize()); }
};
