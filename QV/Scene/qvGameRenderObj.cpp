/*
 * Builds and updates the render-side twin of a game object. The constructor picks an inner render
 * object by visual class: an entity mesh at a distance-chosen LOD row, particles, a code
 * renderable or a road piece. UpdateFrame is the per-frame entry point. It reacts to entity, state
 * and material changes, then rebuilds the frame from the parent, the camera or the object's own
 * position, pushes it to the inner object, and republishes bones for other threads. Build-wide
 * inputs live in the file-scope statics set through the static setters: eye, scene number, camera,
 * sun and wind. SetupRenderObjShading reads them back when each draw sets its render states.
 */
#include "qvGameRenderObj.h"

#include "qvCodeRenderables.h"
#include "qvEntity.h"
#include "qvGrass.h"
#include "qvLights.h"
#include "qvMesh.h"
#include "qvRoadRenderObj.h"
#include "qvRoadSystem.h"
#include "qvTerrain.h"
#include "reShader.h"
#include <d3dx9effect.h>
#include "reLogCategories.h"
#include "reMathUtil.h"
#include "reRenderAnim.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderObjGC.h"
#include "reShadowBias.h"
#include "reCamera.h"
#include "reDelayedOps.h"
#include "reEngine.h"
#include "Particles/parManager.h"
#include "Particles/parRenderObj.h"

#include "crMath.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

YOK::Debug::Category DbgCat_GameRenderObjectDbg("GameRenderObjectDbg", 0xFFFFFFF);

namespace QV
{

namespace
{

// Raised in the constructor and lowered in the destructor; GetNumInstances reads it.
std::atomic<int> s_instances{0};
// When set, a second UpdateFrame in the same scene number returns at once.
bool s_ignoreRepeatingUpdateFrames = false;
// Eye in metres, set by SetBuildView; LODDistance and the camera distance in UpdateFrame measure
// from it.
D3DXVECTOR3 s_eye(0.0f, 0.0f, 0.0f);
// Starts at 1; UpdateFrame compares it with the object's scene number to spot a repeated call in
// one build.
unsigned s_sceneNum = 1;
// One row of wind phase per wind type: row 0 grass, 1 trees, 2 water, filled by CalcFrameWind.
float s_wind[3][4] = {};
// Defaults to straight down, so TerrainLightFactor on flat ground gives 1 until a sun direction is
// set.
D3DXVECTOR3 s_sunDir(0.0f, 0.0f, -1.0f);
// Camera used by objects attached to the camera; while it is null, UpdateCameraAttached does
// nothing.
const Camera* s_camera = nullptr;

// Each shader-variable name is a function-local static, so it is built on first use and then
// shared.
const YOK::StrID& VarColorModifier()
{
    static const YOK::StrID id("ColorModifier");
    return id;
}
const YOK::StrID& VarColor()
{
    static const YOK::StrID id("Color");
    return id;
}
const YOK::StrID& VarMisc()
{
    static const YOK::StrID id("MiscInstancedParams");
    return id;
}
const YOK::StrID& VarTcDiff()
{
    static const YOK::StrID id("tcDiff");
    return id;
}

// Render data of a valid state, fetched with false as the second argument; null for a null entity
// or an invalid state.
StateRenderData* ValidStateData(ZEK::Entity* e, int s)
{
    return e != nullptr && e->IsStateValid(s) ? static_cast<StateRenderData*>(e->GetStateRenderData(s, false))
                                              : nullptr;
}

// Copies sixteen floats row by row: f[4] lands in m[1][0].
D3DXMATRIX FromFloats(const float f[16])
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = f[i];
    return m;
}

// A spot hung on a bone: its attach transform × the bone × the object's world matrix.
D3DXMATRIX BoneSpotTransform(const ZEK::Entity& entity, int spot, const Mat3x4& bone, const D3DXMATRIX& world)
{
    float f[16];
    entity.GetAttachTransform(spot, f);
    D3DXMATRIX B;
    ConvertMat3x4ToMatrix(bone, B);
    return Mul(Mul(FromFloats(f), B), world);
}

// The axis comes in hundredths, so (0,0,100) becomes the unit z axis. An all-zero axis falls back
// to z rather than building a rotation about nothing.
D3DXMATRIX RotationAxisDeg(const YOK::Point& axis, float degrees)
{
    D3DXVECTOR3 a(float(axis.x) * 0.01f, float(axis.y) * 0.01f, float(axis.z) * 0.01f);
    D3DXMATRIX m;
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)
        a = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXMatrixRotationAxis(&m, &a, degrees * float(M_PI) / 180.0f);
    return m;
}

// Vectors shorter than 0.00001 come back as zero instead of being divided by a near-zero length.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.00001f ? v / len : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// Bits 16–23, 8–15 and 0–7 go to out[0..2]. With scale 100, a channel of 100 gives 1.0 and 255
// gives 2.55; with scale 255 every channel maps into 0..1.
void UnpackRGB(uint32_t c, float scale, float out[3])
{
    out[0] = float((c >> 16) & 0xFF) / scale;
    out[1] = float((c >> 8) & 0xFF) / scale;
    out[2] = float(c & 0xFF) / scale;
}

const YOK::StrID& ShadowBiasParam()
{
    static const YOK::StrID id("ShadowBias");
    return id;
}

// A depth bias as the render state takes it: the float's bits.
unsigned FloatBits(float f)
{
    unsigned bits = 0;
    // memcpy reinterprets the float's bits without breaking aliasing rules; the device takes the
    // bias as a DWORD.
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The shadow-map variant of an effect: what draws into the shadow map.
bool IsShadowMapShader(const Shader* shader)
{
    return shader != nullptr && (shader->GetDef().features & SD_FEATURE_RT_SHADOWMAP) != 0;
}

// A spot hung on a bone that the entity's mesh for the state does not have.
void LogMissingBone(ZEK::Entity* entity, int spot, int state, const YOK::StrID& bone)
{
    // A state with no mesh name logs an empty name rather than passing null to the format.
    const char* meshName = entity->GetStateMeshName(state, 0);
    QV_LOG(DbgCat_GameRenderObjectDbg, "Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!",
           entity->GetAttachName(spot).c_str(), entity->GetName().c_str(), entity->GetStateName(state), bone.c_str(),
           meshName != nullptr ? meshName : "");
}

// The handles of the object's own shader parameters; the shader frees it.
class ObjShaderData : public IShaderData
{
  public:
    // Either handle stays null when the shader has no effect or the effect lacks that parameter;
    // callers check for null before they set anything.
    void OnShaderLoad(Shader* shader) override
    {
        ID3DXEffect* fx = shader != nullptr ? shader->GetEffect() : nullptr;
        waterBump = fx != nullptr ? fx->GetParameterByName(nullptr, "WaterBump") : nullptr;
        windPhase = fx != nullptr ? fx->GetParameterByName(nullptr, "WindPhase") : nullptr;
    }
    // The shader deletes this data when it is released, so EnsureObjShaderData never frees what it
    // attaches.
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE waterBump = nullptr;
    D3DXHANDLE windPhase = nullptr;
};

// The shader's object data, attached on first need; null when the shader carries another module's data.
ObjShaderData* EnsureObjShaderData(Shader* shader)
{
    // Attaches data only when the slot is empty, so the parameter handles are looked up once per
    // shader.
    if (shader == nullptr)
        return nullptr;
    if (shader->GetShaderData() == nullptr)
    {
        auto* data = new ObjShaderData();
        data->OnShaderLoad(shader);
        shader->SetShaderData(data);
    }
    // If another module filled the slot first, the cast fails and the caller skips the wind and
    // water-bump parameters.
    return dynamic_cast<ObjShaderData*>(shader->GetShaderData());
}

} // namespace

