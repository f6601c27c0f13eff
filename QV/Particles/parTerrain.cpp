/*
 * Answers height and normal queries for the particle code in whole centimetres, either from
 * function pointers installed through SetTerrainQueries or from the terrain of the game session's
 * current realm. SetTerrainQueries stores a copy of the override set together with a flag, and
 * every query tests that flag first, so while an override is active the loaded map is never
 * consulted. Without a session, realm or terrain, heights are 0 and the normal is (0, 0, 1).
 */
#include "parTerrain.h"

#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <cmath>

namespace QV::Particles
{

namespace
{
TerrainQueries s_queries;
bool s_overridden = false;

const ZEK::Terrain* LoadedTerrain()
{
    if (ZEK::g_pGameSession == nullptr || ZEK::g_pGameSession->GetRealm() == nullptr)
        return nullptr;
    return ZEK::g_pGameSession->GetRealm()->GetTerrain();
}
} // namespace

void SetTerrainQueries(const TerrainQueries* queries)
{
    // The set is copied, so the caller's struct need not outlive the call; null installs an
    // all-null set and clears the flag.
    s_overridden = queries != nullptr;
    s_queries = queries != nullptr ? *queries : TerrainQueries();
}

int ToCentimetres(float metres)
{
    // The 0.1 bias absorbs float error before truncation: 0.29f is slightly below 0.29, so ×100
    // gives 28.99999…, +0.1 gives 29.0999… and the result is 29 rather than 28.
    const double cm = double(metres) * 100.0 + 0.1;
    // The negated comparison also catches NaN, which becomes 0; anything at or below the int
    // minimum becomes that minimum.
    if (!(cm > -2147483648.0))
        return std::isnan(cm) ? 0 : -2147483647 - 1;
    if (cm >= 2147483647.0)
        return 2147483647;
    return int(cm);
}

int TerrainHeightAt(int x, int y)
{
    if (s_overridden)
        return s_queries.terrain != nullptr ? s_queries.terrain(x, y) : 0;
    const ZEK::Terrain* t = LoadedTerrain();
    return t != nullptr ? t->GetGroundHeight(YOK::Point(x, y)) : 0;
}

int WaterHeightAt(int x, int y)
{
    if (s_overridden)
        return s_queries.water != nullptr ? s_queries.water(x, y) : 0;
    const ZEK::Terrain* t = LoadedTerrain();
    return t != nullptr ? t->GetWaterHeight(YOK::Point(x, y)) : 0;
}

int SurfaceHeightAt(int x, int y)
{
    // With an override, the surface is built from the other two overridden queries, so a missing
    // water function counts as height 0 and a negative terrain height is lifted to 0.
    if (s_overridden)
        return std::max(TerrainHeightAt(x, y), WaterHeightAt(x, y));
    const ZEK::Terrain* t = LoadedTerrain();
    return t != nullptr ? t->GetSurfaceHeight(YOK::Point(x, y, 2147483647)) : 0;
}

int WalkableHeightAt(int x, int y)
{
    if (s_overridden)
        return s_queries.walkable != nullptr ? s_queries.walkable(x, y) : 0;
    if (LoadedTerrain() == nullptr)
        return 0;
    return ZEK::WalkableSurfaces::GetHeight(YOK::Point(x, y, 0), nullptr, false);
}

D3DXVECTOR3 TerrainNormalAt(int x, int y)
{
    if (s_overridden)
        return s_queries.normal != nullptr ? s_queries.normal(x, y) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    const ZEK::Terrain* t = LoadedTerrain();
    return t != nullptr ? t->GetTerrainNormal(YOK::Point(x, y)) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
}

} // namespace QV::Particles
