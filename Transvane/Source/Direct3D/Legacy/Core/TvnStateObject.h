#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnShaderConstantDirtyRangeList.h"

#include <cstdint>
#include <vector>

// One recorded device state of a state block: its key and value. `Capture` reads the value from the device,
// `Apply` sets it again through the device's public interface, so an applied value takes the path of an
// application's own call (validation, thread ownership, recording into another block).
class TvnStateObject
{
  public:
    virtual ~TvnStateObject() = default;
    virtual void Apply(IDirect3DDevice9& device) = 0;
    virtual void Capture(IDirect3DDevice9& device) = 0;
};

// A held COM reference: storing a new object adds a reference to it and drops the one held before.
template <class Interface>
class TvnStateReference
{
  public:
    TvnStateReference() = default;
    TvnStateReference(const TvnStateReference&) = delete;
    TvnStateReference& operator=(const TvnStateReference&) = delete;
    ~TvnStateReference() { Reset(nullptr); }

    void Reset(Interface* object)
    {
        if (object != nullptr)
            object->AddRef();
        if (mObject != nullptr)
            mObject->Release();
        mObject = object;
    }
    // Takes over a reference the caller already holds (from a Get call).
    void Adopt(Interface* object)
    {
        if (mObject != nullptr)
            mObject->Release();
        mObject = object;
    }
    Interface* Get() const { return mObject; }

  private:
    Interface* mObject = nullptr;
};

class LightEnableState final : public TvnStateObject
{
  public:
    explicit LightEnableState(DWORD index) : mIndex(index) {}
    void Apply(IDirect3DDevice9& device) override { device.LightEnable(mIndex, mEnable); }
    void Capture(IDirect3DDevice9& device) override;
    DWORD mIndex;
    BOOL mEnable = FALSE;
};

class SetClipPlaneState final : public TvnStateObject
{
  public:
    explicit SetClipPlaneState(DWORD index) : mIndex(index) {}
    void Apply(IDirect3DDevice9& device) override { device.SetClipPlane(mIndex, mPlane); }
    void Capture(IDirect3DDevice9& device) override { device.GetClipPlane(mIndex, mPlane); }
    DWORD mIndex;
    float mPlane[4] = {};
};

class SetIndicesState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetIndices(mBuffer.Get()); }
    void Capture(IDirect3DDevice9& device) override;
    TvnStateReference<IDirect3DIndexBuffer9> mBuffer;
};

class SetLightState final : public TvnStateObject
{
  public:
    explicit SetLightState(DWORD index) : mIndex(index) {}
    void Apply(IDirect3DDevice9& device) override { device.SetLight(mIndex, &mLight); }
    void Capture(IDirect3DDevice9& device) override { device.GetLight(mIndex, &mLight); }
    DWORD mIndex;
    D3DLIGHT9 mLight{};
};

class SetMaterialState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetMaterial(&mMaterial); }
    void Capture(IDirect3DDevice9& device) override { device.GetMaterial(&mMaterial); }
    D3DMATERIAL9 mMaterial{};
};

class SetRenderStateState final : public TvnStateObject
{
  public:
    explicit SetRenderStateState(D3DRENDERSTATETYPE type) : mType(type) {}
    void Apply(IDirect3DDevice9& device) override { device.SetRenderState(mType, mValue); }
    void Capture(IDirect3DDevice9& device) override { device.GetRenderState(mType, &mValue); }
    D3DRENDERSTATETYPE mType;
    DWORD mValue = 0;
};

class SetStreamSourceState final : public TvnStateObject
{
  public:
    explicit SetStreamSourceState(UINT stream) : mStream(stream) {}
    void Apply(IDirect3DDevice9& device) override { device.SetStreamSource(mStream, mBuffer.Get(), mOffset, mStride); }
    void Capture(IDirect3DDevice9& device) override;
    UINT mStream;
    TvnStateReference<IDirect3DVertexBuffer9> mBuffer;
    UINT mOffset = 0;
    UINT mStride = 0;
};

class SetTextureState final : public TvnStateObject
{
  public:
    explicit SetTextureState(DWORD sampler) : mSampler(sampler) {}
    void Apply(IDirect3DDevice9& device) override { device.SetTexture(mSampler, mTexture.Get()); }
    void Capture(IDirect3DDevice9& device) override;
    DWORD mSampler;
    TvnStateReference<IDirect3DBaseTexture9> mTexture;
};

