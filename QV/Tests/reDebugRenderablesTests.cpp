// Debug renderables: the registry, the delayed renderer's frames and batches, the five debug lists.
#include "qvGrFixture.h"

#include "reDbgLists.h"
#include "reDebugRenderables.h"
#include "reRenderDevice.h"

#include <algorithm>
#include <thread>

namespace reDebugRenderablesTests
{

// Draws are checked through the fixture's recorded device.draws. Lines, vectors and delayed shapes
// live in process-wide lists, so each test has to start and end with them empty.
class DebugRenderables : public qvGrFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        renderDevice = std::make_unique<QV::RenderDevice>(); // this thread is the render thread
        // Shapes queued from other threads show one frame later, and lines wait for the next
        // clear. Two advances and two clears are needed to empty both stages.
        QV::RenderDelayedAdvanceFrame();
        QV::RenderDelayedAdvanceFrame();
        DbgClearVectors();
        DbgClearVectors();
        device.draws.clear();
    }
    void TearDown() override
    {
        // The lists are process-wide: leave them empty for the engine's frames in later tests.
        DbgClearVectors();
        DbgClearVectors();
        QV::RenderDelayedAdvanceFrame();
        QV::RenderDelayedAdvanceFrame();
        QV::SetDbgGroundHeight(nullptr);
        renderDevice.reset();
        Fixture::TearDown();
    }
    // Returns each recorded draw's vertex count in draw order, then clears the record so the next
    // check sees only new draws.
    std::vector<size_t> DrawSizes()
    {
        std::vector<size_t> sizes;
        for (const auto& d : device.draws)
            sizes.push_back(d.Vertices());
        device.draws.clear();
        return sizes;
    }

    // Held here so TearDown can destroy it before the base fixture tears down the device it
    // records.
    std::unique_ptr<QV::RenderDevice> renderDevice;
};

TEST_F(DebugRenderables, EqualBoxesBatchBelow2048Vertices)
{
    const QV::AABB box{{0, 0, 0}, {1, 1, 1}};
    // A box is 24 vertices. Boxes are added to a batch while it holds fewer than 2048 vertices, so
    // a batch closes at 86 boxes (85 · 24 = 2040 is still below). 300 = 3 · 86 + 42.
    for (int i = 0; i < 300; ++i)
        QV::RenderDelayedAABB(&box, 0xFF00FF00, true, false);
    QV::DelayedRenderer::GetPtr()->Render();
    EXPECT_EQ(DrawSizes(), (std::vector<size_t>{86 * 24, 86 * 24, 86 * 24, 42 * 24}));

    // Alternating kinds: one draw per node.
    QV::RenderDelayedAdvanceFrame();
    for (int i = 0; i < 3; ++i)
    {
        QV::RenderDelayedAABB(&box, 0xFF00FF00, true, false);
        QV::RenderDelayedSphere({{0, 0, 0}, 1.0f}, 0xFFFF0000);
    }
    QV::DelayedRenderer::GetPtr()->Render();
    // A sphere is 384 vertices; a box followed by a sphere cannot share a batch, so six shapes
    // make six draws.
    EXPECT_EQ(DrawSizes(), (std::vector<size_t>{24, 384, 24, 384, 24, 384}));
}

TEST_F(DebugRenderables, OtherThreadsShowOneFrameLater)
{
    QV::RenderDelayedSphere({{1, 2, 3}, 1.0f}, 0xFF0000FF); // render thread: this frame
    // Queued from another thread, so it waits for the next advance. This frame's render draws only
    // the render-thread sphere.
    std::thread([] { QV::RenderDelayedSphere({{4, 5, 6}, 1.0f}, 0xFFFF00FF); }).join();
    QV::DelayedRenderer::GetPtr()->Render();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].Colour(0), 0xFF0000FFu);
    device.draws.clear();

    QV::RenderDelayedAdvanceFrame();
    QV::DelayedRenderer::GetPtr()->Render();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].Colour(0), 0xFFFF00FFu);
    device.draws.clear();

    QV::RenderDelayedAdvanceFrame();
    QV::DelayedRenderer::GetPtr()->Render();
    // A delayed shape is drawn in one frame only; after the next advance nothing is left.
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DebugRenderables, RegistryDrawsTheListsQuadsFirst)
{
    const auto list = QV::GetDebugRenderables();
    ASSERT_FALSE(list.empty());
    // Only the quad list's place is fixed; the other renderables need only be present somewhere in
    // the registry.
    EXPECT_EQ(list.front(), QV::DbgQuadsRenderable::s_ptr);
    for (QV::IDebugRenderable* r :
         std::initializer_list<QV::IDebugRenderable*>{QV::DbgLinesRenderable::s_ptr, QV::DbgVectorsRenderable::s_ptr,
                                                      QV::DbgSplineVectorsRenderable::s_ptr,
                                                      QV::DbgTerrainRectRenderable::s_ptr,
                                                      QV::DelayedRenderer::GetPtr()})
        EXPECT_NE(std::find(list.begin(), list.end(), r), list.end());
}

