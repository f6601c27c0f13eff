// Spots of an object's entity in the world, its extent, and the scale and mirroring that change its shape.

#include "crMath.h"
#include "crRotation.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRandom.h"
#include "zekRealm.h"
#include "zekStaticClass.h"

#include <algorithm>

namespace ZEK
{

namespace
{

// Bit tested in the class's m_nClassFlags by IsNoCull.
constexpr int kNoCullClassFlag = 16;

// p × s / 100 with the ground value kept: a ground z or a product equal to it stays the ground value.
int ScaleZ(int z, int s)
{
    // An unset z passes through so the sentinel is never scaled into an ordinary height.
    if (z == YOK::kUnsetZ)
        return z;
    // The 64-bit product keeps z × s from overflowing before the division, for example 1000 at 150
    // gives 1500.
    const int64_t v = int64_t(z) * s / 100;
    return v == YOK::kUnsetZ ? YOK::kUnsetZ : int(v);
}

// Percentage scaling truncated toward zero, for example -7 at 50 gives -3.
int Scale(int v, int s)
{
    return int(int64_t(v) * s / 100);
}

} // namespace

// Fills the range of attach indices of type in state that callers loop over, first up to but not
// including last; with no entity or an empty range both become -1.
void GameObject::GetSpotIndices(int state, int type, int& first, int& last) const
{
    first = last = -1;
    Entity* e = GetEntity();
    if (!e)
        return;
    e->GetStateTypeAttachIndices(state, type, first, last);
    if (first == last)
        first = last = -1;
}

namespace
{

// The state's range of the type, else the origin type's; false when both are empty.
bool SpotRange(const GameObject* o, int state, int type, int& first, int& last)
{
    o->GetSpotIndices(state, type, first, last);
    // The origin type is tried only when the request was not already that type.
    if (first >= last && type != EntityManager::GetOriginSpotType())
        o->GetSpotIndices(state, EntityManager::GetOriginSpotType(), first, last);
    return first < last;
}

} // namespace

// Brings p into the object's local frame by undoing position, rotation and scale, then picks the
// attach position nearest in x and y; -1 when no range exists.
int GameObject::NearestSpot(int state, int type, const YOK::Point& p) const
{
    int first, last;
    if (!SpotRange(this, state, type, first, last))
        return -1;
    const int64_t dx = int64_t(p.x) - m_pos.x, dy = int64_t(p.y) - m_pos.y;
    int s = 0, c = 0;
    // The precise angle is 60 times finer than the one SinCos takes, and the negative turns world
    // offsets back into local ones; sine and cosine are scaled by 4096.
    YOK::SinCos(-(GetAnglePrecise() / 60), s, c);
    int64_t lx = 0, ly = 0;
    // A zero scale leaves the local point at the origin instead of dividing by zero.
    if (m_scale != 0)
    {
        // For example, a rotated offset of 800 at scale 200 becomes 400 local units.
        ly = (c * dy + s * dx) / 4096 * 100 / m_scale;
        lx = (c * dx - s * dy) / 4096 * 100 / m_scale;
    }
    Entity* e = GetEntity();
    const bool mirrored = (m_gameFlags & gofMirrored) != 0;
    int best = -1;
    // Far points at small scales leave 64 bits behind.
    unsigned __int128 bestDist = 0;
    for (int i = first; i < last; ++i)
    {
        const YOK::Point sp = e->GetAttachPos(i);
        // Mirrored objects flip the y of their attach positions, as GetRelativePoint does.
        const int64_t x = sp.x, y = mirrored ? -int64_t(sp.y) : sp.y;
        const __int128 ddx = __int128(x) - lx, ddy = __int128(y) - ly;
        const unsigned __int128 d = (unsigned __int128)(ddx * ddx) + (unsigned __int128)(ddy * ddy);
        // The strict comparison keeps the lowest index among equally near spots.
        if (best < 0 || d < bestDist)
        {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

int GameObject::RandomSpot(int state, int type) const
{
    int first, last;
    if (!SpotRange(this, state, type, first, last))
        return -1;
    // The unsigned modulo keeps the index within the range even when the random value is negative.
    return first + int(unsigned(AsyncRandom()) % unsigned(last - first));
}

int GameObject::RandomSpotSync(int state, int type) const
{
    int first, last;
    if (!SpotRange(this, state, type, first, last))
        return -1;
    // Same range as RandomSpot, drawn through SyncRandom(last - first) instead of AsyncRandom.
    return first + SyncRandom(last - first);
}

YOK::Point GameObject::GetRelativePoint(const YOK::Point& local) const
{
    const int now = GetTime();
    int angle;
    YOK::Point axis;
    // Unattached or orientation-locked objects use their own visual rotation; attached ones use
    // the attach orientation refreshed just below.
    if (!m_pEx->m_pParent || (m_gameFlags & gofLockedOrientation))
    {
        angle = GetVisualAnglePreciseLocal(now);
        axis = GetVisualAxisLocal(now);
    }
    else
    {
        UpdateAttachOrientation(now, false);
        angle = m_pEx->m_cachedAttachOrient.angle;
        axis = YOK::Point(m_pEx->m_cachedAttachOrient.axisX, m_pEx->m_cachedAttachOrient.axisY,
                          m_pEx->m_cachedAttachOrient.axisZ);
    }
    // Scales by the whole parent chain, not only the object's own scale.
    const int ws = GetWorldScale();
    YOK::Point p = local;
    if (m_gameFlags & gofMirrored)
        p.y = -p.y;
    p.x = Scale(p.x, ws);
    p.y = Scale(p.y, ws);
    // An unset local z is rotated as 0; the result stays unset only when scaling a set z lands
    // exactly on the sentinel.
    const int z = p.z == YOK::kUnsetZ ? 0 : ScaleZ(p.z, ws);
    YOK::Point r = YOK::RotateAxis(YOK::Point(p.x, p.y, z == YOK::kUnsetZ ? 0 : z), axis, angle / 60);
    if (z == YOK::kUnsetZ)
        r.z = YOK::kUnsetZ;
    return GetVisualPos(now, false) + r;
}

YOK::Point GameObject::GetSpotPos(int spot) const
{
    Entity* e = GetEntity();
    // Spot -1 or no entity gives the object's own visual position.
    if (spot != -1 && e)
        return GetRelativePoint(e->GetAttachPos(spot));
    return GetVisualPos(GetTime(), false);
}

void GameObject::GetSpotRotation(int spot, int& angle, YOK::Point& axis) const
{
    Entity* e = GetEntity();
    const YOK::Point own = GetAxis();
    const int ownAngle = GetAngle();
    if (spot != -1 && e)
    {
        // Composes the attach spot's rotation with the object's whole-unit angle and axis.
        YOK::ComposeRotation(&angle, &axis, e->GetAttachAngle(spot), e->GetAttachAxis(spot), ownAngle, own);
        return;
    }
    angle = ownAngle;
    axis = own;
}

YOK::Point GameObject::GetSpotVisualPos(int spot) const
{
    YOK::Point p;
    QV::IRenderObj* r = GetRenderObj();
    // The render object's callback wins; without a render object or callback, or when it returns
    // false, the logical spot position is used.
    if (r && GetGameObjectLinks().getSpotVisualPos && GetGameObjectLinks().getSpotVisualPos(r, spot, p, GetTime()))
        return p;
    return GetSpotPos(spot);
}

void GameObject::GetSpotVisualAxisAngle(int spot, YOK::Point& axis, int& angle) const
{
    QV::IRenderObj* r = GetRenderObj();
    if (r && GetGameObjectLinks().getSpotVisualAxisAngle &&
        GetGameObjectLinks().getSpotVisualAxisAngle(r, spot, axis, angle))
        return;
    // Same fallback rule as GetSpotVisualPos, to the logical rotation.
    GetSpotRotation(spot, angle, axis);
}

int GameObject::GetWorldScale() const
{
    const GameObject* parent = m_pEx->m_pParent;
    if (!parent)
        return m_scale;
    Entity* pe = parent->GetEntity();
    // A parent without an entity, or a child with no attach spot, takes the spot scale as 100.
    const int spotScale = pe && m_pEx->m_idxAttachSpot != -1 ? pe->GetAttachScale(m_pEx->m_idxAttachSpot) : 100;
    // For example, a parent world scale 200, spot scale 50 and own scale 150 give 200 × 50 / 100 ×
    // 150 / 100 = 150, truncating at each division.
    return int(int64_t(parent->GetWorldScale()) * spotScale / 100 * m_scale / 100);
}

YOK::Point GameObject::GetStepVector(int state, int angle) const
{
    Entity* e = GetEntity();
    if (!e)
        return YOK::Point(0, 0, 0);
    const YOK::Point v = e->GetStateStepVector(state);
    const int64_t x = Scale(v.x, m_scale), y = Scale(v.y, m_scale);
    int s = 0, c = 0;
    YOK::SinCos(angle, s, c);
    // x and y are scaled and rotated by angle; z is only scaled.
    return YOK::Point(int((x * c - y * s) / 4096), int((y * c + x * s) / 4096), ScaleZ(v.z, m_scale));
}

void GameObject::GetRelativeBox(const YOK::Box& local, YOK::Box& out) const
{
    const YOK::Point& a = local.min;
    const YOK::Point& b = local.max;
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose min or max per axis, for example i = 5 gives max x, min y, max z.
        const YOK::Point corner((i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z);
        const YOK::Point w = GetRelativePoint(corner);
        if (i == 0)
        {
            out.min = out.max = w;
            continue;
        }
        // Only x and y are widened; min.z and max.z both keep the first corner's transformed z.
        out.min.x = std::min(out.min.x, w.x);
        out.min.y = std::min(out.min.y, w.y);
        out.max.x = std::max(out.max.x, w.x);
        out.max.y = std::max(out.max.y, w.y);
    }
}

YOK::Box GameObject::GetBBox() const
{
    const YOK::Point pos = GetVisualPos(GetTime(), false);
    Entity* e = GetEntity();
    if (!e)
        return YOK::Box(pos, pos);
    YOK::Point mn, mx;
    e->GetStateBox(m_state, mn, mx);
    // The state box is only moved to the position; scale and rotation are not applied here.
    return YOK::Box(mn + pos, mx + pos);
}

void GameObject::GetBSphere(YOK::Point& centre, int& radius) const
{
    const YOK::Point pos = GetVisualPos(GetTime(), false);
    Entity* e = GetEntity();
    if (!e)
    {
        centre = pos;
        radius = 0;
        return;
    }
    YOK::Point c;
    int r = 0;
    e->GetStateBSphere(m_state, c, r);
    // The centre is scaled and turned by the object's orientation; the radius is only scaled.
    const int z = ScaleZ(c.z, m_scale);
    YOK::Point rotated = YOK::RotateAxis(YOK::Point(Scale(c.x, m_scale), Scale(c.y, m_scale), z == YOK::kUnsetZ ? 0 : z),
                                         YOK::Point(m_orient.axisX, m_orient.axisY, m_orient.axisZ),
                                         m_orient.angle / 60);
    if (z == YOK::kUnsetZ)
        rotated.z = YOK::kUnsetZ;
    centre = rotated + pos;
    radius = Scale(r, m_scale);
}

int GameObject::GetHeight() const
{
    Entity* e = GetEntity();
    if (!e)
        return 0;
    YOK::Point c;
    int r = 0;
    e->GetStateBSphere(m_state, c, r);
    // For example, centre z 50 and radius 30 at scale 200 give 160.
    return int((int64_t(c.z) + r) * m_scale / 100);
}

int GameObject::GetRadius() const
{
    int r;
    // A user radius is the low 16 bits of m_userData; otherwise the class radius, or the bounding
    // sphere's when the class gives less than 1.
    if (m_gameFlags & gofUserRadius)
        r = int(m_userData & 0xFFFF);
    else
    {
        r = m_pClass ? m_pClass->m_nRadius : 0;
        Entity* e = GetEntity();
        if (r < 1 && e)
        {
            YOK::Point c;
            e->GetStateBSphere(m_state, c, r);
        }
    }
    // A negative radius counts as 0 before scaling.
    return Scale(std::max(r, 0), m_scale);
}

int GameObject::GetZ() const
{
    if (m_pos.HasZ())
        return m_pos.z;
    // Without its own z the object uses the cached ground height, computed from the position once
    // and reused while set.
    if (m_groundHeight != YOK::kUnsetZ)
        return m_groundHeight;
    m_groundHeight = GetZ(m_pos);
    return m_groundHeight;
}

void GameObject::SetScale(int percent)
{
    if (percent == m_scale)
        return;
    // Edits stay suspended until ResumePassEdits restores the earlier state, and surfaces are
    // invalidated both before and after the change.
    const bool passPrev = SuspendPassEdits();
    InvalidateSurfaces(-1);
    SetHierarchyGameFlags(gofChangedScale);
    // Clamped to fit the 16-bit field.
    m_scale = uint16_t(std::clamp(percent, 0, 65535));
    DelRelSurf(this);
    // A billboard at the current, valid position is invalidated so it is rebuilt at the new size.
    if (m_enumFlags & efHasBillboard)
        if (IMap* map = GetMap(); map && !(m_pos == ptInvalidPos))
            map->BBInvalidatePoint(m_pos);
    InvalidateSurfaces(-1);
    GenerateFadeDistances();
    ResumePassEdits(passPrev);
}

void GameObject::SetMirrored(bool on)
{
    if (on == ((m_gameFlags & gofMirrored) != 0))
        return;
    const bool passPrev = SuspendPassEdits();
    InvalidateSurfaces(-1);
    if (on)
        m_gameFlags |= gofMirrored;
    else
        m_gameFlags &= ~uint32_t(gofMirrored);
    SetHierarchyGameFlags(0x38000040);
    DelRelSurf(this);
    InvalidateSurfaces(-1);
    // Attached objects take their cached attach orientation, others their own, so attachments are
    // re-placed with the flip applied.
    const YOK::Orientation& o = m_pEx->m_pParent ? m_pEx->m_cachedAttachOrient : m_orient;
    UpdateAttachedTransformations(GetTime(), m_pos, o.angle, YOK::Point(o.axisX, o.axisY, o.axisZ));
    ResumePassEdits(passPrev);
}

void GameObject::Rotate(YOK::Point axis, int angle, int time, int duration)
{
    int a = 0;
    YOK::Point ax;
    // Composes the current rotation with the extra one and applies it over duration; the result's
    // angle is stored at precise resolution, 60 times the whole units.
    YOK::ComposeRotation(&a, &ax, GetAngle(), GetAxis(), angle, axis);
    SetAxis(ax, time, duration);
    SetAnglePrecise(a * 60, time, duration);
}

bool GameObject::IsNoCull() const
{
    return m_pClass && (uint32_t(m_pClass->m_nClassFlags) & kNoCullClassFlag);
}

} // namespace ZEK
