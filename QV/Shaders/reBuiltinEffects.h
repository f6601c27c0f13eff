#pragma once

// The engine's own effects, built in code as compiled effect binaries (no effect compiler exists on this
// platform): the immediate-mode layer's "shaders/QV/gr.fx", the terrain's and its water's, the static
// meshes', the particles', the interface's, the linear depth's, the post effects and the generic error
// effect. The plain shader manager link serves them by their compile hint names.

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
// One technique "Minimap" of six passes (terrain, unused, objects, camera footprint, influence layer, objects
// target) with the float4s "sky_col", "sun_col", "height_fog", "sun_dir", "scale_rot", "trans", "mask_map",
// "inf_scale", "BuildObjsScale" and the textures "NormalMap", "Terrain" (sampler 0 of pass 0), "Objects"
// (sampler 0 of pass 2), "Mask", "InfMap" (sampler 0 of pass 4) and "InfPalette".
std::vector<uint8_t> BuildMinimapEffect();
// A small post-processing effect "shaders/QV/ppcopy.fx": one technique "PostProcess" of two passes "Copy"
// and "Tint" sampling "tex0", with the float4s "params", "data", "TexParams0".."TexParams3", "SunBeamsParams"
// and the textures "tex0".."tex3" and "noise_norm".
std::vector<uint8_t> BuildPostCopyEffect();
// The reflection's blur "shaders/QV/PostProcCommon.fx": as the copy effect, with the passes "down_4x",
// "vgauss" and "hgauss".
std::vector<uint8_t> BuildPostCommonEffect();
// The terrain's layers and baked patches "shaders/QV/terrain.fx": one technique "Terrain" of one pass sampling
// "DiffuseMap" (sampler 0), with the textures "SplatMap", "NormalMap", "GlossMap", "IsoMap", "AOMap", "EnvMap",
// "NoiseMap", the float4s "PatchInfo", "AngleInfo", "SplatCoef", "BakedData", "DebugInfo", "THeightFogCoef",
// "SplatRemap", "SpecularColor" and the float "InvWorldSize".
std::vector<uint8_t> BuildTerrainEffect();
// The terrain's bake "shaders/QV/TerrainBake.fx": one technique "TerrainBake" of two passes, "Base" sampling
// "DiffuseMap" (sampler 0) and "Layer" sampling "DiffuseMap" and "SplatMap" (samplers 0 and 1) blended by
// alpha, with the float4s "PatchMapping", "SplatMapping", "DiffTransX" and "DiffTransY".
std::vector<uint8_t> BuildTerrainBakeEffect();
// The static meshes' "shaders/qv/MeshShader.fx": one technique "Mesh" of one pass sampling "DiffuseMap"
// (sampler 0), with the material's textures and remaps and the shader environment's parameters.
std::vector<uint8_t> BuildMeshEffect();
// The particles' "shaders/QV/ParticleFC.fx" and "ParticleFN.fx": one technique "Particle" of one pass
// sampling "DiffuseMap" (sampler 0), with "DiffuseRemap", "NormalMap", "NormalRemap", "ColorModifier",
// "MaxParticleSize", "Softness" and the shader environment's parameters.
std::vector<uint8_t> BuildParticleEffect();
// The terrain's water "shaders/QV/water.fx": one technique "Water" of one pass sampling "GlobalBump", the bump
// image every water patch binds (sampler 0), with the water's textures and vectors and the shader
// environment's parameters.
std::vector<uint8_t> BuildWaterEffect();
// The interface's "shaders/QV/UIL.fx": the textures "tex", "tex2wrap", "tex2clamp", "tex_Y", "tex_Cr",
// "tex_Cb" and one technique "UIL" of four passes (quads clamped, quads wrapped, movie, movie blended); the
// quads' passes sample "tex" on sampler 0, the movies' "tex_Y".
std::vector<uint8_t> BuildUILEffect();
// The scene's linear depth "shaders/QV/lineardepth.fx": one technique "LinearDepth" of one pass sampling the
// depth texture "Tex" (sampler 0), with the matrix "ProjectionIT".
std::vector<uint8_t> BuildLinearDepthEffect();
// The built-in effect for a lower-case compile hint name; false for any other name.
bool FindBuiltinEffect(const std::string& hint, std::vector<uint8_t>& effect);

} // namespace QV