class SetTextureStageStateState final : public TvnStateObject
{
  public:
    SetTextureStageStateState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) : mStage(stage), mType(type) {}
    void Apply(IDirect3DDevice9& device) override { device.SetTextureStageState(mStage, mType, mValue); }
    void Capture(IDirect3DDevice9& device) override { device.GetTextureStageState(mStage, mType, &mValue); }
    DWORD mStage;
    D3DTEXTURESTAGESTATETYPE mType;
    DWORD mValue = 0;
};

class SetTransformState final : public TvnStateObject
{
  public:
    explicit SetTransformState(D3DTRANSFORMSTATETYPE type) : mType(type) {}
    void Apply(IDirect3DDevice9& device) override { device.SetTransform(mType, &mMatrix); }
    void Capture(IDirect3DDevice9& device) override { device.GetTransform(mType, &mMatrix); }
    D3DTRANSFORMSTATETYPE mType;
    D3DMATRIX mMatrix{};
};

class SetViewportState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetViewport(&mViewport); }
    void Capture(IDirect3DDevice9& device) override { device.GetViewport(&mViewport); }
    D3DVIEWPORT9 mViewport{};
};

class SetScissorRectState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetScissorRect(&mRect); }
    void Capture(IDirect3DDevice9& device) override { device.GetScissorRect(&mRect); }
    RECT mRect{};
};

class SetSamplerStateState final : public TvnStateObject
{
  public:
    SetSamplerStateState(DWORD sampler, D3DSAMPLERSTATETYPE type) : mSampler(sampler), mType(type) {}
    void Apply(IDirect3DDevice9& device) override { device.SetSamplerState(mSampler, mType, mValue); }
    void Capture(IDirect3DDevice9& device) override { device.GetSamplerState(mSampler, mType, &mValue); }
    DWORD mSampler;
    D3DSAMPLERSTATETYPE mType;
    DWORD mValue = 0;
};

class SetFVFState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetFVF(mFVF); }
    void Capture(IDirect3DDevice9& device) override { device.GetFVF(&mFVF); }
    DWORD mFVF = 0;
};

class SetVertexDeclarationState final : public TvnStateObject
{
  public:
    // A record without a declaration leaves the device's declaration as it is.
    void Apply(IDirect3DDevice9& device) override;
    void Capture(IDirect3DDevice9& device) override;
    TvnStateReference<IDirect3DVertexDeclaration9> mDeclaration;
};

class SetVertexShaderState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetVertexShader(mShader.Get()); }
    void Capture(IDirect3DDevice9& device) override;
    TvnStateReference<IDirect3DVertexShader9> mShader;
};

class SetPixelShaderState final : public TvnStateObject
{
  public:
    void Apply(IDirect3DDevice9& device) override { device.SetPixelShader(mShader.Get()); }
    void Capture(IDirect3DDevice9& device) override;
    TvnStateReference<IDirect3DPixelShader9> mShader;
};

// Shader constants of one stage and kind: a copy of every register and the ranges written. Float ranges are
// inclusive; integer and boolean ranges end one past their last register, so two of them one register apart
// merge and are applied with the register between them.
class SetShaderConstantState final : public TvnStateObject
{
  public:
    enum Kind : uint8_t
    {
        kFloat,
        kInteger,
        kBoolean,
        // The same, named after the setters' suffixes.
        kKindF = kFloat,
        kKindI = kInteger,
        kKindB = kBoolean,
    };

    SetShaderConstantState(bool pixel, Kind kind, unsigned registers);
    void Apply(IDirect3DDevice9& device) override;
    void Capture(IDirect3DDevice9& device) override;
    // Copies `count` registers from `start`; the part past the record's registers is dropped.
    void Store(unsigned start, const void* data, unsigned count);

    unsigned GetRegisterCount() const { return mRegisters; }
    const TvnShaderConstantDirtyRangeList& GetRanges() const { return mRanges; }

  private:
    unsigned RegisterSize() const { return mKind == kBoolean ? 4 : 16; }
    bool mPixel;
    Kind mKind;
    unsigned mRegisters;
    std::vector<uint8_t> mData;
    TvnShaderConstantDirtyRangeList mRanges;
};
