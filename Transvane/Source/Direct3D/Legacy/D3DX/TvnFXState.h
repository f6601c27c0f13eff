#pragma once

// State assignments of passes and sampler objects: render, texture stage, transform, material, light, shader
// and sampler states. Each applies itself through the effect's state manager, or its device when none is set.

#include "TvnFXLCObject.h"
#include "TvnFXShaderBlob.h"

class TvnD3DXPASS;
class TvnD3DXTECHNIQUE;

class TvnFXState
{
  public:
    // The 4-word assignment: operation number, index, typedef offset, value offset.
    struct SREC
    {
        uint32_t operation;
        uint32_t index;
        uint32_t typedefOffset;
        uint32_t valueOffset;
    };

    // The state object for an assignment of a pass (pass set) or of a sampler block (pass null); null when
    // its typedef or literal lies outside the binary.
    static std::unique_ptr<TvnFXState> Create(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec);
    // A state of a sampler object's block, whatever its operation.
    static std::unique_ptr<class TvnFXSamplerStageState> CreateSamplerStageState(TvnD3DXEffect* effect,
                                                                                 const SREC& rec);

    TvnFXState(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec);
    virtual ~TvnFXState() = default;

    // A resource record from its usage word on; consumed is the distance to the next record.
    virtual bool ParseData(const uint8_t* payload, size_t available, size_t& consumed);
    virtual void IdentifyUsedParams(TvnD3DXTECHNIQUE* technique);
    virtual bool ValidateState() { return true; }
    virtual HRESULT Apply() = 0;
    virtual HRESULT CommitChanges();
    virtual void SetClean();

    uint32_t GetOperation() const { return mOperation; }
    TvnFXLCObject& Expression() { return mExpression; }

  protected:
    // Reads typedef and literal and registers with the effect; false when they lie outside the binary.
    virtual bool Construct();
    bool ReadLiteral(uint32_t words, uint32_t* out) const;
    // The literal word read as an unsigned number into component 0.
    bool StoreLiteralAsFloat();
    // The parameter that a reference value names, or null.
    TvnD3DXPARAMETER* Reference() const;
    // Runs the expression, then reads a referenced parameter into the output components.
    void Evaluate();
    // One 32-bit value: a plain-copy scalar INT parameter, or component 0 truncated.
    DWORD Value();
    // The four components as colour bytes, component 0 lowest.
    DWORD ColorValue();
    float* Out() { return mExpression.File(TvnFXLCObject::kFileFloat); }

    TvnD3DXEffect* mEffect;
    TvnD3DXPASS* mPass;
    uint32_t mOperation;
    uint32_t mIndex;
    uint32_t mTypedefOffset;
    uint32_t mValueOffset;
    D3DXPARAMETER_TYPE mValueType = D3DXPT_VOID;
    D3DXPARAMETER_CLASS mValueClass = D3DXPC_SCALAR;
    uint32_t mValueWidth = 0;
    uint32_t mRows = 0;
    TvnFXLCObject mExpression;
};

class TvnFXRenderState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;

  protected:
    bool Construct() override;

  private:
    bool IsFloatState() const;
    D3DRENDERSTATETYPE mType = D3DRENDERSTATETYPE(0);
    bool mHasType = false;
};

class TvnFXTextureStageState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;

  protected:
    bool Construct() override;

  private:
    D3DTEXTURESTAGESTATETYPE mType = D3DTEXTURESTAGESTATETYPE(0);
};

class TvnFXTransformState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;

  protected:
    bool Construct() override;

  private:
    D3DTRANSFORMSTATETYPE mType = D3DTRANSFORMSTATETYPE(0);
};

class TvnFXMaterialState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;

  protected:
    bool Construct() override;
};

class TvnFXLightState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;

  protected:
    bool Construct() override;
};

// VertexShader and PixelShader assignments: one shader blob, or an array of them chosen by the state's value.
// Applying sets the shader, uploads the bound parameters and runs the preshader; committing re-sends only
// what depends on changed parameters.
class TvnFXShaderState : public TvnFXState
{
  public:
    TvnFXShaderState(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec);
    ~TvnFXShaderState() override;

    bool ParseData(const uint8_t* payload, size_t available, size_t& consumed) override;
    void IdentifyUsedParams(TvnD3DXTECHNIQUE* technique) override;
    HRESULT Apply() override;
    HRESULT CommitChanges() override;
    void SetClean() override;

    HRESULT ApplyConstants();
    HRESULT ApplyConstant(TvnFXShaderBlob::Const* record);
    HRESULT CommitConstants();
    HRESULT CommitConstant(TvnFXShaderBlob::Const* record);

    // The first blob, or null.
    TvnFXShaderBlob* FirstBlob() const { return mBlobs.empty() ? nullptr : mBlobs[0].get(); }
    size_t GetBlobCount() const { return mBlobs.size(); }
    bool HasNoShader() const { return mNoShader; }

  private:
    // The blob that the state's value selects, or null.
    TvnFXShaderBlob* ChooseBlob();
    void AddBlob(const uint8_t* code, size_t size, const char* name, class TvnFXShader* owner);
    HRESULT UploadFloats(UINT first, const float* data, UINT count);
    HRESULT UploadBools(UINT first, const BOOL* data, UINT count);
    HRESULT ApplySamplers(TvnFXShaderBlob::Const* record, bool changedOnly);

    std::vector<std::unique_ptr<TvnFXShaderBlob>> mBlobs;
    bool mNoShader = true;
};

class TvnFXSamplerStageState : public TvnFXState
{
  public:
    static constexpr uint32_t kNoStage = 256;

    using TvnFXState::TvnFXState;
    HRESULT Apply() override;
    // Sets the state of a stage through the given effect (a sampler of the pool is applied by the effect
    // that binds it, which may not be the effect that read it), or its own when none is given.
    HRESULT Apply(DWORD stage, TvnD3DXEffect* via = nullptr);
    HRESULT CommitChanges() override;
    bool Construct() override;

  private:
    D3DSAMPLERSTATETYPE mType = D3DSAMPLERSTATETYPE(0);
    bool mHasType = false;
};

class TvnFXSamplerState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override;
    HRESULT CommitChanges() override;
    void SetClean() override;

  private:
    class TvnFXSampler* GetSampler() const;
    HRESULT ApplyAll(class TvnFXSampler* sampler, bool changedOnly);
};

class TvnFXUnknownState : public TvnFXState
{
  public:
    using TvnFXState::TvnFXState;
    HRESULT Apply() override { return D3DERR_INVALIDCALL; }
    HRESULT CommitChanges() override { return D3DERR_INVALIDCALL; }
    void SetClean() override {}
};
