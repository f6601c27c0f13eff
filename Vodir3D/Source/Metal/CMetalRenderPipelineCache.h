#pragma once

#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalFutureShader.h"
#include "Metal/CMetalPipelineBlob.h"
#include "Metal/CMetalPipelineCacheBase.h"
#include "NMutex.h"
#include "Threads/CBackgroundTaskBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CMetalDevice;
class CMetalRenderPipelineCache;
class CMetalRenderPipelineKey;

// A render pipeline built in the background from a descriptor once its shader functions are compiled.
class CMetalRenderPipelineTask : public CBackgroundTaskBase,
                                 public CMetalFutureRenderPipelineState,
                                 public CMetalFuturePipelineState,
                                 public IMetalShaderDependant
{
  public:
    CMetalRenderPipelineTask(CMetalDevice& device, CMetalRenderPipelineCache* cache, const NDigest128& id,
                             const MTLRenderPipelineDescriptor& descriptor, CMetalFutureShader* vertex,
                             CMetalFutureShader* fragment, bool async);
    ~CMetalRenderPipelineTask() override;

    void EnsureCompleted() override { CompleteImmediately(); }
    MTLRenderPipelineState GetMTLRenderPipelineState() const override { return mState; }
    const MTLError& GetError() const { return mError; }
    void NotifyFutureShaderDestruction(CMetalFutureShader* shader, bool hasId) override;

  protected:
    void Execute() override;

  private:
    CMetalDevice& mDevice;
    CMetalRenderPipelineCache* mCache;
    MTLStrong<MTLRenderPipelineState> mState;
    std::optional<MTLRenderPipelineDescriptor> mDescriptor;
    CMetalFutureShader* mVertexFuture;
    CMetalFutureShader* mFragmentFuture;
    MTLError mError;
    NMutex mMutex{3000};
};

// Render pipelines by key hash. A missing one goes through the warmer as an object of class "mtl.rp" whose
// 'pipe' blob describes it; stored blobs make the same pipelines again in later runs.
class CMetalRenderPipelineCache
    : public CMetalPipelineCacheBase<CMetalRenderPipelineKey, CMetalRenderPipelineTask>
{
  public:
    static constexpr const char* kClassName = "mtl.rp";

    // The device unregisters it from the warmer before the warmer goes, and destroys it after.
    explicit CMetalRenderPipelineCache(CMetalDevice& device);
    ~CMetalRenderPipelineCache() override;

    // Null when no pipeline can be made for the key (the next lookup tries again).
    CMetalFutureRenderPipelineState* GetPipeline(CMetalRenderPipelineKey& key);

    NStatus StatePrepare(Vodir3DWarmerObject& object) override;

    // The 'pipe' blob of a key.
    std::vector<uint8_t> BuildBlob(const CMetalRenderPipelineKey& key) const;

  private:
    CMetalRenderPipelineTask* CreatePipeline(Vodir3DWarmerObject& object) override;
    std::unique_ptr<Vodir3DWarmerObject> MakeObject(const CMetalRenderPipelineKey& key) override;

    CMetalDevice& mDevice;
};
