#pragma once

// Heaps: private heaps with an optional maximum size, and the process heap.

#include "windef.h"

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010
#define HEAP_CREATE_ENABLE_EXECUTE 0x00040000

namespace Brixwin
{
enum HEAP_INFORMATION_CLASS
{
    HeapCompatibilityInformation = 0,
    HeapEnableTerminationOnCorruption = 1,
    // The emulation's own class: names the heap after the C string given as the information.
    HeapBrixName = 2,
};

struct PROCESS_HEAP_ENTRY; // HeapWalk never fills one
using LPPROCESS_HEAP_ENTRY = PROCESS_HEAP_ENTRY*;
} // namespace Brixwin

extern "C"
{
    HANDLE WINAPI GetProcessHeap(void);
    DWORD WINAPI GetProcessHeaps(DWORD NumberOfHeaps, PHANDLE ProcessHeaps);
    HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
    BOOL WINAPI HeapDestroy(HANDLE hHeap);
    LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
    LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
    BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
    SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
    BOOL WINAPI HeapLock(HANDLE hHeap);
    BOOL WINAPI HeapUnlock(HANDLE hHeap);
    BOOL WINAPI HeapSetInformation(HANDLE HeapHandle, HEAP_INFORMATION_CLASS HeapInformationClass,
                                   PVOID HeapInformation, SIZE_T HeapInformationLength);
    SIZE_T WINAPI HeapCompact(HANDLE hHeap, DWORD dwFlags);
    BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
    BOOL WINAPI HeapWalk(HANDLE hHeap, LPPROCESS_HEAP_ENTRY lpEntry);
}
