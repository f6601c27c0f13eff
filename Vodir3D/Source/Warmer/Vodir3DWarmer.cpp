/*
 * Keeps one device's shader and pipeline warming state: live objects keyed by digest, a rename map
 * followed on every lookup, a set of failed ids, and a registered client per object class. Open
 * starts the worker and builds one request per tag that GetRequestTags returns. Requests report
 * back through RequestFinished. Flush runs deferred tasks on the caller's thread until some
 * request has finished. Objects enter through AddObject, StoreObject and StoreNative, which also
 * queue store or time updates with the worker while the warmer is open. Nearly every method takes
 * mLock, and several call others that take it again while it is held.
 */
#include "Warmer/Vodir3DWarmer.h"

#include "Device/Vodir3DDevice.h"
#include "NSystemUtilities.h"
#include "NThreadPool.h"
#include "NTimeUtilities.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerRequest.h"
#include "Warmer/Vodir3DWarmerTags.h"
#include "Warmer/Vodir3DWarmerTask.h"

#include <algorithm>
#include <limits>

Vodir3DWarmer::Vodir3DWarmer(Vodir3DDevice* device) : mDevice(device) {}

Vodir3DWarmer::~Vodir3DWarmer()
{
    Close();
}

int Vodir3DWarmer::Open(const NFile& database, bool inMemory)
{
    StNMutex lock(mLock);
    // A second Open on a warmer that is already open does nothing and reports success.
    if (mOpen.load())
        return 0;
    const NStatus status = mWorker.Start(database, inMemory);
    // The warmer counts as open only when the worker started; on failure the status is returned
    // and no requests are built.
    mOpen.store(status == kNoErr);
    if (mOpen.load())
    {
        const uint32_t threads = NSystemUtilities::GetCPUCount();
        // Opening resets preloading to full speed, one thread per processor, and resumes a pool
        // that priority 0 had paused.
        mPriority = kK3DWarmerPriorityAll;
        mActivity.threads = threads;
        if (mPool != nullptr)
        {
            mPool->SetThreads(threads);
            if (mPool->IsPaused())
                mPool->Resume();
        }
        CreateRequests();
    }
    return int(status);
}

void Vodir3DWarmer::Close()
{
    // Shutdown order: cancel the deferred tasks, release the requests, stop the worker, destroy
    // the objects, and join the pool last.
    FlushCancel();
    {
        StNMutex lock(mLock);
        ReleaseRequests();
        mFlushing = false;
    }
    mWorker.Stop();
    DestroyObjects();
    std::unique_ptr<NThreadPool> pool;
    {
        StNMutex lock(mLock);
        pool = std::move(mPool);
    }
    // Joined without the lock: a task that is still running may be waiting for it.
    pool.reset();
    mOpen.store(false);
}

void Vodir3DWarmer::ReleaseRequests()
{
    std::vector<Vodir3DWarmerRequest*> requests;
    // Swapping first leaves mRequests and its counters empty while the old requests are being
    // released.
    requests.swap(mRequests);
    mActivity.requests = 0;
    mActivity.finished = 0;
    for (Vodir3DWarmerRequest* request : requests)
        request->Release();
}

void Vodir3DWarmer::SetPriority(K3DWarmerPriority priority)
{
    StNMutex lock(mLock);
    uint32_t threads = 0;
    // Priority 0 gives 0 threads, 1 gives 1, and 2 gives GetCPUCount(), for example 8 on an
    // eight-processor machine. The count is recorded even when no pool exists yet, so AddTask
    // later builds the pool at that size.
    if (priority == kK3DWarmerPriorityOne)
        threads = 1;
    else if (priority == kK3DWarmerPriorityAll)
        threads = NSystemUtilities::GetCPUCount();
    mPriority = priority;
    mActivity.threads = threads;
    if (mPool == nullptr)
        return;
    mPool->SetThreads(threads);
    // Priority 0 pauses the pool rather than dropping its tasks; any other priority resumes it.
    if (priority != kK3DWarmerPriorityNone && mPool->IsPaused())
        mPool->Resume();
    else if (priority == kK3DWarmerPriorityNone && !mPool->IsPaused())
        mPool->Pause();
}

K3DWarmerPriority Vodir3DWarmer::GetPriority()
{
    StNMutex lock(mLock);
    return mPriority;
}

