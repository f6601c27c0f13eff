#pragma once

// Parameter blocks: Set calls recorded while the effect records, replayed in order later.

#include "TvnD3DXHandle.h"

class TvnD3DXEffect;

class TvnPBStateObject
{
  public:
    virtual ~TvnPBStateObject() = default;
    virtual HRESULT Apply(TvnD3DXEffect* effect) = 0;
};

class TvnD3DXPARAMETERBLOCK : public TvnD3DXHANDLE
{
  public:
    TvnD3DXPARAMETERBLOCK(TvnD3DXEffect* effect);
    ~TvnD3DXPARAMETERBLOCK() override;

    TvnD3DXPARAMETERBLOCK* AsParamBlock() override { return this; }

    HRESULT PBSetBool(D3DXHANDLE handle, BOOL value);
    HRESULT PBSetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture);
    // Every other setter records nothing.
    HRESULT PBSetOther() { return D3DERR_INVALIDCALL; }

    HRESULT Apply();
    size_t GetEntryCount() const { return mEntries.size(); }

  private:
    std::vector<std::unique_ptr<TvnPBStateObject>> mEntries;
};
