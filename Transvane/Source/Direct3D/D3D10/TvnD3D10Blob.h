/*
 * Declares the blob class that joins the legacy buffer's storage and reference counts to the
 * ID3D10Blob interface.
 */
#pragma once

#include <d3dcommon.h>

#include "Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h"

// The ID3D10Blob of the compiler entry points: a byte block with single-threaded counts.
class TvnD3D10Blob final : public TvnDirect3DXBuffer, public ID3D10Blob
{
  public:
    explicit TvnD3D10Blob(size_t size) : TvnDirect3DXBuffer(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // Both counting calls go to the buffer base's external count, so the blob and its buffer share
    // one lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    // The accessors forward to the buffer base, so ID3D10Blob and the legacy buffer report the
    // same block.
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return TvnDirect3DXBuffer::GetBufferPointer(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return TvnDirect3DXBuffer::GetBufferSize(); }
};
