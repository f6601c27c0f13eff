/*
 * Maps the Heap calls onto CHHeap objects, whose pointers serve directly as heap handles.
 * Allocate, reallocate, free and size go through a CHHeapLocker built with the caller's flags, and
 * HEAP_ZERO_MEMORY is passed on as a bool. HeapLock and HeapUnlock call the heap's own lock.
 * Enumeration, validation and walking always report nothing or failure.
 */
#include "Memory/CHHeap.h"

#include <cstdint>

extern "C"
{
    HANDLE WINAPI GetProcessHeap(void)
    {
        // Never destroyed: blocks of the process heap may be freed during static destruction.
        static CHHeap* const processHeap = new CHHeap(0, 0, 0);
        return processHeap;
    }

    // No heaps are listed: the count is 0 and the array is not written.
    DWORD WINAPI GetProcessHeaps(DWORD, PHANDLE)
    {
        return 0;
    }

    HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize)
    {
        // An exception from the constructor becomes the null failure return.
        try
        {
            return new CHHeap(flOptions, dwInitialSize, dwMaximumSize);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    BOOL WINAPI HeapDestroy(HANDLE hHeap)
    {
        // The handle is cast and deleted without any lookup, so it must be one that HeapCreate
        // returned.
        delete static_cast<CHHeap*>(hHeap);
        return TRUE;
    }

    LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
    {
        CHHeapLocker heap(hHeap, dwFlags);
        return heap->Allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    }

    LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes)
    {
        CHHeapLocker heap(hHeap, dwFlags);
        return heap->Reallocate(lpMem, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    }

    BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem)
    {
        CHHeapLocker heap(hHeap, dwFlags);
        // Always reports success, whatever Free did with the pointer.
        heap->Free(lpMem);
        return TRUE;
    }

    SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem)
    {
        CHHeapLocker heap(hHeap, dwFlags);
        return SIZE_T(heap->GetSize(lpMem));
    }

    BOOL WINAPI HeapLock(HANDLE hHeap)
    {
        static_cast<CHHeap*>(hHeap)->Lock();
        return TRUE;
    }

    BOOL WINAPI HeapUnlock(HANDLE hHeap)
    {
        static_cast<CHHeap*>(hHeap)->Unlock();
        return TRUE;
    }

    BOOL WINAPI HeapSetInformation(HANDLE HeapHandle, HEAP_INFORMATION_CLASS HeapInformationClass,
                                   PVOID HeapInformation, SIZE_T)
    {
        // The two standard classes are accepted and ignored. HeapBrixName treats the information
        // as a C string and sets it as the heap's name, and the size argument is never read. Any
        // other class fails.
        switch (HeapInformationClass)
        {
            case HeapCompatibilityInformation:
            case HeapEnableTerminationOnCorruption:
                return TRUE;
            case HeapBrixName:
            {
                CHHeapLocker heap(HeapHandle, 0);
                heap->SetName(static_cast<const char*>(HeapInformation));
                return TRUE;
            }
            default:
                return FALSE;
        }
    }

    SIZE_T WINAPI HeapCompact(HANDLE, DWORD)
    {
        // Returns INT64_MAX as the largest free block without compacting anything.
        return SIZE_T(INT64_MAX);
    }

    BOOL WINAPI HeapValidate(HANDLE, DWORD, LPCVOID)
    {
        // Returns FALSE for any heap or block.
        return FALSE;
    }

    BOOL WINAPI HeapWalk(HANDLE, LPPROCESS_HEAP_ENTRY)
    {
        return FALSE;
    }
}
