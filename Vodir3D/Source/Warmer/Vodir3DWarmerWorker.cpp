#include "Warmer/Vodir3DWarmerWorker.h"

#include "NLog.h"
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NThreadUtilities.h"
#include "NTimeUtilities.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerRequest.h"

#include <limits>

Vodir3DWarmerWorker::Vodir3DWarmerWorker(Vodir3DWarmer* warmer)
    : mWarmer(warmer)
{
    SetClock(nullptr);
}

Vodir3DWarmerWorker::~Vodir3DWarmerWorker()
{
    Stop();
}

NStatus Vodir3DWarmerWorker::Start(const NFile& file, bool inMemory)
{
    if (IsRunning())
        return kNoErr;
    NStatus status = mDB.Open(file, inMemory);
    if (status != kNoErr)
        return status;

    NRunLoop* loop = NThreadUtilities::StartWorker("Vodir3DWarmer");
    if (loop == nullptr)
    {
        mDB.Close();
        return kNErrParam;
    }
    {
        StNMutex lock(mLock);
        mRunLoop = loop;
    }

    const K3DWarmerIDSet untrusted = mDB.GetUntrustedObjects();
    for (const NDigest128& id : untrusted)
        DeleteObject(id, kK3DWarmerReasonUntrusted);
    if (!untrusted.empty())
        WaitForActions();

    std::vector<NString> order = mDB.GetLoadOrder();
    StNMutex lock(mLock);
    mLoadOrder = std::move(order);
    return kNoErr;
}

void Vodir3DWarmerWorker::Stop()
{
    // The loop is taken out first: its thread frees it on ending, so nothing may be posted to it once the
    // stop is under way. What other threads submit meanwhile stays queued and is written below.
    NRunLoop* loop = nullptr;
    {
        StNMutex lock(mLock);
        loop = std::exchange(mRunLoop, nullptr);
    }
    if (loop == nullptr)
        return;
    loop->AddFunction([this] { SetLoadRequests({}); });
    NThreadUtilities::StopWorker(loop);
    // The thread has ended: what a pass had to put back, or was queued after the stop was posted, is
    // written here rather than lost.
    mProcessingScheduled.store(false);
    mPendingListChanges.store(0);
    // A list set after the stop step ran is released here.
    for (Vodir3DWarmerRequest* request : mLoadList)
    {
        request->StopLoading();
        request->Release();
    }
    mLoadList.clear();
    // What comes in while this pass writes, or what a store that would not begin a transaction refused,
    // stays queued for the next start.
    FlushActions(-1.0);
    mDB.Close();
}

bool Vodir3DWarmerWorker::IsRunning()
{
    StNMutex lock(mLock);
    return mRunLoop != nullptr;
}

bool Vodir3DWarmerWorker::PostListChange(const std::function<void()>& step)
{
    StNMutex lock(mLock);
    if (mRunLoop == nullptr)
        return false;
    // Counted with the post, under the lock: a change that cannot be posted never holds back the writes of
    // a stop.
    mPendingListChanges.fetch_add(1);
    mRunLoop->AddFunction(step);
    return true;
}

void Vodir3DWarmerWorker::SetClock(std::function<NTime()> clock)
{
    if (!clock)
        clock = [] { return NTimeUtilities::GetUpTime(); };
    mClock = std::move(clock);
}

std::vector<NString> Vodir3DWarmerWorker::GetLoadOrder()
{
    StNMutex lock(mLock);
    return mLoadOrder;
}

void Vodir3DWarmerWorker::ScheduleProcessing(NInterval delay)
{
    StNMutex lock(mLock);
    if (mProcessingScheduled.load() || mRunLoop == nullptr)
        return;
    mProcessingScheduled.store(true);
    mRunLoop->AddFunction(
        [this] {
            mProcessingScheduled.store(false);
            FlushActions(kPassSeconds);
        },
        delay);
}

void Vodir3DWarmerWorker::ListChangeDone()
{
    if (mPendingListChanges.fetch_sub(1) == 1)
        ScheduleProcessing();
}

void Vodir3DWarmerWorker::SubmitAction(const K3DWarmerAction& action)
{
    SubmitActions({action});
}

void Vodir3DWarmerWorker::SubmitActions(const std::vector<K3DWarmerAction>& actions)
{
    if (actions.empty())
        return;
    StNMutex lock(mLock);
    mActions.insert(mActions.end(), actions.begin(), actions.end());
    ScheduleProcessing();
}

void Vodir3DWarmerWorker::SaveObject(const Vodir3DWarmerObject& object, const std::vector<NString>& tags)
{
    mSaving.fetch_add(1);
    SubmitAction(K3DWarmerActionStoreObject(object, tags));
}

void Vodir3DWarmerWorker::ReportObject(const NDigest128& id, K3DWarmerReason reason)
{
    K3DWarmerAction action;
    action.kind = kK3DWarmerActionReport;
    action.id = id;
    action.reason = reason;
    SubmitAction(action);
}

