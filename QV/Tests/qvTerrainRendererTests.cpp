// The terrain renderer's passes judged by the Metal stand-in's draws: splatted layers near the camera, baked
// patches with their fade, LOD blocks, the reflection scene and the layer variant keys.
#include "qvTextureFixture.h"
#include "zekGameObjectFixture.h"

#include "TvnFXTestSupport.h"
#include "reBuiltinEffects.h"
#include "reShellLink.h"
#include "qvTerrain.h"
#include "qvTerrainBaked.h"
#include "qvTerrainRenderer.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace qvTerrainRendererTests
{

namespace fx = TvnFXTestSupport;
using qvDeviceFixture::DrawSamples;
using qvDeviceFixture::ScopedVar;

// Every terrain effect: one technique of two passes with a few of the terrain parameters.
std::vector<uint8_t> TerrainEffect()
{
    fx::Body b;
    const auto zeros = [&b](int n) {
        const uint32_t at = b.Here();
        for (int i = 0; i < n; ++i)
            b.Words({0});
        return at;
    };
    std::vector<fx::Param> params;
    for (const char* name : {"PatchInfo", "BakedData", "AngleInfo", "SplatRemap"})
        params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, name, 0, 4, 1), zeros(4)});
    params.push_back({b.ObjectTypedef(D3DXPT_TEXTURE, "SplatMap", 0), b.Words({0})});
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P0"), {}});
    t.passes.push_back({b.String("P1"), {}});
    return fx::Finish(b, params, {t});
}

