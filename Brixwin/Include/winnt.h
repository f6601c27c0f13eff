#pragma once

// Windows kernel records that live in caller memory (locks, interlocked lists, exception records) and the
// PE records the thread layer reads.

#include "windef.h"

// The resolver headers name a DNS opcode DELETE; the access right takes its place.
#undef DELETE
#define DELETE 0x00010000
#define READ_CONTROL 0x00020000
#define WRITE_DAC 0x00040000
#define WRITE_OWNER 0x00080000
#define SYNCHRONIZE 0x00100000
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define STANDARD_RIGHTS_ALL 0x001F0000
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_ALL 0x10000000

#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define MUTANT_QUERY_STATE 0x0001
#define MUTEX_MODIFY_STATE MUTANT_QUERY_STATE
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTANT_QUERY_STATE)
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define TIMER_MODIFY_STATE 0x0002
#define TIMER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define THREAD_TERMINATE 0x0001
#define THREAD_SUSPEND_RESUME 0x0002
#define THREAD_GET_CONTEXT 0x0008
#define THREAD_SET_CONTEXT 0x0010
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_SET_INFORMATION 0x0020
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)

#define THREAD_BASE_PRIORITY_LOWRT 15
#define THREAD_BASE_PRIORITY_MAX 2
#define THREAD_BASE_PRIORITY_MIN (-2)
#define THREAD_BASE_PRIORITY_IDLE (-15)

#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define DLL_PROCESS_DETACH 0

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_CONTINUE_EXECUTION (-1)
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005)
#define EXCEPTION_BREAKPOINT ((DWORD)0x80000003)
#define EXCEPTION_STACK_OVERFLOW ((DWORD)0xC00000FD)
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094)

#define RTL_CONDITION_VARIABLE_LOCKMODE_SHARED 0x1
#define CONDITION_VARIABLE_LOCKMODE_SHARED RTL_CONDITION_VARIABLE_LOCKMODE_SHARED

namespace Brixwin
{
struct RTL_CRITICAL_SECTION_DEBUG;

// The lock object behind LockSemaphore is the emulation's own; the counts and owner keep their Windows
// meaning so that code reading them directly still sees what it expects.
struct RTL_CRITICAL_SECTION
{
    RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
};
using PRTL_CRITICAL_SECTION = RTL_CRITICAL_SECTION*;
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using PCRITICAL_SECTION = RTL_CRITICAL_SECTION*;
using LPCRITICAL_SECTION = RTL_CRITICAL_SECTION*;
static_assert(sizeof(CRITICAL_SECTION) == 40);

struct RTL_SRWLOCK
{
    PVOID Ptr;
};
using SRWLOCK = RTL_SRWLOCK;
using PSRWLOCK = RTL_SRWLOCK*;
static_assert(sizeof(SRWLOCK) == sizeof(void*));

struct RTL_CONDITION_VARIABLE
{
    PVOID Ptr;
};
using CONDITION_VARIABLE = RTL_CONDITION_VARIABLE;
using PCONDITION_VARIABLE = RTL_CONDITION_VARIABLE*;
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

struct alignas(16) SLIST_ENTRY
{
    SLIST_ENTRY* Next;
};
using PSLIST_ENTRY = SLIST_ENTRY*;
static_assert(sizeof(SLIST_ENTRY) == 16);

// Head of an interlocked list: first entry, depth, and a 16-bit spin lock word.
struct alignas(16) SLIST_HEADER
{
    SLIST_ENTRY* First;
    WORD Depth;
    WORD Lock;
    DWORD Reserved;
};
using PSLIST_HEADER = SLIST_HEADER*;
static_assert(sizeof(SLIST_HEADER) == 16);

struct CONTEXT; // register state; never filled by the emulation
using PCONTEXT = CONTEXT*;

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;
static_assert(sizeof(EXCEPTION_RECORD) == 152);

struct EXCEPTION_POINTERS
{
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
static_assert(sizeof(EXCEPTION_POINTERS) == 16);

using PVECTORED_EXCEPTION_HANDLER = LONG(WINAPI*)(EXCEPTION_POINTERS* ExceptionInfo);

// PE thread-local storage directory (64-bit image).
struct IMAGE_TLS_DIRECTORY64
{
    ULONGLONG StartAddressOfRawData;
    ULONGLONG EndAddressOfRawData;
    ULONGLONG AddressOfIndex;
    ULONGLONG AddressOfCallBacks;
    DWORD SizeOfZeroFill;
    DWORD Characteristics;
};
using PIMAGE_TLS_DIRECTORY64 = IMAGE_TLS_DIRECTORY64*;
using IMAGE_TLS_DIRECTORY = IMAGE_TLS_DIRECTORY64;
using PIMAGE_TLS_DIRECTORY = IMAGE_TLS_DIRECTORY64*;
static_assert(sizeof(IMAGE_TLS_DIRECTORY64) == 40);

struct IMAGE_NT_HEADERS64; // read only through ImageNtHeader's address arithmetic
using PIMAGE_NT_HEADERS = IMAGE_NT_HEADERS64*;
} // namespace Brixwin

using namespace Brixwin;
