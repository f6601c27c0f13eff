/*
 * Computes where a game object is shown at a given time, and changes its position, angle and axis
 * either at once or over a duration. Setters save the previous pose with a start time and duration
 * in the extension record; the visual getters blend the previous and current values by the elapsed
 * time clamped to the duration. An attached child takes its place from its parent chain, as the
 * parent's visual position plus the spot offset rotated by the parent's orientation; its
 * orientation is a cached composition refreshed by UpdateAttachOrientation. After each change the
 * setters push the new pose to the children through UpdateAttachedTransformations, which calls
 * SetPos on each of them. A full turn is 21600 angle units (the code converts with ×60 and /60),
 * and axes are scaled to 4096.
 */
#include "crMath.h"
#include "crRotation.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekWorldInternal.h"

#include <algorithm>
#include <cmath>

namespace ZEK
{

namespace
{

// Each axis component and the angle are truncated to int16.
YOK::Orientation MakeOrient(const YOK::Point& axis, int angle)
{
    return YOK::Orientation{int16_t(axis.x), int16_t(axis.y), int16_t(axis.z), int16_t(angle)};
}

YOK::Orientation Compose(const YOK::Orientation& first, const YOK::Orientation& second)
{
    YOK::Orientation r;
    r.ComposeRotationPrecise(first, second);
    return r;
}

// τ clamped into [0, d] unless extrapolating; the products below run in 64 bits.
int64_t Tau(int time, int start, int d, bool extrapolate)
{
    int64_t t = int64_t(time) - start;
    if (!extrapolate)
        t = std::clamp<int64_t>(t, 0, d);
    return t;
}

// d must be non-zero; every caller checks this first. Example: a 0, b 100, tau 10, d 40 gives 25.
int Lerp(int a, int b, int64_t tau, int d)
{
    return int(a + (int64_t(b) - a) * tau / d);
}

} // namespace

// Turns the short way round: the difference is wrapped into (-10800, 10800]. Example: previous
// 21000, current 600 gives a raw difference of -20400, wrapped to +1200; halfway through, the
// result is 21600 % 21600 = 0.
int GameObject::AngleAt(int time) const
{
    const GameObjectEx& ex = *m_pEx;
    const int d = ex.m_timeAngleDelta;
    if (!HasInterpolation() || d == 0)
        return m_orient.angle;
    const int a0 = ex.m_PrevOrientation.angle;
    int diff = (int(m_orient.angle) - a0) % 21600;
    if (diff <= -10801)
        diff += 21600;
    else if (diff > 10800)
        diff -= 21600;
    const int64_t tau = Tau(time, ex.m_timeAngle, d, false);
    return int((a0 + int64_t(diff) * tau / d) % 21600);
}

int GameObject::GetVisualAnglePreciseLocal(int time) const
{
    return AngleAt(time);
}

// An attached object whose orientation is not locked reports the cached composed angle, refreshed
// for this time first.
int GameObject::GetVisualAnglePrecise(int time) const
{
    if (m_pEx->m_pParent && !(m_gameFlags & gofLockedOrientation))
    {
        UpdateAttachOrientation(time, false);
        return m_pEx->m_cachedAttachOrient.angle;
    }
    return AngleAt(time);
}

YOK::Point GameObject::GetVisualAxisLocal(int time) const
{
    const GameObjectEx& ex = *m_pEx;
    const int d = ex.m_timeAxisDelta;
    if (!HasInterpolation() || d == 0)
        return AxisOf(m_orient);
    const int64_t tau = Tau(time, ex.m_timeAxis, d, false);
    // The Slerp fraction runs from 0 to 4096 over the duration; halfway through it is 2048.
    return YOK::Slerp(AxisOf(ex.m_PrevOrientation), AxisOf(m_orient), int(tau * 4096 / d));
}

YOK::Point GameObject::GetVisualAxis(int time) const
{
    if (!m_pEx->m_pParent || (m_gameFlags & gofLockedOrientation))
        return GetVisualAxisLocal(time);
    UpdateAttachOrientation(time, false);
    return AxisOf(m_pEx->m_cachedAttachOrient);
}

YOK::Point GameObject::GetAxis() const
{
    // These give the current pose, not the visual one; for an attached object this is the cache
    // from the last UpdateAttachOrientation.
    return m_pEx->m_pParent ? AxisOf(m_pEx->m_cachedAttachOrient) : AxisOf(m_orient);
}

int GameObject::GetAnglePrecise() const
{
    return m_pEx->m_pParent ? m_pEx->m_cachedAttachOrient.angle : m_orient.angle;
}

// The offset is in the parent's frame: the attach position, with y flipped for a mirrored parent
// and scaled by the parent's percentage scale (x 200 at scale 150 gives 300). A missing z stays
// unset. With no entity or a negative spot, the result is a zero offset and an unrotated
// orientation.
void GameObject::SpotOffset(const GameObject* parent, int spot, YOK::Point& offset,
                            YOK::Orientation& orient) const
{
    offset = YOK::Point(0, 0, 0);
    orient = YOK::Orientation{0, 0, 4096, 0};
    Entity* e = parent->GetEntity();
    if (!e || spot < 0)
        return;
    YOK::Point p = e->GetAttachPos(spot);
    if (parent->m_gameFlags & gofMirrored)
        p.y = -p.y;
    const int sc = parent->m_scale;
    offset = YOK::Point(int(int64_t(p.x) * sc / 100), int(int64_t(p.y) * sc / 100),
                        p.HasZ() ? int(int64_t(p.z) * sc / 100) : YOK::kUnsetZ);
    orient = MakeOrient(e->GetAttachAxis(spot), e->GetAttachAnglePrecise(spot));
}

int GameObject::GetZ(const YOK::Point& p) const
{
    Realm* r = GetRealm();
    Terrain* t = r ? r->GetTerrain() : nullptr;
    if (!t)
        return YOK::kUnsetZ;
    // Walkable objects sit on the ground itself; other objects sit on the ground or the water
    // surface, raised to any walkable surface that is higher.
    if (m_enumFlags & efWalkable)
        return t->GetGroundHeight(p);
    const int base = (m_gameFlags & gofOnWater) ? t->GetSurfaceHeight(p) : t->GetGroundHeight(p);
    return std::max(base, WalkableSurfaces::GetHeight(p, nullptr, false));
}

YOK::Point GameObject::GetVisualPos(int time, bool extrapolate) const
{
    const GameObjectEx& ex = *m_pEx;
    if (GameObject* parent = ex.m_pParent)
    {
        // For an attached object, the parent's visual position is found recursively up the chain.
        // A bone-attached object sits exactly on it; otherwise the spot offset is added after
        // rotating it by the parent's visual orientation, which uses whole degrees (angle / 60).
        const YOK::Point P = parent->GetVisualPos(time, extrapolate);
        YOK::Point result = P;
        if (!(m_gameFlags & gofAttachedToBone))
        {
            YOK::Point axis;
            int angle;
            if (!parent->m_pEx->m_pParent || (parent->m_gameFlags & gofLockedOrientation))
            {
                axis = parent->GetVisualAxisLocal(time);
                angle = parent->GetVisualAnglePreciseLocal(time);
            }
            else
            {
                parent->UpdateAttachOrientation(time, false);
                axis = AxisOf(parent->m_pEx->m_cachedAttachOrient);
                angle = parent->m_pEx->m_cachedAttachOrient.angle;
            }
            YOK::Point off;
            YOK::Orientation so;
            SpotOffset(parent, ex.m_idxAttachSpot, off, so);
            const bool offZ = off.HasZ();
            YOK::Point rotated =
                YOK::RotateAxis(YOK::Point(off.x, off.y, offZ ? off.z : 0), axis, angle / 60);
            if (!offZ)
                rotated.z = YOK::kUnsetZ;
            result = P + rotated;
        }
        if (m_gameFlags & gofOnGround)
        {
            // On the ground, z comes from the terrain, and the object's own z, if set, is added as
            // a height above it.
            int z = GetZ(result);
            if (m_pos.HasZ() && z != YOK::kUnsetZ)
                z += m_pos.z;
            result.z = z;
        }
        else if (!result.HasZ())
            result.z = P.z;
        return result;
    }
    if (!HasInterpolation() || ex.m_timePosDelta == 0)
    {
        YOK::Point p = m_pos;
        if (!p.HasZ() && !(p == ptInvalidPos))
        {
            // m_groundHeight caches the terrain height for an unmoving object; SetPos clears it on
            // each move.
            if (m_groundHeight == YOK::kUnsetZ)
                m_groundHeight = GetZ(p);
            p.z = m_groundHeight;
        }
        return p;
    }
    const int d = ex.m_timePosDelta;
    const int64_t tau = Tau(time, ex.m_timePos, d, extrapolate);
    const YOK::Point& p0 = ex.m_ptPrevPos;
    const YOK::Point& p1 = m_pos;
    // x and y are blended directly. If neither end has z, the terrain is sampled at the blended
    // point; otherwise missing end heights are taken from the terrain and the heights are blended.
    YOK::Point r(Lerp(p0.x, p1.x, tau, d), Lerp(p0.y, p1.y, tau, d), 0);
    if (!p1.HasZ() && !p0.HasZ())
        r.z = GetZ(YOK::Point(r.x, r.y, YOK::kUnsetZ));
    else
    {
        const int z1 = p1.HasZ() ? p1.z : GetZ(p1);
        const int z0 = p0.HasZ() ? p0.z : GetZ(p0);
        r.z = Lerp(z0, z1, tau, d);
    }
    return r;
}

void GameObject::GetVisualPosPrecise(int time, float* out, bool extrapolate) const
{
    const GameObjectEx& ex = *m_pEx;
    if (!ex.m_pParent && HasInterpolation() && ex.m_timePosDelta != 0)
    {
        const int d = ex.m_timePosDelta;
        // Output is in units of 1/100 of the integer coordinates. f runs from 0 to 0.01, so at
        // halfway f is 0.005 and each output is the midpoint divided by 100. Attached or still
        // objects use GetVisualPos instead.
        const double f = double(Tau(time, ex.m_timePos, d, extrapolate)) * 0.01 / d;
        const YOK::Point& p0 = ex.m_ptPrevPos;
        const YOK::Point& p1 = m_pos;
        out[0] = float(f * p1.x + (0.01 - f) * p0.x);
        out[1] = float(f * p1.y + (0.01 - f) * p0.y);
        if (!p1.HasZ() && !p0.HasZ())
        {
            const YOK::Point at(int(out[0] * 100), int(out[1] * 100), YOK::kUnsetZ);
            out[2] = float(GetZ(at) * 0.01);
        }
        else
        {
            const int z1 = p1.HasZ() ? p1.z : GetZ(p1);
            const int z0 = p0.HasZ() ? p0.z : GetZ(p0);
            out[2] = float(f * z1 + (0.01 - f) * z0);
        }
        return;
    }
    const YOK::Point p = GetVisualPos(time, extrapolate);
    out[0] = float(p.x * 0.01);
    out[1] = float(p.y * 0.01);
    out[2] = float(p.z * 0.01);
}

YOK::Point GameObject::GetVelocityVector() const
{
    const GameObjectEx& ex = *m_pEx;
    if (!HasInterpolation() || ex.m_timePosDelta == 0)
        return YOK::Point(0, 0, 0);
    const int d = ex.m_timePosDelta;
    const YOK::Point& p0 = ex.m_ptPrevPos;
    const YOK::Point& p1 = m_pos;
    // Units per 1000 time units: a move of 500 over d 250 gives 2000. z is filled only when both
    // end heights resolve.
    YOK::Point v(int((int64_t(p1.x) - p0.x) * 1000 / d), int((int64_t(p1.y) - p0.y) * 1000 / d),
                 YOK::kUnsetZ);
    if (p0.HasZ() || p1.HasZ())
    {
        const int z1 = p1.HasZ() ? p1.z : GetZ(p1);
        const int z0 = p0.HasZ() ? p0.z : GetZ(p0);
        if (z0 != YOK::kUnsetZ && z1 != YOK::kUnsetZ)
            v.z = int((int64_t(z1) - z0) * 1000 / d);
    }
    return v;
}

int GameObject::GetEndAnimTime() const
{
    // Timing comes from the root of the attach chain. Each later check compares against max(now,
    // end), so only a part still running can push the end later; the result is 0 when nothing is
    // running. Example: now 100, position ends at 150, angle ends at 130 gives 150.
    const GameObject* root = this;
    while (root->m_pEx->m_pParent)
        root = root->m_pEx->m_pParent;
    if (!root->HasInterpolation())
        return 0;
    const GameObjectEx& ex = *root->m_pEx;
    const int now = root->GetTime();
    int end = 0;
    if (ex.m_timePosDelta > 0 && now < ex.m_timePos + ex.m_timePosDelta)
        end = ex.m_timePos + ex.m_timePosDelta;
    if (ex.m_timeAngleDelta > 0 && std::max(now, end) < ex.m_timeAngle + ex.m_timeAngleDelta)
        end = ex.m_timeAngle + ex.m_timeAngleDelta;
    if (ex.m_timeAxisDelta > 0 && std::max(now, end) < ex.m_timeAxis + ex.m_timeAxisDelta)
        end = ex.m_timeAxis + ex.m_timeAxisDelta;
    return end;
}

void GameObject::SetPos(const YOK::Point& target, int time, int duration)
{
    HierarchyLock lock;
    m_gameFlags &= ~uint32_t(gofPosInterpolation);
    // The position-interpolation flag is always cleared first; it is set again below only while
    // interpolating. Nothing else changes when the target equals the current position and nothing
    // is moving.
    if (target == m_pos && duration <= 0 && !HasInterpolation())
        return;
    YOK::Point p = target;
    int d = std::max(duration, 0);
    // An invalid position can't be blended toward, so the move happens at once; terrain decals
    // never keep a z.
    if (p == ptInvalidPos)
        d = 0;
    Entity* e = GetEntity();
    if (e && e->IsStateTerrainDecal(m_state) && !(p == ptInvalidPos))
        p.z = YOK::kUnsetZ;
    const bool passPrev = SuspendPassEdits();
    // The grids under the object are rebuilt where it was and where it is now.
    InvalidateSurfaces(-1);
    bool reset = false;
    if (d > 0)
    {
        if (!HasInterpolation())
        {
            CreateEx();
            m_pEx->m_PrevOrientation = m_orient;
        }
        // The new move starts from where the object is shown now, so a move in progress carries on
        // without a jump.
        YOK::Point start = GetVisualPos(time, false);
        if (!m_pos.HasZ())
            start.z = YOK::kUnsetZ;
        m_pEx->m_ptPrevPos = start;
    }
    else if (HasInterpolation())
    {
        // An instant move ends interpolation entirely when the orientation has no pending change;
        // otherwise the previous position is set to the target so that only the turn keeps
        // blending.
        if (m_pEx->m_PrevOrientation == m_orient)
            reset = true;
        else
            m_pEx->m_ptPrevPos = p;
    }
    if (IMap* map = GetMap())
        if (!map->SetPos(this, p))
        {
            ResumePassEdits(passPrev);
            return; // the target slot is full: the object stays
        }
    m_pos = p;
    // Cached world-space surfaces go stale with any move or turn.
    DelRelSurf(this);
    // Attached children and the ground cache go stale after any move.
    SetHierarchyGameFlags(gofChangedPos);
    m_groundHeight = YOK::kUnsetZ;
    if (reset)
        m_pEx->ResetInterpolation();
    if (HasInterpolation())
    {
        m_pEx->m_timePos = time;
        m_pEx->m_timePosDelta = d;
        m_gameFlags |= gofPosInterpolation;
    }
    // Children follow the attached orientation when this object has a parent, otherwise its own.
    if (m_pEx->m_pParent)
        UpdateAttachedTransformations(time, p, m_pEx->m_cachedAttachOrient.angle,
                                      AxisOf(m_pEx->m_cachedAttachOrient));
    else
        UpdateAttachedTransformations(time, p, m_orient.angle, AxisOf(m_orient));
    InvalidateSurfaces(-1);
    ResumePassEdits(passPrev);
}

void GameObject::SetAnglePrecise(int a, int time, int duration)
{
    const bool passPrev = SuspendPassEdits();
    InvalidateSurfaces(-1);
    m_gameFlags &= ~uint32_t(gofOrientInterpolation);
    // Example: 22000 becomes 400.
    a %= 21600;
    bool reset = false;
    if (duration > 0)
    {
        if (!HasInterpolation())
        {
            CreateEx();
            m_pEx->m_ptPrevPos = m_pos;
            m_pEx->m_PrevOrientation = MakeOrient(AxisOf(m_orient), m_orient.angle);
        }
        // The turn starts from the angle shown now, so a turn in progress continues smoothly.
        m_pEx->m_PrevOrientation.angle = int16_t(AngleAt(time));
    }
    else if (HasInterpolation())
    {
        // An instant turn ends interpolation when position and axis have nothing pending;
        // otherwise the previous angle is set to the target so the other parts keep blending.
        if (m_pEx->m_ptPrevPos == m_pos && AxisOf(m_pEx->m_PrevOrientation) == AxisOf(m_orient))
            reset = true;
        else
            m_pEx->m_PrevOrientation.angle = int16_t(a);
    }
    m_orient.angle = int16_t(a);
    DelRelSurf(this);
    SetHierarchyGameFlags(kChangeBits);
    if (m_enumFlags & efHasBillboard)
        if (IMap* map = GetMap())
            map->BBInvalidatePoint(m_pos);
    if (reset)
        m_pEx->ResetInterpolation();
    if (HasInterpolation())
    {
        m_pEx->m_timeAngle = time;
        m_pEx->m_timeAngleDelta = std::max(duration, 0);
        if (m_pEx->m_timeAngleDelta > 0 || m_pEx->m_timeAxisDelta != 0)
            m_gameFlags |= gofOrientInterpolation;
    }
    else if (m_pEx->m_timeAngleDelta != 0 || m_pEx->m_timeAxisDelta != 0)
        m_gameFlags |= gofOrientInterpolation;
    // Forced, so the cache is rebuilt even when it is already stamped with the current time.
    UpdateAttachOrientation(GetTime(), true);
    if (m_pEx->m_pParent)
        UpdateAttachedTransformations(time, m_pos, m_pEx->m_cachedAttachOrient.angle,
                                      AxisOf(m_pEx->m_cachedAttachOrient));
    else
        UpdateAttachedTransformations(time, m_pos, m_orient.angle, AxisOf(m_orient));
    InvalidateSurfaces(-1);
    ResumePassEdits(passPrev);
}

void GameObject::SetAxis(YOK::Point axis, int time, int duration)
{
    // Terrain decals ignore axis changes, but the orientation flag is still cleared first when no
    // angle turn is running.
    if (m_pEx->m_timeAngleDelta == 0)
        m_gameFlags &= ~uint32_t(gofOrientInterpolation);
    Entity* e = GetEntity();
    if (e && e->IsStateTerrainDecal(m_state))
        return;
    const bool passPrev = SuspendPassEdits();
    InvalidateSurfaces(-1);
    // The unchanged vertical axis is left exactly as it is; any other axis is normalised.
    if (!(axis == YOK::Point(0, 0, 4096)))
        axis = YOK::Normalize(axis);
    bool reset = false;
    if (duration > 0)
    {
        if (!HasInterpolation())
        {
            CreateEx();
            m_pEx->m_ptPrevPos = m_pos;
            m_pEx->m_PrevOrientation.angle = m_orient.angle;
        }
        YOK::Point start;
        // The new blend starts from the axis shown now, taken from the attached orientation when
        // there is one.
        if (!m_pEx->m_pParent || (m_gameFlags & gofLockedOrientation))
            start = GetVisualAxisLocal(time);
        else
        {
            UpdateAttachOrientation(time, false);
            start = AxisOf(m_pEx->m_cachedAttachOrient);
        }
        m_pEx->m_PrevOrientation = MakeOrient(start, m_pEx->m_PrevOrientation.angle);
    }
    else if (HasInterpolation())
    {
        if (m_pEx->m_ptPrevPos == m_pos && m_pEx->m_PrevOrientation.angle == m_orient.angle)
            reset = true;
        else
            m_pEx->m_PrevOrientation = MakeOrient(axis, m_pEx->m_PrevOrientation.angle);
    }
    m_orient = MakeOrient(axis, m_orient.angle);
    DelRelSurf(this);
    SetHierarchyGameFlags(kChangeBits);
    if (reset)
        m_pEx->ResetInterpolation();
    if (HasInterpolation())
    {
        m_pEx->m_timeAxis = time;
        m_pEx->m_timeAxisDelta = std::max(duration, 0);
    }
    // The flag follows both durations, so it stays set while either the axis or the angle is still
    // blending.
    if (m_pEx->m_timeAxisDelta != 0 || m_pEx->m_timeAngleDelta != 0)
        m_gameFlags |= gofOrientInterpolation;
    else
        m_gameFlags &= ~uint32_t(gofOrientInterpolation);
    if (m_pEx->m_pParent)
        UpdateAttachedTransformations(time, m_pos, m_pEx->m_cachedAttachOrient.angle,
                                      AxisOf(m_pEx->m_cachedAttachOrient));
    else
        UpdateAttachedTransformations(time, m_pos, m_orient.angle, AxisOf(m_orient));
    InvalidateSurfaces(-1);
    ResumePassEdits(passPrev);
}

void GameObject::SetOrientation(const YOK::Point* direction, int degrees, int duration)
{
    // A null or zero direction gives (0, 4096, 0). Halving keeps every component below 2^20, so
    // after the ×1024 scaling each square is below 2^60 and the sum fits in 64 bits; the scaling
    // adds precision to the length.
    YOK::Point dir = direction ? *direction : YOK::Point(0, 0, 0);
    const bool flat = !dir.HasZ();
    int64_t x = dir.x, y = dir.y, z = flat ? 0 : dir.z;
    // Halved alike while large, so that the sum of the squares fits in 64 bits.
    while (std::max({std::abs(x), std::abs(y), std::abs(z)}) >= (int64_t{1} << 20))
    {
        x /= 2;
        y /= 2;
        z /= 2;
    }
    x *= 1024;
    y *= 1024;
    z *= 1024;
    const int64_t len = YOK::Sqrt64(uint64_t(x * x + y * y + z * z));
    YOK::Point n(0, 4096, 0);
    if (len > 0)
        n = YOK::Point(int(x * 4096 / len), int(y * 4096 / len), flat ? YOK::kUnsetZ : int(z * 4096 / len));
    // h lies halfway between the unit direction and (0, 0, 4096). When the halves cancel, the
    // fallback is (0, 4096, 0); a flat direction gives h a z of 0.
    YOK::Point h(n.x / 2, n.y / 2, n.HasZ() ? (n.z + 4096) / 2 : YOK::kUnsetZ);
    if (h == YOK::Point(0, 0, 0))
        h = YOK::Point(0, 4096, 0);
    if (!h.HasZ())
        h.z = 0;
    int angle = 0;
    YOK::Point axis;
    // A turn of degrees + 180 about the vertical is composed with a 180 turn about h. The result
    // is in degrees and is converted with ×60 for SetAnglePrecise; both setters use the session
    // time, or 0 without a session.
    YOK::ComposeRotation(&angle, &axis, degrees + 180, YOK::Point(0, 0, 4096), 180, h);
    const int now = g_pGameSession ? g_pGameSession->GetGameTime() : 0;
    SetAxis(axis, now, duration);
    SetAnglePrecise(angle * 60, now, duration);
}

void GameObject::UpdateAttachOrientation(int time, bool force) const
{
    GameObjectEx& ex = *m_pEx;
    GameObject* parent = ex.m_pParent;
    // The cache is valid when it is stamped with this time or later, unless forced. Although the
    // method is const, it writes the cache through m_pEx.
    if (!parent || (ex.m_cacheOrientationTime >= time && !force))
        return;
    YOK::Orientation q;
    // The parent's orientation is its own when it is unattached or locked; otherwise its cache is
    // refreshed recursively.
    if (!parent->m_pEx->m_pParent || (parent->m_gameFlags & gofLockedOrientation))
        q = MakeOrient(parent->GetVisualAxisLocal(time), parent->GetVisualAnglePreciseLocal(time));
    else
    {
        parent->UpdateAttachOrientation(time, false);
        q = parent->m_pEx->m_cachedAttachOrient;
    }
    const YOK::Orientation local = MakeOrient(GetVisualAxisLocal(time), AngleAt(time));
    if (m_gameFlags & gofAttachedToBone)
    {
        // A locked bone child keeps its cached orientation; other children compose their local
        // orientation with the spot's orientation, then the parent's.
        if (!(m_gameFlags & gofLockedOrientation))
            ex.m_cachedAttachOrient = Compose(local, q);
    }
    else
    {
        YOK::Point off;
        YOK::Orientation spot;
        SpotOffset(parent, ex.m_idxAttachSpot, off, spot);
        ex.m_cachedAttachOrient = Compose(local, Compose(spot, q));
    }
    ex.m_cacheOrientationTime = time;
}

void GameObject::UpdateAttachedTransformations(int time, YOK::Point pos, int angle, YOK::Point axis)
{
    if (m_pEx->m_attaches.empty() || pos == ptInvalidPos)
        return;
    // Children move over the time the root still needs to finish, so they arrive together with it;
    // 0 means they jump. Example: end 500 at time 420 gives 80.
    const int end = GetEndAnimTime();
    const int remaining = end != 0 ? end - time : 0;
    const YOK::Orientation world = MakeOrient(axis, angle);
    HierarchyLock lock;
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
    {
        GameObject* child = m_pEx->m_attaches[i];
        // Children waiting for collection are skipped.
        if (child->m_gameFlags & gofWaitingGC)
            continue;
        const YOK::Orientation local =
            MakeOrient(child->GetVisualAxisLocal(time), child->GetVisualAnglePreciseLocal(time));
        if (child->m_gameFlags & gofAttachedToBone)
        {
            // A bone child takes the parent position directly.
            child->SetPos(pos, time, remaining);
            if (!(child->m_gameFlags & gofLockedOrientation))
                child->Exw().m_cachedAttachOrient = Compose(local, world);
            continue;
        }
        YOK::Point off;
        YOK::Orientation spot;
        child->SpotOffset(this, child->m_pEx->m_idxAttachSpot, off, spot);
        const bool offZ = off.HasZ();
        YOK::Point rotated = YOK::RotateAxis(YOK::Point(off.x, off.y, offZ ? off.z : 0), axis, angle / 60);
        if (!offZ)
            rotated.z = YOK::kUnsetZ;
        YOK::Point p = pos + rotated;
        if (child->m_gameFlags & gofOnGround)
            p.z = child->m_pos == ptInvalidPos ? YOK::kUnsetZ : child->m_pos.z;
        if (!(child->m_gameFlags & gofLockedOrientation))
        {
            const YOK::Orientation childLocal = MakeOrient(child->GetVisualAxisLocal(GetTime()),
                                                           child->GetVisualAnglePreciseLocal(GetTime()));
            child->Exw().m_cachedAttachOrient = Compose(childLocal, Compose(spot, world));
        }
        child->SetPos(p, time, remaining);
        // Stamping the time as time - 1 makes the next UpdateAttachOrientation for this time
        // recompute the cache.
        child->Exw().m_cacheOrientationTime = time - 1;
    }
}

} // namespace ZEK
