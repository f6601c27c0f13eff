#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Core/TvnDirect3DStateBlock.h"

// The Direct3D 9 state block: the version-independent records plus the Direct3D 9-only states, behind
// IDirect3DStateBlock9. Reference counted; its creator holds the first reference.
class TvnDirect3DStateBlock9 final : public TvnDirect3DStateBlock, public IDirect3DStateBlock9
{
  public:
    // A new, idle block with one reference.
    static TvnDirect3DStateBlock9* Create(TvnDirect3DDevice& device, IDirect3DDevice9& device9);

    // Recording setters of the Direct3D 9-only states. Sampler states are recorded for samplers 0-15 only.
    void SetFVF(DWORD fvf);
    void SetPixelShader(IDirect3DPixelShader9* shader);
    void SetVertexShader(IDirect3DVertexShader9* shader);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    void SetScissorRect(const RECT* rect);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    // Both take the device's thread ownership for their whole run.
    HRESULT STDMETHODCALLTYPE Capture() override;
    HRESULT STDMETHODCALLTYPE Apply() override;

  protected:
    IDirect3DDevice9* GetApplyInterface() const override { return &mDevice9; }

  private:
    TvnDirect3DStateBlock9(TvnDirect3DDevice& device, IDirect3DDevice9& device9);
    ~TvnDirect3DStateBlock9() override = default;

    IDirect3DDevice9& mDevice9;
};