// Both values are read by every object built afterwards: the eye for LOD and camera distance, the
// scene number for repeated-update detection.
void GameRenderObj::SetBuildView(const D3DXVECTOR3& eye, unsigned sceneNum)
{
    s_eye = eye;
    s_sceneNum = sceneNum;
}

const D3DXVECTOR3& GameRenderObj::GetBuildEye() { return s_eye; }

void GameRenderObj::SetBuildCamera(const Camera* camera) { s_camera = camera; }

void GameRenderObj::SetSunDirWorld(const D3DXVECTOR3& dir) { s_sunDir = dir; }

int GameRenderObj::GetNumInstances() { return s_instances.load(); }

void GameRenderObj::SetIgnoreRepeatingUpdateFrames(bool on) { s_ignoreRepeatingUpdateFrames = on; }

// GetFrameWind hands out whatever the last call computed, so this must run before shading in each
// frame for the wind to move.
void GameRenderObj::CalcFrameWind()
{
    const int t = Terrain::GetWindTime();
    const int periods[3] = {RenderConfig::GrassWindPeriod, RenderConfig::TreeWindPeriod,
                            RenderConfig::WaterWindPeriod};
    const int cxs[3] = {RenderConfig::GrassWindCoefX, RenderConfig::TreeWindCoefX, RenderConfig::WaterWindCoefX};
    const int cys[3] = {RenderConfig::GrassWindCoefY, RenderConfig::TreeWindCoefY, RenderConfig::WaterWindCoefY};
    // The same phase as the grass, so objects and grass sway together.
    for (int k = 0; k < 3; ++k)
    {
        const D3DXVECTOR4 v = Grass::WindPhase(periods[k], t, cxs[k], cys[k]);
        s_wind[k][0] = v.x;
        s_wind[k][1] = v.y;
        s_wind[k][2] = v.z;
        s_wind[k][3] = v.w;
    }
}

const float* GameRenderObj::GetFrameWind(int windType)
{
    // Wind types 1..3 map to rows 0..2; 0 or any other value returns null.
    return windType >= 1 && windType <= 3 ? s_wind[windType - 1] : nullptr;
}

// Two-sided materials never cull. In the shadow pass an object mirrored by its own flag uses CW,
// and otherwise the bias record's cull mode. In other passes only mirroring along the whole parent
// chain matters. Example: not two-sided, not the shadow pass, hierarchy mirrored gives CW.
D3DCULL GameRenderObj::ChooseCullMode(bool shadowPass, bool twoSided, bool selfMirrored, bool hierarchyMirrored,
                                      D3DCULL recordCull)
{
    if (twoSided)
        return D3DCULL_NONE;
    if (shadowPass)
        return selfMirrored ? D3DCULL_CW : recordCull;
    return hierarchyMirrored ? D3DCULL_CW : D3DCULL_CCW;
}

// Flat ground, normal (0,0,1), under a sun 60° high (s.z = 0.5): dot 0.5 / 0.5 = 1. Flat ground
// therefore always scores 1 while the sun is above the 0.01 floor. A slope facing that sun (dot 1)
// scores 2, and a slope facing away scores 0.
float GameRenderObj::TerrainLightFactor(const D3DXVECTOR3& normal, const D3DXVECTOR3& sunDirWorld)
{
    const D3DXVECTOR3 n = Normalised(normal);
    const D3DXVECTOR3 s = Normalised(-sunDirWorld);
    const float dot = std::max(n.x * s.x + n.y * s.y + n.z * s.z, 0.0f);
    // A level or low sun would divide by zero: the divisor keeps a small floor.
    return dot / std::max(s.z, 0.01f);
}

GameRenderObj::GameRenderObj(ZEK::GameObject* game, int animationTime)
    : m_pGame(game), m_bOwned(game != nullptr), m_animTime(animationTime)
{
    m_pEntity = game->GetEntity();
    if (ZEK::Realm* realm = game->GetRealm())
        m_pTerrain = realm->GetTerrain();
    m_state = game->GetState();
    // Visual class 0 is an entity mesh, 1 particles, 3 a code renderable and 5 a road piece from
    // the session road system. Any other class gets no inner object.
    switch (game->GetVisualClass())
    {
    case 0:
    {
        // Precaching first means the render data below exists when the state can load.
        Entity::PrecacheState(m_pEntity, m_state, true);
        if (m_pEntity == nullptr || !m_pEntity->IsStateValid(m_state) || m_pEntity->IsStateTerrainDecal(m_state))
            break;
        // The mesh comes from the data fetched with true, while the animation is taken from the
        // data fetched with false (ValidStateData). The two may differ.
        auto* own = static_cast<StateRenderData*>(m_pEntity->GetStateRenderData(m_state, true));
        StateRenderData* defining = ValidStateData(m_pEntity, m_state);
        if (own == nullptr)
        {
            QV_LOG(DbgCat_QV, "Failed GetStateRenderData for entity %s, state %s (%d)", m_pEntity->GetName().c_str(),
                   m_pEntity->GetStateName(m_state), m_state);
            break;
        }
        // Must follow the null check: ComputeStartupLOD clamps to the rows of this data.
        m_lod = ComputeStartupLOD(own);
        // Data without rows has no mesh.
        if (own->GetMesh(m_lod) != nullptr)
        {
            YOK::RCPtr<IMesh> mesh = own->Row(m_lod).mesh;
            SetMesh(mesh);
            UpdateMaterial();
            // The animation is set up only when a mesh was set; without an inner object
            // UpdateAnimation would return at once.
            if (defining != nullptr && defining->animation)
            {
                m_animated = true;
                UpdateAnimation(true);
            }
        }
        break;
    }
    case 1:
        SetInner(new ParRenderObj(game));
        break;
    case 3:
        m_pCodeRenderable = CodeRenderables::CreateObject(game);
        break;
    case 5:
        if (IRoadSystem* roads = IRoadSystem::GetSessionRoadSystem())
        {
            SetInner(roads->CreateRenderObj(game));
            UpdateMaterial();
        }
        break;
    default:
        break;
    }
    // Runs for every visual class, including those that left m_pInner null; it then only sets
    // flags, reads colours and updates the frame.
    SetupNewRenderObj();
    if (g_pRenderEngine != nullptr && g_pRenderEngine->GetRenderObjGC() != nullptr)
        g_pRenderEngine->GetRenderObjGC()->RegisterGameRenderObj(this);
    // One frame behind the current one, so the object already counts as used on the frame before
    // its creation.
    m_LastUseFrame = RenderDevice::GetNumFrame() - 1;
    ++s_instances;
    // Only classes flagged as point lights register; the destructor removes the light by the same
    // index.
    if (game->GetClass() != nullptr && (uint32_t(game->GetClass()->m_nClassFlags) & cfPointLight))
        m_lightIndex = long(Lights::AddLight(this));
}

GameRenderObj::~GameRenderObj()
{
    // Unregisters the light first, while the index is still valid.
    if (m_lightIndex != -1)
        Lights::RemoveLight(static_cast<unsigned long>(m_lightIndex));
    if (m_pGame != nullptr)
    {
        // Clears the game object's pointer to this render object before the game object is
        // forgotten.
        m_pGame->SetRenderObj(nullptr, this);
        ForgetGameObject();
    }
    // An inner object queued for keeping already stands in the terrain's scene graph.
    if (m_pInner != nullptr && m_pInner->GetSceneGraphIndex() != 0xFFFFFFFFu && g_pRenderEngine != nullptr)
        g_pRenderEngine->RemoveFromSceneGraph(m_pInner);
    // The inner object is owned here unless ClearRenderObj released it first, which nulls the
    // pointer.
    delete m_pInner;
    CodeRenderables::DeleteObject(m_pCodeRenderable);
    m_pCodeRenderable = nullptr;
    --s_instances;
}

