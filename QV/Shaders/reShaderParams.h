#pragma once

// The parameter handles a shader resolves once per load (null where the effect lacks the name).

#include <d3dx9effect.h>

#include "reShaderEnv.h"

namespace QV
{

enum ShaderMaterialTexture : int
{
    SMT_DiffuseMap,
    SMT_NormalMap,
    SMT_GlossMap,
    SMT_EnvMap,
    SMT_ColorizationMap,
    SMT_EnvMaskMap,
    SMT_AOMap,
    SMT_SIMap,
    SMT_Count
};

enum ShaderRemap : int
{
    SRM_Diffuse,
    SRM_Colorization,
    SRM_EnvMask,
    SRM_Normal,
    SRM_AO,
    SRM_Gloss,
    SRM_SI,
    SRM_Count
};

struct ShaderParamHandles
{
    D3DXHANDLE transforms[STP_Count] = {};
    D3DXHANDLE floats[SFP_Count] = {};
    D3DXHANDLE vectors[SVP_Count] = {};
    D3DXHANDLE textures[SMT_Count] = {};
    D3DXHANDLE shadowMap = nullptr;
    D3DXHANDLE linearDepthMap = nullptr;
    D3DXHANDLE uniformScale = nullptr;
    D3DXHANDLE remaps[SRM_Count] = {};
    D3DXHANDLE instanceData = nullptr;
    D3DXHANDLE skeleton = nullptr;
    D3DXHANDLE unpackCoef = nullptr;
    D3DXHANDLE lightPos = nullptr;
    D3DXHANDLE lightParams = nullptr;
    D3DXHANDLE lPos = nullptr;
    D3DXHANDLE lColor = nullptr;
    D3DXHANDLE lPar = nullptr;
};

// The render engine's linear-depth texture, bound as "LinearDepthMap"; null without an engine or before the
// engine made it.
IDirect3DBaseTexture9* GetLinearDepthTexture();

} // namespace QV
