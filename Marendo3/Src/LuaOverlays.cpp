// The construction overlays: a preview object is moved over the map and each grid cell gets the cost of
// placing it there, in the grid's script scale.

#include "ConstructionFlags.h"
#include "ConstructionLinks.h"
#include "CoordMath.h"
#include "LuaConstructionArgs.h"
#include "PlacementHeights.h"
#include "TerrainFlattening.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekGrid.h"
#include "zekRealm.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// Division of a biased numerator, truncating toward zero; the bias takes the sign of sign.
int64_t BiasedDiv(int64_t value, int64_t bias, int64_t sign, int64_t divisor)
{
    // With bias 50 and divisor 100 this rounds to the nearest whole with halves away from zero on
    // sign's side: 149 gives 1, 150 gives 2, and with a negative sign -150 gives -2.
    return (value + (sign < 0 ? -bias : bias)) / divisor;
}

// The height cost of a height change o under the largest change t, 0..20.
int64_t HeightCost(int64_t t, int64_t o, bool shore)
{
    // v is 20% of t, rounded: t 200 gives 40, and any change up to v costs nothing; the shore
    // overlay rounds upward whatever t's sign.
    const int64_t v = BiasedDiv(t * 20, 50, shore ? 1 : t, 100);
    if (o <= v)
        return 0;
    // w is 60% of t: t 200 gives 120, and p is the excess over v as a rounded percentage of w.
    const int64_t w = BiasedDiv(t * 60, 50, t, 100);
    // A zero w gives p 0 and avoids the division by zero.
    const int64_t p = w == 0 ? 0 : ((o - v) * 100 + ((o - v) < 0 ? -(w / 2) : w / 2)) / w;
    // t 200, o 100: p = (60 * 100 + 60) / 120 = 50, cost = (1000 + 50) / 100 = 10; o 160 reaches p
    // 100 and the cap of 20.
    const int64_t cost = BiasedDiv(p * 20, 50, shore ? 1 : p, 100);
    return std::clamp<int64_t>(cost, 0, 20);
}

// Water ranges past the map's extent find nothing more and would only lengthen the scan.
int WaterRange(const Terrain* terrain, int range)
{
    if (terrain == nullptr)
        return range;
    // The sum is formed in 64-bit, so two large sizes cannot overflow before the comparison.
    return int(std::min<int64_t>(range, int64_t(terrain->GetSizeX()) + terrain->GetSizeY()));
}

Point CellPoint(const Terrain* terrain, int64_t step, int64_t column, int64_t row)
{
    // With no terrain the coordinates are bounded only by INT32_MAX.
    const int64_t w = terrain ? terrain->GetSizeX() : INT32_MAX,
                  h = terrain ? terrain->GetSizeY() : INT32_MAX;
    // Each coordinate is step times its index, kept at or below the last map coordinate; z is left
    // unset.
    return Point(Clamp32(std::min(step * column, w - 1)), Clamp32(std::min(step * row, h - 1)), kUnsetZ);
}

int CountRemovables(GameObject* obj, int radius)
{
    // An object with no map has no removables.
    IMap* map = obj->GetMap();
    if (map == nullptr)
        return 0;
    const Point centre = obj->GetPos();
    RemovableObjectsQuery q(centre, radius);
    map->Enum(centre, radius, &q);
    return int(std::min<size_t>(q.objects.size(), INT_MAX));
}

void SetCell(Grid* grid, int column, int row, int64_t value)
{
    // The value is multiplied by Grid::INVSCALE before it is stored, putting it in the grid's
    // script scale.
    Grid::Set(grid, column, row, float(value) * Grid::INVSCALE);
}

} // namespace

