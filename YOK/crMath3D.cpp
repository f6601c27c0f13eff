/*
 * Float vector geometry on Pointf for collision and surface queries. A plane is a point plus a
 * normal; the three-point form gets its normal from a unit cross product worked in double. The
 * segment tests solve for the t where a segment meets a plane, then check bounds.
 * IntersectSegmentTri repeats that solve and then calls PointInTriangle, which is built from Cross
 * and Dot. DistPtToTriangle2 minimises a quadratic in the triangle's edge parameters, and the
 * closest-point functions project onto a line or a plane. Every function writes only its results
 * and holds no state between calls.
 */
#include "crMath3D.h"

#include <cmath>

namespace YOK
{

namespace
{

// (a x b) made a unit vector, the products and the root in double; a zero vector stays zero.
Pointf UnitCrossDouble(const Pointf& a, const Pointf& b)
{
    // Each product is taken in double before the subtraction, so near-parallel inputs cancel with
    // less rounding than the float Cross below; the length is taken in double as well.
    const double x = double(a.y) * b.z - double(a.z) * b.y;
    const double y = double(a.z) * b.x - double(a.x) * b.z;
    const double z = double(a.x) * b.y - double(a.y) * b.x;
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0)
        return {0, 0, 0};
    return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}

} // namespace

// The normal is (p1-p2)x(p1-p3) made unit length, so its sign follows the winding of p1, p2, p3.
// For example p1=(0,0,0), p2=(1,0,0), p3=(0,1,0) gives (-1,0,0)x(0,-1,0) = (0,0,1).
Planef::Planef(const Pointf& p1, const Pointf& p2, const Pointf& p3)
    : point(p1), normal(UnitCrossDouble(p1 - p2, p1 - p3))
{
}

