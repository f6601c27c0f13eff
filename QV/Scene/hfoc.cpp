/*
 * Builds a horizon occlusion buffer each frame and tests scene objects against it.
 * H2_TestTrapezoid works in projected 2D: it maps a segment's two ends onto the column array and
 * either raises the skyline (H_WRITE) or checks whether any covered column lies below the segment.
 * H3_TestTrapezoid puts world points into the camera space chosen by H3_BeginScene, clips them at
 * the near distance, projects them and hands them to H2. The QV helpers turn objects into a few
 * world-space segments: the top of a sphere, two edges of a box's top face, occluder walls, and
 * terrain patch edges. H3_BeginScene must run first each scene, because it clears the shared
 * columns and counters and sets the view those calls read.
 */
#include "hfoc.h"

#include "qvGameRenderObj.h"
#include "reMathUtil.h"
#include "reRenderObj.h"

#include "zekEntity.h"
#include "zekGameObject.h"

#include <algorithm>
#include <cmath>

namespace
{

// Row-major copy: float i goes to row i / 4, column i % 4, so f[12..14] become the translation
// row.
D3DXMATRIX FromFloats(const float* f)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = f[i];
    return m;
}

// A zero-length vector comes back unchanged instead of being divided by zero.
D3DXVECTOR3 Norm(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v / len : v;
}

// 1 wins at once, 3 makes the answer "not occluded", only all 0 is occluded.
struct Verdict
{
    bool visible = false;
    bool outside = false;
    // Returns true from the first H_VISIBLE on, so callers can stop testing further segments.
    bool Add(int r)
    {
        if (r == H_VISIBLE)
            visible = true;
        else if (r == H_OUTSIDE)
            outside = true;
        return visible;
    }
    bool Occluded() const { return !visible && !outside; }
};

// flags without H_CAMERA_SPACE make H3 apply the scene's view to both points.
int TestWorld(THorizon3* h, const D3DXVECTOR3& a, const D3DXVECTOR3& b, int flags)
{
    const float pa[3] = {a.x, a.y, a.z};
    const float pb[3] = {b.x, b.y, b.z};
    return H3_TestTrapezoid(h, pa, pb, flags);
}

} // namespace

THorizon2* H2_Create(int width)
{
    auto* h = new THorizon2;
    h->width = std::max(width, 0);
    h->columns.assign(size_t(h->width), kHorizonEmpty);
    return h;
}

