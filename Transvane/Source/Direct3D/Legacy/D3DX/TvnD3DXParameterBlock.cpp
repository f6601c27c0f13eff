/*
 * Records effect parameter sets as small state objects and replays them later against the block's
 * effect. Each PBSet call appends one object to the block's list and returns S_OK without touching
 * the effect. Apply walks the list in recording order and calls each object's Apply with the
 * effect the block was built with. Texture entries keep their texture referenced for as long as
 * the block lives.
 */
#include "TvnD3DXParameterBlock.h"

#include "TvnD3DXBaseEffect.h"
#include "TvnD3DXEffect.h"

namespace
{

class TvnPBStateObject_Bool : public TvnPBStateObject
{
  public:
    TvnPBStateObject_Bool(D3DXHANDLE handle, BOOL value) : mHandle(handle), mValue(value) {}
    HRESULT Apply(TvnD3DXEffect* effect) override
    {
        return effect != nullptr ? effect->SetBool(mHandle, mValue) : D3DERR_INVALIDCALL;
    }

  private:
    D3DXHANDLE mHandle;
    BOOL mValue;
};

// Holds a reference on its texture so that a replay never reaches a freed texture.
class TvnPBStateObject_Texture : public TvnPBStateObject
{
  public:
    TvnPBStateObject_Texture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) : mHandle(handle), mTexture(texture)
    {
        if (mTexture != nullptr)
            mTexture->AddRef();
    }
    ~TvnPBStateObject_Texture() override
    {
        if (mTexture != nullptr)
            mTexture->Release();
    }
    HRESULT Apply(TvnD3DXEffect* effect) override
    {
        return effect != nullptr ? effect->SetTexture(mHandle, mTexture) : D3DERR_INVALIDCALL;
    }

  private:
    D3DXHANDLE mHandle;
    IDirect3DBaseTexture9* mTexture;
};

} // namespace

TvnD3DXPARAMETERBLOCK::TvnD3DXPARAMETERBLOCK(TvnD3DXEffect* effect) : TvnD3DXHANDLE(effect, 0) {}

TvnD3DXPARAMETERBLOCK::~TvnD3DXPARAMETERBLOCK() = default;

HRESULT TvnD3DXPARAMETERBLOCK::PBSetBool(D3DXHANDLE handle, BOOL value)
{
    mEntries.push_back(std::make_unique<TvnPBStateObject_Bool>(handle, value));
    return S_OK;
}

HRESULT TvnD3DXPARAMETERBLOCK::PBSetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture)
{
    mEntries.push_back(std::make_unique<TvnPBStateObject_Texture>(handle, texture));
    return S_OK;
}

// Replay stops at the first failing entry and returns its code, so later entries are not applied.
// An empty block returns S_OK. With three entries where the second fails, only the first two reach
// the effect.
HRESULT TvnD3DXPARAMETERBLOCK::Apply()
{
    HRESULT result = S_OK;
    for (const auto& entry : mEntries)
    {
        result = entry->Apply(mEffect);
        if (FAILED(result))
            return result;
    }
    return result;
}
