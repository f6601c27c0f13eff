/*
 * Answers the Win32 display, monitor and gamma queries from the framework's display manager and
 * GPU list. Mode numbers go through GetMode and FillMode to the manager's resolution list, and
 * mode changes report success without changing anything. Every monitor handle handed out is the
 * single constant kTheMonitor. Display devices come from the GPU list by model name or index, and
 * gamma ramps are converted between the Win32 layout of three WORD blocks and the screen device's
 * float color table.
 */
#include <windows.h>

#include "Core/CVodirGPU.h"
#include "Display/CVodirDisplayManager.h"

#include <cstring>
#include <string>
#include <vector>

// The screen as Win32 sees it: the framework's current screen, one monitor, modes that cannot be changed.

namespace
{
// The one monitor handle: the window and rectangle lookups return this fixed non-null value, and
// the enumeration passes it to its callback.
const HMONITOR kTheMonitor = reinterpret_cast<HMONITOR>(uintptr_t(1));
// Entries per channel in a Win32 gamma ramp; the ramp holds red, green and blue blocks of this
// many WORDs each, 768 in all.
constexpr unsigned kGammaSteps = 256;

// The mode numbered `mode`, or the current one for the two special numbers; false past the list's end.
bool GetMode(DWORD mode, ResInfo& info)
{
    // Both special numbers read the resolution in use, since modes never change.
    if (mode == ENUM_CURRENT_SETTINGS || mode == ENUM_REGISTRY_SETTINGS)
    {
        CVodirDisplayManager::GetCurrentResolution(info);
        return true;
    }
    return CVodirDisplayManager::GetResolution(size_t(mode), info);
}

// Serves DEVMODEA and DEVMODEW alike, as both name these fields the same; only the five fields
// below are written and the rest of the caller's structure is left as it was. Every mode reports
// the desktop refresh rate and a depth of 24 bits.
template <typename Mode> BOOL FillMode(DWORD mode, Mode* out)
{
    ResInfo info;
    if (out == nullptr || !GetMode(mode, info))
        return FALSE;
    out->dmBitsPerPel = 24;
    out->dmPelsWidth = info.width;
    out->dmPelsHeight = info.height;
    out->dmDisplayFlags = info.refresh;
    out->dmDisplayFrequency = DWORD(CVodirDisplayManager::GetDesktopRefreshRate());
    return TRUE;
}

// Copies UTF-16 text into a fixed field of `bytes` bytes, cut so that a terminator always fits.
void CopyWide(WCHAR* field, size_t bytes, const NString& text)
{
    const std::u16string wide = text.GetUTF16();
    // Room for bytes / 2 - 1 units: a 32-unit DeviceName of 64 bytes takes at most 31 units plus
    // the terminator.
    const size_t count = std::min(wide.size(), bytes / sizeof(WCHAR) - 1);
    std::memcpy(field, wide.data(), count * sizeof(WCHAR));
    field[count] = 0;
}
} // namespace

BOOL WINAPI EnumDisplaySettingsA(LPCSTR, DWORD iModeNum, DEVMODEA* lpDevMode)
{
    return FillMode(iModeNum, lpDevMode);
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR, DWORD iModeNum, DEVMODEW* lpDevMode)
{
    return FillMode(iModeNum, lpDevMode);
}

BOOL WINAPI EnumDisplaySettingsExA(LPCSTR, DWORD iModeNum, DEVMODEA* lpDevMode, DWORD)
{
    return FillMode(iModeNum, lpDevMode);
}

BOOL WINAPI EnumDisplaySettingsExW(LPCWSTR, DWORD iModeNum, DEVMODEW* lpDevMode, DWORD)
{
    return FillMode(iModeNum, lpDevMode);
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA*, DWORD)
{
    return DISP_CHANGE_SUCCESSFUL;
}

LONG WINAPI ChangeDisplaySettingsW(DEVMODEW*, DWORD)
{
    return DISP_CHANGE_SUCCESSFUL;
}

HMONITOR WINAPI xMonitorFromWindow(HWND, DWORD)
{
    return kTheMonitor;
}

HMONITOR WINAPI xMonitorFromRect(LPCRECT, DWORD)
{
    return kTheMonitor;
}

HMONITOR WINAPI xMonitorFromPoint(POINT, DWORD)
{
    return nullptr;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR, LPMONITORINFO)
{
    return FALSE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR, LPMONITORINFO)
{
    return FALSE;
}