// Drops the inner object without deleting it; the release store lets other threads see m_bHasInner
// false.
void GameRenderObj::ClearRenderObj()
{
    if (m_pInner != nullptr)
        m_pInner->ClearShaderVars();
    m_pInner = nullptr;
    m_bHasInner.store(false, std::memory_order_release);
}

// Zero without a game object. Otherwise the eye distance in metres, divided by a divisor built
// from the config modifier, the object's world scale and the entity's LOD multiplier. Architect
// mode may replace the multiplier.
float GameRenderObj::LODDistance() const
{
    if (m_pGame == nullptr)
        return 0.0f;
    float p[3] = {0.0f, 0.0f, 0.0f};
    m_pGame->GetVisualPosPrecise(m_animTime, p, false); // metres
    const D3DXVECTOR3 d = s_eye - D3DXVECTOR3(p[0], p[1], p[2]);
    const char* path = m_pEntity != nullptr ? m_pEntity->GetPath().c_str() : "";
    float mult = ZEK::EntityManager::GetLODMultiplier(path);
    if (Particles::IsArchitectMode())
        mult = ZEK::EntityManager::GetArchitectLODMultiplier(path, mult);
    // Example: modifier 100, world scale 100, multiplier 1 gives 100 × 100 × 0.0001 × 1 = 1, so
    // the distance passes unchanged. A divisor of 0 or below also leaves it unscaled.
    const float divisor =
        float(RenderConfig::LODDistanceModifier) * float(m_pGame->GetWorldScale()) * 0.0001f * mult;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return divisor > 0.0f ? len / divisor : len;
}

// Picks the row just before the first row whose distance exceeds d. With rows at 0, 50 and 120: d
// = 80 gives row 1, d = 200 gives row 2, d = 30 gives row 0. One row, no data or LOD switched off
// gives 0.
int GameRenderObj::ComputeStartupLOD(const StateRenderData* data)
{
    if (data == nullptr || data->GetNumRows() <= 1 || !int(RenderConfig::UseObjectLOD))
        return 0;
    const float d = LODDistance();
    const int n = data->GetNumRows();
    for (int r = 0; r < n; ++r)
        if (float(data->Row(r).distance) > d)
            return std::max(r - 1, 0);
    return n - 1;
}

// Needs at least two rows and a game object. The LOD is not switched in place: the object detaches
// from its game object when the distance leaves the current row's band.
void GameRenderObj::UpdateLOD()
{
    StateRenderData* data = ValidStateData(m_pEntity, m_state);
    if (data == nullptr || data->GetNumRows() <= 1 || m_pGame == nullptr)
        return;
    const float d = LODDistance();
    const int rows = data->GetNumRows();
    // The tolerance applies only on the way out. With rows 0/50/120, tolerance 10 and m_lod = 1,
    // the object leaves when d > 130 or d < 50. This keeps it from flickering at a boundary.
    const bool farther =
        m_lod < rows - 1 && d > float(data->Row(m_lod + 1).distance) + float(RenderConfig::LODToleranceObjects);
    const bool nearer = m_lod > 0 && m_lod < rows && d < float(data->Row(m_lod).distance);
    if (farther || nearer)
    {
        m_pGame->SetRenderObj(nullptr, this);
        ForgetGameObject();
    }
}

// Records the game object's material id first, so UpdateFrame's id comparison stops firing even
// when no inner object or entity can take a material.
void GameRenderObj::UpdateMaterial()
{
    if (m_pGame == nullptr)
        return;
    m_materialId = m_pGame->GetMaterialID();
    if (m_pEntity == nullptr || m_pInner == nullptr)
        return;
    // Also precaches the state, so the rows read below exist when the state can load.
    StateRenderData* data = Entity::PrecacheState(m_pEntity, m_state, true);
    if (data == nullptr || m_lod < 0 || m_lod >= data->GetNumRows())
        return;
    auto& mtls = data->Row(m_lod).materials;
    if (mtls.empty())
        return;
    // Uses the entry whose id matches the game object's material id. With one entry, or no match,
    // entry 0 is used.
    size_t index = 0;
    if (mtls.size() > 1)
        for (size_t i = 0; i < mtls.size(); ++i)
            if (mtls[i].id == m_materialId)
            {
                index = i;
                break;
            }
    Material* material = mtls[index].material;
    SetMaterial(material);
    // Custom diffuse textures get a tcDiff vector of (0,0,0,1) bound to the inner object.
    if (m_pEntity->GetCustomDiffuseTextureEnabled())
    {
        m_tcDiff[0] = m_tcDiff[1] = m_tcDiff[2] = 0.0f;
        m_tcDiff[3] = 1.0f;
        m_pInner->AddShaderVar(VarTcDiff(), MtlVarVector, m_tcDiff, 1);
        m_pInner->RebindShaderVars();
    }
}

// Runs only for animated objects with an inner object and a game object. Speed and time are
// refreshed every call; channels are touched only when the game object's masks show a change, or
// when forced.
void GameRenderObj::UpdateAnimation(bool force)
{
    if (m_pInner == nullptr || !m_animated || m_pGame == nullptr)
        return;
    const int stateMod = m_pEntity != nullptr && m_pEntity->IsStateValid(m_state)
                             ? m_pEntity->GetStateAnimSpeedModifier(m_state)
                             : 100;
    // Both modifiers are percentages. Game 100 and state 150 give 100 × 150 / 100 = 150; an
    // invalid state counts as 100.
    m_pInner->SetAnimSpeedModifier(m_pGame->GetAnimSpeedModifier() * stateMod / 100);
    m_pInner->SetAnimTime(m_animTime);
    auto& ex = const_cast<ZEK::GameObjectEx&>(m_pGame->Ex());
    // A bit in the major mask restarts that channel. A bit in either mask marks the channel
    // changed.
    unsigned restart = ex.m_ChannelMajorMask;
    unsigned changed = unsigned(ex.m_ChannelMajorMask | ex.m_ChannelMinorMask);
    if (changed == 0 && !force)
        return;
    const int crossfade = std::max(int(RenderConfig::ObjAnimDefaultCrossfadeTime), 0);
    // Forcing marks every channel that has an animation as changed and restarted, as after a new
    // mesh.
    if (force)
        for (int c = 0; c < 8; ++c)
            if (m_pGame->GetAnim(c) != -1)
            {
                changed |= 1u << c;
                restart |= 1u << c;
            }
    // Channel 0 is the base channel. It is set only when that state's data has an animation;
    // channels 1–7 below are passed a null animation instead.
    if ((changed & 1u) && ex.m_BaseChannel.state != -1)
    {
        Entity::PrecacheState(m_pEntity, ex.m_BaseChannel.state, true);
        StateRenderData* d = ValidStateData(m_pEntity, ex.m_BaseChannel.state);
        if (d != nullptr && d->animation)
            m_pInner->SetAnimChannel(0, ex.m_BaseChannel, d->animation.Get(), m_animTime, crossfade, int(restart & 1u));
    }
    // Channels 1..7 read m_pChannels[c - 1]. A channel whose state is -1 is skipped.
    if (ex.m_pChannels != nullptr)
        for (int c = 1; c < 8; ++c)
        {
            if (!(changed & (1u << c)))
                continue;
            const ZEK::AnimChannel& ch = ex.m_pChannels[c - 1];
            if (ch.state == -1)
                continue;
            Entity::PrecacheState(m_pEntity, ch.state, true);
            StateRenderData* d = ValidStateData(m_pEntity, ch.state);
            m_pInner->SetAnimChannel(c, ch, d != nullptr ? d->animation.Get() : nullptr, m_animTime, crossfade,
                                     int((restart >> c) & 1u));
        }
    // The masks are consumed here, except on the default Ex, which is left untouched.
    if (!m_pGame->IsDefaultEx())
    {
        ex.m_ChannelMajorMask = 0;
        ex.m_ChannelMinorMask = 0;
    }
}

