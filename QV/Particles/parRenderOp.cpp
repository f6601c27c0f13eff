/*
 * Turns a particle system's particles into draw operations, one per rop index and orientation
 * kind. Init reads the matching emitter behaviors and picks textures, blending, softness and a
 * shader variant. Each frame, RebuildGeometry measures a box around the selected particles and
 * writes four quantised vertices per particle into the shared staging array, at the offset of a
 * dynamic vertex-buffer allocation. SetBuildParams records the world matrix and flags, and
 * AdvanceParams then copies these build-side fields into the render-side copies. SetupShaderParams
 * and the geometry getters read only those render-side copies, so AdvanceParams must run before a
 * frame draws.
 */
#include "parRenderOp.h"

#include "parBehavior.h"
#include "parManager.h"
#include "parRenderer.h"
#include "parSystem.h"
#include "reDynVBStack.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShaderParams.h"
#include "reMathUtil.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"
#include "reEngine.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekSceneParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV
{

namespace
{
// An id of -1 means no texture: an empty name or no texture manager gives it, and setTexture below
// skips any id below zero.
int TextureIdOf(const std::string& name)
{
    if (name.empty() || g_pTextureManager == nullptr)
        return -1;
    return int(g_pTextureManager->GetTextureID(name.c_str(), TextureManager::ModeLoad));
}

// Only emitter behaviors give shader info. Null or any other type gives null, so CanPackEmitters
// rejects them and WriteVertices keeps a 1x1 frame grid for them.
const Particles::ShaderInfo* InfoOf(const Particles::Behavior* b)
{
    return b != nullptr && b->GetType() == Particles::Behavior::TypeEmitter ? b->GetShaderInfo() : nullptr;
}

// A particle belongs to an operation when its rop matches and having any orientation flag matches
// `oriented`. One rop index can therefore be split into a billboard operation and an oriented
// operation.
bool Selected(const Particles::Particle& p, int rop, bool oriented)
{
    return p.rop == rop && ((p.orientFlags != 0) == oriented);
}

// v rotated about the unit axis by the angle (radians).
D3DXVECTOR3 RotateAbout(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    // This is Rodrigues' rotation: at angle 0, c = 1 and s = 0, so the result is v unchanged.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return v * c + Particles::Cross(axis, v) * s + axis * (Particles::Dot(axis, v) * (1.0f - c));
}

D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out;
    // A singular matrix, such as one with zero scale, yields identity, so box transforms and
    // camera axes stay finite.
    if (D3DXMatrixInverse(&out, nullptr, &m) == nullptr)
        Particles::SetIdentity(out);
    return out;
}
} // namespace

ParticleSunLight GetParticleSunLight(const ZEK::SceneParams& params, int sceneTime)
{
    // The colour keys are read as linear when the UseLinearColor setting is non-zero.
    const bool linear = int(RenderConfig::UseLinearColor) != 0;
    YOK::CCriticalSectionGuard lock(params.GetLock());
    ParticleSunLight light;
    // The sun width and height keys are divided by 1000 before they go to SetSunDirection, so a
    // key of 500 becomes 0.5.
    light.direction = SetSunDirection(float(params.m_sunWidth.Get(sceneTime)) / 1000.0f,
                                      float(params.m_sunHeight.Get(sceneTime)) / 1000.0f);
    light.sun = Rgba(params.m_sunColor.Get(sceneTime, linear));
    light.sky = Rgba(params.m_skyColor.Get(sceneTime, linear));
    return light;
}

// Two emitters can pack only if they have compatible shader info and the same diffuse texture id,
// and either both lack a normal map or both resolve to the same normal-map id. Two empty diffuse
// names both give -1 and so count as equal.
bool CanPackEmitters(const Particles::Behavior* a, const Particles::Behavior* b)
{
    const Particles::ShaderInfo* sa = InfoOf(a);
    const Particles::ShaderInfo* sb = InfoOf(b);
    if (sa == nullptr || sb == nullptr || !sa->CanUseSingleDip(*sb))
        return false;
    if (TextureIdOf(sa->texture) != TextureIdOf(sb->texture))
        return false;
    if (sa->normalMap.empty() != sb->normalMap.empty())
        return false;
    return sa->normalMap.empty() || TextureIdOf(sa->normalMap) == TextureIdOf(sb->normalMap);
}

