/*
 * Keeps one copy of the game's switch table and answers each query through its slot, with the
 * built-in default when the slot is unset.
 */
#include "reGameSwitches.h"

namespace QV
{

namespace
{
GameSwitches s_switches;
}

void SetGameSwitches(const GameSwitches& switches)
{
    s_switches = switches;
}

const GameSwitches& GetGameSwitches()
{
    return s_switches;
}

bool ShouldEnableTwoSidedShader(const char* materialName)
{
    // A null material name also answers false, without calling the slot.
    return s_switches.twoSidedShader != nullptr && materialName != nullptr && s_switches.twoSidedShader(materialName);
}

bool DisableBlendOverlayInArchitectMode()
{
    return s_switches.disableBlendOverlayInArchitectMode != nullptr && s_switches.disableBlendOverlayInArchitectMode();
}

float OverlayToneFactorInArchitectMode()
{
    return s_switches.overlayToneFactorInArchitectMode != nullptr ? s_switches.overlayToneFactorInArchitectMode() : 1.0f;
}

const char* OverlayToneFactorConstant()
{
    const char* name = s_switches.overlayToneFactorConstant != nullptr ? s_switches.overlayToneFactorConstant() : nullptr;
    // A slot that returns null falls back to the default name as well.
    return name != nullptr ? name : "overlayToneFactor";
}

const char* DrawContoursConstant()
{
    const char* name = s_switches.drawContoursConstant != nullptr ? s_switches.drawContoursConstant() : nullptr;
    return name != nullptr ? name : "shouldDrawContours";
}

} // namespace QV
