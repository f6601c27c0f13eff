/*
 * Unit tests for particle rendering without a device. They cover the byte and short codes packed
 * into particle vertices, the sun light handed to particle shaders, and the shared quad indices.
 * They also check how a render object turns its systems' particles into queued operations. The
 * ParticleRender fixture forces particle rendering on and restores the render and budget settings
 * afterwards. Filled builds a ticked instance with n default particles in every bin. Several tests
 * follow the frame cycle: PushRenderOps, then FlushQueues, then AdvanceParamsAll.
 */
#include "Particles/parRenderOp.h"
#include "Particles/parRenderer.h"
#include "parTestFixture.h"
#include "qvSceneParams.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderQueue.h"
#include "reShaderEnv.h"
#include "zekSceneParams.h"

#include <vector>

namespace parRenderTests
{

using parTestFixture::Emitter;
using parTestFixture::Value;
using QV::ParVertex;
using QV::Particles::Particle;
using QV::Particles::RenderObj;
namespace ParCodes = QV::ParCodes;

TEST(ParticleVertex, CodesOfSizeAngleNormalAndFrames)
{
    // A size code centres on 128 and moves by offset times size over the scale: −126 gives 2 and
    // +126 gives 254 for size 2 at scale 2.
    EXPECT_EQ(ParCodes::SizeCode(2.0f, -126.0f, 2.0f), 2);
    EXPECT_EQ(ParCodes::SizeCode(2.0f, 126.0f, 2.0f), 254);
    EXPECT_EQ(ParCodes::SizeCode(1.0f, 126.0f, 0.0f), 128); // no divide by a zero size
    // 450 degrees wraps to 90, and a quarter turn codes as 63, so −90 gives the two's-complement
    // byte of −63.
    EXPECT_EQ(ParCodes::AngleByte(450.0f), 63);
    EXPECT_EQ(ParCodes::AngleByte(-90.0f), uint8_t(-63));
    // Normals map −1..1 onto 0..255, with 0 landing on 127.
    EXPECT_EQ(ParCodes::NormalCode(1.0f), 255);
    EXPECT_EQ(ParCodes::NormalCode(-1.0f), 0);
    EXPECT_EQ(ParCodes::NormalCode(0.0f), 127);
    const ParCodes::FrameUV uv = ParCodes::FrameCoords(3, 1, 4, 2, 0.001f);
    // The no-grid case below shows the whole texture spans 0..180. Column 3 of 4 starts at 135,
    // and row 1 of 2 starts at 90. The far edges at 180 are pulled in to 179 by the 0.001 shrink.
    EXPECT_EQ(uv.umin, 135);
    EXPECT_EQ(uv.umax, 179);
    EXPECT_EQ(uv.vmin, 90);
    EXPECT_EQ(uv.vmax, 179);
    const ParCodes::FrameUV whole = ParCodes::FrameCoords(0, 0, -1, -1, 0.0f); // no grid: one cell
    EXPECT_EQ(whole.umax, 180);
    // Quantise maps (value − centre) / extent onto the signed 16-bit range: (3 − 1) / 2 = 1 gives
    // 32767.
    EXPECT_EQ(ParCodes::Quantise(3.0f, 1.0f, 2.0f), 32767);
    EXPECT_EQ(ParCodes::Quantise(3.0f, 1.0f, 0.0f), 0); // a zero extent gives no non-number
}

TEST(ParticleSunLight, TheSceneKeysWithoutShadowJitterOrSunPulse)
{
    ZEK::SceneParams p;
    p.m_sunWidth = ZEK::IntLerp(90000);
    p.m_sunHeight = ZEK::IntLerp(30000);
    ZEK::SceneParams::Set(p.m_sunColor, 0xFFC08040u, 0);
    ZEK::SceneParams::Set(p.m_skyColor, 0xFF000000u, 0);
    // The expected direction is what SetSunDirection gives for 90 and 30, the angles implied by
    // the sun width and height set above.
    const QV::ParticleSunLight light = QV::GetParticleSunLight(p, 0);
    const D3DXVECTOR4 raw = QV::SetSunDirection(90.0f, 30.0f);
    EXPECT_FLOAT_EQ(light.direction.x, raw.x);
    EXPECT_FLOAT_EQ(light.direction.y, raw.y);
    EXPECT_FLOAT_EQ(light.direction.z, raw.z);
    // The sky colour is black, so its red channel is 0; the sun colour's alpha byte 0xFF gives w =
    // 1.
    EXPECT_FLOAT_EQ(light.sky.x, 0.0f);
    EXPECT_FLOAT_EQ(light.sun.w, 1.0f);

    // The environment's sun moves with the camera's shadow jitter and pulses towards the sky; the particles' does not.
    QV::ShaderEnv env;
    QV::SceneParamsSettings settings;
    settings.jitterX = 0.01f;
    settings.sunPulseStrength = 1000;
    settings.tickMs = 250;
    // With jitter and pulse enabled, the environment's sun values must differ from the particle
    // light computed before from the same scene.
    QV::UpdateSceneParams(p, 0, settings, env);
    EXPECT_NE(env.GetVector(QV::SVP_SunDirWorld)->x, light.direction.x);
    EXPECT_NE(env.GetVector(QV::SVP_SunColor)->x, light.sun.x);
}

TEST(ParticleVertex, SharedIndicesDrawTwoTrianglesPerQuad)
{
    uint16_t indices[12];
    // Quad q uses vertices 4q..4q+3, so the second quad repeats the first pattern shifted by 4.
    QV::FillParticleIndices(indices, 2);
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_TRUE(std::equal(std::begin(indices), std::end(indices), std::begin(expected)));
}

// Records what is pushed.
class RecordingQueue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode) override {}
    QV::RenderMode GetRenderMode() const override { return QV::RenderModeScene; }
    void Clear() override { pushed.clear(); }
    void Push(QV::IRenderOp* op, bool) override { pushed.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return pushed.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    std::vector<QV::IRenderOp*> pushed;
};

