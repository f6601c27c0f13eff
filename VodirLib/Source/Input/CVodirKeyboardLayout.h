#pragma once

#include "Events/VodirEventTypes.h"

#include "NString.h"

#include <cstdint>

using KKeyboardLayout = int32_t;

// Turns a key code plus modifiers into a character. This platform has one fixed US-style table; the key
// legends follow the layout (layout 4 is the French one, whose letters differ).
class CVodirKeyboardLayout
{
  public:
    explicit CVodirKeyboardLayout(KKeyboardLayout layout) : mLayout(layout) {}
    virtual ~CVodirKeyboardLayout() = default;

    KKeyboardLayout GetLayout() const { return mLayout; }
    // The legend printed on the key: the unshifted character in upper case, or the key's name; empty for
    // codes without one.
    NString GetKeyName(KKeyCode key) const;
    NString GetKeyGlyph(KKeyCode) const { return NString(); }
    // The UTF-32 character of the key under the modifier set, or 0.
    uint32_t KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const;

  private:
    KKeyboardLayout mLayout;
};
