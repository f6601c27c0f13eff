#pragma once

#include "Device/Vodir3DStates.h"
#include "MTLStates.h"

class CMetalDevice;
class IMetalRenderCommandEncoder;

// Metal forms of the immutable state objects. Rasterizer and blend states stay descriptions (their values go
// onto the encoder and into the pipeline); depth-stencil and sampler states own Metal objects.
class CMetalRasterizerState : public Vodir3DRasterizerState
{
  public:
    CMetalRasterizerState(CMetalDevice& device, const Vodir3DRasterizerDesc& desc);

    // Winding, fill mode, cull mode and depth bias, in that order.
    void ApplyToEncoder(IMetalRenderCommandEncoder& encoder) const;
};

class CMetalDepthStencilState : public Vodir3DDepthStencilState
{
  public:
    CMetalDepthStencilState(CMetalDevice& device, const Vodir3DDepthStencilDesc& desc);

    MTLDepthStencilState GetMTLDepthStencilState() const { return mState; }
    // The same state with stencil off; null when the description has no stencil.
    MTLDepthStencilState GetMTLDepthStencilStateNoStencil() const { return mStateNoStencil; }

  private:
    MTLStrong<MTLDepthStencilState> mState;
    MTLStrong<MTLDepthStencilState> mStateNoStencil;
};

class CMetalBlendState : public Vodir3DBlendState
{
  public:
    CMetalBlendState(CMetalDevice& device, const Vodir3DBlendDesc& desc);

    // Metal's colour-attachment defaults for all eight targets; for keys without a blend state.
    static const Vodir3DBlendDesc& GetDefaultBlendStateDesc();

  private:
    CMetalDevice& mDevice;
};

class CMetalSamplerState : public Vodir3DSamplerState
{
  public:
    CMetalSamplerState(CMetalDevice& device, const Vodir3DSamplerDesc& desc);

    MTLSamplerState GetMTLSamplerState() const { return mState; }

  private:
    CMetalDevice& mDevice;
    MTLStrong<MTLSamplerState> mState;
};
