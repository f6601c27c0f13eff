/*
 * Draws the terrain's transparent layers: the water surface and then, for each influence grid, the
 * overlay on full-detail patches and on LOD blocks. Shaders are requested from the engine shader
 * cache only when needed and kept in file-scope pointers. On first use each shader gets a
 * NamedShaderData that resolves effect parameter handles by name, and every parameter setter skips
 * a null handle. Water is not drawn patch by patch. Each visible patch flagged as water is first
 * subdivided against the TerrainVis water mask into items, and each item is drawn with either the
 * full-grid index buffer or its own partial index range. ReleaseWaterShaders drops every cached
 * shader so the next frame requests them again.
 */
#include "qvTerrainWater.h"

#include "qvInfluenceGrid.h"
#include "qvTerrain.h"
#include "qvTerrainHorizon.h"
#include "qvTerrainRenderer.h"
#include "qvTerrainVis.h"
#include "reCamera.h"
#include "reDeviceInfo.h"
#include "reGameSwitches.h"
#include "World/zekTerrain.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"

#include <cstring>

namespace QV
{

// Counts the items SplitPatch emitted during the current RenderWater call. RenderWater resets it
// to zero just before splitting.
int s_numSplitPatches = 0;
// RenderWater binds reflection and refraction only when the matching setting is on. Whether
// linearDepth is null decides if the NODEPTH define is added.
IDirect3DBaseTexture9* WaterTargets::reflection = nullptr;
IDirect3DBaseTexture9* WaterTargets::refraction = nullptr;
IDirect3DBaseTexture9* WaterTargets::linearDepth = nullptr;
float WaterTargets::sunOffset[2] = {0.0f, 0.0f};

// Handle i is resolved from name i. With no shader or no effect, every handle becomes null, so the
// setters below leave those parameters untouched instead of failing.
void NamedShaderData::OnShaderLoad(Shader* shader)
{
    ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
    for (size_t i = 0; i < m_names.size(); ++i)
        m_handles[i] = effect != nullptr ? effect->GetParameterByName(nullptr, m_names[i]) : nullptr;
}

// Each handle is resolved at the position of its name in this list, so the list order fixes which
// slot each parameter gets.
WaShaderData::WaShaderData()
    : NamedShaderData({"WaterBump", "WaterBump2", "WaterBump3", "WaterRefl", "WaterRefr", "LinDepth", "FoamMap",
                       "HeightFog", "WaterSpec", "WaterEnv", "BullOffset", "GlobalBump", "InvRTSize", "WaterParams"})
{
}

InfShaderData::InfShaderData()
    : NamedShaderData({"GridTexture", "PaletteTexture", "TexRemap", "WaterHeight", "PatternTexture"})
{
}

// Keeps the parts of a patch that the water mask says hold water, splitting them into quadrants
// until each item is a single cell or a 2x2 block of water only.
void SplitPatch(const TerrainVis& vis, int x, int y, int size, std::vector<SplitWaterPatch>& out)
{
    if (size <= 0)
        return;
    // level is floor(log2(size)); for example, size 8 gives 3.
    int level = 0;
    while ((size >> (level + 1)) != 0)
        ++level;
    constexpr int PatchMaskLevel = 2;
    // The mask is tested only while level plus the patch mask level stays below 7, that is for
    // sizes up to 31. Larger patches are split without a test.
    if (level + PatchMaskLevel < 7)
    {
        // No water in the area means nothing is emitted for any of its sub-cells.
        if (!vis.TestPatchForWater(x, y, level, false))
            return;
        // Land somewhere in the area marks the item partial. A 2x2 block with land keeps
        // splitting, so any emitted size-2 item has partial 0. Example: a size-4 patch with some
        // land splits into four 2x2 quadrants. A quadrant that is all water is emitted whole, and
        // a quadrant containing land becomes four single cells, each flagged partial if it has
        // land.
        const bool dry = vis.TestPatchForWater(x, y, level, true);
        if (size == 1 || (size == 2 && !dry))
        {
            out.push_back({uint16_t(x), uint16_t(y), uint16_t(size), uint8_t(dry ? 1 : 0)});
            ++s_numSplitPatches;
            return;
        }
    }
    const int h = size / 2;
    if (h == 0)
        return;
    SplitPatch(vis, x, y, h, out);
    SplitPatch(vis, x + h, y, h, out);
    SplitPatch(vis, x, y + h, h, out);
    SplitPatch(vis, x + h, y + h, h, out);
}

// Builds the effect's define string as "|"-prefixed tokens, one per enabled switch. For example,
// refraction and reflection only, with bit 0 of the gamma flag set and a depth target present,
// give "|REFRACTION|REFLECTION".
std::string WaterDefines(bool linearDepth)
{
    std::string d;
    if (RenderConfig::WaterRefraction != 0)
        d += "|REFRACTION";
    if (RenderConfig::WaterReflection != 0)
        d += "|REFLECTION";
    if (int(RenderConfig::WaterFresnel) != 0)
        d += "|FRESNEL";
    if (int(RenderConfig::WaterSpecular) != 0)
        d += "|SPECULAR";
    if (int(RenderConfig::WaterFoam) != 0)
        d += "|FOAM";
    if (int(RenderConfig::WaterAnimType) == 1)
        d += "|SHIFTANIM";
    if (!(DeviceInfo::GetGamma565() & 1))
        d += "|GAMMA565INPS";
    if (!linearDepth)
        d += "|NODEPTH";
    return d;
}

// shown holds the previous result and is overwritten with the new one. In architect mode, a
// perspective camera keeps a hidden overlay hidden whatever the setting. With no camera, or when
// the overlay was hidden, the setting decides. Once shown, an orthographic camera keeps the
// overlay shown even if the setting is off.
bool DecideOverlayShown(bool& shown, const Camera* camera)
{
    const bool setting = int(RenderConfig::ShowInfluenceGrid) != 0;
    bool show;
    if (s_VodirIsArchitectMode && camera != nullptr && !shown && !camera->m_bOrthographic)
        show = false;
    else if (camera == nullptr || !shown)
        show = setting;
    else
        show = camera->m_bOrthographic || setting;
    shown = show;
    return show;
}

// Changes state only for an orthographic camera. There, stencil testing passes only where stencil
// bit 0 is 0, and the stencil buffer is left unchanged.
void PrepareOverlayRenderState(RenderDevice*, int grid, const Camera* camera)
{
    if (camera == nullptr || !camera->m_bOrthographic)
        return;
    RenderDevice::SetRenderState(D3DRS_STENCILENABLE, TRUE);
    RenderDevice::SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    RenderDevice::SetRenderState(D3DRS_STENCILMASK, 1);
    RenderDevice::SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    RenderDevice::SetRenderState(D3DRS_STENCILREF, 0);
    // Land-based grids with architect blending disabled get the architect tone factor, contour
    // drawing and no alpha blending. Every other grid gets tone 1 and no contours.
    if (InfluenceGrid::IsLandBasedOverlay(grid) && DisableBlendOverlayInArchitectMode())
    {
        RenderDevice::SetSpecConstantFloat(OverlayToneFactorConstant(), OverlayToneFactorInArchitectMode());
        RenderDevice::SetSpecConstantBool(DrawContoursConstant(), true);
        RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    else
    {
        RenderDevice::SetSpecConstantFloat(OverlayToneFactorConstant(), 1.0f);
        RenderDevice::SetSpecConstantBool(DrawContoursConstant(), false);
    }
}

namespace
{

struct WaterShaderState
{
    YOK::RCPtr<Shader> shader;
    // The seven settings the cached shader was built for, in the same order as the array in
    // RenderWater. The two are compared bytewise with memcmp.
    int settings[7] = {};
};
WaterShaderState s_water;
// Slot 0 holds the full-detail overlay shader and slot 1 the LOD variant.
YOK::RCPtr<Shader> s_influence[2];
// RenderInfluence writes this flag and RenderInfluenceLOD only reads it. The LOD pass therefore
// follows the decision made earlier in the same frame, which is why RenderTransparent calls
// RenderInfluence first.
bool s_overlayShown = false;

// Attaches and resolves the data only once. Later calls cast whatever data is already attached, so
// each shader must only ever be used with one Data type.
template <class Data> Data* EnsureData(Shader* shader)
{
    if (shader == nullptr)
        return nullptr;
    if (shader->GetShaderData() == nullptr)
    {
        auto* data = new Data();
        data->OnShaderLoad(shader);
        shader->SetShaderData(data);
    }
    return static_cast<Data*>(shader->GetShaderData());
}

// Returns an empty pointer when there is no shader cache. Callers must check it before use.
YOK::RCPtr<Shader> Request(const char* file, const std::string& defines, uint32_t features, uint16_t pass)
{
    IShaderCache* cache = GetEngineShaderCache();
    if (cache == nullptr)
        return YOK::RCPtr<Shader>();
    TShaderDef def;
    def.defines = YOK::StrID(defines.c_str());
    def.features = features;
    def.pass = pass;
    return cache->GetShader(YOK::StrID(file), def, true);
}

// Looks the texture up by name on every call and returns null when there is no texture manager.
IDirect3DBaseTexture9* NamedTexture(const char* name)
{
    if (g_pTextureManager == nullptr)
        return nullptr;
    return g_pTextureManager->GetTexturePtr(g_pTextureManager->GetTextureID(name, TextureManager::Mode(0)));
}

void WaterSetTex(Shader* shader, D3DXHANDLE h, IDirect3DBaseTexture9* texture)
{
    if (h != nullptr)
        shader->GetEffect()->SetTexture(h, texture);
}

void WaterSetVec(Shader* shader, D3DXHANDLE h, const D3DXVECTOR4& v)
{
    if (h != nullptr)
        shader->GetEffect()->SetVector(h, &v);
}

// The overlay parameters shared by full-detail patches and LOD blocks; true when the grid covers water.
bool SetupInfluenceParams(Shader* shader, const InfShaderData& data, int grid, IDirect3DTexture9* texture,
                          const ShaderEnv* env)
{
    bool overlay = false;
    WaterSetTex(shader, data[InfShaderData::PaletteTexture], InfluenceGrid::GetPalette(&overlay, grid));
    // When the grid covers water, the height is the horizon level divided by 100 plus (env value ×
    // 0.2 + 0.1) × 2.55. Example: horizon 1000 with env value 0.5 gives 10 + 0.2 × 2.55 = 10.51.
    // Otherwise the height is 0.
    const float level =
        overlay ? float(GetHorizonWaterLevel()) / 100.0f +
                      ((env != nullptr ? env->GetFloat(ShaderFloatParam(11)) : 0.0f) * 0.2f + 0.1f) * 2.55f
                : 0.0f;
    if (data[InfShaderData::WaterHeight] != nullptr)
        shader->GetEffect()->SetFloat(data[InfShaderData::WaterHeight], level);
    WaterSetTex(shader, data[InfShaderData::GridTexture], texture);
    WaterSetTex(shader, data[InfShaderData::PatternTexture], NamedTexture("textures/overlay_pattern.dds"));
    shader->SetupSceneParams();
    return overlay;
}

// Feature bits passed to Request that pick the LOD and baked variants of the overlay shader.
constexpr uint32_t FeatureLOD = 0x400000;
constexpr uint32_t FeatureBaked = 0x800000;
constexpr uint16_t PassShadow = 0x2;

} // namespace

void ReleaseWaterShaders()
{
    // Resetting the whole state also clears the settings snapshot, so the next RenderWater always
    // requests the water shader again.
    s_water = WaterShaderState();
    s_influence[0] = YOK::RCPtr<Shader>();
    s_influence[1] = YOK::RCPtr<Shader>();
}

void TerrainRenderer::RenderTransparent()
{
    if (int(RenderConfig::RenderTerrain) == 0)
        return;
    RenderWater();
    // D3DRS_DEPTHBIAS takes the float's bit pattern as a DWORD, hence the memcpy. The small
    // negative bias lets overlays pass the depth test over the terrain they lie on. Water is drawn
    // before the bias is set.
    float bias = -0.000001f;
    DWORD bits = 0;
    std::memcpy(&bits, &bias, 4);
    RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, bits);
    for (int i = 0; i < InfluenceGrid::GetGridNum(); ++i)
    {
        RenderInfluence(i);
        RenderInfluenceLOD(i);
    }
    // The bias is cleared so later draws are not shifted.
    RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, 0);
}

