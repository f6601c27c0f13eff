/*
 * Implements the displacers declared in parDisplacers.h. These are birth behaviours that add an
 * offset on a circle, a regular ring, a sphere shell or a segment to a new particle's position, or
 * set the position on a game object's polyline; the file also holds the height lookups of the
 * ground displacers. Each geometric displacer reads its shape in BeginElement, tidies it in
 * PostLoad, and keeps a local copy and a world copy; UpdateTransforms refreshes the world copy,
 * and Birth picks one copy by the particle's world flag. The polyline displacer double-buffers its
 * points under one shared lock: UpdatePoints and StagePoints fill the staged list,
 * UpdateTransforms swaps it in, and Birth samples the live list.
 */
#include "parDisplacers.h"

#include "parInternal.h"
#include "parManager.h"
#include "parTerrain.h"
#include "reRenderDevice.h"
#include "zekGameObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace QV::Particles
{

namespace
{
// Guards the polyline lists of every polyline displacer.
YOK::CCriticalSection& PolyLineLock()
{
    // A function-local static, so the lock is created on first use and shared by every
    // DisplacerPolyLine instance.
    static YOK::CCriticalSection lock("DisplacerPolyLine");
    return lock;
}

float SignedDraw()
{
    // Maps UnitDraw's value u to 2u - 1; for example, 0.25 gives -0.5.
    return -1.0f + 2.0f * UnitDraw();
}

// Inner radius first; negative radii become 0.
void SortRadii(float& inner, float& radius)
{
    // Example: inner 5 and radius -2 swap to inner -2 and radius 5, then inner becomes 0.
    if (inner > radius)
        std::swap(inner, radius);
    inner = std::max(inner, 0.0f);
    radius = std::max(radius, 0.0f);
}
} // namespace

float WorldFactor(const D3DXMATRIX& m)
{
    const float s = m._11 * m._11 + m._12 * m._12 + m._13 * m._13;
    // A zero first row gives 0 instead of dividing by zero. A row of (2, 0, 0) gives s = 4 and a
    // factor of about 0.5.
    return s != 0.0f ? FastRSqrt(s) : 0.0f;
}

int DisplacerToCentimetres(float metres)
{
    return ToCentimetres(metres);
}

// --- circle ---

void DisplacerCircle::CloneFrom(const Behavior* source)
{
    // Copies the base settings first; a source of another type leaves this displacer's own fields
    // unchanged.
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const DisplacerCircle*>(source);
    if (src == nullptr)
        return;
    m_center = src->m_center;
    m_normal = src->m_normal;
    m_axis1 = src->m_axis1;
    m_axis2 = src->m_axis2;
    m_inner = src->m_inner;
    m_radius = src->m_radius;
    m_worldFactor = src->m_worldFactor;
}

void DisplacerCircle::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos, m_center);
    ReadVector(e, idNormal, m_normal);
    ReadFloat(e, idRadius, m_radius);
    ReadFloat(e, idRadiusInner, m_inner);
}

void DisplacerCircle::PostLoad()
{
    // A zero normal falls back to +Z. The helper vector is Y when |x| of the normal is within 0.01
    // of 1, so the cross product with a near-X normal doesn't collapse; otherwise it is X.
    m_normal = NormalizeOr(m_normal, kZ);
    const D3DXVECTOR3 u =
        std::fabs(std::fabs(m_normal.x) - 1.0f) < 0.01f ? D3DXVECTOR3(0.0f, 1.0f, 0.0f) : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    // axis1 and axis2 span the circle's plane, each perpendicular to the normal, with fixed
    // fallbacks if a cross product has zero length.
    m_axis1 = NormalizeOr(Cross(m_normal, u), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    m_axis2 = NormalizeOr(Cross(m_normal, m_axis1), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    m_inner = NoNaN(m_inner);
    m_radius = NoNaN(m_radius);
    SortRadii(m_inner, m_radius);
    // Starts at 1, so world particles born before the first UpdateTransforms use the radius
    // unscaled.
    m_worldFactor = 1.0f;
}

void DisplacerCircle::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // Draws an in-plane direction from two signed components. A pair of zeros has no direction, so
    // a is nudged to 0.2.
    float a = SignedDraw();
    const float b = SignedDraw();
    if (a == 0.0f && b == 0.0f)
        a = 0.2f;
    const D3DXVECTOR3 d = NormalizeOr(m_axis1 * a + m_axis2 * b, m_axis1);
    // The radius is uniform between inner and outer; for example, inner 1, radius 3 and a draw of
    // 0.5 give 2.
    float r = m_inner + (m_radius - m_inner) * UnitDraw();
    if (p.world)
        r *= m_worldFactor;
    // Adds to the position rather than replacing it, so offsets from other birth behaviours stack.
    p.position += (p.world ? m_worldCenter : m_center) + d * r;
}

void DisplacerCircle::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    m_worldCenter = Transform3x3(m_center, world);
    m_worldFactor = WorldFactor(world);
}

