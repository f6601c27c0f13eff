/*
 * Installs two hooks for construction code: a road getter that adapts the realm's road system to
 * the construction road interface, and the renderer's terrain water test.
 */
#include "zekAppConstruction.h"

#include "ConstructionLinks.h"
#include "qvRoadSystem.h"
#include "zekAppRenderer.h"
#include "zekRealm.h"

namespace ZEK
{

namespace
{
class RoadSystemRoads final : public IConstructionRoads
{
  public:
    QV::IRoadSystem* system = nullptr;

    bool IsCrossroad(const GameObject* road) override { return system->IsCrossroad(road); }
    void GetRoadPoints(const GameObject* road, YOK::Point out[4]) override { system->GetRoadPoints(road, out); }
    int GetNeighbours(const GameObject* road, GameObject** out) override { return system->GetNeighbours(road, out); }
};

// The answer stays valid until the same thread asks again.
IConstructionRoads* RoadsOf(Realm* realm)
{
    QV::IRoadSystem* system = realm != nullptr ? realm->GetRoadSystem() : nullptr;
    if (system == nullptr)
        return nullptr;
    // There is one adapter per thread, repointed on each call, so the caller frees nothing but
    // that thread's next call changes what it sees.
    thread_local RoadSystemRoads roads;
    roads.system = system;
    return &roads;
}

} // namespace

void InstallConstructionLinks()
{
    SetConstructionRoadsGetter(&RoadsOf);
    SetTestForWaterHook(&Renderer::TestRenderedTerrainForWater);
}

} // namespace ZEK
