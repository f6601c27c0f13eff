// The minimap's invalid areas on a device: incremental until a device reset, then the whole realm once.
#include "qvDeviceFixture.h"
#include "zekGameObjectFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "qvMinimap.h"
#include "qvTerrain.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"

#include <algorithm>
#include <vector>

namespace qvMinimapDeviceTests
{

class MinimapOnDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        session = std::make_unique<ZEK::GameSession>();
        realm = new zektest::MapRealm(102400);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65); // 12800 units
        QV::Minimap::ResetForTesting();
    }
    void TearDown() override
    {
        QV::Minimap::ResetForTesting();
        session.reset();
        ZEK::g_pGameSession = nullptr;
        Fixture::TearDown();
    }

    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
};

TEST_F(MinimapOnDevice, ResetInvalidatesTheWholeMapOnce)
{
    YOK::Box box;
    // Settles the reset count seen (earlier tests may have reset devices).
    QV::Minimap::GetInvalidBox(box, false);
    EXPECT_FALSE(QV::Minimap::GetInvalidBox(box, false)); // nothing changed since
    EXPECT_TRUE(box.IsEmpty());

    realm->map()->InvalidatePoint(YOK::Point(5000, 5000, 0));
    ASSERT_TRUE(QV::Minimap::GetInvalidBox(box, false));
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_LT(box.max.x - box.min.x, 12800);

    // A device reset: the next answer is the whole realm and drains the map's own areas.
    realm->map()->InvalidatePoint(YOK::Point(7000, 7000, 0));
    ASSERT_TRUE(device->Reset());
    ASSERT_TRUE(QV::Minimap::GetInvalidBox(box, false));
    EXPECT_EQ(box, YOK::Box(YOK::Point(0, 0), YOK::Point(12800, 12800)));
    EXPECT_FALSE(QV::Minimap::GetInvalidBox(box, false));
    // "full" asks for the whole realm at any time.
    EXPECT_TRUE(QV::Minimap::GetInvalidBox(box, true));
    EXPECT_EQ(box.max.x, 12800);
}

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<32, 32>;

class MinimapWithEngine : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
        ASSERT_TRUE(engine.PostInit());
        QV::g_pRenderEngine = &engine;
        session = std::make_unique<ZEK::GameSession>();
        realm = new zektest::MapRealm(102400);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65);
        QV::Minimap::ResetForTesting();
    }
    void TearDown() override
    {
        QV::Minimap::ResetForTesting();
        session.reset();
        ZEK::g_pGameSession = nullptr;
        QV::g_pRenderEngine = nullptr;
        engine.Shutdown();
        Fixture::TearDown();
    }

    HeadlessEngine engine;
    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
};

