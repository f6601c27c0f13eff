/*
 * Draws the terrain's height-field patches with Direct3D 9 effects, in several modes. Near patches
 * get per-layer splatted texturing. Farther ones get a single baked texture, at full grid
 * resolution or through merged LOD blocks, and a depth-only pass fills shadow maps. Each frame
 * runs BeginRender, then AllocPatches and the Render calls over the scene's visible-patch list,
 * then EndRender. Shaders are requested from the engine cache under a feature key and kept in
 * small caches, which are rebuilt when the shadow-map or detail configuration changes. Invalidate
 * calls map edited world boxes to patch or LOD-block ranges and rebuild only those buffers.
 */
#include "qvTerrainRenderer.h"
#include "qvInfluenceGrid.h"
#include "qvTerrainAO.h"
#include "qvTerrainHorizon.h"

#include "qvTerrainBaked.h"
#include "qvTerrainVis.h"
#include "reEngine.h"
#include "reShadowBias.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"
#include "World/zekGameSession.h"
#include "World/zekRealm.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QV
{

// The order of these names must match the Param enumerators, because OnShaderLoad stores the
// handle for Names[i] in handles[i] and the setters index handles by Param.
const char* const TeShaderData::Names[Count] = {
    "DiffuseMap", "SplatMap",    "NormalMap",      "GlossMap",   "IsoMap", "PatchInfo", "AngleInfo", "SplatCoef",
    "BakedData",  "InvWorldSize", "DebugInfo",     "THeightFogCoef", "SplatRemap", "AOMap", "EnvMap", "NoiseMap",
    "SpecularColor"};

void TeShaderData::OnShaderLoad(Shader* shader)
{
    // With no shader or no effect, every handle becomes null, so each later setter on this data
    // does nothing.
    ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
    for (int i = 0; i < Count; ++i)
        handles[i] = effect != nullptr ? effect->GetParameterByName(nullptr, Names[i]) : nullptr;
}

namespace
{

constexpr const char* TerrainFx = "shaders/QV/terrain.fx";
constexpr const char* TerrainMiscFx = "shaders/QV/terrainMisc.fx";
constexpr const char* TerrainErrorFx = "shaders/QV/TerrainError.fx";
// Marks a layer texture slot that has no texture. TextureId returns it for an empty name or when
// there is no texture manager.
constexpr uint32_t NoTexture = 0xFFFFFFFF;

// Feature bits of the terrain variants.
constexpr uint32_t FeatureNormalMap = 0x2;
constexpr uint32_t FeatureGlossMap = 0x8;
constexpr uint32_t FeatureAO = 0x20;
constexpr uint32_t FeatureEnvMap = 0x200;
constexpr uint32_t FeatureSpecPower = 0x1000;
constexpr uint32_t FeatureSelfIllum = 0x40000;
constexpr uint32_t FeatureVertical = 0x80000;
constexpr uint32_t FeatureSplat = 0x100000;
constexpr uint32_t FeatureLOD = 0x400000;
constexpr uint32_t FeatureBaked = 0x800000;
// A pass bit, not a feature bit. InitTerrainLayer puts the light count in bits 5–7 of the same
// pass word.
constexpr uint32_t PassShadow = 0x2;

uint32_t TextureId(const std::string& name)
{
    if (name.empty() || g_pTextureManager == nullptr)
        return NoTexture;
    return g_pTextureManager->GetTextureID(name.c_str(), TextureManager::Mode(1));
}

IDirect3DBaseTexture9* TerrainTexturePtr(uint32_t id)
{
    return id == NoTexture || g_pTextureManager == nullptr ? nullptr : g_pTextureManager->GetTexturePtr(id);
}

// The smallest power of two not below n.
int PowerOfTwo(int n)
{
    // Example: n = 257 gives 512, n = 256 gives 256, and any n ≤ 1 gives 1.
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

ID3DXEffect* Fx(Shader* shader)
{
    return shader != nullptr ? shader->GetEffect() : nullptr;
}

TeShaderData* Data(Shader* shader)
{
    return shader != nullptr ? static_cast<TeShaderData*>(shader->GetShaderData()) : nullptr;
}

// The terrain's set of the shadow-bias table (set 1), when the engine has one.
const IShadowBias::Bias* TerrainShadowBias()
{
    // Returns null when there is no render engine or the engine has no bias table. Callers then
    // leave the bias state alone.
    const IShadowBias* bias = g_pRenderEngine != nullptr ? g_pRenderEngine->GetShadowBias() : nullptr;
    return bias != nullptr ? bias->Get(1) : nullptr;
}

// Terrain receivers take the terrain set's single-sided receiver bias.
void SetTerrainReceiverBias()
{
    ShaderEnv* env = Shader::GetShaderEnvironment();
    if (const IShadowBias::Bias* bias = TerrainShadowBias(); env != nullptr && bias != nullptr)
        env->SetFloat(SFP_ShadowBias, bias->ssReceiverBias);
}

// Direct3D 9 depth-bias render states take a float's bit pattern passed as a DWORD. memcpy copies
// the bits without breaking aliasing rules.
DWORD FloatBits(float v)
{
    DWORD bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// These setters do nothing when the shader has no TeShaderData or when its effect lacks that
// parameter. An effect variant without, for example, a gloss map therefore needs no special case.
void TeSetVector(Shader* shader, TeShaderData::Param p, const D3DXVECTOR4& v)
{
    if (TeShaderData* d = Data(shader); d != nullptr && d->handles[p] != nullptr)
        Fx(shader)->SetVector(d->handles[p], &v);
}

void SetFloat(Shader* shader, TeShaderData::Param p, float v)
{
    if (TeShaderData* d = Data(shader); d != nullptr && d->handles[p] != nullptr)
        Fx(shader)->SetFloat(d->handles[p], v);
}

void TeSetTexture(Shader* shader, TeShaderData::Param p, IDirect3DBaseTexture9* texture)
{
    if (TeShaderData* d = Data(shader); d != nullptr && d->handles[p] != nullptr)
        Fx(shader)->SetTexture(d->handles[p], texture);
}

// Attaches TeShaderData only once per shader, so a cached shader keeps the handles found when it
// was first requested.
void EnsureData(Shader* shader)
{
    if (shader != nullptr && shader->GetShaderData() == nullptr)
    {
        auto* data = new TeShaderData();
        data->OnShaderLoad(shader);
        shader->SetShaderData(data);
    }
}

// Returns an empty pointer when there is no shader cache. Callers treat a null shader as "skip
// drawing".
YOK::RCPtr<Shader> RequestShader(const char* file, const TShaderDef& def, bool errorShader)
{
    IShaderCache* cache = GetEngineShaderCache();
    if (cache == nullptr)
        return YOK::RCPtr<Shader>();
    // When errorShader is set, the cache's error-shader name is swapped to TerrainError.fx for
    // this one request and then restored. A failed terrain variant then falls back to the terrain
    // error effect without changing the fallback for other requests.
    const YOK::StrID previous = cache->GetErrorShaderName();
    if (errorShader)
        cache->SetErrorShaderName(YOK::StrID(TerrainErrorFx));
    YOK::RCPtr<Shader> shader = cache->GetShader(YOK::StrID(file), def, true);
    if (errorShader)
        cache->SetErrorShaderName(previous);
    EnsureData(shader.Get());
    return shader;
}

IDirect3DDevice9* Device()
{
    return RenderDevice::GetInterface();
}

} // namespace

CfgInt TerrainRenderer::TerrainBakedDetailNear("qv.TerrainBakedDetailNear", 0);
CfgInt TerrainRenderer::RenderTerrainNear("qv.RenderTerrainNear", 1);

// A negative layer count means "use the terrain-texture table's count". The splat, layer array and
// at least one slot are always kept, even when the count is zero.
TerrainRenderer::TerrainRenderer(ZEK::Terrain* terrain, TerrainVis* vis, int layers)
    : YOK::StatsSender(500), m_terrain(terrain), m_vis(vis)
{
    const int count = layers >= 0 ? layers : ZEK::TerrainTextures::GetTerrainsCount();
    // One patch covers 16 vertices per side. Example: a terrain 257 vertices wide gives 16
    // patches. Anything under 16 still gives one patch.
    m_px = std::max(1, terrain->GetWidth() / 16);
    m_py = std::max(1, terrain->GetHeight() / 16);
    m_splat = std::make_unique<TerrainSplat>(std::max(1, count), terrain, int(float(RenderConfig::BakedBlendEnd)));
    TerrainVb::InitSharedResources(Device());
    // The vertex-buffer radius is the first LOD distance plus the terrain LOD tolerance plus one
    // 32-unit patch.
    const int radius =
        int(float(RenderConfig::LODDistance[0])) + int(float(RenderConfig::LODToleranceTerrain)) + 32;
    m_vb = std::make_unique<TerrainVb>(m_px, m_py, radius);
    m_vb->InitNonSharedResources();
    m_layers.resize(size_t(std::max(1, count)));

    // The LOD buffers form one array: size-16 blocks first, then size-8, size-4 and size-2. Each
    // m_b value is the start offset of a size. Example with m_px = m_py = 32: 4 blocks of 16, m_b8
    // = 4, m_b4 = 4 + 16 = 20, m_b2 = 20 + 64 = 84, and 84 + 256 = 340 blocks in total.
    m_b8 = (m_px / 16) * (m_py / 16);
    m_b4 = m_b8 + (m_px / 8) * (m_py / 8);
    m_b2 = m_b4 + (m_px / 4) * (m_py / 4);
    if (int(RenderConfig::BuildTerrainLOD) != 0)
        m_lodBytes = m_vb->CreateLodBuffers((unsigned long)(m_b2 + (m_px / 2) * (m_py / 2)));
    m_water.assign(size_t(m_px) * m_py, LayerInfoRGBA());
    // The horizon's water levels are those of this terrain's edges.
    InvalidateHorizonWater();

    // Builds every patch's type, height, water and LOD data up front. The water index call
    // receives that patch's own slot in m_water.
    for (int y = 0; y < m_py; ++y)
        for (int x = 0; x < m_px; ++x)
        {
            m_splat->RecreatePatchType(x, y, true, true);
            m_vb->RecreatePatchHeight(x, y);
            m_vb->RecreatePatchWater(x, y, *terrain);
            m_vb->RecreatePatchWaterIndices(x, y, *terrain, &m_water[size_t(x + y * m_px)]);
            RecreatePatchLods(x, y);
        }
    // The terrain's pending invalid boxes are taken and discarded, because every patch was just
    // rebuilt above.
    YOK::Box cleared;
    terrain->TakeInvBoxType(cleared);
    terrain->TakeInvBoxHeight(cleared);
    SetTerrainReceiverBias();
    if (g_pTextureManager != nullptr)
        m_noiseTexture = g_pTextureManager->GetTextureID("textures/noise64.dds", TextureManager::Mode(0));
}

TerrainRenderer::~TerrainRenderer()
{
    // Only the diffuse, normal and gloss IDs are uncached here.
    for (Layer& layer : m_layers)
        for (uint32_t* id : {&layer.diffuse, &layer.normal, &layer.gloss})
            if (*id != NoTexture && g_pTextureManager != nullptr)
                g_pTextureManager->UncacheSafe(*id);
    InfluenceGrid::Free();
    ReleaseWaterShaders();
    // The per-instance vertex buffer and splat objects are released before the shared static
    // buffers they use.
    m_vb.reset();
    m_splat.reset();
    TerrainVb::ReleaseSharedResources();
}

// Returns the start offset of a block size in the LOD array. Any size other than 2, 4, 8 or 16
// gives -1.
int TerrainRenderer::LodBase(int size) const
{
    switch (size)
    {
    case 16:
        return 0;
    case 8:
        return m_b8;
    case 4:
        return m_b4;
    case 2:
        return m_b2;
    default:
        return -1;
    }
}

void TerrainRenderer::RecreatePatchLods(int x, int y)
{
    if (int(RenderConfig::BuildTerrainLOD) == 0)
        return;
    // Only a patch whose coordinates are multiples of s, and whose s×s block fits inside the grid,
    // builds that block. Calling this for every patch therefore builds each block exactly once,
    // and partial blocks at the edge get no LOD.
    for (int s : {2, 4, 8, 16})
        if (x % s == 0 && y % s == 0 && x + s <= m_px && y + s <= m_py)
            m_vb->RecreatePatchLod(LodBase(s) + (y / s) * (m_px / s) + x / s, x, y, s, *m_terrain);
}

void TerrainRenderer::UpdateLayers()
{
    for (int type = 0; type < GetLayerCount(); ++type)
        if (const ZEK::TerrainTextures::Props* props = ZEK::TerrainTextures::GetProps(type))
            SetLayer(type, *props);
}

void TerrainRenderer::SetLayer(int type, const ZEK::TerrainTextures::Props& props)
{
    if (type < 0 || type >= GetLayerCount())
        return;
    Layer& layer = m_layers[size_t(type)];
    layer.props = props;
    layer.diffuse = TextureId(props.diffuse);
    layer.normal = TextureId(props.normal);
    layer.gloss = TextureId(props.specular);
    layer.env = TextureId(props.envmap);
    // Tiling is kept within 0–40 repeats and the angle within 0–360 degrees.
    layer.tiles = std::clamp(props.tiles, 0.0f, 40.0f);
    layer.angle = std::clamp(props.angle, 0, 360);
    layer.valid = true;
    layer.preDrawn = props.preDrawnTerrain;
    // The specular colour is packed as alpha in bits 24–31, then red, green and blue. Example:
    // 0x80FF8000 gives (1.0, 0.502, 0.0, 0.502).
    const auto c = unsigned(props.specularColor);
    layer.specular[0] = float((c >> 16) & 0xFF) / 255.0f;
    layer.specular[1] = float((c >> 8) & 0xFF) / 255.0f;
    layer.specular[2] = float(c & 0xFF) / 255.0f;
    layer.specular[3] = float(c >> 24) / 255.0f;
}

// Builds the cache index for a layer variant. Bit 0 is not-base, 1 vertical, 2 normal map, 3–4
// specular mode, 5 self-illumination, 6 env map, 7 no AO, 8 shadowed, and 9–11 the light count.
int TerrainRenderer::LayerKey(int layer, bool base, int lights) const
{
    const ZEK::TerrainTextures::Props& p = m_layers[size_t(layer)].props;
    const bool normal = !p.normal.empty() && p.normalmapImportance >= int(RenderConfig::TerrainNormalmapImportance);
    const auto c = unsigned(p.specularColor);
    int specular = 0;
    // Specular mode: 1 uses a gloss map that passes the importance setting. Otherwise 3 means a
    // specular colour with non-zero alpha, 2 a colour with only RGB set, and 0 none. Example: base
    // layer with a normal map, colour 0x40FFFFFF and shadows on gives 4 | 24 | 256 = 284.
    if (!p.specular.empty() && p.specularmapImportance >= int(RenderConfig::TerrainSpecularmapImportance))
        specular = 1;
    else if ((c >> 24) != 0)
        specular = 3;
    else if ((c & 0xFFFFFF) != 0)
        specular = 2;
    // Reflections never use the shadowed variant.
    const bool shadowed = RenderConfig::Shadowmap != 0 && !IsReflection();
    return int(!base) | int(p.vertical) << 1 | int(normal) << 2 | specular << 3 | int(p.selfIllum) << 5 |
           int(!p.envmap.empty()) << 6 | int(p.noAO) << 7 | int(shadowed) << 8 | (lights & 7) << 9;
}

bool TerrainRenderer::IsReflection() const
{
    return m_scene != nullptr && m_scene->isReflection;
}

void TerrainRenderer::AllocPatches(const D3DXVECTOR3& eye)
{
    // The index lists the build half queued reach their slots before the height slots move.
    m_splat->ExecuteDelayedOps();
    m_vb->AllocPatches(eye, *m_terrain);
}

void TerrainRenderer::BeginRender(TSceneDescr& scene)
{
    m_scene = &scene;
    m_renderEye = scene.eyePos;
    // DistanceModifier scales both blend radii as a percentage, capped at 100.
    const float m = std::min(float(RenderConfig::DistanceModifier), 100.0f);
    const float nearRadius = float(RenderConfig::BakedBlendEnd) * m / 100.0f;
    m_nearRadiusSq = nearRadius * nearRadius;
    // The baked start is pulled in by a 32-unit patch diagonal (about 45.25) and floored at 0.
    // Example: start 200 at modifier 100 gives 154.75, stored squared as about 23947.6.
    const float start = std::max(0.0f, float(RenderConfig::BakedBlendStart) * m / 100.0f - 32.0f * 1.4142f);
    m_bakedStartSq = start * start;
    if (scene.shaderEnv != nullptr)
        Shader::SetShaderEnvironment(scene.shaderEnv);
}

void TerrainRenderer::EndRender()
{
    if (m_scene != nullptr)
    {
        // The counters accumulate over frames until OnGetStatistics averages and clears them. Bit
        // 1 of a patch flag marks it as in shadow range.
        m_counters.visible += int(m_scene->visPatches.size());
        for (const VisPatch& p : m_scene->visPatches)
            m_counters.shadowed += (p.flag & 2) != 0;
    }
    m_scene = nullptr;
}

void TerrainRenderer::SetWorld(int x, int y) const
{
    D3DXMATRIX world;
    // Places a patch: X and Y translate to the patch's 32-unit origin, and Z is scaled by 2.55.
    D3DXMatrixScaling(&world, 1.0f, 1.0f, 2.55f);
    world._41 = 32.0f * float(x);
    world._42 = 32.0f * float(y);
    if (IDirect3DDevice9* device = Device())
        device->SetTransform(D3DTS_WORLD, &world);
}

void TerrainRenderer::RenderSolid(bool all, bool)
{
    if (m_scene == nullptr || int(RenderConfig::RenderTerrain) == 0)
        return;
    SetTerrainReceiverBias();
    // A stable sort by distance keeps patches at equal distance in their original order.
    if (int(RenderConfig::SortPatches) != 0)
        std::stable_sort(m_scene->visPatches.begin(), m_scene->visPatches.end(),
                         [](const VisPatch& a, const VisPatch& b) { return a.distanceSq < b.distanceSq; });
    RenderDevice::ResetStateChanges();
    // Full RGBA texturing is used for every distance when asked or when baked terrain is off.
    // Otherwise near patches get RGBA (except in reflections), and the rest get baked
    // full-resolution patches and then baked LOD blocks.
    if (all || int(RenderConfig::UseBakedTerrain) == 0)
        RenderLayersRGBA(true);
    else
    {
        if (!IsReflection())
            RenderLayersRGBA(false);
        RenderBaked();
        RenderBakedLOD();
    }
}

// `*current` holds the shader whose pass is open across calls. Switching ends that pass and shader
// before beginning the new one, so the caller must end whatever remains in `*current`.
Shader* TerrainRenderer::InitTerrainLayer(int layer, Shader** current, bool base, int lights)
{
    const Layer& l = m_layers[size_t(layer)];
    const ZEK::TerrainTextures::Props& p = l.props;
    const int key = LayerKey(layer, base, lights);
    Cached& cached = m_layerShaders[size_t(key)];
    // A cached variant is re-requested when missing or when the shadow-map setting changed since
    // it was built.
    if (!cached.shader || cached.shadowmap != RenderConfig::Shadowmap)
    {
        const int specular = (key >> 3) & 3;
        TShaderDef def;
        def.features = (!base ? FeatureSplat : 0) | (p.vertical ? FeatureVertical : 0) |
                       ((key & 4) != 0 ? FeatureNormalMap : 0) | (specular == 1 ? FeatureGlossMap : 0) |
                       (specular == 3 ? FeatureSpecPower : 0) | (!p.envmap.empty() ? FeatureEnvMap : 0) |
                       (p.selfIllum ? FeatureSelfIllum : 0) |
                       (!p.noAO && int(RenderConfig::ForceTerrainAmbientOcclusionOff) == 0 ? FeatureAO : 0);
        // The shadow pass bit follows key bit 8, and the light count goes in pass bits 5–7.
        def.pass = uint16_t(((key & 0x100) != 0 ? PassShadow : 0) | (lights & 7) << 5);
        if (specular >= 2)
            def.defines = YOK::StrID("|SPECCOLOR");
        cached.shader = RequestShader(TerrainFx, def, true);
        cached.shadowmap = RenderConfig::Shadowmap;
    }
    Shader* shader = cached.shader.Get();
    if (shader == nullptr)
        return nullptr;
    if (shader != *current)
    {
        if (*current != nullptr)
        {
            (*current)->EndPass();
            (*current)->EndShader();
        }
        shader->BeginShader();
        shader->BeginPass(0);
        *current = shader;
    }
    shader->SetupSceneParams();
    TeSetTexture(shader, TeShaderData::DiffuseMap, TerrainTexturePtr(l.diffuse));
    if ((key & 4) != 0)
        TeSetTexture(shader, TeShaderData::NormalMap, TerrainTexturePtr(l.normal));
    const TeShaderData* data = Data(shader);
    // A gloss map is bound only for specular mode 1 when the effect exposes it. Otherwise a
    // non-zero specular colour is sent instead.
    if (((key >> 3) & 3) == 1 && data != nullptr && data->handles[TeShaderData::GlossMap] != nullptr)
        TeSetTexture(shader, TeShaderData::GlossMap, TerrainTexturePtr(l.gloss));
    else if (p.specularColor != 0)
        TeSetVector(shader, TeShaderData::SpecularColor,
                    D3DXVECTOR4(l.specular[0], l.specular[1], l.specular[2], l.specular[3]));
    if (!p.envmap.empty())
        TeSetTexture(shader, TeShaderData::EnvMap, TerrainTexturePtr(l.env));
    if (!p.noAO)
        TeSetTexture(shader, TeShaderData::AOMap, TerrainAO::GetTexture());
    return shader;
}

void TerrainRenderer::RenderLayersRGBA(bool all)
{
    IDirect3DDevice9* device = Device();
    // Does nothing when the near radius is zero. That covers a zero BakedBlendEnd or distance
    // modifier, as set by BeginRender.
    if (device == nullptr || int(RenderConfig::TerrainTexture) == 0 || m_nearRadiusSq == 0.0f ||
        int(RenderTerrainNear) == 0)
        return;
    device->SetVertexDeclaration(TerrainVb::s_pVD);
    TerrainVb::s_ConstVB.Activate(0, 0, true, 0);
    TerrainVb::s_IB.Activate();
    m_splat->Lock();
    // The base layer is clamped into the layer range and drawn first over every near patch. The
    // other layers are added only when splat rendering is on and iso rendering is off.
    const int base = std::clamp(m_terrain->GetBaseLayer(), 0, GetLayerCount() - 1);
    std::vector<int> order{base};
    const bool splats = int(RenderConfig::TerrainIsoRender) == 0 && int(RenderConfig::RenderTerrainSplats) != 0;
    for (int layer = 0; splats && layer < GetLayerCount(); ++layer)
        if (layer != base)
            order.push_back(layer);
    const int cellsX = m_terrain->GetWidth() - 1, cellsY = m_terrain->GetHeight() - 1;
    const float worldMetres = float(m_terrain->GetSizeX()) * 0.01f;
    // A triangle strip of N indices has N − 2 triangles.
    const int stripTriangles = int(TerrainVb::s_IB.GetCount()) - 2;
    Shader* current = nullptr;
    for (int layer : order)
    {
        const bool isBase = layer == base;
        const Layer& l = m_layers[size_t(layer)];
        bool splatActive = false;
        for (const VisPatch& patch : m_scene->visPatches)
        {
            // Only visible single-patch entries are drawn here. Merged LOD blocks, with size above
            // 1, belong to RenderBakedLOD, and without `all` only patches inside the near radius
            // are drawn.
            if ((patch.flag & 1) == 0 || patch.size > 1 || (!all && patch.distanceSq >= m_nearRadiusSq))
                continue;
            const int x = patch.cellX, y = patch.cellY;
            if (!isBase && !m_splat->IsPatchToBeRendered(x, y, layer))
                continue;
            VertexBuffer* unique = m_vb->GetPatchDeviceVB(x, y);
            if (unique == nullptr)
                continue;
            unique->Activate(1, 0, true, 0);
            Shader* shader = InitTerrainLayer(layer, &current, isBase, 0);
            if (shader == nullptr)
            {
                // A missing shader stops all layer drawing, but the splat lock is released first.
                m_splat->Unlock();
                return;
            }
            SetWorld(x, y);
            // Pre-drawn layers stretch one texture over the whole map: 16/(width − 1) per patch,
            // e.g. 16/256 = 0.0625 for a 257-wide terrain. Other layers repeat `tiles` times per
            // patch. Both are divided by 32 world units.
            const float sx = l.preDrawn ? 16.0f / float(m_terrain->GetWidth() - 1) : l.tiles;
            const float sy = l.preDrawn ? 16.0f / float(m_terrain->GetHeight() - 1) : l.tiles;
            // The patch's texel origin is offset by half a texel and divided by the cell count
            // rounded up to a power of two. Example: 256 cells, patch x = 3 gives 48.5/256 ≈
            // 0.189.
            TeSetVector(shader, TeShaderData::PatchInfo,
                        D3DXVECTOR4((float(x * 16) + 0.5f) / float(PowerOfTwo(cellsX)),
                                    (float(y * 16) + 0.5f) / float(PowerOfTwo(cellsY)), sx / 32.0f,
                                    sy / 32.0f));
            SetFloat(shader, TeShaderData::InvWorldSize, worldMetres > 0 ? 1.0f / worldMetres : 0.0f);
            const float a = float(l.angle) * float(M_PI) / 180.0f;
            TeSetVector(shader, TeShaderData::AngleInfo,
                        D3DXVECTOR4(32.0f * float(x), 32.0f * float(y), std::cos(a), std::sin(a)));
            // The base layer always covers the whole patch with the shared strip index buffer.
            if (isBase)
            {
                shader->CommitChanges();
                RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, TerrainVb::GridVertices, 0,
                                                   unsigned(stripTriangles), 1);
                continue;
            }
            IDirect3DTexture9* mask = nullptr;
            D3DXVECTOR4 mapping;
            m_splat->GetPatchTexture(x, y, layer, &mask, &mapping);
            TeSetTexture(shader, TeShaderData::SplatMap, mask);
            TeSetVector(shader, TeShaderData::SplatRemap, mapping);
            shader->CommitChanges();
            IndexBuffer* ib = nullptr;
            int count = 0;
            // A splat layer with its own index list for this patch draws only those triangles.
            // splatActive records that the shared strip buffer must be rebound before the next
            // full-patch draw.
            if (m_splat->IsPatchToBeSplatted(x, y, layer) && m_splat->GetPatchIB(x, y, layer, &ib, &count) &&
                count > 0)
            {
                ib->Activate();
                splatActive = true;
                RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, TerrainVb::GridVertices, 0,
                                                   unsigned(count / 3), 1);
                continue;
            }
            // Without a partial index list, the layer's mask is drawn over the full patch strip.
            if (splatActive)
            {
                TerrainVb::s_IB.Activate();
                splatActive = false;
            }
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, TerrainVb::GridVertices, 0,
                                               unsigned(stripTriangles), 1);
        }
        if (splatActive)
            TerrainVb::s_IB.Activate();
        if (current != nullptr)
            current->EndPass();
        if (current != nullptr)
        {
            current->EndShader();
            current = nullptr;
        }
    }
    m_splat->Unlock();
}