bool Vodir3DWarmer::GetActivity(K3DWarmerActivity& activity, NInterval timeout)
{
    // The caller waits at most `timeout` for the lock.
    if (!mLock.Lock(timeout))
        return false;
    mActivity.saving = mWorker.GetNumSaving();
    mActivity.saved = mWorker.GetNumSaved();
    mActivity.updatedFilters = mWorker.GetNumUpdatedFilters();
    mActivity.updatedTimes = mWorker.GetNumUpdatedTimes();
    mActivity.tag = mCaptureTag;
    mActivity.currentTotal = 0;
    mActivity.currentLoaded = 0;
    // finished is the position plus one of the last finished request, so mRequests[finished] is
    // the next one. For example, with 3 requests and finished 1, progress comes from the second
    // request. Once finished reaches the count, both current figures stay 0.
    if (mActivity.finished < mRequests.size())
    {
        const Vodir3DWarmerRequest* request = mRequests[mActivity.finished];
        // A total of -1 means unknown and leaves both figures 0; a negative loaded count is
        // clamped to 0.
        if (request->GetTotal() != -1)
        {
            mActivity.currentTotal = uint64_t(request->GetTotal());
            mActivity.currentLoaded = uint64_t(std::max(request->GetLoaded(), 0));
        }
    }
    activity = mActivity;
    mLock.Unlock();
    return true;
}

NString Vodir3DWarmer::GetCaptureTag()
{
    StNMutex lock(mLock);
    return mCaptureTag;
}

void Vodir3DWarmer::SetCaptureTag(const NString& tag)
{
    // Drawing code adds objects holding the device context lock and then takes the warmer lock; a level
    // change takes them in the same order.
    if (mDevice != nullptr)
        mDevice->LockContext();
    {
        StNMutex lock(mLock);
        // Setting the tag that is already current does nothing.
        if (tag != mCaptureTag)
        {
            // Objects used recently are filed under the outgoing tag before the switch. The
            // requests are then rebuilt so the new tag's objects come first.
            K3DWarmerIDSet recent;
            CollectRecentObjects(recent);
            if (!recent.empty())
                mWorker.UpdateObjectsTag(recent, mCaptureTag);
            mCaptureTag = tag;
            CreateRequests();
        }
    }
    if (mDevice != nullptr)
        mDevice->UnlockContext();
}

void Vodir3DWarmer::TagRecentObjects(const NString&)
{
    if (mDevice != nullptr)
        mDevice->LockContext();
    {
        StNMutex lock(mLock);
        K3DWarmerIDSet recent;
        CollectRecentObjects(recent);
        if (!recent.empty())
            mWorker.UpdateObjectsTag(recent, mCaptureTag);
    }
    if (mDevice != nullptr)
        mDevice->UnlockContext();
}

void Vodir3DWarmer::CollectRecentObjects(K3DWarmerIDSet& ids)
{
    // With no capture tag, nothing is collected, so nothing is retagged.
    if (mCaptureTag.IsEmpty())
        return;
    for (const auto& entry : mClients)
        entry.second->GetRecentObjects(ids);
}

std::vector<NString> Vodir3DWarmer::GetRequestTags()
{
    StNMutex lock(mLock);
    // An empty capture tag yields a single empty tag, which GetActiveTags turns into just the
    // build and platform tags.
    if (mCaptureTag.IsEmpty())
        return {NString()};
    std::vector<NString> order = mWorker.GetLoadOrder();
    auto position = std::find(order.begin(), order.end(), mCaptureTag);
    // The capture tag is rotated to the front and the rest keep their order, so {A, B, C} with tag
    // B becomes {B, C, A}. A tag missing from the load order is not added.
    if (position != order.end() && position != order.begin())
        std::rotate(order.begin(), position, order.end());
    std::vector<NString> tags;
    for (const NString& tag : order)
    {
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(tag);
    }
    return tags;
}

void Vodir3DWarmer::CreateRequests()
{
    StNMutex lock(mLock);
    ReleaseRequests();
    // A closed warmer, or one with no clients, keeps no requests.
    if (!mOpen.load() || mClients.empty())
        return;
    const std::vector<NString> classes = GetClientClasses();
    // One request is made per tag, in GetRequestTags order, each built with every registered class
    // and that tag's active tags.
    for (const NString& tag : GetRequestTags())
        mRequests.push_back(new Vodir3DWarmerRequest(classes, GetActiveTags(tag)));
    mActivity.requests = mRequests.size();
    mActivity.finished = 0;
    mWorker.SetRequests(mRequests);
}

