/*
 * Declares the Direct3D 8 vertex and index buffers, each joining a shared buffer class to its COM
 * interface and keeping the creation description for GetDesc. Reference counting goes to the
 * shared object's external count. The private-data and priority methods refuse every call, and
 * PreLoad does nothing. The constructors are private, so Create is the one way to make a buffer.
 */
#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"

// The IDirect3DVertexBuffer8 and IDirect3DIndexBuffer8 faces of the shared buffers, each keeping the
// description it was made with.
class TvnDirect3DVertexBuffer8 final : public TvnDirect3DVertexBuffer, public IDirect3DVertexBuffer8
{
  public:
    // One reference; the buffer holds a device reference.
    static TvnDirect3DVertexBuffer8* Create(TvnDirect3DDevice& device, UINT length,
                                            const D3DVERTEXBUFFER_DESC8& desc);

    // The interface lookup is entirely the shared object's; nothing is added here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** device) override;
    // Private data is never stored: set, get and free all fail.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    // No priority is kept; both priority calls return the error code cast to DWORD in place of a
    // priority value.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return DWORD(D3DERR_INVALIDCALL); }
    // Nothing is loaded ahead of use.
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC8* desc) override;

  private:
    TvnDirect3DVertexBuffer8(TvnDirect3DDevice& device, UINT length, const D3DVERTEXBUFFER_DESC8& desc);

    // The description as passed to Create, Usage flags included; GetDesc masks only the copy it
    // returns.
    D3DVERTEXBUFFER_DESC8 mDesc;
};

class TvnDirect3DIndexBuffer8 final : public TvnDirect3DIndexBuffer, public IDirect3DIndexBuffer8
{
  public:
    // One reference; 16-bit indices for D3DFMT_INDEX16, 32-bit for any other format.
    static TvnDirect3DIndexBuffer8* Create(TvnDirect3DDevice& device, UINT length,
                                           const D3DINDEXBUFFER_DESC8& desc);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return DWORD(D3DERR_INVALIDCALL); }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC8* desc) override;

  private:
    TvnDirect3DIndexBuffer8(TvnDirect3DDevice& device, UINT length, const D3DINDEXBUFFER_DESC8& desc);

    // Its Format chose the index width in the constructor; GetDesc hands it back unchanged.
    D3DINDEXBUFFER_DESC8 mDesc;
};