ParRenderObj::ParRenderOp::~ParRenderOp()
{
    ReleaseRange();
}

void ParRenderObj::ParRenderOp::ReleaseRange()
{
    m_vb.Free();
}

void ParRenderObj::ParRenderOp::Init(ParRenderObj* owner, Particles::IRenderObj& system, int ropIndex, bool oriented)
{
    m_pOwner = owner;
    m_ropIndex = ropIndex;
    // There is one slot per behavior index, and a negative count is clamped to zero. Slots for
    // behaviors of other rops stay -1.
    m_textureIds.assign(size_t(std::max(system.GetNumBehaviors(), 0)), -1);
    m_textureId = -1;
    m_normalMapId = -1;
    m_hasNormalMap = false;
    m_pInfo = nullptr;
    for (int i = 0; i < system.GetNumBehaviors(); ++i)
    {
        const Particles::Behavior* b = system.GetBehavior(i);
        const Particles::ShaderInfo* info = b != nullptr ? b->GetShaderInfo() : nullptr;
        if (info == nullptr || b->GetRopIndex() != ropIndex)
            continue;
        const int id = TextureIdOf(info->texture);
        m_textureIds[size_t(i)] = id;
        // Texture and normal map are taken only while m_textureId is still -1. The settings below
        // are overwritten on every match, so they come from the last matching behavior.
        if (m_textureId == -1)
        {
            m_textureId = id;
            if (!info->normalMap.empty())
            {
                m_normalMapId = TextureIdOf(info->normalMap);
                m_hasNormalMap = true;
            }
        }
        m_global = info->global;
        // For example, a drawOrder of 2 gives a bias of 0.5.
        m_drawOrderBias = float(info->drawOrder) * 0.25f;
        m_depthWrite = info->depthWrite;
        m_alphaRef = unsigned(info->alphaTestValue);
        // A softness of 4 gives 25. Values below 1 give 0, and that keeps m_soft false.
        m_softness = info->softness >= 1 ? 100.0f / float(info->softness) : 0.0f;
        m_pInfo = info;
    }
    m_oriented = oriented;
    // Soft mode needs three things: a depth texture on render target 0, the SoftParticles setting,
    // and a positive softness. SetBuildParams checks this again every frame.
    m_soft = RenderDevice::GetRenderTargetDepthTexture(0) != nullptr && int(RenderConfig::SoftParticles) != 0 &&
             m_softness > 0.0f;
    const int blend = m_pInfo != nullptr ? m_pInfo->blendMode : 0;
    // Mode 1 blends additively with black fog, so fog adds no light. Mode 2 uses one / inverse
    // source alpha. Mode 3 uses inverse destination colour / destination colour. Any other value,
    // including no shader info, gives ordinary alpha blending.
    switch (blend)
    {
    case 1:
        m_srcBlend = D3DBLEND_SRCALPHA;
        m_destBlend = D3DBLEND_ONE;
        m_blackFog = true;
        break;
    case 2:
        m_srcBlend = D3DBLEND_ONE;
        m_destBlend = D3DBLEND_INVSRCALPHA;
        m_blackFog = false;
        break;
    case 3:
        m_srcBlend = D3DBLEND_INVDESTCOLOR;
        m_destBlend = D3DBLEND_DESTCOLOR;
        m_blackFog = true;
        break;
    default:
        m_srcBlend = D3DBLEND_SRCALPHA;
        m_destBlend = D3DBLEND_INVSRCALPHA;
        m_blackFog = false;
        break;
    }
    // Only billboard operations take the fixed direction. SetupShaderParams reads it only when the
    // operation is not oriented.
    if (!oriented && m_pInfo != nullptr)
    {
        m_fixedDirection = m_pInfo->fixedDirection;
        m_direction = m_pInfo->direction;
    }
    // The shader is chosen by the variant bits, so any change to the inputs of GetShaderVariant
    // must re-run this selection, as SetBuildParams does for softness.
    SetRopShader(RenderMode(0), GetParticleBuffers().shaders.Get(GetShaderVariant()), nullptr);
}