std::vector<NString> Vodir3DWarmer::GetActiveTags(const NString& tag)
{
    std::vector<NString> tags{kK3DWarmerTagBuildCurrent, kK3DWarmerTagPlatformCurrent};
    if (tag.IsNotEmpty())
        tags.push_back(tag);
    return tags;
}

Vodir3DWarmerObject* Vodir3DWarmer::FindLive(NDigest128 id)
{
    // Renames never form a cycle in practice; the bound keeps a damaged table from hanging us.
    for (size_t hops = 0; hops <= mRenames.size(); ++hops)
    {
        auto object = mObjects.find(id);
        if (object != mObjects.end())
            return object->second.get();
        auto rename = mRenames.find(id);
        if (rename == mRenames.end())
            return nullptr;
        id = rename->second;
    }
    return nullptr;
}

void* Vodir3DWarmer::GetObject(const NDigest128& id)
{
    StNMutex lock(mLock);
    Vodir3DWarmerObject* object = FindLive(id);
    return object != nullptr ? object->GetNative() : nullptr;
}

void* Vodir3DWarmer::AddObject(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    return StoreObject(std::move(object));
}

void* Vodir3DWarmer::StoreObject(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    // An object already live under this id, or under an id it was renamed to, wins; the new object
    // is then destroyed when the parameter goes out of scope.
    if (void* native = GetObject(object->GetID()))
        return native;
    return StoreNative(std::move(object));
}

void* Vodir3DWarmer::StoreNative(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    const NDigest128 id = object->GetID();
    void* native = object->GetNative();
    // The object's own native is kept if it has one; otherwise the object creates it.
    if (native == nullptr)
        native = object->CreateNative();
    if (native == nullptr)
    {
        // A failed creation records the id, and the object is destroyed with the parameter instead
        // of being kept.
        mFailed.insert(id);
        return nullptr;
    }
    if (mOpen.load())
    {
        // Only while open: replacements are saved with just the build and platform tags,
        // capturable objects also with the capture tag, and preloaded objects only get their
        // creation time updated.
        if (object->IsReplacement())
            mWorker.SaveObject(*object, GetActiveTags(NString()));
        else if (object->CanCapture())
            mWorker.SaveObject(*object, GetActiveTags(mCaptureTag));
        else if (object->IsPreloaded())
            mWorker.UpdateObjectTime(id, object->GetCreateTime());
    }
    // PurgeState runs after SaveObject, which has received the object with its state still in
    // place.
    object->PurgeState();
    if (object->CanCapture())
        mActivity.captured++;
    if (object->IsPreloaded())
        mActivity.loaded++;
    // Unlike StoreObject, this does not look for a live object first: an entry under the same id
    // is replaced and the old object destroyed.
    mObjects[id] = std::move(object);
    return native;
}

void Vodir3DWarmer::AddObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects)
{
    StNMutex lock(mLock);
    // Each object is moved out, and the vector is then cleared, leaving it empty whether or not
    // each object was kept.
    for (auto& object : objects)
        StoreObject(std::move(object));
    objects.clear();
}

bool Vodir3DWarmer::IsFailed(const NDigest128& id)
{
    StNMutex lock(mLock);
    return mFailed.count(id) != 0;
}

std::vector<std::unique_ptr<Vodir3DWarmerObject>> Vodir3DWarmer::CreateRequiredObjects(
    const std::unordered_map<NDigest128, NString>& classes)
{
    StNMutex lock(mLock);
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects;
    for (const auto& [id, className] : classes)
    {
        // Ids already live, directly or through a rename, are skipped, as are classes with no
        // registered client.
        if (FindLive(id) != nullptr)
            continue;
        auto client = mClients.find(className);
        if (client != mClients.end())
            objects.push_back(std::make_unique<Vodir3DWarmerObject>(client->second, id));
    }
    return objects;
}

K3DWarmerLoadStatus Vodir3DWarmer::GetLoadStatus(Vodir3DWarmerObject& object)
{
    const NDigest128 id = object.GetID();
    // Callers hold mLock. The checks run in order: live, failed, then dependencies. The first
    // dependency found failed marks this id failed too. The first dependency not yet live makes
    // the object wait, so a later failed dependency is seen only once the earlier ones are live.
    if (FindLive(id) != nullptr)
        return kK3DWarmerLoaded;
    if (mFailed.count(id) != 0)
        return kK3DWarmerFailed;
    for (const K3DWarmerLink& link : object.GetDependencies())
    {
        if (mFailed.count(link.id) != 0)
        {
            mFailed.insert(id);
            return kK3DWarmerFailed;
        }
        if (FindLive(link.id) == nullptr)
            return kK3DWarmerWaiting;
    }
    return kK3DWarmerReady;
}

