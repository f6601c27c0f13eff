#pragma once

#include "Forward.h"
#include "NMutex.h"
#include "NRefCounted.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class NSemaphore;

// Preloads every stored object of some classes that the store selects for one list of tags: splits them by
// client, cuts them into batches of about one second of creation time and runs each batch as a task.
// Stored trust drops by one while an object loads and rises by two once its task has ended.
class Vodir3DWarmerRequest : public NRefCounted
{
  public:
    static constexpr double kBatchSeconds = 1.0;
    static constexpr size_t kBatchObjects = 500;

    Vodir3DWarmerRequest(const std::vector<NString>& classes, const std::vector<NString>& tags);

    int64_t GetID() const { return mID; }
    const std::vector<NString>& GetClasses() const { return mClasses; }
    const std::vector<NString>& GetTags() const { return mTags; }
    // -1 until the request has been prepared.
    int32_t GetTotal() const { return mTotal.load(); }
    int32_t GetLoaded() const { return mLoaded.load(); }

    void StartLoading(Vodir3DWarmer* warmer, Vodir3DWarmerWorker* worker,
                      std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects);
    void PrepareObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects);
    void ContinueLoading();
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> GetNextBatch(
        std::vector<std::unique_ptr<Vodir3DWarmerObject>>& pending);
    void LoadObjects(Vodir3DWarmerClient* client, std::vector<std::unique_ptr<Vodir3DWarmerObject>> batch);
    void TaskFinished(Vodir3DWarmerTask* task);
    // Cancels the running tasks, drops the deferred ones, restores the trust of what is still in flight and
    // returns once no task of this request is left. No batch starts after it.
    void StopLoading();

  protected:
    ~Vodir3DWarmerRequest() override;

  private:
    static int64_t AcquireID();

    NMutex mLock{3000};
    int64_t mID;
    std::vector<NString> mClasses;
    std::vector<NString> mTags;
    Vodir3DWarmer* mWarmer = nullptr;
    Vodir3DWarmerWorker* mWorker = nullptr;
    std::unordered_map<Vodir3DWarmerClient*, std::vector<std::unique_ptr<Vodir3DWarmerObject>>> mPending;
    std::atomic<int32_t> mTotal{-1};
    std::atomic<int32_t> mLoaded{0};
    K3DWarmerIDSet mInFlight;
    std::unordered_map<Vodir3DWarmerTask*, Vodir3DWarmerClient*> mRunning;
    std::unique_ptr<NSemaphore> mStopSemaphore;
    bool mStopping = false;
};
