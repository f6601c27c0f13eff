#pragma once

#include "Forward.h"

#include <atomic>
#include <cstdint>

// Statistics of a 3D device, present while they are shown.
class Vodir3DProfiler
{
  public:
    explicit Vodir3DProfiler(Vodir3DDevice* device = nullptr) : mDevice(device) {}
    virtual ~Vodir3DProfiler() = default;

    Vodir3DDevice* GetDevice() const { return mDevice; }

    // Counts one object created on demand while drawing (not preloaded by the warmer).
    void AddCreatedOnDemand() { mCreatedOnDemand.fetch_add(1, std::memory_order_relaxed); }
    // Reads and clears the count, once per statistics update.
    uint32_t TakeCreatedOnDemand() { return mCreatedOnDemand.exchange(0, std::memory_order_relaxed); }

    // Called by the device at the end of every swap.
    virtual void LogFrameEnd() { mFrames.fetch_add(1, std::memory_order_relaxed); }
    uint64_t GetFrameCount() const { return mFrames.load(std::memory_order_relaxed); }

    // Display settings of the statistics, set by the front end from its configuration.
    void SetShowMemoryStats(bool show) { mShowMemoryStats = show; }
    bool GetShowMemoryStats() const { return mShowMemoryStats; }
    void SetCompactDisplay(bool compact) { mCompactDisplay = compact; }
    bool GetCompactDisplay() const { return mCompactDisplay; }
    void SetUpdateFrequency(double seconds) { mUpdateFrequency = seconds; }
    double GetUpdateFrequency() const { return mUpdateFrequency; }

  private:
    Vodir3DDevice* mDevice;
    std::atomic<uint32_t> mCreatedOnDemand{0};
    std::atomic<uint64_t> mFrames{0};
    bool mShowMemoryStats = false;
    bool mCompactDisplay = true;
    double mUpdateFrequency = 0.0;
};
