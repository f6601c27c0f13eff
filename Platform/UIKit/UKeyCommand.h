#pragma once

#include "NString.h"

#include <cstdint>
#include <functional>

// Inputs of the special keys.
inline constexpr const char* kUKeyInputEscape = "UIKeyInputEscape";
inline constexpr const char* kUKeyInputUpArrow = "UIKeyInputUpArrow";
inline constexpr const char* kUKeyInputDownArrow = "UIKeyInputDownArrow";
inline constexpr const char* kUKeyInputLeftArrow = "UIKeyInputLeftArrow";
inline constexpr const char* kUKeyInputRightArrow = "UIKeyInputRightArrow";
inline constexpr const char* kUKeyInputReturn = "\r";

// A hardware-keyboard command a responder offers: a key with modifier flags, and what it does.
struct UKeyCommand
{
    NString input;
    uint32_t modifierFlags = 0;
    std::function<void()> action;
};
