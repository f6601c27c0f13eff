#pragma once

#include "Forward.h"
#include "NDigest.h"
#include "NFile.h"
#include "NMutex.h"
#include "NSemaphore.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"
#include "Warmer/Vodir3DWarmerWorker.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class NThreadPool;
class NThreadPoolTask;

// Progress figures of a warmer, read by the device profiler's display.
struct K3DWarmerActivity
{
    uint64_t captured = 0;        // capturable objects kept
    uint64_t saving = 0;          // store actions queued and not yet done
    uint64_t saved = 0;           // objects newly written to the store
    uint64_t updatedFilters = 0;  // objects whose stored tags changed
    uint64_t updatedTimes = 0;    // objects whose stored creation time changed significantly
    NString tag;                  // the capture tag
    uint64_t loaded = 0;          // preloaded objects kept
    uint64_t threads = 0;         // pool threads the priority asks for
    uint64_t requests = 0;        // current requests
    uint64_t finished = 0;        // position plus one of the last request that finished; 0 when none
    uint64_t currentTotal = 0;    // objects of the request being loaded; 0 when unknown
    uint64_t currentLoaded = 0;   // of those, done so far
};

// The shader and pipeline warmer of one 3D device: keeps the live warmer objects by id, follows renamed
// ids and knows which client handles each object class. Clients hand it every object they need while
// drawing and get back the one live native for that content.
class Vodir3DWarmer
{
  public:
    explicit Vodir3DWarmer(Vodir3DDevice* device);
    virtual ~Vodir3DWarmer();
    Vodir3DWarmer(const Vodir3DWarmer&) = delete;
    Vodir3DWarmer& operator=(const Vodir3DWarmer&) = delete;

    Vodir3DDevice* GetDevice() const { return mDevice; }
    bool IsOpen() const { return mOpen.load(); }

    // Opens the warmer's store (in memory when asked), starts its worker and marks the warmer open; returns
    // the store's status (0 on success). Close stops the requests, the worker and the pool and destroys
    // every live object.
    int Open(const NFile& database, bool inMemory);
    void Close();

    // 0 stops preloading, 1 runs it on one pool thread, 2 on one thread per processor.
    void SetPriority(K3DWarmerPriority priority);
    K3DWarmerPriority GetPriority();
    // False when the lock could not be taken within the timeout; the record is then left as it was.
    bool GetActivity(K3DWarmerActivity& activity, NInterval timeout);

    // The level tag objects are captured with, and whose objects are preloaded first.
    NString GetCaptureTag();
    void SetCaptureTag(const NString& tag);
    // Files the objects the clients used recently under the current capture tag.
    void TagRecentObjects(const NString& tag);
    std::vector<NString> GetRequestTags();
    // Callers hold the lock.
    void CreateRequests();

    // The tags objects are written with and selected by: the build and platform tags, then `tag` if any.
    static std::vector<NString> GetActiveTags(const NString& tag);

    // The native of the live object with that id, following renames; null when none.
    void* GetObject(const NDigest128& id);

    // The native to use for the object's content: an existing one, else the object's own (created when it
    // has none). Null when creation fails; the id is then marked failed.
    void* AddObject(std::unique_ptr<Vodir3DWarmerObject> object);
    void* StoreObject(std::unique_ptr<Vodir3DWarmerObject> object);
    void* StoreNative(std::unique_ptr<Vodir3DWarmerObject> object);
    void AddObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects);

    // Ids that failed to load or to be created since the warmer opened.
    bool IsFailed(const NDigest128& id);

    // New preloaded objects for the stored ids that are not live and whose class has a client.
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> CreateRequiredObjects(
        const std::unordered_map<NDigest128, NString>& classes);
    // Walks the list under the lock; the callback gets the position (which it moves on, or keeps after
    // erasing there) and the object's status, and ends the walk by returning false.
    using LoadStatusCallback = std::function<bool(size_t& index, K3DWarmerLoadStatus status)>;
    void QueryLoadStatus(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects,
                         const LoadStatusCallback& callback);
    void SetLoadFailed(const std::unordered_map<NDigest128, K3DWarmerReason>& failures);

    // Old id to the id that replaced it: ReplaceObjects also renames the stored objects, AddRenames only
    // follows what the store did.
    void ReplaceObjects(const K3DWarmerIDMap& renames);
    void AddRenames(const K3DWarmerIDMap& renames);

    // Takes ownership of the task: deferred tasks wait for Flush, others go to the pool.
    void AddTask(NThreadPoolTask* task, bool deferred);
    void RequestFinished(Vodir3DWarmerRequest* request);
    // Destroys the deferred tasks of a stopping request, and cancels what waits on the pool.
    void DropDeferredTasks(Vodir3DWarmerRequest* request);
    void CancelPoolTasks();

    // Runs deferred tasks and waits until the first request has finished, for at most `seconds` (-1: no
    // limit). True when done, or when the warmer is not open. The priority is 2 until a call completes.
    bool Flush(NInterval seconds);
    void FlushStarted();
    bool FlushContinue(NInterval seconds);
    void FlushCancel();

    void RegisterClient(Vodir3DWarmerClient* client, const std::vector<NString>& classes);
    void UnregisterClient(Vodir3DWarmerClient* client);
    Vodir3DWarmerClient* GetClient(const NString& className);
    // The registered class names, in the client table's order.
    std::vector<NString> GetClientClasses();

    Vodir3DWarmerWorker& GetWorker() { return mWorker; }
    NThreadPool* GetThreadPool();
    size_t GetDeferredTaskCount();

    // Empties the object table (destroying the natives the objects own), the renames and the failed set.
    void DestroyObjects();

  private:
    Vodir3DWarmerObject* FindLive(NDigest128 id);
    K3DWarmerLoadStatus GetLoadStatus(Vodir3DWarmerObject& object);
    void ReleaseRequests();
    void CollectRecentObjects(K3DWarmerIDSet& ids);

    Vodir3DDevice* mDevice;
    NMutex mLock{3000};
    std::atomic<bool> mOpen{false};
    Vodir3DWarmerWorker mWorker{this};
    std::unordered_map<NDigest128, std::unique_ptr<Vodir3DWarmerObject>> mObjects;
    std::unordered_map<NDigest128, NDigest128> mRenames;
    std::unordered_set<NDigest128> mFailed;
    std::map<NString, Vodir3DWarmerClient*> mClients;
    K3DWarmerPriority mPriority = kK3DWarmerPriorityNone;
    std::unique_ptr<NThreadPool> mPool;
    std::deque<std::unique_ptr<NThreadPoolTask>> mDeferred;
    bool mFlushing = false;
    K3DWarmerPriority mSavedPriority = kK3DWarmerPriorityNone;
    K3DWarmerActivity mActivity;
    std::vector<Vodir3DWarmerRequest*> mRequests;
    NString mCaptureTag;
    NSemaphore mFlushWake;
};
