/*
 * Wraps the game terrain for rendering. It owns the visibility structure, the terrain renderer,
 * the grass renderer, an optional baked terrain texture it made itself, and a mipmapped normal map
 * kept both on the CPU and in a texture. Render passes are forwarded to the renderer only when one
 * was made. ApplyInvalidation is the per-update entry: it takes the game terrain's dirty boxes for
 * heights, types and passability, passes them on to visibility, patch water levels, the renderer,
 * the minimap, the bake and the normal map, and returns what it did as a Work. The baked pointer
 * and the pending load are guarded by m_bakedLock, which SetBaked, the texture save and load, the
 * image export and the update all take. The static minimap target and wave texture ids are set by
 * Init and dropped by Release.
 */
#include "qvTerrain.h"

#include "qvGrassRenderer.h"
#include "qvTerrainAO.h"
#include "qvTerrainBaked.h"
#include "qvTerrainHorizon.h"
#include "qvTerrainRenderer.h"
#include "qvTerrainVis.h"
#include "reRenderConfig.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShellLink.h"
#include "reTextureManager.h"
#include "Images/imgTarga.h"
#include "World/zekGameSession.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QV
{

namespace
{

// Examples: 0 and 1 give 0, 1024 gives 10 and 1025 gives 10.
int FloorLog2(int v)
{
    return v <= 1 ? 0 : int(std::bit_width(unsigned(v))) - 1;
}

// Truncates toward zero and clamps to the 5 bits of one texel channel.
uint16_t Channel(float v)
{
    return uint16_t(std::clamp(int(v), 0, 31));
}

} // namespace

namespace
{

// Registered with the statistics under the terrain's priority; it writes no lines.
class TerrainStats : public YOK::StatsSender
{
  public:
    TerrainStats() : YOK::StatsSender(501) {}
    void OnGetStatistics(float, int, int, char*, unsigned long) override {}
};

} // namespace

int Terrain::s_minimapTarget = -1;
std::vector<uint32_t> Terrain::s_waveIds;

Terrain::Terrain(ZEK::Terrain* terrain, int layers) : m_terrain(terrain), m_vis(std::make_unique<TerrainVis>(terrain))
{
    // One patch covers 16 grid cells in each direction, and there is always at least one patch.
    const int w = terrain->GetWidth(), h = terrain->GetHeight();
    m_patchesX = std::max(1, w >> 4);
    m_patchesY = std::max(1, h >> 4);
    m_waterLevels.assign(size_t(m_patchesX) * m_patchesY, 0);
    InvalidatePatchWaterLevels(WholeTerrain());

    // The normal map is the largest power of two not above w - 1. For example w = 1025 gives lw =
    // 10 and a width of 1024. With both sides 1024 there are 10 - 4 = 6 levels, the last 32 wide,
    // and there is always at least 1 level.
    const int lw = FloorLog2(w - 1), lh = FloorLog2(h - 1);
    m_nmW = 1 << lw;
    m_nmH = 1 << lh;
    const int levels = std::max(1, std::min(lw, lh) - 4);
    for (int l = 0; l < levels; ++l)
        m_normalMap.emplace_back(size_t(std::max(1, m_nmW >> l)) * std::max(1, m_nmH >> l), 0);
    // The texture exists only with a device. A failed creation leaves it null, and
    // UploadNormalLevel then skips every upload while the CPU levels are still kept.
    if (RenderDevice::GetInterface() != nullptr &&
        RenderDevice::__InternalCreateTexture(unsigned(m_nmW), unsigned(m_nmH), unsigned(levels), 0,
                                              D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &m_normalMapTex, nullptr, __FILE__,
                                              __LINE__) < 0)
        m_normalMapTex = nullptr;
    m_stats = std::make_unique<TerrainStats>();
    // Without a device, the renderer, the grass and the bake stay null, and every forwarding
    // method below does nothing.
    if (RenderDevice::GetInterface() != nullptr)
    {
        m_renderer = std::make_unique<TerrainRenderer>(terrain, m_vis.get(), layers);
        m_renderer->UpdateLayers();
        m_renderer->SetNormalMap(m_normalMapTex);
        // The grass gets a null device and places its render objects in this terrain's scene
        // graph.
        m_grass = std::make_unique<GrassRenderer>(terrain, nullptr);
        m_grass->SetSceneTerrain(this);
        MakeBaked();
    }
    // The realm's ambient-occlusion map, white when it has none.
    const std::string folder = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealmPath() : std::string();
    TerrainAO::Load(folder.c_str());
}

Terrain::~Terrain()
{
    // The renderer lets go of the bake before the owned bake is destroyed, so it never holds a
    // freed pointer. The normal map texture is released last, and the device is told only when its
    // last reference goes.
    m_stats.reset();
    if (m_renderer)
        m_renderer->SetBaked(nullptr);
    m_baked = nullptr;
    m_ownBaked.reset();
    // The grass leaves this terrain's scene graph before it goes.
    m_grass.reset();
    m_renderer.reset();
    if (m_normalMapTex != nullptr && m_normalMapTex->Release() == 0)
        RenderDevice::__InternalTextureDeleted(m_normalMapTex);
}

void Terrain::AddToSceneGraph(IRenderObj* obj, float x, float y)
{
    m_vis->AddToSceneGraph(obj, x, y);
}

void Terrain::RemoveFromSceneGraph(IRenderObj* obj)
{
    m_vis->RemoveFromSceneGraph(obj);
}

// Zero or negative disables the bake. Other values are clamped to 64 ... 8192 and rounded down to
// a power of two, so 1000 gives 512, 20 gives 64 and 10000 gives 8192.
int Terrain::BakedResolution(int requested)
{
    if (requested <= 0)
        return 0;
    return int(std::bit_floor(unsigned(std::clamp(requested, 64, 8192))));
}

void Terrain::MakeBaked()
{
    ShellLink& shell = GetShellLink();
    const int requested = shell.GetBakedTerrainResolution();
    const int resolution = BakedResolution(requested);
    if (resolution == 0)
        return;
    if (resolution != requested)
        QV_ERROR(DbgCat_QV, "BakedTerrainResolution %d is not a power of two from 64 to 8192: %d is used\n",
                 requested, resolution);
    m_ownBaked = std::make_unique<TerrainBaked>(resolution, resolution, BakedTile, shell.GetTerrainBakedDXT());
    // On failure the owned bake is dropped and m_baked is left unchanged.
    if (!m_ownBaked->InitDevice(m_renderer.get(), m_terrain))
    {
        QV_ERROR(DbgCat_QV, "the baked terrain (%d x %d) could not be made\n", resolution, resolution);
        m_ownBaked.reset();
        return;
    }
    SetBaked(m_ownBaked.get());
    // The realm's saved bake replaces the first bake, unless a map of the realm had to be resampled.
    if (!m_terrain->IsResampled())
        m_ownBaked->LoadBakedTexture(TerrainRenderer::RealmFolder().c_str());
}

void Terrain::SetBaked(TerrainBaked* baked)
{
    // The renderer is updated under the same lock, so the renderer and m_baked never disagree
    // while the lock is held.
    std::lock_guard lock(m_bakedLock);
    m_baked = baked;
    if (m_renderer)
        m_renderer->SetBaked(baked);
}

void Terrain::SaveBakedTexture(const char* prefix)
{
    {
        // The save runs under the lock; InvalidateBaked is called only after the lock is released.
        std::lock_guard lock(m_bakedLock);
        if (m_baked != nullptr)
            m_baked->SaveBakedTexture(prefix);
    }
    InvalidateBaked();
}

void Terrain::LoadBakedTexture(const char* prefix)
{
    // This only records the prefix, with null stored as empty. The load itself runs in the next
    // ApplyInvalidation that has a bake, and a second call before then replaces the first.
    std::lock_guard lock(m_bakedLock);
    m_pendingLoad = prefix != nullptr ? prefix : "";
    m_loadPending = true;
}

void Terrain::RenderMinimap(const YOK::Box& box)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // It does nothing without a device, without a minimap target, without a bake or with an empty
    // box. The frame's render target is saved and put back at the end.
    if (device == nullptr || s_minimapTarget <= 0 || m_baked == nullptr || box.IsEmpty())
        return;
    const int frameTarget = RenderDevice::GetRenderTarget();
    RenderDevice::SetRenderTarget(s_minimapTarget, false, RenderDevice::RTBufferColor);
    RenderDevice::BeginScene();
    m_baked->BeginTerrainBaking();
    // Only depth is cleared, so patches outside the box keep what was drawn there before.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const int across = m_patchesX, down = m_patchesY;
    const int patchSize = std::max(1, m_terrain->GetSizeX() / across);
    // Clip-space step per patch. x starts at +1 and steps leftward, y starts at -1 and steps up,
    // each inset by one pixel. For example 64 patches across gives stepX = -0.03125, and patch 0
    // starts at 1 - 1/256.
    const float stepX = -2.0f / float(across), stepY = 2.0f / float(down);
    int w = 256, h = 256;
    RenderDevice::GetRenderTargetDims(s_minimapTarget, w, h);
    // Subtracting 1 makes the box maximum exclusive, so a box from 0 to patchSize covers patch 0
    // only. The range is clamped to the patch grid.
    const int py0 = std::max(0, box.min.y / patchSize), py1 = std::min(down - 1, (box.max.y - 1) / patchSize);
    const int px0 = std::max(0, box.min.x / patchSize), px1 = std::min(across - 1, (box.max.x - 1) / patchSize);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            m_baked->BakeTerrainPatch(px, py,
                                      D3DXVECTOR4(stepX * float(px) + 1.0f - 1.0f / float(w),
                                                  stepY * float(py) - 1.0f + 1.0f / float(h), stepX, stepY));
    m_baked->EndTerrainBaking();
    RenderDevice::EndScene();
    RenderDevice::ResolveRenderTarget(s_minimapTarget, RenderDevice::TRTBufferMask(3));
    RenderDevice::SetRenderTarget(frameTarget, false);
}

