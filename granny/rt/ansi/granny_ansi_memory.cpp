/*
 * Maps the platform hooks onto the C library and GCC atomic builtins: malloc and free, a
 * 1000-nanosecond sleep for yielding, a strong sequentially consistent compare-exchange and a
 * release store.
 */
#include <stdlib.h>
#include <time.h>

#include "ansi/granny_ansi.h"

namespace granny
{

void* PlatformAllocate(uint64 size)
{
    return malloc(size_t(size));
}

void PlatformDeallocate(void* memory)
{
    free(memory);
}

void ThreadYieldToAny()
{
    timespec wait = {0, 1000};
    nanosleep(&wait, nullptr);
}

bool AtomicCAS32(volatile uint32* target, uint32* expected, uint32 desired)
{
    return __atomic_compare_exchange_n(target, expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void AtomicStoreRelease32(uint32* target, uint32 value)
{
    __atomic_store_n(target, value, __ATOMIC_RELEASE);
}

} // namespace granny
