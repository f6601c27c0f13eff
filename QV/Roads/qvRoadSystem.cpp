/*
 * Keeps one record per road or crossroad game object in a slot table, with each object's slot
 * index stored in its user slot 0 and freed slots reused. Registration, detaching and
 * unregistering change the table under the shared "Roads" lock, and MarkForUpdate only flags a
 * record as dirty. Update then recomputes every dirty record in four passes: it rereads road
 * splines, flags the roads and crossroads at their ends, rebuilds crossroads, and rebuilds
 * whatever is still flagged. Each rebuilt record gets the geometry-changed flag, which the render
 * objects react to. The remaining methods are read-only queries that look a record up through Seg
 * and answer from its points and arms.
 */
#include "qvRoadSystem.h"

#include "crMath.h"
#include "crPoly2D.h"
#include "crSpline.h"
#include "reEngine.h"
#include "zekClassManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstdlib>

namespace QV
{

namespace
{

constexpr uint32_t kDestroyed = ZEK::gofWaitingGC;
constexpr int kMaxOrdered = 10;

// A position equal to ptInvalidPos counts as not placed, and so does a null object.
bool IsPlaced(const ZEK::GameObject* game)
{
    return game != nullptr && !(game->GetPos() == ZEK::ptInvalidPos);
}

// A function-local static, so the StrID is built on first use and not during static
// initialisation.
const YOK::StrID& RoadBaseID()
{
    static const YOK::StrID id("RoadBase");
    return id;
}

const YOK::StrID& RoadTID()
{
    static const YOK::StrID id("Road_T");
    return id;
}

// (len / 2) along v in x and y; a zero length keeps (v.x, len / 2).
YOK::Point ScaleTo(YOK::Point v, int len)
{
    // The result has length len along v, so callers that pass w / 2 get a half-width vector.
    // Example: v = (3, 4), len = 600 gives l = 5 and (360, 480).
    const uint64_t l = YOK::Sqrt64(uint64_t(int64_t(v.x) * v.x) + uint64_t(int64_t(v.y) * v.y));
    if (l == 0)
        return YOK::Point(v.x, len, 0);
    return YOK::Point(int32_t(int64_t(len) * v.x / int64_t(l)), int32_t(int64_t(len) * v.y / int64_t(l)), 0);
}

int AngleOf(const YOK::Point& t)
{
    // ShortDiff and Clockwise treat these values as wrapping at 360.
    return YOK::Atan2Precise(t.y, t.x) / 60;
}

// The signed difference of two angles taken the short way round (a tie goes to the larger value).
int ShortDiff(int from, int to)
{
    // Example: from 350 to 10 gives d = -340 and d2 = 20, so the result is 20. From 0 to 180, d =
    // 180 and d2 = -180 tie, and the result is 180.
    const int d = to - from;
    const int d2 = to < from ? d + 360 : d - 360;
    if (std::abs(d) < std::abs(d2))
        return d;
    if (std::abs(d2) < std::abs(d))
        return d2;
    return std::max(d, d2);
}

int Clockwise(int from, int to)
{
    // Returns a value in [0, 360). From 0 to 90 gives 270, and from 90 to 0 gives 90, so the
    // distance grows toward decreasing values.
    const int v = ShortDiff(from, to);
    return v >= 1 ? 360 - v : -v;
}

} // namespace

YOK::CCriticalSection& RoadsLock()
{
    // One lock shared by registration, detaching, unregistering and SetLock.
    static YOK::CCriticalSection cs("Roads");
    return cs;
}

int RoadGroundHeight(int x, int y)
{
    // Returns 0 when there is no session, realm or terrain, so heights stay usable before a world
    // exists.
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
    ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    return terrain != nullptr ? terrain->GetGroundHeight(YOK::Point(x, y)) : 0;
}

void PlacePointsOverTerrain(std::vector<YOK::Point>& points, int offset)
{
    for (YOK::Point& p : points)
        p.z = RoadGroundHeight(p.x, p.y) + offset;
}

// RoadSeg_t

void RoadSeg_t::ResetLinks()
{
    // Arms 0 and 1 cover the whole spline parameter range 0..4096 with no neighbour.
    arms[0] = {-1, 0};
    arms[1] = {-1, 4096};
    arms[2].index = -1;
    arms[3].index = -1;
    armCount = 0;
    // Assigning the flags also drops rsfCrossroad, which RegisterGameObject sets again for
    // crossroad classes.
    flags = rsfShapeDirty;
}

void RoadSeg_t::GetSize(int& width, int& height) const
{
    // Without an entity, both sizes default to 1200.
    width = 1200;
    height = 1200;
    if (game != nullptr)
        if (ZEK::Entity* e = game->GetEntity())
            e->GetStateSize(game->GetState(), width, height);
}

void RoadSeg_t::ReadLuaData()
{
    if (IsCrossroad() || game == nullptr)
        return;
    std::vector<YOK::Point> spline;
    // Only the first four points are used, as the spline's control points.
    game->GetMemberPointVector(YOK::StrID("RoadSpline"), spline);
    // A shorter list leaves the old shape.
    if (spline.size() < 4)
        return;
    for (int k = 0; k < 4; ++k)
    {
        points[k] = spline[size_t(k)];
        // A point without z is put on the ground.
        if (!points[k].HasZ())
            points[k].z = RoadGroundHeight(points[k].x, points[k].y);
    }
    // The shape-dirty flag is not cleared here. Passes 3 and 4 of Update do that.
    flags |= rsfGeometryChanged;
}

void RoadSeg_t::AddSidewalkGeometry(int inset, int width, std::vector<ZEK::Entity::Surface>& out) const
{
    int w = 0, h = 0;
    GetSize(w, h);
    auto add = [&](const YOK::Point& a, const YOK::Point& b, const YOK::Point& c) {
        ZEK::Entity::Surface s;
        s.tag = 0;
        s.corners[0] = a;
        s.corners[1] = b;
        s.corners[2] = c;
        out.push_back(s);
    };
    if (!IsCrossroad())
    {
        std::vector<YOK::Point> centre;
        // The centre line runs only between the two arm parameters, so the part a crossroad
        // already covers is left out.
        YOK::BS3_TesselateSplineRegular(points, 9, arms[0].param, arms[1].param, centre);
        auto side = [&](int d1, bool left1, int d2, bool left2) {
            std::vector<YOK::Point> v1, v2;
            YOK::BS3_OffsetTesselatedSpline(centre, d1, v1, left1);
            YOK::BS3_OffsetTesselatedSpline(centre, d2, v2, left2);
            // Sidewalk triangles sit 50 units above the ground.
            PlacePointsOverTerrain(v1, 50);
            PlacePointsOverTerrain(v2, 50);
            // Each strip pairs the two offset polylines step by step, two triangles per step, up
            // to the shorter one.
            const size_t n = std::min(v1.size(), v2.size());
            for (size_t k = 0; k + 1 < n; ++k)
            {
                add(v1[k], v2[k + 1], v1[k + 1]);
                add(v1[k], v2[k], v2[k + 1]);
            }
        };
        // The left band spans from w / 2 - inset to w / 2 - inset - width from the centre. The
        // right band takes the same distances with the two edges swapped. GetSurfaces calls with
        // inset 50 and width 150.
        side(w / 2 - inset, true, w / 2 - inset - width, true);
        side(w / 2 - inset - width, false, w / 2 - inset, false);
        return;
    }
    auto scaled = [&](const YOK::Point& from, const YOK::Point& to) {
        YOK::Point d = to - from;
        if (!from.HasZ() || !to.HasZ())
            d.z = YOK::kUnsetZ;
        // When either end has no z, the length uses x and y only and the result has no z.
        const int64_t l = from.HasZ() && to.HasZ() ? int64_t(d.Length())
                                                   : int64_t(YOK::Point(d.x, d.y, YOK::kUnsetZ).Length());
        if (l == 0)
            return YOK::Point(0, 0, d.HasZ() ? 0 : YOK::kUnsetZ);
        // The result has length width along the edge. The product width * d.x is computed in int
        // before the division by the int64 length.
        return YOK::Point(int32_t(width * d.x / l), int32_t(width * d.y / l),
                          d.HasZ() ? int32_t(width * d.z / l) : YOK::kUnsetZ);
    };
    // The two orders take the edge pairs c0-c3 and c1-c2, then c1-c0 and c2-c3, so all four sides
    // of the crossroad get a band width deep.
    const int order[2][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}};
    for (const auto& o : order)
    {
        const YOK::Point& c0 = points[o[0]];
        const YOK::Point& c1 = points[o[1]];
        const YOK::Point& c2 = points[o[2]];
        const YOK::Point& c3 = points[o[3]];
        const YOK::Point u = scaled(c0, c1);
        const YOK::Point v = scaled(c3, c2);
        add(c0, c0 + u, c3 + v);
        add(c0, c3 + v, c3);
        add(c1, c2, c2 - v);
        add(c1, c2 - v, c1 - u);
    }
}

