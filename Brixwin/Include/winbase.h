/*
 * Declares the kernel part of the Windows API that Brixwin supplies: handle, wait-result, thread,
 * storage and lock constants, the time and counter structures, and C-linkage WINAPI entry points.
 * The structures live in namespace Brixwin, and a using-directive brings them into the global
 * namespace, so code written against plain Windows names compiles unchanged. Each structure's size
 * is pinned by a static_assert, so a change to any field width stops the build. GetCurrentProcess
 * is a macro, defined only after the declarations, that renames calls to the Vodir_ entry point.
 */
#pragma once

// Kernel functions: handles, last error, threads, thread-local storage, waitable objects, locks.

#include "winerror.h"
#include "winnt.h"

// Casting -1 through the signed LONG_PTR before HANDLE sets every bit at pointer width (0xFFFFFFFF
// on 32-bit, 0xFFFFFFFFFFFFFFFF on 64-bit), so it never equals a null handle and must be compared
// against explicitly rather than tested for truth.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// The standard-handle selectors are small negatives wrapped into DWORD: (DWORD)-10 is 0xFFFFFFF6,
// -11 is 0xFFFFFFF5 and -12 is 0xFFFFFFF4. Pass these macros, not 0, 1 and 2, to GetStdHandle and
// SetStdHandle.
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

// DUPLICATE_ values go in DuplicateHandle's dwOptions and HANDLE_FLAG_ values in
// SetHandleInformation's mask and flags. Both sets reuse 1 and 2, so a value only means something
// with the function it is passed to.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002

// INFINITE shares the bit pattern 0xFFFFFFFF with WAIT_FAILED, TLS_OUT_OF_INDEXES,
// FLS_OUT_OF_INDEXES and TIME_ZONE_ID_INVALID. Which meaning applies depends only on whether the
// value is a timeout argument or a returned result.
#define INFINITE 0xFFFFFFFF
// Results for several handles are offsets from a base. With three handles, WAIT_OBJECT_0 + 2
// (value 2) names the third handle and WAIT_ABANDONED_0 + 2 (0x82) the third abandoned one, so
// test the range from each base rather than equality with the base alone.
#define WAIT_OBJECT_0 ((DWORD)0x00000000)
#define WAIT_ABANDONED ((DWORD)0x00000080)
#define WAIT_ABANDONED_0 ((DWORD)0x00000080)
#define WAIT_IO_COMPLETION ((DWORD)0x000000C0)
// WAIT_TIMEOUT and STILL_ACTIVE are plain int literals without a DWORD cast; comparing them with a
// DWORD result converts them to unsigned, and since 258 and 259 are positive the comparison is
// unaffected.
#define WAIT_TIMEOUT 258
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// The upper bound on nCount for WaitForMultipleObjects and WaitForMultipleObjectsEx.
#define MAXIMUM_WAIT_OBJECTS 64

#define STILL_ACTIVE 259
// Both flags go in CreateThread's dwCreationFlags. CREATE_SUSPENDED holds the new thread until
// ResumeThread, and the reservation flag makes dwStackSize a reserve size rather than a commit
// size.
#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

// Priorities are signed offsets around THREAD_PRIORITY_NORMAL (0). IDLE (-15) and TIME_CRITICAL
// (15) lie outside the -2..2 band of the other levels.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// GetThreadPriority returns this on failure, a value far outside the -15..15 range of real
// priorities, so it cannot be mistaken for one.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define TLS_MINIMUM_AVAILABLE 64
// TlsAlloc and FlsAlloc report failure with 0xFFFFFFFF; always compare the returned index against
// these macros before using it with the Get/Set/Free calls.
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)
#define FLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)

// These are dwFlags bits for CreateEventExW/A and combine by OR: 1 | 2 = 3 asks for a manual-reset
// event that starts signalled.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002
// CREATE_MUTEX_INITIAL_OWNER belongs to CreateMutexExW/A and CREATE_WAITABLE_TIMER_MANUAL_RESET to
// CreateWaitableTimerExW/A. Both share the value 1 with CREATE_EVENT_MANUAL_RESET, so the flag
// sets must not be mixed.
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001

// Return codes of GetTimeZoneInformation and GetDynamicTimeZoneInformation; STANDARD (1) and
// DAYLIGHT (2) tell which of the two bias fields applies now.
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)

// A bit for the Flags argument of InitializeCriticalSectionEx.
#define CRITICAL_SECTION_NO_DEBUG_INFO 0x01000000
// These brace initializers zero the whole SRWLOCK or CONDITION_VARIABLE word for static objects; a
// zero word is also the state the Brixwin free functions below leave behind.
#define SRWLOCK_INIT {0}
#define CONDITION_VARIABLE_INIT {0}