class ParticleRender : public parTestFixture::ParticleTest
{
  protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // Keeps the current settings so TearDown can restore them whatever a test changes.
        m_render = QV::RenderConfig::RenderParticles.m_Value;
        m_budget = QV::RenderConfig::MaxParticles.m_Value;
        QV::RenderConfig::RenderParticles.m_Value = 1;
    }
    void TearDown() override
    {
        QV::RenderConfig::RenderParticles.m_Value = m_render;
        QV::RenderConfig::MaxParticles.m_Value = m_budget;
        ParticleTest::TearDown();
    }
    // A ticked instance holding n particles of render operation 0 at the origin.
    RenderObj* Filled(const std::string& path, int n, const std::string& more = "")
    {
        RenderObj* obj = Instance(Emitter("0", "1", "0", more), path);
        Tick(obj, 1);
        Particle p;
        // Every bin is set so the particles belong to all render operations of the emitter.
        p.bins = QV::Particles::AllBins;
        obj->Particles().assign(size_t(n), p);
        return obj;
    }

  private:
    int m_render = 0;
    int m_budget = 0;
};

TEST_F(ParticleRender, TheBudgetThinsEverySystemInTheSameProportion)
{
    QV::RenderConfig::MaxParticles.m_Value = 6000;
    // A null device still builds the CPU-side buffers, including the budget read from the setting.
    QV::ParRenderer renderer(nullptr);
    EXPECT_EQ(QV::GetParticleBuffers().budget, 6000);
    QV::ParRenderObj a(Filled("Particles/a.par.xml", 5000));
    QV::ParRenderObj b(Filled("Particles/b.par.xml", 3000));
    RecordingQueue queue;
    a.PushRenderOps(queue);
    b.PushRenderOps(queue);
    QV::ParRenderObj::FlushQueues();
    // 8000 particles against a budget of 6000 keeps three quarters of each system: 5000 becomes
    // 3750 and 3000 becomes 2250.
    EXPECT_EQ(a.GetSystem()->GetNumParticles(), 3750);
    EXPECT_EQ(b.GetSystem()->GetNumParticles(), 2250);
    QV::ParRenderObj::AdvanceParamsAll();
    // After the frame advances, the shared particle queue is expected to be empty again.
    EXPECT_TRUE(QV::PartQueue::s_queue.empty());
}

