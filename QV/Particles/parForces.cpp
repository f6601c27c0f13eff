/*
 * Implements the behaviours that change particle velocities. Each one reads its settings in
 * BeginElement, clamps or derives values in PostLoad, and then acts in Birth on a new particle, in
 * Update once per tick, or in both. A behaviour with a direction or centre keeps a local and a
 * world-space copy. UpdateTransforms refreshes the world copy from the system's world matrix, and
 * each particle's world flag picks the copy it uses. CloneFrom copies the base class first and
 * then, only when the source has the same type, its own fields. Tornado needs UpdateTimes to have
 * built its per-tick rotations from the fps before Update gives a useful result.
 */
#include "parForces.h"

#include "parIRenderObj.h"
#include "parInternal.h"
#include "parManager.h"
#include "parTerrain.h"
#include "zekRandom.h"

#include <algorithm>
#include <cmath>

namespace QV::Particles
{

namespace
{
const D3DXVECTOR3 kZero(0.0f, 0.0f, 0.0f);

// Unit axes across a direction.
void CrossAxes(const D3DXVECTOR3& dir, D3DXVECTOR3& a1, D3DXVECTOR3& a2)
{
    // When dir lies within 0.01 of the ±X axis, crossing with X would give a near-zero vector, so
    // Y is used instead. For dir (1,0,0): u=(0,1,0), a1=dir×u=(0,0,1), a2=dir×a1=(0,-1,0).
    const D3DXVECTOR3 u =
        std::fabs(std::fabs(dir.x) - 1.0f) < 0.01f ? D3DXVECTOR3(0.0f, 1.0f, 0.0f) : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    a1 = NormalizeOr(Cross(dir, u), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    // a2 is built from dir and a1, so for a unit dir the three vectors are mutually perpendicular;
    // the fallbacks apply only when a cross product is zero.
    a2 = NormalizeOr(Cross(dir, a1), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
}
} // namespace

// --- gravity ---

void Gravity::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Gravity*>(source);
    // With a source of another type, only the base class state is copied.
    if (s == nullptr)
        return;
    m_direction = s->m_direction;
    m_worldDirection = s->m_worldDirection;
    m_acceleration = s->m_acceleration;
    m_initialVelocity = s->m_initialVelocity;
    m_maxVelocity = s->m_maxVelocity;
    m_accel = s->m_accel;
    m_worldAccel = s->m_worldAccel;
    m_worldFlag = s->m_worldFlag;
}

void Gravity::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idDirection, m_direction);
    ReadFloat(e, idInitialVelocity, m_initialVelocity);
    ReadFloat(e, idAcceleration, m_acceleration);
    ReadFloat(e, idMaxVelocity, m_maxVelocity);
    ReadInt(e, idGlobal, m_worldFlag);
}

void Gravity::PostLoad()
{
    // A zero direction from the file becomes +Z, so m_accel always has the magnitude of
    // m_acceleration.
    m_direction = NormalizeOr(m_direction, kZ);
    m_accel = m_direction * m_acceleration;
    if (m_acceleration < 0.0f)
        m_maxVelocity = -m_maxVelocity;
    m_worldDirection = m_direction;
    m_worldAccel = m_accel;
    // After this inversion UseWorld is true only when the file gave 0 or no "global" value and the
    // particle is in world space.
    m_worldFlag = m_worldFlag == 0 ? 1 : 0;
}

void Gravity::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    // For rain systems, the direction's x component is replaced by the global rain offset on every
    // call. The local acceleration is rebuilt from it so both copies lean together.
    if (m_pOwner != nullptr && m_pOwner->GetRainFlag())
    {
        m_direction.x = RainOffset;
        m_direction = NormalizeOr(m_direction, kZ);
        m_accel = m_direction * m_acceleration;
    }
    // Renormalising removes any scale in the world matrix from the acceleration's magnitude. A
    // matrix that maps the direction to zero keeps the local direction.
    m_worldDirection = NormalizeOr(Transform3x3(m_direction, world), m_direction);
    m_worldAccel = m_worldDirection * m_acceleration;
}

void Gravity::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // Adds the initial speed along the chosen direction to the velocity other birth behaviours may
    // already have set.
    if (m_initialVelocity != 0.0f)
        p.velocity += (UseWorld(p) ? m_worldDirection : m_direction) * m_initialVelocity;
}

void Gravity::Update(Particle& p, IRenderObj& system)
{
    const bool w = UseWorld(p);
    // Accelerates only while the speed along the direction is below the cap. For example, an
    // acceleration of 10 with a step of 0.05 adds 0.5 per tick.
    if (Dot(p.velocity, w ? m_worldDirection : m_direction) < m_maxVelocity)
        p.velocity += (w ? m_worldAccel : m_accel) * system.GetTimeStep();
}

