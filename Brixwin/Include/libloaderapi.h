/*
 * Declares the Win32 module loader and resource lookup functions, the integer-id macros and the
 * standard resource type ids. A module handle from LoadLibrary or GetModuleHandle feeds
 * GetProcAddress for a system DLL, or the resource chain for a file module. That chain runs find,
 * then load, then lock, with the length taken from SizeofResource.
 */
#pragma once

// Modules and their PE resources. System DLLs answer GetProcAddress from tables built into the program;
// modules loaded from files carry resources only and never run code.

#include "windef.h"

// Casting through WORD keeps only the low 16 bits before widening to a pointer, so
// MAKEINTRESOURCEA(0x10005) gives the pointer value 5; a name pointer below 0x10000 thus stands
// for an integer id, not a string.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// The plain name maps to the A form, so every RT_ constant is an LPSTR; the W functions need
// MAKEINTRESOURCEW ids instead.
#define MAKEINTRESOURCE MAKEINTRESOURCEA

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_ANICURSOR MAKEINTRESOURCE(21)
#define RT_ANIICON MAKEINTRESOURCE(22)
#define RT_HTML MAKEINTRESOURCE(23)
#define RT_MANIFEST MAKEINTRESOURCE(24)

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020

namespace Brixwin
{
using ENUMRESNAMEPROCA = BOOL(CALLBACK*)(HMODULE hModule, LPCSTR lpType, LPSTR lpName, LONG_PTR lParam);
using ENUMRESNAMEPROCW = BOOL(CALLBACK*)(HMODULE hModule, LPCWSTR lpType, LPWSTR lpName, LONG_PTR lParam);
} // namespace Brixwin

extern "C"
{
    HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
    HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
    HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
    HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
    BOOL WINAPI FreeLibrary(HMODULE hLibModule);
    FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
    HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
    HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
    BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
    BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
    DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
    DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
    BOOL WINAPI SetDllDirectoryA(LPCSTR lpPathName);
    BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName);
    BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

    // Resources. The language is not consulted: the first language stored wins.
    HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
    HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
    // The type comes before the name here, the reverse of FindResourceA, and both are LPCSTR, so
    // swapped arguments still compile.
    HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
    HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
    DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
    LPVOID WINAPI LockResource(HGLOBAL hResData);
    BOOL WINAPI FreeResource(HGLOBAL hResData);
    // The callback may receive lpName as an integer id in pointer form, so it must be tested
    // against 0x10000 before being read as a string.
    BOOL WINAPI EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc,
                                   LONG_PTR lParam);
    BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc,
                                   LONG_PTR lParam);
}