void TerrainRenderer::RenderWater()
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr || m_scene == nullptr || m_vis == nullptr || int(RenderConfig::RenderWater) == 0 ||
        m_vb->GetWaterIB().GetBuffer() == nullptr || !m_scene->waterInView)
        return;
    // Slot 4 combines the water shadow switch with the global shadow map switch and selects the
    // shadow pass when the shader is requested.
    const int settings[7] = {RenderConfig::WaterRefraction,   RenderConfig::WaterReflection,
                             int(RenderConfig::WaterFresnel), int(RenderConfig::WaterSpecular),
                             int(RenderConfig::WaterShadow) != 0 && RenderConfig::Shadowmap != 0,
                             int(RenderConfig::WaterAnimType) == 1, int(RenderConfig::WaterFoam)};
    // The shader is rebuilt only when none is cached or a setting has changed since it was built.
    if (!s_water.shader || std::memcmp(settings, s_water.settings, sizeof settings) != 0)
    {
        s_water.shader = Request("shaders/QV/water.fx", WaterDefines(WaterTargets::linearDepth != nullptr), 0,
                                 settings[4] != 0 ? PassShadow : 0);
        std::memcpy(s_water.settings, settings, sizeof settings);
    }
    Shader* shader = s_water.shader.Get();
    WaShaderData* data = EnsureData<WaShaderData>(shader);
    if (shader == nullptr || data == nullptr || shader->GetEffect() == nullptr)
        return;
    // Stream 0 holds the constant water vertices. Stream 1 is rebound to each item's slice of the
    // water buffer in the loop below.
    device->SetVertexDeclaration(TerrainVb::s_pVD);
    TerrainVb::s_ConstWaterVB.Activate(0, 0, true, 0);
    shader->BeginShader();
    shader->BeginPass(0);
    const int t = Terrain::GetWindTime();
    const WaShaderData& d = *data;
    // Animation type nonzero binds three fixed wave frames. Otherwise a single frame is chosen by
    // wind time.
    if (int(RenderConfig::WaterAnimType) != 0)
    {
        WaterSetTex(shader, d[WaShaderData::WaterBump], Terrain::GetWaterWaveTextureFrame(0));
        WaterSetTex(shader, d[WaShaderData::WaterBump2], Terrain::GetWaterWaveTextureFrame(1));
        WaterSetTex(shader, d[WaShaderData::WaterBump3], Terrain::GetWaterWaveTextureFrame(2));
    }
    else
        WaterSetTex(shader, d[WaShaderData::WaterBump], Terrain::GetWaterWaveTextureFrame(t));
    ShaderEnv* env = m_scene->shaderEnv;
    // x wraps from 0 to just under 1 every 45000 units of non-negative wind time; y is the scene's
    // environment float 11.
    WaterSetVec(shader, d[WaShaderData::WaterParams],
                D3DXVECTOR4(float(t % 45000) / 45000.0f,
                            env != nullptr ? env->GetFloat(ShaderFloatParam(11)) : 0.0f, 0.0f, 0.0f));
    if (RenderConfig::WaterReflection != 0)
        WaterSetTex(shader, d[WaShaderData::WaterRefl], WaterTargets::reflection);
    if (RenderConfig::WaterRefraction != 0)
        WaterSetTex(shader, d[WaShaderData::WaterRefr], WaterTargets::refraction);
    WaterSetTex(shader, d[WaShaderData::LinDepth], WaterTargets::linearDepth);
    if (ShaderEnv* engineEnv = Shader::GetShaderEnvironment())
        if (const D3DXVECTOR4* fog = engineEnv->GetVector(ShaderVectorParam(14)))
            WaterSetVec(shader, d[WaShaderData::HeightFog], *fog);
    WaterSetTex(shader, d[WaShaderData::FoamMap], NamedTexture("textures/water/foam.dds"));
    WaterSetTex(shader, d[WaShaderData::GlobalBump], NamedTexture("Textures/water/global-bump.norm.tga"));
    WaterSetVec(shader, d[WaShaderData::BullOffset],
                D3DXVECTOR4(WaterTargets::sunOffset[0], WaterTargets::sunOffset[1], 0, 0));
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetDims(RenderDevice::GetRenderTarget(), w, h);
    // Reciprocal of the current render target size, or 0 on an axis whose size is unknown.
    WaterSetVec(shader, d[WaShaderData::InvRTSize],
                D3DXVECTOR4(w > 0 ? 1.0f / float(w) : 0.0f, h > 0 ? 1.0f / float(h) : 0.0f, 0.0f, 0.0f));
    shader->SetupSceneParams();

    // The split list is rebuilt every call from the visible patches whose flag has bit 0 set.
    m_split.clear();
    s_numSplitPatches = 0;
    for (const VisPatch& patch : m_scene->visPatches)
        if ((patch.flag & 1) != 0)
            SplitPatch(*m_vis, patch.cellX, patch.cellY, patch.size, m_split);
    // Tracks the bound index buffer (-1 none, 0 full grid, 1 partial) so runs of items of the same
    // kind bind it only once.
    int kind = -1;
    for (const SplitWaterPatch& item : m_split)
    {
        // Each patch owns 25 vertices in the water buffer. An item starts at its corner patch's
        // slice.
        m_vb->GetWaterVB().Activate(1, unsigned(m_vb->CalcWaterPatchIndex(item.x, item.y)) * 25, true, 0);
        SetWorld(item.x, item.y);
        shader->CommitChanges();
        if (item.partial != 0)
        {
            const LayerInfoRGBA& info = GetWaterInfo(item.x, item.y);
            // Partial items draw the index range recorded for the cell. An empty range draws
            // nothing, and the count is divided by 3 to get triangles.
            if (info.count == 0)
                continue;
            if (kind != 1)
            {
                m_vb->GetWaterIB().Activate();
                kind = 1;
            }
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 25, info.first, info.count / 3, 1);
        }
        else
        {
            if (kind != 0)
            {
                TerrainVb::s_WaterIBFull.Activate();
                kind = 0;
            }
            // A full item of size m uses m × m × 25 vertices and m × m × 32 triangles; size 2
            // gives 100 and 128.
            const unsigned m = item.size;
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m * m * 25, 0, m * m * 32, 1);
        }
    }
    shader->EndPass();
    shader->EndShader();
    // Separate alpha blending is switched off after the water pass.
    RenderDevice::SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

