// Road levelling: the height vertices under a road piece are levelled between two smooth edge curves, and the
// ground beside the road is blended.

#include "ConstructionFlags.h"
#include "ConstructionLinks.h"
#include "CoordMath.h"
#include "TerrainFlattening.h"
#include "crCmpDist3D.h"
#include "crMath.h"
#include "crRotation.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "SiteHelpers.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

using YOK::BS3_GridPoint_t;
using YOK::kUnsetZ;
using YOK::Point;
using YOK::RSpans;

namespace
{

// Surface flags of every pass kind, for the grid rebuild after a road.
constexpr int kAllPassSurfaces = 122912;

// Passing dz 0 gives the horizontal distance.
int64_t Length(int64_t dx, int64_t dy, int64_t dz)
{
    return YOK::HypotDiff(dx, dy, dz);
}

// Collects the road's grid points with their closest centre-line parameter.
struct FGetRoadPoints
{
    const Point* ctrl;
    // Runs once per sweep batch. Each vertex of the batch's rows, at 200-unit spacing, gets the
    // curve parameter closest to it, searched over the batch widened by margin on both sides and
    // kept within 0..4096. A vertex already in sBS3Buf from an earlier, overlapping batch keeps
    // its first parameter. Always returns true, so the sweep runs to the road's end.
    bool operator()(RSpans& grid, int batchStart, int batchEnd, int margin) const
    {
        grid.ForEachActiveRow(
            [&](int r, int c0, int c1)
            {
                for (int c = c0; c <= c1; ++c)
                {
                    BS3_GridPoint_t q;
                    q.pt = Point(c * 200, r * 200, kUnsetZ);
                    if (TerrainFlattening::sBS3Buf.count(q))
                        continue;
                    int t = 0;
                    YOK::BS3_GetSplineClosestPoint(ctrl, Point(q.pt.x, q.pt.y),
                                                   std::max(batchStart - margin, 0),
                                                   std::min(batchEnd + margin, 4096), &t, 1);
                    q.t = t;
                    TerrainFlattening::sBS3Buf.insert(q);
                    ++TerrainFlattening::sBS3BufCount;
                }
            });
        return true;
    }
};

// Blends the ground beside each batch of the road and grows the changed box.
struct FSmoothRoadPoints
{
    YOK::Box* box;
    bool operator()(RSpans&, int, int, int) const
    {
        // Each batch blurs the ground with constRoadBlurRadius, and the returned box grows the
        // guard's box, which the rebuild later covers.
        box->Extend(TerrainFlattening::SmoothTerrain(constRoadBlurRadius, true));
        return true;
    }
};

// The realm rebuilds its grids and object heights over the smoothed box, also when the sweep throws.
struct RoadRebuildGuard
{
    YOK::Box box;
    // Runs on scope exit; an empty box means nothing was smoothed, so nothing is rebuilt.
    ~RoadRebuildGuard()
    {
        if (Realm* realm = CurrentRealm(); realm != nullptr && !box.IsEmpty())
        {
            realm->RebuildGrids(box, kAllPassSurfaces);
            realm->UpdateObjectsZ(box);
        }
    }
};

struct Piece
{
    // first and last are inclusive indices into the sorted point list of RoadLevelGridPoints.
    size_t first = 0;
    size_t last = 0;
    // Start-left, start-right, end-left, end-right.
    Point corners[4];
};
// Pins the record at 64 bytes: two indices and four points.
static_assert(sizeof(Piece) == 64);

// Base height at the vertex of a point, clamped into the map.
int BaseAt(const Terrain& terrain, const Point& p)
{
    // Vertex = coordinate / 200, clamped into the height map, which is stored row-major. Example:
    // (-50, 450) truncates to column 0, row 2.
    const int c = std::clamp(p.x / 200, 0, terrain.GetWidth() - 1),
              r = std::clamp(p.y / 200, 0, terrain.GetHeight() - 1);
    return terrain.GetHeightMap()[size_t(r) * size_t(terrain.GetWidth()) + size_t(c)];
}

Point ClampIntoMap(const Terrain& terrain, const Point& p)
{
    // Keeps x and y inside the map's size in game units and leaves z untouched; a zero size clamps
    // to 0.
    return Point(std::clamp(p.x, 0, std::max(terrain.GetSizeX() - 1, 0)),
                 std::clamp(p.y, 0, std::max(terrain.GetSizeY() - 1, 0)), p.z);
}

// v scaled to length m (heights counted); zero for a zero vector.
Point Scaled(int64_t dx, int64_t dy, int64_t dz, int64_t m)
{
    // Example: (3, 4, 0) with m 10 gives (6, 8, 0) when Length returns 5; integer division
    // truncates toward zero.
    const int64_t len = Length(dx, dy, dz);
    if (len == 0)
        return Point(0, 0, 0);
    return Point(Clamp32(m * dx / len), Clamp32(m * dy / len), Clamp32(m * dz / len));
}

} // namespace

