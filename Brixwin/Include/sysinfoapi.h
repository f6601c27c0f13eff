/*
 * Declares, with C linkage, the emulated system queries and the Win32 record layouts they fill,
 * grouped by subsystem: processor and version data, names and directories, desktop parameters,
 * disks and power, threads and exceptions, then console, atom, change-notification and security
 * calls. Each record carries a static_assert on its size, so a layout change fails to compile; the
 * asserted sizes assume 8-byte pointers. Types reached only through pointers stay incomplete,
 * while COORD is complete because console calls take it by value. The power GUIDs and the
 * WM_POWERBROADCAST constants pair with RegisterPowerSettingNotification.
 */
#pragma once

// System information: processors, versions, names, directories, desktop parameters, power, once-only
// initialisation, pointer encoding, and the facilities the device lacks (consoles, atoms, privileges).

#include "guiddef.h"
#include "processenv.h"
#include "winbase.h"

// Values for SYSTEM_INFO's wProcessorArchitecture; the PF_ codes below are the ProcessorFeature
// argument of IsProcessorFeaturePresent.
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PF_XMMI_INSTRUCTIONS_AVAILABLE 6
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10
#define PF_SSE3_INSTRUCTIONS_AVAILABLE 13
// The dwPlatformId value of the OSVERSIONINFO records.
#define VER_PLATFORM_WIN32_NT 2

// Mostly paired as GET n and SET n + 1 (14/15, 16/17, 0x101A/0x101B), except mouse trails, where
// SET is 93 and GET is 94; keyboard speed, delay, work area and the other lone GET codes have no
// setter here.
#define SPI_GETKEYBOARDSPEED 10
#define SPI_GETSCREENSAVETIMEOUT 14
#define SPI_SETSCREENSAVETIMEOUT 15
#define SPI_GETSCREENSAVEACTIVE 16
#define SPI_SETSCREENSAVEACTIVE 17
#define SPI_GETKEYBOARDDELAY 22
#define SPI_GETWORKAREA 48
#define SPI_GETFILTERKEYS 50
#define SPI_SETFILTERKEYS 51
#define SPI_GETTOGGLEKEYS 52
#define SPI_SETTOGGLEKEYS 53
#define SPI_GETMOUSEKEYS 54
#define SPI_SETMOUSEKEYS 55
#define SPI_GETSTICKYKEYS 58
#define SPI_SETSTICKYKEYS 59
#define SPI_GETPOWEROFFACTIVE 84
#define SPI_SETMOUSETRAILS 93
#define SPI_GETMOUSETRAILS 94
#define SPI_GETMOUSESPEED 112
#define SPI_GETSCREENSAVERRUNNING 114
#define SPI_GETCURSORSHADOW 0x101A
#define SPI_SETCURSORSHADOW 0x101B
#define SPI_GETMOUSESONAR 0x101C
#define SPI_SETMOUSESONAR 0x101D

// ACLineStatus values of SYSTEM_POWER_STATUS, with 255 marking an unknown state.
#define AC_LINE_OFFLINE 0
#define AC_LINE_ONLINE 1
#define AC_LINE_UNKNOWN 255
// BatteryFlag bits. BATTERY_FLAG_UNKNOWN, 255, has every bit set, including HIGH, LOW, CRITICAL,
// CHARGING and NO_BATTERY, so compare against 255 before testing single bits, or an unknown status
// reads as all of them.
#define BATTERY_FLAG_HIGH 1
#define BATTERY_FLAG_LOW 2
#define BATTERY_FLAG_CRITICAL 4
#define BATTERY_FLAG_CHARGING 8
#define BATTERY_FLAG_NO_BATTERY 128
#define BATTERY_FLAG_UNKNOWN 255
// BatteryLifePercent is a BYTE, so 255 lies outside any real percentage; BatteryLifeTime is a
// DWORD, whose all-ones value marks an unknown time.
#define BATTERY_PERCENTAGE_UNKNOWN 255
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFF

// Flags for SetThreadExecutionState; ES_CONTINUOUS takes the top bit, apart from the requirement
// bits in the low byte.
#define ES_SYSTEM_REQUIRED 0x00000001
#define ES_DISPLAY_REQUIRED 0x00000002
#define ES_USER_PRESENT 0x00000004
#define ES_AWAYMODE_REQUIRED 0x00000040
#define ES_CONTINUOUS 0x80000000