void RoadSeg_t::GetCrossroadEndpoints(const YOK::Point& direction, YOK::Point& left, YOK::Point& right) const
{
    int w = 0, h = 0;
    GetSize(w, h);
    const YOK::Point c = game != nullptr ? game->GetPos() : YOK::Point();
    // A zero direction gives the fallback offset (direction.x, w / 2), as in ScaleTo.
    const uint64_t l = direction.LengthSq() == 0 ? 0 : YOK::Sqrt64(direction.LengthSq());
    YOK::Point off = l == 0 ? YOK::Point(direction.x, w / 2)
                            : YOK::Point(int32_t(int64_t(w / 2) * direction.x / int64_t(l)),
                                         int32_t(int64_t(w / 2) * direction.y / int64_t(l)));
    // q is the middle of the crossroad edge that faces direction. The two corner points nearest to
    // it are that edge's ends.
    const YOK::Point q(c.x + off.x, c.y + off.y);
    constexpr int64_t kCap = 999999999;
    int best[2] = {-1, -1};
    int64_t bestD[2] = {kCap, kCap};
    for (int k = 0; k < 4; ++k)
    {
        const int64_t dx = int64_t(points[k].x) - q.x, dy = int64_t(points[k].y) - q.y;
        // Distances are capped at kCap. A capped distance never beats the starting value, so left
        // or right is then left as passed in.
        const int64_t d = std::min<int64_t>(dx * dx + dy * dy, kCap);
        if (d < bestD[0])
        {
            best[1] = best[0];
            bestD[1] = bestD[0];
            best[0] = k;
            bestD[0] = d;
        }
        else if (d < bestD[1])
        {
            best[1] = k;
            bestD[1] = d;
        }
    }
    if (best[0] >= 0)
        left = points[best[0]];
    if (best[1] >= 0)
        right = points[best[1]];
    // The sign of the cross product of direction and (left - c) decides the swap: when it is not
    // positive, left and right trade places.
    if (int64_t(left.y - c.y) * direction.x <= int64_t(left.x - c.x) * direction.y)
        std::swap(left, right);
}

