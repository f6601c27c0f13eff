#pragma once

// What the render core asks of the game shell's settings: specialisation constants, the architect camera's
// zoom range, the resolution and the reduced-resolution gameplay target. The shell registers its link at
// start-up; until then the defaults below answer.

#include <d3d9.h>

#include <vector>

namespace QV
{

class ShellLink
{
  public:
    virtual ~ShellLink() = default;

    virtual void SetSpecConstantInt(IDirect3DDevice9*, const char* /*name*/, int) {}
    virtual void SetSpecConstantBool(IDirect3DDevice9*, const char* /*name*/, bool) {}
    virtual void SetSpecConstantFloat(IDirect3DDevice9*, const char* /*name*/, float) {}

    virtual float GetArchitectModeMinZoom() { return 0.0f; }
    virtual float GetArchitectModeMaxZoom() { return 0.0f; }
    // Whether architect mode draws through the orthographic camera.
    virtual bool EnableOrthoCameraInArchitectMode() { return false; }
    virtual float GetOrthoScaleAtMaxZoom() { return 0.0f; }
    virtual float GetOrthoScaleAtMinZoom() { return 0.0f; }
    virtual void GetResolution(int& width, int& height)
    {
        width = 1;
        height = 1;
    }
    // Saves the resolution in the game's display options.
    virtual void SetResolution(int /*width*/, int /*height*/) {}

    // A compiled shader binary supplied by the shell, by name; false when it has none.
    virtual bool GetShaderBinary(const char* /*name*/, std::vector<unsigned char>& /*out*/) { return false; }

    // Carries out the clears the device deferred on an attachment (0-7 colour, 8 depth-stencil).
    virtual void FlushDeferredClears(IDirect3DDevice9*, int /*attachment*/) {}

    // The shadow-quality specialisation constant and its value; the architect-mode constant.
    virtual int GetShadowShaderQuality() { return 0; }
    virtual const char* GetShadowShaderQualitySpecConstantName() { return "g_shadow_quality"; }
    virtual const char* GetIsArchitectModeSpecConstantName() { return "g_is_architect_mode"; }
    // Whether packed model meshes get buffers of their own (the game shell's choice at start).
    virtual bool SplitGrannyMeshBuffers() { return false; }

    // The interface layer's optimised drawing path.
    virtual bool UseOptimizedRenderPath() { return false; }
    // The water pass reads the scene's depth directly (no linear depth, no refraction copy).
    virtual bool UseOptimizedWaterRendering() { return false; }
    virtual bool UseLowResForGameplay() { return false; }
    virtual float GetLowResScaleFactor() { return 1.0f; }

    // One built frame for the frame-time statistics: the render clock's total and the frame's duration (s).
    virtual void UpdateFrameBuckets(float /*now*/, float /*frameTime*/) {}

    // The baked terrain's width and height in texels (the game's registry value "BakedTerrainResolution"); 0 or
    // less: no baked terrain. Whether it is kept as DXT1 (else X8R8G8B8).
    virtual int GetBakedTerrainResolution() { return 0; }
    virtual bool GetTerrainBakedDXT() { return true; }

    // The touch camera's largest pan step (registry "MaxPanSpeed", the shell's default 100) and whether the
    // phone interface is used.
    virtual float GetMaxPanSpeed() { return 100.0f; }
    virtual bool GetUsePhoneUI() { return false; }
};

// Null restores the default link. The link must outlive its registration.
void SetShellLink(ShellLink* link);
ShellLink& GetShellLink();
// Whether a link other than the default is installed.
bool IsShellLinkSet();

} // namespace QV
