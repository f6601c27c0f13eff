#pragma once

#include "NString.h"

#include <cstdint>

// The hardware keyboard's modifier state and the names of keys. No modifier reaches the framework on this
// platform yet.
class CVodirKeyboard
{
  public:
    static bool IsControlDown() { return false; }

    // The readable name of a Windows virtual-key code ("A", "Shift", "F5"); "Key <code>" for others.
    static NString GetKeyName(uint32_t code);
    // The symbol of a modifier key; empty for the rest.
    static NString GetKeyGlyph(uint32_t code);
};
