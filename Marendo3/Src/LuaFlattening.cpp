// The terrain-shaping script functions: flattening under buildings and polygons, placement heights, and the
// levelling of roads and crossroads.

#include "ConstructionFlags.h"
#include "ConstructionLinks.h"
#include "CoordMath.h"
#include "LuaConstructionArgs.h"
#include "PlacementHeights.h"
#include "TerrainFlattening.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// The class's entry of a per-class tuning table (const.<table>[class]) when it is a number, else def. The
// class name is looked up as a key, never spliced into script text.
int PerClass(lua_State* L, const char* table, const YOK::StrID& cls, int def)
{
    // A class without a name gives def at once, before anything is pushed on the Lua stack.
    if (cls.c_str() == nullptr)
        return def;
    // Saving the top here and restoring it at the end drops whatever lookups were pushed,
    // whichever branch ran, so the caller's stack is left as it was.
    const int top = lua_gettop(L);
    int value = def;
    lua_getglobal(L, "const");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, table);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, cls.c_str());
            // The number is clamped into int range before the conversion, so a huge value such as
            // 1e12 reads as INT_MAX instead of an out-of-range cast.
            if (lua_isnumber(L, -1))
                value = int(std::clamp<lua_Number>(lua_tonumber(L, -1), INT_MIN, INT_MAX));
        }
    }
    lua_settop(L, top);
    return value;
}

int BlurRadius(lua_State* L, const GameObject* obj)
{
    // The per-class blur radius, falling back to constPlaceBlurRadius when the class has no
    // numeric entry.
    return PerClass(L, "PlaceBlurRadiusPer", ConstructionInfo(obj).className, constPlaceBlurRadius);
}

int MaxDiversion(lua_State* L, const GameObject* obj)
{
    // The per-class limit on height change, falling back to constPlaceMaxHeightDiversion.
    return PerClass(L, "PlaceMaxHeightDiversionPer", ConstructionInfo(obj).className,
                    constPlaceMaxHeightDiversion);
}

// The object's realm and terrain, reported as "pRealm" or "pTerrain" when missing.
Terrain* ObjectTerrain(lua_State* L, const GameObject* obj, Realm** realmOut = nullptr)
{
    Realm* realm = obj->GetRealm();
    if (realm == nullptr)
    {
        LuaError(L, "pRealm", 1);
        return nullptr;
    }
    Terrain* terrain = realm->GetTerrain();
    if (terrain == nullptr)
    {
        LuaError(L, "pTerrain", 1);
        return nullptr;
    }
    // realmOut is written only when both the realm and its terrain were found.
    if (realmOut)
        *realmOut = realm;
    return terrain;
}

// The flattening lists of a building: min-height (else asBuild, else with blockPass the block-pass) surfaces
// as the main list, max-height surfaces as the second.
struct FlattenLists
{
    SurfaceLists lists;
    const std::vector<Point>* main = nullptr;
    const std::vector<Point>* max = nullptr;
    int mainCount = 0, maxCount = 0;

    // The mask asks for surface kinds 9, 10 and 2, and kind 13 only when blockPass is set.
    FlattenLists(const GameObject* obj, bool blockPass)
        : lists(obj, (1 << 9) | (1 << 10) | (1 << 2) | (blockPass ? 1 << 13 : 0))
    {
        // Priority is 9, then 2, then 13 (with blockPass only); -1 leaves main null, which every
        // caller treats as nothing to flatten.
        const int kind = lists.Has(9) ? 9 : lists.Has(2) ? 2 : blockPass && lists.Has(13) ? 13 : -1;
        if (kind >= 0)
        {
            main = &lists.points[kind];
            // The lists hold triangles as three points each: 12 points give 4 triangles, and a
            // trailing partial triangle is dropped by the integer division.
            mainCount = int(main->size() / 3);
        }
        if (lists.Has(10))
        {
            max = &lists.points[10];
            maxCount = int(max->size() / 3);
        }
    }

    // Hands the lists to a flattening operation.
    template <bool Commit>
    void Fill(TerrainFlattening::FlattenTerrainOperation<Commit>& op, int radius, Realm* realm) const
    {
        // The operation keeps pointers into lists, so this object must outlive the operation's
        // run.
        op.main = main;
        op.max = max;
        op.mainCount = mainCount;
        op.maxCount = maxCount;
        op.radius = radius;
        op.realm = realm;
    }
};

// Each side moves by g in 64-bit and is clamped back to 32 bits, so a large g saturates instead of
// wrapping; a z side is grown only where it is set, so an unset z stays unset.
YOK::Box Grown(YOK::Box box, int64_t g)
{
    box.min.x = Clamp32(box.min.x - g);
    box.min.y = Clamp32(box.min.y - g);
    box.max.x = Clamp32(box.max.x + g);
    box.max.y = Clamp32(box.max.y + g);
    if (box.min.HasZ())
        box.min.z = Clamp32(box.min.z - g);
    if (box.max.HasZ())
        box.max.z = Clamp32(box.max.z + g);
    return box;
}

} // namespace

