#pragma once

#include <windows.h>

#include <atomic>

// Single- and multi-line text entry ("edit", "richedit"): line breaking, a selection, the caret the window
// manager blinks, scrolling by messages, arrow, Backspace and Delete keys, typed characters, mouse
// placement of the caret and EN_UPDATE / EN_CHANGE. The text is the window's title.
class CControlEditField
{
  public:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Tracks the left Shift key for Shift-extended selections; one hook serves every edit control.
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

    static std::atomic<HHOOK> mHookHnd;
    static std::atomic<bool> mHookActive;
    static std::atomic<bool> mShiftDown;
};
