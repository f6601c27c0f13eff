/*
 * Tests the object billboard renderer, from its standalone helpers (patch count, fade word,
 * distance modifier, quad indices, UVs and heading) through to building and drawing patches. World
 * sets up a game session, a map realm and two static classes that share one entity. InvalidateBox
 * marks an area, and Update rebuilds the patches there from the placed objects, filling CPU
 * vertices and, when a device is open, the vertex and index buffers. DrawPatches and Draw then
 * turn the scene's visible terrain patches into one indexed draw per billboard patch that holds
 * quads.
 */
#include "qvDeviceFixture.h"

#include "qvBillboardGenerator.h"
#include "qvBillboardObjectRenderer.h"
#include "reIndexBuffer.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reVertexBuffer.h"
#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"

#include "zekGameObjectFixture.h"

#include <gtest/gtest.h>

namespace qvBillboardObjectRendererTests
{

TEST(BillboardObjects, PatchGridFadeAndDistanceModifier)
{
    // 1000 samples: 62 terrain patches, 16 billboard patch columns at P 4.
    EXPECT_EQ(QV::BillboardPatchCount(1000, 4), 16);
    // The count rounds up: 1024 fills exactly 16 columns, 1040 needs a 17th, and a P of 0 gives no
    // columns.
    EXPECT_EQ(QV::BillboardPatchCount(1024, 4), 16);
    EXPECT_EQ(QV::BillboardPatchCount(1040, 4), 17);
    EXPECT_EQ(QV::BillboardPatchCount(1000, 0), 0);

    // Fade word: end 100, range 30 -> start 70; range above end -> no quad; word 0 -> no quad.
    EXPECT_EQ(QV::BillboardFadeStart(100 * 64 + 30), 70);
    // The word packs end * 64 + range, and the start is end minus range, so 100 and 30 give 70.
    EXPECT_TRUE(QV::BillboardHasQuad(100 * 64 + 30));
    EXPECT_FALSE(QV::BillboardHasQuad(20 * 64 + 30));
    EXPECT_FALSE(QV::BillboardHasQuad(0));

    // The modifier for a view straight down is 121 times the horizontal one of 100.
    const float horizontal = QV::BillboardDistanceModifier(1, 0, 0);
    EXPECT_FLOAT_EQ(horizontal, 100.0f);
    EXPECT_NEAR(QV::BillboardDistanceModifier(0, 0, -1) / horizontal, 121.0f, 1e-3f);

    uint16_t idx[12];
    // Each quad takes six indices, offset by 4 vertices per quad. Quad 1 fills idx[6..11] from
    // base 4, so idx[10] = 7 and idx[11] = 6.
    QV::FillBillboardQuadIndices(idx, 2);
    EXPECT_EQ(idx[6], 4);
    EXPECT_EQ(idx[10], 7);
    EXPECT_EQ(idx[11], 6);

    int16_t uv[4][2];
    // Slot 5's quad runs from u 2048 to 2304 and from v 512 to 260. The same corners appear in the
    // vertex check below.
    QV::BillboardQuadUV(5, uv);
    EXPECT_EQ(uv[0][0], 2048);
    EXPECT_EQ(uv[0][1], 512);
    EXPECT_EQ(uv[3][0], 2304);
    EXPECT_EQ(uv[3][1], 260);

    // 32 steps per 45 degrees.
    EXPECT_EQ(QV::BillboardHeadingByte(0), (23062 / 45 - 112) & 0xFF);
    // The difference is taken as uint8_t, so the byte wraps, and 45 degrees still reads as 32
    // steps.
    EXPECT_EQ(uint8_t(QV::BillboardHeadingByte(45) - QV::BillboardHeadingByte(0)), 32);
}

// A realm with a map and two billboard classes: one drawn (fade 280..320) and one whose fade starts below 0.
struct World
{
    World()
    {
        // Installs the session globally. The destructor clears it again after shutting the
        // renderer down.
        ZEK::g_pGameSession = &session;
        realm = new zektest::MapRealm(102400);
        session.InitRealm(realm);
        std::vector<ZEK::Entity::State> states(1);
        const int32_t box[6] = {-100, -200, 0, 100, 200, 400};
        std::copy(box, box + 6, states[0].box);
        entity.Build(YOK::StrID("Tree"), "Vegetation/Tree", std::move(states), 1);
        // Gives the entity slot 5, the same slot the draw test's index file assigns to Tree.
        entity.SetBillboardIndex(QV::BillboardIndexValue(5, 0));
        for (ZEK::CStaticClass* c : {&drawn, &faded})
        {
            c->m_pEntity = &entity;
            c->m_nDefaultEnumFlags = ZEK::efVisible | ZEK::efHasBillboard;
        }
        drawn.m_ClassName = YOK::StrID("Tree");
        drawn.m_nFadeDistanceMin = drawn.m_nFadeDistanceMax = 300;
        drawn.m_nFadeDistanceRange = 40;
        faded.m_ClassName = YOK::StrID("Bush");
        faded.m_nFadeDistanceMin = faded.m_nFadeDistanceMax = 20;
        faded.m_nFadeDistanceRange = 60;
    }
    ~World()
    {
        QV::BillboardObjectRenderer::Shutdown();
        ZEK::g_pGameSession = nullptr;
    }
    ZEK::GameObject* Place(ZEK::CStaticClass& cls, const YOK::Point& at)
    {
        auto* o = new ZEK::GameObject(&cls, false, at);
        // Fills the fade word that the renderer reads; the tests read it back with GetFadeWord.
        o->GenerateFadeDistances();
        return o;
    }
    static YOK::Box Area(int x0, int y0, int x1, int y1)
    {
        return YOK::Box(YOK::Point(x0, y0, YOK::kUnsetZ), YOK::Point(x1, y1, YOK::kUnsetZ));
    }