// Each raw value is cached, so the float arrays are rebuilt only when a value changes or when
// forced.
void GameRenderObj::ReadColors(bool force)
{
    if (m_pGame == nullptr)
        return;
    const int time = m_pGame->GetTime();
    const uint32_t cm = m_pGame->GetColorModifier(time);
    if (force || cm != m_rawColorModifier)
    {
        m_rawColorModifier = cm;
        // Modifier channels are percentages: a red byte of 100 gives 1.0 and 200 gives 2.0. The
        // alpha slot is set from opacity in UpdateOpacity.
        UnpackRGB(cm, 100.0f, m_colorModifier);
    }
    const uint8_t si = m_pGame->GetSIModulation();
    if (force || si != m_rawSI)
    {
        m_rawSI = si;
        // m_misc[2] holds the SI modulation as a fraction: 50 gives 0.5.
        m_misc[2] = float(si) / 100.0f;
    }
    const uint32_t c = m_pGame->GetColor();
    if (force || c != m_rawColor)
    {
        m_rawColor = c;
        UnpackRGB(c, 255.0f, m_color);
        // The colour's fourth slot is always zeroed.
        m_color[3] = 0.0f;
    }
}

// Called for each new inner object. It registers the object's colour, modifier and misc arrays
// with the inner object, sets this object as its callback when an entity is present, and forces a
// frame update before the sphere, colours and bones are refreshed.
void GameRenderObj::SetupNewRenderObj()
{
    if (m_pInner != nullptr)
    {
        m_pInner->AddShaderVar(VarColorModifier(), MtlVarVector, m_colorModifier, 1);
        m_pInner->AddShaderVar(VarColor(), MtlVarVector, m_color, 1);
        m_pInner->AddShaderVar(VarMisc(), MtlVarVector, m_misc, 1);
        m_pInner->RebindShaderVars();
        if (m_pEntity != nullptr)
            m_pInner->SetRenderObjCallback(this);
    }
    if (m_pGame != nullptr)
        m_pGame->SetGameFlags(0x38000000);
    UpdateFrame(true);
    if (m_pEntity != nullptr && m_pInner != nullptr)
        UpdateBSphere();
    ReadColors(true);
    UpdateBones();
}

// Switches to a new state while keeping the LOD row where possible. A new inner object is created
// only when the mesh changes or on force; materials, animation, attached bones and the shadow flag
// are refreshed as needed.
void GameRenderObj::UpdateState(int newState, bool force)
{
    if (m_pEntity == nullptr || m_pInner == nullptr)
        return;
    const int old = m_state;
    // The new state is recorded even when invalid, so UpdateFrame does not retry it every frame;
    // nothing else changes then.
    m_state = newState;
    if (!m_pEntity->IsStateValid(newState))
        return;
    // The old data and animation are read before the new state is precached, so the two animations
    // can be compared.
    StateRenderData* oldData = old != -1 ? Entity::PrecacheState(m_pEntity, old, true) : nullptr;
    YOK::RCPtr<IRenderAnim> oldAnim = oldData != nullptr ? oldData->animation : YOK::RCPtr<IRenderAnim>();
    StateRenderData* newData = Entity::PrecacheState(m_pEntity, newState, true);
    if (newData == nullptr)
        return;
    IMesh* oldMesh = oldData != nullptr ? oldData->GetMesh(m_lod) : nullptr;
    // Clamps the row to the new data: row 3 with 2 rows becomes 1, and data without rows gives 0,
    // where GetMesh returns null.
    m_lod = std::max(std::min(m_lod, newData->GetNumRows() - 1), 0);
    IMesh* newMesh = newData->GetMesh(m_lod);
    const bool sameMesh = oldMesh == newMesh;
    bool meshSet = false;
    // SetMesh replaces m_pInner, so meshSet marks a fresh inner object that later needs
    // SetupNewRenderObj.
    if (newMesh != nullptr && (!sameMesh || force))
    {
        YOK::RCPtr<IMesh> mesh(newMesh);
        SetMesh(mesh);
        meshSet = true;
    }
    // Roads (visual class 5) refresh their material on every state change, even with the same
    // mesh.
    if (!sameMesh || meshSet || (m_pGame != nullptr && m_pGame->GetVisualClass() == 5))
        UpdateMaterial();
    if (newMesh == nullptr)
        return;
    StateRenderData* newDefining = ValidStateData(m_pEntity, newState);
    YOK::RCPtr<IRenderAnim> newAnim = newDefining != nullptr ? newDefining->animation : YOK::RCPtr<IRenderAnim>();
    // Animated-ness is recomputed only when the animation or mesh changed; a state with the same
    // animation keeps the current flag.
    if (oldAnim.Get() != newAnim.Get() || meshSet || newState == -1)
        m_animated = bool(newAnim);
    UpdateAnimation(meshSet);
    // Children hung on bones must look their bones up again in the new mesh.
    if (!sameMesh)
        RebindAttachedBones();
    // Bit 0 of the state flags is mirrored into m_ownFlags bit 0, which HasNoShadow reads.
    m_ownFlags = (m_ownFlags & ~1u) | (m_pEntity->GetStateFlags(newState) & 1u);
    if (meshSet)
        SetupNewRenderObj();
}

// For each child attached to a bone whose render object is a GameRenderObj, stores the bone's
// index in the current inner object. A child whose bone is missing is taken off the bone and
// logged.
void GameRenderObj::RebindAttachedBones()
{
    if (m_pGame == nullptr || m_pGame->GetAttachCount() == 0)
        return;
    // The hierarchy lock keeps the attachment list stable during the loop.
    YOK::CCriticalSectionGuard lock(ZEK::g_csObjectHierarchy);
    for (int i = 0; i < m_pGame->GetAttachCount(); ++i)
    {
        ZEK::GameObject* child = m_pGame->GetAttach(i);
        if (child == nullptr || !(child->GetGameFlags() & ZEK::gofAttachedToBone))
            continue;
        IRenderObj* childObj = child->GetRenderObj();
        if (childObj == nullptr || childObj->GetClassID() != kClassID)
            continue;
        const int spot = child->Ex().m_idxAttachSpot;
        const YOK::StrID bone = m_pEntity->GetAttachBone(spot);
        const int index = m_pInner->GetBoneIndex(bone);
        static_cast<GameRenderObj*>(childObj)->m_boneAttachId = index;
        if (index == -1)
        {
            child->SetIsAttachedToBone(false);
            LogMissingBone(m_pEntity, spot, m_state, bone);
        }
    }
}

// The child-side lookup: the bone named by this object's attach spot, in the parent's render
// object. On a miss the object is taken off the bone, the miss is logged, and -1 is returned.
int GameRenderObj::FindNewBoneAttachID()
{
    if (m_pGame == nullptr)
        return -1;
    ZEK::GameObject* parent = m_pGame->GetParent();
    if (parent == nullptr || parent->GetEntity() == nullptr)
        return -1;
    IRenderObj* parentObj = parent->GetRenderObj();
    if (parentObj == nullptr)
        return -1;
    const int spot = m_pGame->Ex().m_idxAttachSpot;
    const YOK::StrID bone = parent->GetEntity()->GetAttachBone(spot);
    const int index = parentObj->GetBoneIndex(bone);
    if (index != -1)
        return index;
    m_pGame->SetIsAttachedToBone(false);
    LogMissingBone(parent->GetEntity(), spot, parent->GetState(), bone);
    return -1;
}

