#pragma once

#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalFutureShader.h"
#include "NMutex.h"
#include "Threads/CBackgroundTaskBase.h"
#include "Warmer/Vodir3DWarmerClient.h"

#include <tsl/hopscotch_map.h>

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
    MTLStrong<MTLComputePipelineState> mState;
    std::optional<MTLComputePipelineDescriptor> mDescriptor;
    CMetalFutureShader* mKernelFuture;
    MTLError mError;
    NMutex mMutex{3000};
};

// Compute pipelines by key hash, made through the warmer as objects of class "mtl.cp".
class CMetalComputePipelineCache : public Vodir3DWarmerClient
{
  public:
    static constexpr const char* kClassName = "mtl.cp";

    // The device unregisters it from the warmer before the warmer goes, and destroys it after.
    explicit CMetalComputePipelineCache(CMetalDevice& device);
    ~CMetalComputePipelineCache() override;

    CMetalFutureComputePipelineState* GetPipeline(CMetalComputePipelineKey& key);

    void GetRecentObjects(std::unordered_set<NDigest128>& ids) override;
    NStatus StatePrepare(Vodir3DWarmerObject&) override { return 0; }
    void NativeCreate(Vodir3DWarmerObject& object) override;
    void NativeDestroy(Vodir3DWarmerObject& object) override;

    std::vector<uint8_t> BuildBlob(const CMetalComputePipelineKey& key) const;
    void Evict(CMetalComputePipelineTask* pipeline);

  private:
    CMetalComputePipelineTask* FetchPipeline(const CMetalComputePipelineKey& key);
    CMetalComputePipelineTask* CreatePipeline(Vodir3DWarmerObject& object);
    std::unique_ptr<Vodir3DWarmerObject> MakeObject(const CMetalComputePipelineKey& key);

    NMutex mMapMutex{3000};
    tsl::hopscotch_map<uint64_t, CMetalComputePipelineTask*> mPipelines;
    CMetalDevice& mDevice;
    bool mMemoValid = false;
    uint64_t mMemoHash = 0;
    CMetalComputePipelineTask* mMemoPipeline = nullptr;
    std::vector<std::unique_ptr<CMetalComputePipelineTask>> mOwnedPipelines; // made without a warmer
};
