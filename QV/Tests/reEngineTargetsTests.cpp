// The engine's water targets follow their settings and reach the water through WaterTargets.
#include "reShaderParams.h"
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "qvEnginePostproc.h"
#include "qvRenderDebug.h"
#include "qvTerrain.h"
#include "qvTerrainDecal.h"
#include "qvTerrainWater.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"
#include "reShaderCache.h"
#include "reShellLink.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace reEngineTargetsTests
{

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<64, 32>;

class EngineTargetsTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Drops the fixture's own device before Init, leaving the engine to create the one it
        // renders with.
        device.reset();
        // Index 0 holds WaterReflection and index 1 WaterRefraction; TearDown writes them back in
        // the same order after Shutdown.
        saved[0] = QV::RenderConfig::WaterReflection;
        saved[1] = QV::RenderConfig::WaterRefraction;
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        // A failed ASSERT here ends SetUp early and GoogleTest skips the test body, but TearDown
        // still runs Shutdown on the half-started engine.
        ASSERT_TRUE(engine.Init(options));
        ASSERT_TRUE(engine.PostInit());
        // Scenes are drawn through a placed camera.
        camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), false);
        camera.UpdateMatrices();
        engine.SetCamera(&camera);
        engine.TriggerSceneBuilding();
    }
    void TearDown() override
    {
        // The camera is unhooked before Shutdown; a test may already have called Shutdown itself,
        // so TearDown relies on a second call being harmless.
        engine.SetCamera(nullptr);
        engine.Shutdown();
        QV::RenderConfig::WaterReflection = saved[0];
        QV::RenderConfig::WaterRefraction = saved[1];
        Fixture::TearDown();
    }
    // Draws one more frame (the builder runs on its own thread).
    void RenderFrame()
    {
        // The builder object stays in scope only while RenderFrames draws the single frame.
        qvDeviceFixture::Builder builder(engine);
        qvDeviceFixture::RenderFrames(engine, 1);
    }

    QV::Camera camera;
    HeadlessEngine engine;
    int saved[2] = {0, 0};
};

TEST_F(EngineTargetsTest, TargetsFollowSettingsAndReachTheWater)
{
    QV::RenderConfig::WaterReflection = 1;
    QV::RenderConfig::WaterRefraction = 1;
    // 50 is a percentage of the engine's 64 by 32 size, which the checks below turn into target
    // dimensions.
    QV::RenderConfig::ReflectionRenderTargetSize.m_Value = 50;
    QV::RenderConfig::RefractionRenderTargetSize.m_Value = 50;
    RenderFrame();
    ASSERT_NE(engine.GetWaterReflectionTexture(), nullptr);
    ASSERT_NE(engine.GetBigWaterReflectionTexture(), nullptr);
    ASSERT_NE(engine.GetWaterRefractionTexture(), nullptr);
    // Pointer equality shows that WaterTargets publishes the engine's own textures, which is how
    // the water reaches them.
    EXPECT_EQ(QV::WaterTargets::reflection, engine.GetWaterReflectionTexture());
    EXPECT_EQ(QV::WaterTargets::refraction, engine.GetWaterRefractionTexture());
    EXPECT_EQ(QV::WaterTargets::linearDepth, engine.GetLinearDepthTexture());
    D3DSURFACE_DESC big{}, small{}, refr{};
    engine.GetBigWaterReflectionTexture()->GetLevelDesc(0, &big);
    engine.GetWaterReflectionTexture()->GetLevelDesc(0, &small);
    engine.GetWaterRefractionTexture()->GetLevelDesc(0, &refr);
    EXPECT_EQ(big.Width, 32u); // (50% of 64 + 3) rounded down to 4
    // The height follows the same rule: 50% of 32 is 16, plus 3 is 19, rounded down to a multiple
    // of 4 gives 16.
    EXPECT_EQ(big.Height, 16u);
    // The small reflection target is expected at a quarter of the big one's width, 8 against 32.
    EXPECT_EQ(small.Width, 8u);
    EXPECT_EQ(refr.Width, 32u);
    // Refraction is expected in the 16-bit R5G6B5 format, which has no alpha channel.
    EXPECT_EQ(refr.Format, D3DFMT_R5G6B5);

    // Switched off: released, and the water sees none.
    QV::RenderConfig::WaterReflection = 0;
    QV::RenderConfig::WaterRefraction = 0;
    RenderFrame();
    // Releasing the engine's target also clears the published pointers, so the water is left with
    // no pointer to a released texture.
    EXPECT_EQ(engine.GetWaterReflectionTexture(), nullptr);
    EXPECT_EQ(QV::WaterTargets::reflection, nullptr);
    EXPECT_EQ(QV::WaterTargets::refraction, nullptr);

    // Only reflection is switched back on: a target released earlier is expected to be created
    // again by the next frame.
    QV::RenderConfig::WaterReflection = 1;
    RenderFrame();
    EXPECT_NE(QV::WaterTargets::reflection, nullptr);
    // Shutdown inside the test must clear the published reflection and linear depth pointers even
    // while reflection is still switched on.
    engine.Shutdown();
    EXPECT_EQ(QV::WaterTargets::reflection, nullptr);
    EXPECT_EQ(QV::WaterTargets::linearDepth, nullptr);
}