int ParRenderObj::ParRenderOp::GetShaderVariant() const
{
    // The variant is a bit mask from 0 to 31. For example, an oriented operation with a normal map
    // and soft mode gives 1 + 2 + 8 = 11.
    const bool viewOpacity = m_pInfo != nullptr && m_pInfo->viewDependentOpacity;
    const bool additive = m_pInfo != nullptr && m_pInfo->blendMode == 1;
    return (m_oriented ? 1 : 0) + (m_hasNormalMap ? 2 : 0) + (viewOpacity ? 4 : 0) + (m_soft ? 8 : 0) +
           (additive ? 16 : 0);
}

// Returns false with an empty box and a zero count when no particle is selected. Otherwise the
// build centre and half-extent are stored in particle space; WriteVertices quantises against them.
bool ParRenderObj::ParRenderOp::Measure(const Particles::IRenderObj& system, const D3DXMATRIX& world)
{
    m_box = AABB{};
    m_particleCount = 0;
    const float inf = std::numeric_limits<float>::max();
    D3DXVECTOR3 lo(inf, inf, inf);
    D3DXVECTOR3 hi(-inf, -inf, -inf);
    float largest = 0.0f;
    int count = 0;
    for (const Particles::Particle& p : system.GetParticleVector())
    {
        if (!Selected(p, m_ropIndex, m_oriented))
            continue;
        lo = D3DXVECTOR3(std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z));
        hi = D3DXVECTOR3(std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z));
        largest = std::max({largest, p.sizeX, p.sizeY});
        ++count;
    }
    if (count == 0)
        return false;
    m_particleCount = count;
    m_largestBuild = largest;
    // The box is padded by three quarters of the largest size. For example, x positions in [0, 10]
    // with a largest size of 2 give the box [-1.5, 11.5], centre 5 and half-extent 6.5.
    const float margin = 0.75f * largest;
    m_box.min = lo - D3DXVECTOR3(margin, margin, margin);
    m_box.max = hi + D3DXVECTOR3(margin, margin, margin);
    m_centreBuild = (m_box.min + m_box.max) * 0.5f;
    m_halfBuild = m_box.max - m_centreBuild;
    // Global systems hold particles in world space, so only the reported box is mapped back into
    // model space. The build centre and half-extent stay in world space.
    if (m_global)
        m_box *= Inverse(world);
    return true;
}

