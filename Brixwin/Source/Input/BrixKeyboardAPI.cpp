// Key state, virtual-key and scan-code conversion, characters and names of keys, keyboard layouts.

#include "Input/BrixInput.h"
#include "Input/CHWindowEventHandler.h"

#include "Input/CVodirKeyConverter.h"
#include "Input/CVodirKeyboard.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace BrixKeyboardAPI
{
// The converter's marker for a value with no mapping; every conversion result below is checked
// against it before use.
constexpr uint32_t kNone = CVodirKeyConverter::kNoValue;

// Translates a key value between the converter's schemes (Windows virtual key, Windows scan code,
// framework key code, HID usage), or gives kNone when there is no counterpart.
uint32_t Convert(KKeyType from, KKeyType to, uint32_t value)
{
    return CVodirKeyConverter::GetValue(from, to, value);
}

// The state array holds framework codes 0 to 199, and bit 0 of an entry means held. kNone and any
// other code out of range read as up, so an unmapped key never indexes past the array.
bool IsKeyDown(const KKeyboardState& state, uint32_t code)
{
    return code < 200 && (state[code] & 1) != 0;
}

// A null state counts as unshifted. Any nonzero VK_CAPITAL byte counts like a held Shift, so it
// selects the uppercase legend.
bool ShiftOrCaps(const BYTE* state)
{
    return state != nullptr &&
           (state[VK_LSHIFT] != 0 || state[VK_RSHIFT] != 0 || state[VK_SHIFT] != 0 || state[VK_CAPITAL] != 0);
}

// The key's legend in the current layout as one character: its first byte.
WORD LegendCharacter(UINT vk, const BYTE* state)
{
    // A virtual key with no framework code has no legend and gives 0.
    const uint32_t code = Convert(kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, vk);
    if (code == kNone)
        return 0;
    const NString name = CVodirKeyboard::Get()->GetKeyName(KKeyCode(code));
    const char* text = name.GetUTF8();
    int character = uint8_t(text[0]);
    // A name that starts with '?' but is not exactly "?" is not used. Letters and digits fall back
    // to their virtual-key code, which equals their ASCII character, and other keys give 0. For
    // example, 'Q' named "?x" gives 'Q', or 'q' when unshifted.
    if (character == '?' && std::strcmp(text, "?") != 0)
    {
        const bool letterOrDigit = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
        character = letterOrDigit ? int(vk) : 0;
    }
    // tolower only changes letters, so a digit or a punctuation legend stays the same with or
    // without Shift.
    if (!ShiftOrCaps(state))
        character = std::tolower(character);
    return WORD(character);
}
} // namespace BrixKeyboardAPI

using namespace BrixKeyboardAPI;

namespace Brixwin
{
bool IsBrixCapsLockOn()
{
    // Either source alone is enough, and it sets the low (toggle) bit of VK_CAPITAL in GetKeyState
    // and GetKeyboardState.
    return CVodirKeyboard::IsCapsLockOn() ||
           (CHWindowEventHandler::GetKeyboardModifiers() & kKKeyModifierCapsLock) != 0;
}

uintptr_t GetBrixKeyboardLayoutHKL(uint32_t layout)
{
    // Layouts 3 and 4 have their own values, and every other number, unknown ones included, gets
    // the default.
    switch (layout)
    {
        case 3:
            return 0x0809;
        case 4:
            return 0x040C;
        default:
            return 0x0409;
    }
}
} // namespace Brixwin