namespace Brixwin
{
using PTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID lpThreadParameter);
using LPTHREAD_START_ROUTINE = PTHREAD_START_ROUTINE;
using PAPCFUNC = void(WINAPI*)(ULONG_PTR Parameter);
using PFLS_CALLBACK_FUNCTION = void(WINAPI*)(PVOID lpFlsData);
using PTIMERAPCROUTINE = void(WINAPI*)(LPVOID lpArgToCompletionRoutine, DWORD dwTimerLowValue,
                                       DWORD dwTimerHighValue);
using WAITORTIMERCALLBACK = void(WINAPI*)(PVOID lpParameter, BOOLEAN TimerOrWaitFired);

// Calendar time held in eight 16-bit fields. The assert below checks 8 × 2 = 16 bytes, which holds
// only if the struct has no padding.
struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    // wDayOfWeek sits between wMonth and wDay, so positional aggregate initializers must follow
    // this exact order.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16);

// Bias, StandardBias and DaylightBias are minute offsets, and StandardDate and DaylightDate say
// when each bias takes effect.
struct TIME_ZONE_INFORMATION
{
    LONG Bias;
    // StandardName and DaylightName are fixed 32-WCHAR arrays inside the struct, so copying the
    // struct copies the names with it.
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using PTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
// 4 (Bias) + 64 (32 WCHARs) + 16 (SYSTEMTIME) + 4 + 64 + 16 + 4 = 172. This holds only with a
// 2-byte WCHAR and no padding, and the build fails otherwise.
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

struct DYNAMIC_TIME_ZONE_INFORMATION; // never filled by the emulation
using PDYNAMIC_TIME_ZONE_INFORMATION = DYNAMIC_TIME_ZONE_INFORMATION*;

struct DEBUG_EVENT; // the emulation never delivers debug events
using LPDEBUG_EVENT = DEBUG_EVENT*;

struct IO_COUNTERS
{
    ULONGLONG ReadOperationCount;
    ULONGLONG WriteOperationCount;
    ULONGLONG OtherOperationCount;
    ULONGLONG ReadTransferCount;
    ULONGLONG WriteTransferCount;
    ULONGLONG OtherTransferCount;
};
using PIO_COUNTERS = IO_COUNTERS*;
// Six ULONGLONG counters give 6 × 8 = 48 bytes.
static_assert(sizeof(IO_COUNTERS) == 48);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
// Handles
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
BOOL WINAPI SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
// Takes one of the STD_ selectors above. The result can be INVALID_HANDLE_VALUE, which is
// non-null, so a null test alone does not catch it.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
BOOL WINAPI SetStdHandle(DWORD nStdHandle, HANDLE hHandle);

// Last error, exception handlers and diagnostics
DWORD WINAPI GetLastError(void);
// The stored code is what the next GetLastError call returns; callers read it right after a
// failing call, before any other call can overwrite it.
void WINAPI SetLastError(DWORD dwErrCode);
void WINAPI SetLastErrorEx(DWORD dwErrCode, DWORD dwType);
// A nonzero First places the handler ahead of those already registered. The returned pointer is
// the token that RemoveVectoredExceptionHandler takes.
PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler);
ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle);
PVOID WINAPI AddVectoredContinueHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler);
// BackTrace must hold at least FramesToCapture pointers. The WORD result is the number of frames
// actually written, so read only that many entries.
WORD WINAPI RtlCaptureStackBackTrace(DWORD FramesToSkip, DWORD FramesToCapture, PVOID* BackTrace,
                                     PDWORD BackTraceHash);
BOOL WINAPI WaitForDebugEvent(LPDEBUG_EVENT lpDebugEvent, DWORD dwMilliseconds);
BOOL WINAPI ContinueDebugEvent(DWORD dwProcessId, DWORD dwThreadId, DWORD dwContinueStatus);
BOOL WINAPI DebugActiveProcess(DWORD dwProcessId);
BOOL WINAPI DebugActiveProcessStop(DWORD dwProcessId);
BOOL WINAPI GetProcessIoCounters(HANDLE hProcess, PIO_COUNTERS lpIoCounters);
DWORD WINAPI QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax);
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);
HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle);