int l_GenerateConstructionOverlay(lua_State* L)
{
    Grid** grid = nullptr;
    int step = 0, maxDiversion = 0, minRemovables = 0, waterRange = 0;
    GameObject* obj = nullptr;
    bool checkHeight = false, checkRemovables = false;
    Args args(L, 8, 8);
    args.Read(1, grid).Read(2, step).Object(3, obj).Read(4, checkHeight).Read(5, maxDiversion);
    if (args.Read(6, checkRemovables).Read(7, minRemovables).Read(8, waterRange).Failed())
        return PushFalse(L);
    Grid* g = grid != nullptr ? *grid : nullptr;
    // A missing grid returns no values and reports no error.
    if (g == nullptr)
        return 0;
    Realm* realm = obj->GetRealm();
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    const int range = WaterRange(terrain, waterRange);
    const int n = g->side;
    // Only cells below side - 1 on both axes are written, so the last row and column keep their
    // values; the object is left at the last cell visited.
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j)
        {
            obj->SetPos(CellPoint(terrain, step, j, i), obj->GetTime(), 0);
            // With a water range set, a cell with no ocean water in range gets the full 100.
            if (waterRange > 0 && terrain != nullptr && !terrain->IsOceanWaterInRange(obj->GetPos(), range))
            {
                SetCell(g, j, i, 100);
                continue;
            }
            int64_t m = 0;
            bool ok = false, notOcean = false, rejected = false;
            if (checkHeight)
            {
                const int o = GetHeightChange(maxDiversion, obj, ok, notOcean, rejected, waterRange > 0);
                // A failed height check costs 100, the maximum.
                m = ok ? HeightCost(maxDiversion, o, false) : 100;
            }
            // Removables are counted only when the height check passed or was not asked for.
            if (checkRemovables && (ok || !checkHeight))
            {
                const int count = CountRemovables(obj, step);
                if (count >= minRemovables)
                    m += count;
            }
            // The cost is doubled and capped at 100: a height cost of 20 plus 15 removables gives
            // 70.
            SetCell(g, j, i, std::min<int64_t>(2 * m, 100));
        }
    return 0;
}

int l_GenerateShoreConstructionOverlay(lua_State* L)
{
    Grid** grid = nullptr;
    int step = 0, maxDiversion = 0, waterRange = 0;
    GameObject* obj = nullptr;
    Args args(L, 5, 5);
    if (args.Read(1, grid).Read(2, step).Object(3, obj).Read(4, maxDiversion).Read(5, waterRange).Failed())
        return PushFalse(L);
    Grid* g = grid != nullptr ? *grid : nullptr;
    if (g == nullptr)
        return 0;
    Realm* realm = obj->GetRealm();
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    const int range = WaterRange(terrain, waterRange);
    const int64_t w = terrain ? terrain->GetSizeX() : INT32_MAX,
                  h = terrain ? terrain->GetSizeY() : INT32_MAX;
    const int n = g->side;
    // Rotations use the session's game time when there is a session, else the object's own time.
    const int gameTime = g_pGameSession != nullptr ? g_pGameSession->GetGameTime() : obj->GetTime();
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j)
        {
            const Point p = CellPoint(terrain, step, j, i);
            obj->SetPos(p, obj->GetTime(), 0);
            // The test box reaches from one step before the cell to one step after it on each
            // axis, capped at the map's last coordinate.
            const YOK::Box box(Point(Clamp32(std::min(int64_t(step) * (j - 1), w - 1)),
                                     Clamp32(std::min(int64_t(step) * (i - 1), h - 1))),
                               Point(Clamp32(std::min(int64_t(step) * (j + 1), w - 1)),
                                     Clamp32(std::min(int64_t(step) * (i + 1), h - 1))));
            // No terrain, no ocean water in range or no water in the box marks the cell 0, which
            // here means unusable.
            if (terrain == nullptr || !terrain->IsOceanWaterInRange(p, range) || !TestForWater(box, true))
            {
                SetCell(g, j, i, 0);
                continue;
            }
            bool ok = false, notOcean = false, rejected = false;
            int o = GetHeightChange(maxDiversion, obj, ok, notOcean, rejected, true);
            // Failing the first pose, 24 angles from 0 to 345 in steps of 15 are tried until one
            // passes; the object keeps the last angle tried.
            for (int angle = 0; !ok && angle < 360; angle += 15)
            {
                obj->SetAngle(angle, gameTime, 0);
                o = GetHeightChange(maxDiversion, obj, ok, notOcean, rejected, true);
            }
            if (!ok)
            {
                SetCell(g, j, i, 0);
                continue;
            }
            int64_t cost = HeightCost(maxDiversion, o, true);
            const int c = CountRemovables(obj, GetScaledSurfacesRadius(obj));
            // Up to 4 removables add nothing, 5 to 24 add c - 5 (0 to 19), and 25 or more add 20.
            if (c > 4)
                cost += c >= 25 ? 20 : c - 5;
            // A usable cell is clamped to 1..40, so it never takes the 0 that marks unusable
            // cells.
            SetCell(g, j, i, std::max<int64_t>(std::min<int64_t>(cost, 40), 1));
        }
    return 0;
}

} // namespace ZEK