void Terrain::BeginRender(TSceneDescr& descr)
{
    if (m_renderer)
        m_renderer->BeginRender(descr);
}

void Terrain::RenderSolid()
{
    if (m_renderer)
        m_renderer->RenderSolid(false, false);
}

void Terrain::RenderTransparent()
{
    if (m_renderer)
        m_renderer->RenderTransparent();
}

void Terrain::EndRender()
{
    if (m_renderer)
        m_renderer->EndRender();
}

void Terrain::UseTexturesDtm(TSceneDescr& descr)
{
    if (m_renderer)
        m_renderer->UseTexturesDtm(descr);
}

void Terrain::RenderInShadowmap(TSceneDescr& descr, D3DCULL cull)
{
    if (m_renderer)
        m_renderer->RenderInShadowmap(descr, cull);
}

void Terrain::RecreateLOD()
{
    if (m_renderer)
        m_renderer->RecreateLOD();
}

void Terrain::RecreateShaders()
{
    if (m_renderer)
        m_renderer->RecreateShaders();
}

void Terrain::UpdateLayers()
{
    if (m_layersDirty && m_renderer)
        m_renderer->UpdateLayers();
    // The flag is cleared even when there is no renderer.
    m_layersDirty = false;
}

void Terrain::UpdateGrassRenderer()
{
    if (m_grass)
        m_grass->Update();
}

