// The two frame halves on two threads, handed over by the build event.
#include "qvDeviceFixture.h"
#include "qvPlainRenderObj.h"
#include "qvScenePush.h"

#include "Particles/parManager.h"
#include "Particles/parRenderObj.h"
#include "Particles/parRenderer.h"
#include "qvPreciseSelection.h"
#include "reCamera.h"
#include "reDelayedOps.h"
#include "reEngine.h"
#include "reIndexBuffer.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reFrameHooks.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "reVertexBuffer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace reEngineFrameTests
{

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<32, 32>;

struct EventLog : QV::IRenderHook
{
    void Render(QV::ERenderEvent event) override { events.push_back(int(event)); }
    std::vector<int> events;
};

using Builder = qvDeviceFixture::Builder;

class EngineFrameTest : public qvDeviceFixture::Fixture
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
        // Scenes are drawn through a placed camera.
        camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), false);
        camera.UpdateMatrices();
        engine.SetCamera(&camera);
        QV::Engine::AddRenderHook(&log);
        engine.TriggerSceneBuilding();
    }
    void TearDown() override
    {
        engine.SetCamera(nullptr);
        QV::Engine::RemoveRenderHook(&log);
        QV::RenderConfig::PauseRQ.m_Value = 0;
        engine.Shutdown();
        // Frame builds through the camera leave the particles' view behind: back to the start state.
        QV::ParRenderObj::SetViewPlane(D3DXPLANE(0, 0, 0, 0));
        QV::Particles::SetParticleCameraView(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
        QV::Particles::Part_AdvanceMatrices();
        QV::Particles::Part_AdvanceMatrices();
        QV::Particles::RainParticleAngle = 0;
        QV::Particles::RainParticleScale = 1.0f;
        Fixture::TearDown();
    }
    void RenderFrames(unsigned n) { qvDeviceFixture::RenderFrames(engine, n); }

    QV::Camera camera;
    HeadlessEngine engine;
    EventLog log;
};

// Buffers activated after shutdown must not reach the engine's freed device.
TEST_F(EngineFrameTest, ShutdownForgetsTheBufferDevice)
{
    engine.Shutdown();
    QV::VertexBuffer vb;
    vb.Activate(0, 0, false, 0);
    QV::IndexBuffer ib;
    ib.Activate();
}

