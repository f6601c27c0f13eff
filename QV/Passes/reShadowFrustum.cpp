// Shadow-map fitting geometry: cages, the light-space point cloud, the trapezoid search and its homography.
#include "reShadowFrustum.h"

#include "reCamera.h"
#include "reMathUtil.h"

#include "luaVars.h"

#include <algorithm>
#include <cmath>

namespace QV
{

namespace
{

// Number of apex positions FindQuadSilhouetteFromPoints tries; values below 1 count as 1.
ZEK::LuaInt s_moveBackSteps("qv.ShadowMovebackSteps", 40);
// Together with qv.sny, gives the direction NormalizeQuad turns the quad's corner bisector onto;
// with both at 1 this is the x = y diagonal.
ZEK::LuaFloat s_snx("qv.snx", 1.0f);
ZEK::LuaFloat s_sny("qv.sny", 1.0f);

// A vertex within this distance of a clip plane counts as lying on it.
constexpr float kOnPlane = 0.01f;
// Bottom ring 0-3, then top ring 4-7, then the four uprights; a flat box uses only the first four
// edges, the bottom ring.
constexpr uint32_t kFullEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The eight directions of the point reduction and the first eight of the culling frustum.
constexpr float kOctagon[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Kept for a debug display of the last search.
D3DXVECTOR2 s_lastSearchDir{0.0f, 0.0f};
D3DXVECTOR2 s_lastSearchApex{0.0f, 0.0f};

// Less than 0.01 of height counts as flat.
bool IsFlat(const AABB& box)
{
    return box.max.z - box.min.z < 0.01f;
}

// Corners 0-3 lie on the min-z face and 4-7 on the max-z face, each face going (min, min), (max,
// min), (max, max), (min, max), the order kFullEdges expects.
void BoxCorners(const AABB& b, D3DXVECTOR3 out[8])
{
    out[0] = {b.min.x, b.min.y, b.min.z};
    out[1] = {b.max.x, b.min.y, b.min.z};
    out[2] = {b.max.x, b.max.y, b.min.z};
    out[3] = {b.min.x, b.max.y, b.min.z};
    out[4] = {b.min.x, b.min.y, b.max.z};
    out[5] = {b.max.x, b.min.y, b.max.z};
    out[6] = {b.max.x, b.max.y, b.max.z};
    out[7] = {b.min.x, b.max.y, b.max.z};
}

void SetFullEdges(TCage& cage, bool flat)
{
    cage.numEdges = flat ? 4 : 12;
    for (uint32_t i = 0; i < cage.numEdges; ++i)
    {
        cage.edges[i][0] = kFullEdges[i][0];
        cage.edges[i][1] = kFullEdges[i][1];
    }
}

float Dot2(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return a.x * b.x + a.y * b.y;
}

float Cross2(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return a.x * b.y - a.y * b.x;
}

D3DXVECTOR2 Sub2(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return {a.x - b.x, a.y - b.y};
}

D3DXVECTOR2 Norm2(const D3DXVECTOR2& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    return len > 0.0f ? D3DXVECTOR2(v.x / len, v.y / len) : D3DXVECTOR2(0.0f, 0.0f);
}

// The directions from 'from' to the points at the extreme angles on either side; points closer than minDist
// are skipped. False when no point is far enough.
bool ExtremeDirections(const ShadowPoints<D3DXVECTOR2>& points, const D3DXVECTOR2& from, float minDistSq,
                       D3DXVECTOR2& left, D3DXVECTOR2& right)
{
    // left ends as the most counter-clockwise direction and right as the most clockwise, each
    // compared by cross product with the current best; this needs the points to span less than
    // half a turn as seen from 'from'. From the origin with points (1, 0), (1, 1), (1, -1), left
    // becomes (1, 1) and right (1, -1).
    bool any = false;
    for (uint32_t i = 0; i < points.GetCount(); ++i)
    {
        const D3DXVECTOR2 d = Sub2(points[i], from);
        if (d.x * d.x + d.y * d.y < minDistSq)
            continue;
        if (!any)
        {
            left = right = d;
            any = true;
            continue;
        }
        if (Cross2(left, d) > 0.0f)
            left = d;
        if (Cross2(right, d) < 0.0f)
            right = d;
    }
    return any;
}

// The square from 0 to 100 stands in when no trapezoid is found.
void SetQuadFallback(D3DXVECTOR3 quad[4])
{
    quad[0] = {0.0f, 0.0f, 0.0f};
    quad[1] = {100.0f, 0.0f, 0.0f};
    quad[2] = {100.0f, 100.0f, 0.0f};
    quad[3] = {0.0f, 100.0f, 0.0f};
}

} // namespace

// Builds rays through the four corners of the view, with near vertices 0-3 and far vertices 4-7 in
// the same corner order. Each ray has a view-axis component of 1, so nearDist and farDist are
// distances along the view axis, not along the ray.
void MakeCageFromCamera(TCage& cage, const Camera& camera, float nearDist, float farDist)
{
    const D3DXVECTOR3& X = camera.m_Frame.GetAxisX();
    const D3DXVECTOR3& Y = camera.m_Frame.GetAxisY();
    const D3DXVECTOR3& Z = camera.m_Frame.GetAxisZ();
    const D3DXVECTOR3& P = camera.m_Frame.GetPos();
    const float tx = std::tan(camera.m_fHorizontalFOV * 0.5f);
    const float ty = std::tan(camera.m_fVerticalFOV * 0.5f);
    const D3DXVECTOR3 dirs[4] = {Z - X * tx - Y * ty, Z - X * tx + Y * ty, Z + X * tx + Y * ty, Z + X * tx - Y * ty};
    for (int i = 0; i < 4; ++i)
    {
        cage.vertices[i] = P + dirs[i] * nearDist;
        cage.vertices[i + 4] = P + dirs[i] * farDist;
    }
    cage.numVertices = 8;
    SetFullEdges(cage, false);
}

void MakeCageFromAABB(TCage& cage, const AABB& box)
{
    BoxCorners(box, cage.vertices);
    cage.numVertices = 8;
    SetFullEdges(cage, IsFlat(box));
}

// Sets only the vertices; the caller sets the edges.
void ComputeCageVertices(TCage& cage, const AABB& box, const D3DXMATRIX& m)
{
    D3DXVECTOR3 corners[8];
    BoxCorners(box, corners);
    for (int i = 0; i < 8; ++i)
        cage.vertices[i] = TransformPoint(corners[i], m);
    cage.numVertices = 8;
}

void MakeCageFromOOBB(TCage& cage, const AABB& box, const D3DXMATRIX& m)
{
    ComputeCageVertices(cage, box, m);
    SetFullEdges(cage, IsFlat(box));
}

void MakeFrustumFromAABB(Frustum& frustum, const AABB& box)
{
    // Each plane keeps the side where a x + b y + c z + d >= 0, so the normals point into the box.
    // A flat box's top is raised by 0.5 to give it thickness.
    const D3DXPLANE planes[6] = {{1, 0, 0, -box.min.x},
                                 {-1, 0, 0, box.max.x},
                                 {0, 1, 0, -box.min.y},
                                 {0, -1, 0, box.max.y},
                                 {0, 0, 1, -box.min.z},
                                 {0, 0, -1, IsFlat(box) ? box.max.z + 0.5f : box.max.z}};
    frustum.SetPlanes(planes, 6);
}

void MakeFrustumFromOOBB(Frustum& frustum, const AABB& box, const D3DXMATRIX& m)
{
    // Planes move with the inverse transpose of the point transform; here that is applied to the
    // box's local planes.
    MakeFrustumFromAABB(frustum, box);
    D3DXMATRIX inv, invT;
    FastOrthoTransformInverse(&inv, &m);
    D3DXMatrixTranspose(&invT, &inv);
    D3DXPLANE planes[6];
    for (int i = 0; i < 6; ++i)
        D3DXPlaneTransform(&planes[i], &frustum.GetPlane(size_t(i)), &invT);
    frustum.SetPlanes(planes, 6);
}

// Keeps the part of the cage on the plane's positive side. Vertices outside stay in the array but
// lose all their edges, and each cut edge gets a new vertex at the crossing. Returns false when
// nothing remains.
bool ClipCageByPlane(TCage& cage, const D3DXPLANE& plane)
{
    enum Side : uint8_t { Outside, On, Inside };
    float dist[TCage::kMaxVertices];
    Side side[TCage::kMaxVertices];
    bool anyInside = false;
    for (uint32_t i = 0; i < cage.numVertices; ++i)
    {
        const D3DXVECTOR3& v = cage.vertices[i];
        const float d = plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d;
        if (std::fabs(d) <= kOnPlane)
        {
            dist[i] = 0.0f;
            side[i] = On;
        }
        else
        {
            dist[i] = d;
            side[i] = d < -kOnPlane ? Outside : Inside;
            anyInside |= side[i] == Inside;
        }
    }
    // With no vertex strictly inside, even a cage that only touches the plane is emptied.
    if (!anyInside)
    {
        cage.numEdges = 0;
        return false;
    }
    uint32_t kept = 0;
    for (uint32_t e = 0; e < cage.numEdges; ++e)
    {
        uint32_t a = cage.edges[e][0];
        uint32_t b = cage.edges[e][1];
        const Side sa = side[a];
        const Side sb = side[b];
        // An edge is dropped when one end is outside and the other is not strictly inside.
        if ((sa == Outside && sb != Inside) || (sb == Outside && sa != Inside))
            continue;
        if (sa == Outside || sb == Outside)
        {
            // After the swap, a is inside and b outside, so dist[a] > 0 > dist[b] and the division
            // below cannot be by zero.
            if (sa == Outside)
                std::swap(a, b);
            if (cage.numVertices >= TCage::kMaxVertices)
                continue; // more cuts than a cage can hold: the edge is dropped
            // A distance of 3 at a and -1 at b gives t = 0.75, three quarters of the way to b,
            // where the distance is 0.
            const float t = dist[a] / (dist[a] - dist[b]);
            cage.vertices[cage.numVertices] = cage.vertices[a] * (1.0f - t) + cage.vertices[b] * t;
            b = cage.numVertices++;
        }
        cage.edges[kept][0] = a;
        cage.edges[kept][1] = b;
        ++kept;
    }
    cage.numEdges = kept;
    return kept > 0;
}

// Bit i of mask selects plane i, and the loop stops when no set bits remain, so mask 5 clips by
// planes 0 and 2 only.
bool ClipCageByFrustum(TCage& cage, const Frustum& frustum, int mask)
{
    unsigned bits = unsigned(mask);
    for (size_t i = 0; i < frustum.GetNumPlanes() && bits != 0; ++i, bits >>= 1)
    {
        if ((bits & 1) != 0 && !ClipCageByPlane(cage, frustum.GetPlane(i)))
            return false;
    }
    return true;
}

void AddCagePoints(const TCage& cage, ShadowPoints<D3DXVECTOR3>& points)
{
    // All or nothing: a cage is added only when room remains for the most vertices any cage can
    // have, whatever this one uses.
    if (cage.numEdges == 0 || points.Room() < TCage::kMaxVertices)
        return;
    bool used[TCage::kMaxVertices] = {};
    for (uint32_t e = 0; e < cage.numEdges; ++e)
    {
        used[cage.edges[e][0]] = true;
        used[cage.edges[e][1]] = true;
    }
    // Only vertices still on an edge are added, which leaves out those that were cut away.
    for (uint32_t i = 0; i < cage.numVertices; ++i)
        if (used[i])
            points.Add(cage.vertices[i]);
}

void AddOBBPoints(const AABB& box, const D3DXMATRIX& m, ShadowPoints<D3DXVECTOR3>& points, bool topOnly)
{
    // With topOnly, only corners 4-7, the max-z face, are added.
    const uint32_t first = topOnly ? 4 : 0;
    if (points.Room() < 8 - first)
        return;
    D3DXVECTOR3 corners[8];
    BoxCorners(box, corners);
    for (uint32_t i = first; i < 8; ++i)
        points.Add(TransformPoint(corners[i], m));
}

// Drops z after the view transform and tracks its range; with no points, zmin and zmax are left
// untouched.
void TransformPointsToCameraSpace(const ShadowPoints<D3DXVECTOR3>& points3D, ShadowPoints<D3DXVECTOR2>& points2D,
                                  const D3DXMATRIX& view, float& zmin, float& zmax)
{
    points2D.Clear();
    const uint32_t n = points3D.GetCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3 p = TransformPoint(points3D[i], view);
        points2D.Add({p.x, p.y});
        if (i == 0)
            zmin = zmax = p.z;
        zmin = std::min(zmin, p.z);
        zmax = std::max(zmax, p.z);
    }
}

// Removes points strictly inside the polygon through the extreme points in eight directions, since
// they cannot lie on the hull. For each direction, the first point with the greatest projection
// wins. Consecutive extremes become lines whose value is positive on the polygon's inner side, and
// a point is kept if it lies on or outside any line. The first four points are always kept.
void OptimizePoints(ShadowPoints<D3DXVECTOR2>& points)
{
    const uint32_t n = points.GetCount();
    if (n < 4)
        return;
    uint32_t extreme[8];
    for (int k = 0; k < 8; ++k)
    {
        const D3DXVECTOR2 dir{kOctagon[k][0], kOctagon[k][1]};
        uint32_t best = 0;
        float bestDot = Dot2(points[0], dir);
        for (uint32_t i = 1; i < n; ++i)
        {
            const float d = Dot2(points[i], dir);
            if (d > bestDot)
            {
                bestDot = d;
                best = i;
            }
        }
        extreme[k] = best;
    }
    float lines[8][3];
    int numLines = 0;
    for (int k = 0; k < 8; ++k)
    {
        const D3DXVECTOR2& p0 = points[extreme[k]];
        const D3DXVECTOR2& p1 = points[extreme[(k + 1) % 8]];
        const D3DXVECTOR2 d = Sub2(p1, p0);
        const float lenSq = d.x * d.x + d.y * d.y;
        // Extremes closer than about 0.32 (0.1 squared distance) make no line.
        if (lenSq <= 0.1f)
            continue;
        const float len = std::sqrt(lenSq);
        const float nx = (p1.y - p0.y) / len;
        const float ny = (p0.x - p1.x) / len;
        lines[numLines][0] = nx;
        lines[numLines][1] = ny;
        lines[numLines][2] = -(nx * p0.x + ny * p0.y);
        ++numLines;
    }
    // Fewer than three lines leave no enclosing polygon, so nothing is removed.
    if (numLines < 3)
        return;
    uint32_t kept = 4;
    for (uint32_t i = 4; i < n; ++i)
    {
        const D3DXVECTOR2 p = points[i];
        bool keep = false;
        for (int l = 0; l < numLines && !keep; ++l)
            keep = lines[l][0] * p.x + lines[l][1] * p.y + lines[l][2] < 0.01f;
        if (keep)
            points[kept++] = p;
    }
    points.SetCount(kept);
}

// Fits a trapezoid around the light-space points. The search direction starts from the ground
// camera's view axis and becomes the bisector of the points' wedge. Candidate apexes then step
// back along it, and the one whose far-to-near edge ratio is closest to the ratio of the camera's
// ground footprint gives the four corners. With three or fewer points, or no usable candidate,
// quad is the fallback square.
void FindQuadSilhouetteFromPoints(const ShadowPoints<D3DXVECTOR2>& points, const Camera& groundCamera,
                                  const D3DXMATRIX& view, float farDistance, const Camera& camera,
                                  D3DXVECTOR3 quad[4])
{
    const uint32_t n = points.GetCount();
    if (n <= 3)
    {
        SetQuadFallback(quad);
        return;
    }

    D3DXVECTOR3 axis = TransformNormal(groundCamera.m_Frame.GetAxisZ(), view);
    // An axis almost along the light's z has no usable xy direction, so the camera's Y axis is
    // used instead.
    if (axis.x * axis.x + axis.y * axis.y < 0.1f)
        axis = TransformNormal(groundCamera.m_Frame.GetAxisY(), view);
    D3DXVECTOR2 dir = Norm2({axis.x, axis.y});

    const D3DXVECTOR3 apex3 = TransformPoint(groundCamera.m_Frame.GetPos(), view);
    D3DXVECTOR2 apex{apex3.x, apex3.y};
    float lo = Dot2(points[0], dir);
    for (uint32_t i = 1; i < n; ++i)
        lo = std::min(lo, Dot2(points[i], dir));
    // An apex ahead of the nearest point along dir is pulled back level with it: with lo = 5 and
    // the apex at 8, over = 3 and the apex moves back to 5.
    const float over = Dot2(dir, apex) - lo;
    if (over > 0.0f)
        apex = {apex.x - dir.x * over, apex.y - dir.y * over};

    // The wedge's bisector seen from just behind the apex.
    D3DXVECTOR2 left, right;
    if (ExtremeDirections(points, {apex.x - dir.x, apex.y - dir.y}, -1.0f, left, right))
    {
        const D3DXVECTOR2 l = Norm2(left);
        const D3DXVECTOR2 r = Norm2(right);
        const D3DXVECTOR2 bis = Norm2({l.x + r.x, l.y + r.y});
        if (bis.x != 0.0f || bis.y != 0.0f)
            dir = bis;
    }

    float nearP = Dot2(points[0], dir);
    float farP = nearP;
    for (uint32_t i = 1; i < n; ++i)
    {
        const float p = Dot2(points[i], dir);
        nearP = std::min(nearP, p);
        farP = std::max(farP, p);
    }
    const float L = farP - nearP;

    // The ratio of far to near distance on the ground that the trapezoid should match.
    const D3DXVECTOR3& Z = camera.m_Frame.GetAxisZ();
    // For the ground footprint, H is the camera's height over the ground camera and e the angle of
    // its view axis from vertical. Rays at e - phi and e + phi reach the ground at H / cos, capped
    // at farDistance and set to it near or above the horizon. For H = 10, e = 45 degrees and phi =
    // 15 degrees, that is about 11.55 and 20, a target of about 1.73.
    const float H = camera.m_Frame.GetPos().z - groundCamera.m_Frame.GetPos().z;
    const float horiz = std::min(1.0f, std::sqrt(Z.x * Z.x + Z.y * Z.y));
    const float e = std::clamp(float(M_PI) * 0.5f - std::acos(horiz), 0.0f, float(M_PI) * 0.5f);
    const float phi = camera.m_fVerticalFOV * 0.5f;
    auto groundDist = [&](float angle) {
        const float c = std::cos(angle);
        const float d = c > 0.001f ? H / c : farDistance;
        return std::min(d, farDistance);
    };
    const float dNear = groundDist(e - phi);
    const float dFar = groundDist(e + phi);
    const float target = dNear != 0.0f ? dFar / dNear : 0.0f;

    const int steps = std::max(1, int(s_moveBackSteps));
    // The near edge lies 2 units before the nearest point.
    const float nearLine = nearP - 2.0f;
    const float apexProj = Dot2(apex, dir);
    float best = 1e9f;
    bool found = false;
    for (int i = 1; i <= steps; ++i)
    {
        // Candidate i puts the apex at nearLine - L * i / steps along dir: for nearP = 0, L = 100
        // and 40 steps, from -4.5 back to -102.
        const float back = nearLine - L * float(i) / float(steps) - apexProj;
        const D3DXVECTOR2 a{apex.x + dir.x * back, apex.y + dir.y * back};
        // Points within 0.1 of the candidate apex are ignored.
        if (!ExtremeDirections(points, a, 0.01f, left, right))
            continue;
        const D3DXVECTOR2 t0 = Norm2(left);
        const D3DXVECTOR2 t1 = Norm2(right);
        const float c0 = Dot2(t0, dir);
        const float c1 = Dot2(t1, dir);
        // A side nearly perpendicular to dir would meet the near and far lines very far away or
        // never, so the candidate is skipped.
        if ((c0 > -0.01f && c0 < 0.01f) || (c1 > -0.01f && c1 < 0.01f))
            continue;
        const float ap = Dot2(a, dir);
        // Gives the point on the side through a whose projection on dir equals line.
        auto hit = [&](const D3DXVECTOR2& t, float c, float line) {
            const float s = (line - ap) / c;
            return D3DXVECTOR2(a.x + t.x * s, a.y + t.y * s);
        };
        const D3DXVECTOR2 n0 = hit(t0, c0, nearLine), n1 = hit(t1, c1, nearLine);
        const D3DXVECTOR2 f0 = hit(t0, c0, farP), f1 = hit(t1, c1, farP);
        const D3DXVECTOR2 nearEdge = Sub2(n1, n0);
        const float nearLen = std::sqrt(Dot2(nearEdge, nearEdge));
        if (nearLen < 1e-5f)
            continue;
        const D3DXVECTOR2 farEdge = Sub2(f1, f0);
        const float ratio = std::sqrt(Dot2(farEdge, farEdge)) / nearLen;
        const float diff = std::fabs(ratio - target);
        // Only a strictly closer ratio replaces the kept quad, so on ties the candidate nearest
        // nearLine wins.
        if (diff >= best)
            continue;
        best = diff;
        found = true;
        // Corners in polygon order; the winding is made counter-clockwise.
        if (Cross2(Sub2(n1, n0), Sub2(f1, n0)) >= 0.0f)
        {
            quad[0] = {n0.x, n0.y, 0.0f};
            quad[1] = {n1.x, n1.y, 0.0f};
            quad[2] = {f1.x, f1.y, 0.0f};
            quad[3] = {f0.x, f0.y, 0.0f};
        }
        else
        {
            quad[0] = {n1.x, n1.y, 0.0f};
            quad[1] = {n0.x, n0.y, 0.0f};
            quad[2] = {f0.x, f0.y, 0.0f};
            quad[3] = {f1.x, f1.y, 0.0f};
        }
    }
    s_lastSearchDir = dir;
    s_lastSearchApex = apex;
    if (!found)
        SetQuadFallback(quad);
}

// Moves corner 0 to the origin and turns the quad so the bisector of its two sides at corner 0
// points along (qv.snx, qv.sny). out holds the transform, and quad the moved corners.
void NormalizeQuad(D3DXVECTOR3 quad[4], D3DXMATRIX& out)
{
    D3DXMATRIX t0;
    D3DXMatrixTranslation(&t0, -quad[0].x, -quad[0].y, 0.0f);
    const D3DXVECTOR2 e1 = Norm2({quad[1].x - quad[0].x, quad[1].y - quad[0].y});
    const D3DXVECTOR2 e3 = Norm2({quad[3].x - quad[0].x, quad[3].y - quad[0].y});
    const D3DXVECTOR2 b = Norm2({e1.x + e3.x, e1.y + e3.y});
    const D3DXVECTOR2 s{s_snx, s_sny};
    // v is s turned back by b's angle, so the rotation below carries b onto s's direction: b = (0,
    // 1) with s = (1, 0) gives v = (0, -1), which maps (0, 1) to (1, 0).
    const D3DXVECTOR2 v = Norm2({b.x * s.x + b.y * s.y, -b.y * s.x + b.x * s.y});
    D3DXMATRIX r2 = IdentityMatrix();
    r2._11 = v.x;
    r2._12 = v.y;
    r2._21 = -v.y;
    r2._22 = v.x;
    D3DXMatrixMultiply(&out, &t0, &r2);
    for (int i = 0; i < 4; ++i)
        quad[i] = TransformPoint(quad[i], out);
}

// Picks the corner whose two sides point most to the right and up, weighting each side's
// components by one over its squared length; right and up name its neighbours in those roles. For
// the square (0,0), (1,0), (1,1), (0,1), corner 0 scores 2 with right 1 and up 3, and the other
// corners score 0 or less.
void FindLowerLeft(const D3DXVECTOR3 quad[4], int& corner, int& right, int& up)
{
    float best = -999.0f;
    corner = 0;
    right = 1;
    up = 3;
    for (int k = 0; k < 4; ++k)
    {
        const int p = (k + 3) % 4;
        const int q = (k + 1) % 4;
        const D3DXVECTOR3& K = quad[k];
        const D3DXVECTOR3& P = quad[p];
        const D3DXVECTOR3& Q = quad[q];
        const float lp = (P.x - K.x) * (P.x - K.x) + (P.y - K.y) * (P.y - K.y);
        const float lq = (Q.x - K.x) * (Q.x - K.x) + (Q.y - K.y) * (Q.y - K.y);
        if (lp <= 0.0f || lq <= 0.0f)
            continue; // a collapsed side has no direction
        const float A = (P.y - K.y) / lp + (Q.x - K.x) / lq;
        const float B = (P.x - K.x) / lp + (Q.y - K.y) / lq;
        const float score = std::max(A, B);
        if (score > best)
        {
            best = score;
            corner = k;
            // A > B means the next corner lies to the right and the previous one up; otherwise the
            // roles swap.
            right = A > B ? q : p;
            up = A > B ? p : q;
        }
    }
}

// Builds the projective map taking the unit square onto the quad, lower-left corner to (0, 0). It
// then inverts that map, so the quad goes to the square, and finally to [-1, 1]. The unit square
// itself gives an identity inverse and ends with (0, 0) at (-1, -1) and (1, 1) at (1, 1).
void FindQuadTransform(const D3DXVECTOR3 quad[4], D3DXMATRIX& out)
{
    int c0, cr, cu;
    FindLowerLeft(quad, c0, cr, cu);
    const int co = (c0 + 2) % 4;
    // Unit square onto the quad (column vectors), then inverted.
    const double x0 = quad[c0].x, y0 = quad[c0].y, x1 = quad[cr].x, y1 = quad[cr].y;
    const double x2 = quad[co].x, y2 = quad[co].y, x3 = quad[cu].x, y3 = quad[cu].y;
    // sx and sy are zero for a parallelogram, whose map stays affine (g = h = 0).
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0.0, h = 0.0;
    if (sx != 0.0 || sy != 0.0)
    {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        // When den is zero the map is left affine.
        if (den != 0.0)
        {
            g = (sx * dy2 - dx2 * sy) / den;
            h = (dx1 * sy - sx * dy1) / den;
        }
    }
    const double M[3][3] = {{x1 - x0 + g * x1, x3 - x0 + h * x3, x0}, {y1 - y0 + g * y1, y3 - y0 + h * y3, y0}, {g, h, 1.0}};
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (det != 0.0)
    {
        I[0][0] = (M[1][1] * M[2][2] - M[1][2] * M[2][1]) / det;
        I[0][1] = (M[0][2] * M[2][1] - M[0][1] * M[2][2]) / det;
        I[0][2] = (M[0][1] * M[1][2] - M[0][2] * M[1][1]) / det;
        I[1][0] = (M[1][2] * M[2][0] - M[1][0] * M[2][2]) / det;
        I[1][1] = (M[0][0] * M[2][2] - M[0][2] * M[2][0]) / det;
        I[1][2] = (M[0][2] * M[1][0] - M[0][0] * M[1][2]) / det;
        I[2][0] = (M[1][0] * M[2][1] - M[1][1] * M[2][0]) / det;
        I[2][1] = (M[0][1] * M[2][0] - M[0][0] * M[2][1]) / det;
        I[2][2] = (M[0][0] * M[1][1] - M[0][1] * M[1][0]) / det;
    }
    // Row-vector form: x and y rows, z passing through, w in the fourth column; then [0,1]² onto [-1,1]².
    const double T[4][4] = {{I[0][0], I[1][0], 0.0, I[2][0]},
                            {I[0][1], I[1][1], 0.0, I[2][1]},
                            {0.0, 0.0, 1.0, 0.0},
                            {I[0][2], I[1][2], 0.0, I[2][2]}};
    // Column x becomes 2x - w and column y becomes 2y - w, which after the divide by w takes 0 to
    // -1 and 1 to 1.
    for (int r = 0; r < 4; ++r)
    {
        out.m[r][0] = float(2.0 * T[r][0] - T[r][3]);
        out.m[r][1] = float(2.0 * T[r][1] - T[r][3]);
        out.m[r][2] = float(T[r][2]);
        out.m[r][3] = float(T[r][3]);
    }
}

// Bounds the light-space points with 18 planes: near and far along view z, plus sixteen sides,
// each placed at the greatest projection of the points on one direction so that every point is
// inside. The planes are built in view space and then carried to world space.
void ComputeShadowFrustum(const D3DXVECTOR2* points, int count, float nearDist, float farDist,
                          const D3DXMATRIX& view, Frustum& frustum)
{
    constexpr float t = 0.41398036f;
    const float dirs[16][2] = {{0, 1},  {1, 1},  {1, 0},  {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                               {t, 1},  {-t, 1}, {t, -1}, {-t, -1}, {1, t}, {1, -t},  {-1, t}, {-1, -t}};
    D3DXPLANE planes[18];
    planes[0] = {0.0f, 0.0f, 1.0f, -nearDist};
    planes[1] = {0.0f, 0.0f, -1.0f, farDist};
    for (int k = 0; k < 16; ++k)
    {
        float m = -1e30f;
        for (int i = 0; i < count; ++i)
            m = std::max(m, dirs[k][0] * points[i].x + dirs[k][1] * points[i].y);
        // With no points, the sides pass through the origin instead of sitting at -1e30.
        if (count <= 0)
            m = 0.0f;
        // For direction (1, 0) and a greatest x of 50, this is (-1, 0, 0, 50), which is inside
        // where x <= 50.
        const D3DXPLANE p{-dirs[k][0], -dirs[k][1], 0.0f, m};
        D3DXPlaneNormalize(&planes[k + 2], &p);
    }
    D3DXMATRIX viewT;
    // Transposing the view makes D3DXPlaneTransform carry a view-space plane to the world-space
    // plane it bounds.
    D3DXMatrixTranspose(&viewT, &view);
    for (D3DXPLANE& p : planes)
    {
        D3DXPLANE w;
        D3DXPlaneTransform(&w, &p, &viewT);
        D3DXPlaneNormalize(&p, &w);
    }
    frustum.SetPlanes(planes, 18);
}

} // namespace QV