    ZEK::GameSession session;
    zektest::MapRealm* realm = nullptr;
    ZEK::Entity entity;
    ZEK::CStaticClass drawn, faded;
};

constexpr int kPatch = 12800; // 4 terrain patches of 3200 units

TEST(BillboardObjects, PatchesRebuildOnInvalidationAndDrawOncePerVisibleArea)
{
    World w;
    // 1000 × 1000 samples give 16 columns, as in the helper test.
    QV::BillboardObjectRenderer::SetupPatches(1000, 1000);
    ASSERT_EQ(QV::BillboardObjectRenderer::GetColumns(), 16);
    // x = 13000 lies in billboard column 1, which spans 12800..25599, and in row 0.
    ZEK::GameObject* tree = w.Place(w.drawn, YOK::Point(13000, 500, 1000));
    ZEK::GameObject* bush = w.Place(w.faded, YOK::Point(13100, 600, 1000));
    ASSERT_EQ(QV::BillboardFadeStart(tree->GetFadeWord()), 280);
    ASSERT_LT(QV::BillboardFadeStart(bush->GetFadeWord()), 0);
    // This object lands in patch (1, 1) and then loses its billboard flag, so that patch stays
    // empty.
    w.Place(w.drawn, YOK::Point(20000, 20000, 0))->ClearEnumFlags(ZEK::efHasBillboard);
    w.Place(w.drawn, YOK::Point(13200, 700, 1000))->m_render = 0; // thinned out

    // Marks the 2 × 2 patches from the origin. The change is only recorded here and is applied
    // later by Update.
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(0, 0, 2 * kPatch, 2 * kPatch), kPatch);
    // Nothing shows before the render half applies it.
    EXPECT_EQ(QV::BillboardObjectRenderer::GetPatch(1, 0).count, 0u);
    // Applies the pending rebuilds and fills the patch entries.
    QV::BillboardObjectRenderer::Update();
    const QV::BillboardObjectRenderer::PatchEntry e = QV::BillboardObjectRenderer::GetPatch(1, 0);
    EXPECT_EQ(e.count, 1u); // the bush's fade starts below 0 and the thinned tree is off: no quads
    EXPECT_EQ(QV::BillboardObjectRenderer::GetLargestPatch(), 3);
    EXPECT_EQ(QV::BillboardObjectRenderer::GetPatch(1, 1).count, 0u); // the object without a billboard flag
    EXPECT_EQ(QV::BillboardObjectRenderer::GetCapacity(), 10240u);

    // e.start indexes the shared CPU vertex array, and each quad takes four vertices.
    const QV::BillboardVertex* v = QV::BillboardObjectRenderer::GetCpuVertices() + e.start;
    struct Expect
    {
        int16_t halfZ, side, u, v;
    };
    // Bottom +w, bottom -w, top -w, top +w; the top row of texels is left out.
    const Expect corners[4] = {{-200, 200, 2048, 512}, {-200, -200, 2304, 512}, {193, -200, 2048, 260},
                               {193, 200, 2304, 260}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        // Positions are relative to the patch origin: 13000 - 12800 = 200.
        EXPECT_EQ(v[k].pos[0], 13000 - kPatch);
        EXPECT_EQ(v[k].pos[1], 500);
        EXPECT_EQ(v[k].pos[2], 1200); // centre of the box over the object's height
        // 280 * 280 / 100 = 784, taken from the tree's fade start of 280.
        EXPECT_EQ(v[k].pos[3], 280 * 280 / 100);
        // The box's z range 0..400 gives the half height of 200, and its y range -200..200 gives
        // the side offset of ±200.
        EXPECT_EQ(v[k].half[2], corners[k].halfZ);
        EXPECT_EQ(v[k].half[3], corners[k].side);
        EXPECT_EQ(v[k].uv[0], corners[k].u);
        EXPECT_EQ(v[k].uv[1], corners[k].v);
        // All four corners carry the same heading byte, the one for 0 degrees.
        EXPECT_EQ(v[k].extra[3], QV::BillboardHeadingByte(0));
    }

