#pragma once

#include <atomic>
#include <cstdint>

// Statistics of a 3D device, present while they are shown.
class Vodir3DProfiler
{
  public:
    // Counts one object created on demand while drawing (not preloaded by the warmer).
    void AddCreatedOnDemand() { mCreatedOnDemand.fetch_add(1, std::memory_order_relaxed); }
    // Reads and clears the count, once per statistics update.
    uint32_t TakeCreatedOnDemand() { return mCreatedOnDemand.exchange(0, std::memory_order_relaxed); }

  private:
    std::atomic<uint32_t> mCreatedOnDemand{0};
};