Shader* TerrainRenderer::GetBakedShader(bool lod, bool inShadowRange)
{
    const bool shadow = inShadowRange && !IsReflection();
    // Only slots 0, 1, 4 and 5 are used: +4 for shadowed, +1 for LOD. Reflections always use the
    // unshadowed slots.
    Cached& cached = m_bakedShaders[(shadow ? 4 : 0) + (lod ? 1 : 0)];
    const int detail = int(TerrainBakedDetailNear);
    // A variant is rebuilt when the shadow-map or TerrainBakedDetailNear setting changes. Unlike
    // layer shaders, it has no error-shader fallback.
    if (!cached.shader || cached.shadowmap != RenderConfig::Shadowmap || cached.detailNear != detail)
    {
        TShaderDef def;
        def.features = FeatureBaked | (lod ? FeatureLOD | FeatureNormalMap : 0) |
                       (int(RenderConfig::ForceTerrainAmbientOcclusionOff) == 0 ? FeatureAO : 0);
        def.pass = uint16_t(shadow && RenderConfig::Shadowmap != 0 ? PassShadow : 0);
        if (detail != 0)
            def.defines = YOK::StrID("|DETAIL_NEAR");
        cached.shader = RequestShader(TerrainFx, def, false);
        cached.shadowmap = RenderConfig::Shadowmap;
        cached.detailNear = detail;
    }
    return cached.shader.Get();
}

