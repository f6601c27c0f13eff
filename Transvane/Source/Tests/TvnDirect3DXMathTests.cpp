/*
 * Checks the D3DX9 math helpers against hand-worked results: vector interpolation, normalisation
 * and transforms; matrix inversion, including singular, aliased and in-place cases; camera and
 * projection builders with a project and unproject round trip; and quaternion and plane helpers.
 * Ident and ExpectMatrixNear are the shared helpers, and the tests share no other state.
 */
#include <d3dx9math.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace TvnDirect3DXMathTests
{

// Scaling by 1 on each axis yields the identity.
D3DXMATRIX Ident()
{
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 1, 1, 1);
    return m;
}

// Reports the row and column of any failing element; eps 0 demands exact equality.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

} // namespace TvnDirect3DXMathTests

using namespace TvnDirect3DXMathTests;

TEST(TvnD3DXMath, VectorDeviationsAndNormalise)
{
    D3DXVECTOR3 out(7, 8, 9);
    const D3DXVECTOR3 a(1, 2, 3);
    EXPECT_EQ(D3DXVec3CatmullRom(&out, &a, &a, &a, &a, 0.5f), nullptr);
    EXPECT_EQ(out, D3DXVECTOR3(7, 8, 9));

    D3DXMATRIX m = Ident();
    m._14 = 0, m._24 = 0, m._34 = 1, m._44 = 0; // fourth column (0, 0, 1, 0)
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, &a, &m);
    EXPECT_EQ(t.w, 1.0f);
    EXPECT_EQ(t.x, 1.0f);

    const D3DXVECTOR3 zero(0, 0, 0);
    // A zero vector has length 0, and the division leaves NaN components.
    D3DXVec3Normalize(&out, &zero);
    EXPECT_TRUE(std::isnan(out.x));
    D3DXVECTOR2 z2(0, 0);
    D3DXVec2Normalize(&z2, &z2);
    EXPECT_TRUE(std::isnan(z2.y));
    EXPECT_EQ(D3DXVec3Normalize(nullptr, &a), nullptr);
    const D3DXVECTOR3 v(3, 0, 4);
    // (3, 0, 4) has length 5, giving (0.6, 0, 0.8).
    D3DXVec3Normalize(&out, &v);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    D3DXMATRIX tr;
    D3DXMatrixTranslation(&tr, 10, 20, 30);
    // w stays 1 under a pure translation, so the divide changes nothing and (1, 2, 3) moves by
    // (10, 20, 30).
    D3DXVec3TransformCoord(&out, &a, &tr);
    EXPECT_EQ(out, D3DXVECTOR3(11, 22, 33));

    const D3DXVECTOR3 v2(5, 5, 5), t0(0, 0, 0);
    // With both tangents zero, s = 1 lands exactly on the second point.
    D3DXVec3Hermite(&out, &a, &t0, &v2, &t0, 1.0f);
    EXPECT_EQ(out, v2);
}

TEST(TvnD3DXMath, Inverse)
{
    D3DXMATRIX zero{};
    D3DXMATRIX out = Ident();
    out._12 = 42;
    float det = 5;
    // A singular input returns null, writes 0 to det and leaves out as it was.
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &zero), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out._12, 42.0f);

    const D3DXMATRIX id = Ident();
    ASSERT_EQ(D3DXMatrixInverse(&out, &det, &id), &out);
    EXPECT_EQ(det, 1.0f);
    ExpectMatrixNear(out, id, 0);

    D3DXMATRIX a, b, c;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&a, &axis, 0.7f);
    D3DXMatrixTranslation(&b, 3, -4, 5);
    D3DXMatrixMultiply(&a, &a, &b); // out may be the first input
    ASSERT_NE(D3DXMatrixInverse(&c, nullptr, &a), nullptr);
    D3DXMatrixMultiply(&b, &a, &c);
    // a times its inverse must come back within 1e-5 of the identity.
    ExpectMatrixNear(b, id, 1e-5f);

    D3DXMatrixInverse(&a, nullptr, &a); // in place
    // The in-place result must match the separate inverse bit for bit.
    ExpectMatrixNear(a, c, 0);
}