// Writes at most `capacity` quads, four vertices each at out + 4 * written, and returns how many
// it wrote. When `order` is given it is read for all n entries, and indices outside the particle
// vector are skipped.
int ParRenderObj::ParRenderOp::WriteVertices(const Particles::IRenderObj& system, const D3DXMATRIX& world,
                                             const PartSort* order, ParVertex* out, int capacity) const
{
    const std::vector<Particles::Particle>& particles = system.GetParticleVector();
    const float shrink = float(int(ParticleTexCoordsShrink)) / 1000.0f;
    const float L = m_largestBuild;
    const D3DXVECTOR3& c = m_centreBuild;
    const D3DXVECTOR3& h = m_halfBuild;

    // The camera's look and up axes from the older particle view matrix.
    const D3DXMATRIX& view = Particles::GetParticleViewMatrix(true);
    D3DXVECTOR3 look(view._13, view._23, view._33);
    D3DXVECTOR3 up(view._12, view._22, view._32);
    // For local systems the camera axes are brought into particle space. Degenerate results fall
    // back to +z for look and +y for up.
    if (!m_global)
    {
        const D3DXMATRIX inv = Inverse(world);
        look = Particles::NormalizeOr(Particles::Transform3x3(look, inv), D3DXVECTOR3(0, 0, 1));
        up = Particles::NormalizeOr(Particles::Transform3x3(up, inv), D3DXVECTOR3(0, 1, 0));
    }

    // Per-emitter frame grids, looked up once.
    std::vector<std::pair<int, int>> grids(size_t(std::max(system.GetNumBehaviors(), 0)), {1, 1});
    // Grids default to 1x1, and frame counts below 1 are clamped to 1, so FrameCoords never gets a
    // zero grid.
    for (size_t i = 0; i < grids.size(); ++i)
        if (const Particles::ShaderInfo* info = InfoOf(system.GetBehavior(int(i))))
            grids[i] = {std::max(info->framesX, 1), std::max(info->framesY, 1)};

    int written = 0;
    const size_t n = particles.size();
    for (size_t k = 0; k < n && written < capacity; ++k)
    {
        const size_t index = order != nullptr ? size_t(order[k].index) : k;
        if (index >= n)
            continue;
        const Particles::Particle& p = particles[index];
        if (!Selected(p, m_ropIndex, m_oriented))
            continue;
        const std::pair<int, int> grid =
            p.emitter >= 0 && size_t(p.emitter) < grids.size() ? grids[size_t(p.emitter)] : std::pair<int, int>{1, 1};
        // The shrink setting is in thousandths, so a setting of 5 pulls the texture coordinates
        // inward by 0.005.
        const ParCodes::FrameUV uv = ParCodes::FrameCoords(p.frameX, p.frameY, grid.first, grid.second, shrink);
        ParVertex* v = out + 4 * written;
        // For a billboard, all four corners get the same quantised centre. The corner offset
        // exists only as the ±126 signs folded into the size codes, relative to the largest size
        // L, and the rotation travels as an angle byte.
        if (!m_oriented)
        {
            static const float s[4][2] = {{-126, -126}, {126, -126}, {126, 126}, {-126, 126}};
            const uint8_t us[4] = {uv.umin, uv.umax, uv.umax, uv.umin};
            const uint8_t vs[4] = {uv.vmax, uv.vmax, uv.vmin, uv.vmin};
            const uint8_t angle = ParCodes::AngleByte(p.angle);
            for (int corner = 0; corner < 4; ++corner)
            {
                v[corner].pos[0] = ParCodes::Quantise(p.position.x, c.x, h.x);
                v[corner].pos[1] = ParCodes::Quantise(p.position.y, c.y, h.y);
                v[corner].pos[2] = ParCodes::Quantise(p.position.z, c.z, h.z);
                v[corner].pos[3] = int16_t(ParCodes::SizeCode(p.sizeX, s[corner][0], L));
                v[corner].color = p.color;
                v[corner].tex[0] = us[corner];
                v[corner].tex[1] = vs[corner];
                v[corner].tex[2] = angle;
                v[corner].tex[3] = ParCodes::SizeCode(p.sizeY, s[corner][1], L);
            }
        }
        else
        {
            // r and d are the quad's two edge vectors.
            D3DXVECTOR3 r(0, 0, 0);
            D3DXVECTOR3 d(0, 0, 0);
            const D3DXVECTOR3 zero(0, 0, 0);
            // With flag 2, d follows the velocity, or is zero when the speed is below 1e-5. With
            // flag 1 as well, r is perpendicular to d and the normal. Otherwise r is perpendicular
            // to d and the look axis, falling back to up when d lies within 0.001 of parallel to
            // look.
            if ((p.orientFlags & 2) != 0)
            {
                d = Particles::Length(p.velocity) > 1e-5f ? Particles::NormalizeOr(p.velocity, zero) : zero;
                if ((p.orientFlags & 1) != 0)
                {
                    const D3DXVECTOR3 x = Particles::Cross(d, p.normal);
                    r = Particles::Length(x) > 1e-5f ? Particles::NormalizeOr(x, zero) : zero;
                }
                else if (1.0f - std::fabs(Particles::Dot(d, look)) > 0.001f)
                    r = Particles::NormalizeOr(Particles::Cross(d, look), up);
                else
                    r = up;
            }
            else
            {
                // Without flag 2, the quad lies in the plane of the normal. The tangent is
                // perpendicular to the normal in the xy plane, or the x axis when the normal is
                // within 0.01 of ±z. Both edges are then spun about the normal by the particle
                // angle.
                const D3DXVECTOR3 nrm = Particles::NormalizeOr(p.normal, D3DXVECTOR3(0, 0, 1));
                const D3DXVECTOR3 t = std::fabs(std::fabs(nrm.z) - 1.0f) > 0.01f
                                          ? Particles::NormalizeOr(D3DXVECTOR3(-nrm.y, nrm.x, 0), D3DXVECTOR3(1, 0, 0))
                                          : D3DXVECTOR3(1, 0, 0);
                // This converts degrees to radians, so 90 becomes about 1.5708.
                const float angle = p.angle * 0.017453292519943295f;
                r = RotateAbout(t, nrm, angle);
                d = RotateAbout(Particles::Cross(nrm, t), nrm, angle);
            }
            // Both edges scale by sizeX alone, so oriented quads are square. c0 offsets the quad
            // so the particle position is its centre.
            r *= p.sizeX;
            d *= p.sizeX;
            const D3DXVECTOR3 c0 = p.position - (r + d) * 0.5f;
            const D3DXVECTOR3 corners[4] = {c0, c0 + r, c0 + r + d, c0 + d};
            const uint8_t us[4] = {uv.umax, uv.umin, uv.umin, uv.umax};
            const uint8_t vs[4] = {uv.vmax, uv.vmax, uv.vmin, uv.vmin};
            for (int corner = 0; corner < 4; ++corner)
            {
                v[corner].pos[0] = ParCodes::Quantise(corners[corner].x, c.x, h.x);
                v[corner].pos[1] = ParCodes::Quantise(corners[corner].y, c.y, h.y);
                v[corner].pos[2] = ParCodes::Quantise(corners[corner].z, c.z, h.z);
                // The three normal components travel in pos[3], tex[2] and tex[3] instead of a
                // size code.
                v[corner].pos[3] = int16_t(ParCodes::NormalCode(p.normal.z));
                v[corner].color = p.color;
                v[corner].tex[0] = us[corner];
                v[corner].tex[1] = vs[corner];
                v[corner].tex[2] = ParCodes::NormalCode(p.normal.x);
                v[corner].tex[3] = ParCodes::NormalCode(p.normal.y);
            }
        }
        ++written;
    }
    return written;
}

