#pragma once

// The port's switches: display resolution and aspect class, registry-tuned rendering and camera values,
// vegetation thinning and level of detail by model path, antialiasing words and the home indicator.

#include <cstdint>

#include <windows.h>

#include "Core/Vodir3DTypes.h"

struct ID3DXBuffer;
struct IDirect3DDevice9;

namespace Marendo3Hacks
{

// Registry value names, shared with the game class that writes their defaults.
inline constexpr const char* kRegValueShadowShaderQuality = "VodirShadowShaderQuality";
inline constexpr const char* kRegValueLowResGameplayScaleFactor = "VodirLowResGameplayScaleFactor";
inline constexpr const char* kRegValueUseOptimizedRenderPath = "UseOptimizedRenderPath";
inline constexpr const char* kRegValueUseOptimizedUIRendering = "UseOptimizedUIRendering";
inline constexpr const char* kRegValueUseOptimizedWaterRendering = "UseOptimizedWaterRendering";
inline constexpr const char* kRegValueUseAlternativeBillboardRendering = "UseAlternativeBillboardRendering";
inline constexpr const char* kRegValueOrthoCameraInArchitectMode = "EnableOrthoCameraInArchitectMode";
inline constexpr const char* kRegValueOrthoScaleAtMinZoom = "OrthoScaleAtMinZoom";
inline constexpr const char* kRegValueOrthoScaleAtMaxZoom = "OrthoScaleAtMaxZoom";
inline constexpr const char* kRegValueArchitectModeMinZoom = "ArchitectModeMinZoom";
inline constexpr const char* kRegValueArchitectModeMaxZoom = "ArchitectModeMaxZoom";
inline constexpr const char* kRegValueDisableOverlayBlendInArchitectMode = "DisableOverlayBlendInArchitectMode";
inline constexpr const char* kRegValueOverlayToneFactorInArchitectMode = "OverlayToneFactorInArchitectMode";
inline constexpr const char* kRegValueSmokeDensityFactor = "SmokeDensityFactor";
inline constexpr const char* kRegValueMaxPanSpeed = "MaxPanSpeed";
inline constexpr const char* kRegValueBakedTerrainResolution = "BakedTerrainResolution";
inline constexpr const char* kRegValueFastWheelScaleSmall = "VodirFastWheelScaleSmall";
inline constexpr const char* kRegValueFastWheelScaleMedium = "VodirFastWheelScaleMedium";
inline constexpr const char* kRegValueFastWheelScaleLarge = "VodirFastWheelScaleLarge";
inline constexpr const char* kRegValueFoliage2SidedShader = "Foliage2SidedShader";
inline constexpr const char* kRegValueFoliageLODMultiplier = "FoliageLODMultiplier";
inline constexpr const char* kRegValueFoliageDensity = "FoliageDensity";
inline constexpr const char* kRegValueEnableGildmoor = "EnableGildmoor";
inline constexpr const char* kRegValueEnableGildmoorDev = "EnableGildmoorDev";
inline constexpr const char* kRegValueAutoHideHomeBar = "AutoHideHomeBar";

struct ResolutionStruct
{
    uint32_t width = 16;
    uint32_t height = 9;
};

// Display and interface.
void SetResolution(int width, int height);
void GetResolution(int& width, int& height);
void CacheAspectRatio();
void GetAspectRatio(unsigned& width, unsigned& height);
// Measures the UTF-8 text with the font selected into the device context; TRUE.
BOOL GetTextExtentPointUTF8(HDC dc, const char* text, SIZE* size);
// The aspect class of a ratio numerator:denominator: 16:9, 13:6 or 4:3, ties to the earlier.
ResolutionStruct AspectClassOf(uint32_t numerator, uint32_t denominator);

const char* GetShadowShaderQualitySpecConstantName();
const char* GetIsArchitectModeSpecConstantName();
const char* GetOverlayToneFactorSpecConstantName();
const char* GetShouldDrawContoursSpecConstantName();

// Compiled shaders and the Direct3D device.
// A new buffer (the caller's, also on failure) filled with the compiled shader of the lower-cased name from
// the shader update folders or the update service; false when there is none or no buffer could be made.
bool GetShaderBinary(const char* name, ID3DXBuffer*& buffer);
// Hand a named specialisation constant to the translation device behind the interface; nothing for a null
// device or name.
void SetSpecConstantBool(IDirect3DDevice9* device, const char* name, bool value);
void SetSpecConstantFloat(IDirect3DDevice9* device, const char* name, float value);
void SetSpecConstantInt(IDirect3DDevice9* device, const char* name, int value);
// Performs the clear still pending on the target at the attachment (0-7 colour, 8 depth-stencil).
void FlushDeferredClears(IDirect3DDevice9* device, Vodir3D::Attachment attachment);

// Read once per process.
int GetShadowShaderQuality();
bool UseLowResForGameplay();
float GetLowResScaleFactor();
bool UseOptimizedRenderPath();
bool UseOptimizedUIRendering();
bool UseOptimizedWaterRendering();
bool UseAlternativeBillboardRendering();
bool EnableOrthoCameraInArchitectMode();
float GetOrthoScaleAtMinZoom();
float GetOrthoScaleAtMaxZoom();
float GetArchitectModeMinZoom();
float GetArchitectModeMaxZoom();
bool GetDisableBlendOverlayInArchitectMode();
float GetOverlayToneFactorInArchitectMode();
float GetSmokeDensityFactor();
// Read on every call.
float GetMaxPanSpeed();
int GetFastWheelScale(int size);
bool IsGildmoorEnabled();

// Model paths.
bool IsVegetationOrSmallRockPath(const char* path);
bool ShouldEnableTwoSidedShader(const char* path);
float GetLODMultiplier(const char* path);
float GetArchitectLODMultiplier(const char* path, float multiplier);
bool ShouldRenderObject(const char* path);

// Antialiasing words of the settings.
const char* ConvertAALevelToPrefsString(unsigned level);
int ConvertPrefsStringToAALevel(const char* text);

// Home indicator.
void SetAutoHideHomeBar(bool hide);
bool GetAutoHideHomeBar();
void TryAutoHideHomeBar();
bool DeviceHasHomeBar();

// The mobile interface is always used; the phone interface on phones.
bool GetUseMobileUI();
bool GetUsePhoneUI();

// Answers the renderer's questions (specialisation constants, shader binaries, camera zoom, resolution,
// reduced-resolution target) through its shell link; part of RegisterEngineHooks.
void InstallRendererLink();

// Hands the renderer the game's switches: two-sided vegetation materials, the architect view's overlays,
// vegetation thinning at object set-up, and the font faces' settings and text measure; part of
// RegisterEngineHooks.
void InstallRendererSwitches();

// Hands the port's answers to the lower layers' hooks (display options and AA words of the shared script
// library, the port's script table at its step of the script start) and declares the analytics variables;
// called once at start-up.
void RegisterEngineHooks();

} // namespace Marendo3Hacks
