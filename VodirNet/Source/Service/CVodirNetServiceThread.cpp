/*
 * Owns the services in a vector indexed by each service's index and drives them from its own
 * thread. DoneAdding runs PostInit and starts the thread, Run repeats UpdateAll, and DestroyAll
 * tears everything down. One mutex covers the cycle, the type-0 callback run and teardown, and
 * collected triggers wait in mFinished for their callback type's turn.
 */
#include "Service/CVodirNetServiceThread.h"

CVodirNetServiceThread::CVodirNetServiceThread() = default;

CVodirNetServiceThread::~CVodirNetServiceThread()
{
    // Stopping first means no update cycle is running while the services are destroyed.
    Stop(true);
    DestroyAll();
}

void CVodirNetServiceThread::Add(CVodirNetService* service)
{
    const uint64_t index = service->GetIndex();
    // The vector grows to fit the index, with empty slots left null; index 4 into a size-2 vector
    // gives size 5.
    if (mServices.size() < index + 1)
        mServices.resize(index + 1, nullptr);
    delete mServices[index];
    mServices[index] = service;
}

CVodirNetService* CVodirNetServiceThread::Get(uint64_t index) const
{
    return index < mServices.size() ? mServices[index] : nullptr;
}

void CVodirNetServiceThread::DoneAdding()
{
    // Capacity is trimmed because no service is added after this.
    mServices.shrink_to_fit();
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->PostInit();
    Start(0);
}

void CVodirNetServiceThread::Run()
{
    NThread::SetName("VodirNetServices");
    while (!ShouldStop())
    {
        UpdateAll();
        // The sleep follows each cycle, so the period is the cycle's own time plus 50 ms.
        NThread::Sleep(kCycleInterval);
    }
}

void CVodirNetServiceThread::UpdateAll()
{
    // Held for the whole cycle, so RunAllCallbacks and DestroyAll wait for a cycle in progress to
    // end.
    StNMutex hold(mLock);
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->UpdateBegin();
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->Update();
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->PopTriggeredCallbacks(mFinished);
    CVodirNetService::RunFinishedTriggers(mFinished, kVodirNetCallbackImmediate);
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->UpdateEnd();
    CVodirNetService::RunFinishedTriggers(mFinished, kVodirNetCallbackAfterUpdate);
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->DoEventsBroadcasting();
}

void CVodirNetServiceThread::RunAllCallbacks()
{
    StNMutex hold(mLock);
    // Type-0 triggers collected by earlier cycles stay in mFinished until this call runs them.
    CVodirNetService::RunFinishedTriggers(mFinished, kVodirNetCallbackOnUpdate);
}

void CVodirNetServiceThread::ForwardMessage(uint64_t sender, unsigned int code, const NVariant& payload,
                                            const NDictionary& request)
{
    // A sender index with no slot drops the message.
    if (sender >= mServices.size())
        return;
    for (size_t i = 0; i < mServices.size(); ++i)
        if (i != sender && mServices[i] != nullptr)
            mServices[i]->DoMessage(code, payload, request);
}

void CVodirNetServiceThread::DestroyAll()
{
    Stop(true);
    StNMutex hold(mLock);
    for (CVodirNetService* service : mServices)
        if (service != nullptr)
            service->PreShutdown();
    // Swapping empties mServices first, so Get returns null while services shut down and are
    // deleted.
    std::vector<CVodirNetService*> services;
    services.swap(mServices);
    for (CVodirNetService* service : services)
    {
        if (service == nullptr)
            continue;
        service->Shutdown();
        delete service;
    }
    // Finished triggers are released without their callbacks running.
    for (CVodirNetTrigger::Info* info : mFinished)
        info->Release();
    mFinished.clear();
}
