/*
 * Resolves an effect's parameters by name and exact class and type, then copies values into the
 * effect from the global ShaderEnv, the object, its material and light lists. ResolveParams must
 * run after each load, because every setter returns early without the handles. A value is set only
 * where its handle resolved, so an effect that lacks a name is skipped. SetupSceneParams covers
 * per-scene values and SetupParams one object. Instanced drawing calls CollectInstancedParams once
 * per instance into one file-wide stream, then SetupInstancedParams uploads the batch and empties
 * the stream.
 */
#include "reShaderParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "reBounds.h"
#include "reEngine.h"
#include "reMaterial.h"
#include "reRenderObj.h"
#include "reShader.h"
#include "reShaderDef.h"
#include "reTextureInternal.h"
#include "reTextureManager.h"

namespace QV
{

namespace
{
// Upper bound for a shader's instance capacity and the length of every per-instance array in the
// stream; a 33rd collected instance is dropped.
constexpr int kMaxInstances = 32;
// At most four vector and four float variables per instance are kept; further ones of each type
// are skipped.
constexpr int kMaxInstVars = 4;

// Indexed by ShaderMaterialTexture, and kRemapNames by ShaderRemap, so each order must follow its
// enum.
const char* const kTextureNames[SMT_Count] = {"DiffuseMap", "NormalMap",  "GlossMap", "EnvMap",
                                              "ColorizationMap", "EnvMaskMap", "AOMap", "SIMap"};
const char* const kRemapNames[SRM_Count] = {"DiffuseRemap", "ColorizationRemap", "EnvMaskRemap", "NormalRemap",
                                            "AORemap",      "GlossRemap",        "SIRemap"};

// The single instancing stream: one instanced batch is collected and uploaded at a time.
struct InstVarRecord
{
    // Handle taken from the batch's first instance; every later instance only fills its own slot
    // of the arrays.
    D3DXHANDLE handle = nullptr;
    D3DXVECTOR4 vectors[kMaxInstances];
    float floats[kMaxInstances];
};
struct InstanceStream
{
    // Number of instances collected so far, which is also the slot the next one writes to.
    int count = 0;
    D3DXMATRIX world[kMaxInstances];
    InstVarRecord vectorVars[kMaxInstVars];
    InstVarRecord floatVars[kMaxInstVars];
    // Fixed by the first instance of a batch; later instances cannot raise them.
    int vectorCount = 0;
    int floatCount = 0;
};
// A single file-wide stream, so batches must be collected and uploaded one after another, never
// interleaved.
InstanceStream g_stream;

// Looked up on first need and then kept. While no texture manager exists the flags stay false and
// the lookup is tried again on later calls.
uint32_t g_marbleId = 0xFFFFFFFFu;
uint32_t g_waterBumpId = 0xFFFFFFFFu;
bool g_marbleLoaded = false, g_waterBumpLoaded = false;

// Returns the handle only when the name exists and its class and type match exactly. A mismatch is
// printed when the shader debug category is on and is then treated like a missing name, so the
// effect never receives that value.
D3DXHANDLE ResolveParam(ID3DXEffect* effect, const char* name, D3DXPARAMETER_CLASS cls,
                        D3DXPARAMETER_TYPE type)
{
    D3DXHANDLE h = effect->GetParameterByName(nullptr, name);
    if (h == nullptr)
        return nullptr;
    D3DXPARAMETER_DESC desc{};
    if (FAILED(effect->GetParameterDesc(h, &desc)))
        return nullptr;
    if (desc.Class != cls || desc.Type != type)
    {
        if (DbgCat_Shader.IsEnabled())
            DbgCat_Shader.Print("\tParameter: %s -- %d != %d || %d != %d\n", name, int(desc.Class), int(cls),
                                int(desc.Type), int(type));
        return nullptr;
    }
    return h;
}

// Composes the texture manager's remapping r with the material's (a, b, c, d): each offset is r's
// offset plus r's scale times the material's, and scales multiply. Without a manager, with an id
// of all ones, or without a remapping, r is (0, 0, 1, 1) and the material's values pass through.
// With r = (0.5, 0, 0.5, 1) and material (0.2, 0, 1, 1) the result is (0.6, 0, 0.5, 1).
D3DXVECTOR4 CombinedRemap(uint32_t id, const Material& m)
{
    static const float identity[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float* r = g_pTextureManager != nullptr && id != 0xFFFFFFFFu ? g_pTextureManager->GetRemapping(id)
                                                                        : nullptr;
    if (r == nullptr)
        r = identity;
    float a, b, c, d;
    m.GetTexRemap(a, b, c, d);
    return D3DXVECTOR4(r[0] + r[2] * a, r[1] + r[3] * b, r[2] * c, r[3] * d);
}

// Lengths up to 0.00001 give the zero vector instead of dividing by almost nothing.
D3DXVECTOR3 NormalisedOrZero(D3DXVECTOR3 v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0.00001f)
        return D3DXVECTOR3(v.x / len, v.y / len, v.z / len);
    return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}
} // namespace

IDirect3DBaseTexture9* GetLinearDepthTexture()
{
    return g_pRenderEngine != nullptr ? g_pRenderEngine->GetLinearDepthTexture() : nullptr;
}

void Shader::ResolveParams()
{
    // Keeps an earlier allocation but resets every handle to null, so a reload never keeps handles
    // from the old effect.
    if (!m_params)
        m_params = std::make_unique<ShaderParamHandles>();
    *m_params = ShaderParamHandles();
    ShaderParamHandles& p = *m_params;
    ID3DXEffect* fx = m_effect;

    // Without the InstancesSupported parameter the shader draws one instance at a time.
    m_instanceCapacity = 1;
    if (fx != nullptr)
    {
        if (D3DXHANDLE h = ResolveParam(fx, "InstancesSupported", D3DXPC_SCALAR, D3DXPT_INT))
        {
            INT v = 1;
            // Clamped to 1..32: 16 stays 16, 64 becomes 32, and 0 or 1 becomes 1.
            if (SUCCEEDED(fx->GetInt(h, &v)))
                m_instanceCapacity = v >= kMaxInstances ? kMaxInstances : v < 2 ? 1 : v;
        }
        if (D3DXHANDLE h = ResolveParam(fx, "ShaderPriority", D3DXPC_SCALAR, D3DXPT_INT))
        {
            INT v = 1;
            // Clamped to 0 or 1. When the parameter is missing or unreadable, m_priority keeps its
            // previous value.
            if (SUCCEEDED(fx->GetInt(h, &v)))
                m_priority = std::clamp(int(v), 0, 1);
        }
        // Each enum value is looked up by its ShaderEnv name. Transforms must be row-major float
        // matrices, floats float scalars and vectors float vectors, or the handle stays null.
        for (int i = 0; i < STP_Count; ++i)
            p.transforms[i] = ResolveParam(fx, ShaderEnv::GetTransformName(ShaderTransParam(i)),
                                           D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT);
        for (int i = 0; i < SFP_Count; ++i)
            p.floats[i] =
                ResolveParam(fx, ShaderEnv::GetFloatName(ShaderFloatParam(i)), D3DXPC_SCALAR, D3DXPT_FLOAT);
        for (int i = 0; i < SVP_Count; ++i)
            p.vectors[i] =
                ResolveParam(fx, ShaderEnv::GetVectorName(ShaderVectorParam(i)), D3DXPC_VECTOR, D3DXPT_FLOAT);
        for (int i = 0; i < SMT_Count; ++i)
            p.textures[i] = ResolveParam(fx, kTextureNames[i], D3DXPC_OBJECT, D3DXPT_TEXTURE);
        p.shadowMap = ResolveParam(fx, "ShadowMap", D3DXPC_OBJECT, D3DXPT_TEXTURE);
        p.linearDepthMap = ResolveParam(fx, "LinearDepthMap", D3DXPC_OBJECT, D3DXPT_TEXTURE);
        p.uniformScale = ResolveParam(fx, "UniformScale", D3DXPC_SCALAR, D3DXPT_FLOAT);
        for (int i = 0; i < SRM_Count; ++i)
            p.remaps[i] = ResolveParam(fx, kRemapNames[i], D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.instanceData = ResolveParam(fx, "InstanceData", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.skeleton = ResolveParam(fx, "Skeleton", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.unpackCoef = ResolveParam(fx, "UnpackCoef", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.lightPos = ResolveParam(fx, "LightPos", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.lightParams = ResolveParam(fx, "LightParams", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.lPos = ResolveParam(fx, "LPos", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.lColor = ResolveParam(fx, "LColor", D3DXPC_VECTOR, D3DXPT_FLOAT);
        p.lPar = ResolveParam(fx, "LPar", D3DXPC_VECTOR, D3DXPT_FLOAT);
    }

    // Chosen from the definition alone, even without an effect. The value is 0 when none of the
    // top eight geometry bits is set; otherwise it is 3, 5 or 4, by the first feature test that
    // matches.
    if ((m_def.geometry & 0xFF000000u) == 0)
        m_instanceVectors = 0;
    else if ((m_def.features & 0x30000000u) != 0)
        m_instanceVectors = 3;
    else if ((m_def.features & 0x20020u) != 0)
        m_instanceVectors = 5;
    else
        m_instanceVectors = 4;
}

void Shader::SetupSceneParams()
{
    // Does nothing before ResolveParams has run, or with no effect or no global environment.
    ShaderEnv* e = GetShaderEnvironment();
    if (!m_params || m_effect == nullptr || e == nullptr)
        return;
    const ShaderParamHandles& p = *m_params;
    ID3DXEffect* fx = m_effect;
    // Each read goes through the environment, which may compute a derived transform or vector at
    // this point.
    auto transform = [&](ShaderTransParam t) {
        if (p.transforms[t] != nullptr)
            fx->SetMatrix(p.transforms[t], e->GetTransform(t));
    };
    auto vector = [&](ShaderVectorParam v) {
        if (p.vectors[v] != nullptr)
            fx->SetVector(p.vectors[v], e->GetVector(v));
    };
    transform(STP_ViewProjection);
    transform(STP_LightViewProjection);
    for (ShaderVectorParam v : {SVP_SunDirWorld, SVP_SunDirCamera, SVP_SkyColor, SVP_SunRealColor,
                                SVP_SunRealBackColor, SVP_SunColor})
        vector(v);
    // Only effects with FogColor2 get the fog values from the environment unchanged; the others
    // get a per-object blend from SetupTwoSidedFog in SetupParams.
    if (p.vectors[SVP_FogColor2] != nullptr)
    {
        vector(SVP_FogColor);
        vector(SVP_FogColor2);
        vector(SVP_FogCoef);
    }
    if (p.shadowMap != nullptr)
        fx->SetTexture(p.shadowMap, e->GetShadowmap());
    if (p.linearDepthMap != nullptr)
        fx->SetTexture(p.linearDepthMap, GetLinearDepthTexture());
    if (p.textures[SMT_EnvMap] != nullptr)
        fx->SetTexture(p.textures[SMT_EnvMap], e->GetEnvMap());
    for (ShaderTransParam t : {STP_View, STP_ViewIT, STP_Projection, STP_LightView, STP_LightProjection,
                               STP_LightViewProjectionPersp, STP_SpecEnvmapTransform})
        transform(t);
    for (ShaderVectorParam v : {SVP_SkyColorUnits, SVP_EyePosWorld, SVP_SunBackColor, SVP_PostProcBloom,
                                SVP_PostProcBloomScene, SVP_PostProcBloomColor, SVP_PostProcSSAOParams,
                                SVP_DiffuseDesat})
        vector(v);
    // Every resolved float is pushed, with no per-name list as for vectors and transforms.
    for (int f = 0; f < SFP_Count; ++f)
        if (p.floats[f] != nullptr)
            fx->SetFloat(p.floats[f], e->GetFloat(ShaderFloatParam(f)));
}

void Shader::SetupParams(const D3DXMATRIX& world, float uniformScale, Material* material,
                         const InstanceShaderVar* vars, unsigned long count, unsigned flags, RenderMode mode)
{
    ShaderEnv* e = GetShaderEnvironment();
    if (!m_params || m_effect == nullptr || e == nullptr)
        return;
    const ShaderParamHandles& p = *m_params;
    ID3DXEffect* fx = m_effect;
    // Every value derived from World needs this object's, whether or not the effect reads World itself.
    bool usesWorld = p.vectors[SVP_SunDirModel] != nullptr || p.vectors[SVP_EyePosModel] != nullptr;
    for (ShaderTransParam t : {STP_World, STP_WorldIT, STP_WorldView, STP_WorldViewProjection, STP_LightWorldView,
                               STP_LightWorldViewProjection, STP_LightWorldViewProjectionPersp,
                               STP_SpecEnvmapTransform})
        usesWorld = usesWorld || p.transforms[t] != nullptr;
    // Without any World-derived parameter the environment keeps its previous World.
    if (usesWorld)
        e->SetTransform(STP_World, world);
    // Read only after World was set, so derived transforms such as WorldViewProjection belong to
    // this object.
    for (ShaderTransParam t : {STP_WorldViewProjection, STP_LightWorldViewProjection,
                               STP_LightWorldViewProjectionPersp, STP_World, STP_WorldIT, STP_WorldView,
                               STP_LightWorldView, STP_SpecEnvmapTransform})
        if (p.transforms[t] != nullptr)
            fx->SetMatrix(p.transforms[t], e->GetTransform(t));
    if (p.uniformScale != nullptr)
        fx->SetFloat(p.uniformScale, uniformScale);
    // The per-object fog blend applies only to effects with FogColor but no FogColor2, the reverse
    // of the case SetupSceneParams handles.
    if (p.vectors[SVP_FogColor] != nullptr && p.vectors[SVP_FogColor2] == nullptr)
        SetupTwoSidedFog(world);
    for (unsigned long i = 0; vars != nullptr && i < count; ++i)
    {
        const InstanceShaderVar& v = vars[i];
        const int m = int(mode);
        // Modes outside 0..3 select no handle, so every variable is skipped.
        D3DXHANDLE h = m >= 0 && m < 4 ? v.handles[m] : nullptr;
        if (h == nullptr || v.data == nullptr)
            continue;
        // Floats, vectors and matrices use the single-value call only when count is exactly 1, and
        // integers when it is below 2. Other counts go to the array call, which reads count
        // elements from data.
        const UINT n = UINT(v.count);
        switch (v.type)
        {
        case MtlVarFloat:
            if (n == 1)
                fx->SetFloat(h, *static_cast<const float*>(v.data));
            else
                fx->SetFloatArray(h, static_cast<const float*>(v.data), n);
            break;
        case MtlVarVector:
            if (n == 1)
                fx->SetVector(h, static_cast<const D3DXVECTOR4*>(v.data));
            else
                fx->SetVectorArray(h, static_cast<const D3DXVECTOR4*>(v.data), n);
            break;
        case MtlVarMatrix:
            if (n == 1)
                fx->SetMatrix(h, static_cast<const D3DXMATRIX*>(v.data));
            else
                fx->SetMatrixArray(h, static_cast<const D3DXMATRIX*>(v.data), n);
            break;
        case MtlVarInt:
            if (n < 2)
                fx->SetInt(h, *static_cast<const INT*>(v.data));
            else
                fx->SetIntArray(h, static_cast<const INT*>(v.data), n);
            break;
        default: break;
        }
    }
    // Index 0, because a non-instanced draw has a single instance.
    SetupNonInstancedParams(material, flags, 0);
    // Read after World was set above, so the model-space sun and eye vectors are this object's.
    for (ShaderVectorParam v : {SVP_SunDirModel, SVP_EyePosModel, SVP_EyeAt, SVP_DebugConst})
        if (p.vectors[v] != nullptr)
            fx->SetVector(p.vectors[v], e->GetVector(v));
}

void Shader::SetupNonInstancedParams(Material* material, unsigned flags, unsigned index)
{
    if (!m_params || m_effect == nullptr)
        return;
    const ShaderParamHandles& p = *m_params;
    ID3DXEffect* fx = m_effect;
    if (material != nullptr)
    {
        if (p.textures[SMT_DiffuseMap] != nullptr)
        {
            // Bit 0x40000 picks the marble texture only when the low two bits are clear; otherwise
            // those bits win. For flags 0x40001 neither special test matches, and the diffuse map
            // is the white texture.
            if ((flags & 0x40003u) == 0x40000u)
            {
                if (!g_marbleLoaded && g_pTextureManager != nullptr)
                {
                    g_marbleId = g_pTextureManager->GetTextureID("Textures/StatueMarble.tga", TextureManager::ModeLoad);
                    g_marbleLoaded = true;
                }
                fx->SetTexture(p.textures[SMT_DiffuseMap], TexturePtr(g_marbleId));
                if (p.remaps[SRM_Diffuse] != nullptr)
                {
                    // For the marble texture a fixed remap replaces the material's.
                    const D3DXVECTOR4 remap(0.0f, 0.0f, 8.0f, 8.0f);
                    fx->SetVector(p.remaps[SRM_Diffuse], &remap);
                }
            }
            else if ((flags & 0x80003u) == 0x80000u)
            {
                if (!g_waterBumpLoaded && g_pTextureManager != nullptr)
                {
                    g_waterBumpId = g_pTextureManager->GetTextureID("Textures/water/global-bump.norm.tga",
                                                                    TextureManager::ModeLoad);
                    g_waterBumpLoaded = true;
                }
                // No remap is set here, so the diffuse remap keeps whatever value the effect
                // already held.
                fx->SetTexture(p.textures[SMT_DiffuseMap], TexturePtr(g_waterBumpId));
            }
            else
            {
                uint32_t id = material->textures[MtlDiffuseMap];
                // Low bits 1, 2 and 3 replace the material's diffuse map with the white, red and
                // green textures; the remap is then combined for that replacement id.
                switch (flags & 3u)
                {
                case 1: id = GetWhiteTexture(); break;
                case 2: id = GetRedTexture(); break;
                case 3: id = GetGreenTexture(); break;
                default: break;
                }
                fx->SetTexture(p.textures[SMT_DiffuseMap], TexturePtr(id));
                if (p.remaps[SRM_Diffuse] != nullptr)
                {
                    const D3DXVECTOR4 remap = CombinedRemap(id, *material);
                    fx->SetVector(p.remaps[SRM_Diffuse], &remap);
                }
            }
        }
        // Each row binds one material slot to a texture handle and a remap handle; gloss reads the
        // material's MtlCMaskMap slot.
        const struct
        {
            ShaderMaterialTexture map;
            ShaderRemap remap;
            MaterialTexture slot;
        } pairs[] = {{SMT_NormalMap, SRM_Normal, MtlNormalMap},
                     {SMT_GlossMap, SRM_Gloss, MtlCMaskMap},
                     {SMT_ColorizationMap, SRM_Colorization, MtlColorizationMap},
                     {SMT_EnvMaskMap, SRM_EnvMask, MtlEnvMaskMap},
                     {SMT_AOMap, SRM_AO, MtlAmbientOcclusionMap},
                     {SMT_SIMap, SRM_SI, MtlSIMap}};
        for (const auto& pr : pairs)
        {
            // Rows whose texture the effect lacks are skipped, remap included.
            if (p.textures[pr.map] == nullptr)
                continue;
            const uint32_t id = material->textures[pr.slot];
            fx->SetTexture(p.textures[pr.map], TexturePtr(id));
            if (p.remaps[pr.remap] != nullptr)
            {
                const D3DXVECTOR4 remap = CombinedRemap(id, *material);
                fx->SetVector(p.remaps[pr.remap], &remap);
            }
        }
    }
    // Set even without a material: x carries the instance index, which is 0 on the non-instanced
    // path.
    if (p.instanceData != nullptr)
    {
        const D3DXVECTOR4 v(float(index), 0.0f, 0.0f, 0.0f);
        fx->SetVector(p.instanceData, &v);
    }
}

void Shader::CollectInstancedParams(const D3DXMATRIX& world, float uniformScale, const InstanceShaderVar* vars,
                                    unsigned long count, RenderMode mode)
{
    InstanceStream& s = g_stream;
    // A full stream drops the instance silently; only SetupInstancedParams empties it.
    if (s.count >= kMaxInstances)
        return;
    const int n = s.count;
    // World is stored only when the effect reads it. It is premultiplied by the uniform scale, so
    // the scale applies in object space first. Otherwise the slot keeps an older matrix.
    if (m_params && m_params->transforms[STP_World] != nullptr)
    {
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, uniformScale, uniformScale, uniformScale);
        D3DXMatrixMultiply(&s.world[n], &scale, &world);
    }
    int vi = 0, fi = 0;
    const int m = int(mode);
    for (unsigned long i = 0; vars != nullptr && i < count; ++i)
    {
        const InstanceShaderVar& v = vars[i];
        D3DXHANDLE h = m >= 0 && m < 4 ? v.instHandles[m] : nullptr;
        if (h == nullptr || v.data == nullptr)
            continue;
        // Vector and float variables fill slots in the order they appear; other types are not
        // instanced.
        if (v.type == MtlVarVector && vi < kMaxInstVars)
        {
            s.vectorVars[vi].vectors[n] = *static_cast<const D3DXVECTOR4*>(v.data);
            if (n == 0)
                s.vectorVars[vi].handle = h;
            ++vi;
        }
        else if (v.type == MtlVarFloat && fi < kMaxInstVars)
        {
            s.floatVars[fi].floats[n] = *static_cast<const float*>(v.data);
            if (n == 0)
                s.floatVars[fi].handle = h;
            ++fi;
        }
    }
    // Only the first instance fixes how many slots are uploaded. If it brings two vector variables
    // and a later instance three, the third value is stored but never uploaded.
    if (n == 0)
    {
        s.vectorCount = vi;
        s.floatCount = fi;
    }
    s.count = n + 1;
}

void Shader::SetupInstancedParams()
{
    InstanceStream& s = g_stream;
    if (m_effect != nullptr && m_params)
    {
        // Each array holds count entries, one per collected instance, and goes to the handle the
        // first instance recorded.
        if (m_params->transforms[STP_World] != nullptr)
            m_effect->SetMatrixArray(m_params->transforms[STP_World], s.world, UINT(s.count));
        for (int i = 0; i < s.vectorCount; ++i)
            m_effect->SetVectorArray(s.vectorVars[i].handle, s.vectorVars[i].vectors, UINT(s.count));
        for (int i = 0; i < s.floatCount; ++i)
            m_effect->SetFloatArray(s.floatVars[i].handle, s.floatVars[i].floats, UINT(s.count));
    }
    // Reset even when no effect was loaded, so the next batch always starts empty.
    s.count = 0;
    s.vectorCount = 0;
    s.floatCount = 0;
}

void Shader::SetupTwoSidedFog(const D3DXMATRIX& world)
{
    ShaderEnv* e = GetShaderEnvironment();
    if (!m_params || m_effect == nullptr || e == nullptr)
        return;
    const D3DXVECTOR4 c1 = *e->GetVector(SVP_FogColor);
    const D3DXVECTOR4 c2 = *e->GetVector(SVP_FogColor2);
    const D3DXVECTOR4 k = *e->GetVector(SVP_FogCoef);
    const D3DXVECTOR4 eye = *e->GetVector(SVP_EyePosWorld);
    const D3DXVECTOR4 sun = *e->GetVector(SVP_SunDirWorld);
    // Direction from the eye to the object, and the sun direction below it, both with z halved
    // before normalising, so height counts half in the facing test.
    const D3DXVECTOR3 d = NormalisedOrZero(
        D3DXVECTOR3(world._41 - eye.x, world._42 - eye.y, (world._43 - eye.z) * 0.5f));
    const D3DXVECTOR3 s = NormalisedOrZero(D3DXVECTOR3(sun.x, sun.y, sun.z * 0.5f));
    // t is 1 when the object lies opposite the sun direction (dot -1), 0.5 at right angles and 0
    // along it; the fourth power then gives 1, 0.0625 and 0. An object at the eye gives a zero
    // direction, dot 0, and so 0.0625.
    float t = std::clamp(0.5f - (d.x * s.x + d.y * s.y + d.z * s.z) * 0.5f, 0.0f, 1.0f);
    t = t * t * t * t;
    // t = 1 yields FogColor with coefficients (k.x, k.y); t = 0 yields FogColor2 with (k.z, k.w).
    const D3DXVECTOR4 colour(c2.x + (c1.x - c2.x) * t, c2.y + (c1.y - c2.y) * t, c2.z + (c1.z - c2.z) * t,
                             c2.w + (c1.w - c2.w) * t);
    const D3DXVECTOR4 coef(k.z + (k.x - k.z) * t, k.w + (k.y - k.w) * t, 0.0f, 0.0f);
    if (m_params->vectors[SVP_FogColor] != nullptr)
        m_effect->SetVector(m_params->vectors[SVP_FogColor], &colour);
    if (m_params->vectors[SVP_FogCoef] != nullptr)
        m_effect->SetVector(m_params->vectors[SVP_FogCoef], &coef);
}

void Shader::SetupSkeleton(const Mat3x4* bones, int count)
{
    // Each bone is uploaded as three consecutive float4 rows, so 10 bones send 30 vectors.
    if (m_params && m_effect != nullptr && m_params->skeleton != nullptr && bones != nullptr && count > 0)
        m_effect->SetVectorArray(m_params->skeleton, reinterpret_cast<const D3DXVECTOR4*>(bones), UINT(count) * 3);
}

void Shader::SetupUnpackCoef(const float* values)
{
    // values must hold at least four floats.
    if (m_params && m_effect != nullptr && m_params->unpackCoef != nullptr && values != nullptr)
    {
        const D3DXVECTOR4 v(values[0], values[1], values[2], values[3]);
        m_effect->SetVector(m_params->unpackCoef, &v);
    }
}

void Shader::SetupLights(const D3DXVECTOR4* positions, const D3DXVECTOR4* colours, unsigned count)
{
    if (!m_params || m_effect == nullptr)
        return;
    // At most eight lights are sent; further ones are ignored.
    const unsigned n = std::min(count, 8u);
    const ShaderParamHandles& p = *m_params;
    // First layout: one position entry and one colour entry per light.
    if (p.lightPos != nullptr && p.lightParams != nullptr)
    {
        m_effect->SetVectorArray(p.lightPos, positions, n);
        m_effect->SetVectorArray(p.lightParams, colours, n);
    }
    // Second layout: positions are transposed into groups of four lights, one component per row.
    if (p.lPos != nullptr && p.lColor != nullptr && p.lPar != nullptr)
    {
        float lpos[6][4] = {};
        float lpar[4][4] = {};
        for (unsigned i = 0; i < n; ++i)
        {
            // Light 5 is group 1, lane 1. Its x, y and z go to rows 3, 4 and 5 of lpos, its colour
            // w to row 2 of lpar and its position w to row 3.
            const unsigned group = i / 4, lane = i % 4;
            lpos[group * 3 + 0][lane] = positions[i].x;
            lpos[group * 3 + 1][lane] = positions[i].y;
            lpos[group * 3 + 2][lane] = positions[i].z;
            lpar[group * 2 + 0][lane] = colours[i].w;
            lpar[group * 2 + 1][lane] = positions[i].w;
        }
        // Three rows per group of four lights here, and two for lpar; lanes with no light stay
        // zero.
        m_effect->SetVectorArray(p.lPos, reinterpret_cast<const D3DXVECTOR4*>(lpos), n <= 4 ? 3 : 6);
        m_effect->SetVectorArray(p.lColor, colours, n);
        m_effect->SetVectorArray(p.lPar, reinterpret_cast<const D3DXVECTOR4*>(lpar), n <= 4 ? 2 : 4);
    }
}

} // namespace QV
