#pragma once

#include "Forward.h"
#include "NDigest.h"
#include "NString.h"
#include "NanoTypes.h"

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

// What a graphics layer implements to have the objects it creates recorded and made again ahead of use.
class Vodir3DWarmerClient
{
  public:
    Vodir3DWarmerClient(Vodir3DWarmer* warmer, const std::vector<NString>& classes);
    virtual ~Vodir3DWarmerClient() = default;
    Vodir3DWarmerClient(const Vodir3DWarmerClient&) = delete;
    Vodir3DWarmerClient& operator=(const Vodir3DWarmerClient&) = delete;

    // Adds the ids of the objects used since the last call.
    virtual void GetRecentObjects(std::unordered_set<NDigest128>& ids);
    // 0 when the object can be created as it is; -18 after rewriting a state blob; -14 when this kind of
    // state cannot be prepared; anything else when the state is unusable.
    virtual NStatus StatePrepare(Vodir3DWarmerObject& object) = 0;
    // Creates the native from the object's states and dependencies and hands it over with SetNative.
    virtual void NativeCreate(Vodir3DWarmerObject& object) = 0;
    // Destroys the native of an object that owns it.
    virtual void NativeDestroy(Vodir3DWarmerObject& object) = 0;

    Vodir3DWarmer* GetWarmer() const { return mWarmer; }
    const std::vector<NString>& GetClasses() const { return mClasses; }

    // How many of this client's tasks may run at once; 0 keeps them for the flushing thread.
    uint32_t GetMaxTasks() const { return mMaxTasks.load(); }
    void SetMaxTasks(uint32_t count) { mMaxTasks.store(count); }
    bool CanAcceptTasks() const;
    void TaskStarted() { mRunningTasks.fetch_add(1); }
    void TaskStopped() { mRunningTasks.fetch_sub(1); }

    // The default task limit for a machine of `cpuCount` processors: half of them, at least one.
    static uint32_t GetDefaultMaxTasks(uint32_t cpuCount);

    void FinaliseWarmerClient();
    void ShutdownWarmerClient();

  private:
    Vodir3DWarmer* mWarmer;
    std::vector<NString> mClasses;
    std::atomic<uint32_t> mMaxTasks;
    std::atomic<uint32_t> mRunningTasks{0};
};
