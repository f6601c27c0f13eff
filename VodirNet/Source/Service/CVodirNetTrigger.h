#pragma once

#include "Service/CVodirNetCallback.h"

#include "NDictionary.h"
#include "NRefCounted.h"
#include "NVariant.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <typeinfo>

// A fired result, kept until its handler runs.
class ResultData
{
  public:
    virtual ~ResultData() = default;
    virtual const std::type_info& GetType() const = 0;
    virtual NVariant AsNVariant() const = 0;
    // Calls the callback's handler with the record; nothing when the callback is of another record type.
    virtual void Invoke(CVodirNetCallback_base* callback) const = 0;
};

template <typename T> class ResultData_Impl : public ResultData
{
  public:
    explicit ResultData_Impl(const T& record) : mRecord(std::make_unique<T>(record)) {}

    const std::type_info& GetType() const override { return typeid(T); }
    NVariant AsNVariant() const override { return NVariant(*mRecord); }
    void Invoke(CVodirNetCallback_base* callback) const override
    {
        if (auto* typed = dynamic_cast<CVodirNetCallback<T>*>(callback))
            typed->Call(*mRecord);
    }
    const T& GetRecord() const { return *mRecord; }

  private:
    std::unique_ptr<T> mRecord;
};

// A handle on one pending result: the service that owns it, the shared state, and the request dictionary
// handed over when it fires.
class CVodirNetTrigger
{
  public:
    static constexpr uint64_t kNoService = std::numeric_limits<uint64_t>::max();

    // The state shared by the handles and the service's lists. The first result wins.
    class Info : public NRefCounted
    {
      public:
        Info(uint32_t code, std::unique_ptr<CVodirNetCallback_base> callback)
            : mCode(code), mCallback(std::move(callback))
        {
        }

        // Stores the result unless one was stored already; the result is consumed either way.
        bool Trigger(std::unique_ptr<ResultData> result, const NDictionary& request);

        bool IsTriggered() const { return mTriggered.load(std::memory_order_acquire); }
        bool IsBound() const { return mCallback && mCallback->IsBound(); }
        uint32_t GetCode() const { return mCode; }
        const NDictionary& GetRequest() const { return mRequest; }
        const ResultData* GetResult() const { return mResult.get(); }
        CVodirNetCallback_base* GetCallback() const { return mCallback.get(); }

      private:
        std::unique_ptr<ResultData> mResult;
        NDictionary mRequest;
        uint32_t mCode;
        std::atomic<bool> mTriggered{false};
        std::unique_ptr<CVodirNetCallback_base> mCallback;
    };

    CVodirNetTrigger() = default;
    // Takes over one reference to `info`.
    CVodirNetTrigger(Info* info, uint64_t serviceIndex) : mInfo(info), mServiceIndex(serviceIndex) {}
    CVodirNetTrigger(const CVodirNetTrigger& other);
    CVodirNetTrigger(CVodirNetTrigger&& other) noexcept;
    CVodirNetTrigger& operator=(const CVodirNetTrigger& other);
    CVodirNetTrigger& operator=(CVodirNetTrigger&& other) noexcept;
    ~CVodirNetTrigger();

    bool IsEmpty() const { return mInfo == nullptr; }
    Info* GetInfo() const { return mInfo; }
    uint64_t GetServiceIndex() const { return mServiceIndex; }
    const NDictionary& GetRequest() const { return mRequest; }
    void SetRequest(const NDictionary& request) { mRequest = request; }

    // The callback the caller binds, typed; null for an empty handle or another record type.
    template <typename T> CVodirNetCallback<T>* GetCallback() const
    {
        return mInfo ? dynamic_cast<CVodirNetCallback<T>*>(mInfo->GetCallback()) : nullptr;
    }

  private:
    NDictionary mRequest;
    Info* mInfo = nullptr;
    uint64_t mServiceIndex = kNoService;
};