TEST_F(EngineFrameTest, HalvesRunOnTwoThreadsAndDrawEachBuiltFrameOnce)
{
    const int builtBefore = engine.GetBuildCounter();
    {
        Builder builder(engine);
        RenderFrames(4);
    }
    const int built = engine.GetBuildCounter() - builtBefore;
    EXPECT_GE(built, 4);
    EXPECT_LE(built, 5); // at most the one being built ahead
    ASSERT_GE(log.events.size(), 6u);
    EXPECT_EQ(std::vector<int>(log.events.begin(), log.events.begin() + 6), (std::vector<int>{0, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(engine.WasFramePresented());
    // Texture priorities scale with the gameplay target's width, published by the render half.
    int width = 0, height = 0;
    QV::RenderDevice::GetRenderTargetDims(QV::RenderDevice::GetMainRenderTargetIndex(), width, height);
    ASSERT_GT(width, 0);
    EXPECT_FLOAT_EQ(QV::CalcTexturePriority(4.0f, 2.0f), 0.5f * float(width));
    QV::SetTexturePriorityWidth(0.0f);
    // Nothing ready: the render half only clears its flag.
    const unsigned frames = QV::RenderDevice::GetNumFrame();
    engine.ProcessSingleFrame();
    engine.ProcessSingleFrame();
    EXPECT_LE(QV::RenderDevice::GetNumFrame(), frames + 1);
    EXPECT_FALSE(engine.IsRendering());
}

// A render object the builder moves in each build: its frame is written on the building thread and its world
// matrix taken from it by the render half's queued transform update, which must never run inside a build.
class BuilderMovedObject : public QV::IFrameHooks, public QV::DelayedOpsTarget
{
  public:
    explicit BuilderMovedObject(QV::Engine& engine) : m_engine(engine)
    {
        QV::IFrameHooks::Register(this);
        QV::SetDelayedOpsTarget(this);
    }
    ~BuilderMovedObject() override
    {
        QV::SetDelayedOpsTarget(&m_engine);
        QV::IFrameHooks::Unregister(this);
        QV::DelayForgetTransforms(&object);
    }
    void OnPreSceneEnum() override
    {
        building = true;
        ++moves;
        object.GetFrame().SetPos(D3DXVECTOR3(float(moves), 0, 0));
        QV::DelayUpdateTransform(&object);
    }
    void OnPostSceneEnum() override { building = false; }
    void UpdateTransform(QV::IRenderObj* o) override
    {
        if (building)
            ++overlaps;
        DelayedOpsTarget::UpdateTransform(o);
    }
    void KeepRenderObject(ZEK::GameObject* o) override { Engine().KeepRenderObject(o); }
    void PrecacheRenderObj(ZEK::GameObject* o) override { Engine().PrecacheRenderObj(o); }
    void RecreateRenderObj(ZEK::GameObject* o) override { Engine().RecreateRenderObj(o); }
    void SetMaterial(QV::IRenderObj* o, QV::Material* m) override { Engine().SetMaterial(o, m); }
    void SetRenderFlags(QV::IRenderObj* o, unsigned f) override { Engine().SetRenderFlags(o, f); }

    qvTests::PlainRenderObj object;
    int moves = 0; // building thread
    std::atomic<bool> building{false};
    std::atomic<int> overlaps{0};

  private:
    QV::DelayedOpsTarget& Engine() { return m_engine; }
    QV::Engine& m_engine;
};

// Pausing the render queue during play, many times over (run under ThreadSanitizer too): the builder finishes
// one more frame and stops, the render half draws that frame again and again, and resuming builds afresh, also
// when the pause ends before the frozen frame was ever drawn. The two halves never meet.
TEST_F(EngineFrameTest, PauseBuildsOneMoreFrameDrawsItRepeatedlyAndResumes)
{
    BuilderMovedObject moving(engine);
    {
        Builder builder(engine);
        for (int round = 0; round < 12; ++round)
        {
            RenderFrames(2);
            QV::RenderConfig::PauseRQ.m_Value = 1;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!engine.IsFrozenFrameBuilt() && std::chrono::steady_clock::now() < end)
                engine.ProcessSingleFrame(); // the pause is seen and one more frame is built
            ASSERT_TRUE(engine.IsFrozenFrameBuilt());
            const int built = engine.GetBuildCounter();
            if (round % 2 == 0)
            {
                RenderFrames(3);
                EXPECT_EQ(engine.GetBuildCounter(), built) << "nothing more is built while paused";
            }
            QV::RenderConfig::PauseRQ.m_Value = 0;
            RenderFrames(3);
            EXPECT_GT(engine.GetBuildCounter(), built) << round;
        }
    }
    EXPECT_EQ(moving.overlaps.load(), 0);
    QV::ExecDelayedRenderOperations();
    QV::ExecDelayedRenderOperations();
    EXPECT_EQ(moving.object.GetWorldMatrix()._41, float(moving.moves)) << "the last move reached the world matrix";
}

// While nothing may be built (the frozen frame of a pause, or a built frame the render half has not taken) the
// builder waits for the next wake-up: it wakes about once per drawn frame and not at all between. A resume and
// the render half taking the frame still start the next build at once.
TEST_F(EngineFrameTest, BuilderWaitsWhileAFrameWaitsToBeDrawn)
{
    using namespace std::chrono_literals;
    Builder builder(engine);
    RenderFrames(2);
    QV::RenderConfig::PauseRQ.m_Value = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!engine.IsFrozenFrameBuilt() && std::chrono::steady_clock::now() < end)
        engine.ProcessSingleFrame();
    ASSERT_TRUE(engine.IsFrozenFrameBuilt());
    const int built = engine.GetBuildCounter();
    const int turns = builder.Turns();
    RenderFrames(5);
    std::this_thread::sleep_for(20ms); // nothing drawn meanwhile: nothing wakes the builder
    EXPECT_LE(builder.Turns() - turns, 5 + 2) << "paused: a turn per drawn frame at most";
    EXPECT_EQ(engine.GetBuildCounter(), built);

    // Resuming: one render half wakes the builder, and it builds afresh. (A quick builder may finish before
    // that same half looks for a frame, which it then takes: the builder builds one more.)
    QV::RenderConfig::PauseRQ.m_Value = 0;
    engine.ProcessSingleFrame();
    while (!engine.WaitBuildingFinish(false) && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(engine.WaitBuildingFinish(false));
    EXPECT_GT(engine.GetBuildCounter(), built);

    // A stray wake-up while that frame waits: one turn that builds nothing, then the builder waits again.
    const int waiting = engine.GetBuildCounter();
    const int strayTurns = builder.Turns();
    engine.TriggerSceneBuilding();
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(builder.Turns() - strayTurns, 1);
    EXPECT_EQ(engine.GetBuildCounter(), waiting);
    // Taking the frame wakes the builder for the next one.
    RenderFrames(1);
    while (engine.GetBuildCounter() < waiting + 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(engine.GetBuildCounter(), waiting + 1);
}

TEST_F(EngineFrameTest, CleanupSkipsOneRenderAndRequestsAreServed)
{
    Builder builder(engine);
    RenderFrames(1);
    engine.CleanupFrames();
    const unsigned frames = QV::RenderDevice::GetNumFrame();
    engine.ProcessSingleFrame(); // only signals the builder
    EXPECT_EQ(QV::RenderDevice::GetNumFrame(), frames);

    unsigned colour = 7;
    EXPECT_TRUE(engine.ReturnPixel(&colour)); // before any request
    EXPECT_EQ(colour, 0u);
    engine.RequestPixel(1, 1);
    EXPECT_FALSE(engine.ReturnPixel(&colour));
    engine.WriteScreenshot("shot.png", 16, 16);
    EXPECT_FALSE(engine.ScreenshotWritten());
    RenderFrames(1);
    EXPECT_TRUE(engine.ReturnPixel(&colour));
    EXPECT_TRUE(engine.ScreenshotWritten());
}

TEST_F(EngineFrameTest, LateInitConnectsThePickAndTheParticles)
{
    namespace PS = QV::PreciseSelection;
    PS::ResetForTesting();
    ASSERT_TRUE(engine.LateInit());
    ASSERT_NE(engine.GetParRenderer(), nullptr);
    EXPECT_EQ(QV::ParRenderer::Get(), engine.GetParRenderer());
    PS::SetHasBeenNewTouchEvent();
    {
        Builder builder(engine);
        RenderFrames(3);
    }
    // One build armed the pick, the next marked its frame, and that frame's main pass answered the touch (with
    // no pick effect loaded, with no object).
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    EXPECT_FALSE(PS::GetStateForTesting().pickArmed);
    EXPECT_EQ(PS::GetObj(), nullptr);
    // The particles read the frame clock and the camera view of the last build.
    EXPECT_EQ(QV::Particles::GetFrameClockMs(), QV::Engine::GetFrameClockMs());
    const D3DXMATRIX view = QV::Particles::GetParticleCameraView();
    EXPECT_EQ(std::memcmp(&view, &engine.GetRenderCameraCopy()->m_View, sizeof view), 0);
    engine.Shutdown();
    EXPECT_EQ(QV::ParRenderer::Get(), nullptr);
    PS::ResetForTesting();
}

std::atomic<uint32_t> g_now{0};
std::vector<uint32_t> g_sleeps;

TEST_F(EngineFrameTest, MaxFpsSleepsTheRestOfTheFrameOnTheTestClock)
{
    g_sleeps.clear();
    QV::Engine::SetFrameTiming([] { return g_now.load(); }, [](uint32_t ms) { g_sleeps.push_back(ms); });
    QV::RenderConfig::MaxFps.m_Value = 30;
    {
        Builder builder(engine);
        g_now = 1000;
        RenderFrames(1);
        g_now = 1010; // the next frame took 10 ms
        RenderFrames(1);
    }
    QV::RenderConfig::MaxFps.m_Value = 0;
    QV::Engine::SetFrameTiming(nullptr, nullptr);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{23});
}

TEST_F(EngineFrameTest, ResourceFailureStallsUntilResumeAfterSixtySixTries)
{
    {
        Builder builder(engine);
        RenderFrames(1);
        ASSERT_TRUE(engine.WaitBuildingFinish(true));
    }
    QV::RenderDevice::ReportResourceFailure();
    const unsigned frames = QV::RenderDevice::GetNumFrame();
    engine.GetBuildEvent().Reset();
    for (int i = 0; i < 100; ++i)
        engine.ProcessSingleFrame();
    EXPECT_EQ(QV::RenderDevice::GetNumFrame(), frames);
    EXPECT_FALSE(engine.GetBuildEvent().Wait(0)) << "the builder is not woken";

    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> resume(
        *static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("qv.ResumeFailedRender")), 1);
    engine.ProcessSingleFrame(); // the 101st failed try: resumes and draws the ready frame
    EXPECT_FALSE(QV::RenderDevice::DoResourceFailed());
    EXPECT_EQ(QV::RenderDevice::GetNumFrame(), frames + 1);
}

TEST_F(EngineFrameTest, EachBuildGivesTheParticlesTheNearPlaneOfTheRenderCamera)
{
    QV::Camera camera;
    engine.SetCamera(&camera);
    const struct
    {
        D3DXVECTOR3 eye, target;
        float nearZ;
        D3DXPLANE expected; // inside where the point lies beyond the near distance along the view
    } cases[] = {
        {{10, 20, 30}, {10, 40, 30}, 1.0f, {0, 1, 0, -21}},
        {{10, 20, 30}, {-5, 20, 30}, 2.5f, {-1, 0, 0, 7.5f}},
        {{0, 0, 50}, {0, 0, 0}, 1.0f, {0, 0, -1, 49}},
    };
    for (const auto& c : cases)
    {
        camera.m_fNear = c.nearZ;
        camera.m_Frame.LookAt(c.eye, c.target, c.expected.c != 0 ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1),
                              false);
        camera.UpdateMatrices();
        {
            Builder builder(engine);
            RenderFrames(2); // the second frame was built after the camera moved
        }
        const D3DXPLANE& plane = QV::ParRenderObj::GetViewPlane();
        EXPECT_NEAR(plane.a, c.expected.a, 1e-4f) << c.target.x;
        EXPECT_NEAR(plane.b, c.expected.b, 1e-4f) << c.target.x;
        EXPECT_NEAR(plane.c, c.expected.c, 1e-4f) << c.target.x;
        EXPECT_NEAR(plane.d, c.expected.d, 1e-3f) << c.target.x;
    }
    engine.SetCamera(nullptr);
}