int l_TerrainFlatten(lua_State* L)
{
    GameObject* obj = nullptr;
    const char* mode = nullptr;
    Args args(L, 2, 2);
    if (args.Object(1, obj).Read(2, mode).Failed())
        return PushFalse(L);
    Realm* realm = nullptr;
    Terrain* terrain = ObjectTerrain(L, obj, &realm);
    if (terrain == nullptr)
        return PushFalse(L);
    TerrainFlattening::SetTerrain(terrain);
    const FlattenLists f(obj, false);
    // With no main list every mode, including the blocked ones, returns false.
    if (f.main == nullptr)
        return PushFalse(L);
    YOK::RSpans& spans = TerrainFlattening::spans;
    // Mode names are matched without regard to case here, unlike the road and crossroad functions.
    if (strcasecmp(mode, "clearblocked") == 0)
    {
        spans.rasterizeTriangles<false, false>(f.main->data(), f.mainCount, FDrawBlocked<false>());
        return LuaPushValue(L, true);
    }
    if (strcasecmp(mode, "setblocked") == 0)
    {
        spans.rasterizeTriangles<false, false>(f.main->data(), f.mainCount, FDrawBlocked<true>());
        return LuaPushValue(L, true);
    }
    const int radius = BlurRadius(L, obj);
    // Every span row is cleared and made active before the outline or flattening modes draw into
    // the spans.
    spans.ClearRows(0, spans.RowCount() - 1);
    spans.SetActiveAll();
    if (strcasecmp(mode, "restore") == 0)
    {
        // Restore traces the max-height list when there is one, else the main list; a negative
        // radius is raised to 0 before the unsigned conversion.
        DrawOutline(spans, f.max != nullptr ? *f.max : *f.main, false);
        TerrainFlattening::RestoreTerrain(static_cast<unsigned long>(std::max(radius, 0)));
    }
    else if (strcasecmp(mode, "visible") == 0)
    {
        // The visible mode runs the non-committing operation directly, not through
        // ApplyOperationAndWaterChanges.
        TerrainFlattening::FlattenTerrainOperation<false> op;
        f.Fill(op, radius, realm);
        op();
    }
    else
    {
        // Any mode string not matched above, including an unknown one, commits the flattening.
        TerrainFlattening::FlattenTerrainOperation<true> op;
        f.Fill(op, radius, realm);
        // The box is grown by radius * 200 + 200 in 64-bit: radius 3 grows each side by 800 units.
        YOK::Box box = Grown(obj->GetBBox(), int64_t(radius) * 200 + 200);
        terrain->ApplyOperationAndWaterChanges(&op, box);
    }
    return LuaPushValue(L, true);
}

int l_TerrainFlattenPolygon(lua_State* L)
{
    // The polygon is flattened in the session's realm, since no object is given.
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    if (realm == nullptr)
    {
        LuaError(L, "pRealm", 1);
        return PushFalse(L);
    }
    Terrain* terrain = realm->GetTerrain();
    if (terrain == nullptr)
    {
        LuaError(L, "pTerrain", 1);
        return PushFalse(L);
    }
    TerrainFlattening::SetTerrain(terrain);
    std::vector<Point> pts;
    if (!lua_CheckVectorPoints(L, 1, pts))
        return 0;
    std::vector<Point> tris;
    // Fan triangulation from the first point: 5 points give (0,1,2), (0,2,3), (0,3,4), and fewer
    // than 3 give no triangles.
    for (size_t i = 1; i + 1 < pts.size(); ++i)
    {
        tris.push_back(pts[0]);
        tris.push_back(pts[i]);
        tris.push_back(pts[i + 1]);
    }
    YOK::Box box;
    for (const Point& p : pts)
        box.Extend(p);
    // An empty list gets a fixed box of 2200 units around the origin; otherwise the points' bounds
    // are grown by 2200 on each side.
    box = pts.empty() ? YOK::Box(Point(-2200, -2200), Point(2200, 2200)) : Grown(box, 2200);
    TerrainFlattening::spans.ClearRows(0, TerrainFlattening::spans.RowCount() - 1);
    TerrainFlattening::spans.SetActiveAll();
    TerrainFlattening::FlattenTerrainOperation<true> op;
    op.main = &tris;
    op.mainCount = int(tris.size() / 3);
    op.radius = 10;
    op.realm = realm;
    terrain->ApplyOperationAndWaterChanges(&op, box);
    return 0;
}

