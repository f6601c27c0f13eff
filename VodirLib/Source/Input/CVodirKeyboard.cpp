#include "Input/CVodirKeyboard.h"

namespace
{
struct KeyText
{
    uint32_t code;
    const char* name;
    const char* glyph;
};

constexpr KeyText kKeys[] = {
    {0x08, "Backspace", ""},
    {0x09, "Tab", ""},
    {0x0D, "Return", "\u21A9"},
    {0x10, "Shift", "\u21E7"},
    {0x11, "Control", "\u2303"},
    {0x12, "Option", "\u2325"},
    {0x14, "Caps Lock", "\u21EA"},
    {0x1B, "Escape", ""},
    {0x20, "Space", ""},
    {0x25, "Left", ""},
    {0x26, "Up", ""},
    {0x27, "Right", ""},
    {0x28, "Down", ""},
    {0x2E, "Delete", ""},
    {0x5B, "Command", "\u2318"},
    {0x5C, "Command", "\u2318"},
    {0xA0, "Shift", "\u21E7"},
    {0xA1, "Shift", "\u21E7"},
    {0xA2, "Control", "\u2303"},
    {0xA3, "Control", "\u2303"},
    {0xA4, "Option", "\u2325"},
    {0xA5, "Option", "\u2325"},
};

const KeyText* Find(uint32_t code)
{
    for (const KeyText& key : kKeys)
        if (key.code == code)
            return &key;
    return nullptr;
}
} // namespace

NString CVodirKeyboard::GetKeyName(uint32_t code)
{
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return NString(std::string(1, char(code)));
    if (code >= 0x70 && code <= 0x87)
        return NString::Format("F%u", unsigned(code - 0x70 + 1));
    if (const KeyText* key = Find(code))
        return key->name;
    return NString::Format("Key %u", unsigned(code));
}

NString CVodirKeyboard::GetKeyGlyph(uint32_t code)
{
    const KeyText* key = Find(code);
    return key != nullptr ? NString(key->glyph) : NString();
}
