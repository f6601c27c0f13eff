#pragma once

#include "Forward.h"
#include "NFile.h"
#include "NMutex.h"
#include "NString.h"
#include "NanoTypes.h"
#include "Warmer/Vodir3DWarmerAction.h"
#include "Warmer/Vodir3DWarmerAnalytics.h"
#include "Warmer/Vodir3DWarmerDB.h"

#include <atomic>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

class NRunLoop;

// The warmer's database thread ("Vodir3DWarmer"): owns the store, runs every write as a queued action in
// passes of one transaction and bounded time, and steps through the preload requests one at a time.
class Vodir3DWarmerWorker
{
  public:
    static constexpr NInterval kPassSeconds = 5.0;
    // A pass that could write nothing (the store would not begin a transaction) is tried again this much
    // later, so that a broken store does not keep the thread busy.
    static constexpr NInterval kRetrySeconds = 1.0;

    explicit Vodir3DWarmerWorker(Vodir3DWarmer* warmer);
    virtual ~Vodir3DWarmerWorker();
    Vodir3DWarmerWorker(const Vodir3DWarmerWorker&) = delete;
    Vodir3DWarmerWorker& operator=(const Vodir3DWarmerWorker&) = delete;

    // Opens the store, starts the thread, deletes the untrusted objects and reads the load order.
    NStatus Start(const NFile& file, bool inMemory);
    // Stops the requests, ends the thread after what was posted, closes the store.
    void Stop();
    bool IsRunning();

    // Takes one reference to each request for the load list.
    void SetRequests(const std::vector<Vodir3DWarmerRequest*>& requests);

    void SaveObject(const Vodir3DWarmerObject& object, const std::vector<NString>& tags);
    void ReportObject(const NDigest128& id, K3DWarmerReason reason);
    void DeleteObject(const NDigest128& id, K3DWarmerReason reason);
    void UpdateObjectTime(const NDigest128& id, double seconds);
    void ReplaceObjects(const K3DWarmerIDMap& renames);
    void UpdateObjectsTrust(const K3DWarmerIDSet& ids, int64_t delta);
    void UpdateObjectsTag(const K3DWarmerIDSet& ids, const NString& tag);
    // As UpdateObjectsTrust; on the worker thread the change is written at once.
    void RequestUpdateTrust(const K3DWarmerIDSet& ids, int64_t delta);
    void RequestFinished(Vodir3DWarmerRequest* request);

    void SubmitAction(const K3DWarmerAction& action);
    void SubmitActions(const std::vector<K3DWarmerAction>& actions);

    // Worker thread: one pass over the queued actions (seconds < 0: no time limit); returns how many ran.
    size_t FlushActions(NInterval seconds);
    NStatus FlushAction(const K3DWarmerAction& action, K3DWarmerActionResults& results);
    // Any other thread: runs passes without time limit on the worker thread and waits for them, until the
    // queue is empty or a pass can run nothing.
    void WaitForActions();

    void SetLoadRequests(const std::vector<Vodir3DWarmerRequest*>& requests);
    void LoadNextRequest();

    uint32_t GetNumSaving() const { return mSaving.load(); }
    uint32_t GetNumSaved() const { return mSaved.load(); }
    uint32_t GetNumUpdatedFilters() const { return mUpdatedFilters.load(); }
    uint32_t GetNumUpdatedTimes() const { return mUpdatedTimes.load(); }
    std::vector<NString> GetLoadOrder();

    // The clock that bounds passes, in seconds; tests set their own, null restores the system's. Set it
    // while no pass runs.
    void SetClock(std::function<NTime()> clock);
    // Tests make the start of a pass's transaction fail: a status other than 0 from `begin` stands for the
    // store's refusal, 0 lets the store begin it; null removes the hook. Set it while no pass runs.
    void SetBeginTransaction(std::function<NStatus()> begin) { mBeginTransaction = std::move(begin); }
    // Tests shorten or lengthen the wait before a pass that wrote nothing is tried again.
    void SetRetryDelay(NInterval seconds) { mRetrySeconds.store(seconds); }

  private:
    // References to requests carried by a posted step; what the step does not take is released with it.
    class HeldRequests
    {
      public:
        explicit HeldRequests(std::vector<Vodir3DWarmerRequest*> requests);
        ~HeldRequests();
        HeldRequests(const HeldRequests&) = delete;
        HeldRequests& operator=(const HeldRequests&) = delete;
        std::vector<Vodir3DWarmerRequest*> Take() { return std::exchange(mRequests, {}); }

      private:
        std::vector<Vodir3DWarmerRequest*> mRequests;
    };

    // Posts a list change or a request end and counts it pending; false, and nothing counted, when the
    // worker is not running (a step that is not posted releases what it holds).
    bool PostListChange(const std::function<void()>& step);
    void ScheduleProcessing(NInterval delay = 0.0);
    void ListChangeDone();

    Vodir3DWarmer* mWarmer;
    NRunLoop* mRunLoop = nullptr;
    NMutex mLock{3000};
    Vodir3DWarmerDB mDB;
    Vodir3DWarmerAnalytics mAnalytics;
    std::vector<Vodir3DWarmerRequest*> mLoadList;
    std::deque<K3DWarmerAction> mActions;
    std::atomic<int32_t> mPendingListChanges{0};
    std::atomic<bool> mProcessingScheduled{false};
    std::atomic<uint32_t> mSaving{0};
    std::atomic<uint32_t> mSaved{0};
    std::atomic<uint32_t> mUpdatedFilters{0};
    std::atomic<uint32_t> mUpdatedTimes{0};
    std::vector<NString> mLoadOrder;
    std::function<NTime()> mClock;
    std::function<NStatus()> mBeginTransaction;
    std::atomic<NInterval> mRetrySeconds{kRetrySeconds};
};
