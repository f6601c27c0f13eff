#pragma once

#include "NString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

enum KTerminateMode : int32_t
{
    kTerminateFast = 0,   // _Exit: no static destructors, no exit handlers
    kTerminateNormal = 1, // exit; any value other than 0 behaves so
};

// Activity flags: what the system may not do while an activity lasts.
enum KActivityFlags : uint32_t
{
    kActivitySuddenTermination = 1u << 0,  // sudden and automatic termination disabled
    kActivityIdleSystemSleep = 1u << 1,    // idle system sleep disabled
    kActivityIdleDisplaySleep = 1u << 2,   // idle display sleep disabled
    kActivityBackgroundTask = 1u << 3,     // an application background task is held
};

// A started activity, owned by whoever started it. Without system activities on this platform, a held
// activity or background task is counted by the process object.
struct VodirActivityHandle
{
    uint32_t activityOptions = 0; // 0: no system activity
    NString reason;
    bool backgroundTask = false;
};

// The process object: terminators run once when the process ends, and how it ends.
class CVodirProcess
{
  public:
    using Terminator = std::function<void()>;
    // Replaces _Exit / exit in tests; it must not return (it may throw).
    using ExitFunction = std::function<void(int status, bool fast)>;

    static CVodirProcess* Get();

    virtual ~CVodirProcess() = default;

    // Ids start at 1.
    uint64_t AddTerminator(const Terminator& terminator);
    // An unknown id is ignored.
    void RemoveTerminator(uint64_t id);

    // Runs the terminators, oldest first, on the calling thread, then ends the process. A terminator that
    // calls Terminate again aborts the process; another thread calling it meanwhile blocks for good.
    [[noreturn]] void Terminate(int status);
    [[noreturn]] void CrashToAvoidTerminationLoop();

    void SetTerminateMode(KTerminateMode mode) { mMode.store(mode); }
    KTerminateMode GetTerminateMode() const { return KTerminateMode(mMode.load()); }
    bool IsFastTerminate() const { return mMode.load() == kTerminateFast; }

    VodirActivityHandle* StartActivity(uint32_t flags, const NString& reason);
    void FinishActivity(VodirActivityHandle* handle);
    // Held system activities and background tasks.
    static uint32_t GetHeldActivityCount();
    static uint32_t GetHeldBackgroundTaskCount();

    // Test hooks: the exit replacement, and a way back from a terminated state once it has thrown.
    static void SetExitFunctionForTesting(const ExitFunction& function);
    void ResetForTesting();

  private:
    CVodirProcess() = default;

    std::vector<std::pair<uint64_t, Terminator>> mTerminators;
    uint64_t mNextID = 0;
    std::atomic<int32_t> mMode{kTerminateNormal};
    std::atomic<bool> mTerminating{false};
};

// Holds an activity for a scope; an empty reason becomes "CVodirProcess".
class StVodirActivity
{
  public:
    StVodirActivity(uint32_t flags, const NString& reason);
    virtual ~StVodirActivity();
    StVodirActivity(const StVodirActivity&) = delete;
    StVodirActivity& operator=(const StVodirActivity&) = delete;

    const VodirActivityHandle* GetHandle() const { return mHandle; }

  private:
    VodirActivityHandle* mHandle;
};
