/*
 * Holds the per-scene values that effects read by name, each kind in an array indexed by its own
 * enum: transforms, floats and vectors, plus the shadow map, the environment cube map and the
 * camera frame. Floats are stored and returned as set. Transforms and vectors are read through
 * non-const getters, since a read may first compute a derived value. Shader code resolves one
 * effect handle per enum value through the static name lookups, then copies values out of the
 * environment returned by GetShaderEnvironment.
 */
#pragma once

// The per-scene values every effect may read by name: transforms, scalars and vectors, the shadow map and the
// environment cube map. Derived values are computed on their first read after an input changed, so an
// environment is used by one thread at a time.

#include <d3d9.h>
#include <d3dx9math.h>

#include "reFrame.h"

#include <cstdint>

namespace QV
{

// Only a reference is taken by SetCamera, so a declaration is enough here.
class Camera;

// Values run from zero without gaps, and STP_Count stays last: it sizes m_transforms and the
// shader's handle array, and ResolveParams passes every index below it to GetTransformName.
enum ShaderTransParam : int
{
    STP_World,
    STP_WorldIT,
    STP_View,
    STP_ViewIT,
    STP_Projection,
    STP_WorldView,
    STP_ViewProjection,
    STP_WorldViewProjection,
    STP_LightView,
    STP_LightProjection,
    STP_LightWorldView,
    STP_LightViewProjection,
    STP_LightWorldViewProjection,
    STP_LightWorldViewProjectionPersp,
    STP_LightViewProjectionPersp,
    STP_SpecEnvmapTransform,
    STP_Count
};

// The same layout rule holds as for transforms: SFP_Count sizes m_floats and the handle array, and
// SetupSceneParams pushes every float below it whose handle resolved.
enum ShaderFloatParam : int
{
    SFP_NearZ,
    SFP_FarZ,
    SFP_FogStart,
    SFP_FogEnd,
    SFP_FogStart2,
    SFP_FogEnd2,
    SFP_ShadowmapRange,
    SFP_ShadowmapInvRes,
    SFP_ShadowDarkness,
    SFP_Time,
    SFP_ShadowBias,
    SFP_WindPower,
    SFP_Count
};

// SVP_Count sizes m_vectors and m_vecDirty. SetupParams reads model-space entries such as
// SVP_SunDirModel and SVP_EyePosModel only after it has set this object's World.
enum ShaderVectorParam : int
{
    SVP_SunDirWorld,
    SVP_SunDirCamera,
    SVP_SunBeamsDirWorld,
    SVP_SunBeamsDirCamera,
    SVP_SunColor,
    SVP_SunBackColor,
    SVP_SkyColor,
    SVP_SkyColorUnits,
    SVP_SunRealColor,
    SVP_SunRealBackColor,
    SVP_FogColor,
    SVP_FogColor2,
    SVP_FogCoef,
    SVP_EyePosWorld,
    SVP_HeightFog,
    SVP_PostProcBloom,
    SVP_PostProcBloomScene,
    SVP_PostProcBloomColor,
    SVP_PostProcSSAOParams,
    SVP_DiffuseDesat,
    SVP_SunDirModel,
    SVP_EyePosModel,
    SVP_EyeAt,
    SVP_DebugConst,
    SVP_Count
};

class ShaderEnv
{
  public:
    ShaderEnv();
    ShaderEnv(const ShaderEnv&) = default;
    ShaderEnv& operator=(const ShaderEnv&) = default;
    ~ShaderEnv(); // clears the global shader environment when it is this one

    // Non-const because this read may compute a derived transform.
    const D3DXMATRIX* GetTransform(ShaderTransParam p);
    void SetTransform(ShaderTransParam p, const D3DXMATRIX& m);
    // There is no range check, so f must be below SFP_Count.
    float GetFloat(ShaderFloatParam f) const { return m_floats[f]; }
    void SetFloat(ShaderFloatParam f, float value);
    const D3DXVECTOR4* GetVector(ShaderVectorParam v);
    void GetVec3(ShaderVectorParam v, D3DXVECTOR3& out);
    const D3DXVECTOR4* GetSunBeamsDirCamera() { return GetVector(SVP_SunBeamsDirCamera); }
    const D3DXVECTOR4* GetSunDirModel() { return GetVector(SVP_SunDirModel); }
    const D3DXVECTOR4* GetEyePosModel() { return GetVector(SVP_EyePosModel); }
    void SetVector(ShaderVectorParam v, const D3DXVECTOR4& value);
    void SetVector(ShaderVectorParam v, const D3DXVECTOR3& value);
    void SetColor(ShaderVectorParam v, unsigned int argb);

    void SetShadowmap(IDirect3DTexture9* texture, int size);
    IDirect3DTexture9* GetShadowmap() const { return m_shadowmap; }
    int GetShadowmapSize() const { return m_shadowmapSize; }
    unsigned SetCubemap(const char* name);
    unsigned GetCubemap() const { return m_cubemap; }
    IDirect3DBaseTexture9* GetEnvMap() const;
    uint32_t GetLightCulling() const { return m_lightCulling; }
    void SetCamera(const Camera& camera);
    const Frame& GetCameraFrame() const { return m_frame; }

    static const char* GetTransformName(ShaderTransParam p);
    static const char* GetFloatName(ShaderFloatParam f);
    static const char* GetVectorName(ShaderVectorParam v);

    // Lookups by name and by id in place of the texture manager's (null restores the texture manager).
    using TextureIDLookup = unsigned (*)(const char* name);
    using TexturePtrLookup = IDirect3DBaseTexture9* (*)(unsigned id);
    // Static, so the replacement applies to every environment at once.
    static void SetTextureLookups(TextureIDLookup byName, TexturePtrLookup byID);

  private:
    void MarkTransform(ShaderTransParam p, const D3DXMATRIX& m);

    D3DXMATRIX m_transforms[STP_Count];
    uint32_t m_transDirty = 0xFFFFFFFF;
    float m_floats[SFP_Count];
    D3DXVECTOR4 m_vectors[SVP_Count];
    uint8_t m_vecDirty[SVP_Count];
    IDirect3DTexture9* m_shadowmap = nullptr;
    int m_shadowmapSize = 0;
    unsigned m_cubemap = 0xFFFFFFFF;
    D3DXMATRIX m_shadowAdjust;
    uint32_t m_lightCulling = 1;
    Frame m_frame;
};

} // namespace QV