void Terrain::InvalidateGrassRenderer()
{
    if (m_grass)
        m_grass->Invalidate();
}

void Terrain::Init()
{
    // Release runs first, so a repeated Init neither keeps an old target nor appends the wave ids
    // a second time.
    Release();
    char name[300];
    const std::string base = RenderConfig::WaterFilename.GetCopy();
    const bool three = int(RenderConfig::WaterAnimType) == 1;
    const int count = three ? 3 : std::max(0, int(RenderConfig::WaterAnimFrames));
    for (int i = 0; i < count && g_pTextureManager != nullptr; ++i)
    {
        // With anim type 1 the three wave textures are numbered 00, 17 and 34. Otherwise they are
        // numbered 00 up to frames - 1, so base "water" gives "water17.dds" for the second texture
        // of type 1.
        std::snprintf(name, sizeof(name), "%s%02i.dds", base.c_str(), three ? i * 17 : i);
        const uint32_t id = g_pTextureManager->GetTextureID(name, TextureManager::Mode(0));
        g_pTextureManager->GetTexturePtr(id);
        s_waveIds.push_back(id);
    }
    TerrainAO::Init(nullptr);
    RenderDevice::RTCreateInfo info;
    // The minimap is 256 pixels with R5G6B5 colour and a 16-bit depth buffer.
    info.SetSize(256);
    info.colorType = 1;
    info.colorFormat = D3DFMT_R5G6B5;
    info.depthType = 2;
    info.depthFormat = D3DFMT_D16;
    info.name = YOK::StrID("terrain_minimap");
    s_minimapTarget = RenderDevice::CreateRenderTarget(info);
}

