// Shadow-map fitting geometry: cage clipping, point sets, the point reduction, the trapezoid and its transform.
#include "reCamera.h"
#include "reMathUtil.h"
#include "reShadowFrustum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reShadowFrustumTests
{

// Every cage test starts from this unit cube, so corners sit at 0 or 1 on each axis and the plane
// offsets below read directly as coordinates.
QV::AABB UnitBox()
{
    return {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
}

// These tests show ClipCageByPlane keeping the side where a·x + b·y + c·z + d is not negative.
// Each cut edge adds one new vertex and no old vertex is removed, and the call returns false once
// no edge is left. Here the inside corners (1,1,0) and (1,1,1) own three edges each: their shared
// vertical edge stays whole and the four others are cut, so 12 edges become 5 and 8 vertices
// become 12.
TEST(ShadowCage, ClipByDiagonalPlaneCutsEdgesAndAddsOneVertexPerCut)
{
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, UnitBox());
    ASSERT_EQ(cage.numEdges, 12u);
    // x + y = 1.5 keeps the corners 2 and 6 only: their four face edges are cut, the vertical edge stays.
    D3DXPLANE plane{1.0f, 1.0f, 0.0f, -1.5f};
    // Normalising divides by √2, giving a unit normal, so the plane value is a true distance, as
    // with the unit-normal planes in the other tests.
    D3DXPlaneNormalize(&plane, &plane);
    EXPECT_TRUE(QV::ClipCageByPlane(cage, plane));
    EXPECT_EQ(cage.numVertices, 12u);
    ASSERT_EQ(cage.numEdges, 5u);
    for (uint32_t e = 0; e < cage.numEdges; ++e)
        EXPECT_TRUE(cage.edges[e][0] == 2 || cage.edges[e][0] == 6) << e;

    // Through corners 1, 3, 5 and 7: edges from the outside corners to the plane go, nothing is cut.
    QV::MakeCageFromAABB(cage, UnitBox());
    // x + y = 1 passes through the four corners with one of x, y at 1 and the other at 0. The two
    // corners at x = y = 0 are outside, and dropping their five edges (three each, one shared)
    // leaves 7. No vertex is added, since every other edge ends on the plane.
    plane = {1.0f, 1.0f, 0.0f, -1.0f};
    D3DXPlaneNormalize(&plane, &plane);
    EXPECT_TRUE(QV::ClipCageByPlane(cage, plane));
    EXPECT_EQ(cage.numVertices, 8u);
    EXPECT_EQ(cage.numEdges, 7u);
}

TEST(ShadowCage, ClipThroughMiddleCutsFourEdges)
{
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, UnitBox());
    // The plane value is 0.5 − z. The bottom face's four edges stay and the four vertical edges
    // are cut at z = 0.5, giving 8 edges and 8 + 4 = 12 vertices.
    EXPECT_TRUE(QV::ClipCageByPlane(cage, {0.0f, 0.0f, -1.0f, 0.5f})); // keeps z < 0.5
    EXPECT_EQ(cage.numVertices, 12u);
    EXPECT_EQ(cage.numEdges, 8u);
    for (uint32_t e = 0; e < cage.numEdges; ++e)
        for (uint32_t end : cage.edges[e])
            EXPECT_LE(cage.vertices[end].z, 0.5f + 1e-6f);
    // A cut edge keeps its inside end first.
    EXPECT_EQ(cage.edges[4][0], 0u);
    // Original corners have z of 0 or 1, so an end at exactly 0.5 shows edge 4 was cut: its first
    // end is the kept corner 0 and its second the new vertex.
    EXPECT_FLOAT_EQ(cage.vertices[cage.edges[4][1]].z, 0.5f);
}

TEST(ShadowCage, ClipWithBoxOutsideLeavesNothing)
{
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, UnitBox());
    // The plane value x − 5 is negative at every corner of the unit cube, so every edge goes and
    // the call reports the empty cage with false.
    EXPECT_FALSE(QV::ClipCageByPlane(cage, {1.0f, 0.0f, 0.0f, -5.0f}));
    EXPECT_EQ(cage.numEdges, 0u);
}

TEST(ShadowCage, VertexJustOutsideCountsAsOnPlane)
{
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, UnitBox());
    // The face x = 1 lies 0.005 outside x <= 0.995: on the plane, so its edges survive uncut.
    EXPECT_TRUE(QV::ClipCageByPlane(cage, {-1.0f, 0.0f, 0.0f, 0.995f}));
    EXPECT_EQ(cage.numEdges, 12u);
    EXPECT_EQ(cage.numVertices, 8u);
}