// Leaves an empty box and a zero count in several cases: no particles, a zero budget, nothing
// selected, a failed allocation, or an allocation whose offset does not fit the staging array.
void ParRenderObj::ParRenderOp::RebuildGeometry(Particles::IRenderObj& system, const D3DXMATRIX& world,
                                                const PartSort* order)
{
    m_box = AABB{};
    m_particleCount = 0;
    ParticleBuffers& b = GetParticleBuffers();
    if (system.GetNumParticles() == 0 || b.budget == 0)
        return;
    if (!Measure(system, world))
        return;
    IDynVbStack* stack = b.Stack();
    // The allocation holds four vertices per particle, so 10 particles take 40 vertices.
    if (stack == nullptr || !stack->CreateVb(m_vb, unsigned(m_particleCount) * 4, sizeof(ParVertex)))
    {
        m_particleCount = 0;
        return;
    }
    std::vector<ParVertex>& staging = b.Staging();
    // The allocation's byte offset becomes an index into the staging array. The bounds check below
    // keeps WriteVertices inside it.
    const size_t first = m_vb.GetOffset() / sizeof(ParVertex);
    if (first + size_t(m_particleCount) * 4 > staging.size())
    {
        m_vb.Free();
        m_particleCount = 0;
        return;
    }
    m_particleCount = WriteVertices(system, world, order, staging.data() + first, m_particleCount);
}

// Soft mode is checked again here because the depth texture or the setting can change between
// frames. The shader is selected again only when the soft bit (8) flips.
void ParRenderObj::ParRenderOp::SetBuildParams(const D3DXMATRIX& world, unsigned renderFlags)
{
    m_worldBuild = world;
    m_renderFlags = renderFlags;
    const bool soft = RenderDevice::GetRenderTargetDepthTexture(0) != nullptr &&
                      int(RenderConfig::SoftParticles) != 0 && m_softness > 0.0f;
    if (soft != m_soft)
    {
        m_soft = soft;
        SetRopShader(RenderMode(0), GetParticleBuffers().shaders.Get(GetShaderVariant()), nullptr);
    }
}

// The render side reads only these copies. The build side can therefore rewrite its fields for the
// next frame while the frame just advanced draws the geometry and matrices captured here.
void ParRenderObj::ParRenderOp::AdvanceParams()
{
    m_centreRender = m_centreBuild;
    m_halfRender = m_halfBuild;
    m_worldRender = m_worldBuild;
    m_largestRender = m_largestBuild;
    m_vbRender = m_vb;
    m_particleCountRender = m_particleCount;
    m_renderFlagsRender = m_renderFlags;
}

PaShaderData::PaShaderData() = default;

