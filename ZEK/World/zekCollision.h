#pragma once

// The 2D obstacle model of walking units: obstacle triangles from objects' collision surfaces (cut to the
// band a walker can touch) and from steep or flooded terrain, circles for other units, and a sweep of the
// walker's circle along its move that stops before the first obstacle and can slide along it. Obstacle
// coordinates are in tenths of a game unit.

#include "crPoint.h"
#include "crStrID.h"
#include "zekMap.h"

#include <d3dx9math.h>

#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class GameObject;
class Realm;
class Terrain;

struct Surfacef
{
    D3DXVECTOR2 p[3];
    GameObject* owner = nullptr;
};

struct Circlef
{
    float x = 0, y = 0, radius = 0;
    GameObject* owner = nullptr;
};

class EnumCollectObstacles : public IMapEnum
{
  public:
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return 0x100000; }
    uint32_t GetFlagsAny() override { return 0x100000; }
    void AddTriangle(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& c, GameObject* owner);

    int m_kind = 1;
    int m_second = 1;
    IMapArea* m_pArea = nullptr;
    std::vector<Surfacef>* m_pTriangles = nullptr;
    std::vector<Circlef>* m_pCircles = nullptr;
    int m_x = 0, m_y = 0;
    int m_z = 0;
    YOK::StrID m_unitClass;
    lua_State* m_pFilterL = nullptr;
    const Terrain* m_pTerrain = nullptr;
    std::vector<unsigned> m_extraKinds;
};

// Keeps the part of a triangle within [low, high] above the visible terrain, splitting long edges.
template <class E>
void CapTriangle(GameObject* owner, E& e, const YOK::Point* corners, const Terrain* terrain, float low,
                 float high, int depth);

void CollectSurfaces(YOK::Point& pos, YOK::Point& move, int scale, int radius,
                     std::vector<Surfacef>& triangles, std::vector<Circlef>& circles, bool units,
                     lua_State* L, bool hasFilter, YOK::StrID unitClass);
// Steep or flooded terrain cells in the area; a null realm means the session's.
void CollectTerrainPolygons(Realm* realm, IMapArea& area, std::vector<Surfacef>& triangles);

bool Collide(const D3DXVECTOR2& from, float radius, D3DXVECTOR2& to, D3DXVECTOR2& slideDir,
             int& triangleIndex, int& circleIndex, const std::vector<Surfacef>& triangles,
             std::vector<Circlef>& circles);
bool CheckVertex(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& v);
bool CheckEdge(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& a,
               const D3DXVECTOR2& b);
bool CheckCircle(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& c,
                 float radius);
bool IsPassable(const D3DXVECTOR2& p, float radius, const std::vector<Surfacef>& triangles);
bool CollideUnits(const D3DXVECTOR2& from, float radius, D3DXVECTOR2& to, D3DXVECTOR2& slideDir,
                  int& circleIndex, std::vector<Circlef>& circles);

// Registers Collide, CollidePF, CollideUnits, the contact-normal functions, the real-position container
// functions and GetTeleportPoint into the globals.
void LoadCollisionFuncs(lua_State* L);

} // namespace ZEK
