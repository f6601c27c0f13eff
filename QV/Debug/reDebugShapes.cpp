// Debug shapes drawn through the immediate-mode layer.
#include "reDebugShapes.h"

#include "reImmediate.h"
#include "reMathUtil.h"

#include <algorithm>
#include <cmath>

namespace QV
{

namespace
{

// Primitive types in grBegin's numbering (line list, line strip, triangle list), and a format that
// carries only a per-vertex colour.
constexpr int kLineList = 1;
constexpr int kLineStrip = 2;
constexpr int kTriangleList = 3;
constexpr int kColourFormat = 1;
constexpr float kDeg = 3.14159265358979f / 180.0f;

// With DSF_Open set, the shape appends its vertices to a primitive the caller has already begun,
// which must be of the same type; otherwise it begins one that uses the gr shader.
void Begin(int type, int flags)
{
    if ((flags & DSF_Open) == 0)
        grBegin(type, kColourFormat, 0);
}

void End(int flags)
{
    if ((flags & DSF_KeepOpen) == 0)
        grEnd();
}

void V(const D3DXVECTOR3& p)
{
    grVertex(p.x, p.y, p.z);
}

void Line(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    V(a);
    V(b);
}

// Vectors shorter than 1e-5 return zero rather than being divided by a near-zero length, so
// degenerate input draws collapsed lines.
D3DXVECTOR3 NormalizedOrZero(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(Dot(v, v));
    return len > 1e-5f ? v / len : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// Turns on depth test and write over otherwise reset states; these apply to the primitive drawn by
// the next grEnd.
void DepthState()
{
    grClearRenderState();
    grSetZWrite(true);
    grSetZEnable(true);
}

} // namespace

// The origin is the translation row, and each axis is a row scaled by size, drawn red, green and
// blue; rows are not normalised, so identity with size 2 gives lines to (2,0,0), (0,2,0) and
// (0,0,2).
void RenderMatrix(const D3DXMATRIX* m, float size, int flags)
{
    Begin(kLineList, flags);
    const D3DXVECTOR3 o{m->_41, m->_42, m->_43};
    const unsigned long colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int axis = 0; axis < 3; ++axis)
    {
        grColor(colours[axis]);
        const D3DXVECTOR3 row{m->m[axis][0], m->m[axis][1], m->m[axis][2]};
        Line(o, o + row * size);
    }
    End(flags);
}

void RenderAABB(const AABB* box, unsigned int colour, int flags)
{
    const float x0 = box->min.x, y0 = box->min.y, z0 = box->min.z;
    const float x1 = box->max.x, y1 = box->max.y, z1 = box->max.z;
    // Corners 0-3 run around the y0 face and corners 4-7 around the y1 face in the same order, so
    // the edges from i to i+4 are the four uprights.
    const D3DXVECTOR3 c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},
                              {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Begin(kLineList, flags);
    grColor(colour);
    for (const auto& e : kEdges)
        Line(c[e[0]], c[e[1]]);
    End(flags);
}

void RenderOBB(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXMATRIX& m, unsigned int colour, int flags)
{
    const float x0 = min.x, y0 = min.y, z0 = min.z, x1 = max.x, y1 = max.y, z1 = max.z;
    // Corners are ordered so that each edge pair below differs in exactly one coordinate; for
    // example, 0-4 runs from (x0,y0,z0) to (x1,y0,z0). All corners are transformed by m before
    // drawing.
    const D3DXVECTOR3 box[8] = {{x0, y0, z0}, {x1, y1, z1}, {x1, y1, z0}, {x0, y0, z1},
                                {x1, y0, z0}, {x0, y1, z1}, {x1, y0, z1}, {x0, y1, z0}};
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = TransformPoint(box[i], m);
    static constexpr int kEdges[12][2] = {{0, 4}, {4, 2}, {2, 7}, {7, 0}, {0, 3}, {3, 6},
                                          {6, 1}, {1, 5}, {5, 3}, {6, 4}, {2, 1}, {5, 7}};
    Begin(kLineList, flags);
    grColor(colour);
    for (const auto& e : kEdges)
        Line(c[e[0]], c[e[1]]);
    End(flags);
}

void RenderBSphere(const BSphere& sphere, unsigned long colour, int flags)
{
    DepthState();
    Begin(kLineList, flags);
    grColor(colour);
    const D3DXVECTOR3& c = sphere.center;
    const float r = sphere.radius;
    // t is the latitude from the xy plane, u is the longitude, and s mirrors z to draw the lower
    // hemisphere.
    auto point = [&](float t, float u, float s) {
        return D3DXVECTOR3(c.x + r * std::cos(t) * std::cos(u), c.y + r * std::cos(t) * std::sin(u),
                           c.z + s * r * std::sin(t));
    };
    // Six 15-degree bands up to the pole times eight 45-degree sectors; each cell draws a ring
    // segment at latitude b and a meridian segment from a to b on both hemispheres, giving 6 x 8 x
    // 2 x 2 = 192 lines.
    for (int i = 0; i < 6; ++i)
    {
        const float a = float(i) * 15.0f * kDeg;
        const float b = float(i + 1) * 15.0f * kDeg;
        for (int j = 1; j <= 8; ++j)
        {
            const float u = float(j) * 45.0f * kDeg;
            const float up = float(j - 1) * 45.0f * kDeg;
            for (float s : {1.0f, -1.0f})
            {
                Line(point(b, u, s), point(b, up, s));
                Line(point(b, u, s), point(a, u, s));
            }
        }
    }
    End(flags);
}

void RenderCircle(const D3DVECTOR* centre, float radius, unsigned long colour, int flags)
{
    DepthState();
    Begin(kLineStrip, flags);
    grColor(colour);
    // Thirteen points 30 degrees apart in the xy plane at the centre's z; the last point repeats
    // the first to close the strip.
    for (int k = 0; k <= 12; ++k)
    {
        const float a = float(k) * 30.0f * kDeg;
        grVertex(centre->x + radius * std::cos(a), centre->y + radius * std::sin(a), centre->z);
    }
    End(flags);
}

void RenderCross(D3DXVECTOR3 centre, float size, unsigned long colour, int flags)
{
    Begin(kLineList, flags);
    grColor(colour);
    Line(centre - D3DXVECTOR3(size, 0, 0), centre + D3DXVECTOR3(size, 0, 0));
    Line(centre - D3DXVECTOR3(0, size, 0), centre + D3DXVECTOR3(0, size, 0));
    Line(centre - D3DXVECTOR3(0, 0, size), centre + D3DXVECTOR3(0, 0, size));
    End(flags);
}

void RenderQuad(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d, unsigned long colour, int flags)
{
    Begin(kTriangleList, flags);
    grColor(colour);
    // Two triangles, a-b-d and b-c-d, share the diagonal b-d, so the corners must be given in
    // order around the quad.
    V(a);
    V(b);
    V(d);
    V(b);
    V(c);
    V(d);
    End(flags);
}

void RenderVector(D3DXVECTOR3 start, D3DXVECTOR3 v, unsigned long colour, int flags, unsigned int width)
{
    const D3DXVECTOR3 end = start + v;
    if (width != 0)
    {
        // (v.y, -v.x) is v turned within the xy plane; width 5 offsets the far edge by 0.5, and a
        // v along z gives a zero offset.
        const D3DXVECTOR3 n = NormalizedOrZero({v.y, -v.x, 0.0f});
        const D3DXVECTOR3 o = n * (float(width) / 10.0f);
        Begin(kTriangleList, flags);
        grColor(colour);
        V(start);
        V(start - o);
        V(end);
        V(start - o);
        V(end - o);
        V(end);
        End(flags);
        return;
    }
    const D3DXVECTOR3 u = NormalizedOrZero(v);
    // The helper axis is never the axis v mostly lies along, so Cross(v, a) is non-zero for any
    // non-zero v.
    const D3DXVECTOR3 a = std::fabs(v.x) > std::fabs(v.y) ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0);
    const D3DXVECTOR3 p1 = NormalizedOrZero(Cross(v, a));
    const D3DXVECTOR3 p2 = NormalizedOrZero(Cross(v, p1));
    // The head size is 5% of |v|, clamped to 0.05..0.3: |v| of 4 gives 0.2 and |v| of 10 gives
    // 0.3. Each head line goes back 2h along v and h sideways.
    const float h = std::min(std::max(0.05f * std::sqrt(Dot(v, v)), 0.05f), 0.3f);
    Begin(kLineList, flags);
    grColor(colour);
    Line(start, end);
    Line(end, end + (p1 - u * 2.0f) * h);
    Line(end, end + (-p1 - u * 2.0f) * h);
    Line(end, end + (p2 - u * 2.0f) * h);
    Line(end, end + (-p2 - u * 2.0f) * h);
    End(flags);
}

