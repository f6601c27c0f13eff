#pragma once

#include "NString.h"

#include <cstdint>

enum KAlertType : int32_t
{
    kAlertTypePlain = 0,
    kAlertTypeWarning = 1,
    kAlertTypeCritical = 2,
};

enum KAlertStyle : int32_t
{
    kAlertStyleStandard = 0, // one button is emphasised as the default
    kAlertStyleEqualButtons = 1,
};

// The role of a button; type 0 buttons are drawn bold and decide the default result.
enum KAlertButtonType : int32_t
{
    kAlertButtonDefault = 0,
    kAlertButtonAlternate = 1, // cancel
    kAlertButtonOther = 2,
};

// Tint of an option switch when it is on; unknown values count as the system default.
enum KAlertCheckboxColour : int32_t
{
    kAlertCheckboxColourDefault = 0,
    kAlertCheckboxColourBlack,
    kAlertCheckboxColourBlue,
    kAlertCheckboxColourBrown,
    kAlertCheckboxColourClear,
    kAlertCheckboxColourCyan,
    kAlertCheckboxColourDarkGrey,
    kAlertCheckboxColourGrey,
    kAlertCheckboxColourGreen,
    kAlertCheckboxColourLightGrey,
    kAlertCheckboxColourMagenta,
    kAlertCheckboxColourOrange,
    kAlertCheckboxColourPurple,
    kAlertCheckboxColourRed,
    kAlertCheckboxColourWhite,
    kAlertCheckboxColourYellow,
};

struct KAlertButton
{
    NString title;
    int32_t value = 0; // returned when the button is pressed (Win32 dialog identifiers or the caller's own)
    KAlertButtonType type = kAlertButtonDefault;
    bool enabled = true;
};

struct VodirAlertCheckbox
{
    NString text;
    NString identifier;
    bool state = false;
    KAlertCheckboxColour colour = kAlertCheckboxColourDefault;
};

struct KAlertTableItem
{
    NString text;
    NString secondText; // travels with the row to whoever reads the chosen item
};

struct VodirAlertTextField
{
    NString value;
    NString hint;
    NString name;
};

// Results of a modal presentation besides the buttons' own values.
inline constexpr int32_t kAlertResultNoDefaultButton = 5;
inline constexpr int32_t kAlertResultTableItem = 22;
