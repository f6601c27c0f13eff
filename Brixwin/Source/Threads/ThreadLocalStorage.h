#pragma once

#include <windows.h>

// The 64 thread-local slots behind TlsAlloc and friends; each slot is one POSIX thread-specific key.
class ThreadLocalStorage
{
public:
    static constexpr DWORD kSlotCount = TLS_MINIMUM_AVAILABLE;

    // The lowest free index, or TLS_OUT_OF_INDEXES.
    static DWORD Allocate();

    // Replaces the slot's key, so every thread reads null from it afterwards.
    static BOOL Free(DWORD index);

    static BOOL SetValue(DWORD index, void* value);
    static void* GetValue(DWORD index);
    static DWORD GetAllocated() { return kSlotCount; }
    static bool IsIndexFree(DWORD index);
};
