/*
 * Fills the fixed-function vertex key from the bound declaration and the device's current render,
 * light and texture-stage states. Every value is read through the device's getters and reduced, so
 * that equal states give equal keys. Fields not set here keep their defaults.
 */
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"

#include <algorithm>

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

namespace
{
DWORD RenderState(const TvnDirect3DDevice& device, DWORD state)
{
    // The getter's result is not checked; the value starts at 0.
    DWORD value = 0;
    device.GetRenderState(state, &value);
    return value;
}
} // namespace

TvnFixedFunctionVertexState TvnFixedFunctionVertexState::FromDevice(const TvnDirect3DDevice& device,
                                                                    const TvnDirect3DVertexDeclaration* declaration,
                                                                    bool programmableVertexShader)
{
    TvnFixedFunctionVertexState state;
    // Without a declaration these fields keep their defaults, so the vertices count as not
    // pre-transformed.
    if (declaration != nullptr)
    {
        state.declarationHash = declaration->mHash;
        state.color0Element = declaration->mColor0Element;
        state.color1Element = declaration->mColor1Element;
        state.preTransformed = declaration->mPreTransformed ? 1 : 0;
        state.hasNormal = declaration->mHasNormal ? 1 : 0;
    }
    // preTransformed must be filled before this line. Pre-transformed vertices or a programmable
    // vertex shader turn lighting off, whatever D3DRS_LIGHTING says.
    state.lighting =
        RenderState(device, D3DRS_LIGHTING) != 0 && !programmableVertexShader && state.preTransformed == 0 ? 1 : 0;
    state.normalizeNormals = RenderState(device, D3DRS_NORMALIZENORMALS) != 0 ? 1 : 0;
    state.flatShading = RenderState(device, D3DRS_SHADEMODE) == D3DSHADE_FLAT ? 1 : 0;
    // Only lights below both the key's capacity and the device's MaxActiveLights are read. A
    // disabled light, or one whose getter fails, keeps type 0.
    const unsigned lights = std::min<unsigned>(kLights, device.GetCaps().MaxActiveLights);
    for (unsigned i = 0; i < lights; ++i)
    {
        BOOL enabled = FALSE;
        TvnLight light{};
        if (device.GetLightEnable(i, &enabled) >= 0 && enabled && device.GetLight(i, &light) >= 0)
            state.lightTypes[i] = uint32_t(light.Type);
    }
    // With D3DRS_COLORVERTEX off, the four material sources stay 0.
    if (RenderState(device, D3DRS_COLORVERTEX) != 0)
    {
        state.diffuseSource = RenderState(device, D3DRS_DIFFUSEMATERIALSOURCE);
        state.specularSource = RenderState(device, D3DRS_SPECULARMATERIALSOURCE);
        state.ambientSource = RenderState(device, D3DRS_AMBIENTMATERIALSOURCE);
        state.emissiveSource = RenderState(device, D3DRS_EMISSIVEMATERIALSOURCE);
    }
    state.fogSource = TvnComputeFogModes(RenderState(device, D3DRS_FOGENABLE), RenderState(device, D3DRS_FOGTABLEMODE),
                                         RenderState(device, D3DRS_FOGVERTEXMODE),
                                         RenderState(device, D3DRS_RANGEFOGENABLE))
                          .vertex;
    // Bits 0 to 5 cover the six user clip planes.
    state.clipPlaneMask = uint8_t(RenderState(device, D3DRS_CLIPPLANEENABLE) & 0x3F);
    const DWORD blend = RenderState(device, D3DRS_VERTEXBLEND);
    // Values 0 to 3 are kept; any larger D3DRS_VERTEXBLEND value gives 0.
    state.blendWeightCount = uint8_t(blend <= 3 ? blend : 0);
    for (unsigned i = 0; i < kStages; ++i)
    {
        DWORD index = 0;
        DWORD flags = 0;
        device.GetTextureStageState(i, D3DTSS_TEXCOORDINDEX, &index);
        device.GetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
        state.texCoordIndex[i] = index;
        // Masking out D3DTTFF_PROJECTED leaves the coordinate count.
        state.textureTransformCount[i] = flags & ~DWORD(D3DTTFF_PROJECTED);
    }
    return state;
}