TEST_F(ParticleRender, BudgetsPastTheIndexRangeAreClamped)
{
    QV::RenderConfig::MaxParticles.m_Value = 20000;
    {
        QV::ParRenderer renderer(nullptr);
        // 20000 is more than the budget allowed by the index range, so it is clamped; each
        // budgeted particle gets four staging vertices.
        EXPECT_EQ(QV::GetParticleBuffers().budget, QV::MaxParticleBudget);
        EXPECT_EQ(QV::GetParticleBuffers().staging[0].size(), size_t(QV::MaxParticleBudget) * 4);
    }
    QV::RenderConfig::MaxParticles.m_Value = -5;
    QV::ParRenderer none(nullptr);
    // A negative setting yields a budget of 0 rather than a negative size.
    EXPECT_EQ(QV::GetParticleBuffers().budget, 0);
}

TEST_F(ParticleRender, OnlyBlendingEmittersAreSorted)
{
    QV::ParRenderer renderer(nullptr);
    QV::ParRenderObj added(Filled("Particles/add.par.xml", 1, Value("shader", "add")) );
    QV::ParRenderObj blended(Filled("Particles/blend.par.xml", 1, Value("shader", "blend-and-add")));
    // Additive blending does not depend on draw order, so only the blending emitter asks for
    // sorting.
    EXPECT_FALSE(added.NeedsSorting());
    EXPECT_TRUE(blended.NeedsSorting());
    EXPECT_EQ(added.GetNumRenderOps(), 2u); // camera-facing and oriented
}

