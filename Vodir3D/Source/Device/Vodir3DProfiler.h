#pragma once

#include "Core/K3DProfilerEventLogging.h"
#include "Core/Vodir3DProfilerItem.h"
#include "Forward.h"
#include "NGeometry.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace K3DProfiler
{
// The figures the profiler window reads: from the strings through the memory rings.
struct PublishedData
{
    static constexpr unsigned kSamples = 60;

    std::string appVersion;
    std::string gpuName;
    std::string apiLabel;
    NSizeT<float> frameBufferSize;
    NSizeT<float> backBufferSize;
    bool warmerActive = false;
    bool cpuStatsValid = false;
    bool gpuUsageValid = false;
    K3DWarmerActivity warmerActivity;
    uint32_t lastPipelineWaits = 0;
    double lastPipelineWaitTime = 0.0;
    double profilerDuration = 0.0;
    double frameEndTime = 0.0;

    // Per-frame rings, each sample stored at i and i + 60 so that the newest 60 read as one run.
    float frameTimes[2 * kSamples] = {};
    float gpuKernel[2 * kSamples] = {};
    float gpuMemory[2 * kSamples] = {};
    float gpuFrameTimes[2 * kSamples] = {};
    float cpuUsage[2 * kSamples] = {};
    float shaderCompilations[2 * kSamples] = {};
    unsigned frameWrite = 0;
    unsigned frameCount = 0;

    float fps[2 * kSamples] = {};
    unsigned fpsWrite = 0;
    unsigned fpsCount = 0;
    float minFPS = 999.0f;
    float maxFPS = 0.0f;
    float sumFPS = 0.0f;

    uint64_t virtualSize[2 * kSamples] = {};
    uint64_t residentSize[2 * kSamples] = {};
    uint64_t maxVirtualSize[2 * kSamples] = {};
    uint64_t thunkMapped[2 * kSamples] = {};
    uint64_t thunkAllocated[2 * kSamples] = {};
    uint64_t thunkAvailable[2 * kSamples] = {};
    unsigned memoryWrite = 0;
    unsigned memoryCount = 0;

    // The newest sample of a ring (0 when there is none), and the first of the newest `count` in time order.
    template <typename T> static T Newest(const T (&ring)[2 * kSamples], unsigned write, unsigned count)
    {
        return count == 0 ? T() : ring[write + kSamples - 1];
    }
    template <typename T> static const T* Run(const T (&ring)[2 * kSamples], unsigned write, unsigned count)
    {
        return &ring[write + kSamples - count];
    }
};
} // namespace K3DProfiler

// Statistics of a 3D device, taken once per presented frame: frame times and rates, CPU and GPU use, shader
// compilations, pipeline waits, the warmer's activity and memory, with the last 60 samples of each series for
// the profiler window, and a frame-time log in CSV form written from a thread of its own.
class Vodir3DProfiler : public K3DProfiler::PublishedData
{
  public:
    static constexpr unsigned kMemoryItems = 8;

    explicit Vodir3DProfiler(Vodir3DDevice* device = nullptr);
    virtual ~Vodir3DProfiler();
    Vodir3DProfiler(const Vodir3DProfiler&) = delete;
    Vodir3DProfiler& operator=(const Vodir3DProfiler&) = delete;

    Vodir3DDevice* GetDevice() const { return mDevice; }

    // The text shown as the build: `version` followed by " {L}". Profilers made afterwards show it.
    static void SetAppVersion(const NString& version);
    static NString GetAppVersion();

    void SetUpdateFrequency(double seconds) { mUpdateFrequency = seconds; }
    double GetUpdateFrequency() const { return mUpdateFrequency; }
    void SetTrackStats(bool track) { mTrackStats = track; }
    bool GetTrackStats() const { return mTrackStats; }
    void SetShowMemoryStats(bool show);
    bool GetShowMemoryStats() const { return mShowMemoryStats; }
    void SetTrackCPUStats(bool track) { mTrackCPUStats = track; }
    bool GetTrackCPUStats() const { return mTrackCPUStats; }
    void SetTrackGPUStats(bool track) { mTrackGPUStats = track; }
    bool GetTrackGPUStats() const { return mTrackGPUStats; }
    void SetCompactDisplay(bool compact) { mCompactMode = compact; }
    bool GetCompactDisplay() const { return mCompactMode; }
    void Set3DAPI(const char* frontEnd);