// Serves every request with the terrain effect, one shader per variant, and keeps the requests.
class Cache : public QV::IShaderCache
{
  public:
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name) override { return GetShader(name, QV::TShaderDef(), true); }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name, const QV::TShaderDef& def, bool) override
    {
        requests.emplace_back(name.c_str(), def);
        const std::string key = std::string(name.c_str()) + "/" + std::to_string(def.features) + "/" +
                                std::to_string(def.pass) + "/" + def.defines.c_str();
        YOK::RCPtr<QV::Shader>& shader = shaders[key];
        if (!shader)
        {
            shader = new QV::Shader();
            std::vector<uint8_t> bytes = effect;
            if (builtin && std::string(name.c_str()) == "shaders/QV/terrain.fx")
                bytes = QV::BuildTerrainEffect();
            else if (builtin && std::string(name.c_str()) == "shaders/QV/TerrainBake.fx")
                bytes = QV::BuildTerrainBakeEffect();
            EXPECT_TRUE(shader->LoadBinary(name.c_str(), bytes.data(), unsigned(bytes.size()), int(shaders.size()),
                                           def));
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

    std::vector<uint8_t> effect = TerrainEffect();
    bool builtin = false;  // the engine's own terrain and bake effects
    std::map<std::string, YOK::RCPtr<QV::Shader>> shaders;
    std::vector<std::pair<std::string, QV::TShaderDef>> requests;
    YOK::StrID error;
};

class TerrainRender : public qvTextureFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        QV::Shader::SetDevice(device.get());
        QV::VertexBuffer::SetDevice(D3D());
        QV::IndexBuffer::SetDevice(D3D());
        QV::SetEngineShaderCache(&cache);
        // 4 x 4 patches; base layer 0, layer 1 over the whole of patch (0, 0), layer 2 on a corner of (1, 0).
        game.Reset(65, 65);
        game.SetBaseLayer(0);
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c)
                game.GetVisibleHeightMap()[r * 65 + c] = uint16_t(1000 + 13 * c + 7 * r);
        std::fill_n(game.GetVisibleTypeMap(), 64 * 64, uint8_t(0));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                game.GetVisibleTypeMap()[y * 64 + x] = 1;
        for (int y = 0; y < 2; ++y)
            for (int x = 20; x < 22; ++x)
                game.GetVisibleTypeMap()[y * 64 + x] = 2;
    }
    void TearDown() override
    {
        renderer.reset();
        cache.shaders.clear();
        QV::SetEngineShaderCache(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        QV::VertexBuffer::SetDevice(nullptr);
        QV::IndexBuffer::SetDevice(nullptr);
        Fixture::TearDown();
    }
    void Make()
    {
        renderer = std::make_unique<QV::TerrainRenderer>(&game, nullptr, 3);
        for (int type = 0; type < 3; ++type)
        {
            ZEK::TerrainTextures::Props props;
            props.tiles = 4;
            renderer->SetLayer(type, props);
        }
    }
    // The frame start: slots near the camera and the near layers' index lists.
    void Frame()
    {
        renderer->GetSplat().AllocPatches(D3DXVECTOR3(10, 10, 0), int(float(QV::RenderConfig::BakedBlendEnd)));
        renderer->AllocPatches(D3DXVECTOR3(10, 10, 0));
        TakeLog();
    }
    static QV::VisPatch Patch(int x, int y, float d2, int size = 1, uint32_t flag = 1)
    {
        QV::VisPatch p;
        p.cellX = x;
        p.cellY = y;
        p.size = size;
        p.distanceSq = d2;
        p.flag = flag;
        return p;
    }
    // Index counts of the draws of one RenderSolid.
    std::vector<size_t> Render(bool reflection = false)
    {
        scene.visPatches = {Patch(0, 0, 0), Patch(1, 0, 100), Patch(2, 0, 400, 1, 0), Patch(3, 3, 5000)};
        scene.isReflection = reflection;
        scene.eyePos = D3DXVECTOR3(10, 10, 50);
        QV::RenderDevice::BeginScene();
        renderer->BeginRender(scene);
        renderer->RenderSolid(false, false);
        renderer->EndRender();
        QV::RenderDevice::EndScene();
        QV::RenderDevice::Present();
        std::vector<size_t> counts;
        for (const MTLCommandRecord& draw : TakeDraws())
            counts.push_back(draw.indexCount);
        return counts;
    }
    size_t SplatIndices(int px, int py, int type)
    {
        std::vector<uint16_t> indices;
        return renderer->GetSplat().GetPatchIB(px, py, type, &indices) ? indices.size() : 0;
    }
    QV::Shader* BakedShader(bool lod)
    {
        for (auto& [key, shader] : cache.shaders)
            if ((shader->GetDef().features & 0x800000) != 0 && ((shader->GetDef().features & 0x400000) != 0) == lod)
                return shader.Get();
        return nullptr;
    }

    ZEK::Terrain game;
    Cache cache;
    QV::TSceneDescr scene;
    std::unique_ptr<QV::TerrainRenderer> renderer;
    ScopedVar<ZEK::LuaFloat, float> lodDistance{QV::RenderConfig::LODDistance[0], 200.0f};
    ScopedVar<ZEK::LuaInt, int> texture{QV::RenderConfig::TerrainTexture, 1};
    ScopedVar<ZEK::LuaInt, int> baked{QV::RenderConfig::UseBakedTerrain, 1};
    ScopedVar<ZEK::LuaFloat, float> blendStart{QV::RenderConfig::BakedBlendStart, 20.0f};
    ScopedVar<ZEK::LuaFloat, float> blendEnd{QV::RenderConfig::BakedBlendEnd, 40.0f};
};

