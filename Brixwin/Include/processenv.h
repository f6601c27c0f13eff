/*
 * Declares the emulated process layer with C linkage: reading and splitting the command line,
 * process identity, queries and control, process snapshot enumeration, environment strings and
 * DDE. PROCESS_INFORMATION and STARTUPINFO are laid out for 8-byte pointers, and static_asserts
 * stop the build if a member change alters their sizes. STARTUPINFO is written once as a template
 * over the character type, so the narrow and wide forms cannot drift apart. DDE handles are
 * distinct opaque types, so a conversation, a string handle and a data handle cannot be passed in
 * place of one another.
 */
#pragma once

// The command line, the environment and the process: one process, without privileges, that starts nothing
// else.

#include "winbase.h"

#define NORMAL_PRIORITY_CLASS 0x00000020
#define DMLERR_SYS_ERROR 0x400F
#define CREATE_NEW_CONSOLE 0x00000010
// Single-bit flags that share no bit, so STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES is 0x101 and
// each can be tested alone with a mask.
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

namespace Brixwin
{
// The relaunch answer of CreateProcessW leaves all four members zero, so code that waits on or
// closes hProcess after a successful call must allow for a null handle and ids of 0.
struct PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
// 24 bytes is exactly two 8-byte handles followed by two 4-byte ids with no padding. The assertion
// fails on a build whose handles are not 8 bytes, and it also fails if a member is added or if the
// order interleaves handles and ids (handle, id, handle, id pads out to 32).
static_assert(sizeof(PROCESS_INFORMATION) == 24);

// Only the three string pointers depend on Char. Pointers have the same size for either character
// type, so the narrow and wide records share one layout.
template <typename Char>
struct STARTUPINFO_T
{
    DWORD cb;
    Char* lpReserved;
    Char* lpDesktop;
    Char* lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
// Empty derived structs rather than aliases make STARTUPINFOA and STARTUPINFOW distinct types, so
// a wide record cannot be passed where the narrow one is expected, while adding no members or
// size.
struct STARTUPINFOA : STARTUPINFO_T<CHAR>
{
};
struct STARTUPINFOW : STARTUPINFO_T<WCHAR>
{
};
// 104 = cb (4) + padding (4) + three string pointers (24) + eight DWORDs (32) + two WORDs (4) +
// padding (4) + lpReserved2 (8) + three handles (24).
static_assert(sizeof(STARTUPINFOA) == 104 && sizeof(STARTUPINFOW) == 104);
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPSTARTUPINFOW = STARTUPINFOW*;
// Only pointers to these records appear in the declarations below, so incomplete types are enough
// here; code that fills one needs the complete definition.
struct PROCESSENTRY32;
struct PROCESSENTRY32W;

// DECLARE_HANDLE gives each handle kind its own pointer type, so mixing an HSZ with an HDDEDATA is
// a compile error rather than a silent cast.
DECLARE_HANDLE(HCONV);
DECLARE_HANDLE(HSZ);
DECLARE_HANDLE(HDDEDATA);
using PFNCALLBACK = HDDEDATA(CALLBACK*)(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
// The command line: the executable's path in double quotes, then the launch arguments that start-up did not
// filter, then the optional extra text of the emulation's settings.
LPSTR WINAPI GetCommandLineA(void);
LPWSTR WINAPI GetCommandLineW(void);
// Splits by the emulation's rules; one block (free it with LocalFree) of count pointers followed by a null
// pointer, then the texts. Null with ERROR_INVALID_ADDRESS for a null line or count.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
LPSTR* WINAPI CommandLineToArgvA(LPCSTR lpCmdLine, int* pNumArgs);

DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetProcessId(HANDLE Process);
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// Starts nothing: a command line that is the program's own module path (any letter case) asks for a relaunch
// and answers TRUE with the process information zeroed (a null process handle: already ended, exit code 0);
// anything else answers FALSE with ERROR_NOT_SUPPORTED.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// Like the wide form, the command line is a non-const LPSTR, so a string literal cannot be passed
// without a cast.
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// Because it is [[noreturn]], the compiler may treat anything after a call as unreachable; an
// implementation that returned would be undefined behaviour.
[[noreturn]] void WINAPI ExitProcess(UINT uExitCode);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
BOOL WINAPI GetProcessAffinityMask(HANDLE hProcess, PDWORD_PTR lpProcessAffinityMask,
                                   PDWORD_PTR lpSystemAffinityMask);
BOOL WINAPI SetProcessAffinityMask(HANDLE hProcess, DWORD_PTR dwProcessAffinityMask);
BOOL WINAPI SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
DWORD WINAPI GetPriorityClass(HANDLE hProcess);
BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
BOOL WINAPI GetProcessWorkingSetSize(HANDLE hProcess, PSIZE_T lpMinimumWorkingSetSize,
                                     PSIZE_T lpMaximumWorkingSetSize);
BOOL WINAPI SetProcessWorkingSetSize(HANDLE hProcess, SIZE_T dwMinimumWorkingSetSize,
                                     SIZE_T dwMaximumWorkingSetSize);
BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead);
BOOL WINAPI SetThreadContext(HANDLE hThread, const CONTEXT* lpContext);
BOOL WINAPI FlushInstructionCache(HANDLE hProcess, LPCVOID lpBaseAddress, SIZE_T dwSize);
BOOL WINAPI QueryProcessCycleTime(HANDLE ProcessHandle, ULONG64* CycleTime);
BOOL WINAPI QueryThreadCycleTime(HANDLE ThreadHandle, ULONG64* CycleTime);
BOOL WINAPI SetThreadStackGuarantee(PULONG StackSizeInBytes);
BOOL WINAPI Process32First(HANDLE hSnapshot, PROCESSENTRY32* lppe);
BOOL WINAPI Process32Next(HANDLE hSnapshot, PROCESSENTRY32* lppe);
BOOL WINAPI Process32FirstW(HANDLE hSnapshot, PROCESSENTRY32W* lppe);
BOOL WINAPI Process32NextW(HANDLE hSnapshot, PROCESSENTRY32W* lppe);
BOOL WINAPI SetProcessDPIAware(void);
BOOL WINAPI IsProcessDPIAware(void);
// Only the narrow block is declared; the pointer GetEnvironmentStrings returns is the one to hand
// to FreeEnvironmentStringsA.
LPSTR WINAPI GetEnvironmentStrings(void);
BOOL WINAPI FreeEnvironmentStringsA(LPSTR penv);

// Only the initializer, string-handle creation and string query come in A and W forms;
// connections, data handles and the other calls carry no text and have a single form each.
UINT WINAPI DdeInitializeA(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
UINT WINAPI DdeInitializeW(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
HCONV WINAPI DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, void* pCC);
HDDEDATA WINAPI DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd);
HDDEDATA WINAPI DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                                     UINT wType, DWORD dwTimeout, LPDWORD pdwResult);
HSZ WINAPI DdeCreateStringHandleA(DWORD idInst, LPCSTR psz, int iCodePage);
HSZ WINAPI DdeCreateStringHandleW(DWORD idInst, LPCWSTR psz, int iCodePage);
HDDEDATA WINAPI DdeCreateDataHandle(DWORD idInst, LPBYTE pSrc, DWORD cb, DWORD cbOff, HSZ hszItem, UINT wFmt,
                                    UINT afCmd);
BOOL WINAPI DdeUninitialize(DWORD idInst);
BOOL WINAPI DdeDisconnect(HCONV hConv);
BOOL WINAPI DdeFreeStringHandle(DWORD idInst, HSZ hsz);
BOOL WINAPI DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem);
BOOL WINAPI DdeFreeDataHandle(HDDEDATA hData);
DWORD WINAPI DdeQueryStringA(DWORD idInst, HSZ hsz, LPSTR psz, DWORD cchMax, int iCodePage);
DWORD WINAPI DdeQueryStringW(DWORD idInst, HSZ hsz, LPWSTR psz, DWORD cchMax, int iCodePage);
int WINAPI DdeCmpStringHandles(HSZ hsz1, HSZ hsz2);
DWORD WINAPI DdeGetData(HDDEDATA hData, LPBYTE pDst, DWORD cbMax, DWORD cbOff);
UINT WINAPI DdeGetLastError(DWORD idInst);

}