D3DXVECTOR4 TerrainRenderer::InfluenceTexRemap(const VisPatch& patch, float scale) const
{
    // x and y place the patch in the grid texture: cell 8 of 32 columns at scale 1 gives 0.25. z
    // and w scale by half the reciprocal of the terrain width and height.
    return D3DXVECTOR4(float(patch.cellX) / float(m_px) * scale, float(patch.cellY) / float(m_py) * scale,
                       scale / float(m_terrain->GetWidth() * 2), scale / float(m_terrain->GetHeight() * 2));
}

void TerrainRenderer::RenderInfluence(int grid)
{
    const Camera* camera = m_scene != nullptr ? &m_scene->camera : nullptr;
    // The decision runs before the other checks, so s_overlayShown is updated even when nothing is
    // drawn.
    if (!DecideOverlayShown(s_overlayShown, camera) || m_vis == nullptr)
        return;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    float scale = 0.0f;
    IDirect3DTexture9* texture = InfluenceGrid::GetTexture(&scale, grid);
    if (device == nullptr || RenderConfig::GridReady == 0 || texture == nullptr)
        return;
    if (!s_influence[0])
        s_influence[0] = Request("shaders/QV/terrainMisc.fx", "|RENDER_INFLUENCE", FeatureBaked, 0);
    Shader* shader = s_influence[0].Get();
    InfShaderData* data = EnsureData<InfShaderData>(shader);
    if (shader == nullptr || data == nullptr || shader->GetEffect() == nullptr)
        return;
    device->SetVertexDeclaration(TerrainVb::s_pVD1);
    TerrainVb::s_SimpleConstVB.Activate(0, 0, true, 0);
    TerrainVb::s_IB.Activate();
    shader->BeginShader();
    shader->BeginPass(0);
    const bool overlay = SetupInfluenceParams(shader, *data, grid, texture, m_scene->shaderEnv);
    const int stripTriangles = int(TerrainVb::s_IB.GetCount()) - 2;
    for (const VisPatch& patch : m_scene->visPatches)
    {
        // Only full-detail patches (size 1 or less) are drawn here; LOD blocks are handled by
        // RenderInfluenceLOD.
        if ((patch.flag & 1) == 0 || patch.size > 1)
            continue;
        VertexBuffer* unique = m_vb->GetPatchDeviceVB(patch.cellX, patch.cellY);
        // A patch is skipped unless the grid covers water or the land test at mask level 0 passes.
        if (unique == nullptr || !(overlay || m_vis->TestPatchForWater(patch.cellX, patch.cellY, 0, true)))
            continue;
        unique->Activate(1, 0, true, 0);
        SetWorld(patch.cellX, patch.cellY);
        WaterSetVec(shader, (*data)[InfShaderData::TexRemap], InfluenceTexRemap(patch, scale));
        shader->CommitChanges();
        // Overlay states are set again for every patch, after CommitChanges.
        PrepareOverlayRenderState(nullptr, grid, camera);
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, TerrainVb::GridVertices, 0,
                                           unsigned(std::max(0, stripTriangles)), 1);
    }
    shader->EndPass();
    shader->EndShader();
}