TEST_F(TerrainRender, SplatNearBakedFar)
{
    Make();
    Frame();
    const size_t layer1 = SplatIndices(1, 0, 1), layer2 = SplatIndices(1, 0, 2);
    ASSERT_GT(layer1, 0u);
    ASSERT_GT(layer2, 0u);
    EXPECT_EQ(SplatIndices(0, 0, 1), 0u);  // a layer on all 256 cells is drawn whole
    // Base layer on both near patches, layer 1 whole on (0, 0) and partly on (1, 0), layer 2 partly on (1, 0),
    // then every reported patch baked (the blend start lies inside the first patch); the neighbour is not drawn.
    EXPECT_EQ(Render(), (std::vector<size_t>{574, 574, 574, layer1, layer2, 574, 574, 574}));
    QV::Shader* bakedShader = BakedShader(false);
    ASSERT_NE(bakedShader, nullptr);
    D3DXVECTOR4 data;
    bakedShader->GetEffect()->GetVector("BakedData", &data);
    EXPECT_FLOAT_EQ(data.z, 100.0f / 20.0f / 100.0f);  // fades in from the blend start to the blend end
    EXPECT_FLOAT_EQ(data.w, -data.z * 20.0f);
    EXPECT_EQ(renderer->GetCounters().baked, 3);

    // The reflection scene draws everything baked and opaque.
    EXPECT_EQ(Render(true), (std::vector<size_t>{574, 574, 574}));
    bakedShader->GetEffect()->GetVector("BakedData", &data);
    EXPECT_EQ(data.z, 0.0f);
    EXPECT_EQ(data.w, 1.0f);
}

TEST_F(TerrainRender, BakedSettings)
{
    {
        // Baked terrain off: every reported full-detail patch splatted, nothing baked.
        ScopedVar<ZEK::LuaInt, int> off(QV::RenderConfig::UseBakedTerrain, 0);
        Make();
        Frame();
        const size_t layer1 = SplatIndices(1, 0, 1), layer2 = SplatIndices(1, 0, 2);
        EXPECT_EQ(Render(), (std::vector<size_t>{574, 574, 574, 574, layer1, layer2}));
        EXPECT_EQ(BakedShader(false), nullptr);
        renderer.reset();
    }
    {
        // No blend range: nothing splatted, no index buffer assigned, everything baked.
        ScopedVar<ZEK::LuaFloat, float> none(QV::RenderConfig::BakedBlendEnd, 0.0f);
        Make();
        Frame();
        EXPECT_EQ(SplatIndices(1, 0, 2), 0u);
        EXPECT_EQ(Render(), (std::vector<size_t>{574, 574, 574}));
        renderer.reset();
    }
    {
        // Only the base layer when splats are off.
        ScopedVar<ZEK::LuaInt, int> splats(QV::RenderConfig::RenderTerrainSplats, 0);
        Make();
        Frame();
        EXPECT_EQ(Render(), (std::vector<size_t>{574, 574, 574, 574, 574}));
    }
}

// The global shader environment a render set must not outlive the scene that owns it.
TEST_F(TerrainRender, SceneEnvironmentDoesNotOutliveItsScene)
{
    Make();
    Frame();
    auto dying = std::make_unique<QV::TSceneDescr>();
    renderer->BeginRender(*dying);
    renderer->EndRender();
    EXPECT_EQ(QV::Shader::GetShaderEnvironment(), dying->shaderEnv);
    dying.reset();
    if (QV::ShaderEnv* env = QV::Shader::GetShaderEnvironment())
        ADD_FAILURE() << "dangling environment, shadow bias " << env->GetFloat(QV::SFP_ShadowBias);

    // Another environment set meanwhile stays when an unrelated one dies.
    QV::ShaderEnv current;
    QV::Shader::SetShaderEnvironment(&current);
    { QV::ShaderEnv other; }
    EXPECT_EQ(QV::Shader::GetShaderEnvironment(), &current);
    QV::Shader::SetShaderEnvironment(nullptr);
}

TEST_F(TerrainRender, LodBlocksAndDeviceReset)
{
    ScopedVar<ZEK::LuaInt, int> lod(QV::RenderConfig::BuildTerrainLOD, 1);
    Make();
    EXPECT_EQ(renderer->GetVb().GetNumLods(), 5);  // one 4-patch and four 2-patch blocks of a 4 x 4 map
    Frame();
    scene.visPatches = {Patch(2, 2, 9000, 2), Patch(0, 2, 9000, 2, 0)};
    scene.eyePos = D3DXVECTOR3(10, 10, 50);
    QV::RenderDevice::BeginScene();
    renderer->BeginRender(scene);
    renderer->RenderSolid(false, false);
    renderer->EndRender();
    QV::RenderDevice::EndScene();
    QV::RenderDevice::Present();
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indexCount, 1944u);
    EXPECT_EQ(renderer->GetCounters().lod[0], 1);
    EXPECT_NE(BakedShader(true), nullptr);

    // A reset frees every height slot: nothing full-detail draws until the next frame start refills them.
    ASSERT_TRUE(device->Reset());
    EXPECT_EQ(Render(), (std::vector<size_t>{}));
    Frame();
    EXPECT_EQ(Render().size(), 8u);
}

