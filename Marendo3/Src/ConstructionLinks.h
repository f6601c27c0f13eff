#pragma once

// What construction asks of the layers beside it: the realm's road network (held by the renderer's road
// system, which registers a getter) and the terrain renderer's water mask. Unset hooks mean no roads and no
// land.

#include "crBox.h"
#include "crPoint.h"

namespace ZEK
{

class GameObject;
class Realm;

class IConstructionRoads
{
  public:
    virtual ~IConstructionRoads() = default;
    virtual bool IsCrossroad(const GameObject* road) = 0;
    // The four control points of a segment, or the four corners of a crossroad.
    virtual void GetRoadPoints(const GameObject* road, YOK::Point out[4]) = 0;
    // The road objects joined to a piece; out holds room for four.
    virtual int GetNeighbours(const GameObject* road, GameObject** out) = 0;
};

using ConstructionRoadsGetter = IConstructionRoads* (*)(Realm* realm);
void SetConstructionRoadsGetter(ConstructionRoadsGetter getter);
// The realm's road network; null without a realm or a registered road system.
IConstructionRoads* GetConstructionRoads(Realm* realm);

// Whether the water mask finds water (land when land is true) in the box, in game units.
using TestForWaterHook = bool (*)(const YOK::Box& box, bool land);
void SetTestForWaterHook(TestForWaterHook hook);
bool IsConstructionRoadsGetterSet();
bool IsTestForWaterHookSet();
// False without a registered terrain renderer.
bool TestForWater(const YOK::Box& box, bool land);

} // namespace ZEK
