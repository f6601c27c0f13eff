#pragma once

#include "Types/VodirNetErr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// Where a bound handler runs.
enum VodirNetCallbackType : int32_t
{
    kVodirNetCallbackOnUpdate = 0,     // in VodirNetCore::Update, on its caller's thread
    kVodirNetCallbackAfterUpdate = 1,  // on the service thread, after every service's UpdateEnd
    kVodirNetCallbackImmediate = 2,    // on the service thread, right after the results were collected
};

template <typename T> class CVodirNetCallback;

// The caller's side of one result: until a handler is bound, a fired result waits.
class CVodirNetCallback_base
{
  public:
    virtual ~CVodirNetCallback_base() = default;

    bool IsBound() const { return mBound.load(std::memory_order_acquire); }
    VodirNetCallbackType GetType() const { return mType; }

    // Hook of the empty handler.
    void CheckError(VodirNetErr) {}

    // Binds the handler that only looks at the error, so that the result can be released.
    template <typename T> static void BindEmpty(CVodirNetCallback<T>* callback)
    {
        callback->mHandler = [callback](const T& result) { callback->CheckError(result.mError); };
        callback->mBound.store(true, std::memory_order_release);
    }

  protected:
    template <typename T> friend class CVodirNetCallbackRef;

    std::atomic<bool> mBound{false};
    VodirNetCallbackType mType = kVodirNetCallbackImmediate;
};

template <typename T> class CVodirNetCallback : public CVodirNetCallback_base
{
  public:
    using Handler = std::function<void(const T&)>;

    void Call(const T& result) const
    {
        if (mHandler)
            mHandler(result);
    }

  private:
    friend class CVodirNetCallback_base;
    template <typename U> friend class CVodirNetCallbackRef;

    Handler mHandler;
};

// Hands a facade call's callback to its caller, who binds a handler through it. Not the owner: the callback
// belongs to the trigger. A ref dropped while holding a callback binds the empty handler.
template <typename T> class CVodirNetCallbackRef
{
  public:
    explicit CVodirNetCallbackRef(VodirNetCallbackType type = kVodirNetCallbackImmediate) : mType(type) {}
    CVodirNetCallbackRef(const CVodirNetCallbackRef&) = delete;
    CVodirNetCallbackRef& operator=(const CVodirNetCallbackRef&) = delete;
    ~CVodirNetCallbackRef()
    {
        if (mCallback != nullptr)
            BindEmpty();
    }

    CVodirNetCallback<T>* GetCallback() const { return mCallback; }
    void SetCallback(CVodirNetCallback<T>* callback) { mCallback = callback; }
    VodirNetCallbackType GetType() const { return mType; }
    void SetType(VodirNetCallbackType type) { mType = type; }

    // Type first, then the handler, then the bound flag: the service thread reads the flag before the rest.
    void Bind(typename CVodirNetCallback<T>::Handler handler)
    {
        if (mCallback == nullptr)
            return;
        mCallback->mType = mType;
        mCallback->mHandler = std::move(handler);
        mCallback->mBound.store(true, std::memory_order_release);
        mCallback = nullptr;
    }

    void BindEmpty()
    {
        if (mCallback == nullptr)
            return;
        mCallback->mType = mType;
        CVodirNetCallback_base::BindEmpty(mCallback);
        mCallback = nullptr;
    }

  private:
    CVodirNetCallback<T>* mCallback = nullptr;
    VodirNetCallbackType mType;
};