// Spot-to-world transform for a spot on a bone. It fails without an entity, for a spot with no
// bone, or while the bone has not yet been published.
bool GameRenderObj::SpotBoneTransform(int spot, D3DXMATRIX& out)
{
    // The game object's entity: the render object's own copy is the building thread's.
    const ZEK::Entity* entity = m_pGame != nullptr ? m_pGame->GetEntity() : nullptr;
    if (entity == nullptr)
        return false;
    const YOK::StrID bone = entity->GetAttachBone(spot);
    if (bone == YOK::StrID())
        return false;
    // Asked for on the game-state thread: the bone and the frame as the building thread last published them.
    Mat3x4 b{};
    D3DXMATRIX W;
    // The first request for a bone only registers it, so this returns false until the next
    // PublishSharedBones.
    if (!ReadSharedBone(bone, b, W))
        return false;
    out = BoneSpotTransform(*entity, spot, b, W);
    return true;
}

// Starts from the world-matrix translation scaled ×100. Spots without a bone then use the game
// object's spot position. Bone spots use the bone transform when one is published, and otherwise
// keep the object's own position.
void GameRenderObj::GetSpotVisualPos(int spot, YOK::Point& out, int)
{
    D3DXMATRIX W;
    CopyWorldMatrix(W);
    out = YOK::Point(int(W._41 * 100.0f), int(W._42 * 100.0f), int(W._43 * 100.0f));
    const ZEK::Entity* entity = m_pGame != nullptr ? m_pGame->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    if (entity->GetAttachBone(spot) == YOK::StrID())
    {
        out = m_pGame->GetSpotPos(spot);
        return;
    }
    D3DXMATRIX m;
    if (SpotBoneTransform(spot, m))
        out = YOK::Point(int(m.m[3][0] * 100.0f), int(m.m[3][1] * 100.0f), int(m.m[3][2] * 100.0f));
}

void GameRenderObj::GetSpotVisualAxisAngle(int spot, YOK::Point& axis, int& angle, int)
{
    axis = YOK::Point(0, 0, 4096);
    angle = 0;
    if (m_pGame == nullptr || m_pGame->GetEntity() == nullptr)
        return;
    // The game object's spot rotation is the answer when no bone transform is available.
    m_pGame->GetSpotRotation(spot, angle, axis);
    D3DXMATRIX m;
    if (!SpotBoneTransform(spot, m))
        return;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    D3DXQuaternionNormalize(&q, &q);
    D3DXVECTOR3 a;
    float radians = 0.0f;
    D3DXQuaternionToAxisAngle(&q, &a, &radians);
    // A direction only.
    axis = YOK::Point(int(a.x * 100.0f + 0.1f), int(a.y * 100.0f + 0.1f), int(a.z * 100.0f + 0.1f));
    // Radians to whole degrees, truncated.
    angle = int(radians / (float(M_PI) / 180.0f));
}

// Counts come from the current state's mesh at the current row; an invalid state or missing mesh
// gives 0.
unsigned GameRenderObj::GetNumVertices() const
{
    StateRenderData* d = ValidStateData(m_pEntity, m_state);
    IMesh* mesh = d != nullptr ? d->GetMesh(m_lod) : nullptr;
    return mesh != nullptr ? unsigned(mesh->GetNumVertices()) : 0;
}

unsigned GameRenderObj::GetNumFaces() const
{
    StateRenderData* d = ValidStateData(m_pEntity, m_state);
    IMesh* mesh = d != nullptr ? d->GetMesh(m_lod) : nullptr;
    return mesh != nullptr ? unsigned(mesh->GetNumTris()) : 0;
}

// A replaced inner object goes to the garbage collector when one exists, or is deleted at once.
// The release store publishes whether an inner object is present.
void GameRenderObj::SetInner(IRenderObj* inner)
{
    if (m_pInner != nullptr)
    {
        if (g_pRenderEngine != nullptr && g_pRenderEngine->GetRenderObjGC() != nullptr)
            g_pRenderEngine->GetRenderObjGC()->RegisterRenderObject(m_pInner);
        else
            delete m_pInner;
    }
    m_pInner = inner;
    m_bHasInner.store(inner != nullptr, std::memory_order_release);
}

// A null mesh keeps the current inner object; otherwise the mesh's own render object type becomes
// the inner object.
void GameRenderObj::SetMesh(YOK::RCPtr<IMesh>& mesh)
{
    if (!mesh)
        return;
    SetInner(mesh->CreateRenderObj());
    if (m_pInner != nullptr)
        m_pInner->SetMesh(mesh);
}

void GameRenderObj::SetAnimTime(int time)
{
    m_animTime = time;
    UpdateAnimation(false);
}

// Also caches the inner object's render flags and the material's flags; UpdateUnparentedTransform
// tests the latter.
void GameRenderObj::SetMaterial(Material*& material)
{
    if (material == nullptr || m_pInner == nullptr)
        return;
    m_pInner->SetMaterial(material);
    m_RenderFlags = m_pInner->GetRenderFlags();
    m_materialFlags = material->GetRenderFlags();
}

void GameRenderObj::PushRenderOps(IRenderQueue& queue)
{
    if (m_pInner != nullptr)
        m_pInner->PushRenderOps(queue);
}