// Message and event codes paired with RegisterPowerSettingNotification;
// DEVICE_NOTIFY_WINDOW_HANDLE, which is zero, marks hRecipient as a window.
#define WM_POWERBROADCAST 0x0218
#define PBT_POWERSETTINGCHANGE 0x8013
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000

#define MS_VC_EXCEPTION 0x406D1388
#define SP_ERROR (-1)
#define SE_ERR_DDEFAIL 29
// Mode bit for SetErrorMode and GetErrorMode.
#define SEM_FAILCRITICALERRORS 0x0001

#define DRIVE_UNKNOWN 0
// Zero-fills the one pointer of an INIT_ONCE at its definition, so a static INIT_ONCE starts in
// the same state as a zero-initialised one.
#define INIT_ONCE_STATIC_INIT {0}

// Power settings a window can be told about.
DEFINE_GUID(GUID_BATTERY_PERCENTAGE_REMAINING, 0xA7AD8041, 0xB45A, 0x4CAE, 0x87, 0xA3, 0xEE, 0xCB, 0xB4, 0x68,
            0xA9, 0xE1);
DEFINE_GUID(GUID_ACDC_POWER_SOURCE, 0x5D3E9A59, 0xE9D5, 0x4B00, 0xA6, 0xBD, 0xFF, 0x34, 0xFF, 0x51, 0x65, 0x48);
DEFINE_GUID(GUID_LIDSWITCH_STATE_CHANGE, 0xBA3E0F4D, 0xB817, 0x4094, 0xA2, 0xD1, 0xD5, 0x63, 0x79, 0xE6, 0xA0,
            0xF3);

