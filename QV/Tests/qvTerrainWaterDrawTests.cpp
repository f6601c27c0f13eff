// The water pass judged by the Metal stand-in's draws: whole wet blocks in one draw, shore patches with their
// own triangles, nothing without a shore anywhere.
#include "qvTextureFixture.h"

#include "TvnFXTestSupport.h"
#include "qvInfluenceGrid.h"
#include "qvTerrainRenderer.h"
#include "qvTerrainVis.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShaderCache.h"
#include "World/zekTerrain.h"
#include "zekGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace qvTerrainWaterDrawTests
{

namespace fx = TvnFXTestSupport;

// Builds one effect binary for every shader the cache loads: four zero words back a float4
// WaterParams, one zero word backs a scalar WaterHeight, and a single technique Main holds one
// pass P0, so any shader request can load it and WaterHeight can be read back afterwards.
std::vector<uint8_t> WaterEffect()
{
    fx::Body b;
    std::vector<fx::Param> params;
    // The parameter's data offset is taken before its four words are written, so WaterParams
    // points at its own defaults and WaterHeight at the word after them.
    const uint32_t at = b.Here();
    for (int i = 0; i < 4; ++i)
        b.Words({0});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "WaterParams", 0, 4, 1), at});
    const uint32_t height = b.Words({0});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "WaterHeight", 0, 1, 1), height});
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P0"), {}});
    return fx::Finish(b, params, {t});
}

// Answers every shader request from the one WaterEffect binary. It logs each request as name plus
// defines, and keeps loaded shaders by name, defines and feature bits, so a repeated request
// returns the shader already loaded.
class Cache : public QV::IShaderCache
{
  public:
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name) override { return GetShader(name, QV::TShaderDef(), true); }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name, const QV::TShaderDef& def, bool) override
    {
        // Repeats are logged too, in request order; the first test checks only the first entry's
        // prefix.
        requests.push_back(std::string(name.c_str()) + def.defines.c_str());
        // The key appends the feature bits as decimal text. A first lookup inserts an empty
        // pointer, so the load below runs once per key.
        YOK::RCPtr<QV::Shader>& shader = shaders[requests.back() + std::to_string(def.features)];
        if (!shader)
        {
            shader = new QV::Shader();
            // By now the map already holds the new key, so the count passed here differs for each
            // new shader.
            EXPECT_TRUE(
                shader->LoadBinary(name.c_str(), effect.data(), unsigned(effect.size()), int(shaders.size()), def));
        }
        return shader;
    }
    bool UpdateHwProfile() override { return false; }
    YOK::StrID GetErrorShaderName() const override { return error; }
    void SetErrorShaderName(YOK::StrID name) override { error = name; }
    const char* CalcShaderCacheVersionHash() override { return ""; }
    void InvalidateShaders() override {}
    void ReloadAllShaders() override {}
    void LateInit() override {}
    bool PreloadQuant() override { return false; }

    std::vector<uint8_t> effect = WaterEffect();
    std::map<std::string, YOK::RCPtr<QV::Shader>> shaders;
    std::vector<std::string> requests;
    YOK::StrID error;
};