TEST_F(DebugRenderables, LinesShowFromTheNextRefreshAtGroundHeight)
{
    QV::SetDbgGroundHeight([](int x, int) { return x * 2; });
    // The line's start has no height, so the ground function supplies it: x = 100 gives 200. Drawn
    // coordinates are world units divided by 100.
    DbgAddLine(YOK::Point(100, 200), YOK::Point(0, 300, 0), 0xFF123456, 0);
    DbgAddVector(YOK::Point(100, 200, 50), YOK::Point(100, 0, 0), 0xFF654321);
    QV::RenderDebugRenderables();
    // The vector shows at once; the line waits for the refresh.
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].Colour(0), 0xFF654321u);
    device.draws.clear();

    // This clear brings the line into view and drops the vector, which had already been drawn
    // once.
    DbgClearVectors();
    QV::RenderDebugRenderables();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].Colour(0), 0xFF123456u);
    EXPECT_EQ(device.draws[0].Position(0), D3DXVECTOR3(1.0f, 2.0f, 2.0f)); // ground at x·2 = 200 units
    EXPECT_EQ(device.draws[0].Position(1), D3DXVECTOR3(1.0f, 5.0f, 2.0f)); // its vector is not adjusted
    device.draws.clear();

    // A second clear drops the line as well, so the next render draws nothing.
    DbgClearVectors();
    QV::RenderDebugRenderables();
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DebugRenderables, QuadsTakeTheFirstCornersHeightAndDrawStenciled)
{
    // Every corner without a height gets 700. Only the first corner sets the quad's height: 700 →
    // 7.0 for the first quad despite its 5 and 9, and 300 → 3.0 for the second. Each quad is six
    // vertices.
    QV::SetDbgGroundHeight([](int, int) { return 700; });
    DbgAddQuad(YOK::Point(0, 0), YOK::Point(100, 0, 5), YOK::Point(100, 100, 9), YOK::Point(0, 100), 0xFF0000FF);
    DbgAddQuad(YOK::Point(0, 0, 300), YOK::Point(100, 0), YOK::Point(100, 100), YOK::Point(0, 100), 0xFF00FF00);
    DbgClearVectors();
    QV::RenderDebugRenderables();
    ASSERT_EQ(device.draws.size(), 1u); // two quads, one batch
    const auto& d = device.draws[0];
    ASSERT_EQ(d.Vertices(), 12u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(d.Position(i).z, 7.0f);
    for (size_t i = 6; i < 12; ++i)
        EXPECT_FLOAT_EQ(d.Position(i).z, 3.0f);
    EXPECT_GE(Count("RS 52 00000001"), 1); // stencil on for the draw
}

TEST_F(DebugRenderables, SplineOf800UnitsSamplesEvery1024)
{
    // The arrow draw starts where the four-vertex strip ends and reaches the last control point:
    // 800 units drawn as 8.0.
    const YOK::Point ctrl[4] = {{0, 0, 0}, {300, 0, 0}, {500, 0, 0}, {800, 0, 0}};
    DbgAddSplineVector(ctrl, 0xFFFFFFFF);
    QV::RenderDebugRenderables();
    ASSERT_EQ(device.draws.size(), 2u);
    const auto& strip = device.draws[0];
    ASSERT_EQ(strip.type, D3DPT_LINESTRIP);
    ASSERT_EQ(strip.Vertices(), 4u);
    const auto& arrow = device.draws[1];
    EXPECT_EQ(arrow.Position(0), strip.Position(3));
    EXPECT_FLOAT_EQ(arrow.Position(1).x, 8.0f);

    // Far from the origin, where t·c3 leaves 32 bits.
    device.draws.clear();
    DbgClearVectors();
    // The arrow must still end at the last control point: 2,000,000 / 100 = 20000.
    const YOK::Point far[4] = {{0, 0, 0}, {2000000, 0, 0}, {2000000, 2000000, 0}, {0, 2000000, 0}};
    DbgAddSplineVector(far, 0xFFFFFFFF);
    QV::RenderDebugRenderables();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_FLOAT_EQ(device.draws[1].Position(1).y, 20000.0f);
}

TEST_F(DebugRenderables, TerrainRectTakesTheHighestCorner)
{
    // The corner heights are 0, 100, 300 and 400. The box's own z of 5 is ignored and all eight
    // outline vertices take 400 → 4.0.
    QV::SetDbgGroundHeight([](int x, int y) { return x + y; });
    DbgAddTerrainRect(YOK::Box(YOK::Point(0, 0, 5), YOK::Point(100, 300, 5)), 0xFF00FF00);
    QV::RenderDebugRenderables();
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].Vertices(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(device.draws[0].Position(i).z, 4.0f);
}

} // namespace reDebugRenderablesTests