int H2_TestTrapezoid(THorizon2* h, float x1, float y1, float x2, float y2, int flags)
{
    // A null or zero-width buffer treats everything as hidden, and nothing is counted.
    if (h == nullptr || h->width <= 0)
        return H_HIDDEN;
    ++h->testCount;
    float xL = x1, yL = y1, xR = x2, yR = y2;
    // Sorting the ends by x makes L the left end, which the column walk and the clipping below
    // rely on.
    if (x1 > x2)
    {
        std::swap(xL, xR);
        std::swap(yL, yR);
    }
    // x is mapped to u by x / 3 + 0.5, so x in [-1.5, 1.5] covers columns 0..width; x = 0 lands at
    // u = 0.5. The negated comparisons also send NaN ends to H_OUTSIDE.
    const float uL = xL / 3.0f + 0.5f;
    const float uR = xR / 3.0f + 0.5f;
    if (!(uR >= 0.0f) || !(uL <= 1.0f))
        return H_OUTSIDE;
    // A segment whose both ends are far below the view (y < -300) is reported as outside rather
    // than hidden.
    if (yL < -300.0f && yR < -300.0f)
        return H_OUTSIDE;
    const int width = h->width;
    // Columns are computed in double and clamped so huge projected values cannot overflow the conversion.
    auto column = [width](float u) {
        const double c = std::trunc(double(u) * width);
        return int(std::clamp(c, -1.0, double(width)));
    };
    // Example: width 640, u = 0.25 gives column 160. The clamp keeps off-screen ends at -1 or
    // width.
    int iL = column(uL);
    int iR = column(uR);
    // A segment that starts and ends in the same column, such as a vertical one, covers no column
    // span and counts as hidden.
    if (iL == iR)
        return H_HIDDEN;
    if (iL < 0)
    {
        // Moves the left end to u = 0 by linear interpolation. Example: uL = -0.1, uR = 0.4, yL =
        // 0, yR = 10 gives yL = 2.
        yL = yL + (yR - yL) * uL / (uL - uR);
        iL = 0;
    }
    if (iR >= width)
    {
        // Moves the right end back to u = 1. Example: uL = 0.5, uR = 1.5, yL = 0, yR = 10 gives yR
        // = 5.
        yR = yR + (1.0f - uR) * (yR - yL) / (uR - uL);
        iR = width - 1;
        if (iR == iL)
            return H_HIDDEN;
    }
    // y grows by a fixed step per column, so column i gets the segment's height linearly
    // interpolated between the two ends.
    const float step = (yR - yL) / float(iR - iL);
    float y = yL;
    if (flags & H_WRITE)
    {
        ++h->writeCount;
        bool raised = false;
        // Writing raises every column the segment tops and reports H_VISIBLE only if at least one
        // column was raised.
        for (int i = iL; i <= iR; ++i, y += step)
            if (h->columns[size_t(i)] < y)
            {
                h->columns[size_t(i)] = y;
                raised = true;
            }
        return raised ? H_VISIBLE : H_HIDDEN;
    }
    // Testing stops at the first column that lies below the segment; equal heights count as
    // hidden.
    for (int i = iL; i <= iR; ++i, y += step)
        if (h->columns[size_t(i)] < y)
            return H_VISIBLE;
    return H_HIDDEN;
}

THorizon3* H3_Create(THorizon2* buffer)
{
    // Until H3_BeginScene runs, both matrices are identity. The THorizon3 owns buffer, which
    // H3_Free deletes with it.
    auto* h = new THorizon3;
    h->buffer = buffer;
    h->view = QV::IdentityMatrix();
    h->viewProj = QV::IdentityMatrix();
    return h;
}

void H3_Free(THorizon3* h)
{
    if (h == nullptr)
        return;
    delete h->buffer;
    delete h;
}

bool H3_BeginScene(THorizon3* h, const float* view, const float* proj, bool parallel)
{
    if (h == nullptr || view == nullptr || proj == nullptr)
        return false;
    if (h->buffer != nullptr)
    {
        // Resets the skyline to kHorizonEmpty, so occluders written in the previous scene do not
        // hide anything now.
        std::fill(h->buffer->columns.begin(), h->buffer->columns.end(), kHorizonEmpty);
        h->buffer->testCount = 0;
        h->buffer->writeCount = 0;
    }
    const D3DXMATRIX V = FromFloats(view);
    const D3DXMATRIX P = FromFloats(proj);
    D3DXMATRIX C;
    // C is the camera's world matrix, and its row 2 is the viewing direction. The result is true
    // only when the horizontal part of that direction is more than half of its squared length.
    // Example: (1, 0, -1) gives 1 against 1, which is false.
    D3DXMatrixInverse(&C, nullptr, &V);
    const float fx = C.m[2][0], fy = C.m[2][1], fz = C.m[2][2];
    const bool result = (fx * fx + fy * fy) > 0.5f * (fx * fx + fy * fy + fz * fz);
    // With parallel set, the view is rebuilt level: same position and heading, world z as up, so
    // projected y follows height. A camera looking straight along z keeps V.
    if (parallel && (fx != 0.0f || fy != 0.0f))
    {
        const D3DXVECTOR3 right = Norm(D3DXVECTOR3(-fy, fx, 0.0f));
        const D3DXVECTOR3 forward = Norm(D3DXVECTOR3(right.y, -right.x, 0.0f));
        D3DXMATRIX L = QV::IdentityMatrix();
        const D3DXVECTOR3 rows[3] = {right, D3DXVECTOR3(0.0f, 0.0f, 1.0f), forward};
        for (int r = 0; r < 3; ++r)
        {
            L.m[r][0] = rows[r].x;
            L.m[r][1] = rows[r].y;
            L.m[r][2] = rows[r].z;
        }
        L.m[3][0] = C.m[3][0];
        L.m[3][1] = C.m[3][1];
        L.m[3][2] = C.m[3][2];
        D3DXMatrixInverse(&h->view, nullptr, &L);
    }
    else
        h->view = V;
    D3DXMatrixMultiply(&h->viewProj, &h->view, &P);
    h->xScale = P.m[0][0];
    h->yScale = P.m[1][1];
    // For a perspective projection, -P32 / P22 is the near-plane distance. An all-zero P22 leaves
    // it at 0.
    h->nearDistance = P.m[2][2] != 0.0f ? -P.m[3][2] / P.m[2][2] : 0.0f;
    for (int i = 0; i < 3; ++i)
        h->cameraPos[i] = -(V.m[i][0] * V.m[3][0] + V.m[i][1] * V.m[3][1] + V.m[i][2] * V.m[3][2]);
    ++h->sceneCount;
    return result;
}

