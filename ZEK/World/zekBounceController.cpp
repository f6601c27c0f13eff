// The bounce step, its terrain crossing and the script side of controllers.

#include "zekBounceController.h"
#include "zekWorldInternal.h"

#include "LuaCTypes.h"
#include "crNumeric.h"
#include "luaError.h"
#include "luaPoint.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <cmath>
#include <cstring>
#include <memory>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

using YOK::Pointf;
using YOK::Math3D::Dot;

// Registry key of the controller metatable; CheckController compares a value's metatable against
// it to recognise controllers.
constexpr const char* kMetaName = "ZEK.BounceController";
// Surface kind passed to GetRelativeSurfaces when collecting collision triangles.
constexpr int kBlockPassKind = 13;
// Caps the root search; the last step returns its current estimate as the hit.
constexpr int kMaxFalsePositionSteps = 200;

float LengthF(const Pointf& p)
{
    return std::sqrt(Dot(p, p));
}

// A zero vector comes back unchanged instead of dividing by zero.
Pointf Normalised(const Pointf& p)
{
    const float l = LengthF(p);
    return l > 0 ? p * (1.0f / l) : p;
}

YOK::Point ToPoint(const Pointf& p)
{
    return YOK::Point(TruncF(p.x), TruncF(p.y), TruncF(p.z));
}

// Terrain must not be null; the height is read at the truncated x and y.
float TerrainHeightAt(const Terrain* terrain, float x, float y)
{
    return float(terrain->GetGroundHeight(YOK::Point(TruncF(x), TruncF(y), 0)));
}

// The object's realm, falling back to the session's realm; null when neither exists.
Realm* RealmOf(const GameObject* obj)
{
    if (obj != nullptr)
        if (Realm* r = obj->GetRealm())
            return r;
    return g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
}

// One triangle buffer shared by every controller, cleared before each collection.
std::vector<YOK::Trianglef>& WorkList()
{
    static std::vector<YOK::Trianglef> list;
    return list;
}

} // namespace

// True only when a is above the ground and b below it; hit is the crossing with z set to the
// ground height.
bool IntersectTerrainSegment(const Terrain* terrain, const Pointf& a, const Pointf& b, Pointf& hit)
{
    if (terrain == nullptr)
        return false;
    Pointf A = a, B = b;
    float hA = TerrainHeightAt(terrain, A.x, A.y);
    // A start exactly on the ground is lifted 2 units, so an object resting on the ground that
    // moves downward still registers a crossing instead of sinking through.
    if (A.z == hA)
        A.z += 2;
    float hB = TerrainHeightAt(terrain, B.x, B.y);
    // Segments starting under the ground or ending above it report no hit.
    if (!(hA < A.z && B.z < hB))
        return false;
    // False position between a point above the ground and one below it.
    for (int i = 0; i < kMaxFalsePositionSteps; ++i)
    {
        // s is where the segment's height meets the linearly interpolated ground height: A.z 10,
        // B.z -10 over ground 0 at both ends gives s = (0 - 10) / (-20 - 0) = 0.5; a zero
        // denominator bisects.
        const float den = (B.z - A.z) - (hB - hA);
        const float s = den == 0 ? 0.5f : (hA - A.z) / den;
        Pointf P = A + (B - A) * s;
        P.z = A.z + (B.z - A.z) * s;
        const float h = TerrainHeightAt(terrain, P.x, P.y);
        const Pointf gap = B - A;
        // Done when within 1 unit of the ground, when the bracket is shorter than 1 unit, or on
        // the last step.
        if (std::fabs(h - P.z) < 1 || Dot(gap, gap) < 1 || i + 1 == kMaxFalsePositionSteps)
        {
            hit = P;
            hit.z = h;
            return true;
        }
        // The estimate replaces the end on its own side, so A stays above the ground and B below
        // it.
        if (P.z < h)
        {
            B = P;
            B.z = P.z;
            hB = h;
        }
        else
        {
            A = P;
            hA = h;
        }
    }
    return false;
}

// Ground normal from heights 50 units either side along x and y; the cross product is (100(hL -
// hR), 100(hD - hU), 10000) before normalising, so flat ground gives (0, 0, 1) and ground rising
// toward +x tilts it toward -x.
Pointf TerrainPerp(const Terrain* terrain, const Pointf& p)
{
    const float hL = TerrainHeightAt(terrain, p.x - 50, p.y), hR = TerrainHeightAt(terrain, p.x + 50, p.y);
    const float hD = TerrainHeightAt(terrain, p.x, p.y - 50), hU = TerrainHeightAt(terrain, p.x, p.y + 50);
    return Normalised(YOK::Math3D::Cross(Pointf{-100, 0, hL - hR}, Pointf{0, -100, hD - hU}));
}

