// Crossroad levelling: the corners are fitted to the roads that join the crossroad and the quadrilateral is
// drawn into both height maps.

#include "ConstructionLinks.h"
#include "CoordMath.h"
#include "PlacementHeights.h"
#include "TerrainFlattening.h"
#include "crCmpDist3D.h"
#include "crPoly2D.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "SiteHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// Packs the three points into the array form that PlaneOfTriangle takes.
D3DXPLANE PlaneThrough(const Point& a, const Point& b, const Point& c)
{
    const Point tri[3] = {a, b, c};
    return PlaneOfTriangle(tri);
}

// Resets the footprint grid's active range when the drawing is left, also by an exception.
struct ActiveRangeReset
{
    ~ActiveRangeReset() { TerrainFlattening::spans.SetActiveAll(); }
};

} // namespace

// Finds the road's two usable ends, each half the road width in from one end of the spline. It
// keeps whichever end is nearer to p in 3D and gives a direction at that end that runs the way the
// spline parameter grows. Returns false, leaving end and direction untouched, when there is no
// road system, road or terrain.
bool TerrainFlattening::GetClosestRoadEndPoint(GameObject* road, Point p, Point& end, Point& direction)
{
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    if (roads == nullptr || road == nullptr || m_pTerrain == nullptr)
        return false;
    Point ctrl[4];
    roads->GetRoadPoints(road, ctrl);
    Point coefs[4];
    YOK::BS3_GetSplineCoefs(ctrl, coefs);
    const int W = GetRoadWidth(road);
    const int tA = YOK::BS3_GetSplineCoefForLength(ctrl, W / 2, true);
    const int tB = YOK::BS3_GetSplineCoefForLength(ctrl, W / 2, false);
    const Point A = YOK::BS3_Evaluate(coefs, tA), B = YOK::BS3_Evaluate(coefs, tB);
    const uint32_t span = YOK::CmpDist3D(ctrl[0]).Distance(ctrl[3]);
    // 1228800 is 4096 × 300, so the second sample lies about 300 units of chord away. A span of
    // 1200 gives a step of 1024, a quarter of the 0..4096 parameter range. A zero span falls back
    // to a step of 1.
    const int step = span == 0 ? 1 : int(std::clamp<int64_t>(1228800 / int64_t(span), 1, 4095));
    const YOK::CmpDist3D from(p);
    // Both ends of the direction take their heights from the visible terrain, so its z follows the
    // ground and not the control points.
    auto V = [this_terrain = m_pTerrain](const Point& q)
    { return int64_t(GetVisibleHeight(*this_terrain, q)); };
    if (from.Distance(A) < from.Distance(B))
    {
        end = A;
        // The step is capped at 4096 here and floored at 0 below, so the second sample stays on
        // the spline.
        const Point A2 = YOK::BS3_Evaluate(coefs, std::min(tA + step, 4096));
        direction = Point(Clamp32(int64_t(A2.x) - A.x), Clamp32(int64_t(A2.y) - A.y), Clamp32(V(A2) - V(A)));
    }
    else
    {
        end = B;
        const Point B2 = YOK::BS3_Evaluate(coefs, std::max(tB - step, 0));
        direction = Point(Clamp32(int64_t(B.x) - B2.x), Clamp32(int64_t(B.y) - B2.y), Clamp32(V(B) - V(B2)));
    }
    return true;
}