// Builds the frame as spot attach transform × (bone) × parent transform. Returns false only when a
// needed bone cannot be found; UpdateFrame then skips the rest of the update.
bool GameRenderObj::UpdateParentedTransform(uint32_t flags, int time, int scale, bool& changed)
{
    ZEK::GameObject* parent = m_pGame->GetParent();
    const int spot = m_pGame->Ex().m_idxAttachSpot;
    // A new attach spot makes the stored bone index stale.
    if (spot != m_attachSpot)
    {
        m_attachSpot = spot;
        m_boneAttachId = -1;
    }
    ZEK::Entity* pe = parent->GetEntity();
    D3DXMATRIX S;
    if (pe != nullptr)
    {
        float f[16];
        pe->GetAttachTransform(spot, f);
        S = FromFloats(f);
    }
    else
        S = IdentityMatrix();
    // The parent's render frame is used when present. Otherwise the transform is rebuilt from its
    // world scale, its angle (sine and cosine in units of 4096) and its position in hundredths of
    // a metre.
    IRenderObj* parentObj = parent->GetRenderObj();
    D3DXMATRIX P;
    if (parentObj != nullptr)
        parentObj->GetFrame().GetTransform(P);
    else
    {
        const float ps = float(parent->GetWorldScale()) / 100.0f;
        int sn = 0, cs = 0;
        YOK::SinCos(parent->GetVisualAngle(parent->GetTime()), sn, cs);
        const YOK::Point pp = parent->GetVisualPos(parent->GetTime(), false);
        const float s = float(sn) / 4096.0f, c = float(cs) / 4096.0f;
        D3DXMATRIX sc, rot, tr;
        D3DXMatrixScaling(&sc, ps, ps, ps);
        rot = IdentityMatrix();
        rot.m[0][0] = c;
        rot.m[0][1] = s;
        rot.m[1][0] = -s;
        rot.m[1][1] = c;
        D3DXMatrixTranslation(&tr, float(pp.x) * 0.01f, float(pp.y) * 0.01f, float(pp.z) * 0.01f);
        P = Mul(Mul(sc, rot), tr);
    }
    D3DXMATRIX T;
    const bool parentOnBone = (parent->GetGameFlags() & ZEK::gofAttachedToBone) != 0;
    // Attached to a bone: the bone index is looked up again after a spot rebound or while unknown,
    // and the rebound flag is cleared.
    if (parentObj != nullptr && (flags & ZEK::gofAttachedToBone))
    {
        if ((flags & ZEK::gofSpotRebound) || m_boneAttachId == -1)
        {
            m_boneAttachId = FindNewBoneAttachID();
            m_pGame->ClearGameFlags(ZEK::gofSpotRebound);
            if (m_boneAttachId == -1)
                return false;
        }
        Mat3x4 bone{};
        parentObj->GetBoneTransform(m_boneAttachId, bone);
        D3DXMATRIX B;
        ConvertMat3x4ToMatrix(bone, B);
        T = Mul(Mul(S, B), P);
    }
    else if (m_pGame->HasChanged() || parentOnBone)
    {
        // Without a bone, the object keeps its own height unless the parent itself hangs on a
        // bone.
        T = Mul(S, P);
        if (!parentOnBone)
            T.m[3][2] = float(m_pGame->GetVisualPos(time, false).z) * 0.01f;
    }
    else
    {
        // Nothing changed: the frame stays as it was and only the scale is recorded.
        m_lastScale = float(scale);
        return true;
    }
    if (flags & ZEK::gofLockedOrientation)
    {
        // Locked orientation keeps the angle relative to the parent: object 90° and parent 30° add
        // a 60° turn about z.
        const int deg = m_pGame->GetVisualAngle(time) - parent->GetVisualAngle(parent->GetTime());
        T = Mul(RotationAxisDeg(YOK::Point(0, 0, 100), float(deg)), T);
    }
    else if (const int local = m_pGame->GetVisualAnglePreciseLocal(time); local != 0)
        T = Mul(RotationAxisDeg(m_pGame->GetVisualAxisLocal(time), float(local) / 60.0f), T);
    // The world scale is applied when the object's own scale is not 100: a world scale of 150
    // scales by 1.5.
    if (m_pGame->GetScale() != 100)
    {
        D3DXMATRIX sc;
        const float f = float(scale) / 100.0f;
        D3DXMatrixScaling(&sc, f, f, f);
        T = Mul(sc, T);
    }
    m_Frame.SetTransform(T);
    changed = true;
    m_lastScale = float(scale);
    return true;
}

// User values 0–2 place the object: a value of INT_MAX in slot 2 means the point picked under the
// cursor (0 and 1 both negative) or under the screen point (0, 1). Any other value is an offset in
// hundredths along the camera's axes. A non-zero slot 3 turns the object to face the camera; true
// is returned only then.
bool GameRenderObj::UpdateCameraAttached(int time, bool& changed)
{
    if (s_camera == nullptr)
        return false;
    const int64_t u0 = m_pGame->GetUserEx(0), u1 = m_pGame->GetUserEx(1), u2 = m_pGame->GetUserEx(2);
    const D3DXVECTOR3& camPos = s_camera->m_Frame.GetPos();
    if (u2 == INT_MAX)
    {
        D3DXVECTOR3 g(0.0f, 0.0f, 0.0f);
        const bool ok = u0 < 0 && u1 < 0 ? s_camera->CursorToGame(g)
                                         : s_camera->ScreenToGame(YOK::Point(int(u0), int(u1), 0), g);
        if (ok)
        {
            D3DXVECTOR3 hit;
            // The ray runs from the picked point away from the camera (position ×100 into game
            // units). A hit is converted back to metres.
            if (m_pTerrain != nullptr &&
                m_pTerrain->GetIntersection(g, g - camPos * 100.0f, hit, 0) == YOK::IntersectHit)
            {
                m_Frame.SetPos(hit * 0.01f);
                changed = true;
            }
            // A non-zero user value 4 also moves the game object to the picked x, y with z left
            // unset.
            if (m_pGame->GetUserEx(4) != 0)
                m_pGame->SetPos(YOK::Point(int(g.x), int(g.y), YOK::kUnsetZ));
        }
    }
    else
    {
        D3DXVECTOR3 x, y, z;
        s_camera->GetAxes(x, y, z);
        const D3DXVECTOR3 off = (x * float(u0) + y * float(u1) + z * float(u2)) * 0.01f;
        m_Frame.SetPos(camPos + off);
        changed = true;
    }
    if (m_pGame->GetUserEx(3) == 0)
        return false;
    D3DXVECTOR3 x, y, z;
    s_camera->GetAxes(x, y, z);
    D3DXMATRIX c = IdentityMatrix();
    // The rotation rows are the camera's -z, -x and y axes; the object's own axis rotation is
    // applied before them.
    const D3DXVECTOR3 rows[3] = {-z, -x, y};
    for (int r = 0; r < 3; ++r)
    {
        c.m[r][0] = rows[r].x;
        c.m[r][1] = rows[r].y;
        c.m[r][2] = rows[r].z;
    }
    m_Frame.SetRotation(Mul(RotationAxisDeg(m_pGame->GetVisualAxis(time),
                                            float(m_pGame->GetVisualAnglePrecise(time)) / 60.0f),
                            c));
    changed = true;
    return true;
}

// Transform for objects without a parent: camera attachment, or position from the game object.
// Then rotation, optional mirroring of the y row, alignment to the terrain normal, and scale. Each
// step sets changed when it writes the frame.
void GameRenderObj::UpdateUnparentedTransform(uint32_t flags, int time, int scale, bool& changed)
{
    bool facesCamera = false;
    const bool onCamera = (flags & 0x10000) != 0;
    if (onCamera)
        facesCamera = UpdateCameraAttached(time, changed);
    else if (flags & (ZEK::gofChangedPos | 0x100))
    {
        float p[3] = {0.0f, 0.0f, 0.0f};
        m_pGame->GetVisualPosPrecise(time, p, false); // metres
        m_Frame.SetPos(D3DXVECTOR3(p[0], p[1], p[2]));
        // Materials with flag 0x40 get the terrain light factor under the object in m_misc[3].
        if ((m_materialFlags & 0x40) && m_pTerrain != nullptr)
        {
            const YOK::Point at{int(p[0] * 100.0f), int(p[1] * 100.0f), int(p[2] * 100.0f)};
            m_misc[3] = TerrainLightFactor(m_pTerrain->GetTerrainNormal(at), s_sunDir);
        }
        changed = true;
    }
    if (!facesCamera && (flags & (ZEK::gofChangedAngle | ZEK::gofOrientInterpolation)))
    {
        m_Frame.SetRotation(RotationAxisDeg(m_pGame->GetVisualAxis(time),
                                            float(m_pGame->GetVisualAnglePrecise(time)) / 60.0f));
        changed = true;
    }
    // Mirroring negates the rotation's second row, flipping the local y axis.
    if ((flags & ZEK::gofMirrored) && (flags & 0x30400000))
    {
        D3DXMATRIX r;
        m_Frame.GetRotation(r);
        for (int c = 0; c < 3; ++c)
            r.m[1][c] = -r.m[1][c];
        m_Frame.SetRotation(r);
        changed = true;
    }
    // Keeps the heading but stands the object on the ground. z becomes the terrain normal, y = z ×
    // x, then x = y × z, giving an orthonormal basis.
    if ((flags & ZEK::gofTerrainOrient) && m_pTerrain != nullptr)
    {
        const D3DXVECTOR3& fp = m_Frame.GetPos();
        const YOK::Point at(int(fp.x * 100.0f + 0.1f), int(fp.y * 100.0f + 0.1f), 0);
        D3DXMATRIX r;
        m_Frame.GetRotation(r);
        const D3DXVECTOR3 x(r.m[0][0], r.m[0][1], r.m[0][2]);
        const D3DXVECTOR3 z = Normalised(m_pTerrain->GetTerrainNormal(at));
        const D3DXVECTOR3 y = Normalised(Cross(z, x));
        const D3DXVECTOR3 nx = Normalised(Cross(y, z));
        const D3DXVECTOR3 rows[3] = {nx, y, z};
        for (int i = 0; i < 3; ++i)
        {
            r.m[i][0] = rows[i].x;
            r.m[i][1] = rows[i].y;
            r.m[i][2] = rows[i].z;
        }
        m_Frame.SetRotation(r);
    }
    // Scale is pushed only on change; 150 gives 1.5.
    if (float(scale) != m_lastScale)
    {
        m_lastScale = float(scale);
        m_Frame.SetScale(float(scale) / 100.0f);
        changed = true;
    }
}

