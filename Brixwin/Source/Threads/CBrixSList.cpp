// Interlocked singly linked lists. Not lock-free: a 16-bit spin lock in the header serialises the four
// operations, which are a few instructions each.

#include <windows.h>

#include <atomic>
#include <sched.h>

namespace
{
// Holds the header's Lock word for its lifetime: the constructor spins on a 0-to-1 exchange,
// yielding the CPU between tries, and the destructor stores 0; acquire and release ordering make
// one holder's list changes visible to the next.
class HeaderLock
{
public:
    explicit HeaderLock(PSLIST_HEADER head) : mWord(head->Lock)
    {
        WORD expected = 0;
        while (!mWord.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        {
            // A failed compare_exchange_weak writes the value it found into expected, so it must
            // be put back to 0 before retrying.
            expected = 0;
            sched_yield();
        }
    }
    ~HeaderLock() { mWord.store(0, std::memory_order_release); }

private:
    std::atomic_ref<WORD> mWord;
};
} // namespace

extern "C" {
void WINAPI InitializeSListHead(PSLIST_HEADER ListHead)
{
    ListHead->First = nullptr;
    ListHead->Depth = 0;
    ListHead->Lock = 0;
    ListHead->Reserved = 0;
}

PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER ListHead, PSLIST_ENTRY ListEntry)
{
    HeaderLock lock(ListHead);
    // The former first entry is returned, or null when the list was empty.
    PSLIST_ENTRY previous = ListHead->First;
    ListEntry->Next = previous;
    ListHead->First = ListEntry;
    ListHead->Depth += 1;
    return previous;
}

PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER ListHead)
{
    HeaderLock lock(ListHead);
    PSLIST_ENTRY first = ListHead->First;
    // Popping an empty list returns null and leaves Depth at 0.
    if (first != nullptr)
    {
        ListHead->First = first->Next;
        ListHead->Depth -= 1;
    }
    return first;
}

PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER ListHead)
{
    HeaderLock lock(ListHead);
    // The detached entries stay linked through Next, and the caller takes the whole chain.
    PSLIST_ENTRY chain = ListHead->First;
    ListHead->First = nullptr;
    ListHead->Depth = 0;
    return chain;
}

USHORT WINAPI QueryDepthSList(PSLIST_HEADER ListHead)
{
    // The lock keeps the read from landing in the middle of a push or pop.
    HeaderLock lock(ListHead);
    return ListHead->Depth;
}
}