// --- regular ring ---

void DisplacerCircleRegular::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const DisplacerCircleRegular*>(source);
    if (src == nullptr)
        return;
    m_center = src->m_center;
    m_radius = src->m_radius;
    m_segments = src->m_segments;
    m_nextSegment = src->m_nextSegment;
    m_worldFactor = src->m_worldFactor;
}

void DisplacerCircleRegular::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos, m_center);
    ReadFloat(e, idRadiusInner, m_radius);
    ReadInt(e, idSegments, m_segments);
}

void DisplacerCircleRegular::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // With no segments the particle stays unmoved, which also avoids a division by zero below.
    if (m_segments <= 0)
        return;
    // Resets an index that is out of range, for example one copied by CloneFrom, back to 0.
    if (m_nextSegment < 0 || m_nextSegment >= m_segments)
        m_nextSegment = 0;
    // Angles step evenly round the ring in the local XY plane; with 4 segments, successive births
    // go to 0, 90, 180 and 270 degrees, then wrap.
    const float angle = float(m_nextSegment) * 6.2831855f / float(m_segments);
    m_nextSegment = (m_nextSegment + 1) % m_segments;
    const float r = p.world ? m_radius * m_worldFactor : m_radius;
    p.position += (p.world ? m_worldCenter : m_center) + D3DXVECTOR3(std::cos(angle) * r, std::sin(angle) * r, 0.0f);
}

void DisplacerCircleRegular::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    m_worldCenter = Transform3x3(m_center, world);
    m_worldFactor = WorldFactor(world);
}

// --- sphere ---

void DisplacerSphere::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const DisplacerSphere*>(source);
    if (src == nullptr)
        return;
    m_center = src->m_center;
    m_inner = src->m_inner;
    m_radius = src->m_radius;
    m_worldFactor = src->m_worldFactor;
}

void DisplacerSphere::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos, m_center);
    ReadFloat(e, idRadius, m_radius);
    ReadFloat(e, idRadiusInner, m_inner);
}

void DisplacerSphere::PostLoad()
{
    m_inner = NoNaN(m_inner);
    m_radius = NoNaN(m_radius);
    SortRadii(m_inner, m_radius);
    m_worldFactor = 1.0f;
}

void DisplacerSphere::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    float x = SignedDraw();
    const float y = SignedDraw();
    const float z = SignedDraw();
    // An all-zero draw has no direction, so x is set to 1.
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        x = 1.0f;
    const D3DXVECTOR3 d = NormalizeOr(D3DXVECTOR3(x, y, z), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    float r = m_inner + (m_radius - m_inner) * UnitDraw();
    if (p.world)
        r *= m_worldFactor;
    p.position += (p.world ? m_worldCenter : m_center) + d * r;
}

void DisplacerSphere::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    m_worldCenter = Transform3x3(m_center, world);
    m_worldFactor = WorldFactor(world);
}

// --- line ---

void DisplacerLine::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const DisplacerLine*>(source);
    if (src == nullptr)
        return;
    m_p1 = src->m_p1;
    m_p2 = src->m_p2;
}

void DisplacerLine::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos1, m_p1);
    ReadVector(e, idPos2, m_p2);
}

void DisplacerLine::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // Uniform point on the segment; for example, t = 0.25 lands a quarter of the way from p1 to
    // p2.
    const float t = UnitDraw();
    const D3DXVECTOR3& a = p.world ? m_worldP1 : m_p1;
    const D3DXVECTOR3& b = p.world ? m_worldP2 : m_p2;
    p.position += a + (b - a) * t;
}

void DisplacerLine::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    m_worldP1 = Transform3x3(m_p1, world);
    m_worldP2 = Transform3x3(m_p2, world);
}

// --- polyline ---

Behavior* DisplacerPolyLine::Clone() const
{
    // Builds the copy itself instead of using CloneOf, so that it also carries
    // m_selectionBuilding, which CloneFrom doesn't copy. The point lists and the object pointer
    // are not copied.
    auto* copy = new DisplacerPolyLine();
    copy->CloneFrom(this);
    copy->m_selectionBuilding = m_selectionBuilding;
    return copy;
}

void DisplacerPolyLine::SetGameObject(ZEK::GameObject* object)
{
    m_pObject = object;
    // A null object keeps the previous flag. The flag is set only when the particle system name
    // matches exactly.
    if (object != nullptr)
        m_selectionBuilding = std::strcmp(object->GetParSystem().c_str(), "particles/selectionbuilding") == 0;
}