EEnumerationStatus EnumCollectBounceSurfaces::Object(GameObject* obj)
{
    // Templates and objects without an entity are ignored; enumeration always continues.
    if ((obj->GetEnumFlags() & efTemplate) != 0)
        return esContinue;
    Entity* e = obj->GetEntity();
    if (e == nullptr)
        return esContinue;
    YOK::Box local, world;
    int kinds = 0;
    // The bounding box of the entity's surfaces in the current state, moved into world space,
    // rejects objects by the area's box test before any triangle is read.
    e->GetSurfacesBoundBox(obj->GetState(), local, kinds);
    obj->GetRelativeBox(local, world);
    if (m_area.IsInsideBox(world) == 0)
        return esContinue;
    // Static buffer reused across objects and calls.
    static std::vector<Entity::Surface> surfaces;
    surfaces.clear();
    obj->GetRelativeSurfaces(kBlockPassKind, surfaces);
    for (const Entity::Surface& s : surfaces)
    {
        // A triangle is kept only when all three corners lie inside the area.
        if (!m_area.IsInside(s.corners[0]) || !m_area.IsInside(s.corners[1]) ||
            !m_area.IsInside(s.corners[2]))
            continue;
        YOK::Trianglef t;
        for (int k = 0; k < 3; ++k)
            t.p[k] = Pointf{float(s.corners[k].x), float(s.corners[k].y), float(s.corners[k].z)};
        m_out.push_back(t);
    }
    return esContinue;
}

CBounceController::CBounceController(GameObject* obj, const YOK::Point& velocity, float gravity, float drag,
                                     float bounceLoss, float timeStep)
    : m_gravity(gravity), m_drag(drag), m_bounceLoss(bounceLoss), m_timeStep(timeStep), m_pObject(obj)
{
    m_velocity = Pointf{float(velocity.x), float(velocity.y), float(velocity.z)};
    if (obj != nullptr)
    {
        // The start position is the object's visual position at its current time.
        const YOK::Point p = obj->GetVisualPos(obj->GetTime(), false);
        m_position = Pointf{float(p.x), float(p.y), float(p.z)};
    }
}

CBounceController::CBounceController(GameObject* obj, const PersistInfo& info)
    : m_gravity(info.gravity), m_drag(info.drag), m_bounceLoss(info.bounceLoss), m_timeStep(info.timeStep),
      m_collided(info.collided != 0), m_pObject(obj)
{
    // Restores the float state GetPersistInfo wrote, including the last contact that CheckPoly
    // reads.
    m_position = Pointf{info.position[0], info.position[1], info.position[2]};
    m_velocity = Pointf{info.velocity[0], info.velocity[1], info.velocity[2]};
    m_lastNormal = Pointf{info.lastNormal[0], info.lastNormal[1], info.lastNormal[2]};
}

CBounceController::PersistInfo CBounceController::GetPersistInfo() const
{
    PersistInfo info{};
    info.gravity = m_gravity;
    info.drag = m_drag;
    info.bounceLoss = m_bounceLoss;
    info.timeStep = m_timeStep;
    info.collided = m_collided ? 1 : 0;
    const Pointf* v[3] = {&m_position, &m_velocity, &m_lastNormal};
    float* d[3] = {info.position, info.velocity, info.lastNormal};
    for (int i = 0; i < 3; ++i)
    {
        d[i][0] = v[i]->x;
        d[i][1] = v[i]->y;
        d[i][2] = v[i]->z;
    }
    return info;
}

int CBounceController::PersistToLua(lua_State* L) const
{
    // Pushes the object and the raw bytes of PersistInfo; l_UnpersistBounceController reads them
    // back only when the length matches.
    LuaPushValue(L, m_pObject);
    const PersistInfo info = GetPersistInfo();
    lua_pushlstring(L, reinterpret_cast<const char*>(&info), sizeof info);
    return 2;
}

YOK::Point CBounceController::GetVelocity() const
{
    return ToPoint(m_velocity);
}