    // A visible entry of 8 terrain patches covers four billboard patches; each is drawn once however many
    // entries touch it. Entries the quadtree did not report (flag bit 0 clear) draw nothing.
    QV::TSceneDescr scene;
    // The big entry covers terrain patches 0..7 on each axis. At 4 terrain patches per billboard
    // patch, that is billboard patches 0..1. The small entry at cellX 5 falls in billboard column
    // 1 again.
    QV::VisPatch big;
    big.cellX = 0;
    big.cellY = 0;
    big.size = 8;
    big.flag = 1;
    QV::VisPatch small = big;
    small.cellX = 5;
    small.size = 1;
    QV::VisPatch unreported = big;
    unreported.cellX = 8;
    unreported.flag = 0;
    scene.visPatches = {big, small, unreported};
    EXPECT_EQ(QV::BillboardObjectRenderer::DrawPatches(scene, kPatch), 1); // only patch (1, 0) holds quads

    // The tree loses its billboard: the patch empties and its range goes back.
    tree->ClearEnumFlags(ZEK::efHasBillboard);
    // A one-unit box at (kPatch, 0) marks only patch (1, 0).
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(kPatch, 0, kPatch + 1, 1), kPatch);
    QV::BillboardObjectRenderer::Update();
    EXPECT_EQ(QV::BillboardObjectRenderer::GetPatch(1, 0).count, 0u);
    // With that patch empty, no visible entry leads to a draw.
    EXPECT_EQ(QV::BillboardObjectRenderer::DrawPatches(scene, kPatch), 0);
    // A box reaching past the grid touches only the patches that exist.
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(-kPatch, -kPatch, 400000, 400000),
                                               kPatch);
    // No expectation follows; the box only has to be clipped to the grid for Update to run
    // through.
    QV::BillboardObjectRenderer::Update();
}

class BillboardDeviceTest : public qvDeviceFixture::Fixture
{
};

TEST_F(BillboardDeviceTest, UpdateUploadsTheQuadsAndTheIndexPattern)
{
    ASSERT_TRUE(Open());
    World w;
    QV::BillboardObjectRenderer::SetupPatches(1000, 1000);
    for (int i = 0; i < 3; ++i)
        w.Place(w.drawn, YOK::Point(100 + 1000 * i, 100, 0));
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(0, 0, kPatch, kPatch), kPatch);
    QV::BillboardObjectRenderer::Update();
    QV::VertexBuffer* vb = QV::BillboardObjectRenderer::GetVertexBuffer();
    QV::IndexBuffer* ib = QV::BillboardObjectRenderer::GetIndexBuffer();
    // The vertex buffer is sized to the full capacity, at 24 bytes per vertex.
    ASSERT_EQ(vb->GetCount(), QV::BillboardObjectRenderer::GetCapacity());
    EXPECT_EQ(vb->GetStride(), 24u);
    // The index pattern covers the patch's 3 quads: 3 × 6 = 18.
    ASSERT_EQ(ib->GetCount(), 18u);
    const auto* idx = static_cast<const uint16_t*>(ib->Lock(0, 18, QV::LockNoOverwrite));
    ASSERT_NE(idx, nullptr);
    // Quad 2 starts at vertex 8, so idx[12] = 8 and idx[16] = 8 + 3 = 11.
    EXPECT_EQ(idx[12], 8);
    EXPECT_EQ(idx[16], 11);
    ib->Unlock();

    // Later changes go up as ranges into the same buffer.
    w.Place(w.drawn, YOK::Point(5000, 5000, 0));
    // A fourth tree in the same patch is rebuilt by marking the patch again.
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(0, 0, kPatch, kPatch), kPatch);
    QV::BillboardObjectRenderer::Update();
    // Update uploads every pending range before returning, so none is left over.
    EXPECT_EQ(QV::BillboardObjectRenderer::GetPendingRanges(), 0u);
    const QV::BillboardObjectRenderer::PatchEntry e = QV::BillboardObjectRenderer::GetPatch(0, 0);
    ASSERT_EQ(e.count, 4u);
    const auto* gpu = static_cast<const uint8_t*>(vb->Lock(e.start, e.count * 4, QV::LockNoOverwrite));
    ASSERT_NE(gpu, nullptr);
    // The GPU copy of the patch's 4 quads (16 vertices of 24 bytes) must match the CPU array byte
    // for byte.
    EXPECT_EQ(std::memcmp(gpu, QV::BillboardObjectRenderer::GetCpuVertices() + e.start, e.count * 4 * 24), 0);
    vb->Unlock();
    // The index pattern grows to 4 quads × 6 = 24.
    EXPECT_EQ(QV::BillboardObjectRenderer::GetIndexBuffer()->GetCount(), 24u);
}