TEST_F(ParticleRender, CameraFacingVerticesCarryTheirCodes)
{
    QV::ParRenderer renderer(nullptr);
    RenderObj* system = Filled("Particles/v.par.xml", 2, Value("tex-frames-x", "4") + Value("tex-frames-y", "2"));
    system->Particles()[0].position = D3DXVECTOR3(-1, 0, 0);
    system->Particles()[0].sizeX = system->Particles()[0].sizeY = 2.0f;
    system->Particles()[0].color = 0x80112233u;
    system->Particles()[0].frameX = 3;
    system->Particles()[0].frameY = 1;
    system->Particles()[0].angle = 450.0f;
    system->Particles()[1].position = D3DXVECTOR3(1, 0, 0);
    system->Particles()[1].sizeX = system->Particles()[1].sizeY = 1.0f;
    // Particle 1 is oriented, so this camera-facing operation sees only particles 0 and 2, at x =
    // −1 and x = 3.
    system->Particles()[1].orientFlags = 1; // oriented: not in this operation
    system->Particles().push_back(system->Particles()[0]);
    system->Particles()[2].position = D3DXVECTOR3(3, 0, 0);

    QV::ParRenderObj::ParRenderOp op;
    op.Init(nullptr, *system, 0, false);
    // Measure returns false when there is nothing to draw; here the two camera-facing particles
    // give a centre of 1.
    ASSERT_TRUE(op.Measure(*system, Identity()));
    EXPECT_EQ(op.GetParticleCount(), 2);
    EXPECT_FLOAT_EQ(op.GetLargestSize(), 2.0f);
    EXPECT_EQ(op.GetCentre(), D3DXVECTOR3(1, 0, 0));
    // The centre is 1 and the farthest particle is 2 away, and 0.75 of the largest size 2 adds
    // 1.5, so x spans 3.5; y and z only get the 1.5.
    EXPECT_EQ(op.GetHalfExtents(), D3DXVECTOR3(3.5f, 1.5f, 1.5f)); // 2 + 0.75 × 2 along x
    ParVertex v[8];
    ASSERT_EQ(op.WriteVertices(*system, Identity(), nullptr, v, 2), 2);
    // Particle 0 sits at −2 from the centre, which quantises over the 3.5 extent to about −18724.
    const int16_t x0 = int16_t(-2.0 * 32767 / 3.5);
    // Each corner's width and height codes match SizeCode's extremes for a size-2 particle.
    const uint8_t sizes[4][2] = {{2, 2}, {254, 2}, {254, 254}, {2, 254}};
    // Corners run from (umin, vmax) around to (umin, vmin), using the frame 3, 1 coordinates from
    // the code test.
    const uint8_t uvs[4][2] = {{135, 179}, {179, 179}, {179, 90}, {135, 90}};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(v[c].pos[0], x0) << c;
        EXPECT_EQ(v[c].pos[1], 0) << c;
        EXPECT_EQ(v[c].pos[3], sizes[c][0]) << c;
        EXPECT_EQ(v[c].tex[3], sizes[c][1]) << c;
        EXPECT_EQ(v[c].tex[0], uvs[c][0]) << c;
        EXPECT_EQ(v[c].tex[1], uvs[c][1]) << c;
        EXPECT_EQ(v[c].tex[2], 63) << c;
        EXPECT_EQ(v[c].color, 0x80112233u) << c;
    }
    // The fifth vertex starts the second quad, particle 2 at +2 from the centre.
    EXPECT_EQ(v[4].pos[0], int16_t(2.0 * 32767 / 3.5));
}

TEST_F(ParticleRender, OrientedQuadsAlongTheLookAxisUseTheUpAxis)
{
    QV::ParRenderer renderer(nullptr);
    RenderObj* system = Filled("Particles/o.par.xml", 1);
    Particle& p = system->Particles()[0];
    p.sizeX = p.sizeY = 1.0f;
    p.orientFlags = 2;                        // along the movement, no bit 0
    p.velocity = D3DXVECTOR3(0, 0, 5);        // the look axis of an identity view
    p.normal = D3DXVECTOR3(0, 0, 1);
    QV::ParRenderObj::ParRenderOp op;
    // The last argument selects the oriented particles, so the particle with flags 2 is written
    // here.
    op.Init(nullptr, *system, 0, true);
    ASSERT_TRUE(op.Measure(*system, Identity()));
    ParVertex v[4];
    ASSERT_EQ(op.WriteVertices(*system, Identity(), nullptr, v, 1), 1);
    // R = up (0, 1, 0), D = (0, 0, 1): corner 1 − corner 0 runs along y only.
    EXPECT_EQ(v[1].pos[0], v[0].pos[0]);
    EXPECT_GT(v[1].pos[1], v[0].pos[1]);
    EXPECT_EQ(v[1].pos[2], v[0].pos[2]);
    EXPECT_EQ(v[0].pos[3], 255); // normal z code
    // Oriented corners start at umax, unlike the camera-facing order above.
    EXPECT_EQ(v[0].tex[0], 179); // oriented corner 0 starts at umax (inset by the shrink)

    // A particle without a usable normal or velocity still gives whole numbers.
    p.orientFlags = 3;
    p.velocity = D3DXVECTOR3(0, 0, 0);
    p.normal = D3DXVECTOR3(0, 0, 0);
    ASSERT_TRUE(op.Measure(*system, Identity()));
    ASSERT_EQ(op.WriteVertices(*system, Identity(), nullptr, v, 1), 1);
    // The particle is at the centre, so its x code stays 0 even though the axes cannot be derived
    // from zero vectors.
    EXPECT_EQ(v[0].pos[0], 0);
}

