#include "Input/CVodirKeyboardLayout.h"

uint32_t CVodirKeyboardLayout::KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const
{
    const bool shift = (modifiers & (kKKeyModifierLShift | kKKeyModifierRShift)) != 0;
    const int32_t k = static_cast<int32_t>(key);
    if (k >= 53 && k <= 62)
    {
        static const char kShiftedDigits[] = {')', '!', '@', '3', '$', '%', '^', '&', '*', '('};
        return shift ? static_cast<uint32_t>(kShiftedDigits[k - 53]) : static_cast<uint32_t>('0' + (k - 53));
    }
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
    for (const SPair& pair : kKeys)
        if (pair.key == k)
            return static_cast<uint32_t>(shift ? pair.shifted : pair.plain);
    return 0;
}