    // From shader-compile threads.
    void LogShaderCompilation(bool succeeded);
    uint32_t GetShaderCompilations() const { return mShaderCompilations.load(); }
    uint32_t GetFailedShaderCompilations() const { return mFailedShaderCompilations.load(); }
    void AddPipelineWait() { mPipelineWaits.fetch_add(1, std::memory_order_relaxed); }

    // Counts one object created on demand while drawing (not preloaded by the warmer).
    void AddCreatedOnDemand() { mCreatedOnDemand.fetch_add(1, std::memory_order_relaxed); }
    // Reads and clears the count, once per statistics update.
    uint32_t TakeCreatedOnDemand() { return mCreatedOnDemand.exchange(0, std::memory_order_relaxed); }

    // Once per presented frame, on the presenting thread.
    virtual void LogFrameEnd();
    uint64_t GetFrameCount() const { return mFrames.load(std::memory_order_relaxed); }

    // The window's logging switch; the next LogFrameEnd starts or ends the session.
    void SetLoggingEnabled(bool enabled)
    {
        if (enabled != mLoggingEnabled)
            mLoggingChanged = true;
        mLoggingEnabled = enabled;
    }
    bool GetLoggingEnabled() const { return mLoggingEnabled; }
    bool BeginEventLoggingSession(const NFile& file, K3DProfiler::EventFilter filter);
    K3DProfiler::EventLoggingSession* GetSession() const { return mSession.get(); }

    template <typename T> T* CreateItem(const char* name, bool flag)
    {
        auto item = std::make_unique<T>();
        item->Reset();
        item->SetName(name);
        item->userFlag = flag;
        T* raw = item.get();
        mItems.push_back(std::move(item));
        return raw;
    }
    const std::vector<CVodirProfilerItem_Base*>& GetPublishedItems() const { return mPublishedItems; }
    void PublishItem(CVodirProfilerItem_Base* item) { mPublishedItems.push_back(item); }
    CVodirProfilerItem_Base* GetMemoryItem(unsigned index) const
    {
        return index < kMemoryItems ? mMemoryItems[index].load() : nullptr;
    }

  private:
    void UpdateStatistics(double now);
    void UpdateFrameRings(double now);
    void UpdateMemoryRings();

    Vodir3DDevice* mDevice;
    double mUpdateFrequency = 1.0;
    double mMemoryUpdatePeriod = 5.0;
    bool mTrackStats = false;
    bool mShowMemoryStats = false;
    bool mTrackCPUStats = false;
    bool mTrackGPUStats = false;
    bool mCompactMode = false;
    std::atomic<uint32_t> mShaderCompilations{0};
    std::atomic<uint32_t> mFailedShaderCompilations{0};
    std::atomic<uint32_t> mFrameShaderCompilations{0};
    std::atomic<uint32_t> mPipelineWaits{0};
    double mLastFrameTime = 0.0;
    double mLastStatsUpdate = 0.0;
    double mLastMemoryUpdate = 0.0;
    uint64_t mFramesSinceUpdate = 0;
    uint64_t mLastSteadyTime = 0;
    uint64_t mLastCPUClock = 0;
    unsigned mCPUCount;
    bool mLoggingEnabled = false;
    bool mLoggingChanged = false;
    std::unique_ptr<K3DProfiler::EventLoggingSession> mSession;
    std::vector<CVodirProfilerItem_Base*> mPublishedItems;
    std::atomic<CVodirProfilerItem_Base*> mMemoryItems[kMemoryItems] = {};
    std::vector<std::unique_ptr<CVodirProfilerItem_Base>> mItems;
    std::shared_ptr<std::atomic<uint64_t>> mGPUUsage = std::make_shared<std::atomic<uint64_t>>(0);
    std::atomic<uint32_t> mCreatedOnDemand{0};
    std::atomic<uint64_t> mFrames{0};
};