void Terrain::Release()
{
    if (s_minimapTarget > 0)
        RenderDevice::ReleaseRenderTarget(s_minimapTarget);
    s_minimapTarget = -1;
    TerrainAO::Release();
    s_waveIds.clear();
}

IDirect3DTexture9* Terrain::GetMinimapTexture()
{
    return s_minimapTarget > 0 ? RenderDevice::GetRenderTargetTexture(s_minimapTarget) : nullptr;
}

int Terrain::WaterWaveIndex(int frame)
{
    const int duration = RenderConfig::WaterAnimDuration, frames = RenderConfig::WaterAnimFrames;
    if (duration <= 0)
        return 0;
    if (int(RenderConfig::WaterAnimType) == 1)
        return (frame / duration) % 3;
    // Type 1 moves to the next of the three textures every duration frames. Otherwise the frames
    // are spread over one duration. For example, with duration 60 and 30 frames, frame 130 gives
    // 130 % 60 = 10 and 10 * 30 / 60 = 5, and type 1 gives 130 / 60 % 3 = 2. The 64-bit product
    // keeps frame % duration * frames from overflowing.
    return int(int64_t(frame % duration) * frames / duration);
}

int Terrain::GetWindTime()
{
    if (ZEK::g_pGameSession == nullptr)
        return 0;
    return int(RenderConfig::WindGameTime) != 0 ? ZEK::g_pGameSession->GetGameTime()
                                                : ZEK::g_pGameSession->GetAnimTime();
}

IDirect3DTexture9* Terrain::GetWaterWaveTextureFrame(int frame)
{
    const int index = WaterWaveIndex(frame);
    // A negative index from a negative frame, or a wave that was never loaded, gives null.
    if (index < 0 || size_t(index) >= s_waveIds.size() || g_pTextureManager == nullptr)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(g_pTextureManager->GetTexturePtr(s_waveIds[size_t(index)]));
}

// Expands R5G6B5 to 8-bit B, G, R by repeating each channel's top bits in the low bits. For
// example 0x001F gives blue 0xF8 | 7 = 255, and 0xFFFF gives white.
void Terrain::BakedToBgr(const uint16_t* texels, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned p = texels[i];
        out[3 * i] = uint8_t((p << 3) | ((p >> 2) & 7));
        out[3 * i + 1] = uint8_t(((p & 0x7E0) >> 3) | ((p >> 8) & 7));
        out[3 * i + 2] = uint8_t(((p >> 8) & 0xF8) | (p >> 13));
    }
}