// The decal vertex declaration is expected from PostInit alone, which SetUp ran, while the minimap
// target needs LateInit; Shutdown is expected to undo both, with the minimap target going back to
// -1.
TEST_F(EngineTargetsTest, StartUpMakesTheDecalDeclarationAndTheTerrainModuleState)
{
    EXPECT_NE(QV::TerrainDecalRenderObj::GetDeclaration(), nullptr); // PostInit
    ASSERT_TRUE(engine.LateInit());
    EXPECT_GT(QV::Terrain::GetMinimapTarget(), 0);
    engine.Shutdown();
    EXPECT_EQ(QV::TerrainDecalRenderObj::GetDeclaration(), nullptr);
    EXPECT_EQ(QV::Terrain::GetMinimapTarget(), -1);
}

// With a depth texture behind the main target the engine keeps a linear depth, which shaders bind as
// "LinearDepthMap".
class EngineStartUp : public qvDeviceFixture::Fixture
{
  protected:
    // Starts no engine: each test below builds, starts and shuts down its own, with its own
    // settings in force first.
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
    }
};

TEST_F(EngineStartUp, ShadersBindTheEnginesLinearDepth)
{
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> depth(QV::Vars::UseCustomDepth, 1);
    HeadlessEngine engine;
    // The free QV::GetLinearDepthTexture is checked against this published engine; the checks use
    // EXPECT, so the reset to null at the end runs even when one of them fails.
    QV::g_pRenderEngine = &engine; // as the application publishes it
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    EXPECT_TRUE(engine.Init(options));
    EXPECT_NE(engine.GetLinearDepthTexture(), nullptr);
    // The free function returns the base texture interface, so the engine's texture is cast to it
    // for the comparison.
    EXPECT_EQ(QV::GetLinearDepthTexture(), static_cast<IDirect3DBaseTexture9*>(engine.GetLinearDepthTexture()));
    engine.Shutdown();
    // After Shutdown the free function is expected to report no linear depth while the engine is
    // still published.
    EXPECT_EQ(QV::GetLinearDepthTexture(), nullptr);
    QV::g_pRenderEngine = nullptr;
}

// The linear depth pass turns depth into distance with the inverse of the scene's projection.
TEST_F(EngineStartUp, TheLinearDepthPassGetsTheInverseProjection)
{
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> depth(QV::Vars::UseCustomDepth, 1);
    // The effect's file is there: the engine loads its built-in version.
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    files->AddFile("shaders/QV/lineardepth.fx", "// built in");
    // The in-memory file system is installed before the engine starts, and the FilesDone guard
    // closes it on every exit from the test, including an ASSERT's early return.
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    struct FilesDone
    {
        ~FilesDone() { YOK::FS::Done(); }
    } filesDone;
    // Declared after filesDone, so the engine is destroyed before the file system is closed.
    HeadlessEngine engine;
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    ASSERT_TRUE(engine.Init(options));
    ASSERT_TRUE(engine.PostInit());
    ASSERT_TRUE(engine.LateInit());
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), false);
    camera.UpdateMatrices();
    engine.SetCamera(&camera);
    engine.TriggerSceneBuilding();
    {
        // One frame is drawn so that the linear depth pass runs and sets its effect parameters.
        qvDeviceFixture::Builder builder(engine);
        qvDeviceFixture::RenderFrames(engine, 1);
    }
    YOK::RCPtr<QV::Shader> shader =
        engine.GetShaderCache()->GetShader(YOK::StrID("shaders/QV/lineardepth.fx"));
    ASSERT_NE(shader.Get(), nullptr);
    ASSERT_NE(shader->GetEffect(), nullptr);
    D3DXMATRIX seen, inverse;
    // GetMatrix returns an HRESULT, so a value of 0 or more is success.
    ASSERT_GE(shader->GetEffect()->GetMatrix(shader->GetVarHandle(YOK::StrID("ProjectionIT")), &seen), 0);
    // D3DXMatrixInverse returns null when the projection has no inverse; the expected matrix comes
    // from the engine's copy of the render camera, not from the local camera.
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &engine.GetRenderCameraCopy()->m_Projection), nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(seen(r, c), inverse(r, c), 1e-4f) << r << c;
    engine.SetCamera(nullptr);
    engine.Shutdown();
}