void TerrainFlattening::CrossroadLevelTerrain(const GameObject* crossroad)
{
    // The footprint rows are cleared before the early return, so a refused call still leaves no
    // stale footprint behind.
    spans.ClearRows(0, spans.RowCount() - 1);
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    if (roads == nullptr || crossroad == nullptr || m_pTerrain == nullptr)
        return;
    // The guard is created only after the early return, so SetActiveAll runs only once drawing has
    // begun.
    ActiveRangeReset reset;
    Point P[4];
    roads->GetRoadPoints(crossroad, P);
    GameObject* joined[4] = {};
    const int n = roads->GetNeighbours(crossroad, joined);

    // The centre takes a height only when all four corners have one; otherwise its z is unset.
    int64_t sx = 0, sy = 0, sz = 0;
    bool heights = true;
    for (const Point& q : P)
    {
        sx += q.x;
        sy += q.y;
        heights = heights && q.HasZ();
        sz += q.HasZ() ? q.z : 0;
    }
    const Point C(Clamp32(sx / 4), Clamp32(sy / 4), heights ? Clamp32(sz / 4) : kUnsetZ);

    // With two joined roads, the corners are sorted by 3D distance from the midpoint of the two
    // road ends. The plane through the three nearest corners then sets all four heights, which
    // flattens the farthest corner onto it. With no joined road, or with three or four, the
    // corners keep their own heights.
    if (n == 2)
    {
        Point E1, D1, E2, D2;
        GetClosestRoadEndPoint(joined[0], C, E1, D1);
        GetClosestRoadEndPoint(joined[1], C, E2, D2);
        const Point mid(Clamp32((int64_t(E1.x) + E2.x) / 2), Clamp32((int64_t(E1.y) + E2.y) / 2),
                        MeanZ(E1.z, E2.z));
        std::sort(P, P + 4, YOK::CmpDist3D(mid));
        const D3DXPLANE plane = PlaneThrough(P[0], P[1], P[2]);
        for (Point& q : P)
            q.z = PlaneHeightAt(plane, q);
    }
    else if (n == 1)
    {
        const int water = GetMapWaterLevel(m_pTerrain);
        Point E, D;
        GetClosestRoadEndPoint(joined[0], C, E, D);
        std::sort(P, P + 4, YOK::CmpDist3D(E));
        const Point ahead(Clamp32(int64_t(P[0].x) + D.x), Clamp32(int64_t(P[0].y) + D.y),
                          P[0].HasZ() && D.HasZ() ? Clamp32(int64_t(P[0].z) + D.z) : kUnsetZ);
        const D3DXPLANE plane = PlaneThrough(P[0], P[1], ahead);
        P[2].z = PlaneHeightAt(plane, P[2]);
        P[3].z = PlaneHeightAt(plane, P[3]);
        bool changed = false;
        for (int i = 2; i < 4; ++i)
        {
            const int64_t g = GetVisibleHeight(*m_pTerrain, P[i]);
            // Each far corner is kept within 200 of the ground and at least 50 above the water
            // level. For example, ground 1000 and water 1100 give lo = max(800, 1150) = 1150 and
            // hi = 1200, so a plane height of 900 becomes 1150.
            const int64_t lo = std::max<int64_t>(g - 200, int64_t(water) + 50), hi = g + 200;
            const int64_t z = P[i].z < lo ? lo : std::min<int64_t>(P[i].z, hi);
            if (z != P[i].z)
            {
                P[i].z = Clamp32(z);
                changed = true;
            }
        }
        if (changed)
        {
            // After a clamp, the plane is refitted through the near pair and the midpoint of the
            // far pair, and both far corners are read from it again.
            const Point half(Clamp32((int64_t(P[2].x) + P[3].x) / 2), Clamp32((int64_t(P[2].y) + P[3].y) / 2),
                             MeanZ(P[2].z, P[3].z));
            const D3DXPLANE refit = PlaneThrough(P[0], P[1], half);
            P[2].z = PlaneHeightAt(refit, P[2]);
            P[3].z = PlaneHeightAt(refit, P[3]);
        }
    }

    // When the hull has three points or fewer, the corners are used in their sorted order, so
    // hull[3] always exists for the second triangle.
    std::vector<Point> hull;
    YOK::ConvexHull2D(P, 4, hull);
    if (hull.size() <= 3)
        hull.assign(P, P + 4);
    // The two triangles fan from hull[0] and together cover the quadrilateral.
    const Point tris[6] = {hull[0], hull[1], hull[2], hull[0], hull[2], hull[3]};
    spansMax.ClearRows(0, spansMax.RowCount() - 1);
    spansMax.rasterizeTriangles<true, false>(tris, 2, FDrawHeight<FSetHeight>{nullptr, &spans});
}

} // namespace ZEK