TEST_F(ParticleRender, SkippedAndFinishedSystemsAreNotQueued)
{
    QV::ParRenderer renderer(nullptr);
    RecordingQueue queue;
    QV::ParRenderObj finished(Filled("Particles/f.par.xml", 0));
    // Shutting down a system with no particles lets one tick move it to state 0, finished.
    finished.GetSystem()->Shutdown(false);
    Tick(static_cast<RenderObj*>(finished.GetSystem()), 1);
    EXPECT_EQ(finished.GetSystem()->GetState(), 0);
    finished.PushRenderOps(queue);
    // A finished system is skipped, so nothing is added to the shared queue.
    EXPECT_TRUE(QV::PartQueue::s_queue.empty());
}

TEST_F(ParticleRender, ReplacedOperationsAreFreedOnceNoFrameUsesThem)
{
    QV::ParRenderer renderer(nullptr);
    const std::string path = "Particles/r.par.xml";
    QV::ParRenderObj obj(Filled(path, 1));
    files->AddFile(path, parTestFixture::Effect(Emitter("0", "1", "0", Value("shader", "add"))));
    // Reloading replaces the prototype, so the object must swap its operations but keep the old
    // ones while queued frames may still use them.
    QV::Particles::Manager::Reload();
    RecordingQueue queue;
    obj.PushRenderOps(queue);
    // Both old operations are retired, and two new ones replace them.
    EXPECT_EQ(obj.GetNumRetiredOps(), 2u);
    EXPECT_EQ(obj.GetNumRenderOps(), 2u);
    // Two full frames of flushing and advancing let every frame that could hold the old operations
    // pass.
    for (int frame = 0; frame < 2; ++frame)
    {
        QV::ParRenderObj::FlushQueues();
        QV::ParRenderObj::AdvanceParamsAll();
    }
    // The next push notices no frame uses the retired operations and frees them.
    obj.PushRenderOps(queue);
    EXPECT_EQ(obj.GetNumRetiredOps(), 0u);
    QV::ParRenderObj::AdvanceParamsAll();
}

TEST_F(ParticleRender, TheTickRunsOnlyWhenTheClockMoves)
{
    static int clock = 0;
    // The clock is a static so the capture-free lambdas can read it; each Process call reads the
    // time from here.
    QV::ParRenderer::SetClock([] { return clock; }, [] { return clock; });
    const int simulate = QV::RenderConfig::SimulateParticles.m_Value;
    QV::RenderConfig::SimulateParticles.m_Value = 1;
    {
        QV::ParRenderer renderer(nullptr);
        RenderObj* obj = Instance(Emitter("0", "1", "0"));
        clock = 160;
        // At 50 ms per tick, 160 ms gives tick 3, 160 / 50 truncated.
        renderer.Process();
        EXPECT_EQ(obj->GetCurrentTick(), 3);
        renderer.Process(); // paused: nothing runs
        EXPECT_EQ(obj->GetCurrentTick(), 3);
        clock = 210;
        renderer.Process();
        // 210 ms gives tick 4, and the renderer records 210 as the last processed time.
        EXPECT_EQ(obj->GetCurrentTick(), 4);
        EXPECT_EQ(renderer.GetLastProcessedTime(), 210);
        int objects = 0, particles = 0;
        // Reading the visible counters takes them, so the statistics below report 0 visible
        // systems and particles.
        QV::ParRenderObj::TakeVisibleCounters(objects, particles);
        char text[128];
        renderer.OnGetStatistics(0, 0, 1, text, sizeof text);
        EXPECT_STREQ(text, "ParSys( sim: 1, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
    }
    // Restores the setting and the default clock so later tests run on real time.
    QV::RenderConfig::SimulateParticles.m_Value = simulate;
    QV::ParRenderer::SetClock(nullptr, nullptr);
    clock = 0;
}

} // namespace parRenderTests