bool CBounceController::CheckPoly(const YOK::Trianglef& tri, const Pointf& from, const Pointf& to, float& t,
                                  Pointf& hit, Pointf& normal) const
{
    const YOK::Planef plane(tri.p[0], tri.p[1], tri.p[2]);
    Pointf point;
    // t is the hit's fraction along from-to.
    if (!YOK::Math3D::IntersectSegmentPlane(from, to, plane, t, point))
        return false;
    // After a contact, a surface with the same normal as the last one needs a larger t, so the
    // step leaving that surface does not hit it again at its start.
    const float minimum = m_collided && plane.normal == m_lastNormal ? 0.00015f : 0.00003f;
    if (!(t > minimum))
        return false;
    if (!YOK::Math3D::PointInTriangle(point, tri.p[0], tri.p[1], tri.p[2]))
        return false;
    hit = point;
    // The returned normal faces against the motion.
    normal = Dot(plane.normal, to - from) < 0 ? plane.normal : plane.normal * -1.0f;
    return true;
}

bool CBounceController::Simulate(YOK::Point& positionOut, float& timeOut)
{
    // One step of m_timeStep: E starts as the free-flight end point and is pulled back to each hit
    // found.
    const Pointf d = m_velocity * m_timeStep;
    Pointf E = m_position + d;
    float t = m_timeStep;
    bool contact = false;
    Pointf H, N;

    Realm* realm = RealmOf(m_pObject);
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    Pointf hit;
    if (IntersectTerrainSegment(terrain, m_position, E, hit))
    {
        E = hit;
        H = hit;
        const YOK::Point at = ToPoint(hit);
        N = TerrainPerp(terrain, Pointf{float(at.x), float(at.y), float(at.z)});
        contact = true;
    }

    // Surfaces are gathered along a 1100-wide line toward the possibly shortened E; each accepted
    // triangle hit shortens E again, so a later hit must be nearer and the last one found is the
    // nearest.
    IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (map != nullptr)
    {
        std::unique_ptr<IMapArea> area(Map::CreateMapAreaLine(ToPoint(m_position), ToPoint(E), 1100));
        std::vector<YOK::Trianglef>& list = WorkList();
        list.clear();
        EnumCollectBounceSurfaces collect(*area, list);
        map->Enum(area.get(), &collect);
        for (const YOK::Trianglef& tri : list)
        {
            float s = 0;
            Pointf n;
            if (CheckPoly(tri, m_position, E, s, hit, n))
            {
                E = hit;
                H = hit;
                N = n;
                contact = true;
            }
        }
    }

    if (contact)
    {
        const float full = LengthF(d);
        // t becomes the time until contact: a step of length 100 meeting a surface 40 units away,
        // with a step of 0.05, gives 0.02.
        t = full > 0 ? m_timeStep * LengthF(m_position - H) / full : 0;
        const Pointf n = Normalised(N);
        // Direction mirrored about the surface normal.
        const Pointf R = Normalised(d - n * (2 * Dot(d, n)));
        const Pointf before{m_velocity.x, m_velocity.y, m_velocity.z + m_gravity * (m_timeStep - t)};
        // The vertical component is first adjusted by gravity over the rest of the step, then the
        // length is cut by bounceLoss; 0.3 keeps 70 percent.
        const float speed = LengthF(before) * (1 - m_bounceLoss);
        m_velocity = R * speed;
        m_lastNormal = N;
        m_position = H;
    }
    else
        m_position = E;

    // Drag and gravity act only over t, the time actually travelled: drag 0.5 over 0.1 scales x
    // and y by 0.95.
    const float k = 1 - m_drag * t;
    m_velocity.x *= k;
    m_velocity.y *= k;
    m_velocity.z = k * m_velocity.z - m_gravity * t;

    // Gravity can turn the new velocity back into the surface; the component along the normal is
    // then removed.
    if (contact && Dot(m_velocity, N) < 0)
    {
        // Slide along the surface instead of going into it.
        const Pointf n = Normalised(N);
        m_velocity = m_velocity - n * Dot(m_velocity, n);
    }
    // Read by CheckPoly on the next step.
    m_collided = contact;
    positionOut = ToPoint(m_position);
    timeOut = t;
    // At rest once speed falls below 50.
    return LengthF(m_velocity) < 50;
}

// ---------------------------------------------------------------------------------------------------------------
// Script side

