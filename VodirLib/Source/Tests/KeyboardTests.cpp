/*
 * Tests CVodirKeyConverter and the CVodirKeyboard singleton. The converter maps one key value
 * between numbering schemes: vodir key codes, Windows virtual keys and scan codes, HID usages, and
 * Mac, Rezu and SDL scan codes. The keyboard turns a key code plus modifiers into a UTF-32 value
 * under a chosen layout and keeps the up or down state of each key from OnKeyChanged. Both tests
 * on the keyboard change the shared singleton, so each one puts back the layout or key state it
 * changed.
 */
#include "Input/CVodirKeyConverter.h"
#include "Input/CVodirKeyboard.h"

#include <gtest/gtest.h>

namespace KeyboardTests
{
// One conversion row: `value` in scheme `from` should come out as `expected` in scheme `to`, or as
// kNoValue when there is no match.
struct SConversion
{
    KKeyType from;
    KKeyType to;
    uint32_t value;
    uint32_t expected;
};
} // namespace KeyboardTests

TEST(KeyConverterTests, ConvertsByTableWithFirstRowWinning)
{
    using KeyboardTests::SConversion;
    const uint32_t none = CVodirKeyConverter::kNoValue;
    // Several table rows can share a source value. The rows marked "first" or "before" show that
    // the earliest matching row decides the result, so reordering the converter's table changes
    // these answers.
    const SConversion cases[] = {
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, 63, 65},    // A
        {kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, 17, 28},    // side-less Control
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, 28, 162},   // left row comes first
        {kKKeyTypeVodirKeyCode, kKKeyTypeHIDUsage, 34, 0},          // Function has no HID usage
        {kKKeyTypeHIDUsage, kKKeyTypeVodirKeyCode, 0, none},        // HID 0 is never entered
        {kKKeyTypeWinScanCode, kKKeyTypeVodirKeyCode, 0, 34},       // but scan code 0 is
        {kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, 13, 42},    // Return before Enter
        {kKKeyTypeHIDUsage, kKKeyTypeVodirKeyCode, 40, 32},
        {kKKeyTypeHIDUsage, kKKeyTypeVodirKeyCode, 158, 42},
        {kKKeyTypeMacScanCode, kKKeyTypeVodirKeyCode, 55, 26},      // Command_Left first
        {kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, 45, 35},    // Insert and Help both become Help
        {kKKeyTypeWinVirtualKey, kKKeyTypeVodirKeyCode, 47, 35},
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, 35, 45},
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, 88, 90},    // letters localise to themselves
        {kKKeyTypeWinVirtualKey, kKKeyTypeHIDUsage, 90, 29},
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, none, none},
        {kKKeyTypeVodirKeyCode, static_cast<KKeyType>(8), 63, none},
        {kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, 125, none},
        {kKKeyTypeRezuScanCode, kKKeyTypeVodirKeyCode, 137, none}, // JIS Yen has no Rezu code
        {kKKeyTypeSDLScanCode, kKKeyTypeVodirKeyCode, 137, 124},
    };
    // Streaming the row into the failure message shows which case failed, since all of them share
    // one EXPECT line.
    for (const SConversion& c : cases)
        EXPECT_EQ(CVodirKeyConverter::GetValue(c.from, c.to, c.value), c.expected)
            << c.from << " -> " << c.to << " of " << c.value;

    // A scheme number past the known schemes gives null rather than a row.
    EXPECT_EQ(CVodirKeyConverter::GetKeyInfo(static_cast<KKeyType>(9), 4), nullptr);
    ASSERT_NE(CVodirKeyConverter::GetKeyInfo(kKKeyTypeHIDUsage, 4), nullptr);
    // values is indexed by KKeyType, so one key-info row holds the key's value in every scheme.
    // HID usage 4 gives vodir code 63, the same key as the first case.
    EXPECT_EQ(CVodirKeyConverter::GetKeyInfo(kKKeyTypeHIDUsage, 4)->values[kKKeyTypeVodirKeyCode], 63u);
}

TEST(KeyboardTests, FixedLayoutGivesItsCharacters)
{
    CVodirKeyboard* keyboard = CVodirKeyboard::Get();
    // With Shift the fixed layout gives the shifted value, while Caps Lock alone leaves the
    // letter's value as it is unshifted.
    EXPECT_EQ(keyboard->KeyCodeToUTF32(kKKeyNum0, kKKeyModifierRShift), 41u);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(kKKeyA, kKKeyModifierRShift), 65u);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(kKKeyA, kKKeyModifierCapsLock), 97u);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(56), kKKeyModifierLShift), 51u); // the digit 3 stays
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(107), 0), 92u);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(107), kKKeyModifierLShift), 124u);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(102), kKKeyModifierLShift), 10u);
    // Keys with no character, such as F1 and the keypad digits, give 0.
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(0), 0), 0u); // F1
    EXPECT_EQ(keyboard->KeyCodeToUTF32(static_cast<KKeyCode>(89), 0), 0u); // keypad digit

    // The layout number is stored and read back, and layout 3 still gives the same unshifted
    // letter. Setting it back to 0 leaves the singleton as later tests expect.
    keyboard->SetLayout(3);
    EXPECT_EQ(keyboard->GetLayout(), 3);
    EXPECT_EQ(keyboard->KeyCodeToUTF32(kKKeyA, 0), 97u);
    keyboard->SetLayout(0);
    EXPECT_EQ(keyboard->GetLayout(), 0);
}

TEST(KeyboardTests, KeyStateIsKeptButNativeQueriesReadUp)
{
    CVodirKeyboard* keyboard = CVodirKeyboard::Get();
    keyboard->OnKeyChanged(kKKeyShiftLeft, true);
    // Code 200 is out of range for the kept state and is dropped.
    keyboard->OnKeyChanged(static_cast<KKeyCode>(200), true); // ignored
    KKeyboardState state;
    keyboard->GetKeyboardState(state);
    EXPECT_EQ(state[kKKeyShiftLeft], 1);
    // IsShiftDown asks the platform, not the state kept by OnKeyChanged, so it reads up even
    // though Shift is recorded as down.
    EXPECT_FALSE(CVodirKeyboard::IsShiftDown());
    // Releasing the key puts the singleton back to all keys up for later tests.
    keyboard->OnKeyChanged(kKKeyShiftLeft, false);
    keyboard->GetKeyboardState(state);
    EXPECT_EQ(state[kKKeyShiftLeft], 0);
}
