/*
 * Declares the velocity-changing behaviours, each a Behavior subclass whose GetType says when the
 * system calls it. Birth-only types act on new particles and updater types run every tick; Gravity
 * and GravityWell do both. Types with a direction or centre hold local and world copies side by
 * side, and the world copy is kept current by UpdateTransforms. Direction defaults point along +Z
 * so that an unread direction still gives a valid axis. Clone makes a new object of the same type
 * through CloneOf, so each class must keep CloneFrom copying all of its fields.
 */
#pragma once

// Forces: behaviours that change particle velocities.

#include "parBehavior.h"

namespace QV::Particles
{

class Gravity : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "gravity"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    // World vectors are used only when both the inverted flag and the particle's own world flag
    // are set.
    bool UseWorld(const Particle& p) const { return m_worldFlag != 0 && p.world; }

    D3DXVECTOR3 m_direction{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_worldDirection{0.0f, 0.0f, 1.0f};
    float m_acceleration = 0.0f;
    float m_initialVelocity = 0.0f;
    float m_maxVelocity = 0.0f;
    // Cached direction times acceleration, so Update does a single multiply by the time step;
    // PostLoad and rain updates must keep it in step with m_direction.
    D3DXVECTOR3 m_accel{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldAccel{0.0f, 0.0f, 0.0f};
    // Read from the file as an integer; any nonzero value read counts as set before inversion.
    int m_worldFlag = 0; // "my:global" as read; after PostLoad 1 when that was 0
};

class GravityWell : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "gravity-well"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    // Returns the unit vector from the particle to the centre, in the space the particle's world
    // flag selects.
    D3DXVECTOR3 Towards(const Particle& p) const;

    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldCenter{0.0f, 0.0f, 0.0f};
    float m_acceleration = 0.0f;
    float m_initialVelocity = 0.0f;
    // Caps the speed toward the centre only; speed across it is not limited.
    float m_maxVelocity = 0.0f;
};

class RandomSpeed : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "random-speed"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

  private:
    // The speed is drawn once per new particle, independent of the random direction.
    Range<float> m_speed;
};

class RandomSpeedSpray : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "random-speed-spray"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    D3DXVECTOR3 m_direction{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_worldDirection{0.0f, 0.0f, 1.0f};
    // After PostLoad these are perpendicular to the direction, with length tan(half spray angle),
    // not unit length.
    D3DXVECTOR3 m_axis1{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldAxis1{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_axis2{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldAxis2{0.0f, 0.0f, 0.0f};
    float m_sprayAngle = 0.0f;
    Range<float> m_speed;
};

class Friction : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "friction"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;

  private:
    // Multiplies velocity each tick. The default of 0 stops every particle when the file gives no
    // value.
    float m_factor = 0.0f;
};

class Tornado : public Behavior
{
  public:
    Tornado();
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "tornado"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;
    void UpdateTimes(int fps) override;

    // The rotation row a particle of that age and lifetime uses.
    static int RowFor(int age, int lifetime);
    // k must be 0–20, as RowFor returns; it is not checked.
    const D3DXMATRIX& GetRow(int k) const { return m_rows[k]; }

  private:
    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldCenter{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_axis{0.0f, 0.0f, 1.0f};
    float m_startRpm = 0.0f;
    float m_midRpm = 0.0f;
    float m_finalRpm = 0.0f;
    float m_midPos = 0.0f;
    // One rotation per twentieth of life, plus the end point, so 21 in all. Valid only after
    // UpdateTimes has been given the system's fps.
    D3DXMATRIX m_rows[21];
};

class Wind : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "wind"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    // The velocity added to each world-space particle every tick, recomputed per transform update.
    D3DXVECTOR3 m_step{0.0f, 0.0f, 0.0f};
    // Clamped to 0–1 in PostLoad.
    float m_strength = 1.0f;
};

class TerrainGradient : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "terrain-gradient-velocity"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;

  private:
    // The defaults keep the full previous velocity and add no terrain push.
    float m_prevSpeedMul = 1.0f;
    float m_gradSpeedMul = 0.0f;
};

} // namespace QV::Particles
