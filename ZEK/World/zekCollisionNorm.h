#pragma once

// Contact normals: from which horizontal direction a moving sphere or ellipsoid touches the collision spheres
// and collision surfaces of objects, as a unit vector in fixed point (4096 = 1.0).

#include "crPoint.h"
#include "zekMap.h"

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class EnumCollectCollisionNorm : public IMapEnum
{
  public:
    // Radii must be above 0.
    EnumCollectCollisionNorm(const YOK::Point& centre, const YOK::Point& move, int radius, int verticalRadius,
                             bool invert);

    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return 0x100000; }
    uint32_t GetFlagsAny() override { return 0x100000; }
    bool IntersectSphere(const YOK::Point& c, int r) const;

    int GetContactCount() const { return m_nContacts; }
    // The horizontal part of the sum, normalised, times 4096; false without contact.
    bool GetResult(YOK::Point& out) const;

  private:
    void AddContact(float x, float y, float z);

    YOK::Point m_centre;
    YOK::Point m_move;
    int m_radius;
    int m_outerRadius;
    bool m_invert;
    float m_zScale;
    float m_scaledCentre[3];
    float m_radiusSq;
    int m_kind = 1;
    float m_sum[3] = {0, 0, 0};
    int m_nContacts = 0;
};

int l_CollideEllipsoid(lua_State* L);
int l_CollideSphere(lua_State* L);
int l_CollideSphereAndObject(lua_State* L);

} // namespace ZEK