// The render thread draws the other frame meanwhile: unless asked for at once, the world matrices are taken
// from the frames at the start of its next half.
void GameRenderObj::UpdateFrame(bool immediate)
{
    // Repeated calls in the same scene return early only when ignoring repeats. A new scene resets
    // m_bonesTime so UpdateBones runs again.
    if (m_SceneNum == s_sceneNum)
    {
        if (s_ignoreRepeatingUpdateFrames)
            return;
    }
    else
        m_bonesTime = -1;
    if (m_pInner == nullptr || m_pGame == nullptr)
        return;
    SetSceneNum(s_sceneNum);
    const int time = m_pGame->GetTime();
    const uint32_t flags = m_pGame->GetGameFlags();
    // A new entity forces the state update so the mesh is rebuilt even if the state number is
    // unchanged.
    if (m_pGame->GetEntity() != m_pEntity && m_pGame->GetEntity() != nullptr)
    {
        m_pEntity = m_pGame->GetEntity();
        UpdateState(m_pGame->GetState(), true);
    }
    else if (m_pGame->GetState() != m_state)
        UpdateState(m_pGame->GetState(), false);
    // UpdateState may have replaced the inner object, so it is checked again.
    if (m_pInner == nullptr)
        return;
    ReadColors(false);
    if (m_pGame->GetMaterialID() != m_materialId)
        UpdateMaterial();
    const int scale = m_pGame->GetWorldScale();
    bool changed = false;
    // Parented objects use the game time; unparented ones use the animation time.
    if (m_pGame->GetParent() != nullptr)
    {
        if (!UpdateParentedTransform(flags, time, scale, changed))
            return;
    }
    else
        UpdateUnparentedTransform(flags, m_animTime, scale, changed);

    // Non-entity visual classes push their frame every call even when nothing changed.
    if (changed || m_pGame->GetVisualClass() != 0)
    {
        m_pGame->ClearGameFlags(0x38000040);
        m_pInner->GetFrame() = m_Frame;
        m_pInner->UpdateFrame(false);
        if (immediate)
        {
            UpdateWorldMatrix();
            m_pInner->UpdateWorldMatrix();
        }
        else
        {
            DelayUpdateTransform(this);
            DelayUpdateTransform(m_pInner);
        }
        UpdateBSphere();
    }
    else if (m_animated || m_pEntity == nullptr || m_pGame->HasChanged() || float(scale) != m_lastScale)
        UpdateBSphere();
    UpdateOpacity();
    // Distance to the sphere's surface: eye 10 m from the centre with radius 2 gives 8, and inside
    // the sphere it is negative. The inner object receives the squared radius as its size.
    const D3DXVECTOR3 d = s_eye - m_WorldSphere.center;
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - m_WorldSphere.radius;
    SetCameraDistance(dist);
    m_pInner->SetCameraDistance(dist);
    m_pInner->SetBSphereSize(m_WorldSphere.radius * m_WorldSphere.radius);
    if (m_animated)
        UpdateBones();
    PublishSharedBones();
}

// Publishes matrices for the bones other threads asked for through ReadSharedBone. Names are
// snapshotted under the lock, bones are read without it, and results are written back under it.
// ReadSharedBone only appends, so the first count entries still hold the same names.
void GameRenderObj::PublishSharedBones()
{
    if (!m_bSharedBonesAsked.load(std::memory_order_acquire))
        return;
    YOK::StrID names[kMaxSharedBones];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(RenderObjSharedLock(this));
        for (const SharedBone& bone : m_sharedBones)
            names[count++] = bone.name;
    }
    // The bones are read outside the lock: only this thread writes them.
    Mat3x4 matrices[kMaxSharedBones] = {};
    bool found[kMaxSharedBones] = {};
    for (size_t i = 0; i < count; ++i)
    {
        const int index = m_pInner != nullptr ? m_pInner->GetBoneIndex(names[i]) : -1;
        found[i] = index != -1;
        if (found[i])
            m_pInner->GetBoneTransform(index, matrices[i]);
    }
    std::lock_guard<std::mutex> lock(RenderObjSharedLock(this));
    for (size_t i = 0; i < count; ++i)
    {
        m_sharedBones[i].matrix = matrices[i];
        m_sharedBones[i].found = found[i];
    }
}

// Under the shared lock, returns the world matrix and the published bone. An unknown bone is
// registered for publishing, up to kMaxSharedBones; beyond that it is never published and this
// keeps returning false.
bool GameRenderObj::ReadSharedBone(const YOK::StrID& bone, Mat3x4& matrix, D3DXMATRIX& world)
{
    std::lock_guard<std::mutex> lock(RenderObjSharedLock(this));
    world = m_World;
    for (const SharedBone& shared : m_sharedBones)
        if (shared.name == bone)
        {
            matrix = shared.matrix;
            return shared.found;
        }
    if (m_sharedBones.size() < kMaxSharedBones)
    {
        m_sharedBones.push_back(SharedBone{bone, Mat3x4{}, false});
        m_bSharedBonesAsked.store(true, std::memory_order_release);
    }
    return false;
}

// The inner object's final opacity goes into the colour modifier's fourth slot; without an inner
// object it is 1.
void GameRenderObj::UpdateOpacity()
{
    m_colorModifier[3] = m_pInner != nullptr ? m_pInner->GetFinalOpacity() : 1.0f;
}

// Bones are updated at most once per animation time.
void GameRenderObj::UpdateBones()
{
    if (m_pInner == nullptr || m_bonesTime == m_animTime)
        return;
    m_bonesTime = m_animTime;
    m_pInner->UpdateBones();
}

void GameRenderObj::UpdateShaderReload()
{
    if (m_pInner != nullptr)
        m_pInner->UpdateShaderReload();
}

// No shadow when there is no inner object, when the state's flag bit 0 is set, when the game
// object is flagged no-shadow-cast, or when the inner object casts none.
bool GameRenderObj::HasNoShadow() const
{
    return m_pInner == nullptr || (m_ownFlags & 1u) ||
           (m_pGame != nullptr && (m_pGame->GetGameFlags() & ZEK::gofNoShadowCast)) ||
           !m_pInner->IsShadowCaster();
}

// The entity state's sphere in hundredths, converted to metres, is preferred; inner objects of
// class 295656595 and objects without a valid state ask the inner object.
BSphere GameRenderObj::GetModelBSphere() const
{
    if (m_pInner == nullptr)
        return BSphere{D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.0f};
    if (m_pEntity != nullptr && m_pEntity->IsStateValid(m_state) && m_pInner->GetClassID() != 295656595)
    {
        YOK::Point c;
        int r = 0;
        m_pEntity->GetStateBSphere(m_state, c, r);
        return BSphere{D3DXVECTOR3(float(c.x) * 0.01f, float(c.y) * 0.01f, float(c.z) * 0.01f), float(r) * 0.01f};
    }
    return m_pInner->GetModelBSphere();
}