void TerrainRenderer::BindBaked(Shader* shader, bool lod)
{
    IDirect3DDevice9* device = Device();
    // The shader's blend value is scale·distance + offset. It is 0 at the scaled blend start and 1
    // at the scaled blend end. Example: start 100, end 300, modifier 100 gives scale 0.005 and
    // offset −0.5. Reflections, or a zero blend end, use scale 0 and offset 1, i.e. fully opaque.
    const bool opaque = IsReflection() || float(RenderConfig::BakedBlendEnd) == 0.0f;
    float scale = 0.0f, offset = 1.0f;
    if (!opaque)
    {
        const float m = std::min(float(RenderConfig::DistanceModifier), 100.0f);
        scale = 100.0f / (float(RenderConfig::BakedBlendEnd) - float(RenderConfig::BakedBlendStart)) / m;
        offset = scale * (float(RenderConfig::BakedBlendStart) * m / -100.0f);
    }
    // Blend and alpha-test states are set only for full-resolution baked patches outside
    // reflections. The test discards alpha at or below 16. RenderBakedLOD controls blending
    // itself.
    if (!lod && !IsReflection())
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, opaque ? FALSE : TRUE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, opaque ? FALSE : TRUE);
        if (!opaque)
        {
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            device->SetRenderState(D3DRS_ALPHAREF, 16);
        }
    }
    TeSetVector(shader, TeShaderData::BakedData,
                D3DXVECTOR4(m_scene->eyePos.x, m_scene->eyePos.y, scale, offset));
    SetFloat(shader, TeShaderData::InvWorldSize, 1.0f / std::max(1.0f, float(m_terrain->GetSizeX()) * 0.01f));
    // With no baked texture object, the diffuse slot is bound to null.
    TeSetTexture(shader, TeShaderData::DiffuseMap, m_baked != nullptr ? m_baked->GetBakedTexture() : nullptr);
    TeSetTexture(shader, TeShaderData::NoiseMap, TerrainTexturePtr(m_noiseTexture));
    if (lod)
        TeSetTexture(shader, TeShaderData::NormalMap, m_normalMap);
    TeSetTexture(shader, TeShaderData::AOMap, TerrainAO::GetTexture());
    shader->SetupSceneParams();
}

