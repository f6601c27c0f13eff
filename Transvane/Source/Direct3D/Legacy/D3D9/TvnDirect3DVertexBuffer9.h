/*
 * Declares the Direct3D 9 vertex buffer. It joins the shared vertex buffer with
 * IDirect3DVertexBuffer9, routes reference counting to the external count, keeps the Direct3D 9
 * device pointer and the creation description, and stubs private data and priority.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"

// IDirect3DVertexBuffer9 over the shared vertex buffer, with the description it was created with.
class TvnDirect3DVertexBuffer9 : public TvnDirect3DVertexBuffer, public IDirect3DVertexBuffer9
{
  public:
    // One reference, or null when the 3D device made no buffer.
    static TvnDirect3DVertexBuffer9* Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9, UINT length,
                                            const D3DVERTEXBUFFER_DESC& desc);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    // Reading and freeing private data report success without writing any output, unlike the
    // surface, whose versions fail.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3D_OK; }
    // Priority is fixed at 0.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  private:
    // This reaches the shared device through the base class's GetDevice by qualified name, because
    // plain GetDevice here is the Direct3D 9 override.
    TvnDirect3DDevice& Core() const { return TvnDirect3DVertexBuffer::GetDevice(); }
    TvnDirect3DVertexBuffer9(TvnDirect3DDevice& device, IDirect3DDevice9* device9, UINT length,
                             const D3DVERTEXBUFFER_DESC& desc);

    // The Direct3D 9 device pointer passed to Create; it may be null.
    IDirect3DDevice9* mDevice9;
    D3DVERTEXBUFFER_DESC mDesc;
};