TEST_F(TerrainRender, LayerKeys)
{
    Make();
    struct Case
    {
        const char* what;
        ZEK::TerrainTextures::Props props;
        bool base;
        int key;
        uint32_t features;
    };
    auto with = [](auto change) {
        ZEK::TerrainTextures::Props p;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"base", {}, true, 0, 0x20},
        {"layer", {}, false, 1, 0x100000 | 0x20},
        {"vertical", with([](auto& p) { p.vertical = true; }), false, 3, 0x180020},
        {"normal", with([](auto& p) { p.normal = "n"; }), false, 5, 0x100022},
        {"gloss", with([](auto& p) { p.specular = "g"; }), false, 9, 0x100028},
        {"specular power", with([](auto& p) { p.specularColor = int(0x80000000u); }), false, 25, 0x101020},
        {"specular colour", with([](auto& p) { p.specularColor = 0x102030; }), false, 17, 0x100020},
        {"self-lit", with([](auto& p) { p.selfIllum = true; }), false, 33, 0x140020},
        {"environment", with([](auto& p) { p.envmap = "e"; }), false, 65, 0x100220},
        {"no AO", with([](auto& p) { p.noAO = true; }), false, 129, 0x100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        renderer->SetLayer(1, c.props);
        EXPECT_EQ(renderer->LayerKey(1, c.base, 0), c.key);
    }
    // The variant asked for by a drawn layer: splat, gloss map, with "|SPECCOLOR" for a specular colour.
    renderer->SetLayer(1, with([](auto& p) { p.specularColor = 0x102030; }));
    Frame();
    Render();
    bool asked = false;
    for (const auto& [name, def] : cache.requests)
        if (def.features == 0x100020 && std::string(def.defines.c_str()) == "|SPECCOLOR")
            asked = name == "shaders/QV/terrain.fx";
    EXPECT_TRUE(asked);
    EXPECT_EQ(std::string(cache.error.c_str()), "");  // the error-shader name is put back
    const int shadowmap = QV::RenderConfig::Shadowmap;
    QV::RenderConfig::Shadowmap = 1;
    EXPECT_EQ(renderer->LayerKey(1, false, 0), 17 | 256);
    QV::RenderConfig::Shadowmap = shadowmap;
}

} // namespace qvTerrainRendererTests

