/*
 * Declares the Direct3D 9 index-buffer object, built only through Create, with reference counting
 * from the shared base; private-data and priority calls other than SetPrivateData always fail.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"

// IDirect3DIndexBuffer9 over the shared index buffer: 16-bit indices for D3DFMT_INDEX16, 32-bit otherwise.
class TvnDirect3DIndexBuffer9 : public TvnDirect3DIndexBuffer, public IDirect3DIndexBuffer9
{
  public:
    // Returns one reference, or null when the buffer has no storage.
    static TvnDirect3DIndexBuffer9* Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9, UINT length,
                                           const D3DINDEXBUFFER_DESC& desc);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    // These four always fail; the two priority calls return the error code cast to DWORD.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return DWORD(D3DERR_INVALIDCALL); }
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  private:
    // The shared base's device, whose thread ownership each locking method takes.
    TvnDirect3DDevice& Core() const { return TvnDirect3DIndexBuffer::GetDevice(); }
    TvnDirect3DIndexBuffer9(TvnDirect3DDevice& device, IDirect3DDevice9* device9, UINT length,
                            const D3DINDEXBUFFER_DESC& desc);

    // Returned by GetDevice with one added reference; may be null.
    IDirect3DDevice9* mDevice9;
    // Stored as given; GetDesc masks its Usage on the way out.
    D3DINDEXBUFFER_DESC mDesc;
};
