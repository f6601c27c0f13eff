#pragma once

// The renderer side of the game terrain: per-patch water levels, the A1R5G5B5 normal map (kept as CPU levels)
// and the once-per-frame pull of the game terrain's dirty boxes with throttled full rebuilds.

#include "crBox.h"
#include "crStatsSender.h"

#include <d3d9.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZEK
{
class GameObject;
class IMap;
class LuaInt;
class Terrain;
}

namespace QV
{

class Frustum;
class GrassRenderer;
class IRenderObj;
class TerrainBaked;
class TerrainRenderer;
class TerrainVis;
class TSceneDescr;

// Where the object pass puts what stands on the visible patches: the render engine's scene push.
class ITerrainPush
{
  public:
    virtual ~ITerrainPush() = default;
    virtual void SetFrustum(const Frustum&) {}
    virtual void PushGameObject(ZEK::GameObject* obj, unsigned pushFlags, uint32_t stamp, int fadeStart,
                                int fadeEnd, unsigned renderFlags) = 0;
    virtual void PushRenderObject(IRenderObj* obj, unsigned objectFlags, int, float opacity,
                                  unsigned renderFlags) = 0;
};

class Terrain
{
  public:
    // "const.FadeCullRadius" (metres), "qv.RenderAlwaysRenderableObjects" and the horizon occlusion of the object
    // pass: "qv.EnableOC", "qv.ParallelOC" (a levelled camera) and "qv.PatchOC" (patches write their edges).
    static ZEK::LuaInt FadeCullRadius;
    static ZEK::LuaInt RenderAlwaysRenderableObjects;
    static ZEK::LuaInt EnableOC;
    static ZEK::LuaInt ParallelOC;
    static ZEK::LuaInt PatchOC;

    // The work boxes of one ApplyInvalidation: normal map, baked texture, minimap.
    struct Work
    {
        YOK::Box normalMap;
        YOK::Box baked;
        YOK::Box minimap;
        YOK::Box heights;
        YOK::Box types;
        YOK::Box pass;
        bool bake = false;  // the baked image is re-baked over bakeBox
        YOK::Box bakeBox;
    };

    // The baked terrain's tile edge in texels.
    static constexpr int BakedTile = 256;

    // With an open render device the terrain also keeps its normal-map texture and its drawer (layers < 0:
    // as many layers as the terrain texture table has), and its baked terrain of the shell's resolution
    // (none for 0), with the realm's saved bake loaded when there is one and no map was resampled.
    explicit Terrain(ZEK::Terrain* terrain, int layers = -1);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Render thread, start of each frame; realTimeMs is the session's real time. Each dirty box is taken
    // (read and cleared in one step under the game terrain's lock), so an edit made meanwhile waits for the
    // next frame instead of being lost.
    Work ApplyInvalidation(int realTimeMs);

    // Any thread.
    void InvalidateBaked() { m_bakedDirty = true; }
    // After a device reset the minimap target is gone: the next ApplyInvalidation redraws everything.
    void InvalidateMinimapTarget() { m_minimapValid = false; }

    void CalcVis(TSceneDescr& descr);
    // Build thread: pushes the objects of the scene's visible patches (cosModifier: the game camera's).
    void BuildRenderQueues(TSceneDescr& descr, ITerrainPush& push, ZEK::IMap* map, uint32_t stamp,
                           float cosModifier);
    // The water level (metres) of the nearest reported patch that has water at or below the camera.
    float CalcMostVisibleWaterLevel(TSceneDescr& descr);
    float GetMostVisibleWaterLevel() const { return m_mostVisibleWater.load(); }
    TerrainVis* GetVis() const { return m_vis.get(); }
    // The baked image this terrain updates when "qv.UseBakedTerrain" is set (null for none): its own, or one
    // set here (not owned). With its device side made, it is baked on the device and its texture drawn.
    void SetBaked(TerrainBaked* baked);
    TerrainBaked* GetBaked() const { return m_baked; }
    // The baked terrain's edge for a resolution from the shell: 0 for none (0 or less), else a power of two
    // from 64 to 8192 (rounded down, clamped).
    static int BakedResolution(int requested);
    // Any thread: stores the prefix of "%sbaked.dds" for the next bake and asks for a whole bake.
    void SaveBakedTexture(const char* prefix);
    // Any thread: the next frame start loads "%sbaked.dds" into the baked image (render thread); a failure is
    // logged.
    void LoadBakedTexture(const char* prefix);
    // The terrain drawer; null without a render device.
    TerrainRenderer* GetRenderer() const { return m_renderer.get(); }
    // The minimap target redrawn from the baked patches under the box (render thread).
    void RenderMinimap(const YOK::Box& box);

