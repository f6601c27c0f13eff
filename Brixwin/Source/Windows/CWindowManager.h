#pragma once

#include "Windows/BrixFrame.h"

#include <windows.h>

#include <vector>

class CHWindow;

// The live windows in creation order and the Win32 to framework coordinate conversion. Focus, capture,
// the modal stack and the screen's physical scale belong here too and join when the display exists; until
// then one Win32 pixel is one framework point.
class CWindowManager
{
  public:
    static void AddWindow(CHWindow* window);
    static void RemoveWindow(CHWindow* window);

    // Whether the handle is a live window (created and not yet destroyed).
    static bool IsWindow(HWND hwnd);
    // The live window behind the handle with one reference taken for the caller, or null.
    static CHWindow* RetainWindow(HWND hwnd);
    // The handles of every live window, in creation order.
    static std::vector<HWND> GetWindowList();

    static BrixFrame ToWin32(const BrixFrame& frame);
    static BrixFrame FromWin32(const BrixFrame& frame);
    static BrixPoint ToWin32(const BrixPoint& point);

    // The desktop window (made by the window API); broadcasts by send skip it.
    static void SetDesktopWindow(HWND hwnd);
    static HWND GetDesktopWindow();
};

namespace Brixwin
{
bool IsBrixDesktopWindow(HWND hwnd);
}
