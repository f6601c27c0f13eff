#pragma once

// Thrown objects: a point with a velocity under gravity and drag, stepped along straight segments that stop
// at the terrain or at block-pass surfaces of nearby objects and bounce off them with a loss of speed. The
// state travels through scripts as a 56-byte little-endian record so that a flight survives a save game.

#include "crMath3D.h"
#include "crPoint.h"
#include "zekMap.h"

#include <cstdint>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace YOK
{
// Three float corners.
struct Trianglef
{
    Pointf p[3];
};
} // namespace YOK

namespace ZEK
{

class GameObject;
class Terrain;

class CBounceController
{
  public:
#pragma pack(push, 1)
    struct PersistInfo
    {
        float gravity;
        float drag;
        float bounceLoss;
        float timeStep;
        uint8_t collided;
        uint8_t padding[3];
        float position[3];
        float velocity[3];
        float lastNormal[3];
    };
#pragma pack(pop)
    static_assert(sizeof(PersistInfo) == 56);

    CBounceController(GameObject* obj, const YOK::Point& velocity, float gravity, float drag,
                      float bounceLoss, float timeStep);
    CBounceController(GameObject* obj, const PersistInfo& info);

    // One step: true when the point has come to rest.
    bool Simulate(YOK::Point& position, float& time);
    YOK::Point GetVelocity() const;
    PersistInfo GetPersistInfo() const;
    // Pushes the object and the 56-byte record.
    int PersistToLua(lua_State* L) const;
    GameObject* GetObject() const
    {
        return m_pObject;
    }
    const YOK::Pointf& GetPosition() const
    {
        return m_position;
    }

  private:
    bool CheckPoly(const YOK::Trianglef& tri, const YOK::Pointf& from, const YOK::Pointf& to, float& t,
                   YOK::Pointf& hit, YOK::Pointf& normal) const;

    float m_gravity = 0;
    float m_drag = 0;
    float m_bounceLoss = 0;
    float m_timeStep = 0;
    bool m_collided = false;
    YOK::Pointf m_position;
    YOK::Pointf m_velocity;
    YOK::Pointf m_lastNormal;
    GameObject* m_pObject = nullptr;
};

// Collects, converted to floats, the block-pass triangles of the objects in a line area that lie wholly in
// it.
class EnumCollectBounceSurfaces : public IMapEnum
{
  public:
    EnumCollectBounceSurfaces(IMapArea& area, std::vector<YOK::Trianglef>& out) : m_area(area), m_out(out) {}
    EEnumerationStatus Object(GameObject* obj) override;

  private:
    IMapArea& m_area;
    std::vector<YOK::Trianglef>& m_out;
};

// The first crossing of the segment from above the ground to below it, by false position.
bool IntersectTerrainSegment(const Terrain* terrain, const YOK::Pointf& a, const YOK::Pointf& b,
                             YOK::Pointf& hit);
// The upward unit normal of the terrain at p, from heights 50 units to each side.
YOK::Pointf TerrainPerp(const Terrain* terrain, const YOK::Pointf& p);

// Registers the metatable "ZEK.BounceController" and the global functions.
void LoadBounceControllerFuncs(lua_State* L);

} // namespace ZEK
