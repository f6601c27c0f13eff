/*
 * Implements the IUnknown query for the base and both counting schemes. The single-threaded scheme
 * keeps two plain counters, and the multi-threaded one packs both into one atomic word. In each,
 * the first reference of either kind calls OnInitialAddRef, and the release that leaves both
 * counts at 0 calls OnFinalRelease, which deletes the object in the base, so it must not be
 * touched afterwards.
 */
#include "COM/CBrixIUnknown.h"

HRESULT CBrixIUnknown::InternalQueryInterface(const GUID& iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown)
    {
        ExternalAddRef();
        // The object's first base is its COM interface, so the complete object starts with an IUnknown.
        *out = dynamic_cast<void*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CBrixIUnknownST::ExternalAddRef()
{
    // Post-increment: the hook runs only when this count was 0 beforehand and the other count is 0
    // too.
    if (mExternalCount++ == 0 && mInternalCount == 0)
        OnInitialAddRef();
    return mExternalCount;
}

ULONG CBrixIUnknownST::ExternalRelease()
{
    const uint32_t count = --mExternalCount;
    if (count == 0 && mInternalCount == 0)
    {
        OnFinalRelease();
        return 0;
    }
    return count;
}

ULONG CBrixIUnknownST::InternalAddRef()
{
    if (mInternalCount++ == 0 && mExternalCount == 0)
        OnInitialAddRef();
    return mInternalCount;
}

ULONG CBrixIUnknownST::InternalRelease()
{
    const uint32_t count = --mInternalCount;
    if (count == 0 && mExternalCount == 0)
    {
        OnFinalRelease();
        return 0;
    }
    return count;
}

ULONG CBrixIUnknownMTNoCS::ExternalAddRef()
{
    const uint64_t previous = mCounts.fetch_add(1);
    if (previous == 0)
        OnInitialAddRef();
    return ULONG(previous + 1);
}

ULONG CBrixIUnknownMTNoCS::ExternalRelease()
{
    const uint64_t previous = mCounts.fetch_sub(1);
    if (previous == 1)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        OnFinalRelease();
        return 0;
    }
    return ULONG(previous - 1);
}

ULONG CBrixIUnknownMTNoCS::InternalAddRef()
{
    const uint64_t previous = mCounts.fetch_add(kInternalOne);
    if (previous == 0)
        OnInitialAddRef();
    // The high half holds the internal count. For example, 1 internal and 2 external is
    // 0x1_00000002; adding kInternalOne gives 0x2_00000002, and shifting by 32 returns 2.
    return ULONG((previous + kInternalOne) >> 32);
}

ULONG CBrixIUnknownMTNoCS::InternalRelease()
{
    const uint64_t previous = mCounts.fetch_sub(kInternalOne);
    if (previous == kInternalOne)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        OnFinalRelease();
        return 0;
    }
    return ULONG((previous - kInternalOne) >> 32);
}
