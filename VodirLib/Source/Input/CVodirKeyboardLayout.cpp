/*
 * Maps key codes to characters and to the legends shown for keys. KeyCodeToUTF32 reads fixed
 * ranges for digits and letters, then a small table, and looks only at the shift bits, so it gives
 * the same result for every layout. GetKeyName applies the layout-4 letter swaps first, then
 * builds function-key and keypad names, then searches a name table. For character keys it finally
 * falls back to KeyCodeToUTF32 with no modifiers.
 */
#include "Input/CVodirKeyboardLayout.h"

#include <string>

uint32_t CVodirKeyboardLayout::KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const
{
    // Either shift bit counts; every other modifier bit is ignored.
    const bool shift = (modifiers & (kKKeyModifierLShift | kKKeyModifierRShift)) != 0;
    const int32_t k = static_cast<int32_t>(key);
    // Codes 53 to 62 are the digit row: code 55 gives '0' + 2, that is '2', and with shift it
    // gives the table entry at index 2.
    if (k >= 53 && k <= 62)
    {
        static const char kShiftedDigits[] = {')', '!', '@', '3', '$', '%', '^', '&', '*', '('};
        return shift ? static_cast<uint32_t>(kShiftedDigits[k - 53]) : static_cast<uint32_t>('0' + (k - 53));
    }
    // Codes 63 to 88 are the 26 letters in order: code 65 gives 'c', or 'C' with shift.
    if (k >= 63 && k <= 88)
        return static_cast<uint32_t>((shift ? 'A' : 'a') + (k - 63));

    struct SPair
    {
        int32_t key;
        char plain;
        char shifted;
    };
    static const SPair kKeys[] = {
        {20, 31, 31},    {21, 28, 28},    {22, 29, 29},     {23, 30, 30},   {32, 10, 10},   {102, 10, 10},
        {33, 27, 27},    {45, ' ', ' '},  {101, '/', '/'},  {103, '=', '='}, {104, '-', '-'}, {105, '*', '*'},
        {106, '+', '+'}, {107, '\\', '|'}, {108, '[', '{'}, {109, ']', '}'}, {110, ',', '<'}, {111, '=', '+'},
        {112, '`', '~'}, {113, '-', '_'}, {114, '.', '>'},  {115, '\'', '"'}, {116, ';', ':'}, {117, '/', '?'},
    };
    // Linear search; a code in neither range nor this table gives 0.
    for (const SPair& pair : kKeys)
        if (pair.key == k)
            return static_cast<uint32_t>(shift ? pair.shifted : pair.plain);
    return 0;
}

NString CVodirKeyboardLayout::GetKeyName(KKeyCode key) const
{
    int32_t k = static_cast<int32_t>(key);
    // These swaps return before the generic lookups, so they override any name the tables below
    // would give.
    if (mLayout == 4)
    {
        // The French layout swaps A with Q and Z with W, and carries M where the semicolon was.
        switch (k)
        {
            case kKKeyA: return NString("Q");
            case kKKeyQ: return NString("A");
            case kKKeyZ: return NString("W");
            case kKKeyW: return NString("Z");
            case kKKeySemicolon: return NString("M");
            case kKKeyM: return NString(",");
            default: break;
        }
    }
    // Assumes the function-key codes are contiguous: kKKeyF1 + 4 gives "F5".
    if (k >= kKKeyF1 && k <= kKKeyF20)
        return NString(("F" + std::to_string(k - kKKeyF1 + 1)).c_str());
    // kKKeyKeypad0 + 7 gives "Num 7".
    if (k >= kKKeyKeypad0 && k <= kKKeyKeypad9)
        return NString(("Num " + std::to_string(k - kKKeyKeypad0)).c_str());
    struct SName
    {
        int32_t key;
        const char* name;
    };
    static const SName kNames[] = {
        {kKKeyArrowDown, "Down"},   {kKKeyArrowLeft, "Left"},       {kKKeyArrowRight, "Right"},
        {kKKeyArrowUp, "Up"},       {kKKeyBackspace, "Backspace"},  {kKKeyCapsLock, "Caps Lock"},
        {kKKeyCommandLeft, "Command"}, {kKKeyCommandRight, "Right Command"}, {kKKeyControlLeft, "Ctrl"},
        {kKKeyControlRight, "Right Ctrl"}, {kKKeyDelete, "Delete"}, {kKKeyEnd, "End"},
        {kKKeyEnter, "Num Enter"},  {kKKeyEscape, "Esc"},           {kKKeyFunction, "Fn"},
        {kKKeyHelp, "Help"},        {kKKeyHome, "Home"},            {kKKeyOptionLeft, "Alt"},
        {kKKeyOptionRight, "Right Alt"}, {kKKeyPageDown, "Page Down"}, {kKKeyPageUp, "Page Up"},
        {kKKeyPrintScreen, "Prnt Scrn"}, {kKKeyReturn, "Enter"},    {kKKeyShiftLeft, "Shift"},
        {kKKeyShiftRight, "Right Shift"}, {kKKeySpace, "Space"},    {kKKeyTab, "Tab"},
        {kKKeyPause, "Pause"},      {kKKeyScrollLock, "Scroll Lock"}, {kKKeyApplication, "Application"},
        {kKKeyKeypadClear, "Clear"}, {kKKeyKeypadDecimal, "Num Del"}, {kKKeyKeypadDivide, "Num /"},
        {kKKeyKeypadEnter, "Num Enter"}, {kKKeyKeypadEqual, "Num ="}, {kKKeyKeypadMinus, "Num -"},
        {kKKeyKeypadMultiply, "Num *"}, {kKKeyKeypadPlus, "Num +"},
    };
    // The first match wins, and a named key never reaches the character fallback below.
    for (const SName& name : kNames)
        if (name.key == k)
            return NString(name.name);
    // Character keys: the unshifted character, letters in upper case.
    if ((k >= kKKeyNum0 && k <= kKKeyZ) || (k >= kKKeyBackslash && k <= kKKeySlash))
    {
        // No modifiers, so the plain character is taken; a lower-case letter such as 'c' becomes
        // "C".
        uint32_t character = KeyCodeToUTF32(key, 0);
        if (character >= 'a' && character <= 'z')
            character -= 'a' - 'A';
        const char text[2] = {static_cast<char>(character), 0};
        return NString(text);
    }
    return NString();
}
