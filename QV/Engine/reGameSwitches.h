#pragma once

// The game's switches that the renderer reads: the two-sided vegetation materials and the land overlays of the
// architect view. The game shell installs them at start-up; an unset slot answers as the engine does without a
// game: one-sided materials, blended overlays, a tone factor of 1 and the engine's constant names.

namespace QV
{

struct GameSwitches
{
    // Material set-up: whether the material of this name draws two-sided.
    bool (*twoSidedShader)(const char* materialName) = nullptr;
    // The land overlays in the architect view: drawn unblended and toned by the factor, with contours.
    bool (*disableBlendOverlayInArchitectMode)() = nullptr;
    float (*overlayToneFactorInArchitectMode)() = nullptr;
    // The names of the overlay's tone-factor and contour specialisation constants.
    const char* (*overlayToneFactorConstant)() = nullptr;
    const char* (*drawContoursConstant)() = nullptr;
};

// Installed once at start-up, before the render threads run; null slots restore the defaults.
void SetGameSwitches(const GameSwitches& switches);
const GameSwitches& GetGameSwitches();

// The answers through the installed slots, else the defaults.
bool ShouldEnableTwoSidedShader(const char* materialName);
bool DisableBlendOverlayInArchitectMode();
float OverlayToneFactorInArchitectMode();
const char* OverlayToneFactorConstant();
const char* DrawContoursConstant();

} // namespace QV