TEST(TvnD3DXMath, BuildersAndProjection)
{
    D3DXMATRIX r;
    D3DXMatrixRotationZ(&r, float(M_PI / 2));
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &x, &r);
    EXPECT_NEAR(out.x, 0, 1e-6);
    EXPECT_NEAR(out.y, 1, 1e-6);

    D3DXMATRIX proj, view, world = Ident();
    // A 90-degree field of view gives a y scale of cot(45°) = 1, and aspect 1 makes _11 the same;
    // _34 = 1 and _44 = 0 put view z into w for the divide.
    D3DXMatrixPerspectiveFovLH(&proj, float(M_PI / 2), 1.0f, 1.0f, 100.0f);
    EXPECT_EQ(proj._34, 1.0f);
    EXPECT_EQ(proj._44, 0.0f);
    EXPECT_NEAR(proj._11, 1.0f, 1e-6);
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The eye sits 10 units behind the origin on z, so the view moves the world forward by 10.
    EXPECT_EQ(view._43, 10.0f);

    const D3DVIEWPORT9 vp = {100, 0, 200, 200, 0.0f, 1.0f};
    const D3DXVECTOR3 p(1, 1, 0);
    D3DXVECTOR3 screen, back;
    // p ends up 10 units in front of the eye, so x and y divide to 0.1; screen x = 100 + (0.1 + 1)
    // · 200 / 2 = 210, and y flips to (1 − 0.1) · 200 / 2 = 90.
    D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
    EXPECT_NEAR(screen.x, 100 + 110, 1e-3);
    EXPECT_NEAR(screen.y, 90, 1e-3);
    D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world);
    EXPECT_NEAR(back.x, 1, 1e-3);
    EXPECT_NEAR(back.y, 1, 1e-3);
    EXPECT_NEAR(back.z, 0, 1e-3);

    D3DXMATRIX o;
    // For width 4, height 2, near 1 and far 3: _11 = 2 / 4, _33 = 1 / (3 − 1) and _43 = −1 / (3 −
    // 1).
    D3DXMatrixOrthoLH(&o, 4, 2, 1, 3);
    EXPECT_EQ(o._11, 0.5f);
    EXPECT_EQ(o._33, 0.5f);
    EXPECT_EQ(o._43, -0.5f);
}

TEST(TvnD3DXMath, QuaternionsAndPlanes)
{
    const D3DXMATRIX id = Ident();
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &id);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    // Only w is checked loosely, within 1/256.
    EXPECT_NEAR(q.w, 1.0f, 1.0f / 256);

    D3DXVECTOR3 axis(9, 9, 9);
    float angle = 9;
    const D3DXQUATERNION unit(0, 0, 0, 1);
    // The identity rotation gives angle 0, and the axis comes back as zero.
    D3DXQuaternionToAxisAngle(&unit, &axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, D3DXVECTOR3(0, 0, 0));

    const D3DXQUATERNION big(0, 0, 3, 4);
    // (0, 0, 3, 4) has length 5, so z becomes 0.6.
    D3DXQuaternionNormalize(&q, &big);
    EXPECT_FLOAT_EQ(q.z, 0.6f);

    D3DXPLANE p(0, 0, 0, 5);
    D3DXPlaneNormalize(&p, &p);
    EXPECT_EQ(p.d, 0.0f);

    // Plane z = 2 from three points; d comes from the second point.
    const D3DXVECTOR3 a(0, 0, 2), b(1, 0, 2), c(0, 1, 2);
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    // The cross product of (1, 0, 0) and (0, 1, 0) is (0, 0, 1), and d = −(0, 0, 1)·(1, 0, 2) =
    // −2.
    EXPECT_EQ(p.c, 1.0f);
    EXPECT_EQ(p.d, -2.0f);
    const D3DXVECTOR3 l1(5, 5, 10), l2(5, 5, 0);
    D3DXVECTOR3 hit;
    // The segment runs from z = 10 to z = 0 and crosses z = 2 at (5, 5, 2).
    ASSERT_EQ(D3DXPlaneIntersectLine(&hit, &p, &l1, &l2), &hit);
    EXPECT_EQ(hit, D3DXVECTOR3(5, 5, 2));
    const D3DXVECTOR3 par(6, 5, 10);
    D3DXPlaneIntersectLine(&hit, &p, &l1, &par);
    // Both ends lie at z = 10, parallel to the plane, so at least one component is not finite.
    EXPECT_FALSE(std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z));
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, nullptr, &l1, &par), nullptr);

    D3DXPLANE pn;
    const D3DXVECTOR3 n(0, 0, 1);
    // d = −(0, 0, 2)·(0, 0, 1) = −2.
    D3DXPlaneFromPointNormal(&pn, &a, &n);
    EXPECT_EQ(pn.d, -2.0f);
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 0, 0, 1);
    D3DXPlaneTransform(&pn, &pn, &t); // (0, 0, 1, -2) as a row vector times t
    // c = 1 · 1 + (−2) · 1 = −1 picks up the translation, while d = −2 · 1 keeps its value.
    EXPECT_EQ(pn.c, -1.0f);
    EXPECT_EQ(pn.d, -2.0f);
}
