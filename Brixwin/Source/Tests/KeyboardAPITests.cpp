/*
 * Checks how the Win32 keyboard calls reflect the framework keyboard: key state, key-code mapping,
 * translation into characters, key names and layouts. Key state is driven by holding keys through
 * CVodirKeyboard and by setting the handler's modifiers for Caps Lock. Both are reached through
 * shared objects, so each test puts back what it changes.
 */
#include "Input/CHWindowEventHandler.h"

#include "Input/CVodirKeyboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace KeyboardAPITests
{
// Holds framework keys down for the life of the object.
struct HeldKeys
{
    // Presses each key in order; the destructor releases them when the scope ends, including when
    // a failed ASSERT returns early.
    explicit HeldKeys(std::initializer_list<KKeyCode> keys) : mKeys(keys)
    {
        for (KKeyCode key : mKeys)
            CVodirKeyboard::Get()->OnKeyChanged(key, true);
    }
    ~HeldKeys()
    {
        for (KKeyCode key : mKeys)
            CVodirKeyboard::Get()->OnKeyChanged(key, false);
    }
    std::vector<KKeyCode> mKeys;
};

// Caps Lock as the last modifiers-changed event reported it.
void SetCapsLock(bool on)
{
    CHWindowEventHandler::SetKeyboardModifiersForTesting(on ? uint32_t(kKKeyModifierCapsLock) : 0u);
}
} // namespace KeyboardAPITests

using namespace KeyboardAPITests;

TEST(KeyboardAPI, KeyStateOfKeysButtonsAndCapsLock)
{
    {
        HeldKeys enter{kKKeyKeypadEnter};
        // The high bit 0x8000 marks a key as down. The keypad Enter key is reported as VK_RETURN
        // by both GetKeyState and GetAsyncKeyState.
        EXPECT_EQ(uint16_t(GetKeyState(VK_RETURN)), 0x8000);
        EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_RETURN)), 0x8000);
        EXPECT_EQ(GetKeyState(VK_SPACE), 0);
    }
    EXPECT_EQ(GetKeyState(VK_RETURN), 0);

    SetCapsLock(true);
    // The low bit is the toggle: with Caps Lock on and the key up, the state reads 1; on and held,
    // it reads 0x8001, and GetKeyboardState shows the same as the byte 0x81.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    {
        HeldKeys caps{kKKeyCapsLock};
        EXPECT_EQ(uint16_t(GetKeyState(VK_CAPITAL)), 0x8001);
        BYTE state[256];
        ASSERT_TRUE(GetKeyboardState(state));
        EXPECT_EQ(state[VK_CAPITAL], 0x81);
    }
    SetCapsLock(false);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
}

TEST(KeyboardAPI, MapVirtualKeyByMapType)
{
    struct Case
    {
        UINT code;
        UINT type;
        UINT expected;
    };
    // Map type 9 is not a valid type and gives 0. 'a' has no VK_TO_CHAR mapping, and scan code
    // 0x11D maps to no key, while VK_LEFT maps to 0x14B.
    const Case cases[] = {
        {'a', MAPVK_VK_TO_CHAR, 0},           {'A', MAPVK_VK_TO_CHAR, 'A'},       {'7', MAPVK_VK_TO_CHAR, '7'},
        {'A', MAPVK_VK_TO_VSC, 0x1E},         {0x1E, MAPVK_VSC_TO_VK, 'A'},       {0x11D, MAPVK_VSC_TO_VK, 0},
        {VK_SHIFT, MAPVK_VK_TO_VSC_EX, 0x2A}, {VK_LEFT, MAPVK_VK_TO_VSC, 0x14B}, {'A', 9, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.code << " type " << c.type);
        EXPECT_EQ(MapVirtualKeyA(c.code, c.type), c.expected);
    }
}

TEST(KeyboardAPI, CharactersOfKeysFollowShiftButNotShiftedSymbols)
{
    BYTE shift[256] = {};
    shift[VK_LSHIFT] = 0x80;
    struct Case
    {
        UINT vk;
        const BYTE* state;
        int result;
        WORD character;
    };
    // ToAscii keeps '1' and ',' unchanged under Shift but makes 'A' uppercase. With no state, 'A'
    // gives 'a', keypad 4 gives '4' and Return gives 13, while F1 yields nothing and overwrites
    // the 0xFFFF sentinel with 0.
    const Case cases[] = {
        {'1', shift, 1, '1'},        {'A', shift, 1, 'A'},          {'A', nullptr, 1, 'a'},
        {VK_NUMPAD0 + 4, nullptr, 1, '4'}, {VK_OEM_COMMA, shift, 1, ','}, {VK_OEM_1, nullptr, 1, ';'},
        {VK_RETURN, nullptr, 1, 13}, {VK_F1, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vk);
        WORD character = 0xFFFF;
        EXPECT_EQ(ToAscii(c.vk, 0, c.state, &character, 0), c.result);
        EXPECT_EQ(character, c.character);
    }

    char16_t text[4] = {u'x', u'x', 0, 0};
    // A key with no character writes 0 into the buffer. ToUnicode with the same Shift state does
    // give the shifted '@' for '2'.
    EXPECT_EQ(ToUnicodeEx(VK_LEFT, 0, nullptr, text, 4, 0, nullptr), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(ToUnicode('2', 0, shift, text, 4, 0), 1);
    EXPECT_EQ(text[0], u'@');
}

TEST(KeyboardAPI, KeyNamesAreCutToTheBuffer)
{
    // The scan code sits in bits 16 to 23 of the argument; 0x2A is the code that MapVirtualKey
    // gives for VK_SHIFT.
    const LONG shiftKey = 0x2A << 16;
    char16_t wide[16] = {};
    EXPECT_EQ(GetKeyNameTextW(shiftKey, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide), u"Shift");
    // The size counts the terminating null: a size of 2 leaves room for one character, and the
    // narrow call with 4 copies "Shi". The return value is the number of characters copied.
    EXPECT_EQ(GetKeyNameTextW(shiftKey, wide, 2), 1);
    EXPECT_EQ(std::u16string(wide), u"S");
    // Bit 24 picks the extended key: right Control.
    EXPECT_EQ(GetKeyNameTextW((0x1D << 16) | (1 << 24), wide, 16), 10);
    EXPECT_EQ(std::u16string(wide), u"Right Ctrl");
    char narrow[4] = {};
    EXPECT_EQ(GetKeyNameTextA(shiftKey, narrow, 4), 3);
    EXPECT_STREQ(narrow, "Shi");
    // A scan code that has no name returns 0.
    EXPECT_EQ(GetKeyNameTextW(0x7F << 16, wide, 8), 0);
}

TEST(KeyboardAPI, LayoutsGiveTheirLanguageAndLegends)
{
    char name[9] = {};
    ASSERT_TRUE(GetKeyboardLayoutNameA(name));
    // The default layout name is 00000409. SetLayout(4) switches the layout handle to 0x040C,
    // after which 'A' types 'q', and SetLayout(1) restores 0x0409 so that later tests see the
    // default layout again.
    EXPECT_STREQ(name, "00000409");
    CVodirKeyboard::Get()->SetLayout(4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)), 0x040Cu);
    WORD character = 0;
    EXPECT_EQ(ToAscii('A', 0, nullptr, &character, 0), 1);
    EXPECT_EQ(character, 'q');
    CVodirKeyboard::Get()->SetLayout(1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)), 0x0409u);
}
