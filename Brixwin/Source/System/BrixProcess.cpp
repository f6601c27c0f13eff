// Process functions: the answers a single, unprivileged, self-contained process can give, and DDE, which
// has no partner here.

#include "Files/BrixFileText.h"
#include "System/BrixHostSource.h"
#include "System/CHObject.h"
#include "System/CProcessUtilities.h"

#include <brixwin_stdlib.h>
#include <processenv.h>
#include <windows.h>

namespace
{
// Recognises the handles this file treats as the own process: INVALID_HANDLE_VALUE, which
// OpenProcess hands out, and whatever GetCurrentProcess returns.
bool IsCurrentProcess(HANDLE process)
{
    return process == INVALID_HANDLE_VALUE || process == GetCurrentProcess();
}
} // namespace

extern "C" {
DWORD WINAPI GetCurrentProcessId(void)
{
    return DWORD(_getpid());
}

DWORD WINAPI GetProcessId(HANDLE Process)
{
    return IsCurrentProcess(Process) ? GetCurrentProcessId() : 0;
}

// Only the own id opens; its handle answers to GetProcessId and TerminateProcess, and any other id
// gives null.
HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    return dwProcessId == GetCurrentProcessId() ? INVALID_HANDLE_VALUE : nullptr;
}

BOOL WINAPI OpenProcessToken(HANDLE, DWORD, PHANDLE TokenHandle)
{
    // A null TokenHandle fails before any object is made.
    if (TokenHandle == nullptr)
        return FALSE;
    // A token has no use but to be closed.
    *TokenHandle = (new CHObject(kHandleTypeToken, NString()))->AsHandle();
    return TRUE;
}

BOOL WINAPI CreateProcessW(LPCWSTR, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                           LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION lpProcessInformation)
{
    // The own module path stays empty when no command line is given, and the last element is
    // forced to 0 in case the path filled the buffer.
    WCHAR own[MAX_PATH] = {};
    if (lpCommandLine != nullptr)
        GetModuleFileNameW(nullptr, own, MAX_PATH);
    own[MAX_PATH - 1] = 0;
    // Only a command line equal to the module's own path, ignoring case, is accepted, so one
    // carrying arguments is refused. Example: C:\App\Game.exe matches c:\app\game.exe.
    if (own[0] == 0 || NString(own).GetLower() != NString(lpCommandLine).GetLower())
    {
        // Callers report the last error: it must name this refusal, not an older failure.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    CProcessUtilities::RelaunchSelf();
    // No process of ours runs: callers that wait on it see a null handle.
    if (lpProcessInformation != nullptr)
        *lpProcessInformation = PROCESS_INFORMATION{};
    return TRUE;
}

BOOL WINAPI CreateProcessA(LPCSTR, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                           LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION lpProcessInformation)
{
    // Only the command line and the process information pass on; a null line is refused by
    // CreateProcessW with ERROR_NOT_SUPPORTED.
    if (lpCommandLine == nullptr)
        return CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                              lpProcessInformation);
    std::u16string line = Brixwin::BrixNarrowToWide(lpCommandLine);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                          lpProcessInformation);
}

void WINAPI ExitProcess(UINT uExitCode)
{
    brixwin_exit(int(uExitCode), true);
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    // Other handles answer FALSE; the own process handle ends through ExitProcess.
    if (!IsCurrentProcess(hProcess))
        return FALSE;
    ExitProcess(uExitCode);
}

BOOL WINAPI GetProcessAffinityMask(HANDLE, PDWORD_PTR lpProcessAffinityMask, PDWORD_PTR lpSystemAffinityMask)
{
    const uint32_t count = GetBrixHostSource().GetProcessorLayout().logical;
    // One bit per logical processor, capped at 32 bits: 8 processors give 0xFF, 32 or more give
    // 0xFFFFFFFF, and 0 gives an empty mask. The handle is ignored.
    const DWORD_PTR mask = count >= 32 ? DWORD_PTR(0xFFFFFFFF) : DWORD_PTR((1u << count) - 1);
    if (lpProcessAffinityMask != nullptr)
        *lpProcessAffinityMask = mask;
    if (lpSystemAffinityMask != nullptr)
        *lpSystemAffinityMask = mask;
    return TRUE;
}

// Accepted without effect: GetProcessAffinityMask keeps reporting every processor.
BOOL WINAPI SetProcessAffinityMask(HANDLE, DWORD_PTR)
{
    return TRUE;
}

// Priority is not changed; GetPriorityClass answers NORMAL_PRIORITY_CLASS for any handle.
BOOL WINAPI SetPriorityClass(HANDLE, DWORD)
{
    return TRUE;
}

DWORD WINAPI GetPriorityClass(HANDLE)
{
    return NORMAL_PRIORITY_CLASS;
}