TEST_F(MinimapWithEngine, UpdateRedrawsTheInvalidAreaOnce)
{
    // The start-up leaves no scene open.
    EXPECT_FALSE(TvnDirect3DDevice9::CoreOf(D3D())->IsInScene());
    // The engine made the objects target at post-initialisation.
    const int target = QV::Minimap::GetObjectsTarget();
    ASSERT_GE(target, 0);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(target, w, h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    const size_t all = size_t(w) * size_t(h);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_GE(QV::RenderDevice::GetRenderTargetTexture(target)->GetSurfaceLevel(0, &surface), 0);
    constexpr uint32_t kOld = 0xFF204060u;
    size_t cleared = 0, kept = 0;
    auto count = [&](const std::vector<uint32_t>& texels)
    {
        cleared = size_t(std::count(texels.begin(), texels.end(), 0u));
        kept = size_t(std::count(texels.begin(), texels.end(), kOld));
    };

    // The clear of a render target is kept for the target's next use: reading the texels back runs it.
    ASSERT_GE(D3D()->ColorFill(surface, nullptr, kOld), 0);
    QV::Minimap::Invalidate(YOK::Box(YOK::Point(1000, 1000), YOK::Point(1100, 1100)));
    ASSERT_FALSE(QV::Minimap::GetObjectsInvalidBox().IsEmpty());
    QV::Minimap::UpdateObjectsTexture();
    EXPECT_TRUE(QV::Minimap::GetObjectsInvalidBox().IsEmpty());
    EXPECT_TRUE(QV::Minimap::GetObjectList().empty());
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    TakeLog();
    const std::vector<uint32_t> texels = ReadBack(surface);
    size_t passes = 0;
    for (const MTLCommandRecord& r : TakeLog())
        passes += r.kind == MTLCommandKind::RenderPass ? 1 : 0;
    EXPECT_GE(passes, 1u);
    ASSERT_EQ(texels.size(), all);
    // Only the invalid area, at the map's origin, is redrawn.
    count(texels);
    EXPECT_GT(cleared, 0u);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(cleared + kept, all);
    EXPECT_EQ(texels.front(), 0u);
    EXPECT_EQ(texels.back(), kOld);

    // Nothing left to redraw: the next update touches no texel.
    ASSERT_GE(D3D()->ColorFill(surface, nullptr, kOld), 0);
    QV::Minimap::UpdateObjectsTexture();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    count(ReadBack(surface));
    EXPECT_EQ(kept, all);
    surface->Release();
}

// The built-in minimap effect drawn for real: terrain, the objects layer and the camera footprint.
class MinimapDrawn : public MinimapWithEngine
{
  protected:
    void SetUp() override
    {
        MinimapWithEngine::SetUp();
        files = new YOKMemFS::MemFS();
        files->AddFile("shaders/QV/minimap.fx", "// built in");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::Shader::SetDevice(QV::g_pRenderEngine->GetDevice());
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
        QV::SetEngineShaderCache(cache.get());
        terrain = std::make_unique<QV::Terrain>(realm->terrain.get());
        engine.SetTerrain(realm->map(), terrain.get());
        engine.SetCamera(&camera);
    }
    void TearDown() override
    {
        engine.SetCamera(nullptr);
        engine.SetTerrain(nullptr, nullptr);
        terrain.reset();
        QV::Minimap::Done(); // drops the minimap's shader before the cache goes
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::Shader::SetDevice(nullptr);
        YOK::FS::Done();
        files.Reset();
        MinimapWithEngine::TearDown();
    }

    YOK::RCPtr<YOKMemFS::MemFS> files;
    std::unique_ptr<QV::ShaderCache> cache;
    std::unique_ptr<QV::Terrain> terrain;
    QV::Camera camera;
};

TEST_F(MinimapDrawn, TerrainObjectsAndFootprintPassesDraw)
{
    // Architect mode: the frame drawn was built through the orthographic camera; the current one is perspective.
    ASSERT_NE(engine.GetRenderFrame(), nullptr);
    QV::Camera& seen = engine.GetRenderFrame()->scene->camera;
    seen = QV::Camera(true);
    seen.m_fOrthoWidth = 20.0f;
    seen.m_fOrthoHeight = 10.0f;
    const YOK::Box box(YOK::Point(0, 0), YOK::Point(32, 32));
    QV::Minimap::SetParams(box, box, 0xFFFFFFFFu, 0.0f);
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> influence(QV::RenderConfig::ShowInfluenceGrid, 0);

    TakeLog();
    D3D()->BeginScene();
    QV::Minimap::RenderTerrain();
    QV::Minimap::RenderObjects();
    D3D()->EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<std::pair<MTLCommandKind, NSUInteger>> draws;
    for (const MTLCommandRecord& d : TakeDraws())
        draws.emplace_back(d.kind, d.kind == MTLCommandKind::DrawIndexed ? d.indexCount : d.vertexCount);
    // The terrain quad, the objects quad, then the ortho footprint as two indexed triangles.
    const std::vector<std::pair<MTLCommandKind, NSUInteger>> expected = {
        {MTLCommandKind::Draw, 4}, {MTLCommandKind::Draw, 4}, {MTLCommandKind::DrawIndexed, 6}};
    EXPECT_EQ(draws, expected);

    // Without a destination nothing is drawn.
    QV::Minimap::SetParams(YOK::Box(), box, 0xFFFFFFFFu, 0.0f);
    D3D()->BeginScene();
    QV::Minimap::RenderTerrain();
    QV::Minimap::RenderObjects();
    D3D()->EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(TakeDraws().empty());
}

} // namespace qvMinimapDeviceTests