BOOL WINAPI xEnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData)
{
    // No callback means nothing to visit, and the call still succeeds.
    if (lpfnEnum == nullptr)
        return TRUE;
    RECT rect{};
    LPRECT passed = nullptr;
    if (hdc == nullptr)
    {
        // The virtual screen, as the system metrics give it.
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        rect = RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        passed = &rect;
    }
    else if (lprcClip != nullptr)
    {
        rect = *lprcClip;
        passed = &rect;
    }
    // The callback runs exactly once and its return value is ignored; the rectangle is null when a
    // device context comes without a clip rectangle.
    lpfnEnum(kTheMonitor, hdc, passed, dwData);
    return TRUE;
}

BOOL WINAPI EnumDisplayDevicesA(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD)
{
    return FALSE;
}

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD)
{
    // The caller must set cb to the wide structure's size; any other size fails.
    if (lpDisplayDevice == nullptr || lpDisplayDevice->cb != sizeof(DISPLAY_DEVICEW))
        return FALSE;
    const std::vector<const CVodirGPU*>& gpus = CVodirGPU::GetGPUList();
    const CVodirGPU* gpu = nullptr;
    // A device name selects by model name, which is what DeviceName is filled with below, so a
    // name read back from here finds the same GPU; without a name, iDevNum indexes the GPU list.
    if (lpDevice != nullptr)
    {
        const NString name(std::u16string_view(reinterpret_cast<const char16_t*>(lpDevice)));
        for (const CVodirGPU* candidate : gpus)
        {
            if (candidate != nullptr && candidate->modelName == name)
            {
                gpu = candidate;
                break;
            }
        }
    }
    else if (iDevNum < gpus.size())
    {
        gpu = gpus[iDevNum];
    }
    if (gpu == nullptr)
        return FALSE;
    // Fields are cleared first so everything after the copied terminator is zero too; DeviceID and
    // DeviceKey stay empty.
    std::memset(lpDisplayDevice->DeviceName, 0, sizeof(lpDisplayDevice->DeviceName));
    std::memset(lpDisplayDevice->DeviceString, 0, sizeof(lpDisplayDevice->DeviceString));
    CopyWide(lpDisplayDevice->DeviceName, sizeof(lpDisplayDevice->DeviceName), gpu->modelName);
    CopyWide(lpDisplayDevice->DeviceString, sizeof(lpDisplayDevice->DeviceString), gpu->deviceName);
    lpDisplayDevice->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    std::memset(lpDisplayDevice->DeviceID, 0, sizeof(lpDisplayDevice->DeviceID));
    std::memset(lpDisplayDevice->DeviceKey, 0, sizeof(lpDisplayDevice->DeviceKey));
    return TRUE;
}

BOOL WINAPI SetDeviceGammaRamp(HDC, LPVOID lpRamp)
{
    if (lpRamp == nullptr)
        return FALSE;
    const WORD* ramp = static_cast<const WORD*>(lpRamp);
    std::vector<NColorRGB> table(kGammaSteps);
    // Each WORD becomes a fraction of 65535, so 32768 becomes about 0.5.
    for (unsigned i = 0; i < kGammaSteps; ++i)
        table[i] = NColorRGB{ramp[i] / 65535.0f, ramp[kGammaSteps + i] / 65535.0f, ramp[2 * kGammaSteps + i] / 65535.0f};
    CVodirDisplay screen = CVodirDisplayManager::GetScreenDevice();
    return screen.SetGammaTable(table) == 0 ? TRUE : FALSE;
}

BOOL WINAPI GetDeviceGammaRamp(HDC, LPVOID lpRamp)
{
    if (lpRamp == nullptr)
        return FALSE;
    std::vector<NColorRGB> table;
    const CVodirDisplay screen = CVodirDisplayManager::GetScreenDevice();
    // Fails on a nonzero status or a table with fewer than 256 entries.
    if (screen.GetGammaTable(table, kGammaSteps) != 0 || table.size() < kGammaSteps)
        return FALSE;
    WORD* ramp = static_cast<WORD*>(lpRamp);
    // Truncated toward zero: the linear ramp i / 255 reads back as i x 257.
    auto toWord = [](float value) { return WORD(std::min(65535.0f, std::max(0.0f, value * 65535.0f))); };
    for (unsigned i = 0; i < kGammaSteps; ++i)
    {
        ramp[i] = toWord(table[i].red);
        ramp[kGammaSteps + i] = toWord(table[i].green);
        ramp[2 * kGammaSteps + i] = toWord(table[i].blue);
    }
    return TRUE;
}
