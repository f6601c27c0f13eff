// Power status and notifications, thread odds and ends, structured exceptions, MulDiv, once-only
// initialisation and pointer encoding.

#include "Files/BrixFileText.h"
#include "Files/CBrixDrive.h"
#include "Files/CVodirFolders.h"
#include "System/BrixHostSource.h"
#include "System/CHObject.h"
#include "System/CHPowerNotify.h"
#include "Threads/CHThread.h"

#include <processenv.h>
#include <sysinfoapi.h>
#include <windows.h>

#include "System/CMathUtilities.h"

#include <NFileUtilities.h>
#include <NRandom.h>
#include <NThread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <unistd.h>

namespace
{
// Shared by EncodePointer and DecodePointer: a pointer is XORed with the mask, then bit
// permutation[i] of the result becomes bit i of the encoding.
struct EncodePointerSecret
{
    uint64_t mask = 0;
    uint32_t permutation[64] = {};
};

const EncodePointerSecret& GetEncodePointerSecret()
{
    // C++ runs this lambda once even when first calls race, so every encode and decode in the
    // process uses the same secret.
    static const EncodePointerSecret sSecret = []
    {
        EncodePointerSecret secret;
        // Starts as the identity; each swap keeps it a permutation, so a throw partway through the
        // shuffle still leaves a valid one.
        for (uint32_t i = 0; i < 64; i++)
            secret.permutation[i] = i;
        try
        {
            NRandomCryptographicGenerator generator;
            // Step k swaps slot k with a random slot from k to 63, a draw of 0 leaving it in
            // place; the last slot needs no step of its own.
            for (uint32_t k = 0; k < 63; k++)
            {
                std::uniform_int_distribution<uint32_t> offset(0, 63 - k);
                const uint32_t j = offset(generator);
                if (j != 0)
                    std::swap(secret.permutation[k], secret.permutation[k + j]);
            }
            // Draws at shifts 0, 31 and 62 overlap by a bit at each seam and together cover all 64
            // bits.
            secret.mask = uint64_t(NRandom::GetUInt32()) ^ (uint64_t(NRandom::GetUInt32()) << 31) ^
                          (uint64_t(NRandom::GetUInt32()) << 62);
        }
        catch (...)
        {
            // Without random numbers the mask comes from the process id and the clock.
            secret.mask = uint64_t(getpid()) ^ uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
        }
        return secret;
    }();
    return sSecret;
}

struct OnceState
{
    std::mutex lock;
    std::condition_variable changed;
};

OnceState& GetOnceState()
{
    static OnceState* sState = new OnceState; // lives to process exit
    return *sState;
}

// States kept in INIT_ONCE's Ptr by InitOnceExecuteOnce; a zeroed word counts as not started.
constexpr uintptr_t kOnceNotStarted = 0;
constexpr uintptr_t kOnceRunning = 1;
constexpr uintptr_t kOnceDone = 2;
} // namespace

extern "C" {
// Answers with the host volume holding the translated path, or the application's support folder
// when no path is given.
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    NFile file;
    if (lpDirectoryName != nullptr)
    {
        const VFile translated = CBrixDrive::TranslateToFile(Brixwin::BrixWideToUTF8(lpDirectoryName));
        file = translated.GetSystemFile();
        // A folder of the configuration alone (a drive root) lies on no host volume of its own: the
        // application's volume answers, as GetDiskFreeSpaceW does for drive roots.
        if (!file.IsValid() && translated.IsDirectory())
            file = CVodirFolders::GetAppSupport();
    }
    else
        file = CVodirFolders::GetAppSupport();
    // A path still to be made (the application's folder included) is answered by the folder it would go in.
    while (file.IsValid() && !file.Exists())
    {
        const NFile parent = file.GetParent();
        // A root is its own parent, which ends the walk; a missing root then fails the check
        // below. Example: for missing a/b/c inside existing a, the loop moves to a/b, then a.
        if (parent.GetPath() == file.GetPath())
            break;
        file = parent;
    }
    NVolumeInfo volume;
    if (!file.IsValid() || !file.Exists() || NFileUtilities::GetVolumeInfo(file, volume) != kNoErr)
        return FALSE;
    // Each output is optional; the caller's free bytes and the total free bytes are both the
    // volume's available bytes.
    if (lpFreeBytesAvailableToCaller != nullptr)
        lpFreeBytesAvailableToCaller->QuadPart = volume.availableBytes;
    if (lpTotalNumberOfBytes != nullptr)
        lpTotalNumberOfBytes->QuadPart = volume.totalBytes;
    if (lpTotalNumberOfFreeBytes != nullptr)
        lpTotalNumberOfFreeBytes->QuadPart = volume.availableBytes;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    if (lpDirectoryName == nullptr)
        return GetDiskFreeSpaceExW(nullptr, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes,
                                   lpTotalNumberOfFreeBytes);
    return GetDiskFreeSpaceExW(Brixwin::BrixNarrowToWide(lpDirectoryName).c_str(), lpFreeBytesAvailableToCaller,
                               lpTotalNumberOfBytes, lpTotalNumberOfFreeBytes);
}

