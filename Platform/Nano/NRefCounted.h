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
