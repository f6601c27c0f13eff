#pragma once

#include "NMutex.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <tsl/hopscotch_map.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

// What the render and compute pipeline caches share: pipelines by key hash behind a lock, a memo of the last
// lookup, and the warmer's objects of one class whose natives are the pipelines. A derived cache says how a
// key becomes a warmer object and how an object becomes a pipeline.
template <typename Key, typename Pipeline> class CMetalPipelineCacheBase : public Vodir3DWarmerClient
{
  public:
    void GetRecentObjects(std::unordered_set<NDigest128>& ids) override
    {
        StNMutex lock(mMapMutex);
        for (const auto& entry : mPipelines)
            if (entry.second != nullptr)
                entry.second->AddUsed(ids);
    }

    void NativeCreate(Vodir3DWarmerObject& object) override
    {
        if (Pipeline* pipeline = CreatePipeline(object))
            object.SetNative(pipeline);
    }

    void NativeDestroy(Vodir3DWarmerObject& object) override
    {
        auto* pipeline = static_cast<Pipeline*>(object.GetNative());
        if (pipeline == nullptr)
            return;
        Evict(pipeline);
        delete pipeline;
    }

    // Forgets a pipeline whose shader went away, so that a new shader, even at the same address, gets one.
    void Evict(Pipeline* pipeline)
    {
        StNMutex lock(mMapMutex);
        for (auto it = mPipelines.begin(); it != mPipelines.end();)
            it = it->second == pipeline ? mPipelines.erase(it) : std::next(it);
        if (mMemoPipeline == pipeline)
        {
            mMemoValid = false;
            mMemoPipeline = nullptr;
        }
    }

  protected:
    CMetalPipelineCacheBase(Vodir3DWarmer* warmer, const char* className)
        : Vodir3DWarmerClient(warmer, {NString(className)}), mPipelines(16)
    {
        mPipelines.max_load_factor(0.9f);
    }
    ~CMetalPipelineCacheBase() override = default;

    // The warmer object of a key, its state blob and shader dependencies set.
    virtual std::unique_ptr<Vodir3DWarmerObject> MakeObject(const Key& key) = 0;
    // The pipeline an object describes; null when none can be made.
    virtual Pipeline* CreatePipeline(Vodir3DWarmerObject& object) = 0;

    // The pipeline of a key, made when missing; null when none can be made (the next lookup tries again).
    Pipeline* FindPipeline(Key& key)
    {
        if (!key.IsHashValid())
            key.SetCachedHash(key.CalculateHash());
        const uint64_t hash = key.GetCachedHash();
        {
            StNMutex lock(mMapMutex);
            if (mMemoValid && mMemoHash == hash)
                return mMemoPipeline;
            auto found = mPipelines.find(hash);
            if (found != mPipelines.end() && found->second != nullptr)
            {
                found->second->MarkUsed();
                Memo(hash, found->second);
                return found->second;
            }
        }
        // The warmer may call back into NativeDestroy: the map's lock is not held across it.
        Pipeline* pipeline = FetchPipeline(key);
        if (pipeline == nullptr)
            return nullptr;
        StNMutex lock(mMapMutex);
        mPipelines[hash] = pipeline;
        pipeline->MarkUsed();
        Memo(hash, pipeline);
        return pipeline;
    }

  private:
    Pipeline* FetchPipeline(const Key& key)
    {
        Vodir3DWarmer* warmer = GetWarmer();
        if (warmer == nullptr)
        {
            // No warmer: a pass-through that creates at once.
            auto object = MakeObject(key);
            Pipeline* pipeline = CreatePipeline(*object);
            if (pipeline != nullptr)
                mOwnedPipelines.emplace_back(pipeline);
            return pipeline;
        }
        auto* pipeline = static_cast<Pipeline*>(warmer->AddObject(MakeObject(key)));
        // An object made earlier from a shader since destroyed is replaced by a fresh one.
        if (pipeline != nullptr && pipeline->HasLostShader())
            pipeline = static_cast<Pipeline*>(warmer->StoreNative(MakeObject(key)));
        return pipeline;
    }

    void Memo(uint64_t hash, Pipeline* pipeline)
    {
        mMemoValid = true;
        mMemoHash = hash;
        mMemoPipeline = pipeline;
    }

    NMutex mMapMutex{3000};
    tsl::hopscotch_map<uint64_t, Pipeline*> mPipelines;
    bool mMemoValid = false;
    uint64_t mMemoHash = 0;
    Pipeline* mMemoPipeline = nullptr;
    std::vector<std::unique_ptr<Pipeline>> mOwnedPipelines; // made without a warmer
};