TEST(ShadowCage, FlatBoxHasFourEdgesAndRaisedTopPlane)
{
    // The box is only 0.005 thick in z, so the cage is built as the four edges of a single
    // rectangle instead of twelve.
    const QV::AABB flat{{0, 0, 2}, {4, 4, 2.005f}};
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, flat);
    EXPECT_EQ(cage.numEdges, 4u);
    QV::Frustum f;
    QV::MakeFrustumFromAABB(f, flat);
    ASSERT_EQ(f.GetNumPlanes(), 6u);
    // Plane 5 has d = 2.505, the box top of 2.005 plus 0.5; the other five planes are not checked
    // here.
    EXPECT_FLOAT_EQ(f.GetPlane(5).d, 2.505f);
}

TEST(ShadowCage, AddPointsNeedsRoomForAFullCage)
{
    QV::TCage cage;
    QV::MakeCageFromAABB(cage, UnitBox());
    // A capacity of 43 is refused and 44 accepted, though the cube adds only its 8 corners, so the
    // room checked is more than the points actually added.
    QV::ShadowPoints<D3DXVECTOR3> small(43);
    QV::AddCagePoints(cage, small);
    EXPECT_EQ(small.GetCount(), 0u);
    QV::ShadowPoints<D3DXVECTOR3> big(44);
    QV::AddCagePoints(cage, big);
    EXPECT_EQ(big.GetCount(), 8u);

    QV::ShadowPoints<D3DXVECTOR3> pts(6);
    const D3DXMATRIX id = QV::IdentityMatrix();
    // Without the flag all eight box corners must fit and six slots are too few; with it only the
    // four top corners, at z = 1, are added and they fit.
    QV::AddOBBPoints(UnitBox(), id, pts, false); // needs 8
    EXPECT_EQ(pts.GetCount(), 0u);
    QV::AddOBBPoints(UnitBox(), id, pts, true);
    ASSERT_EQ(pts.GetCount(), 4u);
    EXPECT_EQ(pts[0].z, 1.0f);
}

TEST(ShadowPointsReduce, SquareCentreDroppedAndClusterKept)
{
    // OptimizePoints drops the centre (1,1), which lies strictly inside the square, and keeps the
    // others in their original order, so index 3 is still (0,2).
    QV::ShadowPoints<D3DXVECTOR2> pts(8);
    for (auto p : {D3DXVECTOR2(0, 0), D3DXVECTOR2(2, 0), D3DXVECTOR2(2, 2), D3DXVECTOR2(0, 2), D3DXVECTOR2(1, 1)})
        pts.Add(p);
    QV::OptimizePoints(pts);
    ASSERT_EQ(pts.GetCount(), 4u);
    EXPECT_EQ(pts[3].x, 0.0f);
    EXPECT_EQ(pts[3].y, 2.0f);

    // A point on an edge of the octagon stays; so do all points of a cluster (fewer than three lines).
    QV::ShadowPoints<D3DXVECTOR2> edge(8);
    for (auto p : {D3DXVECTOR2(0, 0), D3DXVECTOR2(2, 0), D3DXVECTOR2(2, 2), D3DXVECTOR2(0, 2), D3DXVECTOR2(1, 0)})
        edge.Add(p);
    QV::OptimizePoints(edge);
    EXPECT_EQ(edge.GetCount(), 5u);
    QV::ShadowPoints<D3DXVECTOR2> cluster(8);
    for (int i = 0; i < 6; ++i)
        cluster.Add({0.1f * float(i % 2), 0.1f * float(i / 3)});
    QV::OptimizePoints(cluster);
    EXPECT_EQ(cluster.GetCount(), 6u);
}

TEST(ShadowQuad, TransformMapsSquareOntoClipSquare)
{
    // The 2×2 square maps corner by corner, in the given order, onto the clip square from (−1,−1)
    // round to (−1,1).
    const D3DXVECTOR3 quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    D3DXMATRIX t;
    QV::FindQuadTransform(quad, t);
    const float expect[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        D3DXVECTOR4 out;
        const D3DXVECTOR4 in{quad[i].x, quad[i].y, 5.0f, 1.0f};
        D3DXVec4Transform(&out, &in, &t);
        EXPECT_NEAR(out.x / out.w, expect[i][0], 1e-5) << i;
        EXPECT_NEAR(out.y / out.w, expect[i][1], 1e-5) << i;
        // z is checked on out.z itself, before any divide by w, so the transform leaves the input
        // depth of 5 in place.
        EXPECT_FLOAT_EQ(out.z, 5.0f);
    }
}