namespace Brixwin
{
// Filled by GetSystemInfo and GetNativeSystemInfo. Size 48 with 8-byte pointers: union 4 plus
// dwPageSize 4, two address pointers 16, processor mask 8, three DWORDs 12 and two WORDs 4.
struct SYSTEM_INFO
{
    // dwOemId and the s pair share the same four bytes; wProcessorArchitecture holds a
    // PROCESSOR_ARCHITECTURE_ value.
    union
    {
        DWORD dwOemId;
        struct
        {
            WORD wProcessorArchitecture;
            WORD wReserved;
        } s;
    } u;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
static_assert(sizeof(SYSTEM_INFO) == 48);

// Fixed to int32_t so the Relationship field stays four bytes, as the 32-byte layout below
// requires; RelationAll requests every kind at once from GetLogicalProcessorInformationEx.
enum LOGICAL_PROCESSOR_RELATIONSHIP : int32_t
{
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
    RelationGroup = 4,
    RelationAll = 0xffff,
};

// Also int32_t, which makes CACHE_DESCRIPTOR 1 + 1 + 2 + 4 + 4 = 12 bytes.
enum PROCESSOR_CACHE_TYPE : int32_t
{
    CacheUnified = 0,
    CacheInstruction = 1,
    CacheData = 2,
    CacheTrace = 3,
};

struct CACHE_DESCRIPTOR
{
    BYTE Level;
    BYTE Associativity;
    WORD LineSize;
    DWORD Size;
    PROCESSOR_CACHE_TYPE Type;
};
static_assert(sizeof(CACHE_DESCRIPTOR) == 12);

// Relationship chooses which union member is valid: ProcessorCore, NumaNode or Cache for the
// matching Relation values. Size 32: ProcessorMask 8, Relationship 4, 4 bytes of padding to the
// union's 8-byte alignment, then the 16-byte union sized by Reserved[2].
struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION
{
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union
    {
        struct
        {
            BYTE Flags;
        } ProcessorCore;
        struct
        {
            DWORD NodeNumber;
        } NumaNode;
        CACHE_DESCRIPTOR Cache;
        ULONGLONG Reserved[2];
    } u;
};
using PSYSTEM_LOGICAL_PROCESSOR_INFORMATION = SYSTEM_LOGICAL_PROCESSOR_INFORMATION*;
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32);

// Incomplete, because GetLogicalProcessorInformationEx takes it only by pointer.
struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX;
using PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX = SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*;

// Size 148: five DWORDs (20 bytes) plus 128 CHARs; the W form holds 128 two-byte WCHARs instead,
// giving 20 + 256 = 276. dwOSVersionInfoSize is the field the caller sets to the record's own
// size.
struct OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
static_assert(sizeof(OSVERSIONINFOW) == 276);

struct OSVERSIONINFOEXA;
struct OSVERSIONINFOEXW;
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

// Filled by GetSystemPowerStatus: four BYTEs then two DWORDs, 12 bytes with no padding.
struct SYSTEM_POWER_STATUS
{
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;
static_assert(sizeof(SYSTEM_POWER_STATUS) == 12);

// Data[1] stands for a payload of DataLength bytes that follows the header; the 16-byte GUID, the
// 4-byte DataLength and 1 byte come to 21, padded to 24 by the GUID's 4-byte alignment.
struct POWERBROADCAST_SETTING
{
    GUID PowerSetting;
    DWORD DataLength;
    UCHAR Data[1];
};
static_assert(sizeof(POWERBROADCAST_SETTING) == 24);

// A single pointer, which is all the state InitOnceExecuteOnce has to work with; the static_assert
// ties its size to a pointer's.
union INIT_ONCE
{
    PVOID Ptr;
};
using PINIT_ONCE = INIT_ONCE*;
using LPINIT_ONCE = INIT_ONCE*;
static_assert(sizeof(INIT_ONCE) == sizeof(void*));
using PINIT_ONCE_FN = BOOL(CALLBACK*)(PINIT_ONCE InitOnce, PVOID Parameter, PVOID* Context);

using EXECUTION_STATE = DWORD;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(EXCEPTION_POINTERS* ExceptionInfo);
using PHANDLER_ROUTINE = BOOL(WINAPI*)(DWORD CtrlType);
using COMPUTER_NAME_FORMAT = int32_t;
using GEOID = LONG;

// Incomplete types, because the console and security calls below take them only by pointer.
struct CONSOLE_SCREEN_BUFFER_INFO;
struct INPUT_RECORD;
struct CHAR_INFO;
struct SMALL_RECT;
// Complete, unlike its neighbours, because SetConsoleScreenBufferSize, SetConsoleCursorPosition
// and WriteConsoleOutputA take COORD by value; its two SHORTs make 4 bytes.
struct COORD
{
    SHORT X;
    SHORT Y;
};
static_assert(sizeof(COORD) == 4);
struct TOKEN_PRIVILEGES;
struct GENERIC_MAPPING;
struct PRIVILEGE_SET;
struct HW_PROFILE_INFOA;
using PSID = PVOID;
using PSECURITY_DESCRIPTOR = PVOID;
using SID_NAME_USE = int32_t;
using TOKEN_INFORMATION_CLASS = int32_t;
using SECURITY_IMPERSONATION_LEVEL = int32_t;
using ACCESS_MASK = DWORD;
using ABORTPROC = BOOL(CALLBACK*)(HDC, int);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
// Processor, memory page and version (KERNEL32).
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// ProcessorFeature takes a PF_ code, such as PF_SSE3_INSTRUCTIONS_AVAILABLE (13).
BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature);
// ReturnedLength is in bytes, so the record count is that length divided by the asserted 32; for
// example, 96 bytes hold 3 records.
BOOL WINAPI GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION Buffer, PDWORD ReturnedLength);
BOOL WINAPI GetLogicalProcessorInformationEx(LOGICAL_PROCESSOR_RELATIONSHIP RelationshipType,
                                             PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX Buffer,
                                             PDWORD ReturnedLength);
DWORD WINAPI GetVersion(void);
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
// Builds the dwlConditionMask that VerifyVersionInfoA and VerifyVersionInfoW read; each call
// returns the updated mask, so calls chain by feeding each result into the next.
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);

// Names, directories, environment and start-up.
BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
BOOL WINAPI GetComputerNameExA(COMPUTER_NAME_FORMAT NameType, LPSTR lpBuffer, LPDWORD nSize);
BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo);
void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);

// Desktop (USER32, GDI32).
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
DWORD WINAPI GetSysColor(int nIndex);
HBRUSH WINAPI GetSysColorBrush(int nIndex);
int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc);

