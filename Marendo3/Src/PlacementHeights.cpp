/*
 * Works out whether a building's base can sit at its position and how far the ground under it must
 * move. GetPlaceZBound moves the object's idle-state attach spots of one spot type into world
 * space, and GetPointsPlaceZBound turns them into low and high height limits. GetObjPlaceZMinMax
 * folds the underwater, abovewater and aboveground limits into one window. GetHeightChange checks
 * that window, draws the object's surface outlines into the shared TerrainFlattening span grids
 * after SetTerrain, then picks a base height and measures the cut and fill it needs. The
 * door-vertex, outline and water-level helpers feed that path, and RemovableObjectsQuery gathers
 * objects whose surface circle meets a given circle.
 */
#include "PlacementHeights.h"

#include "ConstructionFlags.h"
#include "CoordMath.h"
#include "crCmpDist3D.h"
#include "crMath.h"
#include "luaVars.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekWalkableSurfaces.h"
#include "SiteHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// Callers here skip negative ids: GetPlaceZBound fails on one and GetDoorVertices passes over it.
int SpotType(const char* name)
{
    return EntityManager::GetSpotTypeByName(YOK::StrID(name));
}

} // namespace

const PlacementSpotTypes& PlacementSpotTypes::Get()
{
    // A function-local static filled by the lambda once, on the first call; later calls return the
    // same table.
    static const PlacementSpotTypes types = []
    {
        PlacementSpotTypes t{};
        t.aboveground = SpotType("Aboveground");
        t.abovewater = SpotType("Abovewater");
        t.underwater = SpotType("Underwater");
        const char* doors[] = {"Door",        "Workdoor",  "Cardoor",    "Cardoorenter",
                               "Cardoorexit", "Visitdoor", "Generaldoor"};
        // The bound 7 must match the names above; slot 7 then holds INT_MAX, the terminator that
        // GetDoorVertices walks to.
        for (int i = 0; i < 7; ++i)
            t.doors[i] = SpotType(doors[i]);
        t.doors[7] = INT_MAX;
        return t;
    }();
    return types;
}

