/*
 * Builds the vertex and index data for road pieces. BuildRoadMesh tessellates a segment's spline
 * into rows of three vertices and sets edge directions at segment joints. It bends the first and
 * last five rows onto the corners of any crossroad that the segment meets, and may reverse the
 * piece when the transition state applies. Crossroads take a separate path that yields a flat 3 x
 * 3 grid. Every vertex carries packed along and across directions, plus u and v coordinates in
 * thousandths of a tile.
 */
#include "qvRoadMesh.h"

#include "crSpline.h"
#include "qvRoadSystem.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace QV
{

namespace
{

// Set once the device resources resolve it; BuildRoadMesh reads it on every build.
int g_transitionState = -1;

struct V3
{
    float x = 0, y = 0, z = 0;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Multiplies every coordinate by 0.01; a point without z gets 0.
V3 Metres(const YOK::Point& p) { return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f}; }

// (x, y, z) / |(x, y)|; zero for a zero 2D length.
V3 Flat(float x, float y, float z)
{
    // Only the horizontal length normalises, so z keeps its ratio to the flat length, as a slope.
    const float l = std::sqrt(x * x + y * y);
    return l > 0.0f ? V3{x / l, y / l, z / l} : V3{};
}

float Ground(float x, float y)
{
    // The 0.1 offset guards against truncation: x = 1.5 gives 150.1, so int gives 150, not 149.
    // The result sits 5 below the ground.
    return float(RoadGroundHeight(int(x * 100.0f + 0.1f), int(y * 100.0f + 0.1f))) * 0.01f - 5.0f;
}

void Put(RoadVertex& v, V3 p, int u, int across, uint32_t c0, uint32_t c1)
{
    v.pos[0] = p.x;
    v.pos[1] = p.y;
    v.pos[2] = p.z;
    // u goes through uint16_t, so values above 32767 keep their bit pattern in the signed field.
    v.u = int16_t(uint16_t(u));
    v.v = int16_t(across);
    v.along = c0;
    v.across = c1;
}

uint32_t Pack(V3 d) { return PackRoadDirection(d.x, d.y, d.z); }

void Extend(AABB& box, V3 p)
{
    box.min.x = std::min(box.min.x, p.x);
    box.min.y = std::min(box.min.y, p.y);
    box.min.z = std::min(box.min.z, p.z);
    box.max.x = std::max(box.max.x, p.x);
    box.max.y = std::max(box.max.y, p.y);
    box.max.z = std::max(box.max.z, p.z);
}

// The four corners are put on the ground. Row r runs from the point r/2 along edge 0-1 to the
// matching point on edge 3-2, with its middle halfway between. The halves use integer division, so
// a difference of 101 at r = 1 gives 50. Vertex r*3+k gets u = r*500 and v = k*500.
void BuildCrossroad(const RoadSeg_t& s, RoadVertex* out, AABB& box, float& radius)
{
    YOK::Point c[4];
    for (int k = 0; k < 4; ++k)
    {
        c[k] = s.points[k];
        c[k].z = RoadGroundHeight(c[k].x, c[k].y);
    }
    const YOK::Point u = c[1] - c[0];
    const YOK::Point v = c[3] - c[0];
    const uint32_t c0 = Pack(Flat(float(u.x), float(u.y), float(u.z)));
    const uint32_t c1 = Pack(Flat(float(v.x), float(v.y), float(v.z)));
    for (int r = 0; r < 3; ++r)
    {
        const YOK::Point st = c[0] + YOK::Point((r * (c[1].x - c[0].x)) / 2, (r * (c[1].y - c[0].y)) / 2,
                                                (r * (c[1].z - c[0].z)) / 2);
        const YOK::Point en = c[3] + YOK::Point((r * (c[2].x - c[3].x)) / 2, (r * (c[2].y - c[3].y)) / 2,
                                                (r * (c[2].z - c[3].z)) / 2);
        const YOK::Point d = en - st;
        const YOK::Point pts[3] = {st, st + YOK::Point(d.x / 2, d.y / 2, d.z / 2), en};
        for (int k = 0; k < 3; ++k)
        {
            V3 p = Metres(pts[k]);
            p.z -= 5.0f;
            Put(out[r * 3 + k], p, r * 500, k * 500, c0, c1);
        }
    }
    // The crossroad's box is left empty and its radius is fixed at 7.
    box = AABB{};
    radius = 7.0f;
}

// kind is 0 when the arm has no usable neighbour and 1 for a joining segment, whose dir replaces
// the end row's direction. For a crossroad, kind is 5, the number of rows that BuildRoadMesh
// blends toward the corners a (left) and b (right).
struct End
{
    int kind = 0;
    bool crossroad = false;
    V3 dir;
    V3 a, b;
};

} // namespace

uint32_t PackRoadDirection(float x, float y, float z)
{
    // Each component maps to a byte: -1 gives 0, 0 gives 127 (127.5 truncated), and 1 gives 255.
    auto b = [](float c) { return uint32_t((std::clamp(c, -1.0f, 1.0f) + 1.0f) * 127.5f) & 0xFFu; };
    return (b(x) << 16) | (b(y) << 8) | b(z);
}

void FillRoadIndices(uint16_t out[kRoadIndices])
{
    // Each pair of rows i and i+1 (vertices 3i..3i+2 and 3i+3..3i+5) forms two quads of two
    // triangles, or 12 indices. The 19 row pairs give 228.
    static const uint16_t pattern[12] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
    for (int i = 0; i < kRoadRows - 1; ++i)
        for (int k = 0; k < 12; ++k)
            out[i * 12 + k] = uint16_t(3 * i + pattern[k]);
}

void FillCrossIndices(uint16_t out[kCrossIndices])
{
    // The same two-quad pattern for the two row pairs of the 3 x 3 crossroad grid.
    static const uint16_t cross[kCrossIndices] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4,
                                                  3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7};
    std::copy(cross, cross + kCrossIndices, out);
}

