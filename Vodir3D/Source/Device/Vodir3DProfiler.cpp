/*
 * Gathers a 3D device's statistics once per presented frame and writes them into the fields and
 * rings inherited from PublishedData, which the profiler window reads. LogFrameEnd drives
 * everything: it first acts on a pending logging switch. Then, when stats are tracked or a session
 * is open, it fills the memory items, refreshes FPS statistics once per update period, appends one
 * sample to every per-frame ring, and appends to the memory rings once per memory period. Every
 * ring sample is written twice, kSamples slots apart, so the newest run can be read without
 * wrapping. Counters fed from other threads are atomics.
 */
#include "Device/Vodir3DProfiler.h"

#include "Core/CVodirGPU.h"
#include "Core/Vodir3DGUIProfilerLayout.h"
#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Log/CVodirLog.h"
#include "Memory/CVodirThunkAllocator.h"
#include "NRunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace
{
// Function-local statics are built on first use, so the shared version text and its lock exist
// whenever SetAppVersion or GetAppVersion first runs.
std::mutex& AppVersionLock()
{
    static std::mutex lock;
    return lock;
}
NString& AppVersion()
{
    static NString version("Unknown");
    return version;
}

// Index i here and in kMemoryDescriptions matches index i of the values array in LogFrameEnd and
// of mMemoryItems, so the three orders must stay in step.
constexpr const char* kMemoryNames[Vodir3DProfiler::kMemoryItems] = {
    "Buffers", "VBO", "PBO", "UBO", "TBO", "DXT", "Tex Total", "Tex Used"};
constexpr const char* kMemoryDescriptions[Vodir3DProfiler::kMemoryItems] = {
    "Sum of storage used for:\n- vertex and index buffers,\n- pixel storage buffers (for packing and "
    "unpacking),\n- "
    "uniform buffers,\n- transform feedback buffers,\n- texture buffers (TBOs),\n- other misc. buffers.",
    "Vertex and index buffers",
    "Pixel storage buffers (for packing and unpacking)",
    "Uniform buffers",
    "Texture buffers",
    "How much texture storage is occupied by compressed textures.\nThis includes all compressed formats: "
    "DXT, RG, "
    "BPTC, PVR, ASTC",
    "All allocated texture storage (including compressed textures).",
    "Texture storage that is actively used (as opposed to just allocated).\nCurrently only accounts for "
    "resources "
    "used for rendering (FBO attachments)."};

// A monotonic nanosecond count; only differences between two calls are used, as the wall-time side
// of the CPU-usage ratio.
uint64_t SteadyNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Process sizes in bytes from the kernel's status file: virtual, resident and peak virtual.
void ReadProcessMemory(uint64_t& virtualSize, uint64_t& residentSize, uint64_t& maxVirtualSize)
{
    // A missing status file or a missing field leaves that size at 0.
    virtualSize = residentSize = maxVirtualSize = 0;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return;
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr)
    {
        unsigned long long kib = 0;
        // Sizes are given in kB: "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
        if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1)
            virtualSize = kib * 1024;
        else if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1)
            residentSize = kib * 1024;
        else if (std::sscanf(line, "VmPeak: %llu kB", &kib) == 1)
            maxVirtualSize = kib * 1024;
    }
    std::fclose(status);
}

// Writing both halves keeps ring[write .. write + kSamples - 1] a full time-ordered run: with
// kSamples 60, writing at 5 sets ring[5] and ring[65], and once write becomes 6, Newest reads
// ring[6 + 59] = ring[65].
template <typename T>
void Store(T (&ring)[2 * K3DProfiler::PublishedData::kSamples], unsigned position, T value)
{
    ring[position] = value;
    ring[position + K3DProfiler::PublishedData::kSamples] = value;
}
} // namespace

// hardware_concurrency may report 0, so the CPU count is at least 1, which keeps the usage
// division defined. The app version is copied now, so later SetAppVersion calls leave this
// profiler's text unchanged.
Vodir3DProfiler::Vodir3DProfiler(Vodir3DDevice* device)
    : mDevice(device), mCPUCount(std::max(1u, std::thread::hardware_concurrency()))
{
    appVersion = GetAppVersion().GetUTF8();
    gpuName = "Unknown";
    if (device != nullptr && !device->GetGPU().displayName.IsEmpty())
        gpuName = device->GetGPU().displayName.GetUTF8();
    apiLabel = "Unknown";
    Vodir3DGUIProfilerLayout::Register();
}