bool TerrainFlattening::RoadTestForImapassable()
{
    if (m_pTerrain == nullptr)
        return false;
    // A set forced-passable bit overrides a forced-impassable one at the same cell; without a
    // forced-impassable grid nothing blocks.
    const Terrain::HierarchicalBitGrid* impassable = m_pTerrain->GetGrid(Terrain::GridForcedImpassable);
    const Terrain::HierarchicalBitGrid* passable = m_pTerrain->GetGrid(Terrain::GridForcedPassable);
    if (impassable == nullptr)
        return false;
    for (const BS3_GridPoint_t& q : sBS3Buf)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                // A 200-unit vertex spans four 50-unit cells each way, so a 4×4 block starting at
                // the vertex's cell is tested.
                const unsigned x = unsigned(q.pt.x / 50 + i), y = unsigned(q.pt.y / 50 + j);
                if (impassable->GetBit(x, y) && !(passable != nullptr && passable->GetBit(x, y)))
                    return true;
            }
    return false;
}

int TerrainFlattening::RoadSmoothTerrain(const GameObject* road, bool test, bool single)
{
    // Return codes: 0 for done or nothing to do, 1 for a vertex under water, 2 for a vertex within
    // 1000 of the map edge, 3 for impassable ground or a levelling failure. The first failing
    // check decides.
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    if (roads == nullptr || m_pTerrain == nullptr)
        return 0;
    Point ctrl[4];
    roads->GetRoadPoints(road, ctrl);
    // Heights are cleared so the curve, its length and the closest-point search stay flat.
    for (Point& p : ctrl)
        p.z = kUnsetZ;
    FGetRoadPoints collect{ctrl};
    // The sweep fills sBS3Buf with the road's vertices and their parameters; an empty buffer means
    // the road covers no vertex.
    RoadProcessGridPoints(road, collect);
    if (sBS3Buf.empty())
        return 0;
    const int64_t sizeX = m_pTerrain->GetSizeX(), sizeY = m_pTerrain->GetSizeY();
    for (const BS3_GridPoint_t& q : sBS3Buf)
        if (q.pt.x < 1000 || q.pt.y < 1000 || q.pt.x >= sizeX - 1000 || q.pt.y >= sizeY - 1000)
            return 2;
    for (const BS3_GridPoint_t& q : sBS3Buf)
        if (m_pTerrain->IsPointUnderWater(Point(q.pt.x, q.pt.y)))
            return 1;
    if (RoadTestForImapassable())
        return 3;
    // In test mode levelling only checks slope and tilt and writes nothing, so its code is
    // returned without smoothing.
    const int code = RoadLevelGridPoints(road, test, single);
    if (code != 0 || test)
        return code;
    // Declared before the smoothing sweep so the rebuild happens once, after every batch has grown
    // the box.
    RoadRebuildGuard guard;
    FSmoothRoadPoints smooth{&guard.box};
    RoadProcessGridPoints(road, smooth);
    return 0;
}