void TerrainRenderer::RenderBaked()
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || int(RenderConfig::RenderTerrainBaked) == 0)
        return;
    // Source-alpha blending is set here. BindBaked decides whether blending is actually on.
    device->SetVertexDeclaration(TerrainVb::s_pVD1);
    TerrainVb::s_SimpleConstVB.Activate(0, 0, true, 0);
    TerrainVb::s_IB.Activate();
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const int stripTriangles = int(TerrainVb::s_IB.GetCount()) - 2;
    Shader* current = nullptr;
    for (const VisPatch& patch : m_scene->visPatches)
    {
        // Full-resolution baked patches start at the pulled-in baked start radius, so they overlap
        // the RGBA near patches and fade over them. In reflections, every visible patch is baked.
        if ((patch.flag & 1) == 0 || patch.size > 1 || (!IsReflection() && patch.distanceSq < m_bakedStartSq))
            continue;
        Shader* shader = GetBakedShader(false, (patch.flag & 2) != 0);
        if (shader == nullptr)
            continue;
        if (shader != current)
        {
            if (current != nullptr)
            {
                current->EndPass();
                current->EndShader();
            }
            shader->BeginShader();
            shader->BeginPass(0);
            current = shader;
            // Parameters are bound only when the shader changes, since each one depends only on
            // the frame and the variant.
            BindBaked(shader, false);
        }
        SetWorld(patch.cellX, patch.cellY);
        VertexBuffer* unique = m_vb->GetPatchDeviceVB(patch.cellX, patch.cellY);
        if (unique == nullptr)
            continue;
        unique->Activate(1, 0, true, 0);
        shader->CommitChanges();
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, TerrainVb::GridVertices, 0,
                                           unsigned(stripTriangles), 1);
        ++m_counters.baked;
    }
    if (current != nullptr)
    {
        current->EndPass();
        current->EndShader();
    }
}

