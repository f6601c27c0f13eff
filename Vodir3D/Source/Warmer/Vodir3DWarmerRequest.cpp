/*
 * Runs one preload request under one lock, mLock, which PrepareObjects, ContinueLoading and
 * LoadObjects enter again on the same thread when StartLoading or TaskFinished call them.
 * StartLoading files the objects per client and sorts them. ContinueLoading cuts a batch for each
 * client that can accept tasks and queues it as a task. Each task calls TaskFinished when it is
 * destroyed, which counts its objects, raises their trust and asks for the next batches. The
 * request is reported finished once mLoaded reaches mTotal with no task running.
 */
#include "Warmer/Vodir3DWarmerRequest.h"

#include "NMathUtilities.h"
#include "NSemaphore.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerTask.h"
#include "Warmer/Vodir3DWarmerWorker.h"

#include <algorithm>

int64_t Vodir3DWarmerRequest::AcquireID()
{
    // Shared by all requests and atomic, so ids are distinct and rise in creation order even when
    // requests are made on several threads.
    static std::atomic<int64_t> sNextID{0};
    return sNextID.fetch_add(1);
}

Vodir3DWarmerRequest::Vodir3DWarmerRequest(const std::vector<NString>& classes, const std::vector<NString>& tags)
    : mID(AcquireID()), mClasses(classes), mTags(tags)
{
}

Vodir3DWarmerRequest::~Vodir3DWarmerRequest()
{
    // Blocks until every running task has called TaskFinished, so no task is left pointing at this
    // request.
    StopLoading();
}

void Vodir3DWarmerRequest::StartLoading(Vodir3DWarmer* warmer, Vodir3DWarmerWorker* worker,
                                        std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects)
{
    StNMutex lock(mLock);
    // After StopLoading has run, the objects passed in are destroyed here unused.
    if (mStopping)
        return;
    // The worker is set before PrepareObjects, which needs it to lower the trust of the objects.
    mWarmer = warmer;
    mWorker = worker;
    PrepareObjects(std::move(objects));
    // With no objects, mTotal and mLoaded are both 0, so the request finishes at once.
    if (mLoaded.load() == mTotal.load())
        mWorker->RequestFinished(this);
    else
        ContinueLoading();
}

void Vodir3DWarmerRequest::PrepareObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects)
{
    StNMutex lock(mLock);
    mTotal.store(int32_t(objects.size()));
    for (auto& object : objects)
    {
        mInFlight.insert(object->GetID());
        Vodir3DWarmerClient* client = object->GetClient();
        mPending[client].push_back(std::move(object));
    }
    // Trust drops by one now; TaskFinished or StopLoading later add two for the same ids.
    if (mWorker != nullptr && !mInFlight.empty())
        mWorker->RequestUpdateTrust(mInFlight, -1);

    for (auto& [client, list] : mPending)
    {
        // Lowest trust first, then the longer create time first: trust 3 comes before trust 5, and
        // among trust 5 an object of 0.4 s comes before one of 0.1 s. Times that AreEqual accepts
        // as equal keep their order, since the sort is stable.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            if (a->GetTrust() != b->GetTrust())
                return a->GetTrust() < b->GetTrust();
            if (NMathUtilities::AreEqual(a->GetCreateTime(), b->GetCreateTime(), 15))
                return false;
            return a->GetCreateTime() > b->GetCreateTime();
        });
    }
}

void Vodir3DWarmerRequest::ContinueLoading()
{
    StNMutex lock(mLock);
    if (mStopping || mWarmer == nullptr)
        return;
    std::vector<std::pair<Vodir3DWarmerClient*, std::vector<std::unique_ptr<Vodir3DWarmerObject>>>> batches;
    for (auto& [client, list] : mPending)
    {
        // Objects of a null client, or of a client not accepting tasks now, stay pending for a
        // later call.
        if (list.empty() || client == nullptr || !client->CanAcceptTasks())
            continue;
        auto batch = GetNextBatch(list);
        if (!batch.empty())
            batches.emplace_back(client, std::move(batch));
    }
    for (auto& [client, batch] : batches)
        LoadObjects(client, std::move(batch));
    // Finishing also needs no task left running, because a task's objects are only counted once
    // that task has ended.
    if (mLoaded.load() == mTotal.load() && mRunning.empty() && mWorker != nullptr)
        mWorker->RequestFinished(this);
}