void Vodir3DWarmer::QueryLoadStatus(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects,
                                    const LoadStatusCallback& callback)
{
    StNMutex lock(mLock);
    size_t index = 0;
    while (index < objects.size())
    {
        // Only the callback advances the index; a callback that returns true without moving it or
        // erasing there checks the same object again.
        if (!callback(index, GetLoadStatus(*objects[index])))
            break;
    }
}

void Vodir3DWarmer::SetLoadFailed(const std::unordered_map<NDigest128, K3DWarmerReason>& failures)
{
    StNMutex lock(mLock);
    // Every id is marked failed. While the warmer is open, unsupported preparation and failed
    // creation are reported to the store, failed preparation deletes the stored object, and any
    // other reason is only marked.
    for (const auto& [id, reason] : failures)
    {
        mFailed.insert(id);
        if (!mOpen.load())
            continue;
        if (reason == kK3DWarmerReasonPrepareUnsupported || reason == kK3DWarmerReasonCreateFailed)
            mWorker.ReportObject(id, reason);
        else if (reason == kK3DWarmerReasonPrepareFailed)
            mWorker.DeleteObject(id, reason);
    }
}

void Vodir3DWarmer::ReplaceObjects(const K3DWarmerIDMap& renames)
{
    StNMutex lock(mLock);
    // A later mapping for the same old id overwrites the earlier one.
    for (const auto& [oldID, newID] : renames)
        mRenames[oldID] = newID;
    if (mOpen.load())
        mWorker.ReplaceObjects(renames);
}

void Vodir3DWarmer::AddRenames(const K3DWarmerIDMap& renames)
{
    StNMutex lock(mLock);
    for (const auto& [oldID, newID] : renames)
        mRenames[oldID] = newID;
}

void Vodir3DWarmer::AddTask(NThreadPoolTask* task, bool deferred)
{
    // Ownership is taken before locking, so the warmer owns the task on every path.
    std::unique_ptr<NThreadPoolTask> owned(task);
    StNMutex lock(mLock);
    if (deferred)
    {
        mDeferred.push_back(std::move(owned));
        mFlushWake.Signal();
        return;
    }
    if (mPool == nullptr)
    {
        // The pool is created on the first non-deferred task, sized by the priority's thread
        // count, and starts paused when the priority is 0.
        mPool = std::make_unique<NThreadPool>("K3DWarmer", size_t(mActivity.threads));
        if (mPriority == kK3DWarmerPriorityNone)
            mPool->Pause();
    }
    mPool->Add(owned.release());
}

void Vodir3DWarmer::RequestFinished(Vodir3DWarmerRequest* request)
{
    StNMutex lock(mLock);
    auto position = std::find(mRequests.begin(), mRequests.end(), request);
    if (position != mRequests.end())
        mActivity.finished = uint64_t(position - mRequests.begin()) + 1;
    mFlushWake.Signal();
}

void Vodir3DWarmer::DropDeferredTasks(Vodir3DWarmerRequest* request)
{
    std::vector<std::unique_ptr<NThreadPoolTask>> dropped;
    {
        StNMutex lock(mLock);
        for (auto task = mDeferred.begin(); task != mDeferred.end();)
        {
            // Only warmer tasks of this request are taken; tasks of other requests, and tasks of
            // other types, stay queued. The removed tasks are cancelled and destroyed after the
            // lock is released.
            auto* warmerTask = dynamic_cast<Vodir3DWarmerTask*>(task->get());
            if (warmerTask != nullptr && warmerTask->GetRequest() == request)
            {
                dropped.push_back(std::move(*task));
                task = mDeferred.erase(task);
            }
            else
                ++task;
        }
    }
    for (auto& task : dropped)
        task->Cancel();
    dropped.clear();
}

void Vodir3DWarmer::CancelPoolTasks()
{
    NThreadPool* pool = nullptr;
    {
        StNMutex lock(mLock);
        pool = mPool.get();
    }
    // The pool lives until Close, which stops every request first.
    if (pool != nullptr)
        pool->CancelTasks();
}

