#pragma once

// The deferred, distance-sorted visit list of a scene with occlusion culling: objects and terrain patches are
// collected, sorted near to far, then tested against the horizon, pushed, and written as occluders in turn.

#include "hfoc.h"

#include <d3dx9math.h>

#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class ITerrainPush;
struct VisPatch;

struct ObjSortItem
{
    float key = 0.0f; // metres from the camera
    int index = 0;    // into the collected list
};
bool ObjSortItemCmp(const ObjSortItem& a, const ObjSortItem& b);

struct CollectedObject
{
    enum Kind : int
    {
        Nothing = 0,
        Test = 1,
        OccluderFirst = 2,
        OccluderWrite = 3,
        Patch = 4,
    };
    ZEK::GameObject* object = nullptr;
    const VisPatch* patch = nullptr;
    int kind = Nothing;
};

class OcclusionList
{
  public:
    void Clear();
    // The objects of one patch (patchDistance metres, -1 for the outsiders); fadeFactor is the game camera's.
    void CollectObjects(const std::vector<ZEK::GameObject*>& objects, float patchDistance, float fadeFactor,
                        const D3DXVECTOR3& camera);
    // A visible patch whose near edges occlude what lies behind it.
    void AddPatch(const VisPatch* patch, float distance);
    // Sorts and visits: occluded objects are dropped, the others pushed; visible occluders and patches write
    // the horizon. Returns the number of objects pushed.
    int Run(THorizon3* horizon, const D3DXVECTOR3& camera, ITerrainPush& push, uint32_t stamp, unsigned passFlags);

    const std::vector<ObjSortItem>& GetVisitList() const { return m_visit; }
    const std::vector<CollectedObject>& GetCollected() const { return m_collected; }

  private:
    std::vector<ObjSortItem> m_visit;
    std::vector<CollectedObject> m_collected;
};

} // namespace QV
