#pragma once

// Placement heights of a building: between which heights its base may lie (spots that must stay under water,
// above water or above ground), how far the ground under it would move, and the objects it would clear away.
// Heights are game units; 2147483647 is unset. Script thread only; the measures share the flattening state.

#include "ObjectBounds.h"
#include "TerrainFlattening.h"
#include "zekMap.h"

#include <vector>

namespace ZEK
{

class GameObject;

enum SpotZType : int
{
    SpotZGround = 0,
    SpotZWater = 1,
};

// Spot types by name, looked up once.
struct PlacementSpotTypes
{
    int aboveground, abovewater, underwater;
    // "Door" to "Generaldoor", closed by 2147483647.
    int doors[8];
    static const PlacementSpotTypes& Get();
};

bool GetPointsPlaceZBound(const std::vector<YOK::Point>& spots, SpotZType type, int* z, bool* flag, int* low,
                          int* high);
bool GetPlaceZBound(const ConstructionInfo& info, int spotType, SpotZType type, int* z, bool* flag, int* low,
                    int* high);
bool GetObjPlaceZMinMax(GameObject* obj, int& z, bool& flag, int& lowest, int& highest);
int GetHeightChange(int maxDiversion, GameObject* obj, bool& ok, bool& notOcean, bool& rejected, bool shore);

// Shared steps of the placement measures.
// The water level of the map: mapdata.water_level, else the water height at the origin; unset without
// terrain.
int GetMapWaterLevel(const Terrain* terrain);
// The vertices around the object's door spots (each spot's vertex and its +1 neighbours), heights unset.
PointSet GetDoorVertices(const GameObject* obj);
// Draws the triangles' edges into the grid (cleared first), with or without edge heights.
void DrawOutline(YOK::RSpans& grid, const std::vector<YOK::Point>& tris, bool heights);
// The two end points of each non-empty row of spans as ground spots below z.
std::vector<YOK::Point> OutlineSpots(int z);

class RemovableObjectsQuery : public IMapEnum
{
  public:
    RemovableObjectsQuery(const YOK::Point& centre, int radius) : m_centre(centre), m_radius(radius) {}
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return m_flagsAll; }
    uint32_t GetFlagsAny() override { return m_flagsAny; }

    std::vector<GameObject*> objects;

  private:
    YOK::Point m_centre;
    int m_radius;
    uint32_t m_flagsAll = 0x800001;
    uint32_t m_flagsAny = 0;
};

// An entity's surfaces radius in the object's state, scaled for a shrunk object (0 without entity).
int GetScaledSurfacesRadius(const GameObject* obj);

} // namespace ZEK