TEST_F(EngineFrameTest, NoSceneIsDrawnWithoutAPlacedCamera)
{
    QV::Camera unplaced;
    unplaced.m_Frame.SetInvalidPos();
    engine.SetCamera(&unplaced);
    {
        Builder builder(engine);
        const unsigned frames = QV::RenderDevice::GetNumFrame();
        const int built = engine.GetBuildCounter();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine.GetBuildCounter() < built + 3 && std::chrono::steady_clock::now() < end)
            engine.ProcessSingleFrame();
        ASSERT_GE(engine.GetBuildCounter(), built + 3);
        EXPECT_EQ(QV::RenderDevice::GetNumFrame(), frames);
        EXPECT_FALSE(engine.IsRendering());
    }
    // The camera changes while no frame is being built, as the game does it.
    engine.SetCamera(&camera);
    Builder builder(engine);
    RenderFrames(1);
}

// Render objects may be made on the render thread while the build moves the camera: whether the camera is placed
// is what the last build saw.
TEST_F(EngineFrameTest, CameraCountsAsPlacedFromTheFirstFrameBuiltWithIt)
{
    QV::Camera camera;
    engine.SetCamera(&camera);
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), false);
    camera.UpdateMatrices();
    ASSERT_TRUE(camera.m_Frame.IsInited());
    EXPECT_FALSE(engine.IsCameraPlaced()) << "no frame was built with it yet";
    {
        Builder builder(engine);
        RenderFrames(2);
    }
    EXPECT_TRUE(engine.IsCameraPlaced());
    engine.SetCamera(nullptr);
    EXPECT_FALSE(engine.IsCameraPlaced());
}

