#pragma once

// The game's patches to translated shaders: whole-source water and billboard replacements, the shadow and power
// rewrites, and the architect-mode look.

#include <functional>
#include <string>

class TvnD3DShaderTranslation;

// The engine port's switches and constant names, read once per process.
struct ShaderOverrideSwitches
{
    bool useOptimizedRenderPath = false;
    bool useOptimizedUIRendering = false;
    bool useAlternativeBillboardRendering = false;
    bool disableBlendOverlayInArchitectMode = false;
    bool useDepthShadingInArchitectMode = false;
    bool useOptimizedWaterRendering = false;
    float overlayToneFactor = 1.0f;
    std::string shadowQuality = "g_shadow_quality";
    std::string architectMode = "g_is_architect_mode";
    std::string overlayToneFactorName = "g_overlay_tone_factor";
    std::string shouldDrawContours = "g_should_draw_contours";
};

// One translated shader as the patches see it. `declare` declares a specialisation constant in the text
// (type 0 bool, 1 float, 2 int).
struct ShaderOverrideJob
{
    std::string& text;
    const std::string& name;
    unsigned stage = 0; // 0 vertex, 4 pixel
    const std::string& checksum;
    std::function<void(const std::string& name, unsigned type, unsigned index, const char* value)> declare;
};

// The Metal steps 1-10 on one job; true when the text is now valid.
bool ShaderOverrideMetal(ShaderOverrideJob& job, const ShaderOverrideSwitches& switches);

// What the GLSL patches need to know of the device: its flavour (1 and 2 take specialisation constants as
// uniforms) and which framebuffer fetch it offers.
struct ShaderOverrideGLSLDevice
{
    unsigned flavour = 0;
    bool extFetch = false;
    bool armFetch = false;
};

// The GLSL steps on one job; true when the text is now valid.
bool ShaderOverrideGLSL(ShaderOverrideJob& job, const ShaderOverrideSwitches& switches,
                        const ShaderOverrideGLSLDevice& device);

// The GLSL water text of a checksum (plain, or with framebuffer fetch placeholders), or null.
const std::string* ShaderOverrideGLSLReplacement(const std::string& checksum, bool optimised,
                                                 const ShaderOverrideSwitches& names = {});

// Where the override callback takes the engine port's switches from; asked once, on the first translation.
// The depth-shading value is the game's own registry value "UseDepthShadingInArchitectMode", read then.
void SetShaderOverrideSwitchSource(std::function<ShaderOverrideSwitches()> source);

// The override callback installed through TvnD3DShaderTranslation::SetOverrideCallback.
bool ShaderOverride(TvnD3DShaderTranslation& translation);

// The replacement source of a checksum, or null; the texts are built once, with the first caller's names.
const std::string* ShaderOverrideReplacement(const std::string& checksum, const ShaderOverrideSwitches& names = {});
