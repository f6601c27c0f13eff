/*
 * Declares the Win32 memory functions and the constants and records they exchange. GMEM and LMEM
 * flags drive the handle-based block allocators, while PAGE and MEM values drive the virtual
 * memory calls. Three fixed-layout records carry VirtualQuery and memory-status results, and
 * static asserts pin each record's size to the 64-bit Windows layout.
 */
#pragma once

// Global and local memory blocks, virtual memory, memory status and the pointer checks.

#include "windef.h"
#include "winnt.h"

// GMEM_FIXED is zero, so it cannot be tested with a mask: a block is fixed when GMEM_MOVEABLE is
// absent. By the same values GHND is 0x0042 and GPTR is 0x0040.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE GMEM_SHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// A mask over a GlobalFlags result that keeps the lock count in the low byte, apart from the flag
// bits above it.
#define GMEM_LOCKCOUNT 0x00FF
#define LMEM_FIXED GMEM_FIXED
#define LMEM_MOVEABLE GMEM_MOVEABLE
#define LMEM_ZEROINIT GMEM_ZEROINIT
#define LHND GHND
#define LPTR GPTR

// Each value names one base protection; PAGE_GUARD and PAGE_NOCACHE are modifiers OR-ed onto it,
// as in PAGE_READWRITE | PAGE_GUARD = 0x104.
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#define PAGE_GUARD 0x100
#define PAGE_NOCACHE 0x200

// MEM_COMMIT | MEM_RESERVE (0x3000) reserves and commits in one VirtualAlloc. DECOMMIT and RELEASE
// are free types for VirtualFree. FREE, PRIVATE and MAPPED are State and Type values reported in
// MEMORY_BASIC_INFORMATION.
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000
#define MEM_RESET 0x00080000
#define MEM_TOP_DOWN 0x00100000
#define MEM_RESET_UNDO 0x01000000
#define MEM_LARGE_PAGES 0x20000000

namespace Brixwin
{
// With 8-byte pointers the fields fall at offsets 0, 8, 16 and 20. Two padding bytes then put
// RegionSize at 24, with State, Protect and Type at 32, 36 and 40, and tail padding ends the
// record at 48.
struct MEMORY_BASIC_INFORMATION
{
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);

// Two DWORDs then six SIZE_T fields give 4 + 4 + 6 * 8 = 56 on a 64-bit target, so the assertion
// holds only there.
struct MEMORYSTATUS
{
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
static_assert(sizeof(MEMORYSTATUS) == 56);

// Every size field is 64-bit whatever the pointer width: 4 + 4 + 7 * 8 = 64.
struct MEMORYSTATUSEX
{
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
static_assert(sizeof(MEMORYSTATUSEX) == 64);

// Fills the six size fields of the status; the others are left as they are.
void GetMemoryStatus(MEMORYSTATUSEX& status);
} // namespace Brixwin

extern "C"
{
    // Global and local memory: the Local functions are the Global ones under other names.
    HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
    HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
    UINT WINAPI GlobalFlags(HGLOBAL hMem);
    HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
    LPVOID WINAPI GlobalLock(HGLOBAL hMem);
    BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
    HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
    HLOCAL WINAPI LocalFree(HLOCAL hMem);
    HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
    SIZE_T WINAPI LocalSize(HLOCAL hMem);
    UINT WINAPI LocalFlags(HLOCAL hMem);
    HLOCAL WINAPI LocalHandle(LPCVOID pMem);
    LPVOID WINAPI LocalLock(HLOCAL hMem);
    BOOL WINAPI LocalUnlock(HLOCAL hMem);

    // Virtual memory. Spans outside every reservation are refused with ERROR_INVALID_ADDRESS.
    LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
    LPVOID WINAPI VirtualAllocEx(HANDLE hProcess, LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType,
                                 DWORD flProtect);
    BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
    BOOL WINAPI VirtualFreeEx(HANDLE hProcess, LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
    BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect);
    BOOL WINAPI VirtualProtectEx(HANDLE hProcess, LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect,
                                 PDWORD lpflOldProtect);
    SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength);
    SIZE_T WINAPI VirtualQueryEx(HANDLE hProcess, LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                 SIZE_T dwLength);
    BOOL WINAPI VirtualLock(LPVOID lpAddress, SIZE_T dwSize);
    BOOL WINAPI VirtualUnlock(LPVOID lpAddress, SIZE_T dwSize);

    // Memory status.
    void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
    BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);
    BOOL WINAPI GetPhysicallyInstalledSystemMemory(ULONGLONG* TotalMemoryInKilobytes);

    // Functions that do no work.
    BOOL WINAPI IsBadReadPtr(const void* lp, UINT_PTR ucb);
    BOOL WINAPI IsBadWritePtr(LPVOID lp, UINT_PTR ucb);
    BOOL WINAPI IsBadHugeReadPtr(const void* lp, UINT_PTR ucb);
    BOOL WINAPI IsBadHugeWritePtr(LPVOID lp, UINT_PTR ucb);
    BOOL WINAPI IsBadCodePtr(FARPROC lpfn);
    BOOL WINAPI IsBadStringPtrA(LPCSTR lpsz, UINT_PTR ucchMax);
    BOOL WINAPI IsBadStringPtrW(LPCWSTR lpsz, UINT_PTR ucchMax);
    BOOL WINAPI GetSystemFileCacheSize(PSIZE_T lpMinimumFileCacheSize, PSIZE_T lpMaximumFileCacheSize,
                                       PDWORD lpFlags);
    BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, SIZE_T nSize,
                                   SIZE_T* lpNumberOfBytesWritten);
    SIZE_T WINAPI GetLargePageMinimum(void);
    HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
    HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
    void WINAPI RtlCaptureContext(PCONTEXT ContextRecord);
}
