#pragma once

#include "Device/Vodir3DQuery.h"
#include "NMutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CMetalDevice;

// Event (type 1) and timestamp (type 4) queries answered when the command buffer open at End completes; the
// timestamp is the CPU time at which that completion was observed, shared by every timestamp query ended in
// the same command buffer. Other types answer nothing (type 5: one byte 0).
class CMetalTimeQuery : public Vodir3DQuery
{
  public:
    struct TimestampQueryCallbackData
    {
        CMetalTimeQuery* query;
        std::shared_ptr<Vodir3DAsyncQueryData> target;
    };

    CMetalTimeQuery(CMetalDevice& device, Vodir3D::QueryType type);
    ~CMetalTimeQuery() override;

    void Begin() override {}
    void End(const std::shared_ptr<Vodir3DAsyncQueryData>& target) override;
    uint32_t GetDataSize() override;
    uint32_t GetData(void* out, unsigned long size, uint32_t flags) override;
    void BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>& target) override;

    uint64_t GetCommandBufferId() const { return mCommandBufferId; }
    double GetTimestamp() const;

  private:
    // Ids restart with every command queue: the registry keys them by queue as well.
    struct RegistryKey
    {
        const void* queue;
        uint64_t id;
        bool operator==(const RegistryKey&) const = default;
    };
    struct RegistryKeyHash
    {
        size_t operator()(const RegistryKey& key) const
        {
            return std::hash<const void*>()(key.queue) ^ (std::hash<uint64_t>()(key.id) * 0x9E3779B97F4A7C15ull);
        }
    };

    static void StampTimestamps(RegistryKey key);
    void Unregister();
    class CMetalCommandQueue* GetQueue() const;

    CMetalDevice* mDevice;
    uint64_t mCommandBufferId = 0;
    double mTimestamp = 0.0; // nanoseconds, guarded by the registry mutex
    std::shared_ptr<Vodir3DAsyncQueryData> mAsyncTarget;

    const void* mRegisteredQueue = nullptr;

    static std::unordered_map<RegistryKey, std::vector<TimestampQueryCallbackData>, RegistryKeyHash>
        sActiveTimestampQueries;
    static NMutex sActiveTimestampQueriesMutex;
};