// Every scene draws with the camera: its environment's view, projection and eye, and the device's camera.
struct SceneCameraLog : QV::IRenderHook
{
    void Render(QV::ERenderEvent event) override
    {
        QV::ShaderEnv* env = QV::Shader::GetShaderEnvironment();
        if (event != QV::RenderEventScenePassBegin || env == nullptr)
            return;
        view = *env->GetTransform(QV::STP_View);
        projection = *env->GetTransform(QV::STP_Projection);
        viewProjection = *env->GetTransform(QV::STP_ViewProjection);
        eye = *env->GetVector(QV::SVP_EyePosWorld);
        device = QV::RenderDevice::GetCamera();
        ++passes;
    }
    D3DXMATRIX view, projection, viewProjection;
    D3DXVECTOR4 eye;
    const QV::Camera* device = nullptr;
    int passes = 0;
};

void ExpectMatrix(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-4f) << what << " element " << i;
}

TEST_F(EngineFrameTest, TheScenesDrawWithTheCamerasTransforms)
{
    QV::Camera camera;
    camera.m_fOffsetX = 0.25f; // a jittered projection is the camera's too
    camera.m_Frame.LookAt(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(40, 60, 0), D3DXVECTOR3(0, 0, 1), false);
    engine.SetCamera(&camera);
    EXPECT_EQ(QV::RenderDevice::GetCamera(), &camera);
    SceneCameraLog seen;
    QV::Engine::AddRenderHook(&seen);
    {
        Builder builder(engine);
        RenderFrames(2);
    }
    QV::Engine::RemoveRenderHook(&seen);
    ASSERT_GT(seen.passes, 0);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.m_View, &camera.m_Projection);
    ExpectMatrix(seen.view, camera.m_View, "View");
    ExpectMatrix(seen.projection, camera.m_Projection, "Projection");
    ExpectMatrix(seen.viewProjection, viewProjection, "ViewProjection");
    EXPECT_NE(std::memcmp(&seen.view, &identity, sizeof identity), 0);
    EXPECT_FLOAT_EQ(seen.eye.x, 10.0f);
    EXPECT_FLOAT_EQ(seen.eye.z, 30.0f);
    // The device reads the drawn frame's copy of the camera, which the builder leaves alone meanwhile.
    ASSERT_NE(seen.device, nullptr);
    EXPECT_NE(seen.device, &camera);
    ExpectMatrix(seen.device->m_View, camera.m_View, "device camera");
    engine.SetCamera(nullptr);
    EXPECT_EQ(QV::RenderDevice::GetCamera(), nullptr);
}