namespace qvTerrainRendererTests
{

class TerrainBake : public TerrainRender
{
  protected:
    // The terrain of the fixture with a 64 x 64 baked image in 32 x 32 tiles.
    void MakeTerrain(bool dxt1)
    {
        terrain = std::make_unique<QV::Terrain>(&game, 3);
        ASSERT_NE(terrain->GetRenderer(), nullptr);
        for (int type = 0; type < terrain->GetRenderer()->GetLayerCount(); ++type)
            terrain->GetRenderer()->SetLayer(type, ZEK::TerrainTextures::Props());
        baked = std::make_unique<QV::TerrainBaked>(64, 64, 32, dxt1);
        ASSERT_TRUE(baked->InitDevice(terrain->GetRenderer(), &game));
        terrain->SetBaked(baked.get());
        TakeLog();
    }
    void TearDown() override
    {
        terrain.reset();
        baked.reset();
        TerrainRender::TearDown();
    }
    std::unique_ptr<QV::Terrain> terrain;
    std::unique_ptr<QV::TerrainBaked> baked;
};

TEST_F(TerrainBake, FirstFrameBakesTheWholeMapAndEndsTheBake)
{
    MakeTerrain(true);
    const int frameTarget = QV::RenderDevice::GetRenderTarget();
    const QV::Terrain::Work work = terrain->ApplyInvalidation(2000);
    EXPECT_TRUE(work.bake);
    QV::RenderDevice::Present();
    // Four tiles of 2 x 2 patches: one base draw per patch; the layers present (layer 1 reaching four
    // patches, layer 2 one) add theirs.
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    EXPECT_EQ(draws.size(), 16u + 4u + 1u);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), frameTarget);
    // The DXT1 texture holds every level down to 4 texels.
    EXPECT_EQ(baked->GetBakedTexture()->GetLevelCount(), 5u);
    EXPECT_EQ(LevelBytes(baked->GetBakedTexture(), 4).size(), 8u);
    // A later frame without edits bakes nothing; a type edit re-bakes the tiles under it only.
    EXPECT_FALSE(terrain->ApplyInvalidation(2010).bake);
    game.InvalidateBoxType(YOK::Box(YOK::Point(100, 100, INT_MAX), YOK::Point(200, 200, INT_MAX)));
    EXPECT_TRUE(terrain->ApplyInvalidation(2020).bake);
    QV::RenderDevice::Present();
    EXPECT_EQ(TakeDraws().size(), 2u);  // the one texel column and row under it: patch (0, 0), base and layer 1
    // A reset loses the bake target's contents: the next frame bakes the whole map again.
    ASSERT_TRUE(device->Reset());
    EXPECT_TRUE(terrain->ApplyInvalidation(2030).bake);
    QV::RenderDevice::Present();
    EXPECT_EQ(TakeDraws().size(), 16u + 4u + 1u);
}

TEST_F(TerrainBake, SavedBakeRoundTripAndUndecodableFile)
{
    MakeTerrain(false);
    // A save pending: the bake writes "<prefix>baked.dds", clears the prefix and still ends normally.
    Put("saved/other.txt", std::string("realm folder"));
    terrain->SaveBakedTexture("saved/");
    baked->GetLevel(0).assign(64 * 64, 0);
    const int frameTarget = QV::RenderDevice::GetRenderTarget();
    terrain->ApplyInvalidation(2000);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), frameTarget);
    EXPECT_EQ(baked->GetSavePrefix(), "");
    ASSERT_TRUE(YOK::FS::Exists("saved/baked.dds"));

    // Loading it back: the image is the saved one and uploaded; the first bake is skipped.
    const std::vector<uint16_t> saved = baked->GetLevel(0);
    QV::TerrainBaked loaded(64, 64, 32, false);
    ASSERT_TRUE(loaded.InitDevice(terrain->GetRenderer(), &game));
    EXPECT_EQ(loaded.LoadBakedTexture("saved/"), nullptr);
    EXPECT_EQ(loaded.GetLevel(0), saved);
    EXPECT_FALSE(loaded.UpdateBakedTexture(YOK::Box()));

    // A red image reaches the 32-bit texture as red.
    QV::TerrainBaked red(64, 64, 32, false);
    ASSERT_TRUE(red.InitDevice(terrain->GetRenderer(), &game));
    red.GetLevel(0).assign(64 * 64, 0xF800);
    Put("red/baked.dds", red.EncodeDDS());
    red.GetLevel(0).assign(64 * 64, 0);
    EXPECT_EQ(red.LoadBakedTexture("red/"), nullptr);
    const qvTextureFixture::Bytes texels = LevelBytes(red.GetBakedTexture(), 0);
    ASSERT_EQ(texels.size(), 64u * 64 * 4);
    EXPECT_EQ(texels[2], 0xFF);  // red of texel 0 (BGRA)
    EXPECT_EQ(texels[1], 0x00);

    // A file that cannot be decoded is an error: the first bake runs.
    Put("bad/baked.dds", std::string("DDS garbage"));
    QV::TerrainBaked bad(64, 64, 32, false);
    ASSERT_TRUE(bad.InitDevice(terrain->GetRenderer(), &game));
    EXPECT_NE(bad.LoadBakedTexture("bad/"), nullptr);
    EXPECT_NE(bad.LoadBakedTexture("missing/"), nullptr);
    EXPECT_TRUE(bad.UpdateBakedTexture(YOK::Box()));
}