    // Forwarded frame calls.
    void BeginRender(TSceneDescr& descr);
    void RenderSolid();
    void RenderTransparent();
    void EndRender();
    void UseTexturesDtm(TSceneDescr& descr);
    void RenderInShadowmap(TSceneDescr& descr, D3DCULL cull);
    void RecreateLOD();
    void RecreateShaders();
    void MarkLayersDirty() { m_layersDirty = true; }
    void AddToSceneGraph(IRenderObj* obj, float x, float y);
    void RemoveFromSceneGraph(IRenderObj* obj);
    void UpdateLayers();
    // The grass renderer's frame steps (render half start and build half start); null without a device.
    void UpdateGrassRenderer();
    void InvalidateGrassRenderer();
    GrassRenderer* GetGrass() const { return m_grass.get(); }

    void InvalidatePatchWaterLevels(const YOK::Box& box);
    void UpdateNormalMap(const YOK::Box& box);

    int GetPatchesX() const { return m_patchesX; }
    int GetPatchesY() const { return m_patchesY; }
    uint16_t GetPatchWaterLevel(int px, int py) const { return m_waterLevels[size_t(py) * m_patchesX + px]; }

    int GetNormalMapWidth() const { return m_nmW; }
    int GetNormalMapHeight() const { return m_nmH; }
    int GetNormalMapLevels() const { return int(m_normalMap.size()); }
    const std::vector<uint16_t>& GetNormalMapLevel(int level) const { return m_normalMap[size_t(level)]; }

    YOK::Box WholeTerrain() const;

    // Module state between the engine's late initialisation and shutdown: the water-wave texture ids and the
    // 256 x 256 "terrain_minimap" target.
    static void Init();
    static void Release();
    static int GetMinimapTarget() { return s_minimapTarget; }
    static IDirect3DTexture9* GetMinimapTexture();
    // The wave texture for a frame number; null before Init.
    static IDirect3DTexture9* GetWaterWaveTextureFrame(int frame);
    static int WaterWaveIndex(int frame);
    // The clock wind and water animate on: the game or the animation time as configured; 0 without a session.
    static int GetWindTime();
    IDirect3DTexture9* GetNormalMapTexture() const { return m_normalMapTex; }

    // Debug exports: the baked image as a 24-bit and the normal map as a 32-bit Targa file; an error or null.
    // Any thread for the baked image.
    const char* SaveBakedTerrainToFile(const char* path) const;
    const char* SaveBakedTerrainNMapToFile(const char* path) const;
    static void BakedToBgr(const uint16_t* texels, size_t count, uint8_t* out);
    static void NormalToBgra(const uint16_t* texels, size_t count, uint8_t* out);

    // Bit-level inverse square root estimate with one Newton step.
    static float FastInvSqrt(float v);

  private:
    // The baked terrain of the shell's resolution, on the device, with the realm's saved bake.
    void MakeBaked();
    void BuildNormalLevel0(int left, int top, int right, int bottom);
    void ReduceNormalLevel(int level, int& left, int& top, int& right, int& bottom);
    void UploadNormalLevel(int level, int left, int top, int right, int bottom);

    ZEK::Terrain* m_terrain;
    std::unique_ptr<TerrainVis> m_vis;
    std::unique_ptr<TerrainRenderer> m_renderer;
    std::unique_ptr<GrassRenderer> m_grass;
    std::unique_ptr<YOK::StatsSender> m_stats;
    bool m_layersDirty = false;
    std::unique_ptr<TerrainBaked> m_ownBaked;
    TerrainBaked* m_baked = nullptr;
    // Guards the baked image in main memory, its pending save prefix and the pending load: the render thread
    // bakes and loads, the scripts ask for saves, loads and exports.
    mutable std::mutex m_bakedLock;
    std::string m_pendingLoad;
    bool m_loadPending = false;
    std::atomic<float> m_mostVisibleWater{0.0f}; // set while a frame is built, read while one is drawn
    int m_patchesX = 0;
    int m_patchesY = 0;
    std::vector<uint16_t> m_waterLevels;
    int m_nmW = 0;
    int m_nmH = 0;
    std::vector<std::vector<uint16_t>> m_normalMap;
    IDirect3DTexture9* m_normalMapTex = nullptr;
    static int s_minimapTarget;
    static std::vector<uint32_t> s_waveIds;
    bool m_minimapDirty = true;
    std::atomic<bool> m_bakedDirty{false};
    bool m_minimapValid = true;
    int m_lastFullMinimap = 0;
    int m_lastFullBaked = 0;
};

} // namespace QV