// The frame hooks run once around the main scene's enumeration of each built frame.
TEST_F(EngineFrameTest, FrameHooksEncloseTheMainSceneOfEveryBuild)
{
    struct Hooks : QV::IFrameHooks
    {
        void OnPreSceneEnum() override { log += '('; }
        void OnPostSceneEnum() override { log += ')'; }
        std::string log;
    } hooks;
    QV::IFrameHooks::Register(&hooks);
    {
        Builder builder(engine);
        RenderFrames(3);
    }
    QV::IFrameHooks::Unregister(&hooks);
    ASSERT_GE(hooks.log.size(), 6u);
    for (size_t i = 0; i < hooks.log.size(); ++i)
        EXPECT_EQ(hooks.log[i], i % 2 == 0 ? '(' : ')') << hooks.log;
}

// The building thread counts the wait frames down after each frame it builds; the build itself counts none.
TEST_F(EngineFrameTest, EachBuiltFrameTakesOneWaitFrame)
{
    engine.AddWaitFrames(4);
    for (unsigned built = 1; built <= 4; ++built)
    {
        std::thread(
            [this]
            {
                engine.ProcessSingleFrame();
                engine.DecrementWaitFrames();
            })
            .join();
        EXPECT_EQ(engine.ReadWaitFrames(), 4 - built);
        engine.ProcessSingleFrame(); // drawn
    }
    EXPECT_TRUE(engine.WasFramePresented());
}

TEST(EngineFrameMath, ReflectionSizeAndFrameRateCap)
{
    int w = 0, h = 0;
    QV::ReflectionTargetSize(50, 1023, 767, w, h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 384);
    EXPECT_EQ(QV::FrameRateCapSleep(30, 10), 23u);
    EXPECT_EQ(QV::FrameRateCapSleep(30, 40), 0u);
    EXPECT_EQ(QV::FrameRateCapSleep(0, 10), 0u);
}

} // namespace reEngineFrameTests
