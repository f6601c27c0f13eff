#pragma once

#include "Events/CVodirRecorderTypes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CVodirEventSource;
class CVodirWindow;

// Plays a loaded recording back on its own thread ("KRecDispatcher"), at the recorded pace, delivering each
// entry on the main thread to the source that recorded it. Also keeps the process-wide list of live event
// sources, by which replayed events find their source.
class CVodirRecorderDispatcher
{
  public:
    using EntryList = std::vector<std::shared_ptr<SVodirRecorderStructure>>;

    static CVodirRecorderDispatcher sDispatchThread;

    CVodirRecorderDispatcher() = default;
    ~CVodirRecorderDispatcher();
    CVodirRecorderDispatcher(const CVodirRecorderDispatcher&) = delete;
    CVodirRecorderDispatcher& operator=(const CVodirRecorderDispatcher&) = delete;

    void SetGameWindow(CVodirWindow* window) { mGameWindow = window; }
    void AssignEventList(const EntryList& entries);
    void SetStartTime(double time) { mStartTime = time; }

    // Starts the replay thread (a running one is stopped first).
    void Start();
    // Ends the replay: wakes a sync point and a pending delivery, which is then dropped, and joins the
    // thread. Safe on the main thread while a delivery waits for it.
    void Stop();
    bool IsRunning() const { return mRunning.load(); }
    // Waits up to `seconds` for the replay to finish, serving main-thread work when called on the main thread.
    bool WaitUntilDone(double seconds);
    // Releases one waiting sync point.
    void PostSyncPoint();

    void DispatchEvent(SVodirRecorderStructure& entry);
    void DispatchVodirEvent(SVodirRecorderStructureVodirEvent& entry);

    static void AddEventSource(CVodirEventSource* source);
    static void RemoveEventSource(CVodirEventSource* source);
    // A copy of the live sources in registration order.
    static std::vector<CVodirEventSource*> GetSourceList();

  private:
    void Run();
    // Runs `function` on the main thread and waits for it, unless a stop comes first.
    void RunOnMain(const std::function<void()>& function);
    void Deliver(SVodirRecorderStructureVodirEvent& entry);

    std::atomic<CVodirWindow*> mGameWindow{nullptr};
    EntryList mEntries;
    double mStartTime = 0.0;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::mutex mLock;
    std::condition_variable mWake;
    bool mStopRequested = false;
    int mSyncCount = 0;
};