// Expands A1R5G5B5 to B, G, R, A in the same way. The shift into uint8 drops the bits above each
// channel, and bit 15 becomes alpha 255 or 0.
void Terrain::NormalToBgra(const uint16_t* texels, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned p = texels[i];
        out[4 * i] = uint8_t((p << 3) | ((p >> 2) & 7));
        out[4 * i + 1] = uint8_t(((p >> 5) << 3) | ((p >> 7) & 7));
        out[4 * i + 2] = uint8_t(((p >> 10) << 3) | ((p >> 12) & 7));
        out[4 * i + 3] = (p & 0x8000) != 0 ? 0xFF : 0;
    }
}

const char* Terrain::SaveBakedTerrainToFile(const char* path) const
{
    std::vector<uint8_t> bgr;
    unsigned width = 0, height = 0;
    {
        // Only the copy runs under the lock; the Targa file is written after it is released. The
        // return value is an error text or whatever the Targa writer returns.
        std::lock_guard lock(m_bakedLock);
        if (m_baked == nullptr || m_baked->GetLevelCount() == 0)
            return "no baked terrain image";
        const std::vector<uint16_t>& level = m_baked->GetLevel(0);
        bgr.resize(level.size() * 3);
        BakedToBgr(level.data(), level.size(), bgr.data());
        width = unsigned(m_baked->GetLevelWidth(0));
        height = unsigned(m_baked->GetLevelHeight(0));
    }
    return YOK::BgrToTarga(bgr.data(), path, width, height, 24);
}

const char* Terrain::SaveBakedTerrainNMapToFile(const char* path) const
{
    const std::vector<uint16_t>& level = m_normalMap[0];
    std::vector<uint8_t> bgra(level.size() * 4);
    NormalToBgra(level.data(), level.size(), bgra.data());
    return YOK::BgrToTarga(bgra.data(), path, unsigned(m_nmW), unsigned(m_nmH), 32);
}

void Terrain::CalcVis(TSceneDescr& descr)
{
    // What lies deep below the horizon water is not tested against the frustum.
    m_vis->SetHorizonWaterLevel(GetHorizonWaterLevel());
    m_vis->CalcVis(&descr);
}

float Terrain::CalcMostVisibleWaterLevel(TSceneDescr& descr)
{
    // Among visible entries with flag bit 0 set, the strictly nearest entry holding a patch whose
    // water is nonzero and at or below the view height sets the result. Within an entry, the last
    // such patch in row order wins. Levels are stored in hundredths, so 1250 gives 12.5. The
    // result is 0 when there is none.
    float best = 1e14f, result = 0.0f;
    for (const VisPatch& entry : descr.visPatches)
    {
        if ((entry.flag & 1) == 0 || entry.distanceSq >= best)
            continue;
        for (int row = entry.cellY; row < std::min(m_patchesY, entry.cellY + entry.size); ++row)
            for (int column = entry.cellX; column < std::min(m_patchesX, entry.cellX + entry.size); ++column)
            {
                const int w = GetPatchWaterLevel(column, row);
                if (w != 0 && float(w) * 0.01f <= descr.viewPos.z)
                {
                    result = float(w) * 0.01f;
                    best = entry.distanceSq;
                }
            }
    }
    m_mostVisibleWater = result;
    m_vis->SetMostVisibleWaterLevel(result);
    return result;
}

YOK::Box Terrain::WholeTerrain() const
{
    return YOK::Box(YOK::Point(0, 0, INT_MAX), YOK::Point(m_terrain->GetSizeX(), m_terrain->GetSizeY(), INT_MAX));
}

