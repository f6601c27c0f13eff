#pragma once

#include "MTLPipelineState.h"

// What the encoders need of a pipeline state compiled in the background: wait for it, then its Metal state
// (null when compilation failed). The pipeline caches make them.
class CMetalFutureRenderPipelineState
{
  public:
    virtual ~CMetalFutureRenderPipelineState() = default;
    virtual void EnsureCompleted() = 0;
    virtual MTLRenderPipelineState GetMTLRenderPipelineState() const = 0;
};

class CMetalFutureComputePipelineState
{
  public:
    virtual ~CMetalFutureComputePipelineState() = default;
    virtual void EnsureCompleted() = 0;
    virtual MTLComputePipelineState GetMTLComputePipelineState() const = 0;
};