// --- gravity well ---

void GravityWell::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const GravityWell*>(source);
    if (s == nullptr)
        return;
    m_center = s->m_center;
    m_worldCenter = s->m_worldCenter;
    m_acceleration = s->m_acceleration;
    m_initialVelocity = s->m_initialVelocity;
    m_maxVelocity = s->m_maxVelocity;
}

void GravityWell::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos, m_center);
    ReadFloat(e, idInitialVelocity, m_initialVelocity);
    ReadFloat(e, idAcceleration, m_acceleration);
    ReadFloat(e, idMaxVelocity, m_maxVelocity);
}

void GravityWell::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    // The centre is moved into world space here, once per transform update rather than per
    // particle.
    m_worldCenter = TransformFull(m_center, world);
}

D3DXVECTOR3 GravityWell::Towards(const Particle& p) const
{
    // A particle on the centre has no direction to go.
    return NormalizeOr((p.world ? m_worldCenter : m_center) - p.position, kZero);
}

void GravityWell::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // Unlike Gravity this replaces the velocity, discarding anything earlier birth behaviours set.
    // A particle born on the centre gets zero velocity.
    if (m_initialVelocity != 0.0f)
        p.velocity = Towards(p) * m_initialVelocity;
}

void GravityWell::Update(Particle& p, IRenderObj& system)
{
    const D3DXVECTOR3 d = Towards(p);
    // The cap applies to the speed toward the centre. A particle sitting on the centre gets d=0
    // and keeps its velocity.
    if (Dot(p.velocity, d) < m_maxVelocity)
        p.velocity += d * (m_acceleration * system.GetTimeStep());
}

// --- random speed ---

void RandomSpeed::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    if (const auto* s = dynamic_cast<const RandomSpeed*>(source))
        m_speed = s->m_speed;
}

void RandomSpeed::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadRange(e, idVelocity, m_speed);
}

void RandomSpeed::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    // Each axis is an integer from -50 to 50. The all-zero draw is replaced by x=1 so that the
    // reciprocal square root below never sees zero.
    float x = float(ZEK::AsyncRandom(-50, 50));
    const float y = float(ZEK::AsyncRandom(-50, 50));
    const float z = float(ZEK::AsyncRandom(-50, 50));
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        x = 1.0f;
    const float s = RangeDraw(m_speed);
    // The draw is scaled to unit length, then to the drawn speed. For example, (3,4,0) with s=10
    // becomes about (6,8,0).
    p.velocity += D3DXVECTOR3(x, y, z) * (s * FastRSqrt(x * x + y * y + z * z));
}

// --- random speed spray ---

void RandomSpeedSpray::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const RandomSpeedSpray*>(source);
    if (s == nullptr)
        return;
    m_direction = s->m_direction;
    m_worldDirection = s->m_worldDirection;
    m_axis1 = s->m_axis1;
    m_worldAxis1 = s->m_worldAxis1;
    m_axis2 = s->m_axis2;
    m_worldAxis2 = s->m_worldAxis2;
    m_sprayAngle = s->m_sprayAngle;
    m_speed = s->m_speed;
}

void RandomSpeedSpray::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadRange(e, idVelocity, m_speed);
    ReadFloat(e, idSprayAngle, m_sprayAngle);
    ReadVector(e, idDirection, m_direction);
}

void RandomSpeedSpray::PostLoad()
{
    // The negated test also catches NaN components, which fail every comparison.
    if (!(Dot(m_direction, m_direction) >= 0.01f))
        m_direction = kZ;
    m_direction = NormalizeOr(m_direction, kZ);
    CrossAxes(m_direction, m_axis1, m_axis2);
    // The spray angle is the full cone angle in degrees, clamped to 0–180.
    m_sprayAngle = m_sprayAngle < 0.0f ? 0.0f : std::min(NoNaN(m_sprayAngle), 180.0f);
    // Each axis is scaled to the tangent of half the angle, so dir plus a and b in [-1,1] times
    // the axes spreads up to that half angle along each axis. At 90° the tangent is 1, so a=1, b=0
    // points 45° off dir.
    const float t = std::tan(m_sprayAngle / 2.0f * 0.017453292519943278f);
    m_axis1 *= t;
    m_axis2 *= t;
    // Until the first UpdateTransforms, world-space particles use the local vectors.
    m_worldDirection = m_direction;
    m_worldAxis1 = m_axis1;
    m_worldAxis2 = m_axis2;
}