void TerrainRenderer::RenderBakedLOD()
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || int(RenderConfig::RenderTerrainBaked) == 0)
        return;
    device->SetVertexDeclaration(TerrainVb::s_pVDLOD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Blending starts off. Each block turns it on only inside the near radius outside reflections.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Shader* current = nullptr;
    for (const VisPatch& patch : m_scene->visPatches)
    {
        const int s = patch.size;
        if ((patch.flag & 1) == 0 || s == 1 || (!IsReflection() && patch.distanceSq < m_bakedStartSq))
            continue;
        if (s != 2 && s != 4 && s != 8 && s != 16)
            continue;
        // Blocks are counted before the validity check, so the statistics include blocks whose
        // buffers are not valid.
        ++m_counters.lod[s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : 3];
        // The block index is the size's base offset plus the block's row and column in a grid of
        // m_px/s columns. Example: m_px = 32, s = 4, cell (8, 12) gives 20 + 3·8 + 2 = 46.
        const int index = LodBase(s) + (patch.cellY / s) * (m_px / s) + patch.cellX / s;
        if (!m_vb->IsValid(index))
            continue;
        Shader* shader = GetBakedShader(true, (patch.flag & 2) != 0);
        if (shader == nullptr)
            continue;
        if (shader != current)
        {
            if (current != nullptr)
            {
                current->EndPass();
                current->EndShader();
            }
            shader->BeginShader();
            shader->BeginPass(0);
            current = shader;
            BindBaked(shader, true);
        }
        device->SetRenderState(D3DRS_ALPHABLENDENABLE,
                               !IsReflection() && patch.distanceSq <= m_nearRadiusSq ? TRUE : FALSE);
        SetWorld(patch.cellX, patch.cellY);
        m_vb->ActivateLodBuffers(index);
        shader->CommitChanges();
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, TerrainVb::LodVertices, 0, 648, 1);
        ++m_counters.baked;
    }
    if (current != nullptr)
    {
        current->EndPass();
        current->EndShader();
    }
}

