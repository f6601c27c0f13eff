#pragma once

#include "Service/CVodirNetTrigger.h"

#include "NBroadcaster.h"
#include "NDictionary.h"
#include "NListener.h"
#include "NMutex.h"
#include "NVariant.h"

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

class CVodirNetServiceThread;

// One module of the online client. The modules sit in a registry indexed by a number per class, are made in
// a fixed order by VodirNetCore::Init and updated together by the service thread.
class CVodirNetService
{
  public:
    using TriggerList = std::list<CVodirNetTrigger::Info*>;

    static constexpr uint32_t kLockSpinCount = 3000;

    CVodirNetService();
    CVodirNetService(const CVodirNetService&) = delete;
    CVodirNetService& operator=(const CVodirNetService&) = delete;
    virtual ~CVodirNetService();

    virtual void Init() = 0;
    virtual void PostInit() = 0;
    virtual void PreShutdown() = 0;
    virtual void Shutdown() = 0;
    virtual void UpdateBegin() {}
    virtual void Update() {}
    virtual void UpdateEnd() {}
    // Results of this service's own triggers and messages forwarded by the other services.
    virtual void DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request) = 0;
    // Broadcasts the queued events in queue order.
    virtual void DoEventsBroadcasting();

    // Registry.
    static uint64_t GenerateIndex();
    static void Add(CVodirNetService* service, uint64_t index);
    static CVodirNetService* Get(uint64_t index);
    static void DoneAdding();
    static void DestroyAll();
    static void RunAllCallbacks();
    static bool IsInitialised() { return sInitialised; }

    // The class's index, made on first need.
    template <typename T> static uint64_t GetTypeIndex()
    {
        static const uint64_t index = GenerateIndex();
        return index;
    }

    // Null once the registry is initialised.
    template <typename T, typename... Args> static T* Add(Args&&... args)
    {
        if (sInitialised)
            return nullptr;
        T* service = new T(std::forward<Args>(args)...);
        Add(service, GetTypeIndex<T>());
        return service;
    }

    // Null until the registry is initialised.
    template <typename T> static T* Get()
    {
        if (!sInitialised)
            return nullptr;
        return dynamic_cast<T*>(Get(GetTypeIndex<T>()));
    }

    uint64_t GetIndex() const { return mIndex; }

    void AddListener(NListener* listener) { mBroadcaster.AddListener(listener); }
    void RemoveListener(NListener* listener) { mBroadcaster.RemoveListener(listener); }
    void QueueExternalEvent(unsigned int code, NVariant payload);
    void ForwardMessage(unsigned int code, const NVariant& payload, const NDictionary& request);

    // Triggers.
    CVodirNetTrigger CreateTrigger(unsigned int code, std::unique_ptr<CVodirNetCallback_base> callback);
    template <typename T> CVodirNetTrigger CreateTrigger()
    {
        return CreateTrigger(T::kMessageCode, std::make_unique<CVodirNetCallback<T>>());
    }
    // Fires; false (the result dropped) for an empty handle, a service that is gone or a second result.
    static bool TriggerCallbackInternal(const CVodirNetTrigger& trigger, std::unique_ptr<ResultData> result);
    template <typename T> static bool TriggerCallback(const CVodirNetTrigger& trigger, const T& record)
    {
        return TriggerCallbackInternal(trigger, std::make_unique<ResultData_Impl<T>>(record));
    }
    // Moves the fired and bound triggers to `finished`, showing each result to DoMessage first.
    void PopTriggeredCallbacks(TriggerList& finished);
    // Runs and releases the finished triggers of one callback type, in order.
    static void RunFinishedTriggers(TriggerList& finished, VodirNetCallbackType type);

    size_t GetPendingTriggerCount() const;

  protected:
    NBroadcaster& GetBroadcaster() { return mBroadcaster; }

  private:
    friend class CVodirNetServiceThread;

    uint64_t mIndex = CVodirNetTrigger::kNoService;
    TriggerList mPending;
    mutable NMutex mPendingLock{kLockSpinCount};
    NMutex mEventLock{kLockSpinCount};
    std::list<std::pair<unsigned int, NVariant>> mEvents;
    NBroadcaster mBroadcaster;

    static CVodirNetServiceThread* sServices;
    static bool sInitialised;
};
