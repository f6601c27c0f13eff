/*
 * Builds and caches per-object block-pass hulls. The object's block-pass triangles are rasterised
 * on the spans grid, and the outline cells whose plane height reaches the terrain surface are
 * collected. Their 2D convex hull is then appended to one shared point store. m_hullSlot records
 * where the object's hull lies and each stored point records its owner, so a slot left from an
 * earlier store fails the check and is rebuilt. A new terrain or serial resizes the spans and
 * empties the store.
 */
#include "BlockPassHull.h"

#include "crPoly2D.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekTerrain.h"

#include <cmath>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

constexpr int kCell = 50;

} // namespace

CGetBlockPassHull& GetBlockPassHullBuilder()
{
    static CGetBlockPassHull builder;
    return builder;
}

CGetBlockPassHull::CGetBlockPassHull()
{
    // Reserving the full capacity, together with Store refusing to go past it, means push_back
    // never reallocates, so ranges handed out stay valid until the store is cleared.
    vBlockPassHulls.reserve(kStoreCapacity);
    vHullOwners.reserve(kStoreCapacity);
}

bool CGetBlockPassHull::FCreate3DHull::operator()(YOK::RSpans& spans, const Point* t)
{
    // A triangle whose three corners all have a set z at or below the ground is skipped; returning
    // true keeps the rasteriser going.
    bool buried = true;
    for (int i = 0; i < 3 && buried; ++i)
        buried = t[i].z != kUnsetZ && t[i].z <= terrain->GetGroundHeight(t[i]);
    if (buried)
        return true;

    // The plane a x + b y + c z + d = 0 through the corners, in metres.
    const double x0 = t[0].x * 0.01, y0 = t[0].y * 0.01, z0 = (t[0].z == kUnsetZ ? 0 : t[0].z) * 0.01;
    const double ux = t[1].x * 0.01 - x0, uy = t[1].y * 0.01 - y0, uz = (t[1].z == kUnsetZ ? 0 : t[1].z) * 0.01 - z0;
    const double vx = t[2].x * 0.01 - x0, vy = t[2].y * 0.01 - y0, vz = (t[2].z == kUnsetZ ? 0 : t[2].z) * 0.01 - z0;
    const double a = uy * vz - uz * vy, b = uz * vx - ux * vz, c = ux * vy - uy * vx;
    const double d = -(a * x0 + b * y0 + c * z0);

    auto sample = [&](int row, int col) {
        const Point p(int32_t(int64_t(col) * kCell), int32_t(int64_t(row) * kCell));
        int h = 0;
        // A nearly vertical triangle, with c close to 0, has no usable plane height and samples as
        // 0.
        if (std::fabs(c) > 0.0001)
        {
            const double metres = -(d + a * (p.x / 100.0) + b * (p.y / 100.0)) / c;
            // Negative plane heights count as 0 before the comparison with the surface height.
            h = metres > 0 ? YOK::TruncToInt(metres * 100.0) : 0;
        }
        if (h >= terrain->GetSurfaceHeight(p))
            points.push_back(p);
    };

    // The outline of the rasterised triangle: the first and the last row whole, the ends of the rows between.
    spans.TrimActive();
    for (int r = spans.activeBegin; r < spans.activeEnd; ++r)
    {
        int c0 = 0, c1 = 0;
        if (!spans.ClippedRow(r, c0, c1))
            continue;
        if (r == spans.activeBegin || r == spans.activeEnd - 1)
        {
            for (int col = c0; col <= c1; ++col)
                sample(r, col);
        }
        else
        {
            sample(r, c0);
            if (c1 != c0)
                sample(r, c1);
        }
    }
    return true;
}

bool CGetBlockPassHull::Store(GameObject* obj, const std::vector<Point>& collected)
{
    if (collected.empty())
        return false;
    std::vector<Point> hull;
    YOK::ConvexHull2D(collected.data(), uint32_t(collected.size()), hull);
    const size_t old = vBlockPassHulls.size();
    if (hull.empty() || old + hull.size() > kStoreCapacity)
        return false;
    for (Point p : hull)
    {
        p.z = kUnsetZ;
        vBlockPassHulls.push_back(p);
        vHullOwners.push_back(obj);
    }
    // The slot packs the flag in bit 31, the first index in bits 16 to 30 and the last index in
    // bits 0 to 15. A 4-point hull appended after 10 stored points gives 0x800A000D.
    obj->m_hullSlot = kSlotHasHull | uint32_t(old) << 16 | uint32_t(vBlockPassHulls.size() - 1);
    return true;
}

bool CGetBlockPassHull::operator()(Terrain* terrain, GameObject* obj, const Point*& begin, const Point*& end)
{
    if (terrain == nullptr || obj == nullptr)
        return false;
    if (terrain->GetSerial() != s_terrainID || m_pTerrain != terrain)
    {
        s_terrainID = terrain->GetSerial();
        m_pTerrain = terrain;
        spansHull.Resize(4 * terrain->GetHeight(), 4 * terrain->GetWidth());
        ClearStore();
    }

    uint32_t slot = obj->m_hullSlot;
    const size_t first = (slot >> 16) & 0x7FFF, last = slot & 0xFFFF;
    // A slot from an earlier store (or none at all) is rebuilt.
    if (!(slot & kSlotHasHull) || first > last || last >= vBlockPassHulls.size() || vHullOwners[first] != obj ||
        vHullOwners[last] != obj)
    {
        // Clearing the slot first leaves the object with no hull if the rebuild fails, for example
        // when the store is full.
        obj->m_hullSlot = 0;
        YOK::Box box;
        std::vector<Point> points[kSurfaceKinds];
        std::vector<unsigned char> tags[kSurfaceKinds];
        int counts[kSurfaceKinds] = {};
        unsigned char attachCounter = 0;
        obj->GatherSurfaces(box, points, tags, counts, asBlockPass, attachCounter, false);
        // The points of surface kind 13 are read three at a time as triangles.
        const std::vector<Point>& tris = points[13];
        FCreate3DHull collector;
        collector.terrain = terrain;
        collector = spansHull.rasterizeTriangles<true, false>(tris.data(), int(tris.size() / 3), std::move(collector));
        if (!Store(obj, collector.points))
            return false;
        slot = obj->m_hullSlot;
    }
    begin = vBlockPassHulls.data() + ((slot >> 16) & 0x7FFF);
    end = vBlockPassHulls.data() + (slot & 0xFFFF) + 1;
    return true;
}

bool GetBlockPassHull(Terrain* terrain, GameObject* obj, const Point*& begin, const Point*& end)
{
    return GetBlockPassHullBuilder()(terrain, obj, begin, end);
}

} // namespace ZEK
