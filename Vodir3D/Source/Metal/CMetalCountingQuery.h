#pragma once

#include "Device/Vodir3DQuery.h"

#include <cstdint>
#include <memory>

class CMetalDevice;

// An occlusion query (types 8 and 9 count nothing and never become ready). While it is active every draw writes
// its visibility result into a fresh slot of the command queue's visibility buffer; the slots from firstSlot up
// to endSlot (exclusive) belong to it and their counters are summed into `total` as their command buffers
// complete.
class CMetalCountingQuery : public Vodir3DQuery
{
  public:
    CMetalCountingQuery(CMetalDevice& device, Vodir3D::QueryType type);
    ~CMetalCountingQuery() override;

    void Begin() override;
    void End(const std::shared_ptr<Vodir3DAsyncQueryData>& target) override;
    uint32_t GetDataSize() override { return 8; }
    uint32_t GetData(void* out, unsigned long size, uint32_t flags) override;
    void BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>& target) override;

    // Called by the command queue once every slot of the query has been summed.
    virtual void SetDataReady();

    uint64_t firstSlot = ~uint64_t(0);
    uint64_t endSlot = ~uint64_t(0);
    uint64_t total = 0;
    bool ready = false;

  private:
    bool IsOcclusion() const { return uint32_t(GetType()) == 2; }

    CMetalDevice* mDevice;
    std::shared_ptr<Vodir3DAsyncQueryData> mAsyncTarget;
};