// The body runs before any member is destroyed, so the logging session ends before the items and
// other state go away.
Vodir3DProfiler::~Vodir3DProfiler()
{
    mSession.reset();
}

void Vodir3DProfiler::SetAppVersion(const NString& version)
{
    std::lock_guard<std::mutex> lock(AppVersionLock());
    AppVersion() = NString(std::string(version.GetUTF8()) + " {L}");
}

NString Vodir3DProfiler::GetAppVersion()
{
    std::lock_guard<std::mutex> lock(AppVersionLock());
    return AppVersion();
}

void Vodir3DProfiler::Set3DAPI(const char* frontEnd)
{
    // Builds "<device API> <frontEnd>". A null front end leaves a trailing space, and with no
    // device the API part is "Unknown".
    std::string label = mDevice != nullptr ? mDevice->GetAPIName() : "Unknown";
    label += " ";
    label += frontEnd != nullptr ? frontEnd : "";
    apiLabel = label;
}

void Vodir3DProfiler::LogShaderCompilation(bool succeeded)
{
    // Relaxed ordering is enough because these are independent counters. Successes count both in
    // the total and in the per-frame count, which UpdateFrameRings samples and clears; failures
    // count only in their total.
    if (succeeded)
    {
        mShaderCompilations.fetch_add(1, std::memory_order_relaxed);
        mFrameShaderCompilations.fetch_add(1, std::memory_order_relaxed);
    }
    else
        mFailedShaderCompilations.fetch_add(1, std::memory_order_relaxed);
}

void Vodir3DProfiler::SetShowMemoryStats(bool show)
{
    if (show == mShowMemoryStats)
        return;
    if (show)
    {
        // Items are owned by mItems through CreateItem. Each pointer goes into its atomic slot as
        // soon as it is made, so GetMemoryItem can see it.
        CVodirProfilerItem_Base* made[kMemoryItems] = {};
        for (unsigned i = 0; i < kMemoryItems; ++i)
        {
            made[i] = CreateItem<CVodirProfilerItem_DataSize>(kMemoryNames[i], false);
            made[i]->SetDescription(kMemoryDescriptions[i]);
            mMemoryItems[i].store(made[i]);
        }
        for (unsigned i = 0; i < kMemoryItems; ++i)
            mPublishedItems.push_back(made[i]);
    }
    else
    {
        for (auto& slot : mMemoryItems)
        {
            // The slot is cleared first, so GetMemoryItem stops returning the item before the
            // erase from mItems destroys it.
            CVodirProfilerItem_Base* item = slot.exchange(nullptr);
            std::erase(mPublishedItems, item);
            std::erase_if(mItems, [item](const auto& owned) { return owned.get() == item; });
        }
    }
    mShowMemoryStats = show;
}

bool Vodir3DProfiler::BeginEventLoggingSession(const NFile& file, K3DProfiler::EventFilter filter)
{
    if (mSession != nullptr)
        return false;
    // mSession is replaced only when Initialise returns 0. A running session or a failed start
    // returns false and keeps the current state.
    auto session = std::make_unique<K3DProfiler::EventLoggingSession>(filter);
    if (session->Initialise(file) != 0)
        return false;
    mSession = std::move(session);
    return true;
}