// Water mode bounds the base height from the spots' water margins; ground mode sets only low, from
// spots whose walkable height lies below the water. Returns false only for an empty list; null
// output pointers are skipped.
bool GetPointsPlaceZBound(const std::vector<Point>& spots, SpotZType type, int* z, bool* flag, int* low,
                          int* high)
{
    if (spots.empty())
        return false;
    Terrain* terrain = g_pGameSession != nullptr && g_pGameSession->GetRealm() != nullptr
                           ? g_pGameSession->GetRealm()->GetTerrain()
                           : nullptr;
    if (type == SpotZWater)
    {
        int lo = INT_MAX, hi = INT_MIN;
        for (const Point& p : spots)
        {
            const int W = terrain ? terrain->GetWaterHeight(p) : 0;
            const int G = terrain ? TerrainFlattening::GetVisibleHeight(*terrain, p) : 0;
            const bool ocean = terrain && terrain->IsOceanWater(p);
            // One spot that is not ocean water above the ground ends the scan. z gets that spot's
            // surface height, flag is false only for non-ocean water above the ground, and the
            // limits are left open.
            if (!(W > G && ocean))
            {
                if (z)
                    *z = terrain ? terrain->GetSurfaceHeight(p) : 0;
                if (flag)
                    *flag = ocean || W <= G;
                if (low)
                    *low = INT_MIN;
                if (high)
                    *high = INT_MAX;
                return true;
            }
            // Margin = water height minus the spot's height offset, the base height at which the
            // spot meets the water. Example: offsets 100 and 300 under water at 1000 give 900 and
            // 700, so lo is 700 and hi is 900.
            const int m = Clamp32(int64_t(W) - (p.HasZ() ? p.z : 0));
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        if (low)
            *low = lo;
        if (high)
            *high = hi;
        if (z)
            *z = hi == INT_MIN ? lo : hi;
        if (flag)
            *flag = true;
        return true;
    }
    int count = 0, d = INT_MAX;
    for (const Point& p : spots)
    {
        const int h = WalkableSurfaces::GetHeight(p, nullptr, false);
        const int W = terrain ? terrain->GetWaterHeight(p) : 0;
        // A spot whose walkable height is below the water counts as wet; d is built from the water
        // height plus the spot's offset plus 1.
        if (h < W)
        {
            ++count;
            if (W < d)
                d = Clamp32(int64_t(W) + (p.HasZ() ? p.z : 0) + 1);
        }
    }
    const int n = int(spots.size());
    // More than half wet gives INT_MAX, which GetHeightChange treats as no valid base; some wet
    // gives d; none gives INT_MIN, no limit. Example: with 4 spots, 3 wet gives INT_MAX and 2 wet
    // gives d.
    if (low)
        *low = count > n / 2 ? INT_MAX : count >= 1 ? d : INT_MIN;
    if (high)
        *high = INT_MIN;
    return true;
}

// Fails for a negative spot type, a missing object, class entity or terrain, or no spots of that
// type in the idle state.
bool GetPlaceZBound(const ConstructionInfo& info, int spotType, SpotZType type, int* z, bool* flag, int* low,
                    int* high)
{
    if (spotType < 0 || info.object == nullptr)
        return false;
    const CStaticClass* cls = info.object->GetClass();
    const Entity* entity = cls != nullptr ? cls->m_pEntity : nullptr;
    if (entity == nullptr || TerrainOf(info.object) == nullptr)
        return false;
    int first = 0, end = 0;
    // Fills the half-open index range [first, end) of the idle state's attach spots of this type.
    entity->GetStateTypeAttachIndices(EntityManager::GetIdleState(), spotType, first, end);
    if (end <= first)
        return false;
    Poly spots;
    for (int i = first; i < end; ++i)
        spots.push_back(entity->GetAttachPos(i));
    for (Point& p : spots)
    {
        // Scale is a percentage: at 150 an offset of 200 becomes 300. The 64-bit product keeps
        // large offsets from overflowing before Clamp32.
        if (info.scale != 100)
        {
            p.x = Clamp32(int64_t(p.x) * info.scale / 100);
            p.y = Clamp32(int64_t(p.y) * info.scale / 100);
        }
        // Mirroring negates both x and y, before the rotation.
        if (info.mirrored)
        {
            p.x = YOK::WrapSub(0, p.x);
            p.y = YOK::WrapSub(0, p.y);
        }
    }
    // Rotation works on object-local offsets, so the order scale, mirror, rotate, translate
    // matters. z stays the attach offset, which GetPointsPlaceZBound subtracts from the water
    // height.
    spots.Rotate(info.angle, info.axis);
    for (Point& p : spots)
    {
        p.x = YOK::WrapAdd(p.x, info.position.x);
        p.y = YOK::WrapAdd(p.y, info.position.y);
    }
    return GetPointsPlaceZBound(spots, type, z, flag, low, high);
}

// lowest and highest are tightened in place, so callers seed them open (INT_MIN, INT_MAX).
// Underwater spots cap highest, while abovewater and aboveground spots raise lowest. z and flag
// keep what the last successful water query wrote. When a water query stops at a spot that is not
// ocean above ground, its INT_MIN low drives highest to INT_MIN, or its INT_MAX high drives lowest
// to INT_MAX. Returns whether any of the three spot types exists.
bool GetObjPlaceZMinMax(GameObject* obj, int& z, bool& flag, int& lowest, int& highest)
{
    const PlacementSpotTypes& types = PlacementSpotTypes::Get();
    const ConstructionInfo info(obj);
    bool any = false;
    int low = 0, high = 0;
    if (GetPlaceZBound(info, types.underwater, SpotZWater, &z, &flag, &low, &high))
    {
        highest = std::min(highest, low);
        any = true;
    }
    if (GetPlaceZBound(info, types.abovewater, SpotZWater, &z, &flag, &low, &high))
    {
        lowest = std::max(lowest, high);
        any = true;
    }
    if (GetPlaceZBound(info, types.aboveground, SpotZGround, nullptr, nullptr, &low, nullptr))
    {
        lowest = std::max(lowest, low);
        any = true;
    }
    return any;
}

int GetMapWaterLevel(const Terrain* terrain)
{
    // A result of INT_MAX is read as no map value and falls back to the water height at the
    // origin.
    const int level = LuaEval(INT_MAX, "return mapdata.water_level");
    if (level != INT_MAX)
        return level;
    return terrain != nullptr ? terrain->GetWaterHeight(Point(0, 0)) : INT_MAX;
}

PointSet GetDoorVertices(const GameObject* obj)
{
    PointSet out;
    const Entity* entity = obj != nullptr ? obj->GetEntity() : nullptr;
    if (entity == nullptr)
        return out;
    // Walks the door types up to the INT_MAX terminator, skipping negative ones. Spots come from
    // the object's current state, not the idle state used by GetPlaceZBound.
    for (const int* type = PlacementSpotTypes::Get().doors; *type != INT_MAX; ++type)
    {
        if (*type < 0)
            continue;
        int first = 0, end = 0;
        entity->GetStateTypeAttachIndices(obj->GetState(), *type, first, end);
        for (int i = first; i < end; ++i)
        {
            const Point p = obj->GetSpotPos(i);
            // Positions are divided by 200 and the four corners of that cell are added. Example:
            // (450, 610) gives (2,3), (2,4), (3,4) and (3,3); the set drops repeats from
            // neighbouring doors.
            const int cx = p.x / 200, cy = p.y / 200;
            out.insert(Point(cx, cy));
            out.insert(Point(cx, Clamp32(int64_t(cy) + 1)));
            out.insert(Point(Clamp32(int64_t(cx) + 1), Clamp32(int64_t(cy) + 1)));
            out.insert(Point(Clamp32(int64_t(cx) + 1), cy));
        }
    }
    return out;
}

void DrawOutline(YOK::RSpans& grid, const std::vector<Point>& tris, bool heights)
{
    // Clears every row, so only these triangles remain in the grid.
    grid.ClearRows(0, grid.RowCount() - 1);
    // Each three consecutive points form one triangle; one or two trailing points are ignored.
    // Each row keeps only its outermost columns, so the result is a row-wise hull of all edges.
    for (size_t i = 0; i + 2 < tris.size(); i += 3)
        for (int e = 0; e < 3; ++e)
        {
            const Point& a = tris[i + size_t(e)];
            const Point& b = tris[i + size_t((e + 1) % 3)];
            if (heights)
                grid.rasterizeLine<false, true>(a, b);
            else
                grid.rasterizeLine<false, false>(a, b);
        }
    // Resets the active range so the next row walk trims it to the marked rows.
    grid.SetActiveAll();
}

// Reads the main grid TerrainFlattening::spans, so DrawOutline must have filled it first.
std::vector<Point> OutlineSpots(int z)
{
    std::vector<Point> out;
    YOK::RSpans& spans = TerrainFlattening::spans;
    spans.ForEachActiveRow(
        [&](int r, int c0, int c1)
        {
            const YOK::RSpans::SpanZ& hz = spans.rowsZ[size_t(r)];
            // Row and column indices go back to game units by a factor of 200, and z becomes
            // relative: z minus the edge height. Example: row 5, column 3, zMin 1200 and z 1000
            // give (600, 1000, -200).
            out.emplace_back(Clamp32(int64_t(c0) * 200), Clamp32(int64_t(r) * 200),
                             Clamp32(int64_t(z) - hz.zMin));
            out.emplace_back(Clamp32(int64_t(c1) * 200), Clamp32(int64_t(r) * 200),
                             Clamp32(int64_t(z) - hz.zMax));
        });
    return out;
}

// Returns the larger of cut and fill, with ok set, when the base fits within maxDiversion. The
// visible ground height comes back with ok false when water lies in range or the outline meets
// impassable terrain; most other failures return 0. notOcean marks non-ocean water under water
// spots, and rejected marks a missing terrain or an empty height window. ok takes shore when the
// outline's ground spots are mostly wet.
int GetHeightChange(int maxDiversion, GameObject* obj, bool& ok, bool& notOcean, bool& rejected, bool shore)
{
    ok = notOcean = rejected = false;
    Terrain* terrain = TerrainOf(obj);
    if (terrain == nullptr)
    {
        rejected = true;
        return 0;
    }
    int lowest = INT_MIN, highest = INT_MAX, z = kUnsetZ;
    bool flag = true;
    const bool spots = GetObjPlaceZMinMax(obj, z, flag, lowest, highest);
    // Rejects when highest lies more than 2·maxDiversion below lowest. Example: lowest 1000 and
    // maxDiversion 100 reject highest 700 (below 800) and pass 850.
    if (spots &&
        (!flag || lowest == INT_MAX || int64_t(highest) < int64_t(lowest) - 2 * int64_t(maxDiversion)))
    {
        notOcean = !flag;
        rejected = flag;
        return 0;
    }

    // The flattening checks and grids below work on this terrain, so it is set before any drawing.
    TerrainFlattening::SetTerrain(terrain);
    const SurfaceLists lists(obj, (1 << 9) | (1 << 10) | (1 << 2) | (1 << 13));
    // Surface kinds 9, 2 and 13 are tried in that order for the main outline; kind 10, when
    // present, is an extra outline drawn into spansMax.
    const int mainKind = lists.Has(9) ? 9 : lists.Has(2) ? 2 : lists.Has(13) ? 13 : -1;
    Point P = obj->GetVisualPos(obj->GetTime(), false);
    // A position without a height takes the visible ground height.
    if (!P.HasZ())
        P.z = TerrainFlattening::GetVisibleHeight(*terrain, P);
    // Without a main outline there is nothing to flatten: ok holds unless water lies within the
    // object's radius.
    if (mainKind < 0)
    {
        ok = true;
        if (terrain->IsWaterInRange(P, obj->GetRadius()))
        {
            ok = false;
            return TerrainFlattening::GetVisibleHeight(*terrain, P);
        }
        return 0;
    }
    const bool withMax = lists.Has(10);
    if (withMax)
        DrawOutline(TerrainFlattening::spansMax, lists.points[10], true);
    DrawOutline(TerrainFlattening::spans, lists.points[mainKind], true);
    // A non-zero result from the impassable check fails the placement and returns the ground
    // height.
    if (TerrainFlattening::CheckForImpassableTerrain() != 0)
    {
        ok = false;
        return TerrainFlattening::GetVisibleHeight(*terrain, P);
    }
    // Without placement spots, the window comes from the main outline's row ends, measured as
    // ground spots relative to P.z. More than half of them wet leaves lowest at INT_MAX.
    if (!spots)
    {
        int low = INT_MIN;
        GetPointsPlaceZBound(OutlineSpots(P.z), SpotZGround, nullptr, nullptr, &low, nullptr);
        lowest = low;
        if (lowest == INT_MAX)
        {
            ok = shore;
            return 0;
        }
        // The base stays at least 50 above the map water level: with water at 1000, lowest becomes
        // at least 1050.
        lowest = Clamp32(std::max<int64_t>(lowest, int64_t(GetMapWaterLevel(terrain)) + 50));
        // CheckBlockHeight gets the window and the door vertices; an empty window afterwards gives
        // 0 with ok false.
        TerrainFlattening::CheckBlockHeight(lowest, highest, GetDoorVertices(obj));
        if (highest < lowest)
            return 0;
    }
    const int n =
        TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, constPlaceNeightboursTiles);
    // v is the neighbour height clamped into the window, or INT_MAX when there is none. Example:
    // window 1000..1500 and neighbour 1700 give 1500.
    const int v = n == INT_MAX ? INT_MAX : std::min(highest, std::max(n, lowest));

    int64_t V = 0, cut = 0, fill = 0;
    if (withMax)
    {
        // Y is the offset that moves P.z into the window, or 0 when P.z already lies inside.
        int64_t Y = P.z < lowest ? int64_t(lowest) - P.z : highest < P.z ? int64_t(highest) - P.z : 0;
        // Up to five evaluations search for the offset where cut and fill balance. Each moves Y by
        // half the imbalance, clamped to the window, and stops when the two differ by at most 4 or
        // Y stops moving. Example: P.z 1000, Y 0, rise 40 and drop 10 give D 30 and Y2 15. On the
        // fifth evaluation V takes Y2 without measuring it, so cut and fill stay those of the
        // previous Y.
        for (int evaluation = 1;; ++evaluation)
        {
            int rise = 0, drop = 0;
            TerrainFlattening::CalculateHeightDiversion(TerrainFlattening::spans, TerrainFlattening::spansMax,
                                                        Clamp32(Y), &rise, &drop);
            cut = rise;
            fill = drop;
            V = P.z + Y;
            const int64_t D = cut - fill;
            if (std::llabs(D) <= 4)
                break;
            int64_t Y2 = Y + D / 2;
            Y2 = std::min<int64_t>(std::max<int64_t>(Y2, int64_t(lowest) - P.z), int64_t(highest) - P.z);
            if (evaluation >= 5)
            {
                V = P.z + Y2;
                break;
            }
            if (Y2 == Y)
                break;
            Y = Y2;
        }
    }
    else
    {
        int rise = 0, drop = 0;
        // Without the extra outline, rise and drop are measured against the empty grid at offset
        // 0: top is the highest ground and P.z − drop the lowest.
        TerrainFlattening::CalculateHeightDiversion(TerrainFlattening::spans, TerrainFlattening::spansEmpty,
                                                    0, &rise, &drop);
        const int64_t top = int64_t(P.z) + rise;
        int64_t T = 0;
        // T is the neighbour height, pulled so neither cut nor fill exceeds maxDiversion, or the
        // middle of top and bottom when there is no neighbour. Example: P.z 1000, rise 60, drop
        // 40, v 1200 and maxDiversion 100 give T = 1000 + 100 − 40 = 1060.
        if (v == INT_MAX)
            T = (top + P.z - drop) / 2;
        else if (maxDiversion < top - v)
            T = top - maxDiversion;
        else if (maxDiversion < int64_t(v) + drop - P.z)
            T = int64_t(P.z) + maxDiversion - drop;
        else
            T = v;
        V = std::min<int64_t>(highest, std::max<int64_t>(T, lowest));
        // Continuing the example, V 1060 gives cut 0 and fill 40 + 1060 − 1000 = 100.
        cut = top - V;
        fill = drop + V - P.z;
    }
    if (V < lowest || V > highest)
        return 0;
    // The limit test uses the magnitudes truncated to 16 bits, while the return value uses the
    // full magnitudes.
    const int64_t c16 = uint16_t(std::llabs(cut)), f16 = uint16_t(std::llabs(fill));
    if (V != INT_MAX && c16 <= maxDiversion && f16 <= maxDiversion)
    {
        ok = true;
        return Clamp32(std::max(std::llabs(cut), std::llabs(fill)));
    }
    return 0;
}

