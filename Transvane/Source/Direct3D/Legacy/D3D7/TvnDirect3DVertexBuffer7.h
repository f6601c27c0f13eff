/*
 * Declares the Direct3D 7 vertex buffer. COM reference calls go to the shared object's external
 * count, and lock and description calls go to the .cpp. The vertex processing and optimizing
 * methods refuse every call.
 */
#pragma once

#include <d3d.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"

// IDirect3DVertexBuffer7 over the shared vertex buffer, keeping the description it was made with.
class TvnDirect3DVertexBuffer7 final : public TvnDirect3DVertexBuffer, public IDirect3DVertexBuffer7
{
  public:
    // One reference, or null when the buffer cannot be made.
    static TvnDirect3DVertexBuffer7* Create(TvnDirect3DDevice& device, uint32_t size,
                                            const D3DVERTEXBUFFERDESC& desc);
    // Maps the interface back to the object with a static_cast, so it holds only for interfaces
    // this class handed out; null maps to null.
    static TvnDirect3DVertexBuffer7* FromInterface(IDirect3DVertexBuffer7* buffer)
    {
        return buffer != nullptr ? static_cast<TvnDirect3DVertexBuffer7*>(buffer) : nullptr;
    }
    const D3DVERTEXBUFFERDESC& GetDesc() const { return mDesc; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Lock(DWORD flags, void** data, DWORD* size) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    // Fails with DDERR_INVALIDPARAMS whatever the arguments; Optimize and ProcessVerticesStrided
    // do the same.
    HRESULT STDMETHODCALLTYPE ProcessVertices(DWORD, DWORD, DWORD, IDirect3DVertexBuffer7*, DWORD,
                                              IDirect3DDevice7*, DWORD) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) override;
    HRESULT STDMETHODCALLTYPE Optimize(IDirect3DDevice7*, DWORD) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE ProcessVerticesStrided(DWORD, DWORD, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA*, DWORD,
                                                     IDirect3DDevice7*, DWORD) override
    {
        return DDERR_INVALIDPARAMS;
    }

  private:
    // Private, so Create is the only way to make one and each buffer starts with the reference
    // Create takes; the usage passed to the base is 0, not the description's flags.
    TvnDirect3DVertexBuffer7(TvnDirect3DDevice& device, uint32_t size, const D3DVERTEXBUFFERDESC& desc)
        : TvnDirect3DVertexBuffer(device, size, 0, 1), mDesc(desc)
    {
    }

    // Copied at construction and never changed, so GetVertexBufferDesc returns exactly what the
    // creator passed.
    D3DVERTEXBUFFERDESC mDesc;
};