// IRoadSystem

IRoadSystem* IRoadSystem::Create()
{
    return new RoadSystem();
}

void IRoadSystem::RegisterWithRealms()
{
    // The realm creates and destroys a road system through these hooks. The link callbacks route
    // game-object events into the session's system.
    ZEK::Realm::SetRoadSystemHooks([] { return IRoadSystem::Create(); }, [](IRoadSystem* s) { delete s; });
    ZEK::GameObjectLinks& links = ZEK::GetGameObjectLinks();
    links.registerRoad = [](IRoadSystem* roads, ZEK::GameObject* game) { roads->RegisterGameObject(game); };
    links.unregisterRoad = [](IRoadSystem* roads, ZEK::GameObject* game) { roads->UnregisterGameObject(game); };
    links.detachRoad = [](IRoadSystem* roads, ZEK::GameObject* game) { roads->DetachGameObjectFromNeighbours(game); };
    links.updateRoads = [](IRoadSystem* roads) { roads->Update(); };
}

IRoadSystem* IRoadSystem::GetSessionRoadSystem()
{
    ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    return realm != nullptr ? realm->GetRoadSystem() : nullptr;
}

int IRoadSystem::GetSegIndex(const ZEK::GameObject* game)
{
    // Returns the stored value without the range and owner checks that Seg makes.
    return int(game->GetUserEx(0));
}

// RoadSystem

RoadSeg_t* RoadSystem::Seg(const ZEK::GameObject* game)
{
    if (game == nullptr)
        return nullptr;
    const int64_t index = game->GetUserEx(0);
    // The game check rejects a stale index whose slot has since been freed or reused by another
    // object.
    if (index < 0 || index >= int64_t(m_segments.size()) || m_segments[size_t(index)].game != game)
        return nullptr;
    return &m_segments[size_t(index)];
}