int H3_TestTrapezoid(THorizon3* h, const float* a, const float* b, int flags)
{
    if (h == nullptr || a == nullptr || b == nullptr)
        return H_HIDDEN;
    D3DXVECTOR3 A(a[0], a[1], a[2]), B(b[0], b[1], b[2]);
    if (!(flags & H_CAMERA_SPACE))
    {
        D3DXVec3TransformCoord(&A, &A, &h->view);
        D3DXVec3TransformCoord(&B, &B, &h->view);
    }
    const float n = h->nearDistance;
    // Both ends behind the near distance is outside. Otherwise the end that is behind is slid to z
    // = n. Example: A.z = 0.5, B.z = 2.5, n = 1 gives t = 0.25 and A.z = 1.
    if (A.z < n && B.z < n)
        return H_OUTSIDE;
    if (A.z < n)
    {
        const float t = (A.z - n) / (A.z - B.z);
        A.x += (B.x - A.x) * t;
        A.y += (B.y - A.y) * t;
        A.z += (B.z - A.z) * t;
    }
    else if (B.z < n)
    {
        const float t = (B.z - n) / (B.z - A.z);
        B.x += (A.x - B.x) * t;
        B.y += (A.y - B.y) * t;
        B.z += (A.z - B.z) * t;
    }
    // A point exactly on a zero near plane would divide by zero: such segments count as outside.
    if (A.z <= 0.0f || B.z <= 0.0f)
        return H_OUTSIDE;
    // The perspective divide scaled by the projection's x and y factors puts the screen edges at
    // ±1, which H2 maps to u of about 0.17 and 0.83, leaving a margin past the screen.
    return H2_TestTrapezoid(h->buffer, A.x * h->xScale / A.z, A.y * h->yScale / A.z, B.x * h->xScale / B.z,
                            B.y * h->yScale / B.z, flags);
}