// Disks, power, threads and processes.
// Free and total bytes of the volume holding a Windows path (its nearest existing folder); no path: the
// application-support folder.
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// Each of the three outputs is a 64-bit ULARGE_INTEGER, so volumes larger than 4 GiB are reported
// in full.
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// DRIVE_UNKNOWN, zero, is the only drive type defined here.
UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);
BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus);
// Takes one of the three power GUIDs above; the HPOWERNOTIFY it returns is what
// UnregisterPowerSettingNotification accepts.
HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID PowerSettingGuid, DWORD Flags);
BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY Handle);
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags);
BOOL WINAPI SwitchToThread(void);
HANDLE WINAPI OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
BOOL WINAPI SetThreadPriorityBoost(HANDLE hThread, BOOL bDisablePriorityBoost);
BOOL WINAPI GetThreadContext(HANDLE hThread, PCONTEXT lpContext);
// lpArguments points to nNumberOfArguments ULONG_PTR values.
void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments);
LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* ExceptionInfo);
// Returns the filter it replaces, so a caller can restore it later.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);
UINT WINAPI GetErrorMode(void);
UINT WINAPI SetErrorMode(UINT uMode);
BOOL WINAPI IsDebuggerPresent(void);
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
// InitFn has the PINIT_ONCE_FN shape: it receives the INIT_ONCE, Parameter and a Context out
// pointer, and its BOOL reports whether initialisation succeeded.
BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context);
PVOID WINAPI EncodePointer(PVOID Ptr);
PVOID WINAPI DecodePointer(PVOID Ptr);

// Facilities the device lacks.
HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter);
// These take the handles that FindFirstChangeNotificationA returns.
BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle);
BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle);
// GlobalDeleteAtom takes the ATOM that GlobalAddAtomA or GlobalAddAtomW returned.
ATOM WINAPI GlobalAddAtomA(LPCSTR lpString);
ATOM WINAPI GlobalAddAtomW(LPCWSTR lpString);
ATOM WINAPI GlobalDeleteAtom(ATOM nAtom);
BOOL WINAPI AllocConsole(void);
BOOL WINAPI AttachConsole(DWORD dwProcessId);
BOOL WINAPI FreeConsole(void);
// HandlerRoutine has the PHANDLER_ROUTINE shape, a BOOL function of one control-type DWORD; Add
// chooses between adding and removing it.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
BOOL WINAPI SetConsoleTitleA(LPCSTR lpConsoleTitle);
BOOL WINAPI SetConsoleTitleW(LPCWSTR lpConsoleTitle);
BOOL WINAPI SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize);
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, CONSOLE_SCREEN_BUFFER_INFO* lpInfo);
BOOL WINAPI SetConsoleTextAttribute(HANDLE hConsoleOutput, WORD wAttributes);
BOOL WINAPI WriteConsoleA(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                          LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved);
BOOL WINAPI WriteConsoleW(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                          LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved);
BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition);
BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
BOOL WINAPI SetConsoleActiveScreenBuffer(HANDLE hConsoleOutput);
BOOL WINAPI SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode);
BOOL WINAPI ReadConsoleInputA(HANDLE hConsoleInput, INPUT_RECORD* lpBuffer, DWORD nLength,
                              LPDWORD lpNumberOfEventsRead);
BOOL WINAPI SetConsoleWindowInfo(HANDLE hConsoleOutput, BOOL bAbsolute, const SMALL_RECT* lpConsoleWindow);
BOOL WINAPI WriteConsoleOutputA(HANDLE hConsoleOutput, const CHAR_INFO* lpBuffer, COORD dwBufferSize,
                                COORD dwBufferCoord, SMALL_RECT* lpWriteRegion);
BOOL WINAPI GenerateConsoleCtrlEvent(DWORD dwCtrlEvent, DWORD dwProcessGroupId);
HWND WINAPI GetConsoleWindow(void);
// In the privilege calls, LookupPrivilegeValue yields the LUID that goes into a TOKEN_PRIVILEGES
// for AdjustTokenPrivileges.
BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid);
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, TOKEN_PRIVILEGES* NewState,
                                  DWORD BufferLength, TOKEN_PRIVILEGES* PreviousState, PDWORD ReturnLength);
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
BOOL WINAPI LookupAccountSidA(LPCSTR lpSystemName, PSID Sid, LPSTR Name, LPDWORD cchName,
                              LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, SID_NAME_USE* peUse);
// ImpersonateSelf and RevertToSelf bracket impersonation; OpenThreadToken fetches the token that
// AccessCheck takes as ClientToken.
BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel);
BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken, DWORD DesiredAccess,
                        GENERIC_MAPPING* GenericMapping, PRIVILEGE_SET* PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus);
BOOL WINAPI RevertToSelf(void);
BOOL WINAPI GetCurrentHwProfileA(HW_PROFILE_INFOA* lpHwProfileInfo);
void WINAPI MapGenericMask(PDWORD AccessMask, GENERIC_MAPPING* GenericMapping);
BOOL WINAPI GetSystemRegistryQuota(PDWORD pdwQuotaAllowed, PDWORD pdwQuotaUsed);
UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
}