void TerrainRenderer::RenderInShadowmap(TSceneDescr& scene, D3DCULL cull)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || int(RenderConfig::RenderTerrain) == 0 || int(RenderConfig::TerrainTexture) == 0)
        return;
    // The shadow shader is requested once and kept. RecreateShaders does not clear it.
    if (!m_shadowShader)
    {
        TShaderDef def;
        def.features = SD_FEATURE_RT_SHADOWMAP;
        m_shadowShader = RequestShader(TerrainMiscFx, def, false);
    }
    Shader* shader = m_shadowShader.Get();
    if (shader == nullptr)
        return;
    device->SetVertexDeclaration(TerrainVb::s_pVD);
    TerrainVb::s_ConstVB.Activate(0, 0, true, 0);
    TerrainVb::s_IB.Activate();
    // The terrain set's depth and slope biases apply only while this pass draws. Both are reset to
    // 0 afterwards.
    if (const IShadowBias::Bias* bias = TerrainShadowBias())
    {
        device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(bias->ssDepthBias));
        device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(bias->ssSlopeBias));
    }
    shader->BeginShader();
    shader->BeginPass(0);
    const int stripTriangles = int(TerrainVb::s_IB.GetCount()) - 2;
    // Uses the given scene's patch list, not m_scene, so it can run outside BeginRender/EndRender.
    // Only single-patch entries are drawn, whatever their distance.
    for (const VisPatch& patch : scene.visPatches)
    {
        if ((patch.flag & 1) == 0 || patch.size > 1)
            continue;
        VertexBuffer* unique = m_vb->GetPatchDeviceVB(patch.cellX, patch.cellY);
        if (unique == nullptr)
            continue;
        unique->Activate(1, 0, true, 0);
        SetWorld(patch.cellX, patch.cellY);
        shader->CommitChanges();
        if (int(RenderConfig::DisableShadowPixelshader) != 0)
            device->SetPixelShader(nullptr);
        device->SetRenderState(D3DRS_CULLMODE, DWORD(cull));
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, TerrainVb::GridVertices, 0,
                                           unsigned(stripTriangles), 1);
    }
    shader->EndPass();
    shader->EndShader();
    device->SetRenderState(D3DRS_DEPTHBIAS, 0);
    device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

