#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"

class TvnDirect3DShaderDeduplicator;

// The IDirect3DVertexShader9 and IDirect3DPixelShader9 facades over the shader objects.
template <typename Shader, typename Interface> class TvnDirect3DShader9T : public Shader, public Interface
{
  public:
    TvnDirect3DShader9T(TvnDirect3DDevice& device, IDirect3DDevice9* device9) : Shader(device), mDevice9(device9) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return this->ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    // The bytecode up to and including its end token; with a buffer, *size must hold at least that many bytes.
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

  private:
    IDirect3DDevice9* mDevice9;
};

using TvnDirect3DVertexShader9 = TvnDirect3DShader9T<TvnDirect3DVertexShader, IDirect3DVertexShader9>;
using TvnDirect3DPixelShader9 = TvnDirect3DShader9T<TvnDirect3DPixelShader, IDirect3DPixelShader9>;

// Shader creation of the Direct3D 9 device: a stream that is not a shader is refused with D3DERR_INVALIDCALL;
// with an enabled deduplicator, bytecode created before for the stage gives the same object (one more
// reference). Only shaders that attached their binary are registered.
HRESULT TvnCreateVertexShader9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                               TvnDirect3DShaderDeduplicator* deduplicator, const DWORD* function,
                               IDirect3DVertexShader9** out);
HRESULT TvnCreatePixelShader9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                              TvnDirect3DShaderDeduplicator* deduplicator, const DWORD* function,
                              IDirect3DPixelShader9** out);
