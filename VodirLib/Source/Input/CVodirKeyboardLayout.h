#pragma once

#include "Events/VodirEventTypes.h"

#include "NString.h"

#include <cstdint>

using KKeyboardLayout = int32_t;

// Turns a key code plus modifiers into a character. This platform has one fixed US-style table.
class CVodirKeyboardLayout
{
  public:
    explicit CVodirKeyboardLayout(KKeyboardLayout layout) : mLayout(layout) {}
    virtual ~CVodirKeyboardLayout() = default;

    KKeyboardLayout GetLayout() const { return mLayout; }
    NString GetKeyName(KKeyCode) const { return NString(); }
    NString GetKeyGlyph(KKeyCode) const { return NString(); }
    // The UTF-32 character of the key under the modifier set, or 0.
    uint32_t KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const;

  private:
    KKeyboardLayout mLayout;
};