bool DisplacerPolyLine::SkipParticles()
{
    // Selection-building systems produce no particles while architect mode is on.
    return m_selectionBuilding && IsArchitectMode();
}

size_t DisplacerPolyLine::GetNumLivePoints() const
{
    // Takes the shared lock because UpdateTransforms can swap m_live.
    YOK::CCriticalSectionGuard guard(PolyLineLock());
    return m_live.size();
}

bool DisplacerPolyLine::GatherRenderData()
{
    // Fetches points only while nothing is live, so once points are live this call doesn't refresh
    // them.
    if (GetNumLivePoints() == 0)
        UpdatePoints();
    return true;
}

void DisplacerPolyLine::UpdatePoints()
{
    // Does nothing on the render thread, without an object, or while the object is flagged
    // gofWaitingGC. An empty polyline also leaves the staged list as it is.
    if (IsRenderThread() || m_pObject == nullptr || (m_pObject->GetGameFlags() & ZEK::gofWaitingGC) != 0)
        return;
    std::vector<YOK::Point> points;
    m_pObject->GetMemberPointVector(YOK::StrID("polyline"), points);
    if (points.empty())
        return;
    std::vector<D3DXVECTOR3> cm;
    cm.reserve(points.size());
    for (const YOK::Point& pt : points)
        cm.emplace_back(float(pt.x), float(pt.y), float(pt.z));
    StagePoints(cm);
}

void DisplacerPolyLine::StagePoints(const std::vector<D3DXVECTOR3>& centimetres)
{
    YOK::CCriticalSectionGuard guard(PolyLineLock());
    m_staged.resize(centimetres.size());
    for (size_t i = 0; i < centimetres.size(); ++i)
    {
        // Converts centimetres to metres. cumulative is the running arc length in metres; for
        // example, points (0,0,0), (300,0,0) and (300,400,0) cm give 0, 3 and 7.
        m_staged[i].local = centimetres[i] * 0.01f;
        m_staged[i].cumulative =
            i == 0 ? 0.0f : m_staged[i - 1].cumulative + Length(m_staged[i].local - m_staged[i - 1].local);
    }
    // UpdateTransforms consumes this flag when it moves the staged list into the live list.
    m_stagedReady = true;
}

void DisplacerPolyLine::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    YOK::CCriticalSectionGuard guard(PolyLineLock());
    // The swap leaves the old live list in m_staged, where the next StagePoints resizes and
    // overwrites it.
    if (m_stagedReady)
    {
        std::swap(m_live, m_staged);
        m_stagedReady = false;
    }
    for (Point& pt : m_live)
        pt.world = TransformFull(pt.local, world);
}

void DisplacerPolyLine::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    YOK::CCriticalSectionGuard guard(PolyLineLock());
    // With no points, the particle's age is set equal to a lifetime of 1 and its position is left
    // untouched.
    if (m_live.empty())
    {
        p.lifetime = 1;
        p.age = 1;
        return;
    }
    auto at = [&](size_t i) -> const D3DXVECTOR3& { return p.world ? m_live[i].world : m_live[i].local; };
    if (m_live.size() == 1)
    {
        p.position = at(0);
        return;
    }
    // Picks an arc length t, then finds the first point whose cumulative length reaches it. For
    // example, cumulatives 0, 3, 7 and t = 5 give i = 2 and u = (5 - 3) / 4 = 0.5, midway along
    // the second segment.
    const float t = UnitDraw() * m_live.back().cumulative;
    size_t i = 1;
    while (i < m_live.size() && m_live[i].cumulative < t)
        ++i;
    // Keeps i in range if t ends up past the last cumulative length.
    if (i >= m_live.size())
        i = m_live.size() - 1;
    const float s = m_live[i].cumulative - m_live[i - 1].cumulative;
    // A zero-length segment yields its first point instead of dividing by zero.
    const float u = s > 0.0001f ? (t - m_live[i - 1].cumulative) / s : 0.0f;
    p.position = at(i - 1) + (at(i) - at(i - 1)) * u;
}

// --- ground ---

int TGetTerrainHeight::GetHeight(int x, int y)
{
    return TerrainHeightAt(x, y);
}

int TGetWaterHeight::GetHeight(int x, int y)
{
    return WaterHeightAt(x, y);
}

int TGetSurfaceHeight::GetHeight(int x, int y)
{
    // Terrain and water are compared as unsigned; the larger of them is then compared, as int,
    // with the walkable height.
    const unsigned ground = unsigned(TerrainHeightAt(x, y));
    const unsigned water = unsigned(WaterHeightAt(x, y));
    return std::max(int(std::max(ground, water)), WalkableHeightAt(x, y));
}

} // namespace QV::Particles