void RenderAreaCylinder(const D3DXVECTOR3& centre, float radius, float height, unsigned long colour,
                        const D3DXMATRIX* m)
{
    grClearRenderState();
    grBegin(kLineList, kColourFormat, 0);
    grColor(colour);
    D3DXVECTOR3 prevTop{0.0f, 0.0f, 0.0f}, prevBottom{0.0f, 0.0f, 0.0f};
    // Ten 36-degree steps, where k = 10 repeats k = 0 to close the rings: 10 uprights plus 20 ring
    // lines.
    for (int k = 0; k <= 10; ++k)
    {
        const float a = float(k) * 36.0f * kDeg;
        D3DXVECTOR3 bottom{radius * std::cos(a), radius * std::sin(a), 0.0f};
        D3DXVECTOR3 top{bottom.x, bottom.y, height};
        // m acts on the local ring, with height along local z, before the centre is added.
        if (m != nullptr)
        {
            bottom = TransformPoint(bottom, *m);
            top = TransformPoint(top, *m);
        }
        bottom += centre;
        top += centre;
        if (k < 10)
            Line(top, bottom);
        if (k > 0)
        {
            Line(prevTop, top);
            Line(prevBottom, bottom);
        }
        prevTop = top;
        prevBottom = bottom;
    }
    grEnd();
}

} // namespace QV
