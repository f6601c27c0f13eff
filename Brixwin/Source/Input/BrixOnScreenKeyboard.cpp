// The on-screen keyboard bridge, the framework keyboard state and extended scan codes.

#include "Input/BrixInput.h"
#include "Input/CHWindowEventHandler.h"

namespace Brixwin
{
void ShowBrixKeyboard(VodirVirtualKeyboard::Type type, const NString& text, uint32_t maximumCharacters)
{
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    // The overlay is requested exactly when a framework callback is set.
    keyboard->RequestUseOverlay(static_cast<bool>(keyboard->GetCallback()));
    // Every show clears the label and the filter, so neither carries over from an earlier request;
    // the text and the character limit come from the caller.
    keyboard->SetLabel(NString());
    keyboard->SetText(text);
    keyboard->SetMaxCharacters(maximumCharacters);
    keyboard->SetFilter(nullptr);
    keyboard->Show(type);
}

void HideBrixKeyboard()
{
    CVodirVirtualKeyboard::Get()->Hide(true);
}

bool IsBrixKeyboardVisible()
{
    return CVodirVirtualKeyboard::Get()->IsVisible();
}

void BrixKeyboardSetFocusArea(float x, float y, float width, float height)
{
    CVodirVirtualKeyboard::Get()->SetFocusArea(NRectangleT<float>(x, y, width, height));
}

void GetBrixKeyboardState(KKeyboardState& state)
{
    // The same framework key state that the window event handler keeps.
    CHWindowEventHandler::GetKeyboardState(state);
}

bool IsBrixExtendedKey(uint32_t scanCode)
{
    // Keys whose codes have the 0x100 bit set; BuildRawInput uses this list to decide which keys
    // get RI_KEY_E0.
    switch (scanCode)
    {
        case 0x11C: case 0x11D: case 0x120: case 0x124: case 0x12E: case 0x130: case 0x135: case 0x137:
        case 0x138: case 0x145: case 0x147: case 0x148: case 0x149: case 0x14B: case 0x14D: case 0x14F:
        case 0x150: case 0x151: case 0x152: case 0x153: case 0x15B: case 0x15C:
            return true;
        default:
            return false;
    }
}
} // namespace Brixwin
