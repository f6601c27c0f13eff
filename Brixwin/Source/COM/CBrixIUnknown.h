#pragma once

#include <objbase.h>

#include <atomic>
#include <cstdint>

// Reference counting of the emulated COM objects. An object derives from its COM interface first and
// from one of the two counting bases; its AddRef and Release are ExternalAddRef and ExternalRelease.
// Internal references are those the emulation's objects hold on each other; callers never see them. The
// object lives until both counts are 0. Each operation returns the new value of the count it changed.
class CBrixIUnknown
{
  public:
    virtual ~CBrixIUnknown() = default;

    virtual ULONG ExternalAddRef() = 0;
    virtual ULONG ExternalRelease() = 0;
    virtual ULONG InternalAddRef() = 0;
    virtual ULONG InternalRelease() = 0;

    // Called when the first reference of either kind is taken; nothing in the base.
    virtual void OnInitialAddRef() {}
    // Called when the last reference of either kind goes; deletes the object in the base.
    virtual void OnFinalRelease() { delete this; }

    // IID_IUnknown: one more external reference and the object's IUnknown pointer. Anything else: null
    // and E_NOINTERFACE; a null out: E_POINTER.
    HRESULT InternalQueryInterface(const GUID& iid, void** out);
};

// Single-threaded counts: the object belongs to one thread at a time.
class CBrixIUnknownST : public CBrixIUnknown
{
  public:
    ULONG ExternalAddRef() override;
    ULONG ExternalRelease() override;
    ULONG InternalAddRef() override;
    ULONG InternalRelease() override;

    ULONG GetInternalCountForTesting() const { return mInternalCount; }
    ULONG GetExternalCountForTesting() const { return mExternalCount; }

  private:
    uint32_t mInternalCount = 0;
    uint32_t mExternalCount = 0;
};

// Both counts in one atomic word, external in the low half and internal in the high half, so that exactly
// one release on any thread sees the whole word reach 0.
class CBrixIUnknownMTNoCS : public CBrixIUnknown
{
  public:
    ULONG ExternalAddRef() override;
    ULONG ExternalRelease() override;
    ULONG InternalAddRef() override;
    ULONG InternalRelease() override;

    uint64_t GetCountWordForTesting() const { return mCounts.load(); }
    // Both counts as one word; 0 when nobody holds a reference.
    uint64_t GetCountWord() const { return mCounts.load(std::memory_order_acquire); }
    // One more external reference while the object is referenced; false, changing nothing, once both counts
    // are 0 (its final release may be under way on another thread).
    bool ExternalAddRefIfReferenced()
    {
        uint64_t word = mCounts.load(std::memory_order_relaxed);
        while (word != 0)
        {
            if (mCounts.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

  private:
    static constexpr uint64_t kInternalOne = uint64_t(1) << 32;
    std::atomic<uint64_t> mCounts{0};
};