// The whole path on the device: the index file read at Init, the built-in bbobject effect, one indexed draw per
// billboard patch with quads.
class BillboardDrawTest : public qvDeviceFixture::ShaderFixture
{
  protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        // Only the bbobject effect is compiled. The index file, which maps Tree to slot 5, is read
        // later by Init.
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/bbobject.fx"}));
        files->AddFile("textures/billboards.ini", "[BillboardMap]\r\nTree=5\r\n\r\n");
        QV::Shader::SetShaderEnvironment(&env);
    }
    void TearDown() override
    {
        QV::BillboardObjectRenderer::Shutdown();
        // Resets the read flag so that the next test's Init reads the file again.
        QV::BillboardObjectRenderer::ResetIndexRead();
        QV::Shader::SetShaderEnvironment(nullptr);
        ShaderFixture::TearDown();
    }

    QV::ShaderEnv env;
};

TEST_F(BillboardDrawTest, EachPatchWithQuadsIsOneIndexedDrawInEveryPass)
{
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> on(QV::RenderConfig::ObjectBillboards, 1);
    // Resetting before Init makes sure the index file written in SetUp is read in this test.
    QV::BillboardObjectRenderer::ResetIndexRead();
    QV::BillboardObjectRenderer::Init();
    EXPECT_TRUE(QV::BillboardObjectRenderer::IsIndexRead());
    World w;
    QV::BillboardObjectRenderer::SetupPatches(1000, 1000);
    w.Place(w.drawn, YOK::Point(100, 100, 0));
    w.Place(w.drawn, YOK::Point(200, 100, 0));
    w.Place(w.drawn, YOK::Point(kPatch + 100, 100, 0));
    QV::BillboardObjectRenderer::InvalidateBox(*w.realm->GetMap(), World::Area(0, 0, 2 * kPatch, kPatch), kPatch);
    QV::BillboardObjectRenderer::Update();

    QV::TSceneDescr scene;
    QV::VisPatch patch;
    // One visible entry of 8 terrain patches at the origin covers billboard columns 0 and 1 of row
    // 0, and both of those hold quads.
    patch.size = 8;
    patch.flag = 1;
    scene.visPatches = {patch};
    struct Case
    {
        bool shadow;
        int twoPass;
        uint32_t draws;
    };
    // A single pass gives 2 draws, one per filled patch, and two-pass doubles that. A shadow scene
    // draws once per patch even when two-pass is set.
    const Case cases[] = {{false, 0, 2}, {false, 1, 4}, {true, 1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.draws);
        qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> twoPass(QV::BillboardObjectRenderer::Enable2PassBillboards,
                                                             c.twoPass);
        scene.isShadow = c.shadow;
        const uint32_t calls = QV::RenderDevice::GetSceneDrawCalls();
        const uint32_t triangles = QV::RenderDevice::GetScenePrimitives();
        D3D()->BeginScene();
        QV::BillboardObjectRenderer::Draw(scene);
        D3D()->EndScene();
        EXPECT_EQ(QV::RenderDevice::GetSceneDrawCalls() - calls, c.draws);
        // Two quads in patch (0, 0), one in patch (1, 0), per pass.
        EXPECT_EQ(QV::RenderDevice::GetScenePrimitives() - triangles, c.draws * 3);
    }
    // Off, nothing is drawn.
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> off(QV::RenderConfig::ObjectBillboards, 0);
    const uint32_t calls = QV::RenderDevice::GetSceneDrawCalls();
    QV::BillboardObjectRenderer::Draw(scene);
    EXPECT_EQ(QV::RenderDevice::GetSceneDrawCalls(), calls);
}

} // namespace qvBillboardObjectRendererTests