// Success pushes the height and the largest rise or drop; failure pushes false and a height, plus
// true when the placement spots reported not ok.
int l_GetPlaceZFlattening(lua_State* L)
{
    GameObject* obj = nullptr;
    Args args(L, 1, 1);
    if (args.Object(1, obj).Failed())
        return PushFalse(L);
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return PushFalse(L);
    const int64_t D = MaxDiversion(L, obj);
    Point P = obj->GetVisualPos(obj->GetTime(), false);
    const int ground = TerrainFlattening::GetVisibleHeight(*terrain, P);
    // An unset z takes the visible ground height under the object.
    if (!P.HasZ())
        P.z = ground;

    // place, lo and hi start at sentinels that GetObjPlaceZMinMax may narrow; lo == INT_MAX
    // afterwards means no lower bound was found.
    int place = INT_MAX, lo = INT_MIN, hi = INT_MAX;
    bool ok = true;
    const bool hasSpots = GetObjPlaceZMinMax(obj, place, ok, lo, hi);
    // The range is refused when even a shift of D both ways cannot bridge it: lo 1000, hi 500, D
    // 200 gives 600 > 500 and fails, while D 300 gives 400 and passes; the 64-bit math keeps lo -
    // 2D from overflowing.
    if (hasSpots && (!ok || lo == INT_MAX || int64_t(lo) - 2 * D > hi))
    {
        LuaPushValue(L, false);
        LuaPushValue(L, place == INT_MAX ? ground : place);
        if (!ok)
        {
            LuaPushValue(L, true);
            return 3;
        }
        return 2;
    }
    TerrainFlattening::SetTerrain(terrain);
    const FlattenLists f(obj, true);
    if (f.main == nullptr)
    {
        // Without a main list the site is refused when water lies within the object's radius, else
        // accepted at ground height with no change.
        if (terrain->IsWaterInRange(P, obj->GetRadius()))
        {
            LuaPushValue(L, false);
            LuaPushValue(L, ground);
            return 2;
        }
        LuaPushValue(L, ground);
        LuaPushValue(L, 0);
        return 2;
    }
    if (f.max != nullptr)
        DrawOutline(TerrainFlattening::spansMax, *f.max, true);
    // The outline keeps its edge heights in every case: the measure below reads them.
    DrawOutline(TerrainFlattening::spans, *f.main, true);
    // Any impassable terrain under the outline refuses the site.
    if (TerrainFlattening::CheckForImpassableTerrain() != 0)
    {
        LuaPushValue(L, false);
        LuaPushValue(L, ground);
        return 2;
    }
    const int64_t h = P.z;
    // Without placement spots the lower bound comes from the outline spots at the object's height.
    if (!hasSpots)
    {
        int low = INT_MIN;
        place = INT_MAX;
        GetPointsPlaceZBound(OutlineSpots(P.z), SpotZGround, &place, nullptr, &low, nullptr);
        lo = low;
        if (lo == INT_MAX)
        {
            LuaPushValue(L, false);
            LuaPushValue(L, place == INT_MAX ? ground : place);
            return 2;
        }
        // The lower bound is kept at least 50 above the map's water level.
        lo = Clamp32(std::max<int64_t>(lo, int64_t(GetMapWaterLevel(terrain)) + 50));
        // CheckBlockHeight may pull hi down against the door vertices; a hi below lo leaves no
        // valid height.
        TerrainFlattening::CheckBlockHeight(lo, hi, GetDoorVertices(obj));
        if (hi < lo)
        {
            LuaPushValue(L, false);
            LuaPushValue(L, ground);
            return 2;
        }
    }
    const int N =
        TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, constPlaceNeightboursTiles);
    // N == INT_MAX means no neighbouring height was found; Wn is the neighbour height clamped into
    // lo..hi.
    const bool hasNeighbour = N != INT_MAX;
    const int64_t Wn = N < lo ? lo : N > hi ? hi : N;

    int64_t v = 0, rise = 0, drop = 0;
    if (f.max != nullptr)
    {
        // w is the offset from h, starting as the smallest shift that brings h into lo..hi: h 100,
        // lo 150 gives w 50.
        int64_t w = h < lo ? lo - h : h > hi ? hi - h : 0;
        for (int adjustments = 0;;)
        {
            int r = 0, d = 0;
            TerrainFlattening::CalculateHeightDiversion(TerrainFlattening::spans, TerrainFlattening::spansMax,
                                                        Clamp32(w), &r, &d);
            rise = r;
            drop = d;
            // A rise and drop within 4 of each other count as balanced.
            if (std::llabs(rise - drop) <= 4)
                break;
            // The offset moves by half the imbalance, truncated toward zero, and is clamped back
            // into range: rise 40 and drop 10 move w up by 15.
            int64_t w2 = w + (rise - drop) / 2;
            if (w2 + h < lo)
                w2 = lo - h;
            else if (w2 + h > hi)
                w2 = hi - h;
            ++adjustments;
            // The loop ends after five adjustments or when clamping leaves w unchanged; rise and
            // drop then still hold the measures taken at the previous offset.
            if (adjustments >= 5 || w2 == w)
            {
                w = w2;
                break;
            }
            w = w2;
        }
        v = w + h;
    }
    else
    {
        int r = 0, d = 0;
        TerrainFlattening::CalculateHeightDiversion(TerrainFlattening::spans, TerrainFlattening::spansEmpty,
                                                    0, &r, &d);
        // One measure against the empty spans gives the outline's top (h + r) and bottom (h - d).
        const int64_t top = h + r;
        int64_t U = 0;
        // With no neighbour U is the midpoint of top and bottom: h 100, r 60, d 20 gives (160 +
        // 80) / 2 = 120.
        if (!hasNeighbour)
            U = (top + h - d) / 2;
        else if (D < top - Wn)
            U = top - D;
        else if (D < Wn + d - h)
            U = h + D - d;
        else
            U = Wn;
        v = std::min<int64_t>(std::max<int64_t>(U, lo), hi);
        rise = top - v;
        drop = d + v - h;
    }
    const int64_t r16 = uint16_t(std::llabs(rise)), d16 = uint16_t(std::llabs(drop));
    // Success needs v within lo..hi, both changes within D and v actually set; the second result
    // is the larger of the two changes.
    if (lo <= v && v <= hi && r16 <= D && d16 <= D && v != INT_MAX)
    {
        LuaPushValue(L, Clamp32(v));
        LuaPushValue(L, Clamp32(std::max(std::llabs(rise), std::llabs(drop))));
        return 2;
    }
    LuaPushValue(L, false);
    // On failure the height pushed is hi, unless v is still the INT_MAX sentinel.
    LuaPushValue(L, v == INT_MAX ? INT_MAX : hi);
    return 2;
}