UINT WINAPI GetDriveTypeA(LPCSTR)
{
    return DRIVE_UNKNOWN;
}

UINT WINAPI GetDriveTypeW(LPCWSTR)
{
    return DRIVE_UNKNOWN;
}

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus)
{
    if (lpSystemPowerStatus == nullptr)
        return FALSE;
    BrixPowerDescription power;
    // Without a description from the host the call fails before writing the structure.
    if (!GetBrixHostSource().GetPowerDescription(power))
        return FALSE;
    SYSTEM_POWER_STATUS& status = *lpSystemPowerStatus;
    status.ACLineStatus = power.onMainsPower ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
    status.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.SystemStatusFlag = 0;
    status.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    if (!power.hasBattery)
        return TRUE;
    // A level the device cannot measure is reported as unknown, not as a made-up percentage.
    if (power.currentCapacity < 0 || power.maximumCapacity <= 0)
    {
        status.BatteryFlag = BATTERY_FLAG_UNKNOWN;
        return TRUE;
    }
    // Truncates toward zero: 2 of 3 units gives 66, which gets no level flag, since 34 to 66 takes
    // none.
    const int percent = int(double(power.currentCapacity) / double(power.maximumCapacity) * 100.0);
    status.BatteryFlag = power.charging ? BATTERY_FLAG_CHARGING : 0;
    status.BatteryLifePercent = BYTE(percent);
    if (percent >= 67)
        status.BatteryFlag |= BATTERY_FLAG_HIGH;
    else if (percent >= 6 && percent <= 33)
        status.BatteryFlag |= BATTERY_FLAG_LOW;
    else if (percent <= 5)
        status.BatteryFlag |= BATTERY_FLAG_CRITICAL;
    // Full life time scales the remaining time by the missing share: 50 percent with 3600 left
    // gives 7200.
    if (power.remainingTime > 0)
    {
        status.BatteryLifeTime = DWORD(power.remainingTime);
        status.BatteryFullLifeTime = percent > 0 ? DWORD(100.0 / percent * power.remainingTime) : BATTERY_LIFE_UNKNOWN;
    }
    return TRUE;
}

// The recipient must be a handle CHObject recognises, and the flags are ignored; the returned
// handle owns the new CHPowerNotify until UnregisterPowerSettingNotification closes it.
HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID PowerSettingGuid, DWORD)
{
    if (!CHObject::IsObject(hRecipient) || PowerSettingGuid == nullptr)
        return nullptr;
    return (new CHPowerNotify(*PowerSettingGuid, static_cast<HWND>(hRecipient)))->AsHandle();
}

BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY Handle)
{
    if (CHObject::FromHandle<CHPowerNotify>(Handle, kHandleTypePowerNotify) == nullptr)
        return FALSE;
    return CloseHandle(Handle);
}

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags)
{
    // Any bit inside 0x7FFFFFBC makes the answer 0; every other request answers ES_CONTINUOUS with
    // ES_DISPLAY_REQUIRED and changes nothing.
    return (esFlags & 0x7FFFFFBC) == 0 ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED) : 0;
}

BOOL WINAPI SwitchToThread(void)
{
    return TRUE;
}

// The caller gets a reference of its own: closing the handle must not free the running thread.
HANDLE WINAPI OpenThread(DWORD, BOOL, DWORD dwThreadId)
{
    CHThread* thread = CHThread::GetCHThreadForThreadId(dwThreadId);
    if (thread == nullptr)
        return nullptr;
    thread->Retain();
    return thread->AsHandle();
}

BOOL WINAPI SetThreadPriorityBoost(HANDLE, BOOL)
{
    return FALSE;
}

BOOL WINAPI GetThreadContext(HANDLE, PCONTEXT)
{
    return FALSE;
}