class WaterDraw : public qvTextureFixture::Fixture
{
  protected:
    // Devices and the cache are set before Draw builds a TerrainVis or renderer. With 65 samples
    // the terrain is 4 x 4 patches; in metres, 1000 is 10 and 5000 is 50.
    void SetUp() override
    {
        Fixture::SetUp();
        QV::Shader::SetDevice(device.get());
        QV::VertexBuffer::SetDevice(D3D());
        QV::IndexBuffer::SetDevice(D3D());
        QV::SetEngineShaderCache(&cache);
        // 4 x 4 patches of sea at 50 m over ground at 10 m.
        game.Reset(65, 65);
        std::fill_n(game.GetVisibleHeightMap(), 65 * 65, uint16_t(1000));
        std::fill_n(game.GetHeightMap(), 65 * 65, uint16_t(1000));
        std::fill_n(game.GetWaterMap(), game.GetWaterW() * game.GetWaterH(), uint16_t(5000));
    }
    // Renderer and vis go first, while the cache and devices they were built with are still in
    // place.
    void TearDown() override
    {
        renderer.reset();
        vis.reset();
        cache.shaders.clear();
        QV::SetEngineShaderCache(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        QV::VertexBuffer::SetDevice(nullptr);
        QV::IndexBuffer::SetDevice(nullptr);
        Fixture::TearDown();
    }
    // Vis and renderer are rebuilt on each call so they read the maps as the test left them.
    // TakeLog drops earlier commands, and only the transparent pass runs, so every recorded index
    // count comes from the water.
    std::vector<size_t> Draw(std::vector<QV::VisPatch> patches)
    {
        vis = std::make_unique<QV::TerrainVis>(&game);
        renderer = std::make_unique<QV::TerrainRenderer>(&game, vis.get(), 1);
        TakeLog();
        scene.visPatches = std::move(patches);
        scene.waterInView = true;
        QV::RenderDevice::BeginScene();
        renderer->BeginRender(scene);
        renderer->RenderTransparent();
        renderer->EndRender();
        QV::RenderDevice::EndScene();
        QV::RenderDevice::Present();
        std::vector<size_t> counts;
        for (const MTLCommandRecord& draw : TakeDraws())
            counts.push_back(draw.indexCount);
        return counts;
    }
    // Flag 1 marks the patch as reported, as CalcVis sets bit 0 for patches it lists.
    static QV::VisPatch Patch(int x, int y, int size)
    {
        QV::VisPatch p;
        p.cellX = x;
        p.cellY = y;
        p.size = size;
        p.flag = 1;
        return p;
    }

    ZEK::Terrain game;
    Cache cache;
    QV::TSceneDescr scene;
    std::unique_ptr<QV::TerrainVis> vis;
    std::unique_ptr<QV::TerrainRenderer> renderer;
};

TEST_F(WaterDraw, WholeBlocksInOneDrawShoresWithTheirOwnTriangles)
{
    // Dry land everywhere: no water index heap, nothing is drawn.
    std::fill_n(game.GetWaterMap(), game.GetWaterW() * game.GetWaterH(), uint16_t(0));
    EXPECT_TRUE(Draw({Patch(0, 0, 2), Patch(3, 3, 1)}).empty());
    std::fill_n(game.GetWaterMap(), game.GetWaterW() * game.GetWaterH(), uint16_t(5000));

    // A hill inside patch (3, 3) makes a shore there.
    game.GetVisibleHeightMap()[size_t(56 * 65 + 56)] = 9000;
    // Sample (56, 56) lies in patch 3 on both axes (56 / 16 = 3.5). At 90 m the hill stands above
    // the 50 m sea in both height maps.
    game.GetHeightMap()[size_t(56 * 65 + 56)] = 9000;
    const std::vector<size_t> counts = Draw({Patch(0, 0, 2), Patch(3, 3, 1)});
    ASSERT_EQ(counts.size(), 2u);
    // 2 x 2 patches x 32 triangles x 3 indices = 384, the same 96 per patch as the full water
    // index list.
    EXPECT_EQ(counts[0], 2u * 2u * 32u * 3u); // the wet 2 x 2 block from the shared index buffer
    // The shore patch draws only its own heap range, which is never longer than a full patch's 96
    // indices.
    EXPECT_EQ(counts[1], size_t(renderer->GetWaterInfo(3, 3).count));
    EXPECT_GT(counts[1], 0u);
    EXPECT_LE(counts[1], 32u * 3u);
    ASSERT_FALSE(cache.requests.empty());
    EXPECT_EQ(cache.requests[0].rfind("shaders/QV/water.fx", 0), 0u);
}

// An overlay that covers water lies at the water height on LOD blocks as on full-detail patches.
TEST_F(WaterDraw, LodOverlaysGetTheWaterHeightOfFullDetailPatches)
{
    using Grid = QV::InfluenceGrid;
    std::unique_ptr<ZEK::Grid> g(ZEK::Grid::Create(2, false));
    std::fill(g->cells, g->cells + g->count, 1.0f);
    ZEK::Grid* handle = g.get();
    ASSERT_TRUE(Grid::RequestUpdate(&handle, "textures/palette.tga", 0, 1024, true, 1, 1, false));
    Grid::Process();
    // The setting is restored right after drawing, so later tests see its old value.
    const int shown = int(QV::RenderConfig::ShowInfluenceGrid);
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 1;
    Draw({Patch(0, 0, 1), Patch(2, 2, 2)});
    QV::RenderConfig::ShowInfluenceGrid.m_Value = shown;
    Grid::Free();

    // Slot 0 takes the full-detail overlay's WaterHeight and slot 1 the LOD block's.
    float heights[2] = {-1.0f, -1.0f};
    int found = 0;
    for (const auto& [key, shader] : cache.shaders)
    {
        if (key.rfind("shaders/QV/terrainMisc.fx|RENDER_INFLUENCE", 0) != 0)
            continue;
        ID3DXEffect* effect = shader->GetEffect();
        ASSERT_NE(effect, nullptr);
        // Since keys end in decimal feature bits, the LOD bit is searched as to_string(0x400000),
        // which is "4194304".
        const bool lod = key.find(std::to_string(0x400000)) != std::string::npos;
        ASSERT_EQ(effect->GetFloat(effect->GetParameterByName(nullptr, "WaterHeight"), &heights[lod ? 1 : 0]), S_OK);
        ++found;
    }
    ASSERT_EQ(found, 2);
    EXPECT_GT(heights[0], 0.0f);
    EXPECT_FLOAT_EQ(heights[1], heights[0]);
}

// An overlay patch's place in the influence texture: its offset by patches, its size by terrain vertices.
TEST_F(WaterDraw, OverlayRemapScalesByTheTerrainsVertexCounts)
{
    vis = std::make_unique<QV::TerrainVis>(&game);
    renderer = std::make_unique<QV::TerrainRenderer>(&game, vis.get(), 1);
    // x = 1 / 4 patches x 2 = 0.5 and y = 2 / 4 x 2 = 1.0; z and w are 2 / (65 vertices x 2) = 2 /
    // 130.
    const D3DXVECTOR4 remap = renderer->InfluenceTexRemap(Patch(1, 2, 1), 2.0f);
    EXPECT_FLOAT_EQ(remap.x, 0.5f); // 1 / 4 patches x 2
    EXPECT_FLOAT_EQ(remap.y, 1.0f);
    EXPECT_FLOAT_EQ(remap.z, 2.0f / 130.0f); // 65 vertices x 2
    EXPECT_FLOAT_EQ(remap.w, 2.0f / 130.0f);
}

} // namespace qvTerrainWaterDrawTests