Terrain::Work Terrain::ApplyInvalidation(int t)
{
    Work work;
    const bool targetLost = s_minimapTarget > 0 && !RenderDevice::IsRenderTargetValid(s_minimapTarget);
    // A full minimap redraw needs more than 1000 since the last one and more than 500 since the
    // last full bake; the full bake below has the mirrored rule. For example, with a full bake at
    // t = 2000 and the last full minimap at 1200, a dirty minimap waits until t > 2500. A minimap
    // that was never drawn or a lost target forces the redraw at once.
    if ((m_minimapDirty && t - m_lastFullMinimap > 1000 && t - m_lastFullBaked > 500) || !m_minimapValid ||
        targetLost)
    {
        work.minimap = work.normalMap = WholeTerrain();
        m_minimapDirty = false;
        m_lastFullMinimap = t;
        m_minimapValid = true;
        if (targetLost)
            RenderDevice::SetRenderTargetValid(s_minimapTarget);
    }
    const bool rebuild = m_baked != nullptr && m_baked->RebuildNecessary();
    if ((m_bakedDirty && t - m_lastFullBaked > 1000 && t - m_lastFullMinimap > 500) || rebuild)
    {
        work.baked = WholeTerrain();
        m_bakedDirty = false;
        m_lastFullBaked = t;
    }
    // Height changes reach the normal map, visibility, water masks, patch water levels and the
    // renderer. Type changes reach the minimap, the bake and the renderer. Pass changes reach the
    // renderer only.
    m_terrain->TakeInvBoxHeight(work.heights);
    if (!work.heights.IsEmpty())
    {
        work.normalMap.Extend(work.heights);
        m_vis->InvalidateHeight(work.heights);
        m_vis->InvalidateWaterMask(work.heights);
        InvalidatePatchWaterLevels(work.heights);
        if (m_renderer)
        {
            m_renderer->InvalidateHeight(work.heights);
            m_renderer->InvalidateWater(work.heights);
        }
    }
    m_terrain->TakeInvBoxType(work.types);
    if (!work.types.IsEmpty())
    {
        work.minimap.Extend(work.types);
        work.baked.Extend(work.types);
        if (m_renderer)
            m_renderer->InvalidateType(work.types);
    }
    m_terrain->TakeInvBoxPass(work.pass);
    if (!work.pass.IsEmpty() && m_renderer)
        m_renderer->InvalidatePass(work.pass);
    // The minimap is drawn only after the type box has been merged into it.
    if (!work.minimap.IsEmpty())
        RenderMinimap(work.minimap);
    if (m_baked != nullptr)
    {
        std::lock_guard lock(m_bakedLock);
        // A pending load runs before the bake update, under the same lock as SetBaked and the
        // image export.
        if (m_loadPending)
        {
            m_loadPending = false;
            if (const char* error = m_baked->LoadBakedTexture(m_pendingLoad.c_str()))
                QV_ERROR(DbgCat_QV, "%sbaked.dds: %s\n", m_pendingLoad.c_str(), error);
        }
        // Also with an empty box: the first update bakes the whole map.
        if (int(RenderConfig::UseBakedTerrain) != 0)
        {
            // With a bake target, the baked box is updated directly. Without one, TakeBakeBox
            // decides what this update bakes and reports it in bakeBox.
            if (m_baked->GetBakeTarget() > 0)
            {
                work.bakeBox = work.baked;
                work.bake = m_baked->UpdateBakedTexture(work.baked);
            }
            else
                work.bake = m_baked->TakeBakeBox(work.baked, WholeTerrain(), work.bakeBox);
        }
    }
    if (!work.normalMap.IsEmpty())
        UpdateNormalMap(work.normalMap);
    return work;
}

