/*
 * Checks, on a real device, that one camera-facing particle ends up as four vertices in the shared
 * particle vertex buffer. The fixture opens the device and installs the global delayed-operation
 * queue. It also mounts an in-memory file system for effect files and swaps in its own random
 * generator, and TearDown undoes all of this in reverse order. The test loads an effect, ticks one
 * instance, and pushes a hand-made particle through a render object and its queue. It then
 * advances the frame parameters so the render side sees the build, and runs the delayed operations
 * so the staging copy reaches the device buffer.
 */
#include "Particles/parRenderOp.h"
#include "Particles/parRenderer.h"
#include "Particles/parSystem.h"
#include "crRandom.h"
#include "parTestFixture.h"
#include "qvDeviceFixture.h"
#include "reDelayedOps.h"
#include "reDynVBStack.h"
#include "reRenderConfig.h"
#include "reRenderQueue.h"

namespace parRenderDeviceTests
{

// Render queue that only records each pushed operation; every other call is a no-op so the test
// can inspect exactly what a render object queued.
class NullQueue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode) override {}
    QV::RenderMode GetRenderMode() const override { return QV::RenderModeScene; }
    void Clear() override {}
    void Push(QV::IRenderOp* op, bool) override { pushed.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return pushed.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    std::vector<QV::IRenderOp*> pushed;
};

class ParticleDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        // Points delayed render work at the global queue so that ExecDelayedRenderOperations later
        // in the test performs the vertex upload.
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        files = new YOKMemFS::MemFS();
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::Particles::RegisterBehaviors();
        QV::Particles::Manager::BeginLoad();
        // Keeps the previous global generator so TearDown can restore it; the fixture's own
        // generator stays in place for the whole test.
        saved = YOK::g_pAsyncRandomGenerator;
        YOK::g_pAsyncRandomGenerator = &generator;
    }
    void TearDown() override
    {
        QV::Particles::Manager::Done();
        YOK::FS::Done();
        files.Reset();
        YOK::g_pAsyncRandomGenerator = saved;
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        Fixture::TearDown();
    }

    YOK::RCPtr<YOKMemFS::MemFS> files;
    YOK::RandomGenMercenneTwister generator;
    YOK::RandomGenMercenneTwister* saved = nullptr;
};

TEST_F(ParticleDevice, TheQuadsReachTheSharedVertexBuffer)
{
    // Both settings are scoped, so the particle budget of 64 and the render switch revert when the
    // test ends.
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> budget(QV::RenderConfig::MaxParticles, 64);
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> render(QV::RenderConfig::RenderParticles, 1);
    files->AddFile("Particles/d.par.xml",
                   parTestFixture::Effect(parTestFixture::Emitter("0", "1", "0", parTestFixture::Value("shader", "add"))));
    QV::Particles::Manager::LoadFile("Particles/d.par.xml");

    QV::ParRenderer renderer(D3D());
    QV::ParticleBuffers& buffers = QV::GetParticleBuffers();
    // Constructing the renderer is what creates the shared stacks, declaration and index buffer
    // checked here.
    ASSERT_NE(buffers.stacks[0], nullptr);
    ASSERT_NE(buffers.decl, nullptr);
    // The shared indices: two triangles per quad.
    auto* indices = static_cast<uint16_t*>(buffers.indexBuffer.Lock(0, 6, QV::LockNoOverwrite));
    ASSERT_NE(indices, nullptr);
    // Each quad's corners 0-1-2 and 0-2-3 form two triangles sharing the 0–2 diagonal.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    buffers.indexBuffer.Unlock();

    auto* system = static_cast<QV::Particles::RenderObj*>(
        QV::Particles::Manager::CreateRenderObj(YOK::StrID("particles/d")));
    ASSERT_NE(system, nullptr);
    D3DXMATRIX identity;
    QV::Particles::SetIdentity(identity);
    // Giving the instance transforms places it; an unplaced instance's Update returns false and
    // would not tick (see the system tests).
    system->UpdateTransforms(identity, identity);
    system->Update(system->GetBirthTick() + 1, 50);
    QV::Particles::Particle p;
    p.sizeX = p.sizeY = 1.0f;
    p.color = 0xFF00FF00u;
    // The particle is added after the tick so the simulation cannot change its size or colour
    // before it is drawn.
    system->Particles().push_back(p);

    QV::ParRenderObj obj(system);
    NullQueue queue;
    obj.PushRenderOps(queue);
    // Flushing builds the queued operations; only then does the queue hold the single operation
    // for the one emitter.
    QV::ParRenderObj::FlushQueues();
    ASSERT_EQ(queue.pushed.size(), 1u);
    auto* op = static_cast<QV::ParRenderObj::ParRenderOp*>(queue.pushed[0]);
    EXPECT_EQ(op->GetParticleCount(), 1);
    // The "add" shader gives additive blending, so the destination factor is ONE.
    EXPECT_EQ(op->GetDestBlend(), unsigned(D3DBLEND_ONE));
    EXPECT_TRUE(op->IsBlackFog());
    unsigned vertices = 0, start = 1, count = 0;
    QV::IndexBuffer* ib = nullptr;
    D3DPRIMITIVETYPE type{};
    // The render side draws what the build handed over at its frame start, not what the build is writing.
    op->GetGeometryInfo(vertices, ib, start, count, type);
    EXPECT_EQ(count, 0u);
    // Advancing hands this frame's build to the render side, so the same query now reports one
    // quad: 4 vertices and 6 indices.
    QV::ParRenderObj::AdvanceParamsAll();
    op->GetGeometryInfo(vertices, ib, start, count, type);
    EXPECT_EQ(vertices, 4u);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(ib, &buffers.indexBuffer);
    // The game's box: half the drawn box (±0.75 around the particle) in centimetres, truncated toward zero.
    YOK::Point lo, hi;
    obj.GetBBox(lo, hi);
    // The drawn box reaches 0.75 either side of the particle, which is 75 cm; half of that is
    // 37.5, truncated to 37.
    EXPECT_EQ(lo.x, -37);
    EXPECT_EQ(hi.z, 37);

    // The render side's start uploads the staging copy; the device buffer then holds the four corners.
    QV::ExecDelayedRenderOperations();
    QV::VertexBuffer* vb = buffers.Stack()->GetVertexBuffer();
    // The range offset is in bytes, so dividing by the vertex size gives the index of the
    // operation's first vertex.
    const unsigned first = op->GetRange().GetOffset() / sizeof(QV::ParVertex);
    auto* bytes = static_cast<const QV::ParVertex*>(vb->Lock(first, 4, QV::LockNoOverwrite));
    ASSERT_NE(bytes, nullptr);
    const uint8_t widths[4] = {2, 254, 254, 2};
    for (int c = 0; c < 4; ++c)
    {
        // The only particle sits at the box centre, so its quantised x is 0 at every corner.
        EXPECT_EQ(bytes[c].pos[0], 0) << c;
        // The width code alternates per corner between the low (2) and high (254) extremes, one
        // for each side of the quad.
        EXPECT_EQ(bytes[c].pos[3], widths[c]) << c;
        EXPECT_EQ(bytes[c].color, 0xFF00FF00u) << c;
    }
    vb->Unlock();
}

} // namespace parRenderDeviceTests
