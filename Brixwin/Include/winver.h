/*
 * Declares the fixed-size record stored in a module's version resource and the C entry points, in
 * wide and narrow forms, that size, read and query that resource. The size call comes first, so
 * the caller can allocate the block that the read fills and the query searches.
 */
#pragma once

// Version information of loaded modules.

#include "windef.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL

namespace Brixwin
{
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
// The record is thirteen DWORDs of 4 bytes each with no padding, so 13 × 4 = 52, the layout the
// resource stores.
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
}