void SetRoadTransitionState(int state) { g_transitionState = state; }
int GetRoadTransitionState() { return g_transitionState; }

void BuildRoadMesh(const RoadSystem& roads, int index, RoadVertex* out, AABB& box, float& radius)
{
    const std::vector<RoadSeg_t>& segs = roads.Segments();
    const RoadSeg_t& s = segs[size_t(index)];
    if (s.IsCrossroad())
    {
        BuildCrossroad(s, out, box, radius);
        return;
    }
    std::vector<YOK::Point> centre;
    // Samples kRoadRows points between the two arms' spline parameters.
    YOK::BS3_TesselateSplineRegular(s.points, kRoadRows, s.arms[0].param, s.arms[1].param, centre);
    // Pads with the last point, or with the first control point when nothing came back, and trims
    // any excess, so exactly kRoadRows rows follow.
    centre.resize(kRoadRows, centre.empty() ? s.points[0] : centre.back());
    int w = 0, h = 0;
    s.GetSize(w, h);

    // A neighbour counts only when its index is in range and it has a game object.
    auto valid = [&](int n) { return n >= 0 && n < int(segs.size()) && segs[size_t(n)].game != nullptr; };
    End ends[2];
    for (int e = 0; e < 2; ++e)
    {
        const int n = s.arms[e].index;
        if (!valid(n))
            continue;
        const RoadSeg_t& o = segs[size_t(n)];
        const YOK::Point& endPt = e == 0 ? s.points[0] : s.points[3];
        if (!o.IsCrossroad())
        {
            ends[e].kind = 1;
            // ts is this segment's tangent leaving the shared end, and tn is the neighbour's
            // tangent leaving the same point. Their difference points along the joint, so both
            // pieces get the same end direction.
            const YOK::Point ts = endPt.SameXY(s.points[0]) ? s.points[1] - s.points[0] : s.points[2] - s.points[3];
            const YOK::Point tn = endPt.SameXY(o.points[0]) ? o.points[1] - endPt : o.points[2] - o.points[3];
            const YOK::Point d = e == 0 ? ts - tn : tn - ts;
            ends[e].dir = Flat(float(d.x), float(d.y), 0.0f);
            ends[e].dir.z = 0.0f;
        }
        else
        {
            ends[e].kind = 5;
            ends[e].crossroad = true;
            const YOK::Point d = e == 0 ? s.points[1] - s.points[0] : s.points[2] - s.points[3];
            YOK::Point first, second;
            // Asks the crossroad for its two corners facing direction d.
            o.GetCrossroadEndpoints(d, first, second);
            // At end 1, d points back into the segment, so the corners are swapped to keep a on
            // the left of forward travel.
            if (e == 1)
                std::swap(first, second);
            ends[e].a = Metres(first);
            ends[e].b = Metres(second);
        }
    }
    // A transition piece faces the piece it leads from.
    const int ts = g_transitionState;
    if (ts >= 0 && s.game != nullptr && s.game->GetState() == ts)
    {
        auto state = [&](int n) { return valid(n) ? segs[size_t(n)].game->GetState() : -1; };
        const int idle = ZEK::EntityManager::GetIdleState();
        // The piece reverses when it has no arm 0 but its arm 1 is a non-idle neighbour, or when
        // its arm 0 neighbour is idle.
        const bool reverse = (s.arms[0].index == -1 && valid(s.arms[1].index) && state(s.arms[1].index) != idle) ||
                             (valid(s.arms[0].index) && state(s.arms[0].index) == idle);
        if (reverse)
        {
            // The ends trade places and the forward direction turns round, so each end's left and right
            // corners trade too: A(0) becomes the old B(1), B(0) the old A(1).
            std::swap(ends[0], ends[1]);
            for (End& e : ends)
            {
                e.dir = e.dir * -1.0f;
                std::swap(e.a, e.b);
            }
            std::reverse(centre.begin(), centre.end());
        }
    }

    // w and h are divided by 100 in integers first: w = 750 gives 7, so a half-width of 3.5.
    const float hw = float(w / 100) * 0.5f;
    const float tile = float(h / 100);
    V3 l1, r1;
    // Offsets from the last row's unbent edges to the crossroad corners, taken along the direction
    // of the final two centre points.
    if (ends[1].crossroad)
    {
        const V3 f = Flat(float(centre[19].x - centre[18].x), float(centre[19].y - centre[18].y), 0.0f);
        const V3 c = Metres(centre[19]);
        l1 = ends[1].a - (c + V3{-f.y * hw, f.x * hw, 0.0f});
        r1 = ends[1].b - (c + V3{f.y * hw, -f.x * hw, 0.0f});
    }
    V3 l0, r0, prevM;
    V3 dir{1.0f, 0.0f, 0.0f};
    float uDist = 0.0f;
    for (int i = 0; i < kRoadRows; ++i)
    {
        const YOK::Point& a = centre[size_t(i == 0 ? 0 : i - 1)];
        const YOK::Point& b = centre[size_t(i == 0 ? 1 : i)];
        const YOK::Point d = b - a;
        // The slope comes from ground heights, not from the centre points' own z.
        const float dz = float(RoadGroundHeight(b.x, b.y) - RoadGroundHeight(a.x, a.y));
        // Two coincident centre points keep the previous row's direction.
        if (d.x != 0 || d.y != 0)
            dir = Flat(float(d.x), float(d.y), dz);
        if (i == 0 && ends[0].kind == 1)
            dir = ends[0].dir;
        if (i == kRoadRows - 1 && ends[1].kind == 1)
            dir = ends[1].dir;
        const V3 c = Metres(centre[size_t(i)]);
        V3 left = c + V3{-dir.y * hw, dir.x * hw, 0.0f};
        V3 right = c + V3{dir.y * hw, -dir.x * hw, 0.0f};
        // Row 0 snaps to the corners and records the offsets. Rows 1 to 4 add them scaled by k = 1
        // - i/5, so row 1 gets 0.8 and row 4 gets 0.2, and rows from 5 on stay unbent.
        if (ends[0].crossroad && i < ends[0].kind)
        {
            if (i == 0)
            {
                l0 = ends[0].a - left;
                r0 = ends[0].b - right;
                left = ends[0].a;
                right = ends[0].b;
            }
            else
            {
                const float k = 1.0f - float(i) / 5.0f;
                left = left + V3{l0.x * k, l0.y * k, 0.0f};
                right = right + V3{r0.x * k, r0.y * k, 0.0f};
            }
        }
        else if (ends[1].crossroad && kRoadRows - 1 - i < ends[1].kind)
        {
            const float k = 1.0f - float(kRoadRows - 1 - i) / 5.0f;
            left = left + V3{l1.x * k, l1.y * k, 0.0f};
            right = right + V3{r1.x * k, r1.y * k, 0.0f};
        }
        // Edge heights come from the ground, and the middle vertex takes their mean.
        left.z = Ground(left.x, left.y);
        right.z = Ground(right.x, right.y);
        // The box is seeded from the first left edge so that it does not start at the origin.
        if (i == 0)
        {
            box.min = D3DXVECTOR3(left.x, left.y, left.z);
            box.max = box.min;
        }
        Extend(box, left);
        Extend(box, right);
        V3 across = right - left;
        const float al = Length(across);
        if (al > 0.0f)
            across = across * (1.0f / al);
        const V3 m = (left + right) * 0.5f;
        // u counts tiles along the midline, in thousandths: 12 m of travel with a 4 m tile gives 3
        // tiles, so u = 3000.
        if (i > 0 && tile > 0.0f)
            uDist += Length(m - prevM) / tile;
        prevM = m;
        const int u = int(uDist * 1000.0f);
        const uint32_t c0 = Pack(dir), c1 = Pack(across);
        Put(out[i * 3 + 0], left, u, 0, c0, c1);
        Put(out[i * 3 + 1], left + (right - left) * 0.5f, u, 500, c0, c1);
        Put(out[i * 3 + 2], right, u, 1000, c0, c1);
    }
    const V3 ext{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    // Half the box diagonal plus a margin of 3.
    radius = 0.5f * Length(ext) + 3.0f;
}

} // namespace QV