// handles[i] holds the effect variable named names[i]. Missing variables, or a null shader, leave
// the handle null, and the setters below skip null handles.
void PaShaderData::OnShaderLoad(Shader* shader)
{
    static const char* const names[Count] = {"DiffuseMap", "DiffuseRemap", "NormalMap",    "NormalRemap",
                                             "SunDirWorld", "SunColor",     "SkyColor",     "FogColor",
                                             "FogColor2",   "FogCoef",      "WorldView",    "Projection",
                                             "WorldViewProjection", "MaxParticleSize", "ColorModifier", "Softness"};
    for (int i = 0; i < Count; ++i)
        handles[i] = shader != nullptr ? shader->GetVarHandle(YOK::StrID(names[i])) : nullptr;
}

void ParRenderObj::ParRenderOp::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    D3DXMATRIX w;
    // This matrix undoes the quantisation. A code of ±32767 maps to centre ± half-extent; for
    // example, a half-extent of 6.5 at code 32767 lands 6.5 from the centre. Only local systems
    // then apply the world matrix, because global ones were built in world space.
    D3DXMatrixScaling(&w, m_halfRender.x / 32767.0f, m_halfRender.y / 32767.0f, m_halfRender.z / 32767.0f);
    w._41 = m_centreRender.x;
    w._42 = m_centreRender.y;
    w._43 = m_centreRender.z;
    if (!m_global)
        D3DXMatrixMultiply(&w, &w, &m_worldRender);

    auto* data = dynamic_cast<PaShaderData*>(shader->GetShaderData());
    // Particle data is attached only when the shader has no data at all. If it holds data of
    // another type, `data` stays null, and only SetupParams and the render states below take
    // effect.
    if (data == nullptr && shader->GetShaderData() == nullptr)
    {
        data = new PaShaderData();
        shader->SetShaderData(data);
        data->OnShaderLoad(shader);
    }
    shader->SetupParams(w, 1.0f, nullptr, m_Vars, m_VarCount, m_renderFlagsRender, mode);

    ID3DXEffect* effect = shader->GetEffect();
    if (effect != nullptr && data != nullptr)
    {
        auto h = [&](int i) { return data->handles[i]; };
        auto setVector = [&](int i, const D3DXVECTOR4& v) {
            if (h(i) != nullptr)
                effect->SetVector(h(i), &v);
        };
        // Negative ids are skipped. The remap vector is set only when the texture manager returns
        // one for the id.
        auto setTexture = [&](int map, int remap, int id) {
            if (g_pTextureManager == nullptr || id < 0)
                return;
            if (h(map) != nullptr)
                effect->SetTexture(h(map), g_pTextureManager->GetTexturePtr(uint32_t(id)));
            if (const float* r = g_pTextureManager->GetRemapping(uint32_t(id)); r != nullptr)
                setVector(remap, D3DXVECTOR4(r[0], r[1], r[2], r[3]));
        };
        if (h(PaShaderData::MaxParticleSize) != nullptr)
            effect->SetFloat(h(PaShaderData::MaxParticleSize), m_largestRender);
        setTexture(PaShaderData::DiffuseMap, PaShaderData::DiffuseRemap, m_textureId);
        if (h(PaShaderData::Softness) != nullptr)
            effect->SetFloat(h(PaShaderData::Softness), m_softness);

        ShaderEnv* env = Shader::GetShaderEnvironment();
        auto envVector = [&](ShaderVectorParam v) {
            const D3DXVECTOR4* p = env != nullptr ? env->GetVector(v) : nullptr;
            return p != nullptr ? *p : D3DXVECTOR4(0, 0, 0, 0);
        };
        if (m_hasNormalMap)
        {
            setTexture(PaShaderData::NormalMap, PaShaderData::NormalRemap, m_normalMapId);
            // Lit by the scene's own sun keys, not the shadow-jittered, pulsing values of the environment.
            const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
            // Without a realm or scene params, the sun, colour and sky variables are not set by
            // this call.
            if (realm != nullptr && realm->GetSceneParams() != nullptr)
            {
                const ParticleSunLight light = GetParticleSunLight(
                    *realm->GetSceneParams(), g_pRenderEngine != nullptr ? g_pRenderEngine->GetSceneTime() : 0);
                setVector(PaShaderData::SunDirWorld, light.direction);
                setVector(PaShaderData::SunColor, light.sun);
                setVector(PaShaderData::SkyColor, light.sky);
            }
        }
        const D3DXVECTOR4 zero(0, 0, 0, 0);
        // Blend modes flagged for black fog get zero fog colours, so fog cannot brighten them. The
        // fog coefficients are always passed.
        setVector(PaShaderData::FogColor, m_blackFog ? zero : envVector(SVP_FogColor));
        setVector(PaShaderData::FogColor2, m_blackFog ? zero : envVector(SVP_FogColor2));
        setVector(PaShaderData::FogCoef, envVector(SVP_FogCoef));

        D3DXMATRIX v, p;
        Particles::SetIdentity(v);
        Particles::SetIdentity(p);
        if (env != nullptr)
        {
            if (const D3DXMATRIX* view = env->GetTransform(STP_View))
                v = *view;
            if (const D3DXMATRIX* proj = env->GetTransform(STP_Projection))
                p = *proj;
        }
        D3DXMATRIX wv;
        // Oriented operations set a single combined matrix when the effect has that variable.
        // Otherwise the world-view and projection matrices are set separately.
        if (m_oriented && h(PaShaderData::WorldViewProjection) != nullptr)
        {
            D3DXMATRIX wvp;
            D3DXMatrixMultiply(&wv, &w, &v);
            D3DXMatrixMultiply(&wvp, &wv, &p);
            effect->SetMatrix(h(PaShaderData::WorldViewProjection), &wvp);
        }
        else
        {
            // Billboards with a fixed direction swap in the view and projection matrices from
            // TransformViewForOrthoDir. Rain systems use +z tilted by RainOffset in x, normalised,
            // in place of the stored direction.
            if (!m_oriented && m_fixedDirection)
            {
                const bool rain = m_pOwner != nullptr && m_pOwner->GetSystem() != nullptr &&
                                  m_pOwner->GetSystem()->GetRainFlag();
                const D3DXVECTOR3 dir =
                    rain ? Particles::NormalizeOr(D3DXVECTOR3(Particles::RainOffset, 0, 1), D3DXVECTOR3(0, 0, 1))
                         : m_direction;
                D3DXMATRIX rotated, back, corrected;
                TransformViewForOrthoDir(v, dir, rotated, back);
                D3DXMatrixMultiply(&corrected, &back, &p);
                v = rotated;
                p = corrected;
            }
            D3DXMatrixMultiply(&wv, &w, &v);
            if (h(PaShaderData::WorldView) != nullptr)
                effect->SetMatrix(h(PaShaderData::WorldView), &wv);
            if (h(PaShaderData::Projection) != nullptr)
                effect->SetMatrix(h(PaShaderData::Projection), &p);
        }
    }
    // These render states come from Init and are set on every call, even when no effect or
    // particle data exists.
    RenderDevice::SetRenderState(D3DRS_SRCBLEND, m_srcBlend);
    RenderDevice::SetRenderState(D3DRS_DESTBLEND, m_destBlend);
    RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, m_depthWrite);
    RenderDevice::SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
}