BOOL WINAPI IsWow64Process(HANDLE, PBOOL Wow64Process)
{
    // A null out pointer is skipped and the call still succeeds.
    if (Wow64Process != nullptr)
        *Wow64Process = FALSE;
    return TRUE;
}

// Queries about other processes, threads, memory and timing fail without writing their outputs.
BOOL WINAPI GetExitCodeProcess(HANDLE, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI GetProcessTimes(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME)
{
    return FALSE;
}

BOOL WINAPI GetProcessWorkingSetSize(HANDLE, PSIZE_T, PSIZE_T)
{
    return FALSE;
}

BOOL WINAPI SetProcessWorkingSetSize(HANDLE, SIZE_T, SIZE_T)
{
    return FALSE;
}

BOOL WINAPI ReadProcessMemory(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*)
{
    return FALSE;
}

BOOL WINAPI SetThreadContext(HANDLE, const CONTEXT*)
{
    return FALSE;
}

BOOL WINAPI FlushInstructionCache(HANDLE, LPCVOID, SIZE_T)
{
    return FALSE;
}

BOOL WINAPI QueryProcessCycleTime(HANDLE, ULONG64*)
{
    return FALSE;
}

BOOL WINAPI QueryThreadCycleTime(HANDLE, ULONG64*)
{
    return FALSE;
}

BOOL WINAPI SetThreadStackGuarantee(PULONG)
{
    return FALSE;
}

// No snapshot has entries, so enumeration ends at once.
BOOL WINAPI Process32First(HANDLE, PROCESSENTRY32*)
{
    return FALSE;
}

BOOL WINAPI Process32Next(HANDLE, PROCESSENTRY32*)
{
    return FALSE;
}

BOOL WINAPI Process32FirstW(HANDLE, PROCESSENTRY32W*)
{
    return FALSE;
}

BOOL WINAPI Process32NextW(HANDLE, PROCESSENTRY32W*)
{
    return FALSE;
}

BOOL WINAPI SetProcessDPIAware(void)
{
    return FALSE;
}

BOOL WINAPI IsProcessDPIAware(void)
{
    return FALSE;
}

// No environment block is handed out, and freeing one fails.
LPSTR WINAPI GetEnvironmentStrings(void)
{
    return nullptr;
}

BOOL WINAPI FreeEnvironmentStringsA(LPSTR)
{
    return FALSE;
}

// Initialisation always fails with DMLERR_SYS_ERROR, so no instance is made, and the remaining DDE
// calls answer null, FALSE or 0.
UINT WINAPI DdeInitializeA(LPDWORD, PFNCALLBACK, DWORD, DWORD)
{
    return DMLERR_SYS_ERROR;
}

UINT WINAPI DdeInitializeW(LPDWORD, PFNCALLBACK, DWORD, DWORD)
{
    return DMLERR_SYS_ERROR;
}

HCONV WINAPI DdeConnect(DWORD, HSZ, HSZ, void*)
{
    return nullptr;
}

HDDEDATA WINAPI DdeNameService(DWORD, HSZ, HSZ, UINT)
{
    return nullptr;
}

HDDEDATA WINAPI DdeClientTransaction(LPBYTE, DWORD, HCONV, HSZ, UINT, UINT, DWORD, LPDWORD)
{
    return nullptr;
}

HSZ WINAPI DdeCreateStringHandleA(DWORD, LPCSTR, int)
{
    return nullptr;
}

HSZ WINAPI DdeCreateStringHandleW(DWORD, LPCWSTR, int)
{
    return nullptr;
}

HDDEDATA WINAPI DdeCreateDataHandle(DWORD, LPBYTE, DWORD, DWORD, HSZ, UINT, UINT)
{
    return nullptr;
}

BOOL WINAPI DdeUninitialize(DWORD)
{
    return FALSE;
}

BOOL WINAPI DdeDisconnect(HCONV)
{
    return FALSE;
}

BOOL WINAPI DdeFreeStringHandle(DWORD, HSZ)
{
    return FALSE;
}

BOOL WINAPI DdePostAdvise(DWORD, HSZ, HSZ)
{
    return FALSE;
}

BOOL WINAPI DdeFreeDataHandle(HDDEDATA)
{
    return FALSE;
}

DWORD WINAPI DdeQueryStringA(DWORD, HSZ, LPSTR, DWORD, int)
{
    return 0;
}

DWORD WINAPI DdeQueryStringW(DWORD, HSZ, LPWSTR, DWORD, int)
{
    return 0;
}

int WINAPI DdeCmpStringHandles(HSZ, HSZ)
{
    return 0;
}

DWORD WINAPI DdeGetData(HDDEDATA, LPBYTE, DWORD, DWORD)
{
    return 0;
}

UINT WINAPI DdeGetLastError(DWORD)
{
    return 0;
}
}
