#pragma once

// Geometry of a realm's road network: segments (cubic curves of four control points) and crossroads (four
// corners) linked at shared end points, trimmed where they enter a crossroad.

#include "crBox.h"
#include "crPoint.h"
#include "crSpline.h"
#include "crSync.h"
#include "zekEntity.h"

#include <cstdint>
#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class RoadRenderObj;

// The crossroad class flag.
inline constexpr int32_t cfCrossroad = 0x2000;
// The road surface type.
inline constexpr int kRoadSurfaceType = 16;

enum ERoadSegFlags : uint32_t
{
    rsfCrossroad = 1,
    rsfShapeDirty = 2,
    rsfNeighbourChanged = 4,
    rsfGeometryChanged = 8,
};

struct RoadArm_t
{
    int32_t index = -1;
    int32_t param = 0;
};

struct RoadSeg_t
{
    ZEK::GameObject* game = nullptr;
    RoadRenderObj* renderObj = nullptr;
    YOK::Point points[4];
    int32_t bsphere[4] = {0, 0, 0, 0};
    int32_t length = 0;
    RoadArm_t arms[4] = {{-1, 0}, {-1, 4096}, {-1, 0}, {-1, 0}};
    int32_t armCount = 0;
    uint32_t flags = rsfShapeDirty;

    bool IsCrossroad() const { return (flags & rsfCrossroad) != 0; }
    // Resets links and flags as registration and unregistration do; points and length stay.
    void ResetLinks();
    // Segment: reads the script member "RoadSpline" into the control points.
    void ReadLuaData();
    void AddSidewalkGeometry(int inset, int width, std::vector<ZEK::Entity::Surface>& out) const;
    void GetCrossroadEndpoints(const YOK::Point& direction, YOK::Point& left, YOK::Point& right) const;
    // Road width and texture repetition length from the piece's entity state; 1200 each without one.
    void GetSize(int& width, int& height) const;
};

// Each point's z := ground height at its (x, y) + offset.
void PlacePointsOverTerrain(std::vector<YOK::Point>& points, int offset);
// Ground height of the current realm's terrain; 0 without one.
int RoadGroundHeight(int x, int y);

class IRoadSystem
{
  public:
    virtual ~IRoadSystem() = default;

    static IRoadSystem* Create();
    // Realms make and free their road systems through these from now on.
    static void RegisterWithRealms();
    // The road system of the session's realm; null without one.
    static IRoadSystem* GetSessionRoadSystem();
    static int GetSegIndex(const ZEK::GameObject* game);
    static void InitDevResources();
    static void ClearDevResources();

    virtual void RegisterGameObject(ZEK::GameObject* game) = 0;
    virtual void DetachGameObjectFromNeighbours(ZEK::GameObject* game) = 0;
    virtual void UnregisterGameObject(ZEK::GameObject* game) = 0;
    virtual void MarkForUpdate(ZEK::GameObject* game) = 0;
    virtual void UpdateShape(ZEK::GameObject* game) = 0;
    virtual void Update() = 0;
    virtual void SetLock(bool lock) = 0;
    virtual bool IsLocked() = 0;
    virtual bool IsCrossroad(const ZEK::GameObject* game) = 0;
    virtual int GetNeighbours(const ZEK::GameObject* game, ZEK::GameObject** out) = 0;
    virtual void GetRoadNeighbours(ZEK::GameObject* game, ZEK::GameObject*& start, ZEK::GameObject*& end) = 0;
    virtual int GetLength(ZEK::GameObject* game) = 0;
    virtual void GetRoadPoints(const ZEK::GameObject* game, YOK::Point out[4]) = 0;
    virtual YOK::Point GetClosestPoint(ZEK::GameObject* game, const YOK::Point& p, int& param, int tolerance) = 0;
    virtual YOK::Point GetPoint2D(const ZEK::GameObject* game, int t) = 0;
    virtual void GetSurfacesBoundBox(const ZEK::GameObject* game, YOK::Box& box, int& kinds) = 0;
    virtual void GetSurfaces(const ZEK::GameObject* game, int type, std::vector<ZEK::Entity::Surface>& out) = 0;
    virtual void OnRenderBegin() = 0;
    virtual RoadRenderObj* CreateRenderObj(ZEK::GameObject* game) = 0;
    virtual int32_t* GetBSphere(ZEK::GameObject* game) = 0;
    virtual void Test(int index) = 0;
};

// The process-wide "Roads" lock.
YOK::CCriticalSection& RoadsLock();

class RoadSystem : public IRoadSystem
{
  public:
    void RegisterGameObject(ZEK::GameObject* game) override;
    void DetachGameObjectFromNeighbours(ZEK::GameObject* game) override;
    void UnregisterGameObject(ZEK::GameObject* game) override;
    void MarkForUpdate(ZEK::GameObject* game) override;
    void UpdateShape(ZEK::GameObject* game) override;
    void Update() override;
    void SetLock(bool lock) override;
    bool IsLocked() override;
    bool IsCrossroad(const ZEK::GameObject* game) override;
    int GetNeighbours(const ZEK::GameObject* game, ZEK::GameObject** out) override;
    void GetRoadNeighbours(ZEK::GameObject* game, ZEK::GameObject*& start, ZEK::GameObject*& end) override;
    int GetLength(ZEK::GameObject* game) override;
    void GetRoadPoints(const ZEK::GameObject* game, YOK::Point out[4]) override;
    YOK::Point GetClosestPoint(ZEK::GameObject* game, const YOK::Point& p, int& param, int tolerance) override;
    YOK::Point GetPoint2D(const ZEK::GameObject* game, int t) override;
    void GetSurfacesBoundBox(const ZEK::GameObject* game, YOK::Box& box, int& kinds) override;
    void GetSurfaces(const ZEK::GameObject* game, int type, std::vector<ZEK::Entity::Surface>& out) override;
    void OnRenderBegin() override;
    RoadRenderObj* CreateRenderObj(ZEK::GameObject* game) override;
    int32_t* GetBSphere(ZEK::GameObject* game) override;
    void Test(int index) override;

    // Pieces at a point: segments with an end there, and the crossroad centred there when asked for.
    void GetRoads(const YOK::Point& p, int* crossroad, std::vector<int>& roads, const ZEK::GameObject* exclude,
                  uint32_t includeMask, uint32_t excludeMask) const;
    void UpdateRoad(int index);
    void UpdateCrossroad(int index);
    void OrderRoadsForCrossroad(const YOK::Point& c, std::vector<int>& roads) const;
    void ComputeCrossroadCornerPoints(int index);

    RoadSeg_t* Seg(const ZEK::GameObject* game);
    const std::vector<RoadSeg_t>& Segments() const { return m_segments; }
    std::vector<RoadSeg_t>& Segments() { return m_segments; }

  private:
    bool m_locked = false;
    uint32_t m_unlockFrame = 0;
    std::vector<RoadSeg_t> m_segments;
    std::vector<int32_t> m_freeSlots;
    std::vector<YOK::BS3_GridPoint_t> m_testScratch;
};

} // namespace QV
