// Desktop parameters, system colours and the shell: only "open" is served, by handing the file or URL to
// the framework's URL launcher. Nothing is run and no process is made.

#include "Brix/CBrixVodir.h"
#include "Text/BrixNarrowText.h"
#include "Text/BrixCodePage.h"
#include "Visual Studio/msvc_wchar.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <shellapi.h>
#include <sysinfoapi.h>
#include <windows.h>

#include "Network/CInternetUtilities.h"

#include <cstring>

namespace
{
// Writes the value only when the caller gave somewhere to put it, and reports success either way,
// so each case of the switch below can return the result directly.
bool WriteInteger(PVOID pvParam, INT value)
{
    if (pvParam != nullptr)
        *static_cast<INT*>(pvParam) = value;
    return true;
}

// Reports the desktop's rectangle: its frame size placed at the point where its own origin lands
// after ConvertPoint with no target window. For example, an origin of (0,0) and a 1920 by 1080
// frame give {0, 0, 1920, 1080}.
void WriteWorkArea(PVOID pvParam)
{
    CHWindow* desktop = CWindowManager::RetainWindow(CWindowManager::GetDesktopWindow());
    // The desktop was retained, so it is released on this early exit as well as at the end.
    if (desktop == nullptr || pvParam == nullptr)
    {
        if (desktop != nullptr)
            desktop->Release();
        return;
    }
    const BrixFrame frame = desktop->GetFrame(false);
    const BrixPoint origin = CHWindow::ConvertPoint(BrixPoint{}, desktop, nullptr);
    *static_cast<RECT*>(pvParam) =
        RECT{LONG(origin.x), LONG(origin.y), LONG(origin.x + frame.width), LONG(origin.y + frame.height)};
    desktop->Release();
}

NString FromMultiByte(LPCSTR text)
{
    return Brixwin::NarrowToString(text);
}

void Launch(const NString& file)
{
    CInternetUtilities::LaunchURL(file, false);
}
} // namespace

extern "C" {
// Answers from fixed values and ignores uiParam and fWinIni. The listed set actions are accepted
// and discarded, and any action not listed fails with FALSE.
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT, PVOID pvParam, UINT)
{
    switch (uiAction)
    {
    // A fixed keyboard repeat speed of 31 is reported to every caller.
    case SPI_GETKEYBOARDSPEED:
        return WriteInteger(pvParam, 31);
    case SPI_GETSCREENSAVEACTIVE:
    case SPI_GETPOWEROFFACTIVE:
    case SPI_GETMOUSETRAILS:
    case SPI_GETSCREENSAVERRUNNING:
    case SPI_GETCURSORSHADOW:
    case SPI_GETMOUSESONAR:
        return WriteInteger(pvParam, 0);
    case SPI_GETKEYBOARDDELAY:
        return WriteInteger(pvParam, 1);
    case SPI_GETMOUSESPEED:
        return WriteInteger(pvParam, 10);
    // Succeeds even when there is no desktop or no output pointer; in that case the RECT is left
    // unwritten.
    case SPI_GETWORKAREA:
        WriteWorkArea(pvParam);
        return TRUE;
    // These actions succeed without reading or writing pvParam.
    case SPI_GETSCREENSAVETIMEOUT:
    case SPI_SETSCREENSAVETIMEOUT:
    case SPI_SETSCREENSAVEACTIVE:
    case SPI_GETFILTERKEYS:
    case SPI_SETFILTERKEYS:
    case SPI_GETTOGGLEKEYS:
    case SPI_SETTOGGLEKEYS:
    case SPI_GETMOUSEKEYS:
    case SPI_SETMOUSEKEYS:
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS:
    case SPI_SETMOUSETRAILS:
    case SPI_SETCURSORSHADOW:
    case SPI_SETMOUSESONAR:
        return TRUE;
    default:
        return FALSE;
    }
}

// The wide form shares the narrow switch; none of its cases touches text.
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni)
{
    return SystemParametersInfoA(uiAction, uiParam, pvParam, fWinIni);
}

// Every system colour reads as 0, which is black in COLORREF terms.
DWORD WINAPI GetSysColor(int)
{
    return 0;
}

HBRUSH WINAPI GetSysColorBrush(int)
{
    return nullptr;
}

// Printing abort procedures are refused with SP_ERROR.
int WINAPI SetAbortProc(HDC, ABORTPROC)
{
    return SP_ERROR;
}

// A null verb counts as "open", and the comparison is case-sensitive. Any other verb returns
// SE_ERR_DDEFAIL cast to an HINSTANCE. Parameters, directory and show flag are ignored, and the
// file text is converted from the narrow code page before it is launched.
HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR, INT)
{
    if (lpOperation != nullptr && std::strcmp(lpOperation, "open") != 0)
        return reinterpret_cast<HINSTANCE>(uintptr_t(SE_ERR_DDEFAIL));
    Launch(FromMultiByte(lpFile));
    return Brixwin::GetBrixMainInstance();
}

// A null file is launched as an empty string.
HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR, LPCWSTR, INT)
{
    if (lpOperation != nullptr && vodir_wcscmp_2(lpOperation, u"open") != 0)
        return reinterpret_cast<HINSTANCE>(uintptr_t(SE_ERR_DDEFAIL));
    Launch(lpFile != nullptr ? NString(lpFile) : NString());
    return Brixwin::GetBrixMainInstance();
}

// Success returns TRUE without filling in hInstApp or hProcess in the structure.
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo)
{
    if (pExecInfo == nullptr)
        return FALSE;
    if (pExecInfo->lpVerb != nullptr && std::strcmp(pExecInfo->lpVerb, "open") != 0)
        return FALSE;
    Launch(FromMultiByte(pExecInfo->lpFile));
    return TRUE;
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo)
{
    if (pExecInfo == nullptr)
        return FALSE;
    if (pExecInfo->lpVerb != nullptr && vodir_wcscmp_2(pExecInfo->lpVerb, u"open") != 0)
        return FALSE;
    Launch(pExecInfo->lpFile != nullptr ? NString(pExecInfo->lpFile) : NString());
    return TRUE;
}

// Tray icons are never added, changed or removed.
BOOL WINAPI Shell_NotifyIconA(DWORD, NOTIFYICONDATAA*)
{
    return FALSE;
}

BOOL WINAPI Shell_NotifyIconW(DWORD, NOTIFYICONDATAW*)
{
    return FALSE;
}

UINT_PTR WINAPI SHAppBarMessage(DWORD, APPBARDATA*)
{
    return 0;
}

HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc)
{
    // There is no shell allocator to hand out; success without one would leave the caller a stale pointer.
    if (ppMalloc != nullptr)
        *ppMalloc = nullptr;
    return E_NOTIMPL;
}

void WINAPI SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID)
{
}

// The process always presents itself as a non-administrator.
BOOL WINAPI IsUserAnAdmin(void)
{
    return FALSE;
}
}