namespace Math3D
{

float Dot(const Pointf& a, const Pointf& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Pointf Cross(const Pointf& a, const Pointf& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool PointInTriangle(const Pointf& p, Pointf a, Pointf b, Pointf c)
{
    // Moving p to the origin makes the three cross products of vertex pairs the edge-side tests; p
    // is inside when they all point the same way, so every pairwise dot is non-negative.
    a = a - p;
    b = b - p;
    c = c - p;
    const Pointf u = Cross(b, c), v = Cross(c, a), w = Cross(a, b);
    // A cross product is zero when p lies on an edge's line; its dots are then zero and pass the
    // tests.
    if (Dot(u, v) < 0)
        return false;
    return Dot(u, w) >= 0 && Dot(v, w) >= 0;
}

float DistPtToTriangle2(const Pointf& p, Pointf a, Pointf b, Pointf c)
{
    const Pointf e0 = b - a, e1 = c - a, d = a - p;
    const float a00 = Dot(e0, e0), a01 = Dot(e0, e1), a11 = Dot(e1, e1);
    const float b0 = Dot(e0, d), b1 = Dot(e1, d), c0 = Dot(d, d);
    // The triangle is a + s*e0 + t*e1 with s, t >= 0 and s + t <= 1. det is |e0|^2|e1|^2 -
    // (e0.e1)^2, which is zero for a degenerate triangle.
    const float det = std::fabs(a00 * a11 - a01 * a01);
    // s and t are the unconstrained minimiser multiplied by det, so the region tests compare
    // against det instead of 1 and need no division.
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;
    float sq;

    // Minimum of q(s, t) = a00 s^2 + 2 a01 s t + a11 t^2 + 2 b0 s + 2 b1 t + c0 over the triangle, by region.
    if (s + t <= det)
    {
        if (s < 0)
        {
            if (t < 0) // region 4: vertex a, or along one of its edges
            {
                // 2*b0 is the slope of q along s at vertex a; a negative slope puts the minimum on
                // edge t = 0, clamped to s = 1 once -b0 >= a00.
                if (b0 < 0)
                {
                    t = 0;
                    if (-b0 >= a00)
                    {
                        s = 1;
                        sq = a00 + 2 * b0 + c0;
                    }
                    else
                    {
                        s = -b0 / a00;
                        // At s = -b0/a00 the term a00 s^2 equals -b0 s, so q reduces to b0 s + c0.
                        // The same reduction is used for t further down.
                        sq = b0 * s + c0;
                    }
                }
                else
                {
                    s = 0;
                    if (b1 >= 0)
                    {
                        t = 0;
                        sq = c0;
                    }
                    else if (-b1 >= a11)
                    {
                        t = 1;
                        sq = a11 + 2 * b1 + c0;
                    }
                    else
                    {
                        t = -b1 / a11;
                        sq = b1 * t + c0;
                    }
                }
            }
            else // region 3: edge s = 0
            {
                s = 0;
                if (b1 >= 0)
                {
                    t = 0;
                    sq = c0;
                }
                else if (-b1 >= a11)
                {
                    t = 1;
                    sq = a11 + 2 * b1 + c0;
                }
                else
                {
                    t = -b1 / a11;
                    sq = b1 * t + c0;
                }
            }
        }
        else if (t < 0) // region 5: edge t = 0
        {
            t = 0;
            if (b0 >= 0)
            {
                s = 0;
                sq = c0;
            }
            else if (-b0 >= a00)
            {
                s = 1;
                sq = a00 + 2 * b0 + c0;
            }
            else
            {
                s = -b0 / a00;
                sq = b0 * s + c0;
            }
        }
        else // region 0: inside
        {
            // A degenerate triangle has no interior; fall back to the vertex a.
            const float inv = det != 0 ? 1 / det : 0;
            // Example: a=(0,0,0), b=(1,0,0), c=(0,1,0), p=(0.25,0.25,1) gives det=1, s=t=0.25 and
            // region 0. The line below then yields sq = -0.0625 - 0.0625 + 1.125 = 1.
            s *= inv;
            t *= inv;
            sq = s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0;
        }
    }
    else
    {
        if (s < 0) // region 2: vertex c, or along one of its edges
        {
            // tmp0 and tmp1 are half the slopes of q along s and t at vertex c (s=0, t=1). If tmp1
            // > tmp0, the minimum lies on edge s+t=1; otherwise it lies on edge s=0.
            const float tmp0 = a01 + b0, tmp1 = a11 + b1;
            if (tmp1 > tmp0)
            {
                // denom = |e0 - e1|^2 is the squared length of edge b-c, and numer/denom is the
                // minimiser along that edge, clamped to vertex b when it reaches 1.
                const float numer = tmp1 - tmp0, denom = a00 - 2 * a01 + a11;
                if (numer >= denom)
                {
                    s = 1;
                    t = 0;
                    sq = a00 + 2 * b0 + c0;
                }
                else
                {
                    s = numer / denom;
                    t = 1 - s;
                    sq = s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0;
                }
            }
            else
            {
                s = 0;
                // tmp1 <= 0 means q still falls toward c along t, so vertex c is the minimum.
                if (tmp1 <= 0)
                {
                    t = 1;
                    sq = a11 + 2 * b1 + c0;
                }
                else if (b1 >= 0)
                {
                    t = 0;
                    sq = c0;
                }
                else
                {
                    t = -b1 / a11;
                    sq = b1 * t + c0;
                }
            }
        }
        else if (t < 0) // region 6: vertex b, or along one of its edges
        {
            // This mirrors region 2 at vertex b, with the roles of s and t swapped.
            const float tmp0 = a01 + b1, tmp1 = a00 + b0;
            if (tmp1 > tmp0)
            {
                const float numer = tmp1 - tmp0, denom = a00 - 2 * a01 + a11;
                if (numer >= denom)
                {
                    t = 1;
                    s = 0;
                    sq = a11 + 2 * b1 + c0;
                }
                else
                {
                    t = numer / denom;
                    s = 1 - t;
                    sq = s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0;
                }
            }
            else
            {
                t = 0;
                if (tmp1 <= 0)
                {
                    s = 1;
                    sq = a00 + 2 * b0 + c0;
                }
                else if (b0 >= 0)
                {
                    s = 0;
                    sq = c0;
                }
                else
                {
                    s = -b0 / a00;
                    sq = b0 * s + c0;
                }
            }
        }
        else // region 1: edge s + t = 1
        {
            // Along s+t=1 the slope of q at s=0 is -2*numer, so numer <= 0 picks vertex c.
            const float numer = a11 + b1 - a01 - b0;
            if (numer <= 0)
            {
                s = 0;
                t = 1;
                sq = a11 + 2 * b1 + c0;
            }
            else
            {
                const float denom = a00 - 2 * a01 + a11;
                if (numer >= denom)
                {
                    s = 1;
                    t = 0;
                    sq = a00 + 2 * b0 + c0;
                }
                else
                {
                    s = numer / denom;
                    t = 1 - s;
                    sq = s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0;
                }
            }
        }
    }
    // Rounding in the expanded forms can leave sq slightly below zero, so it is clamped.
    return sq > 0 ? sq : 0;
}

bool IntersectSegmentPlane(const Pointf& p0, const Pointf& p1, const Planef& plane, float& t, Pointf& out)
{
    const Pointf& n = plane.normal;
    // t solves n.(p0 + t(p1-p0)) = n.point. For a segment parallel to the plane the division gives
    // infinity or NaN, and the negated range test rejects both.
    t = (Dot(n, plane.point) - Dot(n, p0)) / Dot(n, p1 - p0);
    if (!(t >= 0 && t <= 1))
        return false;
    // out is written only when t lies within the segment.
    out = p0 + (p1 - p0) * t;
    return true;
}

bool IntersectSegmentTri(const Pointf& p0, const Pointf& p1, const Pointf& a, const Pointf& b,
                         const Pointf& c, Pointf& out)
{
    // A degenerate triangle gives a zero normal, so t becomes 0/0 = NaN and is rejected below.
    const Pointf n = UnitCrossDouble(a - b, a - c);
    const float t = (Dot(n, a) - Dot(n, p0)) / Dot(n, p1 - p0);
    if (!(t >= 0 && t <= 1))
        return false;
    const Pointf q = p0 + (p1 - p0) * t;
    if (!PointInTriangle(q, a, b, c))
        return false;
    out = q;
    return true;
}

void ClosestPtPointRay(const Pointf& p, const Pointf& origin, const Pointf& through, float& t, Pointf& out)
{
    // t is the projection of p - origin on d divided by |d|^2. For example origin (0,0,0), through
    // (2,0,0) and p (1,5,0) give t = 2/4 = 0.5 and out (1,0,0).
    const Pointf d = through - origin;
    const float dd = Dot(d, d);
    // A ray without direction has only its origin.
    t = dd != 0 ? Dot(p - origin, d) / dd : 0;
    out = origin + d * t;
}

void ClosestPtPointPlane(const Pointf& p, const Planef& plane, Pointf& out)
{
    const Pointf& n = plane.normal;
    // s is the signed distance only when the normal has unit length; subtracting n*s drops p onto
    // the plane.
    const float s = Dot(n, p) - Dot(n, plane.point);
    out = p - n * s;
}

} // namespace Math3D

} // namespace YOK
