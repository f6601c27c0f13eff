// Facilities the device lacks: consoles, change notifications, atoms, privileges and tokens. Each answers
// a fixed value, writes nothing and leaves the last error alone.

#include "Text/BrixCodePage.h"

#include <sysinfoapi.h>
#include <windows.h>

#include <NString.h>

#include <cstring>

namespace
{
// The text is converted as the Windows call would, then dropped.
void DropText(LPCSTR text)
{
    // The length comes from strlen, so the terminator is not converted; the resulting string is
    // discarded.
    if (text != nullptr)
        (void)NString(text, std::strlen(text), GetBrixMultiByteEncoding());
}
} // namespace

extern "C" {
// No change notification can be made: the first call answers null and the others FALSE.
HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR, BOOL, DWORD)
{
    return nullptr;
}

BOOL WINAPI FindNextChangeNotification(HANDLE)
{
    return FALSE;
}

BOOL WINAPI FindCloseChangeNotification(HANDLE)
{
    return FALSE;
}

// Atom calls answer 0, so no atom is ever created.
ATOM WINAPI GlobalAddAtomA(LPCSTR)
{
    return 0;
}

ATOM WINAPI GlobalAddAtomW(LPCWSTR)
{
    return 0;
}

ATOM WINAPI GlobalDeleteAtom(ATOM)
{
    return 0;
}

// Console calls fail and GetConsoleWindow answers null; nothing is drawn, read or written.
BOOL WINAPI AllocConsole(void)
{
    return FALSE;
}

BOOL WINAPI AttachConsole(DWORD)
{
    return FALSE;
}

BOOL WINAPI FreeConsole(void)
{
    return FALSE;
}

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL)
{
    return FALSE;
}

BOOL WINAPI SetConsoleTitleW(LPCWSTR)
{
    return FALSE;
}

BOOL WINAPI SetConsoleScreenBufferSize(HANDLE, COORD)
{
    return FALSE;
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE, CONSOLE_SCREEN_BUFFER_INFO*)
{
    return FALSE;
}

BOOL WINAPI SetConsoleTextAttribute(HANDLE, WORD)
{
    return FALSE;
}

BOOL WINAPI WriteConsoleW(HANDLE, const void*, DWORD, LPDWORD, LPVOID)
{
    return FALSE;
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE, COORD)
{
    return FALSE;
}

BOOL WINAPI GetConsoleMode(HANDLE, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI SetConsoleActiveScreenBuffer(HANDLE)
{
    return FALSE;
}

BOOL WINAPI SetConsoleMode(HANDLE, DWORD)
{
    return FALSE;
}

BOOL WINAPI ReadConsoleInputA(HANDLE, INPUT_RECORD*, DWORD, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI SetConsoleWindowInfo(HANDLE, BOOL, const SMALL_RECT*)
{
    return FALSE;
}

BOOL WINAPI WriteConsoleOutputA(HANDLE, const CHAR_INFO*, COORD, COORD, SMALL_RECT*)
{
    return FALSE;
}

BOOL WINAPI GenerateConsoleCtrlEvent(DWORD, DWORD)
{
    return FALSE;
}

HWND WINAPI GetConsoleWindow(void)
{
    return nullptr;
}

// Privilege, token, account and access calls fail without filling their outputs.
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR, LPCWSTR, PLUID)
{
    return FALSE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE, BOOL, TOKEN_PRIVILEGES*, DWORD, TOKEN_PRIVILEGES*, PDWORD)
{
    return FALSE;
}

BOOL WINAPI GetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD)
{
    return FALSE;
}

BOOL WINAPI LookupAccountSidA(LPCSTR, PSID, LPSTR, LPDWORD, LPSTR, LPDWORD, SID_NAME_USE*)
{
    return FALSE;
}

BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL)
{
    return FALSE;
}

BOOL WINAPI OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE)
{
    return FALSE;
}

BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR, HANDLE, DWORD, GENERIC_MAPPING*, PRIVILEGE_SET*, LPDWORD, LPDWORD, LPBOOL)
{
    return FALSE;
}

BOOL WINAPI RevertToSelf(void)
{
    return FALSE;
}

// Hardware profile and registry quota queries fail too.
BOOL WINAPI GetCurrentHwProfileA(HW_PROFILE_INFOA*)
{
    return FALSE;
}

BOOL WINAPI GetSystemRegistryQuota(PDWORD, PDWORD)
{
    return FALSE;
}

// No command is run; every call answers ERROR_BAD_FORMAT.
UINT WINAPI WinExec(LPCSTR, UINT)
{
    return ERROR_BAD_FORMAT;
}

BOOL WINAPI SetConsoleTitleA(LPCSTR lpConsoleTitle)
{
    // The title is converted through DropText and dropped; the call still fails.
    DropText(lpConsoleTitle);
    return FALSE;
}

BOOL WINAPI WriteConsoleA(HANDLE, const void* lpBuffer, DWORD nNumberOfCharsToWrite, LPDWORD, LPVOID)
{
    // nNumberOfCharsToWrite is taken as the byte length for the multibyte conversion; the string
    // is discarded and nothing is written.
    if (lpBuffer != nullptr)
        (void)NString(lpBuffer, nNumberOfCharsToWrite, GetBrixMultiByteEncoding());
    return FALSE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID)
{
    // Both names are converted and dropped; a null one is skipped by DropText.
    DropText(lpSystemName);
    DropText(lpName);
    return FALSE;
}

// The access mask is left as given.
void WINAPI MapGenericMask(PDWORD, GENERIC_MAPPING*)
{
}
}