TEST_F(EngineStartUp, StartUpComputesTheShaderVersionHash)
{
    {
        // A pack name from other shader headers, left over.
        YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
        files->AddFile("shaders/old.fh", "old header");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        // The pack name is static, so the one computed here outlives this temporary ShaderCache
        // and this file system; Init has to replace it for the check below to pass.
        QV::ShaderCache().CalcShaderCacheVersionHash();
        // Closing the file system leaves the engine's start with no shader headers to find.
        YOK::FS::Done();
    }
    HeadlessEngine engine;
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    ASSERT_TRUE(engine.Init(options));
    // No shader headers here: the pack is named by the hash of the version number 2 alone.
    YOK::MD5Hash md5;
    // The version number 2 is spelled out as four little-endian bytes, so the expected hash does
    // not depend on the host's byte order.
    const unsigned char two[4] = {2, 0, 0, 0};
    md5.Update(two, 4);
    md5.Finalize();
    // Init is expected to have replaced the leftover name with this digest's string form.
    EXPECT_EQ(QV::ShaderCache::GetPackName(), std::string(md5.GetStringHash()));
    engine.Shutdown();
}

// Gameplay at low resolution: post-processing and the billboard distances work on the low-resolution target.
struct LowResShell : QV::ShellLink
{
    // Gameplay goes to a separate target at half the engine's size in each direction, which is 32
    // by 16 for this 64 by 32 engine.
    bool UseLowResForGameplay() override { return true; }
    float GetLowResScaleFactor() override { return 0.5f; }
};

// Publishes the engine globally for the whole test, while each test installs the low-resolution
// shell itself before Init. TearDown unpublishes the engine, shuts it down and then removes the
// shell link, since the shell is a member that is destroyed with the fixture.
class LowResEngineTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        QV::g_pRenderEngine = &engine;
    }
    void TearDown() override
    {
        QV::g_pRenderEngine = nullptr;
        engine.Shutdown();
        QV::SetShellLink(nullptr);
        Fixture::TearDown();
    }
    LowResShell shell;
    HeadlessEngine engine;
};

TEST_F(LowResEngineTest, PostProcessingAndBillboardsUseTheLowResolutionTarget)
{
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    QV::SetShellLink(&shell);
    ASSERT_TRUE(engine.Init(options));
    const int gameplay = engine.GameplayTarget();
    // With the low-resolution shell, the gameplay target is expected to be a target of its own
    // rather than the main one.
    ASSERT_NE(gameplay, QV::RenderDevice::GetMainRenderTargetIndex());
    // A post-processing device made after Init is expected to take the gameplay target as its
    // scene.
    QV::PostProcess::Device postDevice;
    EXPECT_EQ(postDevice.SceneTarget(), gameplay);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(gameplay, w, h);
    ASSERT_GT(h, 0);
    // With the gameplay target 16 lines high, the factor is 100 * 16 / 768, about 2.08, against
    // about 4.17 for the full 32 lines.
    EXPECT_FLOAT_EQ(engine.GetBillboardDistanceFactor(), 100.0f * float(h) / 768.0f);
}