// Threads
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
DWORD WINAPI SuspendThread(HANDLE hThread);
DWORD WINAPI ResumeThread(HANDLE hThread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Because of [[noreturn]], the compiler treats code after a call as unreachable, and the
// implementation must not return.
[[noreturn]] void WINAPI ExitThread(DWORD dwExitCode);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);
DWORD WINAPI GetCurrentThreadId(void);
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetThreadId(HANDLE Thread);
// Callers reach this through the GetCurrentProcess macro defined after this block.
HANDLE WINAPI Vodir_GetCurrentProcess(void);
// The function runs on hThread with dwData as its argument, within one of that thread's alertable
// waits (the bAlertable forms of SleepEx and the WaitFor…Ex calls).
DWORD WINAPI QueueUserAPC(PAPCFUNC pfnAPC, HANDLE hThread, ULONG_PTR dwData);
DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask);
DWORD WINAPI SetThreadIdealProcessor(HANDLE hThread, DWORD dwIdealProcessor);

// Thread-local and fiber-local storage
DWORD WINAPI TlsAlloc(void);
// Null is a valid stored value, so a null result tells failure apart only through GetLastError.
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
// lpCallback may be null. When set, it receives a slot's stored value at cleanup, so it is where
// that value's memory is released.
DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION lpCallback);
PVOID WINAPI FlsGetValue(DWORD dwFlsIndex);
BOOL WINAPI FlsSetValue(DWORD dwFlsIndex, PVOID lpFlsData);
BOOL WINAPI FlsFree(DWORD dwFlsIndex);

// Events, mutexes, semaphores and single-object waits
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName);
// dwFlags takes the CREATE_EVENT_ bits instead of the two BOOL arguments of CreateEventW.
HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                             DWORD dwDesiredAccess);
HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// A manual-reset event stays signalled until ResetEvent, while an auto-reset event is cleared
// again by the one wait it releases.
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
BOOL WINAPI PulseEvent(HANDLE hEvent);
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Only the owning thread may release, once for each successful wait or initial ownership it holds.
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCWSTR lpName);
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCSTR lpName);
HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// lReleaseCount is added to the current count, and the sum may not exceed the lMaximumCount given
// at creation. lpPreviousCount may be null; otherwise it receives the count from before the
// release.
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
// The result is WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED. A timeout of 0 polls,
// and INFINITE waits with no limit.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
// nCount must be between 1 and MAXIMUM_WAIT_OBJECTS. With bWaitAll false, the result is
// WAIT_OBJECT_0 plus the index of a signalled handle.
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                      BOOL bAlertable);
// Signals one object and starts waiting on the other as a single call, so no signal on
// hObjectToWaitOn can slip in between the two steps.
DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds,
                                 BOOL bAlertable);
void WINAPI Sleep(DWORD dwMilliseconds);
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCSTR lpName, DWORD dwFlags,
                             DWORD dwDesiredAccess);
HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCWSTR lpName, DWORD dwFlags,
                             DWORD dwDesiredAccess);
HANDLE WINAPI CreateMutexExA(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCSTR lpName, DWORD dwFlags,
                             DWORD dwDesiredAccess);
HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                 LONG lMaximumCount, LPCWSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
HANDLE WINAPI CreateSemaphoreExA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                 LONG lMaximumCount, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
// phNewWaitObject receives the handle that UnregisterWait later takes. Callback's BOOLEAN argument
// tells whether the timeout or the object fired.
BOOL WINAPI RegisterWaitForSingleObject(PHANDLE phNewWaitObject, HANDLE hObject, WAITORTIMERCALLBACK Callback,
                                        PVOID Context, ULONG dwMilliseconds, ULONG dwFlags);
BOOL WINAPI UnregisterWait(HANDLE WaitHandle);
LCID WINAPI GetThreadLocale(void);
BOOL WINAPI AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach);

// Waitable timers
HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES lpTimerAttributes, BOOL bManualReset,
                                   LPCWSTR lpTimerName);
HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES lpTimerAttributes, BOOL bManualReset,
                                   LPCSTR lpTimerName);
HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES lpTimerAttributes, LPCWSTR lpTimerName, DWORD dwFlags,
                                     DWORD dwDesiredAccess);
HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES lpTimerAttributes, LPCSTR lpTimerName, DWORD dwFlags,
                                     DWORD dwDesiredAccess);
// A negative *lpDueTime is relative, in 100-nanosecond units, while a positive one is an absolute
// FILETIME; for example, -10,000,000 means one second from now. lPeriod is in milliseconds, and 0
// fires once.
BOOL WINAPI SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG lPeriod,
                             PTIMERAPCROUTINE pfnCompletionRoutine, LPVOID lpArgToCompletionRoutine,
                             BOOL fResume);
BOOL WINAPI CancelWaitableTimer(HANDLE hTimer);