void RoadSystem::RegisterGameObject(ZEK::GameObject* game)
{
    YOK::CCriticalSectionGuard guard(RoadsLock());
    int index;
    // Freed slots are reused last-in first-out before the table grows.
    if (!m_freeSlots.empty())
    {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    else
    {
        index = int(m_segments.size());
        RoadSeg_t seg;
        // A new slot starts with all four points at (0, 0).
        seg.points[0] = seg.points[1] = seg.points[2] = seg.points[3] = YOK::Point(0, 0);
        m_segments.push_back(seg);
    }
    RoadSeg_t& seg = m_segments[size_t(index)];
    seg.game = game;
    seg.renderObj = nullptr;
    seg.ResetLinks();
    if (game->GetClass() != nullptr && (game->GetClass()->m_nClassFlags & cfCrossroad) != 0)
        seg.flags = rsfShapeDirty | rsfCrossroad;
    // This stored index is what Seg and GetSegIndex read back.
    game->SetUserEx(0, index);
}

void RoadSystem::DetachGameObjectFromNeighbours(ZEK::GameObject* game)
{
    YOK::CCriticalSectionGuard guard(RoadsLock());
    RoadSeg_t* seg = Seg(game);
    if (seg == nullptr)
        return;
    // Remembered before the scan so that arms still pointing at this slot can be found.
    const int self = int(seg - m_segments.data());
    // Roads have exactly the two end arms, while crossroads use armCount, kept within 0..4.
    const int count = seg->IsCrossroad() ? std::clamp(seg->armCount, 0, 4) : 2;
    for (int k = 0; k < count; ++k)
    {
        const int n = seg->arms[k].index;
        if (n >= 0 && n < int(m_segments.size()) && m_segments[size_t(n)].game != nullptr)
            MarkForUpdate(m_segments[size_t(n)].game);
    }
    // Every record is scanned, not just the listed neighbours, so any stale arm pointing here is
    // cleared and its owner is rebuilt.
    for (RoadSeg_t& other : m_segments)
    {
        if (other.game == nullptr)
            continue;
        for (RoadArm_t& arm : other.arms)
            if (arm.index == self)
            {
                arm.index = -1;
                other.flags |= rsfShapeDirty;
            }
    }
}

void RoadSystem::UnregisterGameObject(ZEK::GameObject* game)
{
    YOK::CCriticalSectionGuard guard(RoadsLock());
    RoadSeg_t* seg = Seg(game);
    if (seg == nullptr)
        return;
    // The object's user slot is not cleared. Because game becomes null, Seg no longer matches it.
    seg->ResetLinks();
    seg->game = nullptr;
    seg->renderObj = nullptr;
    // The record stays in the vector, so indices held by other records stay in range.
    m_freeSlots.push_back(int(seg - m_segments.data()));
}

void RoadSystem::MarkForUpdate(ZEK::GameObject* game)
{
    if (!IsPlaced(game))
        return;
    if (RoadSeg_t* seg = Seg(game))
        seg->flags |= rsfShapeDirty;
}

void RoadSystem::UpdateShape(ZEK::GameObject* game)
{
    if (!IsPlaced(game))
        return;
    if (RoadSeg_t* seg = Seg(game))
        seg->ReadLuaData();
}

void RoadSystem::GetRoads(const YOK::Point& p, int* crossroad, std::vector<int>& roads,
                          const ZEK::GameObject* exclude, uint32_t includeMask, uint32_t excludeMask) const
{
    roads.clear();
    if (crossroad != nullptr)
        *crossroad = -1;
    for (size_t i = 0; i < m_segments.size(); ++i)
    {
        const RoadSeg_t& s = m_segments[i];
        const ZEK::GameObject* g = s.game;
        if (g == nullptr || !IsPlaced(g) || g == exclude)
            continue;
        const uint32_t gf = g->GetGameFlags();
        // An includeMask of 0 means no include filter. Any excludeMask bit rejects the object.
        if ((gf & kDestroyed) != 0 || (gf & excludeMask) != 0 || (includeMask != 0 && (gf & includeMask) == 0))
            continue;
        if (g->GetClass() == nullptr || !ZEK::ClassManager::IsKindOf(g->GetClass()->m_ClassName, RoadBaseID()))
            continue;
        if (!s.IsCrossroad())
        {
            // A road matches when either end lies on p in x and y. A road whose two ends coincide
            // is skipped.
            if ((s.points[0].SameXY(p) || s.points[3].SameXY(p)) && !s.points[0].SameXY(s.points[3]))
                roads.push_back(int(i));
        }
        else if (crossroad != nullptr && g->GetPos().SameXY(p))
            *crossroad = int(i);
    }
}

void RoadSystem::Update()
{
    // The count is taken once, so every pass covers the same records.
    const size_t n = m_segments.size();
    // 1: shapes
    for (size_t i = 0; i < n; ++i)
        if (m_segments[i].game != nullptr && (m_segments[i].flags & rsfShapeDirty) != 0)
            UpdateShape(m_segments[i].game);
    // 2: neighbours of changed segments
    std::vector<int> roads;
    for (size_t i = 0; i < n; ++i)
    {
        RoadSeg_t& s = m_segments[i];
        // Only records whose two low flag bits equal rsfShapeDirty exactly pass on their change to
        // the records at their ends.
        if (s.game == nullptr || (s.flags & 3) != rsfShapeDirty)
            continue;
        for (int end : {0, 3})
        {
            int crossroad = -1;
            GetRoads(s.points[end], &crossroad, roads, s.game, 0, 0);
            if (crossroad >= 0 && IsPlaced(m_segments[size_t(crossroad)].game))
                m_segments[size_t(crossroad)].flags |= rsfNeighbourChanged;
            for (int r : roads)
                if (IsPlaced(m_segments[size_t(r)].game))
                    m_segments[size_t(r)].flags |= rsfNeighbourChanged;
        }
    }
    auto markArms = [&](RoadSeg_t& s) {
        // Only the arm list is used here, so a crossroad that is not placed still flags its old
        // arms.
        for (int k = 0; k < std::clamp(s.armCount, 0, 4); ++k)
        {
            const int a = s.arms[k].index;
            if (a >= 0 && a < int(n) && IsPlaced(m_segments[size_t(a)].game))
                m_segments[size_t(a)].flags |= rsfNeighbourChanged;
        }
    };
    // 3: crossroads first, so that segments read their arm parameters
    for (size_t i = 0; i < n; ++i)
    {
        RoadSeg_t& s = m_segments[i];
        if (s.game == nullptr || !s.IsCrossroad() || (s.flags & (rsfShapeDirty | rsfNeighbourChanged)) == 0)
            continue;
        if (IsPlaced(s.game))
        {
            UpdateCrossroad(int(i));
            // Mask 14 clears bits 2, 4 and 8 before setting the geometry-changed flag, so the
            // crossroad is not rebuilt again in pass 4.
            s.flags = (s.flags & ~14u) | rsfGeometryChanged;
        }
        markArms(s);
    }
    // 4: everything still dirty
    for (size_t i = 0; i < n; ++i)
    {
        RoadSeg_t& s = m_segments[i];
        if (s.game == nullptr || (s.flags & (rsfShapeDirty | rsfNeighbourChanged)) == 0 || !IsPlaced(s.game))
            continue;
        // Crossroads flagged by roads in pass 3 get rebuilt here.
        if (s.IsCrossroad())
            UpdateCrossroad(int(i));
        else
            UpdateRoad(int(i));
        s.flags = (s.flags & ~14u) | rsfGeometryChanged;
    }
}

void RoadSystem::UpdateRoad(int index)
{
    RoadSeg_t& s = m_segments[size_t(index)];
    s.armCount = 0;
    // A length under 1 returns early with armCount 0, and the arms keep their old links.
    s.length = YOK::BS3_GetSplineLength(s.points, 20);
    if (s.length < 1)
        return;
    // Links stay within one kind. A permanent road requires gofPermanent (include m), while a
    // non-permanent one has no include filter but excludes gofPermanent.
    const uint32_t m = s.game->GetGameFlags() & ZEK::gofPermanent;
    std::vector<int> roads;
    for (int end = 0; end < 2; ++end)
    {
        RoadArm_t& arm = s.arms[end];
        arm.param = end == 0 ? 0 : 4096;
        int crossroad = -1;
        GetRoads(s.points[end == 0 ? 0 : 3], &crossroad, roads, s.game, m, m ^ ZEK::gofPermanent);
        if (crossroad >= 0)
        {
            arm.index = crossroad;
            const RoadSeg_t& c = m_segments[size_t(crossroad)];
            for (int k = 0; k < std::clamp(c.armCount, 0, 4); ++k)
                if (c.arms[k].index == index)
                {
                    // The crossroad's arm parameter trims this road's end where the crossroad
                    // begins. Without a match the end stays at 0 or 4096.
                    arm.param = c.arms[k].param;
                    break;
                }
        }
        else
            arm.index = roads.size() == 1 ? roads[0] : -1;
    }
}

void RoadSystem::UpdateCrossroad(int index)
{
    RoadSeg_t& s = m_segments[size_t(index)];
    const YOK::Point c = s.game->GetVisualPos(s.game->GetTime(), false);
    int w = 0, h = 0;
    s.GetSize(w, h);
    std::vector<int> roads;
    // A permanent crossroad takes only permanent roads. A non-permanent one takes roads of both
    // kinds.
    GetRoads(c, nullptr, roads, s.game, s.game->GetGameFlags() & ZEK::gofPermanent, 0);
    // More than four roads at the centre leave the crossroad without arms.
    if (roads.size() > 4)
    {
        s.armCount = 0;
        return;
    }
    OrderRoadsForCrossroad(c, roads);
    s.armCount = int(roads.size());
    for (size_t i = 0; i < roads.size(); ++i)
    {
        const RoadSeg_t& r = m_segments[size_t(roads[i])];
        s.arms[i].index = roads[i];
        // The parameter lies w / 2 along the road, measured from whichever end touches the centre.
        s.arms[i].param = YOK::BS3_GetSplineCoefForLength(r.points, w / 2, r.points[0].SameXY(c));
    }
    for (size_t i = roads.size(); i < 4; ++i)
        s.arms[i].index = -1;
    auto inward = [&](int arm) {
        const YOK::Point t = YOK::BS3_GetSplineEndpointTangent(m_segments[size_t(s.arms[arm].index)].points, c);
        // The endpoint tangent is negated for each arm.
        return YOK::Point(-t.x, -t.y, 0);
    };
    // Without arms, a is along +x. Without a second arm, b is a turned a quarter turn. The four
    // corners are then c plus or minus a and b, giving a box about w by h.
    YOK::Point a = s.armCount > 0 ? inward(0) : YOK::Point(1, 0, 0);
    a = ScaleTo(a, w / 2);
    YOK::Point b = s.armCount >= 2 ? inward(1) : YOK::Point(a.y, -a.x, 0);
    b = ScaleTo(b, h / 2);
    auto corner = [&](int sa, int sb) {
        return YOK::Point(c.x + sa * a.x + sb * b.x, c.y + sa * a.y + sb * b.y, c.z);
    };
    s.points[0] = corner(-1, -1);
    s.points[1] = corner(1, -1);
    s.points[2] = corner(1, 1);
    s.points[3] = corner(-1, 1);
    // The corner points are refined from the arm edges and replace the box corners where that
    // succeeds.
    ComputeCrossroadCornerPoints(index);
    if (s.armCount <= 2 && s.game->GetClass() != nullptr && s.game->GetClass()->m_ClassName == RoadTID())
    {
        // A Road_T with at most two arms rotates its corners by one place, so corner 0 takes the
        // old corner 3.
        const YOK::Point old[4] = {s.points[0], s.points[1], s.points[2], s.points[3]};
        s.points[0] = old[3];
        s.points[1] = old[0];
        s.points[2] = old[1];
        s.points[3] = old[2];
    }
}

void RoadSystem::OrderRoadsForCrossroad(const YOK::Point& c, std::vector<int>& roads) const
{
    if (roads.size() < 2)
        return;
    // At most ten roads are ordered. Any past the tenth are dropped.
    if (roads.size() > size_t(kMaxOrdered))
        roads.resize(kMaxOrdered);
    const int n = int(roads.size());
    std::vector<int> angle(static_cast<size_t>(n));
    auto angleOf = [&](int road) {
        return AngleOf(YOK::BS3_GetSplineEndpointTangent(m_segments[size_t(road)].points, c));
    };
    for (int i = 0; i < n; ++i)
        angle[size_t(i)] = angleOf(roads[size_t(i)]);
    std::vector<int> gap(size_t(n), 0);
    // A selection sort by angle. From each road, the next one is the road with the smallest
    // Clockwise distance, and gap[g] holds the distance from road g to road g + 1.
    for (int g = 0; g + 1 < n; ++g)
    {
        int best = g + 1;
        int bestAngle = Clockwise(angle[size_t(g)], angle[size_t(best)]);
        for (int i = g + 2; i < n; ++i)
        {
            const int cw = Clockwise(angle[size_t(g)], angle[size_t(i)]);
            if (cw < bestAngle)
            {
                best = i;
                bestAngle = cw;
            }
        }
        std::swap(roads[size_t(g + 1)], roads[size_t(best)]);
        std::swap(angle[size_t(g + 1)], angle[size_t(best)]);
        gap[size_t(g)] = bestAngle;
    }
    // The last gap closes the circle back to the first road.
    gap[size_t(n - 1)] = Clockwise(angle[size_t(n - 1)], angle[0]);
    // Every gap 0 (all roads leave the same way) starts at 0.
    int start = 0;
    int largest = 0;
    // The order starts just after the largest gap. Among equal gaps the earliest wins, and the
    // closing gap must be strictly larger to move the start to 0.
    for (int g = 0; g + 1 < n; ++g)
        if (gap[size_t(g)] > largest)
        {
            largest = gap[size_t(g)];
            start = g + 1;
        }
    if (gap[size_t(n - 1)] > largest)
        start = 0;
    std::vector<int> out;
    int index = start;
    while (int(out.size()) < n)
    {
        out.push_back(roads[size_t(index)]);
        index = (index + 1) % n;
        // After each road, the next roads whose own gap is 0 are skipped. Example: roads A, B, C
        // where B and C leave the same way gives gap[B] = 0, so the result is A, C.
        while (index != start && gap[size_t(index)] == 0)
            index = (index + 1) % n;
        if (index == start)
            break;
    }
    // Only four arms fit in a record.
    if (out.size() > 4)
        out.resize(4);
    roads = std::move(out);
}

void RoadSystem::ComputeCrossroadCornerPoints(int index)
{
    RoadSeg_t& s = m_segments[size_t(index)];
    const YOK::Point c = s.game->GetVisualPos(s.game->GetTime(), false);
    int w = 0, h = 0;
    s.GetSize(w, h);
    // Arm k counts only when k is below armCount. With one arm, corners 0 and 3 are each built
    // from that arm alone.
    auto armIndex = [&](int k) { return k < s.armCount ? s.arms[k].index : -1; };
    auto edge = [&](int road, bool left, std::vector<YOK::Point>& out) {
        const YOK::Point* p = m_segments[size_t(road)].points;
        const bool fromStart = p[0].SameXY(c);
        const int t0 = fromStart ? 0 : 4096;
        // Each edge follows the road for length w from the crossroad's end, offset half the width
        // to one side.
        const int t1 = YOK::BS3_GetSplineCoefForLength(p, w, fromStart);
        std::vector<YOK::Point> line;
        YOK::BS3_TesselateSplineRegular(p, 5, t0, t1, line);
        YOK::BS3_OffsetTesselatedSpline(line, w / 2, out, left);
    };
    YOK::Point candidate[4];
    // Corner k lies between arm k and arm (k + 1) mod 4: the right edge of the first meets the
    // left edge of the second.
    for (int k = 0; k < 4; ++k)
    {
        const int ra = armIndex(k);
        const int rb = armIndex((k + 1) % 4);
        std::vector<YOK::Point> ea, eb;
        if (ra >= 0)
            edge(ra, false, ea);
        bool makeB = rb >= 0;
        if (ra >= 0 && rb >= 0)
        {
            const int aa = AngleOf(YOK::BS3_GetSplineEndpointTangent(m_segments[size_t(ra)].points, c));
            const int ab = AngleOf(YOK::BS3_GetSplineEndpointTangent(m_segments[size_t(rb)].points, c));
            // Arms more than 149 apart are treated as running straight through, so only arm k's
            // edge shapes this corner.
            if (std::abs(ShortDiff(aa, ab)) > 149)
                makeB = false;
        }
        if (makeB)
            edge(rb, true, eb);
        YOK::Point cand(0, 0);
        const bool hasA = ra >= 0, hasB = makeB;
        if (!hasA && !hasB)
            continue;
        if (hasA != hasB)
        {
            const std::vector<YOK::Point>& e = hasA ? ea : eb;
            if (e.size() < 3)
                continue;
            // With only one edge, its third point becomes the corner.
            cand = e[2];
        }
        else
        {
            // A failed intersection, or too short an edge, returns before anything is applied, so
            // every corner keeps its box position.
            if (ea.size() < 2)
                return;
            bool found = false;
            for (size_t i = 0; i + 1 < ea.size() && !found; ++i)
                for (size_t j = 0; j + 1 < eb.size() && !found; ++j)
                    found = YOK::IntersectSegmentWithSegment2D(ea[i], ea[i + 1], eb[j], eb[j + 1], cand);
            if (!found)
                return;
        }
        if (!cand.HasZ())
            cand.z = RoadGroundHeight(cand.x, cand.y);
        candidate[k] = cand;
    }
    // A candidate with x or y equal to zero is not applied, and that corner keeps its box
    // position.
    for (int k = 0; k < 4; ++k)
        if (candidate[k].x != 0 && candidate[k].y != 0)
            s.points[k] = candidate[k];
}

void RoadSystem::SetLock(bool lock)
{
    if (lock)
    {
        // The lock stays held until SetLock(false).
        RoadsLock().Enter();
        m_locked = true;
        return;
    }
    // The build counter plus one is stored at unlock time and compared in IsLocked.
    m_unlockFrame = (g_pRenderEngine != nullptr ? uint32_t(g_pRenderEngine->GetBuildCounter()) : 0u) + 1u;
    m_locked = false;
    RoadsLock().Leave();
}

bool RoadSystem::IsLocked()
{
    if (!m_locked)
        return false;
    const uint32_t built = g_pRenderEngine != nullptr ? uint32_t(g_pRenderEngine->GetBuildCounter()) : 0u;
    // True only while the lock is held and the render build counter has passed the value stored at
    // the last unlock.
    return built > m_unlockFrame;
}

bool RoadSystem::IsCrossroad(const ZEK::GameObject* game)
{
    const RoadSeg_t* s = Seg(game);
    return s != nullptr && s->IsCrossroad();
}

int RoadSystem::GetNeighbours(const ZEK::GameObject* game, ZEK::GameObject** out)
{
    const RoadSeg_t* s = Seg(game);
    if (s == nullptr)
        return 0;
    const int count = s->IsCrossroad() ? std::clamp(s->armCount, 0, 4) : 2;
    // A null out returns how many entries out needs: 2 for a road, or up to 4 for a crossroad.
    if (out == nullptr)
        return count;
    int written = 0;
    for (int k = 0; k < count; ++k)
    {
        const int a = s->arms[k].index;
        if (a >= 0 && a < int(m_segments.size()))
            out[written++] = m_segments[size_t(a)].game;
    }
    return written;
}

void RoadSystem::GetRoadNeighbours(ZEK::GameObject* game, ZEK::GameObject*& start, ZEK::GameObject*& end)
{
    start = nullptr;
    end = nullptr;
    const RoadSeg_t* s = Seg(game);
    if (s == nullptr || s->IsCrossroad())
        return;
    if (s->arms[0].index >= 0 && s->arms[0].index < int(m_segments.size()))
        start = m_segments[size_t(s->arms[0].index)].game;
    if (s->arms[1].index >= 0 && s->arms[1].index < int(m_segments.size()))
        end = m_segments[size_t(s->arms[1].index)].game;
}

int RoadSystem::GetLength(ZEK::GameObject* game)
{
    const RoadSeg_t* s = Seg(game);
    // Recomputed on each call with 20 steps, and 0 for crossroads and unknown objects.
    return s != nullptr && !s->IsCrossroad() ? YOK::BS3_GetSplineLength(s->points, 20) : 0;
}

void RoadSystem::GetRoadPoints(const ZEK::GameObject* game, YOK::Point out[4])
{
    if (const RoadSeg_t* s = Seg(game))
        std::copy(s->points, s->points + 4, out);
}

YOK::Point RoadSystem::GetClosestPoint(ZEK::GameObject* game, const YOK::Point& p, int& param, int tolerance)
{
    const RoadSeg_t* s = Seg(game);
    if (s == nullptr)
        return YOK::Point(0, 0);
    return YOK::BS3_GetSplineClosestPoint(s->points, p, 0, 4096, &param, tolerance);
}

YOK::Point RoadSystem::GetPoint2D(const ZEK::GameObject* game, int t)
{
    const RoadSeg_t* s = Seg(game);
    if (s == nullptr || s->IsCrossroad())
        return ZEK::ptInvalidPos;
    YOK::Point coefs[4];
    YOK::BS3_GetSplineCoefs(s->points, coefs);
    // t is clamped to the spline range 0..4096, and the result drops z.
    const YOK::Point p = YOK::BS3_Evaluate(coefs, std::clamp(t, 0, 4096));
    return YOK::Point(p.x, p.y);
}

void RoadSystem::GetSurfacesBoundBox(const ZEK::GameObject* game, YOK::Box& box, int& kinds)
{
    kinds = ZEK::asRoad;
    box = YOK::Box(YOK::Point(0, 0), YOK::Point(0, 0));
    const RoadSeg_t* s = Seg(game);
    if (s == nullptr)
        return;
    int w = 0, h = 0;
    s->GetSize(w, h);
    box.min = s->points[0];
    // Starting max one unit past min keeps the box non-empty before the other points extend it.
    box.max = YOK::Point(s->points[0].x + 1, s->points[0].y + 1);
    for (int k = 1; k < 4; ++k)
        box.Extend(s->points[k]);
    // Example: control x from 1000 to 3000 with w = 1200 grows to 400..3600. With the object at x
    // 2000, that becomes -1600..1600, relative to the object.
    const int g = w / 2;
    box.min.x -= g;
    box.min.y -= g;
    box.max.x += g;
    box.max.y += g;
    if (box.min.HasZ())
        box.min.z -= g;
    if (box.max.HasZ())
        box.max.z += g;
    const YOK::Point pos = game->GetPos();
    box.min.x -= pos.x;
    box.min.y -= pos.y;
    box.max.x -= pos.x;
    box.max.y -= pos.y;
    if (pos.HasZ() && box.min.HasZ())
        box.min.z -= pos.z;
    if (pos.HasZ() && box.max.HasZ())
        box.max.z -= pos.z;
}

void RoadSystem::GetSurfaces(const ZEK::GameObject* game, int type, std::vector<ZEK::Entity::Surface>& out)
{
    out.clear();
    const RoadSeg_t* s = Seg(game);
    // Only kRoadSurfaceType yields surfaces. Any other type leaves out empty.
    if (s != nullptr && type == kRoadSurfaceType)
        s->AddSidewalkGeometry(50, 150, out);
}

int32_t* RoadSystem::GetBSphere(ZEK::GameObject* game)
{
    RoadSeg_t* s = Seg(game);
    // The pointer points into m_segments and is invalidated when a registration grows the vector.
    return s != nullptr ? s->bsphere : nullptr;
}

void RoadSystem::Test(int index)
{
    if (index < 0 || index >= int(m_segments.size()))
        return;
    m_testScratch.clear();
    // Fills m_testScratch with the grid points of one segment. Out-of-range indices leave the old
    // contents.
    YOK::BS3_ComputeInternalGridPoints(m_segments[size_t(index)].points, 1200, 200, m_testScratch);
}

} // namespace QV