std::string TerrainRenderer::RealmFolder()
{
    const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    std::string folder = realm != nullptr ? realm->GetPath() : std::string();
    // Adds a trailing separator unless the path already ends in one. No realm gives an empty
    // string.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

void TerrainRenderer::UseTexturesDtm(TSceneDescr& scene)
{
    if (g_pTextureManager == nullptr)
        return;
    int w = 0, h = 0;
    // The target the frame draws into: the low-resolution one when gameplay runs at low resolution.
    const int target = g_pRenderEngine != nullptr ? g_pRenderEngine->GameplayTarget()
                                                  : RenderDevice::GetMainRenderTargetIndex();
    // A negative target index is clamped to 0 before its size is read.
    RenderDevice::GetRenderTargetDims(std::max(0, target), w, h);
    const int base = m_terrain->GetBaseLayer();
    for (const VisPatch& patch : scene.visPatches)
    {
        // Only patches inside the near radius request layer textures. Layers a patch does not
        // render are skipped, except the base layer.
        if (patch.distanceSq > m_nearRadiusSq)
            continue;
        for (int layer = 0; layer < GetLayerCount(); ++layer)
        {
            if (layer != base && !m_splat->IsPatchToBeRendered(patch.cellX, patch.cellY, layer))
                continue;
            Layer& l = m_layers[size_t(layer)];
            // Pre-drawn layers swap their IDs for the realm's terrain pictures on each visit,
            // replacing whatever TextureId set from the layer properties.
            if (l.preDrawn)
            {
                // The map's own pictures, stretched over the whole map.
                const std::string folder = RealmFolder();
                l.diffuse = g_pTextureManager->GetTextureID((folder + "terrain.diff.tga").c_str(), TextureManager::Mode(0));
                l.normal = g_pTextureManager->GetTextureID((folder + "terrain.norm.tga").c_str(), TextureManager::Mode(0));
                l.gloss = g_pTextureManager->GetTextureID((folder + "terrain.gloss.tga").c_str(), TextureManager::Mode(0));
            }
            const float distance = std::sqrt(patch.distanceSq);
            // The configured priority is a ceiling. Tiled layers lower it with distance and
            // tiling. Example: tiles 4, distance 50, width 1280 gives √800·0.5/50·1280 ≈ 362.
            float priority = float(int(RenderConfig::TerrainTexturePriority));
            if (l.tiles > 0)
                priority = std::min(priority, std::sqrt(3200.0f / l.tiles) * 0.5f / std::max(1.0f, distance) *
                                                  float(w));
            if (l.diffuse != NoTexture)
                g_pTextureManager->UseTexture(l.diffuse, priority);
            // Normal and gloss maps are requested only when they pass the importance settings, at
            // 0.75 and 0.5 of the diffuse priority.
            if (l.normal != NoTexture &&
                l.props.normalmapImportance >= int(RenderConfig::TerrainNormalmapImportance))
                g_pTextureManager->UseTexture(l.normal, 0.75f * priority);
            if (l.gloss != NoTexture &&
                l.props.specularmapImportance >= int(RenderConfig::TerrainSpecularmapImportance))
                g_pTextureManager->UseTexture(l.gloss, 0.5f * priority);
        }
    }
}

void TerrainRenderer::InvalidateHeight(const YOK::Box& box)
{
    // Box coordinates are 200 units per vertex. The range grows by two vertices each side and then
    // rounds out to 16-vertex patches, with an exclusive end. Example: x from 10000 to 13000 gives
    // vertices 48–67 and patches 3 and 4.
    const int vx = m_terrain->GetWidth(), vy = m_terrain->GetHeight();
    const int x0 = std::max(0, box.min.x / 200 - 2) / 16, y0 = std::max(0, box.min.y / 200 - 2) / 16;
    const int x1 = std::min(m_px, (std::min((box.max.x + 199) / 200 + 2, vx) + 15) / 16);
    const int y1 = std::min(m_py, (std::min((box.max.y + 199) / 200 + 2, vy) + 15) / 16);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m_vb->RecreatePatchHeight(x, y);
    InvalidateLOD(box);
}

void TerrainRenderer::InvalidateLOD(const YOK::Box& box)
{
    // Nothing is done when no LOD buffers exist.
    if (m_vb->GetNumLods() == 0)
        return;
    for (int s : {2, 4, 8, 16})
    {
        // One block of s patches spans 3200·s box units. The column and row ends are exclusive and
        // clamped to the whole blocks in the grid.
        const int g = 3200 * s;
        const int c0 = std::max(0, box.min.x / g), c1 = std::min((box.max.x + g - 1) / g, m_px / s);
        const int r0 = std::max(0, box.min.y / g), r1 = std::min((box.max.y + g - 1) / g, m_py / s);
        for (int row = r0; row < r1; ++row)
            for (int column = c0; column < c1; ++column)
                m_vb->RecreatePatchLod(LodBase(s) + row * (m_px / s) + column, column * s, row * s, s, *m_terrain);
    }
}

void TerrainRenderer::InvalidateType(const YOK::Box& box)
{
    // Patch ranges here are inclusive, at 3200 units per patch. Subtracting 1 from the minimum
    // also takes the neighbour patch when the box starts exactly on a patch edge, e.g. 3200 gives
    // patch 0. The maximum is clamped to the terrain size and the last patch.
    const int x0 = std::max(0, (box.min.x - 1) / 3200), y0 = std::max(0, (box.min.y - 1) / 3200);
    const int x1 = std::min(std::min(box.max.x, m_terrain->GetSizeX() - 1) / 3200, m_px - 1);
    const int y1 = std::min(std::min(box.max.y, m_terrain->GetSizeY() - 1) / 3200, m_py - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            m_splat->RecreatePatchType(x, y, true, true);
}

void TerrainRenderer::InvalidateWater(const YOK::Box& box)
{
    const int x0 = std::max(0, (box.min.x - 1) / 3200), y0 = std::max(0, (box.min.y - 1) / 3200);
    const int x1 = std::min(std::min(box.max.x, m_terrain->GetSizeX() - 1) / 3200, m_px - 1);
    const int y1 = std::min(std::min(box.max.y, m_terrain->GetSizeY() - 1) / 3200, m_py - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            m_vb->RecreatePatchWater(x, y, *m_terrain);
    // Water indices are rebuilt in a second pass, after every vertex in the range has been
    // rebuilt.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            m_vb->RecreatePatchWaterIndices(x, y, *m_terrain, &m_water[size_t(x + y * m_px)]);
            InvalidateHorizonWater();
        }
}

void TerrainRenderer::RecreateLOD()
{
    if (int(RenderConfig::BuildTerrainLOD) == 0)
        return;
    // LOD buffers are created here when none exist yet, e.g. when LOD building was off at
    // construction.
    if (m_vb->GetNumLods() == 0)
        m_lodBytes = m_vb->CreateLodBuffers((unsigned long)(m_b2 + (m_px / 2) * (m_py / 2)));
    for (int y = 0; y < m_py; ++y)
        for (int x = 0; x < m_px; ++x)
            RecreatePatchLods(x, y);
}

void TerrainRenderer::RecreateShaders()
{
    // Resetting the caches makes the next draw request each variant again. The shadow shader is
    // kept.
    for (Cached& c : m_layerShaders)
        c = Cached();
    for (Cached& c : m_bakedShaders)
        c = Cached();
}

namespace
{

std::string Size(double bytes)
{
    char text[32];
    // Example: 1572864 bytes gives "1.50 Mb" and 2048 gives "2.00 Kb". Values under 1024 are
    // printed as a whole number with no unit.
    if (bytes >= 1048576.0)
        std::snprintf(text, sizeof(text), "%0.2f Mb", bytes / 1048576.0);
    else if (bytes >= 1024.0)
        std::snprintf(text, sizeof(text), "%0.2f Kb", bytes / 1024.0);
    else
        std::snprintf(text, sizeof(text), "%d", int(bytes));
    return text;
}

} // namespace

void TerrainRenderer::OnGetStatistics(float, int frames, int detailed, char* buffer, unsigned long size)
{
    if (detailed == 0 || buffer == nullptr || size == 0)
        return;
    // Counters are averaged over the frame count. Zero frames gives 0.
    auto per = [frames](int v) { return frames > 0 ? v / frames : 0; };
    const int visible = per(m_counters.visible), baked = per(m_counters.baked);
    int lod[4];
    for (int i = 0; i < 4; ++i)
        lod[i] = per(m_counters.lod[i]);
    // Memory covers the splat textures, this renderer's LOD buffers and the shared terrain
    // buffers.
    const double memory = double(TerrainSplat::s_StatSplatTexSize) + double(m_lodBytes) +
                          double(TerrainVb::GetSharedBytes());
    int textures = 0;
    for (const Layer& l : m_layers)
        for (uint32_t id : {l.diffuse, l.normal, l.gloss, l.env})
            textures += id != NoTexture;
    const std::string splatInfo =
        m_splat != nullptr ? m_splat->GetInfo(m_renderEye.x, m_renderEye.y, int(float(RenderConfig::BakedBlendEnd)))
                           : std::string();
    std::snprintf(buffer, size,
                  "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n"
                  "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
                  "    Type tex: %d  Splat tex: %d(%s)\n"
                  "    Splat IB: %s\n"
                  "    Water vb: %d Kb, Water ib: %d Kb\n",
                  visible, per(m_counters.shadowed), baked, visible > 0 ? baked * 100 / visible : 100,
                  Size(memory).c_str(), lod[0], lod[1], lod[2], lod[3],
                  3 * lod[0] + 15 * lod[1] + 63 * lod[2] + 255 * lod[3], m_vb->GetNumLods(),
                  double(m_lodBytes) / 1048576.0, textures, TerrainSplat::s_StatSplatTexCount,
                  Size(TerrainSplat::s_StatSplatTexSize).c_str(), splatInfo.c_str(),
                  int(m_vb->GetWaterVertexCount() * 4 / 1024), int(m_vb->GetWaterHeapSize() / 512));
    // Clearing the counters starts the next statistics interval from zero.
    m_counters = Counters();
}

} // namespace QV
