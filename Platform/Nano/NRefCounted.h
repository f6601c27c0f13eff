#pragma once

#include <atomic>
#include <cstdint>

// Intrusive reference count; a new object starts with one reference held by its creator.
class NRefCounted
{
public:
    NRefCounted() = default;
    NRefCounted(const NRefCounted&) = delete;
    NRefCounted& operator=(const NRefCounted&) = delete;

    void Retain() const { mRetainCount.fetch_add(1, std::memory_order_relaxed); }

    // Takes a reference only while the object is still alive (count above 0); for lookups that race with the
    // last Release.
    bool TryRetain() const
    {
        int32_t count = mRetainCount.load(std::memory_order_relaxed);
        while (count > 0)
        {
            if (mRetainCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    // Drops one reference and destroys the object with the last one.
    void Release() const
    {
        if (mRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int32_t GetRetainCount() const { return mRetainCount.load(std::memory_order_acquire); }

protected:
    virtual ~NRefCounted() = default;

private:
    mutable std::atomic<int32_t> mRetainCount{1};
};