// Each particle is two triangles, so six indices from the start of the shared index buffer. That
// buffer must hold at least six times the particle count.
void ParRenderObj::ParRenderOp::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                                unsigned& indices, D3DPRIMITIVETYPE& type)
{
    vertices = m_vbRender.GetCount();
    indexBuffer = &GetParticleBuffers().indexBuffer;
    startIndex = 0;
    indices = unsigned(m_particleCountRender) * 6;
    type = D3DPT_TRIANGLELIST;
}

void ParRenderObj::ParRenderOp::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = &m_vbRender;
    firstVertex = 0;
}

IDirect3DVertexDeclaration9* ParRenderObj::ParRenderOp::GetVertexDeclaration(RenderMode, bool)
{
    return GetParticleBuffers().decl;
}

// The key mixes the vertex- and index-buffer object addresses, so operations on the same buffers
// get equal keys. The value is truncated to unsigned long.
void ParRenderObj::ParRenderOp::GetSortKey(unsigned long& key)
{
    const uint64_t vb = uint64_t(reinterpret_cast<uintptr_t>(m_vbRender.GetBuffer()));
    const uint64_t ib = uint64_t(reinterpret_cast<uintptr_t>(GetParticleBuffers().indexBuffer.GetBuffer()));
    key = (unsigned long)(vb * 31 + (ib >> 4));
}

} // namespace QV