int l_RoadSmoothTerrain(lua_State* L)
{
    GameObject* road = nullptr;
    const char* mode = nullptr;
    Args args(L, 2, 2);
    // An argument error returns no values here, while the terrain check below returns false.
    if (args.Object(1, road).Read(2, mode).Failed())
        return 0;
    Terrain* terrain = ObjectTerrain(L, road);
    if (terrain == nullptr)
        return PushFalse(L);
    TerrainFlattening::SetTerrain(terrain);
    // Mode names here are matched case-sensitively.
    if (std::strcmp(mode, "clearblocked") == 0 || std::strcmp(mode, "setblocked") == 0)
    {
        FRoadSetBlocked f{std::strcmp(mode, "setblocked") == 0};
        TerrainFlattening::RoadProcessGridPoints(road, f);
        return LuaPushValue(L, true);
    }
    const bool test = std::strcmp(mode, "test") == 0;
    // Both stitch and dull select the single pass; any other mode string runs the full smoothing,
    // with test only setting the test flag.
    const bool single = std::strcmp(mode, "stitch") == 0 || std::strcmp(mode, "dull") == 0;
    static const char* const texts[] = {nullptr, "underWater", "outsideMap", "tooSteep"};
    const int code = TerrainFlattening::RoadSmoothTerrain(road, test, single);
    // Codes 1 to 3 return their text; 0, a negative code or any higher one returns no values.
    if (code <= 0 || code > 3)
        return 0;
    return LuaPushValue(L, texts[code]);
}

int l_CrossroadSmoothTerrain(lua_State* L)
{
    GameObject* crossroad = nullptr;
    const char* mode = nullptr;
    Args args(L, 2, 2);
    if (args.Object(1, crossroad).Read(2, mode).Failed())
        return 0;
    Realm* current = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    // Without construction roads in the session's realm nothing is done and no value is returned.
    if (GetConstructionRoads(current) == nullptr)
        return 0;
    Terrain* terrain = ObjectTerrain(L, crossroad);
    if (terrain == nullptr)
        return PushFalse(L);
    TerrainFlattening::SetTerrain(terrain);
    if (std::strcmp(mode, "clearblocked") == 0 || std::strcmp(mode, "setblocked") == 0)
    {
        TerrainFlattening::CrossroadSetBlocked(crossroad, std::strcmp(mode, "setblocked") == 0);
        return 0;
    }
    TerrainFlattening::CrossroadLevelTerrain(crossroad);
    // The smoothing returns the box it touched, and only objects of the session's realm inside
    // that box get their z updated.
    const YOK::Box box = TerrainFlattening::SmoothTerrain(constRoadBlurRadius, true);
    if (current != nullptr)
        current->UpdateObjectsZ(box);
    return 0;
}

} // namespace ZEK