void Terrain::InvalidatePatchWaterLevels(const YOK::Box& box)
{
    if (box.IsEmpty())
        return;
    const int sizeX = m_terrain->GetSizeX(), sizeY = m_terrain->GetSizeY();
    const int waterW = m_terrain->GetWaterW(), waterH = m_terrain->GetWaterH();
    const unsigned short* water = m_terrain->GetWaterMap();
    // A patch spans 3200 units, which is 16 cells of 200. Subtracting 1 makes the box maximum
    // exclusive.
    const int px0 = std::clamp(box.min.x / 3200, 0, m_patchesX - 1);
    const int px1 = std::clamp((box.max.x - 1) / 3200, 0, m_patchesX - 1);
    const int py0 = std::clamp(box.min.y / 3200, 0, m_patchesY - 1);
    const int py1 = std::clamp((box.max.y - 1) / 3200, 0, m_patchesY - 1);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
        {
            int candidate = 0, count = 0;
            // Samples a 5 x 5 grid of water-map points 800 units apart, sharing its edges with the
            // neighbouring patches. Points whose water is not above the ground are skipped.
            for (int j = 4 * py; j <= 4 * py + 4; ++j)
                for (int i = 4 * px; i <= 4 * px + 4; ++i)
                {
                    int w = 0;
                    if (water != nullptr && waterW > 0 && waterH > 0)
                        w = water[size_t(std::min(j, waterH - 1)) * waterW + std::min(i, waterW - 1)];
                    const YOK::Point p(std::clamp(800 * i, 0, sizeX - 1), std::clamp(800 * j, 0, sizeY - 1));
                    if (w <= m_terrain->GetGroundHeight(p))
                        continue;
                    // A voting pass in which a new candidate starts at count 0. For example 500,
                    // 500, 600 ends with 500, while 500, 600 ends with 600. With no point kept,
                    // the level is 0.
                    if (w == candidate)
                        ++count;
                    else if (count > 0)
                        --count;
                    else
                        candidate = w;
                }
            m_waterLevels[size_t(py) * m_patchesX + px] = uint16_t(candidate);
        }
}

float Terrain::FastInvSqrt(float v)
{
    // A bit-level estimate of 1/sqrt(v) refined by one Newton step. It is close to 1/sqrt(v) but
    // not exact, and is meant for positive v.
    const float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(v) >> 1));
    return y * (1.5f - 0.5f * v * y * y);
}

void Terrain::UpdateNormalMap(const YOK::Box& box)
{
    if (box.IsEmpty())
        return;
    const int W = m_terrain->GetWidth(), H = m_terrain->GetHeight();
    // The box is in terrain units at 200 per height sample; these lines round it outward to the
    // samples covering it. Those samples are then mapped onto texels, with W - 1 samples spanning
    // m_nmW texels, again rounding outward. For example, with W = 1025 and m_nmW = 1024, sample
    // 100 maps to texel 100.
    const int sx0 = std::max(0, box.min.x / 200), sy0 = std::max(0, box.min.y / 200);
    const int sx1 = std::min(W - 1, (box.max.x + 199) / 200), sy1 = std::min(H - 1, (box.max.y + 199) / 200);
    int left = m_nmW * sx0 / (W - 1), top = m_nmH * sy0 / (H - 1);
    int right = std::min(m_nmW, (m_nmW * sx1 + W - 2) / (W - 1));
    int bottom = std::min(m_nmH, (m_nmH * sy1 + H - 2) / (H - 1));
    if (left >= right || top >= bottom)
        return;
    BuildNormalLevel0(left, top, right, bottom);
    UploadNormalLevel(0, left, top, right, bottom);
    // Each further level is rebuilt from its parent. ReduceNormalLevel shrinks the rectangle in
    // place, so the levels must be processed in order.
    for (int level = 1; level < int(m_normalMap.size()); ++level)
    {
        ReduceNormalLevel(level, left, top, right, bottom);
        UploadNormalLevel(level, left, top, right, bottom);
    }
}

void Terrain::UploadNormalLevel(int level, int left, int top, int right, int bottom)
{
    if (m_normalMapTex == nullptr || left >= right || top >= bottom)
        return;
    const RECT rect{left, top, right, bottom};
    D3DLOCKED_RECT locked{};
    if (m_normalMapTex->LockRect(unsigned(level), &locked, &rect, 0) < 0)
        return;
    const int w = std::max(1, m_nmW >> level);
    const std::vector<uint16_t>& texels = m_normalMap[size_t(level)];
    for (int j = top; j < bottom; ++j)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(j - top) * size_t(locked.Pitch),
                    &texels[size_t(j) * w + left], size_t(right - left) * 2);
    m_normalMapTex->UnlockRect(unsigned(level));
}