int GetScaledSurfacesRadius(const GameObject* obj)
{
    const Entity* entity = obj != nullptr ? obj->GetEntity() : nullptr;
    if (entity == nullptr)
        return 0;
    int r = entity->GetSurfacesRadius(obj->GetState());
    if (obj->GetScale() != 100)
        r = Clamp32(int64_t(r) * (obj->GetScale() / 100)); // whole multiples only
    return r;
}

EEnumerationStatus RemovableObjectsQuery::Object(GameObject* obj)
{
    // Templates and attached children are skipped. Returning esContinue in every case lets the
    // enumeration visit all objects.
    if (obj == nullptr || (obj->GetEnumFlags() & efTemplate) || obj->GetParent() != nullptr)
        return esContinue;
    const int r = GetScaledSurfacesRadius(obj);
    const Point p = obj->GetPos();
    const int64_t dx = int64_t(p.x) - m_centre.x, dy = int64_t(p.y) - m_centre.y;
    // An object is collected when the flat distance between centres is below the query radius plus
    // its scaled surfaces radius. Example: radius 500 and object radius 300 collect at distance
    // 799 but not at 800.
    if (int64_t(YOK::HypotDiff(dx, dy, 0)) < int64_t(m_radius) + r)
        objects.push_back(obj);
    return esContinue;
}

} // namespace ZEK