// Entity state box in hundredths converted to metres; otherwise the inner object's box, or an
// empty box.
AABB GameRenderObj::GetModelBBox() const
{
    if (m_pEntity != nullptr && m_pEntity->IsStateValid(m_state))
    {
        YOK::Point mn, mx;
        m_pEntity->GetStateBox(m_state, mn, mx);
        return AABB{D3DXVECTOR3(float(mn.x) * 0.01f, float(mn.y) * 0.01f, float(mn.z) * 0.01f),
                    D3DXVECTOR3(float(mx.x) * 0.01f, float(mx.y) * 0.01f, float(mx.z) * 0.01f)};
    }
    return m_pInner != nullptr ? m_pInner->GetModelBBox() : AABB{};
}

void GameRenderObj::SetRenderFlags(unsigned flags)
{
    if (m_pInner != nullptr)
        m_pInner->SetRenderFlags(flags);
    m_RenderFlags = flags;
}

void GameRenderObj::SetOpacity(float opacity)
{
    m_Opacity = opacity;
    if (m_pInner != nullptr)
        m_pInner->SetOpacity(opacity);
}

void GameRenderObj::SetSceneGraphIndex(unsigned index)
{
    if (m_pInner != nullptr)
        m_pInner->SetSceneGraphIndex(index);
}

void GameRenderObj::OnParamsSet(Shader* shader, Material* material) { SetupRenderObjShading(shader, material); }

// Called as the shader's parameters are set. It chooses culling, then depth bias for shadow-map
// shaders, or z-write, water bump and receiver bias for others. Last it sets the wind phase.
void GameRenderObj::SetupRenderObjShading(Shader* shader, const Material* material)
{
    const uint32_t mflags = material != nullptr ? material->GetRenderFlags() : 0;
    const bool twoSided = (mflags & 0x1) != 0;
    const IShadowBias* biases = g_pRenderEngine != nullptr ? g_pRenderEngine->GetShadowBias() : nullptr;
    const IShadowBias::Bias* bias =
        biases != nullptr ? biases->Get(m_pEntity != nullptr ? m_pEntity->GetShadowBias() : 0) : nullptr;
    bool selfMirrored = false;
    uint32_t chain = 0;
    // XOR over the parent chain leaves gofMirrored set only for an odd count of mirrored objects:
    // a mirrored child under a mirrored parent culls as unmirrored.
    for (ZEK::GameObject* g = m_pGame; g != nullptr; g = g->GetParent())
        chain ^= g->GetGameFlags();
    if (m_pGame != nullptr)
        selfMirrored = (m_pGame->GetGameFlags() & ZEK::gofMirrored) != 0;
    const bool shadowMap = IsShadowMapShader(shader);
    m_lastCull = ChooseCullMode(shadowMap, twoSided, selfMirrored, (chain & ZEK::gofMirrored) != 0,
                                bias != nullptr ? bias->faces : D3DCULL_CCW);
    RenderDevice::SetRenderState(D3DRS_CULLMODE, unsigned(m_lastCull));
    if (shadowMap)
    {
        // Shadow-map bias values come from the entity's bias record: the two-sided pair or the
        // single-sided pair.
        const float depth = bias == nullptr ? 0.0f : twoSided ? bias->tsDepthBias : bias->ssDepthBias;
        const float slope = bias == nullptr ? 0.0f : twoSided ? bias->tsSlopeBias : bias->ssSlopeBias;
        RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, FloatBits(depth));
        RenderDevice::SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slope));
    }
    else
    {
        const bool architect = Particles::IsArchitectMode();
        // In architect mode flag 0x8000 enables z-write. Flag 0x8 enables it unless architect mode
        // and flag 0x10000 are both set.
        const bool zwrite = ((mflags & 0x8000) && architect) || ((mflags & 0x8) && !(architect && (mflags & 0x10000)));
        RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, zwrite ? 1u : 0u);
        // Materials with flag 0x20 get the water wave texture for the current wind time.
        if (mflags & 0x20)
            if (ObjShaderData* data = EnsureObjShaderData(shader); data != nullptr && data->waterBump != nullptr)
                if (IDirect3DTexture9* wave = Terrain::GetWaterWaveTextureFrame(Terrain::GetWindTime()))
                    shader->GetEffect()->SetTexture(data->waterBump, wave);
        if (bias != nullptr && shader != nullptr && shader->GetEffect() != nullptr)
            if (D3DXHANDLE h = shader->GetVarHandle(ShadowBiasParam()))
                shader->GetEffect()->SetFloat(h, twoSided ? bias->tsReceiverBias : bias->ssReceiverBias);
    }
    // Wind types 1, 2 and 3 need the grass, tree and water wind switches; GetFrameWind uses the
    // same numbering.
    const int wind = material != nullptr ? material->wind : 0;
    const bool windOn = (wind == 1 && int(RenderConfig::GrassWind)) || (wind == 2 && int(RenderConfig::TreeWind)) ||
                        (wind == 3 && int(RenderConfig::WaterWind));
    if (windOn)
        if (ObjShaderData* data = EnsureObjShaderData(shader); data != nullptr && data->windPhase != nullptr)
        {
            const float* w = GetFrameWind(wind);
            const D3DXVECTOR4 v(w[0], w[1], w[2], w[3]);
            shader->GetEffect()->SetVector(data->windPhase, &v);
        }
}

// Runs on the game-state thread (code renderables) while the building thread updates the parent: the parent is
// read only through what it shares under its lock, never through its frame or its inner object.
void GetObjectTransform(ZEK::GameObject* game, D3DXMATRIX& m)
{
    // Bone-attached objects take the parent's bone transform. A GameRenderObj parent is read
    // through its shared bones; other parents are read directly.
    ZEK::GameObject* parent = game->GetParent();
    IRenderObj* po = parent != nullptr ? parent->GetRenderObj() : nullptr;
    if ((game->GetGameFlags() & ZEK::gofAttachedToBone) && po != nullptr && parent->GetEntity() != nullptr)
    {
        const int spot = game->Ex().m_idxAttachSpot;
        if (po->GetClassID() == GameRenderObj::kClassID)
        {
            // When the shared bone is not published yet, the plain position and rotation below are
            // used.
            if (static_cast<GameRenderObj*>(po)->SpotBoneTransform(spot, m))
                return;
        }
        else if (const int bone = po->GetBoneIndex(parent->GetEntity()->GetAttachBone(spot)); bone != -1)
        {
            Mat3x4 b{};
            po->GetBoneTransform(bone, b);
            D3DXMATRIX W;
            po->CopyWorldMatrix(W);
            m = BoneSpotTransform(*parent->GetEntity(), spot, b, W);
            return;
        }
    }
    // The fallback axis is in units of 4096, with z when zero. The angle is in degrees and the
    // position in hundredths of a metre.
    const YOK::Point axis = game->GetAxis();
    D3DXVECTOR3 a(float(axis.x) / 4096.0f, float(axis.y) / 4096.0f, float(axis.z) / 4096.0f);
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)
        a.z = 1.0f;
    D3DXMATRIX r, t;
    D3DXMatrixRotationAxis(&r, &a, float(game->GetAngle()) * float(M_PI) / 180.0f);
    const YOK::Point p = game->GetVisualPos(game->GetTime(), false);
    D3DXMatrixTranslation(&t, float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f);
    m = Mul(r, t);
}

void DoneGameRenderObjFixedAllocator() {}

} // namespace QV