namespace
{

CBounceController* CheckController(lua_State* L)
{
    void* p = lua_touserdata(L, 1);
    // Argument 1 must be a full userdata with the controller metatable and pointer size; anything
    // else raises an argument error, which does not return.
    if (p != nullptr && lua_getmetatable(L, 1))
    {
        lua_getfield(L, LUA_REGISTRYINDEX, kMetaName);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        if (same && lua_objlen(L, 1) == sizeof(CBounceController*))
            return *static_cast<CBounceController**>(p);
    }
    luaL_argerror(L, 1, "'BounceController' expected");
    return nullptr;
}

int PushController(lua_State* L, CBounceController* c)
{
    // The userdata holds only the pointer; the controller is deleted by __gc when the value is
    // collected.
    auto** slot = static_cast<CBounceController**>(lua_newuserdata(L, sizeof(CBounceController*)));
    *slot = c;
    luaL_getmetatable(L, kMetaName);
    lua_setmetatable(L, -2);
    return 1;
}

int l_UnpersistBounceController(lua_State* L)
{
    GameObject* obj = nullptr;
    // No values when argument 1 is missing or not a game object.
    if (lua_gettop(L) < 1 || LuaReadValue(L, 1, obj) != nullptr || obj == nullptr)
        return 0;
    size_t len = 0;
    const char* state = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    // The string must be exactly sizeof(PersistInfo) bytes; a non-string is reported as -1 bytes.
    if (state == nullptr || len != sizeof(CBounceController::PersistInfo))
    {
        char message[128];
        std::snprintf(message, sizeof message, "BounceController state of %d bytes expected, got %d",
                      int(sizeof(CBounceController::PersistInfo)), state ? int(len) : -1);
        LuaError(L, message, 1);
        return 0;
    }
    CBounceController::PersistInfo info;
    std::memcpy(&info, state, sizeof info);
    return PushController(L, new CBounceController(obj, info));
}

int l_CreateBounceController(lua_State* L)
{
    GameObject* obj = nullptr;
    YOK::Point velocity;
    int gravity = 0, drag = 0, loss = 0, step = 0;
    // Gravity is used as given; drag, loss and step are in thousandths, so step 50 means 0.05.
    TLuaParams<GameObject*, YOK::Point, int, int, int, int> params(L, obj, velocity, gravity, drag, loss,
                                                                   step);
    if (!params.IsOK() || obj == nullptr)
    {
        LuaError(L, params.IsOK() ? "game object expected" : params.GetError(), 1);
        return 0;
    }
    return PushController(L, new CBounceController(obj, velocity, float(gravity), float(drag) / 1000.0f,
                                                   float(loss) / 1000.0f, float(step) / 1000.0f));
}

int l_GetBounceControllerMeta(lua_State* L)
{
    // Pushes nil when LoadBounceControllerFuncs has not run.
    luaL_getmetatable(L, kMetaName);
    return 1;
}

int l_Simulate(lua_State* L)
{
    CBounceController* c = CheckController(L);
    YOK::Point pos;
    float time = 0;
    // Returns the rest flag, the new position and the step time in thousandths: 0.02 gives 20.
    const bool rest = c->Simulate(pos, time);
    lua_pushboolean(L, rest ? 1 : 0);
    LuaPushValue(L, pos);
    lua_pushnumber(L, lua_Number(TruncF(time * 1000)));
    return 3;
}

int l_GetVelocity(lua_State* L)
{
    return LuaPushValue(L, CheckController(L)->GetVelocity());
}

int l_GetPersistInfo(lua_State* L)
{
    return CheckController(L)->PersistToLua(L);
}

int l_gc(lua_State* L)
{
    auto** slot = static_cast<CBounceController**>(lua_touserdata(L, 1));
    if (slot != nullptr)
    {
        // Nulling the slot makes a repeated __gc delete nothing.
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// Registered as globals.
const luaL_Reg BounceControllerFunc[] = {{"UnpersistBounceController", l_UnpersistBounceController},
                                         {"CreateBounceController", l_CreateBounceController},
                                         {"GetBounceControllerMeta", l_GetBounceControllerMeta},
                                         {nullptr, nullptr}};

// Methods are reached through __index, which points at the metatable itself.
const luaL_Reg BounceControllerMetaFunc[] = {{"Simulate", l_Simulate},
                                             {"GetVelocity", l_GetVelocity},
                                             {"GetPersistInfo", l_GetPersistInfo},
                                             {"__gc", l_gc},
                                             {nullptr, nullptr}};

} // namespace

// Must run before any controller is pushed: otherwise luaL_getmetatable gives nil, the userdata
// gets no metatable, and neither the methods nor __gc apply.
void LoadBounceControllerFuncs(lua_State* L)
{
    luaL_newmetatable(L, kMetaName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_openlib(L, nullptr, BounceControllerMetaFunc, 0);
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // luaL_openlib with a null name fills the table on the stack top, here the globals.
    luaL_openlib(L, nullptr, BounceControllerFunc, 0);
    lua_pop(L, 1);
}

} // namespace ZEK
