#pragma once

// Techniques and passes: validation, BeginPass, CommitChanges and EndPass, the pass's working copies of
// material and lights, and the map of parameters that a technique uses.

#include "TvnD3DXHandle.h"

#include <map>

class TvnFXState;
class TvnFXShaderState;

class TvnD3DXPASS : public TvnD3DXHANDLE
{
  public:
    static constexpr UINT kLightCount = 128;

    TvnD3DXPASS(TvnD3DXEffect* effect, uint32_t entry, TvnD3DXTECHNIQUE* technique, UINT index);
    ~TvnD3DXPASS() override;

    const char* GetName() const override { return mName; }
    HRESULT GetPassDesc(D3DXPASS_DESC* desc) override;

    // Reads name, annotations and state assignments; size receives the entry's byte length.
    bool ParseEntry(uint32_t& size);
    HRESULT ValidatePass();
    // Every state applied (BeginPass) or committed, then cleaned, then the material when it changed.
    HRESULT Run(bool commit);

    TvnD3DXTECHNIQUE* GetTechnique() const { return mTechnique; }
    UINT GetIndex() const { return mIndex; }
    const std::vector<std::unique_ptr<TvnFXState>>& GetStates() const { return mStates; }
    TvnFXShaderState* GetVertexShaderState() const { return mVertexShaderState; }
    TvnFXShaderState* GetPixelShaderState() const { return mPixelShaderState; }

    D3DMATERIAL9 mMaterial{};
    bool mMaterialChanged = false;
    // The light working copies, made only for a pass that has light states.
    struct Lights
    {
        D3DLIGHT9 light[kLightCount]{};
        bool changed[kLightCount]{};
    };
    std::unique_ptr<Lights> mLights;

  private:
    const char* mName = nullptr;
    TvnD3DXTECHNIQUE* mTechnique;
    UINT mIndex;
    TvnFXShaderState* mVertexShaderState = nullptr;
    TvnFXShaderState* mPixelShaderState = nullptr;
    std::vector<std::unique_ptr<TvnFXState>> mStates;
};

class TvnD3DXTECHNIQUE : public TvnD3DXHANDLE
{
  public:
    TvnD3DXTECHNIQUE(TvnD3DXEffect* effect, uint32_t entry);
    ~TvnD3DXTECHNIQUE() override;

    TvnD3DXTECHNIQUE* AsTechnique() override { return this; }
    const char* GetName() const override { return mName; }
    HRESULT GetTechniqueDesc(D3DXTECHNIQUE_DESC* desc) override;
    TvnD3DXPASS* GetPass(UINT index) override;
    HRESULT ValidateTechnique() override;

    bool ParseEntry();
    HRESULT BeginPass(UINT index);
    HRESULT CommitChanges();
    HRESULT EndPass();
    void IdentifyUsedParams();
    BOOL IsParameterUsed(TvnD3DXHANDLE* handle);
    // Marks a parameter used by this technique; false when it was marked already.
    bool MarkUsed(TvnD3DXPARAMETER* parameter)
    {
        uint32_t& flag = mUsed[parameter];
        const bool first = flag == 0;
        flag = 1;
        return first;
    }

    UINT GetPassCount() const { return UINT(mPasses.size()); }
    TvnD3DXPASS* GetCurrentPass() const { return mCurrentPass; }

  private:
    const char* mName = nullptr;
    TvnD3DXPASS* mCurrentPass = nullptr;
    std::vector<std::unique_ptr<TvnD3DXPASS>> mPasses;
    std::map<TvnD3DXPARAMETER*, uint32_t> mUsed;
};