void Vodir3DWarmerWorker::DeleteObject(const NDigest128& id, K3DWarmerReason reason)
{
    K3DWarmerAction action;
    action.kind = kK3DWarmerActionDelete;
    action.id = id;
    action.reason = reason;
    SubmitAction(action);
}

void Vodir3DWarmerWorker::UpdateObjectTime(const NDigest128& id, double seconds)
{
    K3DWarmerAction action;
    action.kind = kK3DWarmerActionTime;
    action.id = id;
    action.time = seconds;
    SubmitAction(action);
}

void Vodir3DWarmerWorker::ReplaceObjects(const K3DWarmerIDMap& renames)
{
    std::vector<K3DWarmerAction> actions;
    for (const auto& [oldID, newID] : renames)
    {
        K3DWarmerAction action;
        action.kind = kK3DWarmerActionReplace;
        action.id = oldID;
        action.secondID = newID;
        actions.push_back(std::move(action));
    }
    SubmitActions(actions);
}

void Vodir3DWarmerWorker::UpdateObjectsTrust(const K3DWarmerIDSet& ids, int64_t delta)
{
    std::vector<K3DWarmerAction> actions;
    for (const NDigest128& id : ids)
    {
        K3DWarmerAction action;
        action.kind = kK3DWarmerActionTrust;
        action.id = id;
        action.trustDelta = delta;
        actions.push_back(std::move(action));
    }
    SubmitActions(actions);
}

void Vodir3DWarmerWorker::UpdateObjectsTag(const K3DWarmerIDSet& ids, const NString& tag)
{
    std::vector<K3DWarmerAction> actions;
    for (const NDigest128& id : ids)
        actions.push_back(K3DWarmerActionUpdateTags(id, {tag}));
    SubmitActions(actions);
}

void Vodir3DWarmerWorker::RequestUpdateTrust(const K3DWarmerIDSet& ids, int64_t delta)
{
    UpdateObjectsTrust(ids, delta);
    bool onWorker = false;
    {
        StNMutex lock(mLock);
        onWorker = mRunLoop != nullptr && mRunLoop->IsCurrent();
    }
    if (onWorker)
        FlushActions(kPassSeconds);
}

size_t Vodir3DWarmerWorker::FlushActions(NInterval seconds)
{
    if (mPendingListChanges.load() != 0)
        return 0;
    std::deque<K3DWarmerAction> actions;
    {
        StNMutex lock(mLock);
        actions.swap(mActions);
    }
    if (actions.empty())
        return 0;

    const NTime deadline = seconds < 0.0 ? std::numeric_limits<NTime>::infinity() : mClock() + seconds;
    size_t next = 0;
    NStatus status = mBeginTransaction ? mBeginTransaction() : kNoErr;
    if (status == kNoErr)
        status = mDB.BeginTransaction();
    if (status == kNoErr)
    {
        K3DWarmerActionResults results;
        for (; next < actions.size(); ++next)
        {
            if (mClock() >= deadline || mPendingListChanges.load() != 0)
                break;
            // Each action has its own savepoint: a failing one is rolled back alone and the pass goes on.
            if (mDB.BeginTransaction() != kNoErr)
                break;
            K3DWarmerActionResults actionResults;
            NStatus actionStatus = FlushAction(actions[next], actionResults);
            mDB.EndTransaction(actionStatus);
            if (actionStatus == kNoErr)
                results.renames.insert(actionResults.renames.begin(), actionResults.renames.end());
            else
                NLog::Write(NString::Format("Warmer: store action %d failed (status %d)", int(actions[next].kind),
                                            int(actionStatus)));
        }
        mDB.EndTransaction(status);
        if (status == kNoErr && !results.renames.empty() && mWarmer != nullptr)
            mWarmer->AddRenames(results.renames);
    }

    if (next < actions.size())
    {
        StNMutex lock(mLock);
        mActions.insert(mActions.begin(), actions.begin() + std::ptrdiff_t(next), actions.end());
        // A pass stopped by a list change is scheduled again when the change is done. One that wrote nothing
        // otherwise (the store would not begin a transaction) is tried again after a while: at once, a broken
        // store would keep the thread busy.
        if (next != 0)
            ScheduleProcessing();
        else if (mPendingListChanges.load() == 0)
            ScheduleProcessing(mRetrySeconds.load());
    }
    return next;
}