void Vodir3DProfiler::LogFrameEnd()
{
    const auto started = std::chrono::steady_clock::now();
    mFrames.fetch_add(1, std::memory_order_relaxed);
    // The switch set by SetLoggingEnabled takes effect here, on the presenting thread, so the
    // session is opened and closed only here.
    if (mLoggingChanged)
    {
        if (mLoggingEnabled)
        {
            NFile folder = CVodirLog::GetFileLogDir().GetChild("FrameTimes");
            if (!folder.IsDirectory())
                folder.CreateDirectory();
            NFile file;
            if (folder.IsDirectory())
            {
                // The file is named after the local start time, for example
                // "2024-01-31_14-05-09.csv". If the folder cannot be made, the file stays
                // default-constructed.
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                char name[64];
                std::strftime(name, sizeof(name), "%Y-%m-%d_%H-%M-%S.csv", &local);
                file = folder.GetChild(name);
            }
            BeginEventLoggingSession(file, K3DProfiler::kEventFilterFrameTimes);
        }
        else
            mSession.reset();
        mLoggingChanged = false;
    }
    // An open session alone is enough to keep sampling, because the log needs each frame's time.
    if (mTrackStats || mSession != nullptr)
    {
        const double now = Vodir3DToolClock::Now();
        if (mShowMemoryStats)
        {
            const uint64_t values[kMemoryItems] = {Vodir3DBuffer::GetTotalStorage(),
                                                   Vodir3DBuffer::GetTotalVertexStorage(),
                                                   Vodir3DBuffer::GetTotalPixelStorage(),
                                                   Vodir3DBuffer::GetTotalUniformStorage(),
                                                   Vodir3DBuffer::GetTotalTextureStorage(),
                                                   uint64_t(uint32_t(Vodir3DTexture::GetCompressedStorage())),
                                                   uint64_t(uint32_t(Vodir3DTexture::GetTotalStorage())),
                                                   uint64_t(uint32_t(Vodir3DTexture::GetUsedStorage()))};
            for (unsigned i = 0; i < kMemoryItems; ++i)
                if (CVodirProfilerItem_Base* item = mMemoryItems[i].load())
                    item->value = values[i];
            // Memory items refresh every frame, but reading the process status file and the
            // allocator happens only once per mMemoryUpdatePeriod (5 s by default).
            if (now - mLastMemoryUpdate > mMemoryUpdatePeriod)
            {
                UpdateMemoryRings();
                mLastMemoryUpdate = now;
            }
        }
        ++mFramesSinceUpdate;
        if (now - mLastStatsUpdate > mUpdateFrequency)
            UpdateStatistics(now);
        UpdateFrameRings(now);
        if (mSession != nullptr)
            mSession->LogPerFrameEvents(double(Newest(frameTimes, frameWrite, frameCount)));
    }
    // Measures the time spent in this call itself, including any session start.
    profilerDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void Vodir3DProfiler::UpdateStatistics(double now)
{
    // The first call only sets the baseline time, since no interval exists yet.
    if (mLastStatsUpdate != 0.0)
    {
        // Frames per second over the last interval: 30 frames in 0.5 s gives 60.
        const float sample = float(double(mFramesSinceUpdate) / (now - mLastStatsUpdate));
        // Once the ring is full, `old` is the sample this write evicts; before that nothing is
        // evicted.
        const float old = fpsCount == kSamples ? fps[fpsWrite] : 0.0f;
        // Both bounds follow every sample (a steady rate is its own minimum and maximum).
        maxFPS = std::max(maxFPS, sample);
        minFPS = std::min(minFPS, sample);
        // A rescan is needed only when the evicted sample held a bound that the new sample does
        // not reach again. The 59 surviving samples sit at fpsWrite + 1 through fpsWrite + 59 in
        // the doubled ring, and the new sample is seeded into the scan.
        if (fpsCount == kSamples &&
            ((old == minFPS && minFPS < sample) || (old == maxFPS && maxFPS > sample)))
        {
            float low = sample;
            float high = sample;
            for (unsigned i = 1; i < kSamples; ++i)
            {
                const float kept = fps[fpsWrite + i];
                low = std::min(low, kept);
                high = std::max(high, kept);
            }
            minFPS = low;
            maxFPS = high;
        }
        // sumFPS stays the sum of the samples in the ring, so sumFPS / fpsCount is their mean.
        sumFPS = sumFPS - old + sample;
        Store(fps, fpsWrite, sample);
        fpsWrite = (fpsWrite + 1) % kSamples;
        fpsCount = std::min(fpsCount + 1, kSamples);
        if (mDevice != nullptr)
        {
            frameBufferSize = mDevice->GetFrameBufferSize();
            backBufferSize = mDevice->GetBackBufferSize();
        }
    }
    mLastStatsUpdate = now;
    mFramesSinceUpdate = 0;
    for (const auto& item : mItems)
        item->Evaluate();
}

void Vodir3DProfiler::UpdateFrameRings(double now)
{
    if (mLastFrameTime != 0.0)
    {
        // The interval since the previous frame end, in milliseconds; the very first frame only
        // records its time.
        Store(frameTimes, frameWrite, float((now - mLastFrameTime) * 1000.0));
        if (mTrackCPUStats)
        {
            const uint64_t steady = SteadyNanoseconds();
            const uint64_t cpu = uint64_t(std::clock());
            const double elapsed = double(steady - mLastSteadyTime) / 1e6;
            const double busy = double(cpu - mLastCPUClock) * 1000.0 / 1e6;
            // With clock() counting microseconds (POSIX CLOCKS_PER_SEC), busy and elapsed are both
            // in milliseconds. For example, 8 ms busy over 16 ms on 4 CPUs gives 0.5 / 4 = 0.125.
            // A zero interval counts as full use.
            const double usage = (elapsed > 0.0 ? busy / elapsed : 1.0) / double(mCPUCount);
            Store(cpuUsage, frameWrite, float(usage));
            mLastSteadyTime = steady;
            mLastCPUClock = cpu;
            cpuStatsValid = true;
        }
        const CVodirGPU* gpu = mDevice != nullptr ? &mDevice->GetGPU() : nullptr;
        if (mTrackGPUStats && gpu != nullptr && gpu->CanGetUsage())
        {
            // The task may outlive the profiler: it holds the reading, not the profiler.
            std::shared_ptr<std::atomic<uint64_t>> reading = mGPUUsage;
            NRunLoop::AddToMainAsync(
                [reading, gpu]
                {
                    const double usage = std::clamp(gpu->GetUsage(), 0.0, 1.0);
                    reading->store(uint64_t(usage * 100.0));
                });
            // The task just queued may not have run yet, so this reads whatever the last finished
            // task stored, as a percentage in the low 32 bits.
            const uint64_t previous = reading->load();
            Store(gpuKernel, frameWrite, float(uint32_t(previous)));
            Store(gpuMemory, frameWrite, float(uint32_t(previous >> 32)));
            gpuUsageValid = true;
        }
        else
        {
            Store(gpuKernel, frameWrite, 0.0f);
            Store(gpuMemory, frameWrite, 0.0f);
            gpuUsageValid = false;
        }
        Store(gpuFrameTimes, frameWrite, mDevice != nullptr ? float(mDevice->GetGPUFrameTime()) : 0.0f);
        Store(shaderCompilations, frameWrite, float(mFrameShaderCompilations.load()));
        Vodir3DWarmer* warmer = mDevice != nullptr ? mDevice->GetWarmer() : nullptr;
        if (warmer != nullptr && warmer->IsOpen())
        {
            warmerActive = true;
            K3DWarmerActivity activity;
            if (warmer->GetActivity(activity, 0.0))
                warmerActivity = activity; // a busy warmer keeps the last frame's figures
        }
        else
            warmerActive = false;
        // Waits are taken and cleared atomically. When there were any, the count is stamped with
        // the previous frame's end time, because mLastFrameTime is updated only below.
        if (const uint32_t waits = mPipelineWaits.exchange(0))
        {
            lastPipelineWaits = waits;
            lastPipelineWaitTime = mLastFrameTime;
        }
        // The write index advances only after every per-frame ring is stored at the same position,
        // so all of them stay aligned.
        frameWrite = (frameWrite + 1) % kSamples;
        frameCount = std::min(frameCount + 1, kSamples);
    }
    else if (mTrackCPUStats)
    {
        // On the first frame this only sets the CPU baselines, so the second frame's usage covers
        // one real interval.
        mLastSteadyTime = SteadyNanoseconds();
        mLastCPUClock = uint64_t(std::clock());
    }
    mLastFrameTime = now;
    frameEndTime = now;
    // Clears the per-frame compile count so each sample covers exactly one frame.
    mFrameShaderCompilations.store(0);
}

void Vodir3DProfiler::UpdateMemoryRings()
{
    uint64_t virtualBytes = 0;
    uint64_t residentBytes = 0;
    uint64_t peakBytes = 0;
    ReadProcessMemory(virtualBytes, residentBytes, peakBytes);
    Store(virtualSize, memoryWrite, virtualBytes);
    Store(residentSize, memoryWrite, residentBytes);
    Store(maxVirtualSize, memoryWrite, peakBytes);
    // The thunk allocator's figures once it exists; the profiler never makes it.
    KThunkAllocatorStatus thunk;
    // Without an existing allocator, the thunk rings receive the default-constructed status
    // fields.
    if (const CVodirThunkAllocator* allocator = CVodirThunkAllocator::GetExistingInstance())
        allocator->GetStatus(thunk);
    Store(thunkMapped, memoryWrite, thunk.totalMapped);
    Store(thunkAllocated, memoryWrite, thunk.allocated);
    Store(thunkAvailable, memoryWrite, thunk.free);
    // Advances the memory write index like the frame rings, but only once per memory period.
    memoryWrite = (memoryWrite + 1) % kSamples;
    memoryCount = std::min(memoryCount + 1, kSamples);
}
