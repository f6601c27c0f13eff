#pragma once

#include <windows.h>

// The track bar ("msctls_trackbar32", "toolbarwindow32"): range, position, ticks and mouse dragging. It
// paints nothing of its own.
class CControlTrackBar
{
  public:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