void RandomSpeedSpray::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    // The world vectors are not renormalised, because Birth normalises the combined direction
    // itself.
    m_worldDirection = Transform3x3(m_direction, world);
    m_worldAxis1 = Transform3x3(m_axis1, world);
    m_worldAxis2 = Transform3x3(m_axis2, world);
}

void RandomSpeedSpray::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    const bool w = p.world;
    // Each draw d becomes 2d-1, so a full unit draw range maps to [-1,1].
    const float a = -1.0f + 2.0f * UnitDraw();
    const float b = -1.0f + 2.0f * UnitDraw();
    const D3DXVECTOR3& dir = w ? m_worldDirection : m_direction;
    const D3DXVECTOR3 d = NormalizeOr(dir + (w ? m_worldAxis1 : m_axis1) * a + (w ? m_worldAxis2 : m_axis2) * b, kZ);
    const float s = RangeDraw(m_speed);
    p.velocity += d * (s * FastRSqrt(Dot(d, d)));
}

// --- friction ---

void Friction::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    if (const auto* s = dynamic_cast<const Friction*>(source))
        m_factor = s->m_factor;
}

void Friction::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadFloat(e, idAcceleration, m_factor);
}

void Friction::PostLoad()
{
    // Negative factors become 0. Update multiplies per tick without the time step, so the decay
    // per second depends on fps: 0.9 at 20 fps leaves about 0.12 of the speed after one second.
    m_factor = std::max(NoNaN(m_factor), 0.0f);
}

void Friction::Update(Particle& p, IRenderObj&)
{
    p.velocity *= m_factor;
}

// --- tornado ---

Tornado::Tornado()
{
    // Identity rows stand in until UpdateTimes computes the real rotations.
    for (D3DXMATRIX& m : m_rows)
        SetIdentity(m);
}

void Tornado::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Tornado*>(source);
    if (s == nullptr)
        return;
    m_center = s->m_center;
    m_worldCenter = s->m_worldCenter;
    m_axis = s->m_axis;
    m_startRpm = s->m_startRpm;
    m_midRpm = s->m_midRpm;
    m_finalRpm = s->m_finalRpm;
    m_midPos = s->m_midPos;
    std::copy(std::begin(s->m_rows), std::end(s->m_rows), std::begin(m_rows));
}

void Tornado::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idPos, m_center);
    ReadVector(e, idDirection, m_axis);
    ReadFloat(e, idRPM, m_startRpm);
    ReadFloat(e, idMidRpm, m_midRpm);
    ReadFloat(e, idFinalRpm, m_finalRpm);
    ReadFloat(e, idMidPos, m_midPos);
}

void Tornado::PostLoad()
{
    // The mid position is a fraction of life, clamped to 0–1.
    m_midPos = m_midPos < 0.0f ? 0.0f : std::min(NoNaN(m_midPos), 1.0f);
    m_axis = NormalizeOr(m_axis, kZ);
}

void Tornado::UpdateTimes(int fps)
{
    Behavior::UpdateTimes(fps);
    const float m = m_midPos;
    // Builds 21 samples, at life fractions 0, 0.05, … 1. The rpm goes linearly from start to mid
    // over [0,m] and from mid to final over [m,1]. With m=0 the first branch is never taken, and
    // with m=1 the second is never reached, so neither division is by zero. Example: start 60, mid
    // 120, m=0.5 gives 90 rpm at c=0.25.
    for (int i = 0; i <= 20; ++i)
    {
        const float c = float(i) / 20.0f;
        float rpm;
        if (m > 0.0f && c <= m)
            rpm = m_startRpm + (c / m) * (m_midRpm - m_startRpm);
        else
            rpm = m_midRpm + ((c - m) / (1.0f - m)) * (m_finalRpm - m_midRpm);
        // Turns rpm into the angle for one tick. For example, 60 rpm at 30 fps gives 2π/30 ≈ 0.209
        // rad; fps 0 gives no rotation.
        const float angle = fps > 0 ? (1.0f / float(fps)) * rpm * 6.2831855f / 60.0f : 0.0f;
        D3DXMatrixRotationAxis(&m_rows[i], &m_axis, angle);
    }
}

void Tornado::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    m_worldCenter = TransformFull(m_center, world);
}

int Tornado::RowFor(int age, int lifetime)
{
    // A zero lifetime uses row 0. The 64-bit product avoids overflow, and the clamp keeps ages
    // past the lifetime (or negative) inside 0–20. Age 150 of lifetime 300 gives row 10.
    if (lifetime == 0)
        return 0;
    return int(std::clamp<int64_t>(int64_t(age) * 20 / lifetime, 0, 20));
}