// The water targets and the linear depth take the low-resolution target's size, and its picture is scaled up
// into the main target (the back buffer here) before the interface is drawn over it.
TEST_F(LowResEngineTest, TheLowResolutionPictureReachesTheMainTargetAndSizesTheWaterTargets)
{
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> depth(QV::Vars::UseCustomDepth, 1);
    // The four water settings are saved in this order and written back at the end of the test.
    const int saved[4] = {QV::RenderConfig::WaterReflection, QV::RenderConfig::WaterRefraction,
                          QV::RenderConfig::ReflectionRenderTargetSize.m_Value,
                          QV::RenderConfig::RefractionRenderTargetSize.m_Value};
    QV::RenderConfig::WaterReflection = 1;
    QV::RenderConfig::WaterRefraction = 1;
    QV::RenderConfig::ReflectionRenderTargetSize.m_Value = 50;
    QV::RenderConfig::RefractionRenderTargetSize.m_Value = 50;
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    QV::SetShellLink(&shell);
    ASSERT_TRUE(engine.Init(options));
    ASSERT_TRUE(engine.PostInit());
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), false);
    camera.UpdateMatrices();
    engine.SetCamera(&camera);
    // The scene is painted green after its post-processing; the interface finds the main target current.
    struct Hook : QV::IRenderHook
    {
        // Clears whatever target is current when post-processing ends to opaque green (ARGB
        // 0xFF00FF00). Once the interface is done, it records the current target and reads back
        // the back buffer.
        void Render(QV::ERenderEvent event) override
        {
            if (event == QV::RenderEventPostProcessDone)
                QV::RenderDevice::GetInterface()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
            else if (event == QV::RenderEventInterfaceDone)
            {
                target = QV::RenderDevice::GetRenderTarget();
                IDirect3DSurface9* back = nullptr;
                // GetBackBuffer returns an HRESULT; a value of 0 or more is success, and back then
                // holds a reference.
                if (QV::RenderDevice::GetInterface()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) >=
                    0)
                {
                    texels = ReadBack(back);
                    // GetBackBuffer added a reference, which is released once the texels are
                    // copied.
                    back->Release();
                }
            }
        }
        // Staying at -1 means the interface event never arrived.
        int target = -1;
        std::vector<uint32_t> texels;
    } hook;
    // The hook is a local, so it is removed after the frame and before it goes out of scope.
    QV::Engine::AddRenderHook(&hook);
    engine.TriggerSceneBuilding();
    {
        qvDeviceFixture::Builder builder(engine);
        qvDeviceFixture::RenderFrames(engine, 1);
    }
    QV::Engine::RemoveRenderHook(&hook);
    EXPECT_EQ(hook.target, QV::RenderDevice::GetMainRenderTargetIndex());
    ASSERT_FALSE(hook.texels.empty());
    // Every back-buffer texel must be green, so the half-size green picture has been scaled up
    // over the whole main target.
    EXPECT_EQ(std::count(hook.texels.begin(), hook.texels.end(), 0xFF00FF00u),
              std::ptrdiff_t(hook.texels.size()));

    // The gameplay target is 32 x 16: reflection (50 % + 3) & ~3 = 16 x 8, refraction 16 x 8, depth 32 x 16.
    D3DSURFACE_DESC reflection{}, refraction{}, linear{};
    ASSERT_NE(engine.GetBigWaterReflectionTexture(), nullptr);
    ASSERT_NE(engine.GetWaterRefractionTexture(), nullptr);
    ASSERT_NE(engine.GetLinearDepthTexture(), nullptr);
    engine.GetBigWaterReflectionTexture()->GetLevelDesc(0, &reflection);
    engine.GetWaterRefractionTexture()->GetLevelDesc(0, &refraction);
    engine.GetLinearDepthTexture()->GetLevelDesc(0, &linear);
    EXPECT_EQ(reflection.Width, 16u);
    EXPECT_EQ(reflection.Height, 8u);
    EXPECT_EQ(refraction.Width, 16u);
    EXPECT_EQ(refraction.Height, 8u);
    // The linear depth is expected at the gameplay target's full 32 by 16, with no percentage
    // applied.
    EXPECT_EQ(linear.Width, 32u);
    EXPECT_EQ(linear.Height, 16u);
    engine.SetCamera(nullptr);
    QV::RenderConfig::WaterReflection = saved[0];
    QV::RenderConfig::WaterRefraction = saved[1];
    QV::RenderConfig::ReflectionRenderTargetSize.m_Value = saved[2];
    QV::RenderConfig::RefractionRenderTargetSize.m_Value = saved[3];
}

// Without a linear depth the depth view shows the depth texture of the target gameplay is drawn into: the
// low-resolution one, not the main target's.
TEST_F(LowResEngineTest, TheDepthViewShowsTheGameplayTargetsDepth)
{
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> customDepth(QV::Vars::UseCustomDepth, 1);
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    files->AddFile("shaders/QV/gr.fx", "// built in");
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    struct FilesDone
    {
        ~FilesDone() { YOK::FS::Done(); }
    } filesDone;
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    QV::SetShellLink(&shell);
    ASSERT_TRUE(engine.Init(options));
    // Releasing the linear depth makes the depth view fall back to a target's own depth texture.
    engine.ReleaseLinearDepthTexture();
    const int gameplay = engine.GameplayTarget();
    IDirect3DTexture9* depth = QV::RenderDevice::GetRenderTargetDepthTexture(gameplay);
    ASSERT_NE(depth, nullptr);
    // The gameplay target's depth texture must differ from the main target's, or the sampling
    // check could not tell them apart.
    ASSERT_NE(depth, QV::RenderDevice::GetRenderTargetDepthTexture(QV::RenderDevice::GetMainRenderTargetIndex()));
    // Called before the scene so that the draws taken afterwards come from this scene alone.
    TakeLog();
    QV::RenderDevice::BeginScene();
    // The gameplay target is made current before ShowDepthBuffer, as it is when gameplay is drawn.
    QV::RenderDevice::SetRenderTarget(gameplay);
    QV::ShowDepthBuffer();
    QV::RenderDevice::EndScene();
    QV::RenderDevice::Present();
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    // ShowDepthBuffer is expected to make exactly one draw, and that draw must sample the gameplay
    // target's depth texture.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(qvDeviceFixture::DrawSamples(draws[0], depth));
    engine.Shutdown();
}

} // namespace reEngineTargetsTests
