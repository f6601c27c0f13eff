/*
 * Holds the shader parameters (transforms, floats and vectors) and derives the dependent ones
 * lazily. Setting a base value stores it and marks everything computed from it: a bit per
 * transform in m_transDirty and a flag per vector in m_vecDirty. GetTransform and GetVector
 * recompute a marked entry in place, clear its mark and return a pointer into the stored arrays,
 * so the pointed-to value stays current only until the next setter. SetCamera feeds view,
 * projection, eye position and clip distances in one call. Environment textures resolve through
 * registered lookups when set, otherwise through the global texture manager.
 */
#include "reShaderEnv.h"

#include "reCamera.h"
#include "reShader.h"
#include "reMathUtil.h"
#include "reTextureManager.h"

#include <cmath>
#include <cstring>

namespace QV
{

namespace
{

// Indexed by ShaderTransParam, so the order here has to follow that enum.
const char* const s_pchTransNames[STP_Count] = {
    "World",         "WorldIT",          "View",
    "ViewIT",        "Projection",       "WorldView",
    "ViewProjection", "WorldViewProjection", "LightView",
    "LightProjection", "LightWorldView",  "LightViewProjection",
    "LightWorldViewProjection", "LightWorldViewProjectionPersp", "LightViewProjectionPersp",
    "SpecEnvmapTransform"};
const char* const s_pchFloatNames[SFP_Count] = {"NearZ",          "FarZ",           "FogStart",
                                                "FogEnd",         "FogStart2",      "FogEnd2",
                                                "ShadowmapRange", "ShadowmapInvRes", "ShadowDarkness",
                                                "Time",           "ShadowBias",     "WindPower"};
const char* const s_pchVectorNames[SVP_Count] = {
    "SunDirWorld",    "SunDirCamera",  "SunBeamsDirWorld",  "SunBeamsDirCamera", "SunColor",
    "SunBackColor",   "SkyColor",      "SkyColorUnits",     "SunRealColor",      "SunRealBackColor",
    "FogColor",       "FogColor2",     "FogCoef",           "EyePosWorld",       "HeightFog",
    "PostProcBloom",  "PostProcBloomScene", "PostProcBloomColor", "PostProcSSAOParams", "DiffuseDesat",
    "SunDirModel",    "EyePosModel",   "EyeAt",             "DebugConst"};

// Process-wide and shared by every ShaderEnv; while null, the texture manager is used instead.
ShaderEnv::TextureIDLookup s_textureID = nullptr;
ShaderEnv::TexturePtrLookup s_texturePtr = nullptr;

// The direction times the 3×3 of m (rows).
D3DXVECTOR4 DirTimes(const D3DXVECTOR4& s, const D3DXMATRIX& m)
{
    return D3DXVECTOR4(s.x * m._11 + s.y * m._21 + s.z * m._31, s.x * m._12 + s.y * m._22 + s.z * m._32,
                       s.x * m._13 + s.y * m._23 + s.z * m._33, 0.0f);
}

// Approximates 1/sqrt(x) with a bit-level first guess refined by one Newton–Raphson step; x = 4
// gives about 0.5.
float FastInvSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

} // namespace

ShaderEnv::ShaderEnv()
{
    for (D3DXMATRIX& m : m_transforms)
        m = IdentityMatrix();
    for (float& f : m_floats)
        f = 0.0f;
    for (D3DXVECTOR4& v : m_vectors)
        v = D3DXVECTOR4(0, 0, 0, 0);
    // Every vector starts marked: derived vectors compute on first read, and stored ones just
    // return their zeros and clear the mark.
    std::memset(m_vecDirty, 1, sizeof(m_vecDirty));
    // Maps light clip space to shadow-map texture coordinates as u = 0.5x + 0.5 and v = −0.5y +
    // 0.5, so clip (−1, 1) lands on (0, 0) and (1, −1) on (1, 1).
    m_shadowAdjust = D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
}

ShaderEnv::~ShaderEnv()
{
    // Clears Shader's environment only when it is this one, leaving any other registered
    // environment in place.
    if (Shader::GetShaderEnvironment() == this)
        Shader::SetShaderEnvironment(nullptr);
}

void ShaderEnv::SetTextureLookups(TextureIDLookup byName, TexturePtrLookup byID)
{
    s_textureID = byName;
    s_texturePtr = byID;
}

// The index is unchecked: SetTransform checks it and SetCamera passes constants. The parameter's
// own mark is cleared and the transforms derived from it are marked; each hex mask is a set of 1
// << ShaderTransParam bits.
void ShaderEnv::MarkTransform(ShaderTransParam p, const D3DXMATRIX& m)
{
    m_transforms[p] = m;
    m_transDirty &= ~(1u << p);
    switch (p)
    {
    case STP_World:
        m_transDirty |= 0xB4A2;
        m_vecDirty[SVP_SunDirModel] = 1;
        m_vecDirty[SVP_EyePosModel] = 1;
        break;
    case STP_View:
        m_transDirty |= 0xE8;
        m_vecDirty[SVP_SunDirCamera] = 1;
        m_vecDirty[SVP_SunBeamsDirCamera] = 1;
        m_vecDirty[SVP_EyePosModel] = 1;
        break;
    case STP_Projection:
        m_transDirty |= 0xC0;
        break;
    case STP_LightView:
        m_transDirty |= 0x7C00;
        break;
    case STP_LightProjection:
        m_transDirty |= 0x7800;
        // A mirrored light projection turns the faces round.
        m_lightCulling = m._11 * m._22 - m._12 * m._21 < 1e-5f ? 3 : 2;
        break;
    default:
        break;
    }
}

void ShaderEnv::SetTransform(ShaderTransParam p, const D3DXMATRIX& m)
{
    if (p >= 0 && p < STP_Count)
        MarkTransform(p, m);
}

const D3DXMATRIX* ShaderEnv::GetTransform(ShaderTransParam p)
{
    if (p < 0 || p >= STP_Count)
        return nullptr;
    // Unmarked entries, including base transforms set directly, are returned as stored.
    if ((m_transDirty & (1u << p)) == 0)
        return &m_transforms[p];
    const D3DXMATRIX* t = m_transforms;
    // The result is written into the parameter's own slot, which is the cache that the returned
    // pointer refers to.
    D3DXMATRIX& out = m_transforms[p];
    switch (p)
    {
    case STP_WorldIT:
        FastOrthoTransformInverse(&out, &t[STP_World]);
        break;
    case STP_ViewIT:
        FastOrthoTransformInverse(&out, &t[STP_View]);
        break;
    case STP_WorldView:
        out = Mul(t[STP_World], t[STP_View]);
        break;
    case STP_ViewProjection:
        out = Mul(t[STP_View], t[STP_Projection]);
        break;
    case STP_WorldViewProjection:
        out = Mul(Mul(t[STP_World], t[STP_View]), t[STP_Projection]);
        break;
    case STP_LightWorldView:
        out = Mul(t[STP_World], t[STP_LightView]);
        break;
    case STP_LightViewProjection:
        out = Mul(t[STP_LightView], t[STP_LightProjection]);
        break;
    case STP_LightWorldViewProjection:
        out = Mul(Mul(t[STP_World], t[STP_LightView]), t[STP_LightProjection]);
        break;
    case STP_LightWorldViewProjectionPersp:
        out = Mul(Mul(Mul(t[STP_World], t[STP_LightView]), t[STP_LightProjection]), m_shadowAdjust);
        break;
    case STP_LightViewProjectionPersp:
        // Reuses the cached light view-projection, computing it first if it is marked.
        out = Mul(*GetTransform(STP_LightViewProjection), m_shadowAdjust);
        break;
    case STP_SpecEnvmapTransform:
    {
        // Rotates about the axis perpendicular to the sun direction and Z, by acos(−s.z); a sun at
        // (1, 0, 0) gives axis (0, 1, 0) and 90°. The sun direction has to be unit length, since
        // acos of a value beyond ±1 is NaN.
        const D3DXVECTOR4& s = m_vectors[SVP_SunDirWorld];
        const D3DXVECTOR3 axis(-s.y, s.x, 0.0f);
        D3DXMATRIX rotation;
        D3DXMatrixRotationAxis(&rotation, &axis, std::acos(-s.z));
        out = Mul(t[STP_World], rotation);
        break;
    }
    default:
        break; // a base transform: only the mark goes
    }
    m_transDirty &= ~(1u << p);
    return &out;
}

void ShaderEnv::SetFloat(ShaderFloatParam f, float value)
{
    if (f < 0 || f >= SFP_Count)
        return;
    m_floats[f] = value;
    // The four fog distances are contiguous in ShaderFloatParam, so one range test covers every
    // input of FogCoef.
    if (f >= SFP_FogStart && f <= SFP_FogEnd2)
        m_vecDirty[SVP_FogCoef] = 1;
}

void ShaderEnv::SetVector(ShaderVectorParam v, const D3DXVECTOR4& value)
{
    if (v < 0 || v >= SVP_Count)
        return;
    m_vectors[v] = value;
    // A direct set clears the mark, so even a derived vector keeps the given value until one of
    // its inputs marks it again.
    m_vecDirty[v] = 0;
    if (v == SVP_SunDirWorld)
    {
        m_vecDirty[SVP_SunDirModel] = 1;
        m_transDirty |= 1u << STP_SpecEnvmapTransform;
    }
}

void ShaderEnv::SetVector(ShaderVectorParam v, const D3DXVECTOR3& value)
{
    SetVector(v, D3DXVECTOR4(value.x, value.y, value.z, 1.0f));
}

void ShaderEnv::SetColor(ShaderVectorParam v, unsigned int argb)
{
    // Converts an ARGB word to (r, g, b, a) in 0..1; 0xFF804000 gives (0.502, 0.251, 0, 1).
    SetVector(v, D3DXVECTOR4(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                             float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f));
}

const D3DXVECTOR4* ShaderEnv::GetVector(ShaderVectorParam v)
{
    if (v < 0 || v >= SVP_Count)
        return nullptr;
    if (!m_vecDirty[v])
        return &m_vectors[v];
    D3DXVECTOR4& out = m_vectors[v];
    switch (v)
    {
    case SVP_SunDirCamera:
        out = DirTimes(m_vectors[SVP_SunDirWorld], m_transforms[STP_View]);
        break;
    case SVP_SunBeamsDirCamera:
        out = DirTimes(m_vectors[SVP_SunBeamsDirWorld], m_transforms[STP_View]);
        break;
    case SVP_FogCoef:
    {
        const float* f = m_floats;
        // Gives the linear fog factor as distance × x + y, with x = 1/(start − end) and y =
        // end/(end − start). Start 10 and end 110 give x = −0.01 and y = 1.1, so distance 10
        // yields 1 and distance 110 yields 0. The second pair does the same for the second fog
        // range.
        out = D3DXVECTOR4(1.0f / (f[SFP_FogStart] - f[SFP_FogEnd]), f[SFP_FogEnd] / (f[SFP_FogEnd] - f[SFP_FogStart]),
                          1.0f / (f[SFP_FogStart2] - f[SFP_FogEnd2]),
                          f[SFP_FogEnd2] / (f[SFP_FogEnd2] - f[SFP_FogStart2]));
        break;
    }
    case SVP_EyePosWorld:
    {
        const D3DXVECTOR3& p = m_frame.GetPos();
        out = D3DXVECTOR4(p.x, p.y, p.z, 1.0f);
        break;
    }
    case SVP_SunDirModel:
    {
        const D3DXVECTOR4& s = m_vectors[SVP_SunDirWorld];
        const D3DXMATRIX& w = m_transforms[STP_World];
        // Dots the sun direction with the rows of the world 3×3, which multiplies it by the
        // transpose, then normalises with FastInvSqrt and sets w to 1.
        const float ux = s.x * w._11 + s.y * w._12 + s.z * w._13;
        const float uy = s.x * w._21 + s.y * w._22 + s.z * w._23;
        const float uz = s.x * w._31 + s.y * w._32 + s.z * w._33;
        const float k = FastInvSqrt(ux * ux + uy * uy + uz * uz);
        out = D3DXVECTOR4(ux * k, uy * k, uz * k, 1.0f);
        break;
    }
    case SVP_EyePosModel:
    {
        // Goes through the getters so that a marked eye position or world inverse is brought up to
        // date first; the translation row is included because this is a point.
        const D3DXVECTOR4 p = *GetVector(SVP_EyePosWorld);
        const D3DXMATRIX& m = *GetTransform(STP_WorldIT);
        out = D3DXVECTOR4(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
                          p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43, 1.0f);
        break;
    }
    default:
        break; // stored vectors
    }
    m_vecDirty[v] = 0;
    return &out;
}

void ShaderEnv::GetVec3(ShaderVectorParam v, D3DXVECTOR3& out)
{
    // Leaves out unchanged for an out-of-range parameter.
    if (const D3DXVECTOR4* p = GetVector(v))
        out = D3DXVECTOR3(p->x, p->y, p->z);
}

void ShaderEnv::SetShadowmap(IDirect3DTexture9* texture, int size)
{
    m_shadowmap = texture;
    m_shadowmapSize = size;
    // Keeps the inverse-resolution float in step with the map: 2048 gives 1/2048, and size 0 gives
    // 0 instead of dividing.
    m_floats[SFP_ShadowmapInvRes] = size != 0 ? 1.0f / float(size) : 0.0f;
}

unsigned ShaderEnv::SetCubemap(const char* name)
{
    // A registered lookup takes priority, and with it a null name gives 0xFFFFFFFF without calling
    // it. The same id results when there is no lookup and no texture manager.
    if (s_textureID != nullptr)
        m_cubemap = name != nullptr ? s_textureID(name) : 0xFFFFFFFF;
    else
        m_cubemap = g_pTextureManager != nullptr ? g_pTextureManager->GetTextureID(name, TextureManager::ModeLoad)
                                                 : 0xFFFFFFFF;
    return m_cubemap;
}

IDirect3DBaseTexture9* ShaderEnv::GetEnvMap() const
{
    // Resolves the id by the same priority as SetCubemap, so it reaches the source that produced
    // the id as long as the lookups are not changed in between.
    if (s_texturePtr != nullptr)
        return s_texturePtr(m_cubemap);
    return g_pTextureManager != nullptr ? g_pTextureManager->GetTexturePtr(m_cubemap) : nullptr;
}

void ShaderEnv::SetCamera(const Camera& camera)
{
    m_frame = camera.m_Frame;
    MarkTransform(STP_View, camera.m_View);
    MarkTransform(STP_Projection, camera.m_Projection);
    const D3DXVECTOR3& pos = m_frame.GetPos();
    const D3DXVECTOR3& z = m_frame.GetAxisZ();
    // Eye position and eye-at come straight from the frame, with the frame's Z axis as eye-at, and
    // their marks are cleared so GetVector does not recompute them.
    m_vectors[SVP_EyePosWorld] = D3DXVECTOR4(pos.x, pos.y, pos.z, 1.0f);
    m_vectors[SVP_EyeAt] = D3DXVECTOR4(z.x, z.y, z.z, 1.0f);
    m_vecDirty[SVP_EyePosWorld] = 0;
    m_vecDirty[SVP_EyeAt] = 0;
    m_floats[SFP_NearZ] = camera.m_fNear;
    m_floats[SFP_FarZ] = camera.m_fFar;
}

const char* ShaderEnv::GetTransformName(ShaderTransParam p)
{
    // Out-of-range parameters give null instead of indexing past the table.
    return p >= 0 && p < STP_Count ? s_pchTransNames[p] : nullptr;
}

const char* ShaderEnv::GetFloatName(ShaderFloatParam f)
{
    return f >= 0 && f < SFP_Count ? s_pchFloatNames[f] : nullptr;
}

const char* ShaderEnv::GetVectorName(ShaderVectorParam v)
{
    return v >= 0 && v < SVP_Count ? s_pchVectorNames[v] : nullptr;
}

} // namespace QV
