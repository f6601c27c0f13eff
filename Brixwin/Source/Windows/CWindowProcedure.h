#pragma once

#include <windows.h>

#include <cstdint>

// A window procedure together with the character set it expects. Wrappers are handed out in place of
// procedures (GetWindowLong(GWLP_WNDPROC), GetClassLong(GCLP_WNDPROC), GetClassInfo), so every consumer of
// a "procedure" accepts either a wrapper or a raw function. Wrappers live until the process ends.
class CWindowProcedure
{
  public:
    static constexpr uint32_t kMagic = 0x77696E64; // "wind"

    // A new wrapper. Wrapping a wrapper copies it (its kind and procedure), so re-wrapping never builds a
    // chain. kind is the value index the wrapper is made for: DWLP_DLGPROC (8) marks a dialog procedure.
    static CWindowProcedure* Make(int kind, const void* pointer, bool unicode);

    // The wrapper at this address, or null when the pointer is a raw procedure (or null).
    static const CWindowProcedure* FromPointer(const void* pointer);

    bool IsValid() const { return mMagic == kMagic; }
    bool IsUnicode() const { return mUnicode; }
    bool IsDialog() const { return mDialog; }
    WNDPROC GetProc() const { return mProcedure; }
    WNDPROC AsWndProc() const { return reinterpret_cast<WNDPROC>(const_cast<CWindowProcedure*>(this)); }

    LRESULT Execute(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) const;

    CWindowProcedure(const CWindowProcedure&) = delete;
    CWindowProcedure& operator=(const CWindowProcedure&) = delete;

  private:
    CWindowProcedure(int kind, const void* pointer, bool unicode);

    uint32_t mMagic;
    bool mUnicode;
    bool mDialog;
    WNDPROC mProcedure;
};
