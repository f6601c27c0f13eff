#pragma once

// Draws the terrain surface from a scene's visible patches: near patches splatted layer over layer, the rest
// baked with a fade, distant blocks as LOD patches, and the patches' depth into the shadow map. Owns the splat
// masks and the terrain buffers of the current terrain and hands them the changed boxes.

#include "crBox.h"
#include "crRefCounted.h"
#include "crStatsSender.h"
#include "qvTerrainSplat.h"
#include "qvTerrainVb.h"
#include "qvTerrainWater.h"
#include "reRenderConfig.h"
#include "reShader.h"
#include "World/zekTerrainTextures.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class TerrainBaked;
class TerrainVis;
class TSceneDescr;
struct VisPatch;

// The parameter handles of every terrain shader, looked up at each load; an empty handle is never set.
class TeShaderData : public IShaderData
{
  public:
    enum Param
    {
        DiffuseMap,
        SplatMap,
        NormalMap,
        GlossMap,
        IsoMap,
        PatchInfo,
        AngleInfo,
        SplatCoef,
        BakedData,
        InvWorldSize,
        DebugInfo,
        THeightFogCoef,
        SplatRemap,
        AOMap,
        EnvMap,
        NoiseMap,
        SpecularColor,
        Count
    };
    static const char* const Names[Count];

    void OnShaderLoad(Shader* shader) override;
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE handles[Count] = {};
};

class TerrainRenderer : public YOK::StatsSender
{
  public:
    struct Layer
    {
        uint32_t diffuse = 0xFFFFFFFF;
        uint32_t normal = 0xFFFFFFFF;
        uint32_t gloss = 0xFFFFFFFF;
        uint32_t env = 0xFFFFFFFF;
        float tiles = 0.0f;
        int angle = 0;
        bool valid = false;
        bool preDrawn = false;
        float specular[4] = {};
        ZEK::TerrainTextures::Props props;
    };

    // "qv.TerrainBakedDetailNear" and "qv.RenderTerrainNear".
    static CfgInt TerrainBakedDetailNear;
    static CfgInt RenderTerrainNear;

    // layers < 0: the count of the terrain texture table.
    TerrainRenderer(ZEK::Terrain* terrain, TerrainVis* vis, int layers = -1);
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // Layers from the terrain texture table; SetLayer fills one from given properties.
    void UpdateLayers();
    void SetLayer(int type, const ZEK::TerrainTextures::Props& props);
    const Layer& GetLayer(int type) const { return m_layers[size_t(type)]; }
    int GetLayerCount() const { return int(m_layers.size()); }
    // The 12-bit variant key of a layer (lights 0..7).
    int LayerKey(int layer, bool base, int lights) const;

    // Frame start (render thread): the queued splat index lists into their slots, then the height slots near
    // the eye.
    void AllocPatches(const D3DXVECTOR3& eye);
    void UseTexturesDtm(TSceneDescr& scene);
    void BeginRender(TSceneDescr& scene);
    void RenderSolid(bool all, bool);
    // Water, then the influence overlays (main scene only).
    void RenderTransparent();
    void RenderWater();
    void RenderInfluence(int grid);
    void RenderInfluenceLOD(int grid);
    // "TexRemap" of an overlay patch: where the patch lies in the influence texture of the given scale.
    D3DXVECTOR4 InfluenceTexRemap(const VisPatch& patch, float scale) const;
    void EndRender();
    void RenderInShadowmap(TSceneDescr& scene, D3DCULL cull);
    void GatherPatchLights(TSceneDescr&) {}

    void InvalidateHeight(const YOK::Box& box);
    void InvalidateLOD(const YOK::Box& box);
    void InvalidateType(const YOK::Box& box);
    void InvalidateWater(const YOK::Box& box);
    void InvalidatePass(const YOK::Box&) {}
    void RecreateLOD();
    void RecreateShaders();

    // The baked texture drawn beyond the near radius (not owned).
    void SetBaked(TerrainBaked* baked) { m_baked = baked; }
    void SetNormalMap(IDirect3DTexture9* texture) { m_normalMap = texture; }

    // The current realm's folder with its trailing separator; empty without a realm.
    static std::string RealmFolder();

    TerrainSplat& GetSplat() { return *m_splat; }
    TerrainVb& GetVb() { return *m_vb; }
    int LodBase(int size) const;
    float GetNearRadiusSq() const { return m_nearRadiusSq; }
    float GetBakedStartRadiusSq() const { return m_bakedStartSq; }
    const LayerInfoRGBA& GetWaterInfo(int x, int y) const { return m_water[size_t(x + y * m_px)]; }

    struct Counters
    {
        int visible = 0, baked = 0, shadowed = 0;
        int lod[4] = {};
    };
    const Counters& GetCounters() const { return m_counters; }
    void OnNextFrame() override {}
    void OnGetStatistics(float, int frames, int detailed, char* buffer, unsigned long size) override;

  private:
    void RenderLayersRGBA(bool all);
    void RenderBaked();
    void RenderBakedLOD();
    Shader* InitTerrainLayer(int layer, Shader** current, bool base, int lights);
    Shader* GetBakedShader(bool lod, bool inShadowRange);
    void SetWorld(int x, int y) const;
    void BindBaked(Shader* shader, bool lod);
    void RecreatePatchLods(int x, int y);
    bool IsReflection() const;

    ZEK::Terrain* m_terrain;
    TerrainVis* m_vis;
    TerrainBaked* m_baked = nullptr;
    IDirect3DTexture9* m_normalMap = nullptr;
    TSceneDescr* m_scene = nullptr;
    D3DXVECTOR3 m_renderEye{0, 0, 0}; // eye of the last scene drawn, for the statistics
    int m_px = 0;
    int m_py = 0;
    std::vector<Layer> m_layers;
    std::vector<LayerInfoRGBA> m_water;
    int m_b8 = 0, m_b4 = 0, m_b2 = 0;
    size_t m_lodBytes = 0;
    Counters m_counters;
    float m_nearRadiusSq = 0.0f;
    float m_bakedStartSq = 0.0f;
    std::unique_ptr<TerrainSplat> m_splat;
    std::unique_ptr<TerrainVb> m_vb;
    struct Cached
    {
        YOK::RCPtr<Shader> shader;
        int shadowmap = 0;
        int detailNear = 0;
    };
    std::vector<Cached> m_layerShaders = std::vector<Cached>(4096);
    Cached m_bakedShaders[8];
    YOK::RCPtr<Shader> m_shadowShader;
    uint32_t m_noiseTexture = 0xFFFFFFFF;
    std::vector<SplitWaterPatch> m_split;
};

} // namespace QV
