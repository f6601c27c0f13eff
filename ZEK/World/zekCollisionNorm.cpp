// Contact normals of spheres and ellipsoids against collision spheres and kind-1 surfaces.

#include "zekCollisionNorm.h"
#include "zekWorldInternal.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crMath3D.h"
#include "crRotation.h"
#include "luaError.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"

#include <d3dx9math.h>

#include <cmath>
#include <memory>

namespace ZEK
{

namespace
{

// a - b for z values, the ground value when either is.
int64_t ZDiff(int a, int b)
{
    return a == kGround || b == kGround ? int64_t(kGround) : int64_t(a) - b;
}

// Hands the message to LuaError at level 1, then still pushes 0 as the function's single return
// value.
int ReportZero(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    lua_pushnumber(L, 0);
    return 1;
}

// With no contacts, zero values are returned, so the Lua caller gets nil; otherwise it gets the
// combined normal as one point.
int PushCollisions(lua_State* L, const EnumCollectCollisionNorm& e)
{
    YOK::Point n;
    if (!e.GetResult(n))
        return 0;
    return LuaPushValue(L, n);
}

// radius is the horizontal half-axis and vertical the vertical one. Without a session, realm or
// map, nothing is enumerated and the result is nil.
int Collide(lua_State* L, const YOK::Point& pos, int radius, int vertical, const YOK::Point& move)
{
    if (radius <= 0 || vertical <= 0)
        return ReportZero(L, "radius must be above 0");
    EnumCollectCollisionNorm e(pos, move, radius, vertical, false);
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    if (IMap* map = realm != nullptr ? realm->GetMap() : nullptr)
    {
        std::unique_ptr<IMapArea> area(
            Map::CreateMapAreaCircle(pos, int(std::min<int64_t>(int64_t(radius) + 10000, INT32_MAX))));
        map->Enum(area.get(), &e);
    }
    return PushCollisions(L, e);
}

} // namespace

// m_zScale squashes the ellipsoid into a sphere of radius `radius`. With radius 100 and vertical
// 200, m_zScale is 0.5, so a vertical offset of 200 scales to 100. m_outerRadius is the larger
// half-axis, which IntersectSphere uses for a quick reject.
EnumCollectCollisionNorm::EnumCollectCollisionNorm(const YOK::Point& centre, const YOK::Point& move,
                                                   int radius, int verticalRadius, bool invert)
    : m_centre(centre), m_move(move), m_radius(radius), m_outerRadius(std::max(radius, verticalRadius)),
      m_invert(invert), m_zScale(float(radius) / float(verticalRadius))
{
    // A ground move z becomes 0, so the `along` dot product in Object stays finite.
    if (m_move.z == kGround)
        m_move.z = 0;
    m_scaledCentre[0] = float(centre.x);
    m_scaledCentre[1] = float(centre.y);
    m_scaledCentre[2] = float(centre.z) * m_zScale;
    m_radiusSq = float(radius) * float(radius);
}

void EnumCollectCollisionNorm::AddContact(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    if (l > 0)
    {
        m_sum[0] += x / l;
        m_sum[1] += y / l;
        m_sum[2] += z / l;
    }
    // A zero-length direction adds nothing to the sum but still counts, so GetResult then reports
    // a zero normal rather than no result.
    ++m_nContacts;
}

bool EnumCollectCollisionNorm::GetResult(YOK::Point& out) const
{
    if (m_nContacts == 0)
        return false;
    // Only the horizontal sum is kept. The result is a unit 2D vector in 1/4096 fixed point: a sum
    // of (1, 1) normalises to about (0.7071, 0.7071) and gives (2896, 2896, 0).
    const D3DXVECTOR3 sum(m_sum[0], m_sum[1], 0);
    D3DXVECTOR3 n(0, 0, 0);
    // Opposite contacts cancel: the zero vector stays zero.
    if (std::fabs(sum.x) > 1e-6f || std::fabs(sum.y) > 1e-6f)
        D3DXVec3Normalize(&n, &sum);
    out = YOK::Point(TruncF(n.x * 4096), TruncF(n.y * 4096), 0);
    return true;
}

// A ground z on either side counts as no vertical gap. Beyond outer + r is a miss, and within
// inner + r is a hit.
bool EnumCollectCollisionNorm::IntersectSphere(const YOK::Point& c, int r) const
{
    const int64_t dx = int64_t(m_centre.x) - c.x, dy = int64_t(m_centre.y) - c.y;
    const int64_t dz = m_centre.z == kGround || c.z == kGround ? 0 : int64_t(m_centre.z) - c.z;
    const double d2 = double(dx) * double(dx) + double(dy) * double(dy) + double(dz) * double(dz);
    const double outer = double(m_outerRadius) + r, inner = double(m_radius) + r;
    if (!(d2 < outer * outer))
        return false;
    if (d2 < inner * inner)
        return true;
    // The nearest point of the other sphere, in the body's scaled space.
    const double root = double(YOK::Sqrt64(uint64_t(d2)));
    // k shrinks the offset to length d - r, giving the offset from the other sphere's nearest
    // point to the body centre. Example: radius 100, vertical 200, r 50, 220 straight below. Then
    // k is about 0.773, sz is 220 * 0.773 * 0.5 = 85, and 85² < 100², so it is a hit.
    const double k = root > 0 ? 1.0 - double(r) / root : 0.0;
    const double sx = double(dx) * k, sy = double(dy) * k, sz = double(dz) * k * m_zScale;
    return sx * sx + sy * sy + sz * sz < double(m_radius) * double(m_radius);
}

EEnumerationStatus EnumCollectCollisionNorm::Object(GameObject* obj)
{
    if ((obj->GetEnumFlags() & efTemplate) != 0)
        return esContinue;
    YOK::Point bc;
    int br = 0;
    obj->GetBSphere(bc, br);
    if (!(br > 0) || !IntersectSphere(bc, br))
        return esContinue;
    Entity* e = obj->GetEntity();
    if (e == nullptr)
        return esContinue;

    // The scale is a percentage: a sphere offset of 200 at scale 150 becomes 300.
    const int s = obj->GetScale();
    const int now = obj->GetTime();
    const YOK::Point pos = obj->GetVisualPos(now, false);
    if (const std::vector<EntityPersist::Sphere>* spheres = e->GetCollisionSpheres(obj->GetState()))
    {
        const YOK::Point axis = obj->GetAxis();
        const int angle = obj->GetAngle();
        for (const EntityPersist::Sphere& sp : *spheres)
        {
            // A ground sphere height is rotated as 0 and restored to kGround afterwards. It also
            // stays ground once the object position is added.
            int cz = kGround;
            if (sp.z != kGround)
            {
                const int64_t v = int64_t(sp.z) * s / 100;
                cz = v == kGround ? kGround : Wrap(v);
            }
            YOK::Point c(Wrap(int64_t(sp.x) * s / 100), Wrap(int64_t(sp.y) * s / 100),
                         cz == kGround ? 0 : cz);
            c = YOK::RotateAxis(c, axis, angle);
            if (cz == kGround)
                c.z = kGround;
            c.x = Wrap(int64_t(c.x) + pos.x);
            c.y = Wrap(int64_t(c.y) + pos.y);
            c.z = c.z == kGround || pos.z == kGround ? kGround : Wrap(int64_t(c.z) + pos.z);
            const int r = Wrap(int64_t(sp.radius) * s / 100);
            if (IntersectSphere(c, r))
            {
                // With a ground height on either side, dz is the int maximum. The unit vector's x
                // and y are then near zero, so the contact adds almost nothing to the horizontal
                // result yet still counts.
                const int64_t dz =
                    m_centre.z == kGround || c.z == kGround ? 2147483647 : int64_t(m_centre.z) - c.z;
                AddContact(float(int64_t(m_centre.x) - c.x), float(int64_t(m_centre.y) - c.y), float(dz));
            }
        }
    }

    std::vector<Entity::Surface> surfaces;
    obj->GetRelativeSurfaces(kCollisionKind, surfaces);
    for (const Entity::Surface& t : surfaces)
    {
        const YOK::Point& p0 = t.corners[0];
        const YOK::Point& p1 = t.corners[1];
        const YOK::Point& p2 = t.corners[2];
        // The face normal in wrapping 32-bit arithmetic, as the surfaces are integer.
        const int ax = Wrap(int64_t(p1.x) - p0.x), ay = Wrap(int64_t(p1.y) - p0.y),
                  az = Wrap(ZDiff(p1.z, p0.z));
        const int bx = Wrap(int64_t(p2.x) - p0.x), by = Wrap(int64_t(p2.y) - p0.y),
                  bz = Wrap(ZDiff(p2.z, p0.z));
        // The products are taken in uint32_t so that overflow wraps instead of being undefined for
        // signed int.
        auto mul = [](int a, int b) { return uint32_t(a) * uint32_t(b); };
        int nx = int32_t(mul(ay, bz) - mul(az, by));
        int ny = int32_t(mul(az, bx) - mul(ax, bz));
        int nz = int32_t(mul(ax, by) - mul(ay, bx));
        if (m_invert)
        {
            nx = int32_t(0u - uint32_t(nx));
            ny = int32_t(0u - uint32_t(ny));
            nz = int32_t(0u - uint32_t(nz));
        }
        // A move with no horizontal part tests every face. Otherwise a face is tested only if the
        // centre lies on the normal's side of its plane and the move does not point away from the
        // normal.
        bool test = m_move.x == 0 && m_move.y == 0;
        if (!test)
        {
            const float fx = float(int64_t(m_centre.x) - p0.x), fy = float(int64_t(m_centre.y) - p0.y);
            const float fz = float(ZDiff(m_centre.z, p0.z));
            const int64_t along = int64_t(m_move.x) * nx + int64_t(m_move.y) * ny + int64_t(m_move.z) * nz;
            test = fx * float(nx) + fy * float(ny) + fz * float(nz) >= 0 && along <= 0;
        }
        if (!test)
            continue;
        const YOK::Pointf c{m_scaledCentre[0], m_scaledCentre[1], m_scaledCentre[2]};
        auto scaled = [&](const YOK::Point& p) {
            return YOK::Pointf{float(p.x), float(p.y), float(p.z) * m_zScale};
        };
        // The distance is measured in the scaled space, where the ellipsoid is a sphere of radius
        // m_radius. The unnormalised face normal is the contact direction, and AddContact
        // normalises it.
        if (YOK::Math3D::DistPtToTriangle2(c, scaled(p0), scaled(p1), scaled(p2)) < m_radiusSq)
            AddContact(float(nx), float(ny), float(nz));
    }
    return esContinue;
}

// The arguments are position, horizontal radius, vertical radius and move. Parameter errors go
// through ReportZero.
int l_CollideEllipsoid(lua_State* L)
{
    YOK::Point pos, move;
    int h = 0, v = 0;
    TLuaParams<YOK::Point, int, int, YOK::Point> params(L, pos, h, v, move);
    if (!params.IsOK())
        return ReportZero(L, params.GetError());
    return Collide(L, pos, h, v, move);
}

int l_CollideSphere(lua_State* L)
{
    YOK::Point pos, move;
    int r = 0;
    TLuaParams<YOK::Point, int, YOK::Point> params(L, pos, r, move);
    if (!params.IsOK())
        return ReportZero(L, params.GetError());
    return Collide(L, pos, r, r, move);
}

// Only the given object is tested and no map is enumerated. A nil object yields no contacts, so
// nothing is returned. invert flips the faces' normals.
int l_CollideSphereAndObject(lua_State* L)
{
    YOK::Point pos, move;
    int r = 0;
    bool invert = false;
    GameObject* obj = nullptr;
    TLuaParams<YOK::Point, int, YOK::Point, bool, GameObject*> params(L, pos, r, move, invert, obj);
    if (!params.IsOK())
        return ReportZero(L, params.GetError());
    if (r <= 0)
        return ReportZero(L, "radius must be above 0");
    EnumCollectCollisionNorm e(pos, move, r, r, invert);
    if (obj != nullptr)
        e.Object(obj);
    return PushCollisions(L, e);
}

} // namespace ZEK
