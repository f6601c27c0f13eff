/*
 * Declares the Direct3D 9 vertex declaration. It joins the shared declaration with
 * IDirect3DVertexDeclaration9 and keeps the Direct3D 9 device pointer and object usage.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

// IDirect3DVertexDeclaration9 over the shared declaration. Usage 1 (made by the application) holds a device
// reference.
class TvnDirect3DVertexDeclaration9 : public TvnDirect3DVertexDeclaration, public IDirect3DVertexDeclaration9
{
  public:
    // One reference.
    static TvnDirect3DVertexDeclaration9* Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                                                 const D3DVERTEXELEMENT9* elements, uint32_t usage);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

  private:
    TvnDirect3DVertexDeclaration9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                                  const D3DVERTEXELEMENT9* elements, uint32_t usage);
    ~TvnDirect3DVertexDeclaration9() override;

    // Returned by GetDevice with a reference added when not null.
    IDirect3DDevice9* mDevice9;
    // When 1, the object holds a reference on the shared device until it is destroyed.
    uint32_t mObjectUsage;
};
