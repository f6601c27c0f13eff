/*
 * Keeps the process-wide service registry and the triggers that carry request results back to
 * callbacks. Services join one shared CVodirNetServiceThread created on the first Add; lookup,
 * forwarding and callback runs do nothing while it is absent. A result starts as a trigger from
 * CreateTrigger in the service's pending list. TriggerCallbackInternal stores the result,
 * PopTriggeredCallbacks moves triggered, bound entries out and feeds them to DoMessage, and
 * RunFinishedTriggers invokes callbacks of one type and drops the list's reference.
 */
#include "Service/CVodirNetService.h"

#include "Service/CVodirNetServiceThread.h"

CVodirNetServiceThread* CVodirNetService::sServices = nullptr;
bool CVodirNetService::sInitialised = false;

CVodirNetService::CVodirNetService() = default;

CVodirNetService::~CVodirNetService()
{
    // Releases only the references the pending list owns; handles held elsewhere keep their own.
    StNMutex hold(mPendingLock);
    for (CVodirNetTrigger::Info* info : mPending)
        info->Release();
    mPending.clear();
}

uint64_t CVodirNetService::GenerateIndex()
{
    // Only called under the one-time guard of a class's index.
    static uint64_t next = 0;
    return next++;
}

void CVodirNetService::Add(CVodirNetService* service, uint64_t index)
{
    if (sServices == nullptr)
        sServices = new CVodirNetServiceThread();
    // The index is set before registration and Init runs only after the service is registered.
    service->mIndex = index;
    sServices->Add(service);
    service->Init();
}

CVodirNetService* CVodirNetService::Get(uint64_t index)
{
    return sServices != nullptr ? sServices->Get(index) : nullptr;
}

void CVodirNetService::DoneAdding()
{
    sInitialised = true;
    if (sServices != nullptr)
        sServices->DoneAdding();
}

void CVodirNetService::DestroyAll()
{
    if (sServices != nullptr)
    {
        sServices->DestroyAll();
        sInitialised = false;
        delete sServices;
        sServices = nullptr;
    }
    sInitialised = false;
    sServices = nullptr;
}

void CVodirNetService::RunAllCallbacks()
{
    if (sServices != nullptr)
        sServices->RunAllCallbacks();
}

void CVodirNetService::QueueExternalEvent(unsigned int code, NVariant payload)
{
    // Events may be queued from any thread; they wait until the next DoEventsBroadcasting.
    StNMutex hold(mEventLock);
    mEvents.emplace_back(code, std::move(payload));
}

void CVodirNetService::ForwardMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    if (sServices != nullptr)
        sServices->ForwardMessage(mIndex, code, payload, request);
}

void CVodirNetService::DoEventsBroadcasting()
{
    std::list<std::pair<unsigned int, NVariant>> taken;
    {
        StNMutex hold(mEventLock);
        // Swapping under the lock and broadcasting outside it lets handlers queue new events
        // without blocking; those wait for the next call.
        taken.swap(mEvents);
    }
    for (const auto& [code, payload] : taken)
        mBroadcaster.BroadcastMessage(code, &payload);
}

CVodirNetTrigger CVodirNetService::CreateTrigger(unsigned int code, std::unique_ptr<CVodirNetCallback_base> callback)
{
    auto* info = new CVodirNetTrigger::Info(code, std::move(callback)); // the pending list's reference
    {
        StNMutex hold(mPendingLock);
        mPending.push_back(info);
    }
    info->Retain(); // the handle's
    return CVodirNetTrigger(info, mIndex);
}

bool CVodirNetService::TriggerCallbackInternal(const CVodirNetTrigger& trigger, std::unique_ptr<ResultData> result)
{
    // The lock taken belongs to the service named by the handle's index; an unregistered index or
    // a handle without info returns false.
    CVodirNetService* service = Get(trigger.GetServiceIndex());
    if (service == nullptr)
        return false;
    StNMutex hold(service->mPendingLock);
    if (trigger.GetInfo() == nullptr)
        return false;
    return trigger.GetInfo()->Trigger(std::move(result), trigger.GetRequest());
}

void CVodirNetService::PopTriggeredCallbacks(TriggerList& finished)
{
    TriggerList ready;
    {
        StNMutex hold(mPendingLock);
        for (auto it = mPending.begin(); it != mPending.end();)
        {
            // An entry stays pending until a handler is bound, so a result that fires before the
            // caller binds waits here.
            if ((*it)->IsTriggered() && (*it)->IsBound())
            {
                auto next = std::next(it);
                ready.splice(ready.end(), mPending, it);
                it = next;
            }
            else
                ++it;
        }
    }
    // DoMessage runs outside the lock, so it can call CreateTrigger, which takes this lock.
    for (CVodirNetTrigger::Info* info : ready)
        DoMessage(info->GetCode(), info->GetResult()->AsNVariant(), info->GetRequest());
    finished.splice(finished.end(), ready);
}

void CVodirNetService::RunFinishedTriggers(TriggerList& finished, VodirNetCallbackType type)
{
    for (auto it = finished.begin(); it != finished.end();)
    {
        CVodirNetTrigger::Info* info = *it;
        if (info->GetCallback() != nullptr && info->GetCallback()->GetType() == type)
        {
            // Erasing first keeps the iterator valid; Release then drops the list's reference
            // after the callback ran. Entries with a null callback are never run here and stay in
            // the list.
            it = finished.erase(it);
            info->GetResult()->Invoke(info->GetCallback());
            info->Release();
        }
        else
            ++it;
    }
}

size_t CVodirNetService::GetPendingTriggerCount() const
{
    // Taken under the lock so the count matches a consistent list while triggers are added or
    // popped.
    StNMutex hold(mPendingLock);
    return mPending.size();
}
