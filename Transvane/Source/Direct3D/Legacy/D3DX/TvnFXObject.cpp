/*
 * Implements the value holders for string, texture, sampler and shader parameters. Each overrides
 * only the calls that fit its kind and leaves the rest to the base class's failing defaults.
 */
#include "TvnFXObject.h"

#include "TvnFXShaderBlob.h"

#include <cstring>

// Null text gives no string whatever the length; otherwise length bytes are copied, NULs included.
TvnFXString::TvnFXString(const char* text, size_t length)
{
    if (text != nullptr)
    {
        mText.assign(text, length);
        mHasText = true;
    }
}

HRESULT TvnFXString::SetValue(const void* data, UINT bytes)
{
    // Clears before failing, so a later GetValue fails as well.
    if (data == nullptr)
    {
        mText.clear();
        mHasText = false;
        return D3DERR_INVALIDCALL;
    }
    const char* text = static_cast<const char*>(data);
    // 0xFFFFFFFF reads up to the first NUL; any other count reads at most that many bytes and
    // stops early at a NUL, so "abc" with count 2 stores "ab".
    mText = bytes == 0xFFFFFFFF ? std::string(text) : std::string(text, strnlen(text, bytes));
    mHasText = true;
    return S_OK;
}

// Copies the text with its NUL for 0xFFFFFFFF; a count equal to the text's length gets the text alone, so
// that never more than the given count is written.
HRESULT TvnFXString::GetValue(void* data, UINT bytes)
{
    if (data == nullptr || !mHasText || (bytes != 0xFFFFFFFF && bytes != mText.size()))
        return D3DERR_INVALIDCALL;
    const size_t count = bytes == 0xFFFFFFFF ? mText.size() + 1 : mText.size();
    std::memcpy(data, mText.c_str(), count);
    return S_OK;
}

TvnFXTexture::~TvnFXTexture()
{
    if (mTexture != nullptr)
        mTexture->Release();
}

// The new texture is referenced before the old one is released, so setting the texture already
// held does not free it.
HRESULT TvnFXTexture::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (texture != nullptr)
        texture->AddRef();
    if (mTexture != nullptr)
        mTexture->Release();
    mTexture = texture;
    return S_OK;
}

HRESULT TvnFXTexture::GetTexture(IDirect3DBaseTexture9** out)
{
    // The caller gets the held pointer without an added reference, or null if none is held.
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = mTexture;
    return S_OK;
}

// The data holds a texture pointer's bytes; the byte count is ignored.
HRESULT TvnFXTexture::SetValue(const void* data, UINT)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    IDirect3DBaseTexture9* texture;
    std::memcpy(&texture, data, sizeof(texture));
    return SetTexture(texture);
}

HRESULT TvnFXTexture::GetValue(void* data, UINT)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, &mTexture, sizeof(mTexture));
    return S_OK;
}

void TvnFXSampler::IdentifyUsedParams(TvnD3DXTECHNIQUE* technique)
{
    for (auto& state : mStates)
        state->IdentifyUsedParams(technique);
}

TvnFXShader::TvnFXShader(const uint8_t* data, size_t size)
{
    if (data != nullptr)
        mCode.assign(data, data + size);
}

HRESULT TvnFXShader::GetPixelShader(IDirect3DPixelShader9** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = mBlob != nullptr ? mBlob->GetPixelShader() : nullptr;
    // Without a blob the output is nulled and the call fails.
    return mBlob != nullptr ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnFXShader::GetVertexShader(IDirect3DVertexShader9** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = mBlob != nullptr ? mBlob->GetVertexShader() : nullptr;
    return mBlob != nullptr ? S_OK : D3DERR_INVALIDCALL;
}
