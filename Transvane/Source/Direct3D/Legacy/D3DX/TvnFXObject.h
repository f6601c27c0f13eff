#pragma once

// The values of object-class parameters, one per element: strings, textures, samplers and shaders.

#include "TvnFXState.h"

#include <d3dx9effect.h>

#include <memory>
#include <string>
#include <vector>

class TvnFXObject
{
  public:
    virtual ~TvnFXObject() = default;

    virtual HRESULT SetValue(const void*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetValue(void*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetTexture(IDirect3DBaseTexture9*) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetTexture(IDirect3DBaseTexture9**) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9**) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9**) { return D3DERR_INVALIDCALL; }
    virtual void IdentifyUsedParams(TvnD3DXTECHNIQUE*) {}
};

class TvnFXString : public TvnFXObject
{
  public:
    // text null: no string.
    TvnFXString(const char* text, size_t length);

    HRESULT SetValue(const void* data, UINT bytes) override;
    HRESULT GetValue(void* data, UINT bytes) override;
    const char* GetText() const { return mHasText ? mText.c_str() : nullptr; }

  private:
    std::string mText;
    bool mHasText = false;
};

class TvnFXTexture : public TvnFXObject
{
  public:
    ~TvnFXTexture() override;

    HRESULT SetValue(const void* data, UINT bytes) override;
    HRESULT GetValue(void* data, UINT bytes) override;
    HRESULT SetTexture(IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(IDirect3DBaseTexture9** out) override;

  private:
    IDirect3DBaseTexture9* mTexture = nullptr;
};

class TvnFXSampler : public TvnFXObject
{
  public:
    void IdentifyUsedParams(TvnD3DXTECHNIQUE* technique) override;

    std::vector<std::unique_ptr<TvnFXSamplerStageState>> mStates;
};

// A shader parameter's bytecode, and the blob that a shader state built from it (none until a pass
// references the parameter). The shaders handed out are the blob's, without a reference added.
class TvnFXShader : public TvnFXObject
{
  public:
    TvnFXShader(const uint8_t* data, size_t size);

    HRESULT GetPixelShader(IDirect3DPixelShader9** out) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** out) override;
    const std::vector<uint8_t>& GetCode() const { return mCode; }
    class TvnFXShaderBlob* GetBlob() const { return mBlob; }
    void SetBlob(class TvnFXShaderBlob* blob) { mBlob = blob; }

  private:
    std::vector<uint8_t> mCode;
    class TvnFXShaderBlob* mBlob = nullptr;
};
