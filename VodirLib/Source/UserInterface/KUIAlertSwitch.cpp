/*
 * Mirrors one alert checkbox: the switch starts from the checkbox's state and colour, and SetState
 * writes changes back to it. A null checkbox leaves the switch at its defaults and makes SetState
 * do nothing.
 */
#include "UserInterface/KUIAlertSwitch.h"

KUIAlertSwitch::KUIAlertSwitch(const NRectangleT<float>& frame, VodirAlertCheckbox* option)
    : USwitch(frame), mOption(option)
{
    if (option != nullptr)
    {
        SetOn(option->state, false);
        // A colour without a mapping assigns an empty optional here, so no on-tint is set.
        onTintColor = TintForColour(option->colour);
    }
}

void KUIAlertSwitch::SetState(bool state)
{
    // Only the bound checkbox changes; the switch's own on state is not touched here.
    if (mOption != nullptr)
        mOption->state = state;
}

// Maps each named colour to fixed components, with clear the only one at zero alpha; for example
// dark grey is 1/3 on every channel and grey is 0.5.
std::optional<NColor> KUIAlertSwitch::TintForColour(KAlertCheckboxColour colour)
{
    switch (colour)
    {
    case kAlertCheckboxColourBlack:
        return NColor(0.0f, 0.0f, 0.0f);
    case kAlertCheckboxColourBlue:
        return NColor(0.0f, 0.0f, 1.0f);
    case kAlertCheckboxColourBrown:
        return NColor(0.6f, 0.4f, 0.2f);
    case kAlertCheckboxColourClear:
        return NColor(0.0f, 0.0f, 0.0f, 0.0f);
    case kAlertCheckboxColourCyan:
        return NColor(0.0f, 1.0f, 1.0f);
    case kAlertCheckboxColourDarkGrey:
        return NColor(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    case kAlertCheckboxColourGrey:
        return NColor(0.5f, 0.5f, 0.5f);
    case kAlertCheckboxColourGreen:
        return NColor(0.0f, 1.0f, 0.0f);
    case kAlertCheckboxColourLightGrey:
        return NColor(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
    case kAlertCheckboxColourMagenta:
        return NColor(1.0f, 0.0f, 1.0f);
    case kAlertCheckboxColourOrange:
        return NColor(1.0f, 0.5f, 0.0f);
    case kAlertCheckboxColourPurple:
        return NColor(0.5f, 0.0f, 0.5f);
    case kAlertCheckboxColourRed:
        return NColor(1.0f, 0.0f, 0.0f);
    case kAlertCheckboxColourWhite:
        return NColor(1.0f, 1.0f, 1.0f);
    case kAlertCheckboxColourYellow:
        return NColor(1.0f, 1.0f, 0.0f);
    // Any other value gives no colour.
    default:
        return std::nullopt;
    }
}