// The shell's baked resolution for the terrains made meanwhile; the default link again afterwards.
class BakeShell : public QV::ShellLink
{
  public:
    explicit BakeShell(int r) : resolution(r) { QV::SetShellLink(this); }
    ~BakeShell() override { QV::SetShellLink(nullptr); }
    int GetBakedTerrainResolution() override { return resolution; }
    bool GetTerrainBakedDXT() override { return false; }
    int resolution;
};

// A terrain made at realm start has a baked terrain of the shell's resolution: the realm's saved bake is loaded
// in place of the first bake, far patches draw with its texture and the minimap is drawn from its patches; the
// terrain lets it go when it goes.
TEST_F(TerrainBake, TheTerrainMakesItsOwnBakedTerrain)
{
    {
        BakeShell none(0);
        QV::Terrain plain(&game, 3);
        EXPECT_EQ(plain.GetBaked(), nullptr);
    }
    struct Session
    {
        Session()
        {
            session.InitRealm(new zektest::MapRealm(12800));
            ZEK::g_pGameSession = &session;
            QV::Terrain::Init();
        }
        ~Session()
        {
            QV::Terrain::Release();
            ZEK::g_pGameSession = nullptr;
        }
        ZEK::GameSession session;
    } session;
    cache.builtin = true;
    // A saved bake in the realm's folder: its texels, uploaded.
    QV::TerrainBaked saved(64, 64, 32, false);
    saved.GetLevel(0).assign(64 * 64, 0xF800);
    Put("Maps/Test/baked.dds", saved.EncodeDDS());
    {
        BakeShell shell(100);  // not a power of two: 64
        terrain = std::make_unique<QV::Terrain>(&game, 3);
    }
    QV::TerrainBaked* own = terrain->GetBaked();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetLevelWidth(0), 64);
    EXPECT_EQ(own->GetLevel(0), saved.GetLevel(0));
    ASSERT_NE(own->GetBakedTexture(), nullptr);
    EXPECT_EQ(LevelBytes(own->GetBakedTexture(), 0)[2], 0xFF);  // red of texel 0 (BGRA)
    for (int type = 0; type < terrain->GetRenderer()->GetLayerCount(); ++type)
        terrain->GetRenderer()->SetLayer(type, ZEK::TerrainTextures::Props());
    TakeLog();

    // The first frame draws the minimap from the baked patches and skips the bake: the saved one stands.
    const QV::Terrain::Work work = terrain->ApplyInvalidation(2000);
    EXPECT_FALSE(work.bake);
    EXPECT_FALSE(work.minimap.IsEmpty());
    QV::RenderDevice::Present();
    EXPECT_EQ(TakeDraws().size(), 16u + 4u + 1u);
    EXPECT_EQ(own->GetLevel(0), saved.GetLevel(0));

    // A far patch draws with the baked texture; the near one is splatted.
    ScopedVar<ZEK::LuaInt, int> useBaked(QV::RenderConfig::UseBakedTerrain, 1);
    terrain->GetRenderer()->GetSplat().AllocPatches(D3DXVECTOR3(10, 10, 0),
                                                    int(float(QV::RenderConfig::BakedBlendEnd)));
    terrain->GetRenderer()->AllocPatches(D3DXVECTOR3(10, 10, 0));
    TakeLog();
    scene.visPatches = {Patch(0, 0, 0), Patch(3, 3, 1.0e6f)}; // the far one beyond the default blend start
    scene.eyePos = D3DXVECTOR3(10, 10, 50);
    QV::RenderDevice::BeginScene();
    terrain->BeginRender(scene);
    terrain->RenderSolid();
    terrain->EndRender();
    QV::RenderDevice::EndScene();
    QV::RenderDevice::Present();
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_TRUE(DrawSamples(draws.back(), own->GetBakedTexture()));
    EXPECT_FALSE(DrawSamples(draws.front(), own->GetBakedTexture()));

    // The scripts' load goes through the next frame start.
    saved.GetLevel(0).assign(64 * 64, 0x001F);
    Put("Maps/Other/baked.dds", saved.EncodeDDS());
    terrain->LoadBakedTexture("Maps/Other/");
    EXPECT_NE(own->GetLevel(0), saved.GetLevel(0));
    terrain->ApplyInvalidation(2010);
    EXPECT_EQ(own->GetLevel(0), saved.GetLevel(0));

    const int target = own->GetBakeTarget();
    terrain.reset();
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTexture(target), nullptr);
}

