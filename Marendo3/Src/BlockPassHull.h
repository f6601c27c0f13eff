#pragma once

// The block-pass hull of an object whose class has cf3DBlockPass: the convex hull of the parts of its block-pass
// surfaces that lie at or above the terrain, sampled on a 50-unit grid. Hulls are built once per object and
// kept in one shared store of at most 20000 points, emptied when another terrain is seen.

#include "RSpans.h"

#include <cstdint>
#include <vector>

namespace ZEK
{

class GameObject;
class Terrain;

class CGetBlockPassHull
{
  public:
    static constexpr size_t kStoreCapacity = 20000;
    // Marks a slot that holds a hull, so that a one-point hull at the start of the store is not taken for none.
    static constexpr uint32_t kSlotHasHull = 0x80000000u;

    // Collects the outline cells of one triangle that lie at or above the terrain.
    struct FCreate3DHull
    {
        const Terrain* terrain = nullptr;
        std::vector<YOK::Point> points;
        bool operator()(YOK::RSpans& spans, const YOK::Point* triangle);
    };

    CGetBlockPassHull();
    bool operator()(Terrain* terrain, GameObject* obj, const YOK::Point*& begin, const YOK::Point*& end);
    // Stores the hull of the collected points for the object; false when there is none or no room.
    bool Store(GameObject* obj, const std::vector<YOK::Point>& collected);

    size_t StoreSize() const { return vBlockPassHulls.size(); }
    // Empties the store (its capacity stays).
    void ClearStore()
    {
        vBlockPassHulls.clear();
        vHullOwners.clear();
    }

    YOK::RSpans spansHull{50};
    std::vector<YOK::Point> vBlockPassHulls;
    // The object each stored point belongs to: a slot left from an earlier store does not match it.
    std::vector<const GameObject*> vHullOwners;
    Terrain* m_pTerrain = nullptr;
    int s_terrainID = -1;
};

// The object's hull in world coordinates (x, y; z unset) as [begin, end); false when it has none. The range
// stays valid until the store is reset.
bool GetBlockPassHull(Terrain* terrain, GameObject* obj, const YOK::Point*& begin, const YOK::Point*& end);
// The program's one hull store.
CGetBlockPassHull& GetBlockPassHullBuilder();

} // namespace ZEK