int TerrainFlattening::RoadLevelGridPoints(const GameObject* road, bool test, bool single)
{
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    if (roads == nullptr || sBS3Buf.empty() || m_pTerrain == nullptr)
        return 0;
    Terrain& terrain = *m_pTerrain;
    const int64_t W = GetRoadWidth(road);
    Point ctrl[4];
    roads->GetRoadPoints(road, ctrl);
    for (Point& p : ctrl)
        p.z = kUnsetZ;
    const int64_t L = YOK::BS3_GetSplineLength(ctrl, 20);
    if (L == 0)
        return 0;
    Point coefs[4];
    YOK::BS3_GetSplineCoefs(ctrl, coefs);

    // A static buffer reused between calls. Points are sorted by parameter so each piece is a
    // contiguous run.
    static std::vector<BS3_GridPoint_t> points;
    points.assign(sBS3Buf.begin(), sBS3Buf.end());
    std::sort(points.begin(), points.end(),
              [](const BS3_GridPoint_t& a, const BS3_GridPoint_t& b) { return a.t < b.t; });

    const int64_t step = constRoadSmoothStep;
    // Pieces are constRoadSmoothStep long, or half the road when it is shorter than two steps. M,
    // a third of that, is the length of each Bezier handle.
    const int64_t S = L >= 2 * step ? step : L / 2;
    const int64_t M = S / 3;
    // J is the arc length at which the current piece closes; in single mode the whole road is one
    // piece.
    int64_t J = single ? L : S;
    int tStart = 0, tEnd = 4096;
    // Outside test and single mode, tStart and tEnd are parameters for a length of W/2 − 50, one
    // for each flag. Points before tStart are skipped, and the first point past tEnd closes the
    // last piece.
    if (!test && !single)
    {
        tStart = YOK::BS3_GetSplineCoefForLength(ctrl, Clamp32(W / 2 - 50), true);
        tEnd = YOK::BS3_GetSplineCoefForLength(ctrl, Clamp32(W / 2 - 50), false);
    }
    int64_t maxDist = 1;

    std::vector<Piece> pieces;
    int64_t prevHeight[2] = {0, 0};
    size_t I = 0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const int t = points[i].t;
        if (t < tStart)
        {
            I = i + 1;
            continue;
        }
        // The arc position is approximated as L·t/4096. Example: with L 3000 and S 1000, t 1366
        // gives 1000 and closes the first piece. Once J equals L, only tEnd or the last point
        // closes.
        const bool closes = (L * t / 4096 >= J && J != L) || t > tEnd || i == n - 1;
        if (!closes)
            continue;
        // Sides and distances from the centre line.
        for (size_t k = I; k <= i; ++k)
        {
            BS3_GridPoint_t& q = points[k];
            const Point P = YOK::BS3_Evaluate(coefs, q.t);
            const Point D = YOK::BS3_GetSplineDirection(ctrl, q.t, nullptr, nullptr);
            const int64_t dist = Length(int64_t(q.pt.x) - P.x, int64_t(q.pt.y) - P.y, 0);
            maxDist = std::max(maxDist, dist);
            const bool left =
                int64_t(D.x) * (int64_t(q.pt.y) - P.y) - int64_t(D.y) * (int64_t(q.pt.x) - P.x) >= 0;
            // z is reused to pack distance and side: dist·2, plus 1 on the left, where the cross
            // product of the direction and the offset is non-negative.
            q.pt.z = Clamp32(dist * 2 + (left ? 1 : 0));
        }
        // Edge heights: blocked ground outweighs what unblocked ground gave.
        int64_t sum[2] = {0, 0}, count[2] = {0, 0};
        bool blockedSeen[2] = {false, false};
        // Per side, unblocked vertices are averaged only until a blocked one appears. The first
        // blocked vertex restarts the side at its height, and further ones add to it while the
        // other side has none. Once both sides have blocked ground, the side keeps the lower of
        // its average and h when the other side's average is above that lower value, else the
        // higher.
        for (size_t k = I; k <= i; ++k)
        {
            const BS3_GridPoint_t& q = points[k];
            const int side = (q.pt.z & 1) ? 0 : 1; // 0 left, 1 right
            const int other = 1 - side;
            const int64_t h = BaseAt(terrain, q.pt);
            const bool blocked = IsBlocked(q.pt.x / 200, q.pt.y / 200);
            if (blocked)
            {
                if (!blockedSeen[side])
                {
                    sum[side] = h;
                    count[side] = 1;
                    blockedSeen[side] = true;
                }
                else if (!blockedSeen[other])
                {
                    sum[side] += h;
                    ++count[side];
                }
                else
                {
                    const int64_t a = sum[side] / count[side];
                    sum[side] = a;
                    count[side] = 1;
                    const int64_t lo = std::min(a, h), hi = std::max(a, h);
                    const int64_t otherAverage = count[other] ? sum[other] / count[other] : 0;
                    sum[side] = otherAverage > lo ? lo : hi;
                }
            }
            else if (!blockedSeen[side])
            {
                sum[side] += h;
                ++count[side];
            }
        }
        // The first piece needs ground on both sides; later pieces without any reuse the previous
        // heights.
        if (pieces.empty() && (count[0] == 0 || count[1] == 0))
            return 3;
        int64_t height[2];
        for (int s = 0; s < 2; ++s)
            height[s] = count[s] ? sum[s] / count[s] : prevHeight[s];
        prevHeight[0] = height[0];
        prevHeight[1] = height[1];

        Piece piece;
        piece.first = I;
        piece.last = i;
        const int tA = points[I].t, tB = points[i].t;
        // Corners lie W/2 either side of the centre point. The left offset is (−dy, dx) of the
        // scaled direction and the right its negation, each with its side's height; a zero
        // direction falls back to an offset along y.
        auto corners = [&](int tt, Point& left, Point& right)
        {
            const Point c = YOK::BS3_Evaluate(coefs, tt);
            const Point d = YOK::BS3_GetSplineDirection(ctrl, tt, nullptr, nullptr);
            Point off = Scaled(d.x, d.y, 0, W / 2);
            if (d.x == 0 && d.y == 0)
                off = Point(0, Clamp32(W / 2), 0);
            left = Point(Clamp32(int64_t(c.x) - off.y), Clamp32(int64_t(c.y) + off.x), Clamp32(height[0]));
            right = Point(Clamp32(int64_t(c.x) + off.y), Clamp32(int64_t(c.y) - off.x), Clamp32(height[1]));
        };
        corners(tA, piece.corners[0], piece.corners[1]);
        corners(tB, piece.corners[2], piece.corners[3]);
        // Each parameter becomes t·32768 plus its position inside the piece scaled to 0..4096, so
        // t % 32768 gives the side curves' parameter. Example: tA 1000, tB 1400 and t 1100 give
        // 1100·32768 + 1024, so u is 1024. A piece spanning a single parameter value gets u 0.
        for (size_t k = I; k <= i; ++k)
        {
            const int64_t tt = points[k].t;
            points[k].t =
                tB - tA < 1 ? Clamp32(tt * 32768) : Clamp32(tt * 32768 + (tt - tA) * 4096 / (tB - tA));
        }
        pieces.push_back(piece);
        J += S;
        // A remainder shorter than half a piece joins the last one. Example: with L 3400 and S
        // 1000, once J reaches 3000 the 400 left is below 500, so J becomes L.
        if (L - J > 0 && L - J < S / 2)
            J = L;
        I = i + 1;
        if (i == n - 1 || t > tEnd)
            break;
    }
    if (pieces.empty())
        return 0;

    // The closing record meets the existing ground at the road's end.
    Piece closing;
    // The closing record repeats the last end corners with the base map's heights, so the last
    // side curve ends on the existing ground.
    closing.corners[0] = pieces.back().corners[2];
    closing.corners[1] = pieces.back().corners[3];
    closing.corners[2] = closing.corners[0];
    closing.corners[3] = closing.corners[1];
    for (Point& c : closing.corners)
        c.z = BaseAt(terrain, c);

    auto V = [&](const Point& p) { return int64_t(GetVisibleHeight(terrain, ClampIntoMap(terrain, p))); };
    Point prevTe[2];
    for (size_t k = 0; k < pieces.size(); ++k)
    {
        const Piece& cur = pieces[k];
        const Piece& next = k + 1 < pieces.size() ? pieces[k + 1] : closing;
        const bool lastPiece = k + 1 == pieces.size();
        Point sideCoefs[2][4];
        for (int s = 0; s < 2; ++s)
        {
            // Each side is a cubic Bezier from this piece's start corner to the next piece's start
            // corner, with handles M long.
            const Point p0 = cur.corners[s], p3 = next.corners[s];
            const int64_t dx = int64_t(p3.x) - p0.x, dy = int64_t(p3.y) - p0.y, dz = int64_t(p3.z) - p0.z;
            const Point along = Scaled(dx, dy, dz, M);
            Point Ts, Te;
            // The first start handle follows the chord in x and y and rises as the ground does
            // from M behind up to p0. Later ones reuse the previous end handle, so the side curve
            // stays smooth across pieces.
            if (k == 0)
            {
                const Point Q = ClampIntoMap(
                    terrain, Point(Clamp32(int64_t(p0.x) - along.x), Clamp32(int64_t(p0.y) - along.y)));
                Ts = Point(along.x, along.y, Clamp32(V(p0) - V(Q)));
            }
            else
                Ts = prevTe[s];
            // The last end handle takes the ground slope from p3 to M ahead. Others are parallel
            // to the chord from this start to the next piece's end, as in a Catmull-Rom tangent.
            if (lastPiece)
            {
                const Point R = ClampIntoMap(
                    terrain, Point(Clamp32(int64_t(p3.x) + along.x), Clamp32(int64_t(p3.y) + along.y)));
                Te = Point(along.x, along.y, Clamp32(V(R) - V(p3)));
            }
            else
            {
                const Point E = next.corners[s + 2];
                Te = Scaled(int64_t(E.x) - p0.x, int64_t(E.y) - p0.y, int64_t(E.z) - p0.z, M);
            }
            prevTe[s] = Te;
            const Point curve[4] = {p0,
                                    Point(Clamp32(int64_t(p0.x) + Ts.x), Clamp32(int64_t(p0.y) + Ts.y),
                                          Clamp32(int64_t(p0.z) + Ts.z)),
                                    Point(Clamp32(int64_t(p3.x) - Te.x), Clamp32(int64_t(p3.y) - Te.y),
                                          Clamp32(int64_t(p3.z) - Te.z)),
                                    p3};
            // In test mode, a side curve whose curvature z exceeds constRoadMaxSlopeAngle fails
            // with 3.
            if (test && YOK::BS3_GetSplineCurvature(curve, 300).z > constRoadMaxSlopeAngle)
                return 3;
            YOK::BS3_GetSplineCoefs(curve, sideCoefs[s]);
        }
        for (size_t q = cur.first; q <= cur.last; ++q)
        {
            const BS3_GridPoint_t& g = points[q];
            const int u = g.t % 32768;
            const Point Lp = YOK::BS3_Evaluate(sideCoefs[0], u), Rp = YOK::BS3_Evaluate(sideCoefs[1], u);
            // The test measures tilt across the road as the angle between the left-to-right vector
            // and its flat projection, folded into 0..90, and writes nothing.
            if (test)
            {
                const Point v(Clamp32(int64_t(Lp.x) - Rp.x), Clamp32(int64_t(Lp.y) - Rp.y),
                              Lp.HasZ() && Rp.HasZ() ? Clamp32(int64_t(Lp.z) - Rp.z) : 0);
                int tilt = YOK::GetAngle(v, Point(v.x, v.y, 0), false);
                if (tilt > 90)
                    tilt = 180 - tilt;
                if (std::abs(tilt) > constRoadMaxTiltAngle)
                    return 3;
                continue;
            }
            // Across the road, a runs from 0 at the left extreme to 2·maxDist at the right, with
            // maxDist on the centre line; by now maxDist is the largest distance over all pieces.
            // Example: maxDist 400 and left dist 100 give a 300 and Z = lz + 300·(rz − lz)/800.
            const int64_t dist = g.pt.z / 2;
            const bool left = (g.pt.z & 1) != 0;
            const int64_t a =
                left ? std::max<int64_t>(0, maxDist - dist) : std::min(maxDist + dist, 2 * maxDist);
            const int64_t lz = Lp.HasZ() ? Lp.z : 0, rz = Rp.HasZ() ? Rp.z : 0;
            int64_t Z = lz + a * (rz - lz) / (2 * maxDist);
            const int c = g.pt.x / 200, r = g.pt.y / 200;
            if (c < 0 || r < 0 || c >= terrain.GetWidth() || r >= terrain.GetHeight())
                continue;
            const size_t idx = size_t(r) * size_t(terrain.GetWidth()) + size_t(c);
            // Blocked vertices move only half-way to the road height.
            if (IsBlocked(c, r))
                Z = (Z + terrain.GetHeightMap()[idx]) / 2;
            // The height maps hold 16-bit values, so Z is clamped to 0..65535 and written to both
            // the base and visible maps.
            const unsigned short z16 = (unsigned short)std::clamp<int64_t>(Z, 0, 65535);
            terrain.GetHeightMap()[idx] = z16;
            terrain.GetVisibleHeightMap()[idx] = z16;
            // Marks the vertex's cell in the block grid, when there is one.
            if (m_blockGrid)
                m_blockGrid->WriteLine(true, unsigned(c), unsigned(c), unsigned(r));
        }
    }
    return 0;
}

} // namespace ZEK