namespace QV
{

bool IsSphereOccluded(const D3DXVECTOR3& c, float r, THorizon3* h, const D3DXVECTOR3& cam)
{
    // d is the horizontal direction from the camera to the centre, and s is perpendicular to it in
    // the ground plane. The four points trace an arch over the sphere from one side at centre
    // height, up to height r, and back down the other side.
    const D3DXVECTOR3 d = Norm(D3DXVECTOR3(c.x - cam.x, c.y - cam.y, 0.0f));
    const D3DXVECTOR3 s(-d.y, d.x, 0.0f);
    const float k1 = 1.1547f, k2 = 0.57735f;
    const D3DXVECTOR3 up(0.0f, 0.0f, r);
    const D3DXVECTOR3 p[4] = {c + s * (r * k1), c + s * (r * k2) + up, c - s * (r * k2) + up, c - s * (r * k1)};
    Verdict v;
    // The three arch segments are tested in turn. Any visible segment ends the test as not
    // occluded, and any outside segment also makes the result false.
    for (int i = 0; i < 3; ++i)
        if (v.Add(TestWorld(h, p[i], p[i + 1], 0)))
            return false;
    return v.Occluded();
}

bool IsHorisontalRectOccluded(D3DXVECTOR3* corners, D3DXVECTOR3& v, THorizon3* h)
{
    // Copying corners 0 and 1 to slots 4 and 5 lets start + 2 wrap round the rectangle without
    // modulo arithmetic.
    corners[4] = corners[0];
    corners[5] = corners[1];
    const D3DXVECTOR3 e1 = corners[1] - corners[0];
    const D3DXVECTOR3 e3 = corners[3] - corners[0];
    // Bit 2 is set when the camera is not above the rectangle, bit 0 when edge 0→1 does not face
    // the camera horizontally, and bit 1 likewise for edge 0→3. Example: camera above, e1·v > 0,
    // e3·v ≤ 0 gives index 2.
    const int index = (v.z > 0.0f ? 0 : 4) + (e1.x * v.x + e1.y * v.y > 0.0f ? 0 : 1) +
                      (e3.x * v.x + e3.y * v.y > 0.0f ? 0 : 2);
    static const int kStart[8] = {3, 0, 2, 1, 1, 2, 0, 3};
    const int start = kStart[index];
    Verdict verdict;
    if (verdict.Add(TestWorld(h, corners[start], corners[start + 1], 0)))
        return false;
    if (verdict.Add(TestWorld(h, corners[start + 1], corners[start + 2], 0)))
        return false;
    return verdict.Occluded();
}

bool IsParSystemOccluded(const ZEK::GameObject* object, IRenderObj* ro, THorizon3* h, const D3DXVECTOR3& cam)
{
    // Without a render object the system is treated as a sphere of radius 30 at its visual
    // position, scaled by 0.01.
    if (ro == nullptr)
    {
        const YOK::Point p = object->GetVisualPos(object->GetTime(), false);
        return IsSphereOccluded(D3DXVECTOR3(float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f), 30.0f, h,
                                cam);
    }
    const AABB box = ro->GetModelBBox();
    // A box of zero width means there are no bounds yet, so the system is never culled.
    if (box.max.x == box.min.x)
        return false;
    const D3DXVECTOR3 p = ro->GetFrame().GetPos();
    // Only the box's top face is tested. It is shifted by the frame's position and not rotated.
    const float z = box.max.z + p.z;
    D3DXVECTOR3 c[6] = {D3DXVECTOR3(box.min.x + p.x, box.min.y + p.y, z), D3DXVECTOR3(box.min.x + p.x, box.max.y + p.y, z),
                        D3DXVECTOR3(box.max.x + p.x, box.max.y + p.y, z), D3DXVECTOR3(box.max.x + p.x, box.min.y + p.y, z)};
    D3DXVECTOR3 v = cam - (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    return IsHorisontalRectOccluded(c, v, h);
}

bool IsObjectOccluded(const ZEK::GameObject* object, THorizon3* h, const D3DXVECTOR3& cam)
{
    // Tilted objects are tested by bounding sphere. Upright ones are tested by the top face of
    // their state box, taken through GetRelativePoint.
    if (object->GetVisualClass() == 1)
        return IsParSystemOccluded(object, object->GetRenderObj(), h, cam);
    const YOK::Point axis = object->GetAxis();
    if (axis.x != 0 || axis.y != 0)
    {
        if (IRenderObj* ro = object->GetRenderObj())
        {
            const BSphere& s = ro->GetWorldBSphere();
            return IsSphereOccluded(s.center, s.radius, h, cam);
        }
        YOK::Point c;
        int r = 0;
        object->GetBSphere(c, r);
        return IsSphereOccluded(D3DXVECTOR3(float(c.x) * 0.01f, float(c.y) * 0.01f, float(c.z) * 0.01f),
                                float(r) * 0.01f, h, cam);
    }
    ZEK::Entity* e = object->GetEntity();
    // Invalid states and terrain decals are never reported occluded.
    if (e == nullptr || !e->IsStateValid(object->GetState()) || e->IsStateTerrainDecal(object->GetState()))
        return false;
    YOK::Point mn, mx;
    e->GetStateBox(object->GetState(), mn, mx);
    if (mx.x == mn.x)
        return false;
    const YOK::Point local[4] = {YOK::Point(mn.x, mn.y, mx.z), YOK::Point(mn.x, mx.y, mx.z),
                                 YOK::Point(mx.x, mx.y, mx.z), YOK::Point(mx.x, mn.y, mx.z)};
    D3DXVECTOR3 c[6];
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        const YOK::Point w = object->GetRelativePoint(local[i]);
        c[i] = D3DXVECTOR3(float(w.x) * 0.01f, float(w.y) * 0.01f, float(w.z) * 0.01f);
        sum += c[i];
    }
    D3DXVECTOR3 v = cam - sum * 0.25f;
    return IsHorisontalRectOccluded(c, v, h);
}

int WriteObjectOccluders(ZEK::GameObject* object, THorizon3* h)
{
    ZEK::Entity* e = object->GetEntity();
    if (e == nullptr || !e->IsStateValid(object->GetState()))
        return 0;
    const int state = object->GetState();
    // Never read past the surfaces the state holds, however many occluders it claims.
    const int n = std::min(e->GetNumStateOcclusionSurfaces(state), e->GetNumStateSurfaces(state, 7));
    const YOK::Point axis = object->GetAxis();
    // Only fully opaque, upright objects that are not mid-interpolation write occluders, since
    // their walls stay where they are drawn.
    if (n <= 0 || object->GetOpacity(object->GetTime()) < 100 || axis.x != 0 || axis.y != 0 ||
        object->GetTimeToPosInterpolationEnd() != 0)
        return 0;
    const ZEK::Entity::Surface* surfaces = e->GetSurfaces(state, 7);
    if (surfaces == nullptr)
        return 0;
    D3DXMATRIX m;
    QV::GetObjectTransform(object, m);
    // Grows with the state instead of a fixed array.
    std::vector<D3DXVECTOR3> points(static_cast<size_t>(n));
    // Squared horizontal length, computed in double so large integer coordinates cannot overflow.
    auto hz = [](const YOK::Point& p, const YOK::Point& q) {
        const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
        return dx * dx + dy * dy;
    };
    for (int i = 0; i < n; ++i)
    {
        const YOK::Point* p = surfaces[i].corners;
        // Start from the higher end of edge 0–1. Edge 1–2 or edge 2–0 replaces it with its own
        // higher end when that edge is horizontally shorter than 0–1, and the later test wins.
        YOK::Point pick = p[0].z > p[1].z ? p[0] : p[1];
        if (hz(p[1], p[2]) < hz(p[0], p[1]))
            pick = p[1].z > p[2].z ? p[1] : p[2];
        if (hz(p[2], p[0]) < hz(p[0], p[1]))
            pick = p[0].z > p[2].z ? p[0] : p[2];
        const D3DXVECTOR3 local(float(pick.x) * 0.01f, float(pick.y) * 0.01f, float(pick.z) * 0.01f);
        D3DXVec3TransformCoord(&points[size_t(i)], &local, &m);
    }
    int written = 0;
    // Surface points pair up in order (0–1, 2–3, …) as one wall each. An odd last point is unused,
    // so n = 5 writes 2 segments.
    for (int i = 0; i + 1 < n; i += 2, ++written)
        TestWorld(h, points[size_t(i)], points[size_t(i) + 1], H_WRITE);
    return written;
}

void WritePatchOccluders(THorizon3* h, float x0, float y0, float x1, float y1, float z)
{
    // Writes the edge along x at y0 and the edge along y at x0. Both start at corner (x0, y0).
    TestWorld(h, D3DXVECTOR3(x0, y0, z), D3DXVECTOR3(x1, y0, z), H_WRITE);
    TestWorld(h, D3DXVECTOR3(x0, y0, z), D3DXVECTOR3(x0, y1, z), H_WRITE);
}

} // namespace QV