// Sound: the framework's alert beep whatever is asked for
BOOL WINAPI Beep(DWORD dwFreq, DWORD dwDuration);

// Clocks, dates and time zones
DWORD WINAPI GetTickCount(void);
// A DWORD count of milliseconds wraps after 2^32 ms, about 49.7 days; this 64-bit form does not,
// so use it to subtract times that may be far apart.
ULONGLONG WINAPI GetTickCount64(void);
// Returns ticks per second. Elapsed seconds = (count2 - count1) / frequency, for example 3,000,000
// ticks at 10,000,000 Hz is 0.3 s.
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
UINT WINAPI GetCaretBlinkTime(void);
BOOL WINAPI GetSystemTimes(PFILETIME lpIdleTime, PFILETIME lpKernelTime, PFILETIME lpUserTime);
void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
// A FILETIME counts 100-nanosecond intervals since 1601 in UTC, split into low and high 32-bit
// halves.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// Returns -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
// DOS times store seconds divided by two, so odd seconds are lost, and DOS dates hold years only
// from 1980 to 2107.
BOOL WINAPI FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime);
BOOL WINAPI CoFileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpDosDate, LPWORD lpDosTime);
// Returns one of the TIME_ZONE_ID_ values above and fills the struct for the current zone.
DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
DWORD WINAPI GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION pTimeZoneInformation);
// UTC = local + Bias in minutes, so with Bias 300 a UTC time of 17:00 becomes 12:00 local, before
// any daylight bias is added.
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime);
// Takes seconds since 1970 as a signed 32-bit value, so it cannot represent times beyond 2^31 - 1
// seconds.
char* _ctime32(const int32_t* time);

// Critical sections, slim reader/writer locks, condition variables, interlocked lists
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD Flags);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
// A thread that already owns the section may enter again, and each Enter needs a matching Leave by
// that same thread.
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI InitializeSRWLock(PSRWLOCK SRWLock);
// Slim locks are not recursive, so a thread must not acquire again a lock it already holds in
// either mode. Each acquire pairs with the release of the same mode.
void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock);
void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock);
void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock);
void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock);
BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock);
BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock);
void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable);
void WINAPI WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable);
void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable);
// Releases the critical section while sleeping and holds it again on return. FALSE with a timeout
// means the time ran out, and callers re-check their condition either way.
BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, PCRITICAL_SECTION CriticalSection,
                                     DWORD dwMilliseconds);
// Flags tells whether the slim lock is held shared or exclusive, so the wait can release and
// re-take it in the same mode.
BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE ConditionVariable, PSRWLOCK SRWLock,
                                      DWORD dwMilliseconds, ULONG Flags);
void WINAPI InitializeSListHead(PSLIST_HEADER ListHead);
// Each entry must stay valid and unmoved while it is on the list, and the previous head is
// returned.
PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER ListHead, PSLIST_ENTRY ListEntry);
PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER ListHead);
PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER ListHead);
// The depth is a USHORT, so it holds at most 65,535.
USHORT WINAPI QueryDepthSList(PSLIST_HEADER ListHead);

// The emulation's own switch: record Windows thread ids rather than system thread handles as the owner of
// a critical section. A null pointer reads the switch; either way the switch's value is returned.
bool BrixwinThread_UseWinThreadIDInCriticalSections(const bool* value);

// The emulation's own: Windows never frees a slim lock or condition variable, so their heap objects live on.
// An owner that knows one is dead for good may free it with these; the word is left zero.
void BrixwinFreeSRWLock(PSRWLOCK SRWLock);
void BrixwinFreeConditionVariable(PCONDITION_VARIABLE ConditionVariable);
}

// Defined after the extern "C" block so the declaration above keeps its own name. From here on,
// every GetCurrentProcess token in an including file, member names included, is renamed.
#define GetCurrentProcess Vodir_GetCurrentProcess

namespace Brixwin
{
// Whole seconds since 1970 of a FILETIME.
int64_t FileTimeToUnixTime(const FILETIME& fileTime);
} // namespace Brixwin

// Private profiles (INI files).
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName);
// Returns the number of characters copied, excluding the terminator. When the value does not fit,
// it is cut to nSize - 1 characters and that count is returned.
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// The result is UINT while nDefault is INT, so a default of -1 comes back as 0xFFFFFFFF.
UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// The buffer receives key=value strings, each ending in a null, with one more null after the last.
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// Section names come back as a list of null-terminated strings ended by an extra null.
DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
// A null lpString deletes the key, and a null lpKeyName deletes the whole section.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