void Tornado::Update(Particle& p, IRenderObj& system)
{
    const D3DXVECTOR3& c = p.world ? m_worldCenter : m_center;
    const D3DXVECTOR3 rel = p.position - c;
    // The target r is the particle's offset from the centre rotated by this life stage's per-tick
    // angle, plus its current motion along the axis.
    D3DXVECTOR3 r = TransformFull(rel, m_rows[RowFor(p.age, p.lifetime)]);
    const float dt = system.GetTimeStep();
    r += m_axis * (Dot(p.velocity, m_axis) * dt);
    const D3DXVECTOR3 q = p.position + p.velocity * dt - c;
    // The gap between the target r and the offset q that the current velocity alone would reach in
    // one step is added to the velocity, multiplied by the fps.
    p.velocity += (r - q) * float(system.GetFps());
}

// --- wind ---

void Wind::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Wind*>(source);
    if (s == nullptr)
        return;
    m_step = s->m_step;
    m_strength = s->m_strength;
}

void Wind::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadFloat(e, idAcceleration, m_strength);
}

void Wind::PostLoad()
{
    // The step is cleared so a loaded wind does nothing until its first UpdateTransforms. Strength
    // is clamped to 0–1.
    m_step = kZero;
    m_strength = m_strength < 0.0f ? 0.0f : std::min(NoNaN(m_strength), 1.0f);
}

namespace
{
float Frac(float v)
{
    return v - std::floor(v);
}

// Each term is a sine clipped at zero, with weights summing to 1, so G and H both lie in [0,1] and
// G−H in [-1,1].
float G(float a)
{
    return std::max(5.0f / 11.0f * sinf(a), 0.0f) + std::max(4.0f / 11.0f * sinf(4.0f * a), 0.0f) +
           std::max(2.0f / 11.0f * sinf(7.0f * a), 0.0f);
}

float H(float a)
{
    return std::max(5.0f / 13.0f * sinf(3.0f * a), 0.0f) + std::max(8.0f / 13.0f * sinf(4.0f * a), 0.0f);
}
} // namespace

void Wind::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&)
{
    // The phases come from the system's world position and the frame clock in seconds, and each
    // wraps into [0,1) through Frac. Without a clock hook the time is 0 and the wind depends only
    // on position.
    const float x = world._41 * (1.0f / 1024.0f);
    const float y = world._42 * (1.0f / 1024.0f);
    const float t = float(GetFrameClockMs()) / 1000.0f;
    const float a1 = Frac((x * 50.0f + t) / 20.0f);
    const float a2 = Frac(((1.0f - x) * 50.0f + t) / 20.0f);
    const float b1 = Frac((y * 50.0f + t) / 20.0f);
    const float b2 = Frac(((1.0f - y) * 50.0f + t) / 20.0f);
    // The horizontal step is at most 0.1×strength per axis per tick and is added without the time
    // step; z is always 0.
    m_step = D3DXVECTOR3(G(a1) - H(a2), G(b1) - H(b2), 0.0f) * (m_strength * 0.1f);
}

void Wind::Update(Particle& p, IRenderObj&)
{
    // Only world-space particles feel the wind.
    if (p.world)
        p.velocity += m_step;
}

// --- terrain gradient ---

void TerrainGradient::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const TerrainGradient*>(source);
    if (s == nullptr)
        return;
    m_prevSpeedMul = s->m_prevSpeedMul;
    m_gradSpeedMul = s->m_gradSpeedMul;
}

void TerrainGradient::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadFloat(e, idPrevSpeedMul, m_prevSpeedMul);
    ReadFloat(e, idGradSpeedMul, m_gradSpeedMul);
}

void TerrainGradient::PostLoad()
{
    if (m_prevSpeedMul < 0.0f)
        m_prevSpeedMul = 0.0f;
}

void TerrainGradient::Update(Particle& p, IRenderObj&)
{
    // Local-space particles are left alone.
    if (!p.world)
        return;
    const D3DXVECTOR3 n = TerrainNormalAt(ToCentimetres(p.position.x), ToCentimetres(p.position.y));
    D3DXVECTOR3 g(0.0f, 0.0f, 0.0f);
    // g = (nx, ny, -(nx²+ny²)/nz) has zero dot product with n, so it lies in the terrain plane
    // along the normal's horizontal lean. A near-vertical surface (nz≈0) gives no push, which
    // avoids the division.
    if (n.z < -0.0001f || n.z > 0.0001f)
        g = D3DXVECTOR3(n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z) * m_gradSpeedMul;
    // The old velocity is kept only as a fraction. For example, prev 0.5 and velocity (4,0,0) on
    // flat ground give (2,0,0).
    p.velocity = g + p.velocity * m_prevSpeedMul;
}

} // namespace QV::Particles