TEST_F(TerrainBake, MinimapIsDrawnFromBakedPatches)
{
    ScopedVar<ZEK::LuaInt, int> off(QV::RenderConfig::UseBakedTerrain, 0);
    QV::Terrain::Init();
    MakeTerrain(true);
    terrain->ApplyInvalidation(2000);
    QV::RenderDevice::Present();
    // Every patch of the map into the minimap target, with its layers.
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    EXPECT_EQ(draws.size(), 16u + 4u + 1u);
    // After a reset the target is invalid: the whole minimap is redrawn at once.
    EXPECT_TRUE(terrain->ApplyInvalidation(2010).minimap.IsEmpty());
    ASSERT_TRUE(device->Reset());
    EXPECT_FALSE(terrain->ApplyInvalidation(2020).minimap.IsEmpty());
    terrain.reset();
    QV::Terrain::Release();
}

} // namespace qvTerrainRendererTests

namespace qvTerrainRendererTests
{

TEST_F(TerrainRender, RadiiStatisticsAndEdges)
{
    Make();
    struct Case
    {
        float modifier, start, end, nearSq, bakedSq;
    } cases[] = {
        {100, 200, 250, 250 * 250, (200 - 32 * 1.4142f) * (200 - 32 * 1.4142f)},
        {150, 200, 250, 250 * 250, (200 - 32 * 1.4142f) * (200 - 32 * 1.4142f)},  // above 100 counts as 100
        {50, 200, 250, 125 * 125, (100 - 32 * 1.4142f) * (100 - 32 * 1.4142f)},
        {100, 20, 40, 40 * 40, 0},  // the start lies inside the first patch
    };
    for (const Case& c : cases)
    {
        ScopedVar<ZEK::LuaFloat, float> m(QV::RenderConfig::DistanceModifier, c.modifier);
        ScopedVar<ZEK::LuaFloat, float> s(QV::RenderConfig::BakedBlendStart, c.start);
        ScopedVar<ZEK::LuaFloat, float> e(QV::RenderConfig::BakedBlendEnd, c.end);
        renderer->BeginRender(scene);
        EXPECT_FLOAT_EQ(renderer->GetNearRadiusSq(), c.nearSq) << c.modifier;
        EXPECT_NEAR(renderer->GetBakedStartRadiusSq(), c.bakedSq, 0.01f) << c.modifier;
        renderer->EndRender();
    }

    // Statistics over zero frames: zero counts and a baked share of 100.
    char text[1024];
    renderer->OnGetStatistics(0, 0, 1, text, sizeof(text));
    EXPECT_EQ(std::string(text).rfind("Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches", 0), 0u)
        << text;

    // A type edit at the far edge of the map stays within the last patch.
    game.GetVisibleTypeMap()[63 * 64 + 63] = 2;
    renderer->InvalidateType(YOK::Box(YOK::Point(12700, 12700, INT_MAX), YOK::Point(12800, 12800, INT_MAX)));
    EXPECT_TRUE(renderer->GetSplat().IsPatchToBeRendered(3, 3, 2));
}

// The water vertex buffer holds the patch grid rounded up to whole blocks of 4 x 4 patches, 25 vertices of 4 bytes
// each: 5 x 5 patches take 8 x 8.
TEST_F(TerrainRender, StatisticsCountTheWaterBufferAsAllocated)
{
    game.Reset(81, 81);
    Make();
    char text[1024];
    renderer->OnGetStatistics(0, 0, 1, text, sizeof(text));
    const char* water = std::strstr(text, "Water vb: ");
    ASSERT_NE(water, nullptr) << text;
    EXPECT_EQ(std::atoi(water + 10), 8 * 8 * 25 * 4 / 1024) << text;
}

TEST_F(TerrainBake, DXT1UploadCoversWholeBlocks)
{
    MakeTerrain(true);
    baked->UploadTexture(0, 0, 64, 64);
    const qvTextureFixture::Bytes level0 = LevelBytes(baked->GetBakedTexture(), 0);
    const qvTextureFixture::Bytes level1 = LevelBytes(baked->GetBakedTexture(), 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            baked->GetLevel(0)[size_t(y) * 64 + x] = 0xF800;
    baked->UpdateBakeMips(0, 0, 64, 64);
    baked->UploadTexture(5, 5, 7, 7);
    const qvTextureFixture::Bytes after0 = LevelBytes(baked->GetBakedTexture(), 0);
    const qvTextureFixture::Bytes after1 = LevelBytes(baked->GetBakedTexture(), 1);
    // Level 0: only the block at texels (4, 4)-(8, 8); level 1: only the block at (0, 0).
    for (size_t block = 0; block < level0.size() / 8; ++block)
        EXPECT_EQ(std::equal(level0.begin() + block * 8, level0.begin() + block * 8 + 8, after0.begin() + block * 8),
                  block != 16 + 1)
            << block;
    for (size_t block = 0; block < level1.size() / 8; ++block)
        EXPECT_EQ(std::equal(level1.begin() + block * 8, level1.begin() + block * 8 + 8, after1.begin() + block * 8),
                  block != 0)
            << block;
}

} // namespace qvTerrainRendererTests

namespace qvTerrainRendererTests
{

TEST_F(TerrainBake, HeightEditsReachTheHeightSlots)
{
    MakeTerrain(true);
    QV::TerrainRenderer& drawer = *terrain->GetRenderer();
    drawer.AllocPatches(D3DXVECTOR3(10, 10, 0));
    auto vertex = [&](int index) {
        QV::VertexBuffer* vb = drawer.GetVb().GetPatchDeviceVB(0, 0);
        auto* p = vb != nullptr ? static_cast<const uint32_t*>(vb->Lock(0, 289, QV::LockNoOverwrite)) : nullptr;
        const uint32_t v = p != nullptr ? p[index] : 0;
        if (p != nullptr)
            vb->Unlock();
        return v;
    };
    const uint32_t before = vertex(3 * 17 + 3);
    game.GetVisibleHeightMap()[3 * 65 + 3] = 0x4321;
    game.InvalidateBoxHeight(YOK::Box(YOK::Point(600, 600, INT_MAX), YOK::Point(601, 601, INT_MAX)));
    terrain->ApplyInvalidation(2000);
    drawer.AllocPatches(D3DXVECTOR3(10, 10, 0));
    const uint32_t after = vertex(3 * 17 + 3);
    EXPECT_NE(after, before);
    EXPECT_EQ(after & 0xFF0000FFu, 0x21000043u);  // the new height's bytes around the normal
}

} // namespace qvTerrainRendererTests

namespace qvTerrainRendererTests
{

TEST_F(TerrainBake, TargaExports)
{
    MakeTerrain(true);
    Put("write/keep.txt", std::string("folder"));
    EXPECT_EQ(terrain->SaveBakedTerrainToFile("write/terrain.diff.tga"), nullptr);
    EXPECT_EQ(terrain->SaveBakedTerrainNMapToFile("write/terrain.norm.tga"), nullptr);
    EXPECT_EQ(YOK::FS::GetSize("write/terrain.diff.tga"), 18u + 64 * 64 * 3);
    EXPECT_EQ(YOK::FS::GetSize("write/terrain.norm.tga"), 18u + 64 * 64 * 4);
}

} // namespace qvTerrainRendererTests
