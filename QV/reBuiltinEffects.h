#pragma once

// The engine's own effects, built in code as compiled effect binaries (no effect compiler exists on this
// platform): the immediate-mode layer's "shaders/QV/gr.fx" and the generic error effect. The plain shader
// manager link serves them by their compile hint names.

#include <cstdint>
#include <string>
#include <vector>

namespace QV
{

// One technique "gr" whose pass 0 takes the depth function, depth write, alpha blending, cull mode and the
// diffuse texture (sampler 0) from the parameters "ZFunc", "ZWriteEnable", "AlphaBlendEnable", "CullMode" and
// "DiffuseMap".
std::vector<uint8_t> BuildGrEffect();
// One technique "Error" with one pass.
std::vector<uint8_t> BuildErrorEffect();
// One technique "Skybox" of three passes (pinned depth range, free, sprites) with "matView", "matProj",
// "DiffuseMap", "TexRemap", "SkyboxRemap" and "diff_modulation".
std::vector<uint8_t> BuildSkyboxEffect();
// One technique "Billboard" of one pass with "image", "position" and "color".
std::vector<uint8_t> BuildBillboardEffect();
// One technique "BBObject" of five passes with "DiffuseMap", "NormalMap", "DistanceModifier" and "PatchOffset".
std::vector<uint8_t> BuildBBObjectEffect();
// One technique "GenBB" of one pass with "TangentSpace", "Granny" and "GenerateNMap".
std::vector<uint8_t> BuildGenBBEffect();
// One technique "PreciseSelection" whose pass 0 enables the stencil test with reference 255 and blends
// additively (one, one).
std::vector<uint8_t> BuildPreciseSelectionEffect();
// One technique "Grass" of one pass with "DiffuseMap" (sampler 0), "GrassCoef", "WindPhase", "UnpackCoef",
// "ColorModifier" and "ShadowRangeSq".
std::vector<uint8_t> BuildGrassEffect();
// The built-in effect for a lower-case compile hint name; false for any other name.
bool FindBuiltinEffect(const std::string& hint, std::vector<uint8_t>& effect);

} // namespace QV
