/*
 * Declares the task that turns a compute pipeline descriptor and a kernel future into Metal
 * pipeline state, and the warmer-backed cache that makes those tasks from keys. The task is at
 * once the future callers receive, a shader dependant that the kernel notifies on destruction, and
 * a background task whose work runs in Execute. The cache stores each key as a blob on a warmer
 * object and rebuilds tasks from those blobs.
 */
#pragma once

#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalFutureShader.h"
#include "Metal/CMetalPipelineCacheBase.h"
#include "NMutex.h"
#include "Threads/CBackgroundTaskBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CMetalComputePipelineCache;
class CMetalComputePipelineKey;
class CMetalDevice;

// A compute pipeline built in the background once its kernel is compiled.
class CMetalComputePipelineTask : public CBackgroundTaskBase,
                                  public CMetalFutureComputePipelineState,
                                  public CMetalFuturePipelineState,
                                  public IMetalShaderDependant
{
  public:
    CMetalComputePipelineTask(CMetalDevice& device, CMetalComputePipelineCache* cache, const NDigest128& id,
                              const MTLComputePipelineDescriptor& descriptor, CMetalFutureShader* kernel, bool async);
    ~CMetalComputePipelineTask() override;

    void EnsureCompleted() override { CompleteImmediately(); }
    MTLComputePipelineState GetMTLComputePipelineState() const override { return mState; }
    const MTLError& GetError() const { return mError; }
    void NotifyFutureShaderDestruction(CMetalFutureShader* shader, bool hasId) override;

  protected:
    void Execute() override;

  private:
    CMetalDevice& mDevice;
    CMetalComputePipelineCache* mCache;
    // Null until Execute creates the state, and null again after a failed creation or destruction.
    MTLStrong<MTLComputePipelineState> mState;
    // Present from construction until Execute has run; Execute returns at once when it is empty.
    std::optional<MTLComputePipelineDescriptor> mDescriptor;
    // Cleared under mMutex by the destructor or by the kernel's destruction notice.
    CMetalFutureShader* mKernelFuture;
    // Receives the error from pipeline state creation.
    MTLError mError;
    // Guards the descriptor, the state and the kernel future across Execute, destruction and the
    // kernel's notice.
    NMutex mMutex{3000};
};

// Compute pipelines by key hash, made through the warmer as objects of class "mtl.cp".
class CMetalComputePipelineCache
    : public CMetalPipelineCacheBase<CMetalComputePipelineKey, CMetalComputePipelineTask>
{
  public:
    static constexpr const char* kClassName = "mtl.cp";

    // The device unregisters it from the warmer before the warmer goes, and destroys it after.
    explicit CMetalComputePipelineCache(CMetalDevice& device);
    ~CMetalComputePipelineCache() override;

    CMetalFutureComputePipelineState* GetPipeline(CMetalComputePipelineKey& key);

    // There is nothing to prepare, so it always reports 0.
    NStatus StatePrepare(Vodir3DWarmerObject&) override { return 0; }

    std::vector<uint8_t> BuildBlob(const CMetalComputePipelineKey& key) const;

  private:
    CMetalComputePipelineTask* CreatePipeline(Vodir3DWarmerObject& object) override;
    std::unique_ptr<Vodir3DWarmerObject> MakeObject(const CMetalComputePipelineKey& key) override;

    CMetalDevice& mDevice;
};
