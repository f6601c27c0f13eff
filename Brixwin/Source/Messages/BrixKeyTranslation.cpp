/*
 * Turns a virtual-key code plus shift and caps-lock state into the ASCII character the key types,
 * or 0 for a key with no mapping here.
 */
#include "Messages/BrixKeyTranslation.h"

#include <cstring>

char BrixVirtualKeyToAscii(UINT virtualKey, bool shift, bool capsLock)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return char(shift != capsLock ? virtualKey : virtualKey - 'A' + 'a');
    if (virtualKey >= '0' && virtualKey <= '9')
        return shift ? ")!@#$%^&*("[virtualKey - '0'] : char(virtualKey);
    // Keypad digits ignore both modifiers.
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD0 + 9)
        return char('0' + (virtualKey - VK_NUMPAD0));
    switch (virtualKey)
    {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
        return char(virtualKey);
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case VK_DIVIDE: return '/';
    default:
        break;
    }
    // The punctuation keys (VK_OEM_1 to VK_OEM_3, VK_OEM_4 to VK_OEM_7).
    static const struct
    {
        UINT key;
        char plain;
        char shifted;
    } kPunctuation[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                        {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                        {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
    for (const auto& entry : kPunctuation)
        if (entry.key == virtualKey)
            return shift ? entry.shifted : entry.plain;
    // Keys found nowhere above give 0.
    return 0;
}
