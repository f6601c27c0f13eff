#pragma once

#include "Input/CVodirKeyboardLayout.h"

#include "NString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The pressed-key state, indexed by KKeyCode; non-zero means held.
using KKeyboardState = uint8_t[200];

// The process-wide keyboard: the current layout, one layout object per layout number, and the pressed-key
// state that the Win32 layer keeps from key events.
class CVodirKeyboard
{
  public:
    static CVodirKeyboard* Get();
    CVodirKeyboard();
    virtual ~CVodirKeyboard();

    // 0 asks for the system's layout.
    void SetLayout(KKeyboardLayout layout);
    KKeyboardLayout GetLayout() const;
    void SetLayoutFromSystem();

    void OnKeyChanged(KKeyCode key, bool down);
    void GetKeyboardState(KKeyboardState& state) const;

    // No native keyboard query exists here: every key reads as up.
    bool IsKeyDown(KKeyCode) const { return false; }
    static bool IsShiftDown();
    static bool IsOptionDown();
    static bool IsControlDown();
    static bool IsCommandDown();
    static bool IsCapsLockOn();

    NString GetKeyName(KKeyCode key) const;
    NString GetKeyGlyph(KKeyCode key) const;
    uint32_t KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const;

  private:
    const CVodirKeyboardLayout* CurrentLayout() const;

    mutable std::mutex mLock;
    std::map<KKeyboardLayout, std::unique_ptr<CVodirKeyboardLayout>> mLayouts;
    KKeyboardLayout mLayout = 0;
    KKeyboardState mState = {};
};

// Keyboard questions with no answer on this platform.
class CKeyboardUtilities
{
  public:
    static NString LocalizedKeyCodeName(uint32_t) { return NString(); }
    static uint32_t GetLanguageOfActiveKeyboard() { return 0; }
};
