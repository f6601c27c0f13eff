/*
 * Holds up to N entries in a fixed array used as a ring: mHead is the oldest slot and mCount the
 * fill, so indices wrap with a mask of N - 1 rather than a modulo.
 */
#pragma once

#include <array>
#include <cstddef>
#include <utility>

// A fixed ring of N entries (N a power of two), oldest first.
template <typename T, size_t N> class CVodirNetDataQueue
{
    static_assert(N != 0 && (N & (N - 1)) == 0);

  public:
    bool IsEmpty() const { return mCount == 0; }
    bool IsFull() const { return mCount == N; }
    size_t GetCount() const { return mCount; }

    // False when full.
    bool Push(T entry)
    {
        if (IsFull())
            return false;
        // With N = 8, mHead = 6 and mCount = 3, the entry lands in slot (6 + 3) & 7 = 1.
        mSlots[(mHead + mCount) & (N - 1)] = std::move(entry);
        ++mCount;
        return true;
    }
    T& Front() { return mSlots[mHead]; }
    // False when empty.
    bool Pop(T& out)
    {
        if (IsEmpty())
            return false;
        out = std::move(mSlots[mHead]);
        mSlots[mHead] = T();
        mHead = (mHead + 1) & (N - 1);
        --mCount;
        return true;
    }
    void Clear()
    {
        T discard;
        while (Pop(discard))
            discard = T();
    }

  private:
    std::array<T, N> mSlots{};
    size_t mHead = 0;
    size_t mCount = 0;
};