bool Vodir3DWarmer::Flush(NInterval seconds)
{
    if (!mOpen.load())
        return true;
    {
        StNMutex lock(mLock);
        // The priority is saved only on the first Flush of a run. A retry after a timeout
        // therefore does not record the raised priority as the one to restore.
        if (!mFlushing)
            FlushStarted();
    }
    if (!FlushContinue(seconds))
        return false;
    StNMutex lock(mLock);
    if (mFlushing)
    {
        // After a timeout mFlushing stays set, so the saved priority is restored once, by the call
        // that completes.
        mFlushing = false;
        SetPriority(mSavedPriority);
    }
    return true;
}

void Vodir3DWarmer::FlushStarted()
{
    StNMutex lock(mLock);
    mFlushing = true;
    mSavedPriority = mPriority;
    SetPriority(kK3DWarmerPriorityAll);
}

bool Vodir3DWarmer::FlushContinue(NInterval seconds)
{
    // A negative `seconds` gives an infinite deadline.
    const NTime deadline =
        seconds < 0.0 ? std::numeric_limits<NTime>::infinity() : NTimeUtilities::GetUpTime() + seconds;
    for (;;)
    {
        mLock.Lock();
        while (!mDeferred.empty() && NTimeUtilities::GetUpTime() < deadline)
        {
            // The task is popped under the lock and run without it, so it can call back into the
            // warmer; a cancelled task is only destroyed.
            std::unique_ptr<NThreadPoolTask> task = std::move(mDeferred.front());
            mDeferred.pop_front();
            mLock.Unlock();
            if (!task->IsCancelled())
                task->Run();
            task.reset();
            mLock.Lock();
        }
        // Done when there are no requests, or when any request has reported finishing since the
        // counts were last reset.
        const bool complete = mRequests.empty() || mActivity.finished != 0;
        mLock.Unlock();
        if (complete)
            return true;
        const NInterval remaining = deadline - NTimeUtilities::GetUpTime();
        if (remaining <= 0.0)
            return false;
        // Woken early by a new deferred task or a finished request.
        mFlushWake.Wait(std::min(remaining, 1.0));
    }
}

void Vodir3DWarmer::FlushCancel()
{
    std::deque<std::unique_ptr<NThreadPoolTask>> tasks;
    {
        StNMutex lock(mLock);
        tasks.swap(mDeferred);
    }
    // Destroyed without the lock: ending a task may start its request's next batch.
    for (auto& task : tasks)
        task->Cancel();
    tasks.clear();
}

NThreadPool* Vodir3DWarmer::GetThreadPool()
{
    StNMutex lock(mLock);
    return mPool.get();
}

size_t Vodir3DWarmer::GetDeferredTaskCount()
{
    StNMutex lock(mLock);
    return mDeferred.size();
}

void Vodir3DWarmer::RegisterClient(Vodir3DWarmerClient* client, const std::vector<NString>& classes)
{
    StNMutex lock(mLock);
    // A class that is already registered moves to the new client; the requests are then rebuilt to
    // include the classes.
    for (const NString& className : classes)
        mClients[className] = client;
    CreateRequests();
}

void Vodir3DWarmer::UnregisterClient(Vodir3DWarmerClient* client)
{
    StNMutex lock(mLock);
    // Every class this client handles is removed before the requests are rebuilt.
    std::erase_if(mClients, [client](const auto& entry) { return entry.second == client; });
    CreateRequests();
}

Vodir3DWarmerClient* Vodir3DWarmer::GetClient(const NString& className)
{
    StNMutex lock(mLock);
    auto entry = mClients.find(className);
    return entry != mClients.end() ? entry->second : nullptr;
}

std::vector<NString> Vodir3DWarmer::GetClientClasses()
{
    StNMutex lock(mLock);
    std::vector<NString> classes;
    // std::map yields the class names sorted.
    for (const auto& entry : mClients)
        classes.push_back(entry.first);
    return classes;
}

void Vodir3DWarmer::DestroyObjects()
{
    std::unordered_map<NDigest128, std::unique_ptr<Vodir3DWarmerObject>> objects;
    {
        StNMutex lock(mLock);
        // The renames and the failed set are reset along with the table, so lookups afterwards
        // find nothing and no id counts as failed.
        objects.swap(mObjects);
        mRenames.clear();
        mFailed.clear();
        mActivity.captured = 0;
        mActivity.loaded = 0;
    }
    // Natives are destroyed through their clients outside the lock.
}