std::vector<std::unique_ptr<Vodir3DWarmerObject>> Vodir3DWarmerRequest::GetNextBatch(
    std::vector<std::unique_ptr<Vodir3DWarmerObject>>& pending)
{
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> batch;
    double batchTime = 0.0;
    mWarmer->QueryLoadStatus(pending, [&](size_t& index, K3DWarmerLoadStatus status) {
        // Read before the erase below, after which index names the next object.
        const int64_t trust = pending[index]->GetTrust();
        switch (status)
        {
            // Objects already loaded or failed leave the list and count as loaded without any
            // task.
            case kK3DWarmerLoaded:
            case kK3DWarmerFailed:
                pending.erase(pending.begin() + std::ptrdiff_t(index));
                mLoaded.fetch_add(1);
                break;
            // A ready object moves into the batch, and its stored create time adds to the batch
            // time.
            case kK3DWarmerReady:
                batchTime += pending[index]->GetCreateTime();
                batch.push_back(std::move(pending[index]));
                pending.erase(pending.begin() + std::ptrdiff_t(index));
                break;
            default:
                // Waiting objects stay pending. Only here does index advance, since an erase
                // already shifts the next object into place.
                ++index;
                break;
        }
        // The callback yields false after an object whose trust is not the default, once the batch
        // time reaches 1 s, or at 500 objects. Objects of 0.3 s each give a batch of four: 0.9 s
        // keeps going, 1.2 s stops.
        if (trust != Vodir3DWarmerObject::kDefaultTrust || batchTime >= kBatchSeconds)
            return false;
        return batch.size() < kBatchObjects;
    });
    return batch;
}

void Vodir3DWarmerRequest::LoadObjects(Vodir3DWarmerClient* client,
                                       std::vector<std::unique_ptr<Vodir3DWarmerObject>> batch)
{
    StNMutex lock(mLock);
    auto* task = new Vodir3DWarmerTask(mWarmer, this, std::move(batch));
    // The client is kept so that TaskFinished can pair a TaskStopped with the TaskStarted below.
    mRunning[task] = client;
    client->TaskStarted();
    mWarmer->AddTask(task, client->GetMaxTasks() == 0);
}

void Vodir3DWarmerRequest::TaskFinished(Vodir3DWarmerTask* task)
{
    StNMutex lock(mLock);
    auto running = mRunning.find(task);
    // A task that is not on mRunning, for example one reported a second time, is ignored.
    if (running == mRunning.end())
        return;
    if (running->second != nullptr)
        running->second->TaskStopped();
    mRunning.erase(running);

    // While stopping, a task's objects are neither counted nor given trust. StopLoading handles
    // the ids still in flight, and only the last task to end wakes it.
    if (!mStopping)
    {
        const K3DWarmerIDSet ids = task->GetObjectIDs();
        // Every object of the task counts as loaded, whether it was created, replaced or failed.
        mLoaded.fetch_add(int32_t(ids.size()));
        if (mWorker != nullptr && !ids.empty())
            mWorker->UpdateObjectsTrust(ids, 2);
        for (const NDigest128& id : ids)
            mInFlight.erase(id);
        if (mLoaded.load() == mTotal.load())
        {
            if (mWorker != nullptr)
                mWorker->RequestFinished(this);
        }
        else
        {
            ContinueLoading();
        }
    }
    else if (mRunning.empty() && mStopSemaphore != nullptr)
    {
        mStopSemaphore->Signal();
    }
}

void Vodir3DWarmerRequest::StopLoading()
{
    NSemaphore* wait = nullptr;
    {
        StNMutex lock(mLock);
        mStopping = true;
        // Only the first call made while tasks are running sets up the semaphore that the last
        // TaskFinished signals.
        if (!mRunning.empty() && mStopSemaphore == nullptr)
        {
            mStopSemaphore = std::make_unique<NSemaphore>();
            for (auto& [task, client] : mRunning)
                task->Cancel();
            if (mWarmer != nullptr)
            {
                // Deferred tasks would wait for a flush that may never come: they go now. Tasks still
                // queued on the pool are dropped there, so that a paused pool cannot hold the stop.
                mWarmer->DropDeferredTasks(this);
                mWarmer->CancelPoolTasks();
            }
            // Checked again after the drops: if no task is left running, the call does not wait.
            if (!mRunning.empty())
                wait = mStopSemaphore.get();
        }
        if (mWorker != nullptr && !mInFlight.empty())
        {
            // Objects still in flight, including those never batched, get the same two points a
            // finished task would give them.
            mWorker->RequestUpdateTrust(mInFlight, 2);
            mInFlight.clear();
        }
        mPending.clear();
    }
    // The wait is outside the lock, because TaskFinished needs mLock to signal.
    if (wait != nullptr)
        wait->Wait();
    StNMutex lock(mLock);
    // Freed only after the wait, under the lock, so a TaskFinished that is still signalling never
    // meets a freed semaphore.
    mStopSemaphore.reset();
}
