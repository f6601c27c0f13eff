/*
 * Declares the Toolhelp snapshot records, their size checks and the walk functions. A handle from
 * CreateToolhelp32Snapshot is read by the First call of one kind, then by Next calls on the same
 * record until one fails; heap entries are walked by process and heap ID instead of by handle.
 */
#pragma once

// Process snapshot records and functions (the emulation has no snapshots to offer).

#include "windef.h"

#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPMODULE32 0x00000010
// TH32CS_SNAPALL is 1 | 2 | 4 | 8 = 0x0F, which leaves out TH32CS_SNAPMODULE32 (0x10).
#define TH32CS_SNAPALL (TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE)
#define MAX_MODULE_NAME32 255

namespace Brixwin
{
struct THREADENTRY32
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
};
using LPTHREADENTRY32 = THREADENTRY32*;
static_assert(sizeof(THREADENTRY32) == 28);

// Size 568 with 8-byte pointers and MAX_PATH at 260: five DWORDs make 20, plus 4 padding,
// modBaseAddr 8, modBaseSize 4, 4 padding and hModule 8, then 256 + 260 chars reach 564, padded to
// 568. The W form's 512 + 520 bytes give 1080.
struct MODULEENTRY32
{
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    char szModule[MAX_MODULE_NAME32 + 1];
    char szExePath[MAX_PATH];
};
using LPMODULEENTRY32 = MODULEENTRY32*;
static_assert(sizeof(MODULEENTRY32) == 568);

struct MODULEENTRY32W
{
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    WCHAR szModule[MAX_MODULE_NAME32 + 1];
    WCHAR szExePath[MAX_PATH];
};
using LPMODULEENTRY32W = MODULEENTRY32W*;
static_assert(sizeof(MODULEENTRY32W) == 1080);

// Each DWORD that precedes a pointer-sized field is padded to 8, giving 8 + 8 + 8 + 8 = 32;
// HEAPENTRY32 is four 8-byte fields, four DWORDs and one more 8-byte field, 32 + 16 + 8 = 56.
struct HEAPLIST32
{
    SIZE_T dwSize;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
    DWORD dwFlags;
};
using LPHEAPLIST32 = HEAPLIST32*;
static_assert(sizeof(HEAPLIST32) == 32);

struct HEAPENTRY32
{
    SIZE_T dwSize;
    HANDLE hHandle;
    ULONG_PTR dwAddress;
    SIZE_T dwBlockSize;
    DWORD dwFlags;
    DWORD dwLockCount;
    DWORD dwResvd;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
};
using LPHEAPENTRY32 = HEAPENTRY32*;
static_assert(sizeof(HEAPENTRY32) == 56);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL WINAPI Thread32First(HANDLE hSnapshot, LPTHREADENTRY32 lpte);
BOOL WINAPI Thread32Next(HANDLE hSnapshot, LPTHREADENTRY32 lpte);
BOOL WINAPI Module32FirstA(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
BOOL WINAPI Module32NextA(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
BOOL WINAPI Module32FirstW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);
BOOL WINAPI Module32NextW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);
BOOL WINAPI Heap32First(LPHEAPENTRY32 lphe, DWORD th32ProcessID, ULONG_PTR th32HeapID);
BOOL WINAPI Heap32Next(LPHEAPENTRY32 lphe);
BOOL WINAPI Heap32ListFirst(HANDLE hSnapshot, LPHEAPLIST32 lphl);
BOOL WINAPI Heap32ListNext(HANDLE hSnapshot, LPHEAPLIST32 lphl);
}

// The unsuffixed names map only to the A forms, so code that names Module32First uses
// MODULEENTRY32.
#define Module32First Module32FirstA
#define Module32Next Module32NextA
