#pragma once

#include "Device/Vodir3DQuery.h"
#include "NMutex.h"

#include <cstdint>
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
    static void StampTimestamps(uint64_t id);
    void Unregister();

    CMetalDevice* mDevice;
    uint64_t mCommandBufferId = 0;
    double mTimestamp = 0.0; // nanoseconds, guarded by the registry mutex
    std::shared_ptr<Vodir3DAsyncQueryData> mAsyncTarget;

    static std::unordered_map<uint64_t, std::vector<TimestampQueryCallbackData>> sActiveTimestampQueries;
    static NMutex sActiveTimestampQueriesMutex;
};