TEST(ShadowQuad, TransformOfTrapezoidIsProjective)
{
    // Narrow near edge, wide far edge, starting at another corner than the lower-left.
    const D3DXVECTOR3 quad[4] = {{4, 10, 0}, {-4, 10, 0}, {-1, 0, 0}, {1, 0, 0}};
    D3DXMATRIX t;
    QV::FindQuadTransform(quad, t);
    for (const D3DXVECTOR3& c : quad)
    {
        D3DXVECTOR4 out;
        const D3DXVECTOR4 in{c.x, c.y, 0.0f, 1.0f};
        D3DXVec4Transform(&out, &in, &t);
        ASSERT_GT(out.w, 0.0f);
        EXPECT_NEAR(std::fabs(out.x / out.w), 1.0f, 1e-4);
        EXPECT_NEAR(std::fabs(out.y / out.w), 1.0f, 1e-4);
    }
}

TEST(ShadowQuad, SearchFallsBackBelowFourPointsAndEnclosesTheCloud)
{
    QV::Camera ground;
    QV::Camera cam;
    D3DXMATRIX view = QV::IdentityMatrix();
    QV::ShadowPoints<D3DXVECTOR2> pts(16);
    // With only three points no fit is made, and quad is filled with corners built from the 100.0f
    // argument instead.
    for (auto p : {D3DXVECTOR2(0, 5), D3DXVECTOR2(3, 8), D3DXVECTOR2(-3, 8)})
        pts.Add(p);
    D3DXVECTOR3 quad[4];
    QV::FindQuadSilhouetteFromPoints(pts, ground, view, 100.0f, cam, quad);
    EXPECT_EQ(quad[1].x, 100.0f);
    EXPECT_EQ(quad[2].y, 100.0f);
    EXPECT_EQ(quad[3].x, 0.0f);

    // A camera above the ground looking along +y over a wedge of points.
    cam.m_Frame.LookAt({0, 0, 10}, {0, 20, 0}, {0, 0, 1}, false);
    ground.m_Frame.LookAt({0, 0, 0}, {0, 20, 0}, {0, 0, 1}, false);
    pts.Add({0, 30});
    pts.Add({10, 30});
    pts.Add({-10, 30});
    QV::FindQuadSilhouetteFromPoints(pts, ground, view, 100.0f, cam, quad);
    EXPECT_NE(quad[1].x, 100.0f);
    D3DXMATRIX t;
    QV::FindQuadTransform(quad, t);
    for (uint32_t i = 0; i < pts.GetCount(); ++i)
    {
        D3DXVECTOR4 out;
        const D3DXVECTOR4 in{pts[i].x, pts[i].y, 0.0f, 1.0f};
        D3DXVec4Transform(&out, &in, &t);
        ASSERT_GT(out.w, 0.0f) << i;
        EXPECT_LE(std::fabs(out.x / out.w), 1.001f) << i;
        EXPECT_LE(std::fabs(out.y / out.w), 1.001f) << i;
    }
}

TEST(ShadowFrustum, EighteenPlanesEncloseThePointsInWorldSpace)
{
    D3DXMATRIX view;
    const D3DXVECTOR3 eye{0, 0, 50}, at{10, 5, 0}, up{0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXVECTOR3 world[4] = {{10, 5, 0}, {12, 5, 1}, {10, 8, 0}, {8, 3, 2}};
    QV::ShadowPoints<D3DXVECTOR3> p3(8);
    for (const auto& w : world)
        p3.Add(w);
    QV::ShadowPoints<D3DXVECTOR2> p2(8);
    float zmin = 0, zmax = 0;
    // TransformPointsToCameraSpace takes the world points through view to 2D and returns their
    // depth range in zmin and zmax.
    QV::TransformPointsToCameraSpace(p3, p2, view, zmin, zmax);
    ASSERT_EQ(p2.GetCount(), 4u);
    QV::Frustum f;
    // The near depth is moved 300 units toward the eye, and the 18 planes come back in world
    // space. Each point must give every plane a value of at least −0.001, the same inside side as
    // the cage clip.
    QV::ComputeShadowFrustum(p2.Data(), int(p2.GetCount()), zmin - 300.0f, zmax, view, f);
    ASSERT_EQ(f.GetNumPlanes(), 18u);
    for (const auto& w : world)
        for (size_t i = 0; i < 18; ++i)
        {
            const D3DXPLANE& pl = f.GetPlane(i);
            EXPECT_GE(pl.a * w.x + pl.b * w.y + pl.c * w.z + pl.d, -1e-3f) << i;
        }
    // A point far to the side is outside some plane.
    const D3DXVECTOR3 away{40, 5, 0};
    bool outside = false;
    for (size_t i = 0; i < 18; ++i)
    {
        const D3DXPLANE& pl = f.GetPlane(i);
        outside |= pl.a * away.x + pl.b * away.y + pl.c * away.z + pl.d < 0.0f;
    }
    EXPECT_TRUE(outside);
}

} // namespace reShadowFrustumTests
