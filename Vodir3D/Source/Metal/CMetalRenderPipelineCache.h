#pragma once

#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalFutureShader.h"
#include "Metal/CMetalPipelineBlob.h"
#include "NMutex.h"
#include "Threads/CBackgroundTaskBase.h"
#include "Warmer/Vodir3DWarmerClient.h"

#include <tsl/hopscotch_map.h>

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
class CMetalRenderPipelineCache : public Vodir3DWarmerClient
{
  public:
    static constexpr const char* kClassName = "mtl.rp";

    // The device unregisters it from the warmer before the warmer goes, and destroys it after.
    explicit CMetalRenderPipelineCache(CMetalDevice& device);
    ~CMetalRenderPipelineCache() override;

    // Null when no pipeline can be made for the key (the next lookup tries again).
    CMetalFutureRenderPipelineState* GetPipeline(CMetalRenderPipelineKey& key);

    void GetRecentObjects(std::unordered_set<NDigest128>& ids) override;
    NStatus StatePrepare(Vodir3DWarmerObject& object) override;
    void NativeCreate(Vodir3DWarmerObject& object) override;
    void NativeDestroy(Vodir3DWarmerObject& object) override;

    // The 'pipe' blob of a key.
    std::vector<uint8_t> BuildBlob(const CMetalRenderPipelineKey& key) const;
    // Forgets a pipeline whose shader went away, so that a new shader, even at the same address, gets its own.
    void Evict(CMetalRenderPipelineTask* pipeline);

  private:
    CMetalRenderPipelineTask* FetchPipeline(const CMetalRenderPipelineKey& key);
    CMetalRenderPipelineTask* CreatePipeline(Vodir3DWarmerObject& object);
    std::unique_ptr<Vodir3DWarmerObject> MakeObject(const CMetalRenderPipelineKey& key);

    NMutex mMapMutex{3000};
    tsl::hopscotch_map<uint64_t, CMetalRenderPipelineTask*> mPipelines;
    CMetalDevice& mDevice;
    bool mMemoValid = false;
    uint64_t mMemoHash = 0;
    CMetalRenderPipelineTask* mMemoPipeline = nullptr;
    std::vector<std::unique_ptr<CMetalRenderPipelineTask>> mOwnedPipelines; // made without a warmer
};