void WINAPI RaiseException(DWORD dwExceptionCode, DWORD, DWORD nNumberOfArguments, const ULONG_PTR* lpArguments)
{
    // Handled only for MS_VC_EXCEPTION with at least three arguments and 0x1000 first: the second
    // is read as a name string and the third as a thread id, 0xFFFFFFFF standing for the caller
    // and 0 naming nothing.
    if (dwExceptionCode == MS_VC_EXCEPTION && nNumberOfArguments >= 3 && lpArguments != nullptr &&
        DWORD(lpArguments[0]) == 0x1000)
    {
        DWORD threadID = DWORD(lpArguments[2]);
        const bool self = threadID == 0xFFFFFFFF || threadID == GetCurrentThreadId();
        if (threadID == 0xFFFFFFFF)
            threadID = GetCurrentThreadId();
        if (threadID == 0)
            return;
        // A thread naming itself gets the name the system shows (tools such as top list it).
        if (self && lpArguments[1] != 0)
        {
            NThread::SetName(NString(reinterpret_cast<const char*>(lpArguments[1])));
            return;
        }
        // Another thread is renamed through its CHThread record; unknown ids and the main thread
        // are left alone.
        CHThread* thread = CHThread::GetCHThreadForThreadId(threadID);
        if (thread == nullptr || CHThread::IsMainThread(thread))
            return;
        thread->SetThreadName(reinterpret_cast<const char*>(lpArguments[1]));
        return;
    }
    // Every other code prints its number, flushes stdout and ends the process through ExitProcess
    // with 1.
    std::printf("Exiting due to Structured Exception with code %u\n", unsigned(dwExceptionCode));
    std::fflush(stdout);
    ExitProcess(1);
}

// No filter is kept: this one always asks for the handler, and setting one reports no earlier
// filter.
LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER)
{
    return nullptr;
}

UINT WINAPI GetErrorMode(void)
{
    return 0;
}

UINT WINAPI SetErrorMode(UINT)
{
    return 0;
}

BOOL WINAPI IsDebuggerPresent(void)
{
    return FALSE;
}

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    return CMathUtilities::MulDiv(nNumber, nNumerator, nDenominator);
}

// A failing initialisation is not recorded as done: the word goes back to "not started", the call answers
// FALSE, and the next caller (a waiter included) runs the function again.
BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context)
{
    if (InitOnce == nullptr || InitFn == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One mutex and condition variable serve every INIT_ONCE word, so each finish wakes all
    // waiters and each rechecks only its own word.
    OnceState& state = GetOnceState();
    auto word = [InitOnce] { return reinterpret_cast<uintptr_t>(InitOnce->Ptr); };
    std::unique_lock lock(state.lock);
    state.changed.wait(lock, [&] { return word() != kOnceRunning; });
    if (word() == kOnceDone)
        return TRUE;
    InitOnce->Ptr = reinterpret_cast<PVOID>(kOnceRunning);
    // The lock is released while InitFn runs so it may start other one-time initialisations; one
    // waiting on this same word would wait for itself.
    lock.unlock();
    const BOOL succeeded = InitFn(InitOnce, Parameter, Context);
    lock.lock();
    InitOnce->Ptr = reinterpret_cast<PVOID>(succeeded ? kOnceDone : kOnceNotStarted);
    lock.unlock();
    state.changed.notify_all();
    return succeeded ? TRUE : FALSE;
}

PVOID WINAPI EncodePointer(PVOID Ptr)
{
    // Null encodes to the permuted mask, not to null.
    const EncodePointerSecret& secret = GetEncodePointerSecret();
    const uint64_t value = uint64_t(reinterpret_cast<uintptr_t>(Ptr)) ^ secret.mask;
    uint64_t result = 0;
    for (uint32_t i = 0; i < 64; i++)
        result |= ((value >> secret.permutation[i]) & 1) << i;
    return reinterpret_cast<PVOID>(uintptr_t(result));
}

PVOID WINAPI DecodePointer(PVOID Ptr)
{
    // Runs EncodePointer backwards: input bit i returns to position permutation[i], then the mask
    // is XORed off. Example: if permutation[0] is 5, encoded bit 0 goes back to bit 5.
    const EncodePointerSecret& secret = GetEncodePointerSecret();
    const uint64_t encoded = uint64_t(reinterpret_cast<uintptr_t>(Ptr));
    uint64_t value = 0;
    for (uint32_t i = 0; i < 64; i++)
        value |= ((encoded >> i) & 1) << secret.permutation[i];
    return reinterpret_cast<PVOID>(uintptr_t(value ^ secret.mask));
}
}