void Terrain::BuildNormalLevel0(int left, int top, int right, int bottom)
{
    const int W = m_terrain->GetWidth(), H = m_terrain->GetHeight();
    const unsigned short* heights = m_terrain->GetVisibleHeightMap();
    auto height = [&](int c, int r) {
        return float(heights[size_t(std::min(r, H - 1)) * W + std::min(c, W - 1)]);
    };
    std::vector<uint16_t>& texels = m_normalMap[0];
    for (int j = top; j < bottom; ++j)
        for (int i = left; i < right; ++i)
        {
            // Each texel takes the nearest height sample. k and l are the mean x and y slopes of
            // the 2 x 2 cell, scaled by 0.01.
            const int c = (i * (W - 1) + m_nmW / 2) / m_nmW, r = (j * (H - 1) + m_nmH / 2) / m_nmH;
            const float h00 = height(c, r), h10 = height(c + 1, r), h01 = height(c, r + 1),
                        h11 = height(c + 1, r + 1);
            const float k = (h10 - h00 + h11 - h01) * 0.01f * 0.5f;
            const float l = (h01 + h11 - h00 - h10) * 0.01f * 0.5f;
            const float n = FastInvSqrt(k * k + l * l + 1.0f);
            // The normal is proportional to (-k, -l, 1) and normalised. Blue holds z, green holds
            // -y and red holds -x, each stored as 16 + 15.5 times the component. For example flat
            // ground gives blue 31, green 16 and red 16.
            uint16_t texel = uint16_t(Channel(15.5f * n + 16) | Channel(16 - 15.5f * l * n) << 5 |
                                      Channel(16 - 15.5f * k * n) << 10);
            const int waterLevel = m_terrain->GetWaterHeight(YOK::Point(200 * c, 200 * r));
            // Bit 15 is set where the water height is below the ground at the sample; the
            // reduction counts this dry bit.
            if (float(waterLevel) < h00)
                texel |= 0x8000;
            texels[size_t(j) * m_nmW + i] = texel;
        }
}

void Terrain::ReduceNormalLevel(int level, int& left, int& top, int& right, int& bottom)
{
    const int pw = std::max(1, m_nmW >> (level - 1)), ph = std::max(1, m_nmH >> (level - 1));
    const int cw = std::max(1, m_nmW >> level), ch = std::max(1, m_nmH >> level);
    // The parent rectangle is widened to even bounds, halved, and kept at least one texel wide
    // within the child level.
    left &= ~1;
    top &= ~1;
    right = std::min(pw, (right + 1) & ~1);
    bottom = std::min(ph, (bottom + 1) & ~1);
    left /= 2;
    top /= 2;
    right = std::min(cw, std::max(left + 1, right / 2));
    bottom = std::min(ch, std::max(top + 1, bottom / 2));
    const std::vector<uint16_t>& parent = m_normalMap[size_t(level - 1)];
    std::vector<uint16_t>& child = m_normalMap[size_t(level)];
    for (int j = top; j < bottom; ++j)
        for (int i = left; i < right; ++i)
        {
            // -64 removes the offset of 16 from each of the four summed channels. For example four
            // flat parents give b = 124 - 64 = 60, which is then rescaled to 16 + 15.5 = 31.
            int b = -64, g = -64, r = -64, dry = 0;
            for (int q = 0; q < 4; ++q)
            {
                // For odd parent sizes, the last row and column are reused at the edge.
                const int x = std::min(pw - 1, 2 * i + (q & 1)), y = std::min(ph - 1, 2 * j + (q >> 1));
                const uint16_t p = parent[size_t(y) * pw + x];
                b += p & 31;
                g += (p >> 5) & 31;
                r += (p >> 10) & 31;
                dry += p >> 15;
            }
            const float len = std::sqrt(float(b * b + g * g + r * r));
            const float s = len > 0 ? 15.5f / len : 0.0f;
            uint16_t texel = uint16_t(Channel(float(b) * s + 16) | Channel(float(g) * s + 16) << 5 |
                                      Channel(float(r) * s + 16) << 10);
            // The child is marked dry when at least 2 of its 4 parents are dry.
            if (dry >= 2)
                texel |= 0x8000;
            child[size_t(j) * cw + i] = texel;
        }
}

} // namespace QV