void TerrainRenderer::RenderInfluenceLOD(int grid)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    float scale = 0.0f;
    IDirect3DTexture9* texture = InfluenceGrid::GetTexture(&scale, grid);
    // s_overlayShown comes from this frame's RenderInfluence call rather than a new decision.
    if (device == nullptr || m_scene == nullptr || m_vis == nullptr || RenderConfig::GridReady == 0 || !s_overlayShown ||
        texture == nullptr)
        return;
    const Camera* camera = &m_scene->camera;
    if (!s_influence[1])
        s_influence[1] = Request("shaders/QV/terrainMisc.fx", "|RENDER_INFLUENCE", FeatureLOD, 0);
    Shader* shader = s_influence[1].Get();
    InfShaderData* data = EnsureData<InfShaderData>(shader);
    if (shader == nullptr || data == nullptr || shader->GetEffect() == nullptr)
        return;
    device->SetVertexDeclaration(TerrainVb::s_pVDLOD);
    shader->BeginShader();
    shader->BeginPass(0);
    const bool overlay = SetupInfluenceParams(shader, *data, grid, texture, m_scene->shaderEnv);
    for (const VisPatch& patch : m_scene->visPatches)
    {
        const int s = patch.size;
        // Only LOD blocks of size 2, 4, 8 or 16 are drawn; other sizes are skipped before the
        // counters.
        if ((patch.flag & 1) == 0 || (s != 2 && s != 4 && s != 8 && s != 16))
            continue;
        ++m_counters.lod[s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : 3];
        // Blocks of size s are numbered row by row after LodBase(s). Example: s 4 at cell (8,12)
        // with m_px 32 gives LodBase(4) + 3 × 8 + 2 = LodBase(4) + 26.
        const int index = LodBase(s) + (patch.cellY / s) * (m_px / s) + patch.cellX / s;
        // The mask level is log2 of the block size, so the land test covers the whole block.
        const int level = s == 2 ? 1 : s == 4 ? 2 : s == 8 ? 3 : 4;
        if (!m_vb->IsValid(index) || !(overlay || m_vis->TestPatchForWater(patch.cellX, patch.cellY, level, true)))
            continue;
        SetWorld(patch.cellX, patch.cellY);
        m_vb->ActivateLodBuffers(index);
        WaterSetVec(shader, (*data)[InfShaderData::TexRemap], InfluenceTexRemap(patch, scale));
        shader->CommitChanges();
        PrepareOverlayRenderState(nullptr, grid, camera);
        // Every LOD block is drawn with the same vertex count and 648 triangles.
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, TerrainVb::LodVertices, 0, 648, 1);
    }
    shader->EndPass();
    shader->EndShader();
}

} // namespace QV
