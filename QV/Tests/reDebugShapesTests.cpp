// Debug shapes: primitive kinds and vertex counts, batching by flags, arrow heads and bands.
#include "qvGrFixture.h"

#include "reDebugShapes.h"
#include "reMathUtil.h"

#include <cmath>
#include <functional>

namespace reDebugShapesTests
{

class DebugShapes : public qvGrFixture::Fixture
{
};

TEST_F(DebugShapes, EachShapeIsOneDrawOfItsVertices)
{
    const D3DXMATRIX id = QV::IdentityMatrix();
    const QV::AABB box{{0, 0, 0}, {1, 2, 3}};
    const D3DVECTOR centre{1, 2, 3};
    struct Case
    {
        const char* name;
        std::function<void()> draw;
        D3DPRIMITIVETYPE type;
        size_t vertices;
    } cases[] = {
        {"matrix", [&] { QV::RenderMatrix(&id, 2.0f, 0); }, D3DPT_LINELIST, 6},
        {"aabb", [&] { QV::RenderAABB(&box, 0xFF112233, 0); }, D3DPT_LINELIST, 24},
        {"obb", [&] { QV::RenderOBB(box.min, box.max, id, 0xFF112233, 0); }, D3DPT_LINELIST, 24},
        {"sphere", [&] { QV::RenderBSphere({{1, 2, 3}, 0.0f}, 0xFF112233, 0); }, D3DPT_LINELIST, 384},
        {"circle", [&] { QV::RenderCircle(&centre, 2.0f, 0xFF112233, 0); }, D3DPT_LINESTRIP, 13},
        {"cross", [&] { QV::RenderCross({0, 0, 0}, 1.0f, 0xFF112233, 0); }, D3DPT_LINELIST, 6},
        {"quad", [&] { QV::RenderQuad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0xFF112233, 0); },
         D3DPT_TRIANGLELIST, 6},
        {"arrow", [&] { QV::RenderVector({0, 0, 0}, {1, 0, 0}, 0xFF112233, 0, 0); }, D3DPT_LINELIST, 10},
        {"band", [&] { QV::RenderVector({0, 0, 0}, {0, 0, 5}, 0xFF112233, 0, 20); }, D3DPT_TRIANGLELIST, 6},
        {"cylinder", [&] { QV::RenderAreaCylinder({0, 0, 0}, 1.0f, 2.0f, 0xFF112233, &id); }, D3DPT_LINELIST, 60},
    };
    for (const Case& c : cases)
    {
        device.draws.clear();
        c.draw();
        ASSERT_EQ(device.draws.size(), 1u) << c.name;
        EXPECT_EQ(device.draws[0].type, c.type) << c.name;
        EXPECT_EQ(device.draws[0].Vertices(), c.vertices) << c.name;
        EXPECT_EQ(device.draws[0].stride, 16u) << c.name;
    }
    // The sphere of radius 0 collapses onto its centre; the matrix axes carry their own colours.
    device.draws.clear();
    QV::RenderBSphere({{1, 2, 3}, 0.0f}, 0xFF112233, 0);
    for (size_t i = 0; i < 384; ++i)
        ASSERT_EQ(device.draws[0].Position(i), D3DXVECTOR3(1, 2, 3));
    device.draws.clear();
    QV::RenderMatrix(&id, 2.0f, 0);
    EXPECT_EQ(device.draws[0].Colour(0), 0xFFFF0000u);
    EXPECT_EQ(device.draws[0].Position(5), D3DXVECTOR3(0, 0, 2));
    EXPECT_EQ(device.draws[0].Colour(5), 0xFF0000FFu);
}

TEST_F(DebugShapes, FlagsBatchShapesIntoOneDraw)
{
    const QV::AABB box{{0, 0, 0}, {1, 1, 1}};
    QV::RenderAABB(&box, 0xFF000001, 2);
    QV::RenderAABB(&box, 0xFF000002, 3);
    QV::RenderAABB(&box, 0xFF000003, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].Vertices(), 72u);
    EXPECT_EQ(device.draws[0].Colour(71), 0xFF000003u);
}

TEST_F(DebugShapes, ArrowHeadsScaleWithLengthAndBandsMayCollapse)
{
    struct Case
    {
        float length, head;
    } cases[] = {{10.0f, 0.3f}, {1.0f, 0.05f}, {4.0f, 0.2f}};
    for (const Case& c : cases)
    {
        device.draws.clear();
        QV::RenderVector({1, 1, 1}, {c.length, 0, 0}, 0xFFFFFFFF, 0, 0);
        const auto& d = device.draws.at(0);
        const D3DXVECTOR3 end = d.Position(1);
        EXPECT_EQ(end, D3DXVECTOR3(1 + c.length, 1, 1));
        for (size_t barb = 3; barb < 10; barb += 2)
        {
            const D3DXVECTOR3 off = d.Position(barb) - end;
            // Each barb is h·(±p − 2u) with unit p ⟂ u: length h·√5.
            EXPECT_NEAR(std::sqrt(QV::Dot(off, off)), c.head * std::sqrt(5.0f), 1e-5f) << c.length;
        }
    }
    // A zero vector: barbs collapse onto the end point.
    device.draws.clear();
    QV::RenderVector({1, 2, 3}, {0, 0, 0}, 0xFFFFFFFF, 0, 0);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(device.draws.at(0).Position(i), D3DXVECTOR3(1, 2, 3));
    // A band along z has no side normal: degenerate triangles on the line.
    device.draws.clear();
    QV::RenderVector({0, 0, 0}, {0, 0, 5}, 0xFFFFFFFF, 0, 20);
    EXPECT_EQ(device.draws.at(0).Position(1), D3DXVECTOR3(0, 0, 0));
    // A band along x lies width/10 to the side: (v.y, -v.x) points to -y, the band to +y.
    device.draws.clear();
    QV::RenderVector({0, 0, 0}, {5, 0, 0}, 0xFFFFFFFF, 0, 20);
    EXPECT_EQ(device.draws.at(0).Position(1), D3DXVECTOR3(0, 2, 0));
}

} // namespace reDebugShapesTests