NStatus Vodir3DWarmerWorker::FlushAction(const K3DWarmerAction& action, K3DWarmerActionResults& results)
{
    NStatus status = kNoErr;
    switch (action.kind)
    {
        case kK3DWarmerActionStore:
        {
            mSaving.fetch_sub(1);
            if (action.object == nullptr)
                return kNErrParam;
            bool stored = false;
            status |= mDB.StoreObject(*action.object, action.tags, stored);
            status |= mAnalytics.StoreObject(*action.object, action.tags, stored);
            if (stored)
                mSaved.fetch_add(1);
            else
                status |= FlushAction(K3DWarmerActionUpdateTags(action.object->GetID(), action.tags), results);
            break;
        }
        case kK3DWarmerActionReplace:
            status |= mDB.ReplaceObject(action.id, action.secondID, results.renames);
            status |= mAnalytics.ReplaceObject(action.id, action.secondID);
            break;
        case kK3DWarmerActionReport:
            status |= mAnalytics.ReportObject(action.id, action.reason);
            break;
        case kK3DWarmerActionDelete:
            status |= mDB.DeleteObject(action.id, action.reason);
            status |= mAnalytics.DeleteObject(action.id, action.reason);
            break;
        case kK3DWarmerActionTime:
        {
            bool significant = false;
            status |= mDB.UpdateObjectTime(action.id, action.time, significant);
            status |= mAnalytics.UpdateObjectTime(action.id, action.time, significant);
            if (significant)
                mUpdatedTimes.fetch_add(1);
            break;
        }
        case kK3DWarmerActionTrust:
            status |= mDB.UpdateObjectTrust(action.id, action.trustDelta);
            break;
        case kK3DWarmerActionTags:
        {
            bool changed = false;
            status |= mDB.UpdateObjectTags(action.id, action.tags, changed);
            status |= mAnalytics.UpdateObjectTags(action.id, action.tags, changed);
            if (changed)
                mUpdatedFilters.fetch_add(1);
            break;
        }
        default:
            status = kNErrParam;
            break;
    }
    return status;
}

void Vodir3DWarmerWorker::WaitForActions()
{
    // A pass gives way to list changes posted before it ran (a request finishing meanwhile), so wait again
    // while passes get on; a pass that runs nothing of its own accord (the store cannot begin a transaction)
    // ends the wait with the actions still queued.
    for (bool again = true; again;)
    {
        NSemaphore done;
        {
            StNMutex lock(mLock);
            if (mRunLoop == nullptr || mRunLoop->IsCurrent())
                return;
            mRunLoop->AddFunction(
                [this, &again]
                {
                    const bool deferred = mPendingListChanges.load() != 0;
                    const size_t ran = FlushActions(-1.0);
                    StNMutex held(mLock);
                    again = !mActions.empty() && (deferred || ran != 0);
                },
                0.0, 0.0, &done);
        }
        done.Wait();
    }
}

Vodir3DWarmerWorker::HeldRequests::HeldRequests(std::vector<Vodir3DWarmerRequest*> requests)
    : mRequests(std::move(requests))
{
    for (Vodir3DWarmerRequest* request : mRequests)
        request->Retain();
}

Vodir3DWarmerWorker::HeldRequests::~HeldRequests()
{
    for (Vodir3DWarmerRequest* request : mRequests)
        request->Release();
}

void Vodir3DWarmerWorker::SetRequests(const std::vector<Vodir3DWarmerRequest*>& requests)
{
    // The references travel with the posted step: a step the loop drops unrun releases them.
    auto held = std::make_shared<HeldRequests>(requests);
    PostListChange([this, held] {
        SetLoadRequests(held->Take());
        ListChangeDone();
    });
}

void Vodir3DWarmerWorker::SetLoadRequests(const std::vector<Vodir3DWarmerRequest*>& requests)
{
    while (!mLoadList.empty())
    {
        Vodir3DWarmerRequest* request = mLoadList.front();
        if (mWarmer != nullptr)
            mWarmer->RequestFinished(request);
        mLoadList.erase(mLoadList.begin());
        request->StopLoading();
        request->Release();
    }
    mLoadList = requests;
    LoadNextRequest();
}

void Vodir3DWarmerWorker::LoadNextRequest()
{
    if (mLoadList.empty() || mWarmer == nullptr)
        return;
    Vodir3DWarmerRequest* request = mLoadList.front();
    const Vodir3DWarmerDB::ClassMap stored = mDB.GetObjects(request->GetClasses(), request->GetTags());
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> objects = mWarmer->CreateRequiredObjects(stored);
    for (auto& object : objects)
    {
        // A record that cannot be read back whole still goes to its client, whose refusal reports or deletes
        // it.
        const NStatus status = mDB.LoadObject(*object);
        if (status != kNoErr)
            NLog::Write(
                NString::Format("Warmer: a stored object cannot be loaded whole (status %d)", int(status)));
    }
    request->StartLoading(mWarmer, this, std::move(objects));
}

void Vodir3DWarmerWorker::RequestFinished(Vodir3DWarmerRequest* request)
{
    auto held = std::make_shared<HeldRequests>(std::vector<Vodir3DWarmerRequest*>{request});
    // Not posted once the worker stops: its stop step then tells the warmer and releases every request
    // still on the load list, this one included.
    PostListChange([this, held, request] {
        if (!mLoadList.empty() && mLoadList.front() == request)
        {
            if (mWarmer != nullptr)
                mWarmer->RequestFinished(request);
            mLoadList.erase(mLoadList.begin());
            request->StopLoading();
            request->Release();
            LoadNextRequest();
        }
        ListChangeDone();
    });
}
