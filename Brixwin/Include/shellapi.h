/*
 * Declares, with C linkage, the shell calls for execution, notification icons, the app bar,
 * drag-and-drop and icon extraction. The narrow and wide SHELLEXECUTEINFO records have identical
 * layouts pinned at 112 bytes, and records that are only passed by pointer are forward-declared.
 */
#pragma once

// Shell functions: opening documents and URLs ("open" only), and the shell facilities the device lacks.

#include "processenv.h"
#include "windef.h"

namespace Brixwin
{
// HDROP__ is incomplete here, so an HDROP can only be passed along. shlobj.h completes the type
// and repeats the same typedef, which C++ allows because it names the same type.
struct HDROP__;
typedef HDROP__* HDROP;

struct SHELLEXECUTEINFOA
{
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;
// 112 = cbSize and fMask (8) + hwnd (8) + four strings (32) + nShow (4) + padding (4) + hInstApp,
// lpIDList, lpClass and hkeyClass (32) + dwHotKey (4) + padding (4) + hIcon and hProcess (16).
static_assert(sizeof(SHELLEXECUTEINFOA) == 112);

// This is member for member the A record with wide string pointers. Pointer size does not change
// with character type, so both records assert the same 112 bytes.
struct SHELLEXECUTEINFOW
{
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

// Only pointers to these records cross the calls below, so incomplete types are enough here.
struct NOTIFYICONDATAA;
struct NOTIFYICONDATAW;
struct APPBARDATA;
struct IMalloc;
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo);
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* lpData);
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, NOTIFYICONDATAW* lpData);
UINT_PTR WINAPI SHAppBarMessage(DWORD dwMessage, APPBARDATA* pData);
// There is no shell allocator: the out-pointer is nulled and E_NOTIMPL returned.
HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc);
void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);
BOOL WINAPI IsUserAnAdmin(void);
void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept);
void WINAPI DragFinish(HDROP hDrop);
BOOL WINAPI DragQueryPoint(HDROP hDrop, LPPOINT ppt);
}

// Icons of files: none here.
extern "C" {
HICON WINAPI ExtractIconA(HINSTANCE hInst, LPCSTR pszExeFileName, UINT nIconIndex);
HICON WINAPI ExtractIconW(HINSTANCE hInst, LPCWSTR pszExeFileName, UINT nIconIndex);
UINT WINAPI ExtractIconExA(LPCSTR lpszFile, int nIconIndex, HICON* phiconLarge, HICON* phiconSmall, UINT nIcons);
UINT WINAPI ExtractIconExW(LPCWSTR lpszFile, int nIconIndex, HICON* phiconLarge, HICON* phiconSmall, UINT nIcons);
}
