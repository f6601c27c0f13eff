/*
 * Defines the Windows base types as fixed-width aliases, empties the calling-convention and import
 * keywords, and supplies handle types, small geometry and time records and the word and byte
 * packing macros. Each record carries a static_assert, so a layout that drifts from its Windows
 * size stops the build. HANDLE is a plain void*, while each DECLARE_HANDLE name points to its own
 * struct, so an HWND will not convert to an HDC without a cast.
 */
#pragma once

// Base Windows types with their Windows sizes on this 64-bit host (LLP64: LONG and DWORD stay 32-bit,
// WCHAR is UTF-16, handles and *_PTR types are pointer-sized). Records and named types live in the
// namespace Brixwin and are brought into the global scope so that code written for Windows compiles.

#include <cstddef>
#include <cstdint>

// Calling-convention words have no meaning on this host.
#define WINAPI
#define WINAPIV
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl
#define __fastcall
#define NTAPI
#define WINBASEAPI
#define WINUSERAPI
#define DECLSPEC_IMPORT
// alignas replaces the Windows alignment declaration, so x must be a valid alignment as alignas
// requires.
#define DECLSPEC_ALIGN(x) alignas(x)

#define CONST const
#define VOID void

#ifndef FALSE
// Guarded so that an earlier definition keeps its value; BOOL is a 32-bit int, so any nonzero
// result counts as true and only FALSE is a single value.
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Buffer length, in characters, of fixed path arrays such as CHAR[MAX_PATH].
#define MAX_PATH 260

namespace Brixwin
{
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WCHAR = char16_t;
using TCHAR = char;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using DWORD64 = uint64_t;
using ULONG64 = uint64_t;
using LONG64 = int64_t;
using INT64 = int64_t;
using UINT64 = uint64_t;
using INT32 = int32_t;
using UINT32 = uint32_t;
using INT16 = int16_t;
using UINT16 = uint16_t;
using INT8 = int8_t;
using UINT8 = uint8_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = uintptr_t;
using SSIZE_T = intptr_t;
using HRESULT = int32_t;
using NTSTATUS = int32_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PWORD = WORD*;
using LPWORD = WORD*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPLONG = LONG*;
using PULONG = ULONG*;
using PUINT = UINT*;
using LPINT = int*;
using PSIZE_T = SIZE_T*;
using PULONG_PTR = ULONG_PTR*;
using PDWORD_PTR = DWORD_PTR*;
using PDWORD64 = DWORD64*;
using PCHAR = CHAR*;
using PWCHAR = WCHAR*;
using LPSTR = CHAR*;
using PSTR = CHAR*;
using LPCSTR = const CHAR*;
using PCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using PWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PCWSTR = const WCHAR*;
using LPTSTR = LPSTR;
using LPCTSTR = LPCSTR;

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;

// Each use declares struct name##__ and makes name a pointer to it, so every handle kind is a
// distinct type; the call site supplies the final semicolon, as in DECLARE_HANDLE(HWND);.
#define DECLARE_HANDLE(name)                                                                                  \
    struct name##__                                                                                           \
    {                                                                                                         \
        int unused;                                                                                           \
    };                                                                                                        \
    typedef struct name##__* name

DECLARE_HANDLE(HWND);
// HMODULE below is an alias of HINSTANCE, and HCURSOR of HICON, so each of those pairs is one type
// and converts freely.
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGLRC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HHOOK);
DECLARE_HANDLE(HMONITOR);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HDESK);
DECLARE_HANDLE(HWINSTA);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HDWP = HANDLE;
using HDEVNOTIFY = PVOID;
using HPOWERNOTIFY = PVOID;
using PHKEY = HKEY*;

using FARPROC = INT_PTR (*)();
using NEARPROC = INT_PTR (*)();
using PROC = INT_PTR (*)();

struct POINT
{
    LONG x;
    LONG y;
};
using PPOINT = POINT*;
using LPPOINT = POINT*;
static_assert(sizeof(POINT) == 8);

struct SIZE
{
    LONG cx;
    LONG cy;
};
using PSIZE = SIZE*;
using LPSIZE = SIZE*;
static_assert(sizeof(SIZE) == 8);

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using PRECT = RECT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
static_assert(sizeof(RECT) == 16);

struct LUID
{
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;
static_assert(sizeof(LUID) == 8);

// LowPart sits at offset 0 and HighPart at 4; they match the low and high halves of QuadPart only
// on a little-endian host, where QuadPart 0x100000002 reads as LowPart 2, HighPart 1. The halves
// are reached through the member u.
union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8);

union ULARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;
static_assert(sizeof(ULARGE_INTEGER) == 8);

// One 64-bit value split into two DWORDs, rebuilt as ((ULONGLONG)dwHighDateTime << 32) |
// dwLowDateTime; its alignment is 4, so a FILETIME* cannot be read as a ULARGE_INTEGER*, whose
// ULONGLONG needs 8.
struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

// 4 for nLength, 4 padding, 8 for the pointer, 4 for the BOOL and 4 tail padding: 24.
struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);
} // namespace Brixwin

using namespace Brixwin;

// Each argument is masked to 8 bits first, then b goes in the high byte: MAKEWORD(0x34, 0x12) is
// 0x1234, and so is MAKEWORD(0x134, 0x12).
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
// MAKELONG(0x5678, 0x1234) is 0x12345678; a high word of 0x8000 or more sets bit 31, so the LONG
// comes out negative.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
// Casting through DWORD_PTR first accepts pointer and signed arguments: LOWORD(-1) is 0xFFFF.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
// Shifts before truncating to WORD, so only bits 16 to 31 survive: HIWORD(0x12345678) is 0x1234,
// and bits above 31 of a 64-bit LPARAM are dropped.
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
// HIBYTE(0x1234) is 0x12; like HIWORD it keeps only the next unit up.
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
