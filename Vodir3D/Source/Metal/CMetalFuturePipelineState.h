#pragma once

#include "MTLPipelineState.h"
#include "NDigest.h"

#include <atomic>
#include <cstdint>
#include <unordered_set>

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

// What the render and compute pipelines built by the caches share: their warmer id, whether a lookup used
// them since the warmer last asked, and whether a shader future they were built from has gone away.
class CMetalFuturePipelineState
{
  public:
    virtual ~CMetalFuturePipelineState() = default;

    const NDigest128& GetID() const { return mID; }
    void MarkUsed() { mUsed.store(true); }
    // Adds the id when used since the last call, and clears the mark.
    void AddUsed(std::unordered_set<NDigest128>& ids)
    {
        if (mUsed.exchange(false))
            ids.insert(mID);
    }
    uint32_t GetLiveShaderFutureCount() const { return mLiveShaderFutures.load(); }
    bool IsShaderGone() const { return mShaderGone.load(); }
    // A shader future it was built from was destroyed: the cache must not hand it out again.
    bool HasLostShader() const { return mLostShader.load(); }

  protected:
    explicit CMetalFuturePipelineState(const NDigest128& id) : mID(id) {}

    std::atomic<uint32_t> mLiveShaderFutures{0};
    std::atomic<bool> mShaderGone{false};
    std::atomic<bool> mLostShader{false};
    NDigest128 mID;
    std::atomic<bool> mUsed{false};
};