extern "C"
{
    SHORT WINAPI GetKeyState(int nVirtKey)
    {
        // Indexed by virtual key: 1 maps to bit 1, 2 to bit 2, 4 to bit 4, 5 to bit 8 and 6 to bit
        // 0x10, matching KMouseState.buttons. The zero entries are never read because only the
        // five button keys reach this table.
        static const uint32_t kButtonBits[] = {0, 1, 2, 0, 4, 8, 0x10};
        if (nVirtKey == VK_LBUTTON || nVirtKey == VK_RBUTTON || nVirtKey == VK_MBUTTON || nVirtKey == VK_XBUTTON1 ||
            nVirtKey == VK_XBUTTON2)
        {
            Brixwin::KMouseState mouse;
            // The position is kept and nothing is reset, so reading a button leaves the handler's
            // summed movement intact.
            Brixwin::GetMouseState(mouse, true, false);
            return (mouse.buttons & kButtonBits[nVirtKey]) != 0 ? SHORT(0x8000) : SHORT(0);
        }
        KKeyboardState state{};
        Brixwin::GetBrixKeyboardState(state);
        // An unmapped virtual key reads as up through IsKeyDown's range check.
        bool down = IsKeyDown(state, Convert(kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, uint32_t(nVirtKey)));
        // VK_RETURN is also held when either framework Enter key (main or keypad) is held,
        // whichever one the converter maps it to.
        if (nVirtKey == VK_RETURN && !down)
            down = IsKeyDown(state, kKKeyEnter) || IsKeyDown(state, kKKeyKeypadEnter);
        // Only the high (held) bit and, for Caps Lock, the low (toggle) bit are ever set;
        // GetAsyncKeyState returns exactly this same value.
        uint16_t result = down ? 0x8000 : 0;
        if (nVirtKey == VK_CAPITAL && Brixwin::IsBrixCapsLockOn())
            result |= 1;
        return SHORT(result);
    }

    SHORT WINAPI GetAsyncKeyState(int vKey)
    {
        return GetKeyState(vKey);
    }

    BOOL WINAPI GetKeyboardState(PBYTE lpKeyState)
    {
        if (lpKeyState == nullptr)
            return FALSE;
        // All 256 entries are cleared first, so unmapped keys and the mouse buttons read 0.
        std::memset(lpKeyState, 0, 256);
        KKeyboardState state{};
        Brixwin::GetBrixKeyboardState(state);
        // Here any nonzero framework entry counts as held, not just bit 0. Several framework keys
        // that map to one virtual key set the same byte, and the check vk < 256 also rejects
        // kNone.
        for (uint32_t code = 0; code < 200; ++code)
            if (state[code] != 0)
            {
                const uint32_t vk = Convert(kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, code);
                if (vk < 256)
                    lpKeyState[vk] = 0x80;
            }
        if (Brixwin::IsBrixCapsLockOn())
            lpKeyState[VK_CAPITAL] |= 1;
        return TRUE;
    }

    BOOL WINAPI SetKeyboardState(LPBYTE)
    {
        // The state passed in is accepted and ignored; later reads still come from the framework
        // keyboard.
        return TRUE;
    }

    UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType)
    {
        switch (uMapType)
        {
            case MAPVK_VK_TO_VSC_EX:
                // For the _EX form, the generic Alt, Control and Shift keys become their left-hand
                // keys before the shared lookup.
                if (uCode == VK_MENU)
                    uCode = VK_LMENU;
                else if (uCode == VK_CONTROL)
                    uCode = VK_LCONTROL;
                else if (uCode == VK_SHIFT)
                    uCode = VK_LSHIFT;
                [[fallthrough]];
            case MAPVK_VK_TO_VSC:
            {
                const uint32_t scan = Convert(kKKeyTypeWinVirtualKey, kKKeyTypeWinScanCode, uCode);
                // An unmapped key gives 0 rather than the kNone marker.
                return scan == kNone ? 0 : scan;
            }
            case MAPVK_VSC_TO_VK:
            case MAPVK_VSC_TO_VK_EX:
            {
                // These two scan codes answer 0 before any lookup.
                if (uCode == 0x9C || uCode == 0x11D)
                    return 0;
                uint32_t vk = Convert(kKKeyTypeWinScanCode, kKKeyTypeWinVirtualKey, uCode);
                if (vk == kNone)
                    return 0;
                // Only the non-_EX form folds the left Control key back into VK_CONTROL; every
                // other sided key is returned as the converter gives it.
                if (uMapType == MAPVK_VSC_TO_VK && vk == VK_LCONTROL)
                    vk = VK_CONTROL;
                return vk;
            }
            case MAPVK_VK_TO_CHAR:
                // Only letters and digits map, to their own codes, which are their ASCII
                // characters; punctuation and all other keys give 0.
                return (uCode >= 'A' && uCode <= 'Z') || (uCode >= '0' && uCode <= '9') ? uCode : 0;
            default:
                return 0;
        }
    }

    // The narrow and the layout-taking forms all share this one mapping, and the HKL is ignored.
    UINT WINAPI MapVirtualKeyA(UINT uCode, UINT uMapType)
    {
        return MapVirtualKeyW(uCode, uMapType);
    }

    UINT WINAPI MapVirtualKeyExA(UINT uCode, UINT uMapType, HKL)
    {
        return MapVirtualKeyW(uCode, uMapType);
    }

    UINT WINAPI MapVirtualKeyExW(UINT uCode, UINT uMapType, HKL)
    {
        return MapVirtualKeyW(uCode, uMapType);
    }

    int WINAPI ToAsciiEx(UINT uVirtKey, UINT, const BYTE* lpKeyState, LPWORD lpChar, UINT, HKL)
    {
        WORD character = 0;
        // Control keys and the keypad have fixed characters whatever the modifiers are (VK_NUMPAD7
        // always gives '7'). Letters, digits and the OEM keys take their character from the
        // framework's key legend.
        switch (uVirtKey)
        {
            case VK_BACK: character = 8; break;
            case VK_TAB: character = 9; break;
            case VK_RETURN: character = 13; break;
            case VK_ESCAPE: character = 27; break;
            case VK_SPACE: character = 32; break;
            case VK_MULTIPLY: character = '*'; break;
            case VK_ADD:
            case VK_OEM_PLUS: character = '+'; break;
            case VK_SUBTRACT:
            case VK_OEM_MINUS: character = '-'; break;
            case VK_DECIMAL:
            case VK_OEM_PERIOD: character = '.'; break;
            case VK_DIVIDE: character = '/'; break;
            case 0x92: character = '='; break;
            case VK_OEM_COMMA: character = ','; break;
            default:
                if (uVirtKey >= VK_NUMPAD0 && uVirtKey <= VK_NUMPAD9)
                    character = WORD('0' + (uVirtKey - VK_NUMPAD0));
                else if ((uVirtKey >= '0' && uVirtKey <= '9') || (uVirtKey >= 'A' && uVirtKey <= 'Z') ||
                         uVirtKey == VK_SEPARATOR || uVirtKey == VK_OEM_1 || uVirtKey == VK_OEM_2 ||
                         uVirtKey == VK_OEM_3 || (uVirtKey >= VK_OEM_4 && uVirtKey <= VK_OEM_7))
                    character = LegendCharacter(uVirtKey, lpKeyState);
                break;
        }
        // lpChar may be null, and the return still tells whether the key produces a character. The
        // scan code, flags and layout are ignored.
        if (lpChar != nullptr)
            *lpChar = character;
        return character != 0 ? 1 : 0;
    }

    int WINAPI ToAscii(UINT uVirtKey, UINT uScanCode, const BYTE* lpKeyState, LPWORD lpChar, UINT uFlags)
    {
        return ToAsciiEx(uVirtKey, uScanCode, lpKeyState, lpChar, uFlags, nullptr);
    }

    int WINAPI ToUnicodeEx(UINT wVirtKey, UINT, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff, UINT, HKL)
    {
        const uint32_t code = Convert(kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, wVirtKey);
        // A key with no framework code produces nothing and leaves the buffer untouched.
        if (code == kNone)
            return 0;
        // The left and right keys both set the framework's left-modifier bit, and any nonzero byte
        // counts as held. A null state means no modifiers.
        uint32_t mask = 0;
        if (lpKeyState != nullptr)
        {
            if (lpKeyState[VK_LSHIFT] != 0 || lpKeyState[VK_RSHIFT] != 0)
                mask |= kKKeyModifierLShift;
            if (lpKeyState[VK_LMENU] != 0 || lpKeyState[VK_RMENU] != 0)
                mask |= kKKeyModifierLOption;
            if (lpKeyState[VK_LCONTROL] != 0 || lpKeyState[VK_RCONTROL] != 0)
                mask |= kKKeyModifierLControl;
            if (lpKeyState[VK_LWIN] != 0 || lpKeyState[VK_RWIN] != 0)
                mask |= kKKeyModifierLCommand;
            if (lpKeyState[VK_CAPITAL] != 0)
                mask |= kKKeyModifierCapsLock;
        }
        // The arrows, Delete, End, Help, Home, Page Down and Page Up give no character.
        const bool noCharacter = (code >= kKKeyArrowDown && code <= kKKeyArrowUp) || code == kKKeyDelete ||
                                 code == kKKeyEnd || code == kKKeyHelp || code == kKKeyHome ||
                                 code == kKKeyPageDown || code == kKKeyPageUp;
        if (noCharacter)
        {
            // These keys store an empty string when there is room and report 0.
            if (pwszBuff != nullptr && cchBuff > 0)
                pwszBuff[0] = 0;
            return 0;
        }
        // The framework gives the character of the key under these modifiers; 0 means none, and
        // then nothing is stored.
        const char32_t character = CVodirKeyboard::Get()->KeyCodeToUTF32(KKeyCode(code), mask);
        std::u16string units;
        // Characters above the BMP become a surrogate pair. For U+1F600: 0xF600 after subtracting
        // 0x10000, then 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        if (character >= 0x10000 && character <= 0x10FFFF)
        {
            units.push_back(char16_t(0xD800 + ((character - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((character - 0x10000) & 0x3FF)));
        }
        else if (character != 0)
            units.push_back(char16_t(character));
        // At most cchBuff units are stored and no terminator is added. A negative cchBuff skips
        // the copy and the return is clamped to 0.
        const int count = std::min(cchBuff, int(units.size()));
        if (pwszBuff != nullptr)
            for (int i = 0; i < count; ++i)
                pwszBuff[i] = units[size_t(i)];
        return std::max(count, 0);
    }

    int WINAPI ToUnicode(UINT wVirtKey, UINT wScanCode, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff,
                         UINT wFlags)
    {
        return ToUnicodeEx(wVirtKey, wScanCode, lpKeyState, pwszBuff, cchBuff, wFlags, nullptr);
    }

    int WINAPI GetKeyNameTextW(LONG lParam, LPWSTR lpString, int cchSize)
    {
        // Bits 16 to 24: the scan code with the extended bit, else the scan code alone.
        uint32_t code = Convert(kKKeyTypeWinScanCode, kKKeyTypeVodirKeyCode, (uint32_t(lParam) >> 16) & 0x1FF);
        // When the extended form has no mapping, the plain 8-bit scan code is tried. An lParam
        // carrying scan 0x1C with the extended bit tries 0x11C first, then 0x1C.
        if (code == kNone)
            code = Convert(kKKeyTypeWinScanCode, kKKeyTypeVodirKeyCode, (uint32_t(lParam) >> 16) & 0xFF);
        if (code == kNone || lpString == nullptr || cchSize <= 0)
            return 0;
        const std::u16string name = CVodirKeyboard::Get()->GetKeyName(KKeyCode(code)).GetUTF16();
        // The name is cut to cchSize - 1 units so the terminator always fits, and the return
        // excludes the terminator.
        const size_t count = std::min(name.size(), size_t(cchSize - 1));
        std::memcpy(lpString, name.data(), count * sizeof(char16_t));
        lpString[count] = 0;
        return int(count);
    }

    int WINAPI GetKeyNameTextA(LONG lParam, LPSTR lpString, int cchSize)
    {
        // The wide name is fetched into 64 units, so at most 63 units reach the conversion. The
        // narrow text is UTF-8, cut by bytes to cchSize - 1.
        char16_t wide[64];
        if (GetKeyNameTextW(lParam, wide, 64) == 0 || lpString == nullptr || cchSize <= 0)
            return 0;
        const NString name(static_cast<const char16_t*>(wide));
        const size_t count = std::min(name.GetUTF8Size(), size_t(cchSize - 1));
        std::memcpy(lpString, name.GetUTF8(), count);
        lpString[count] = 0;
        return int(count);
    }

    HKL WINAPI GetKeyboardLayout(DWORD)
    {
        // The thread id is ignored: every thread sees the value for the framework keyboard's
        // current layout.
        return reinterpret_cast<HKL>(Brixwin::GetBrixKeyboardLayoutHKL(uint32_t(CVodirKeyboard::Get()->GetLayout())));
    }

    BOOL WINAPI GetKeyboardLayoutNameA(LPSTR pwszKLID)
    {
        const auto layout = reinterpret_cast<uintptr_t>(GetKeyboardLayout(0));
        if (pwszKLID == nullptr || layout == 0)
            return FALSE;
        char text[24];
        // The layout value becomes eight uppercase hex digits: 0x409 gives "00000409". The 9 bytes
        // copied include the terminator, so the caller's buffer must hold 9.
        std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(layout & 0xFFFFFFFF));
        std::memcpy(pwszKLID, text, 9);
        return TRUE;
    }

    BOOL WINAPI GetKeyboardLayoutNameW(LPWSTR pwszKLID)
    {
        char narrow[9];
        if (pwszKLID == nullptr || !GetKeyboardLayoutNameA(narrow))
            return FALSE;
        // Each ASCII hex digit is widened unit by unit, terminator included.
        for (int i = 0; i < 9; ++i)
            pwszKLID[i] = char16_t(narrow[i]);
        return TRUE;
    }

    // Characters cannot be looked up in reverse, layouts are never loaded or switched, hotkeys are
    // not registered and synthetic key events are dropped.
    SHORT WINAPI VkKeyScanW(WCHAR) { return -1; }
    HKL WINAPI ActivateKeyboardLayout(HKL, UINT) { return nullptr; }
    HKL WINAPI LoadKeyboardLayoutA(LPCSTR, UINT) { return nullptr; }
    HKL WINAPI LoadKeyboardLayoutW(LPCWSTR, UINT) { return nullptr; }
    BOOL WINAPI UnloadKeyboardLayout(HKL) { return 1; }
    BOOL WINAPI RegisterHotKey(HWND, int, UINT, UINT) { return FALSE; }
    BOOL WINAPI UnregisterHotKey(HWND, int) { return FALSE; }
    void WINAPI keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) {}
}
