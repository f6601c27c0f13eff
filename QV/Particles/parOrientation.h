/*
 * Declares the orientation behaviours. The per-particle ones write Particle::normal and set bit 0
 * of orientFlags, while face-along-movement only sets bit 1 and leaves the normal alone. The
 * birth-and-updater types run the same Face on birth and on each update, so a particle has its
 * facing from its first frame. face-along-const-dir touches no particle: its Init changes the
 * shader info of matching behaviours. The GetName strings are the keys under which
 * RegisterBehaviors files each type.
 */
#pragma once

// Orientation behaviours: fill the particle's facing normal and orientation flags, or turn whole emitters'
// camera-facing quads towards a fixed direction.

#include "parBehavior.h"

namespace QV::Particles
{

// Points the normal along the velocity on each update, so the facing follows the movement.
class FaceMovement : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "face-movement"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void Update(Particle& p, IRenderObj& system) override;
};

class FacePoint : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "face-point"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Update(Particle& p, IRenderObj&) override { Face(p); }
    void Birth(Particle& p, std::vector<Particle>&, Behavior*) override { Face(p); }

  private:
    void Face(Particle& p) const;

    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
};

class FaceTerrain : public Behavior
{
  public:
    // m_world starts as identity, so object-space particles are sampled in place until the first
    // UpdateTransforms call.
    FaceTerrain() { SetIdentity(m_world); }
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "face-terrain"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void Update(Particle& p, IRenderObj& system) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&) override { m_world = world; }

  private:
    D3DXMATRIX m_world;
};

class FaceDirection : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "face-direction"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    // PostLoad normalizes m_direction once, which is why Face can copy it unchanged.
    void PostLoad() override;
    void Update(Particle& p, IRenderObj&) override { Face(p); }
    void Birth(Particle& p, std::vector<Particle>&, Behavior*) override { Face(p); }

  private:
    void Face(Particle& p) const
    {
        p.normal = m_direction;
        p.orientFlags |= 1;
    }

    D3DXVECTOR3 m_direction{0.0f, 0.0f, 1.0f};
};

class FaceAlongConstDir : public Behavior
{
  public:
    // Registered as a birth type, yet all of its work is done in Init, once per system.
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "face-along-const-dir"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Init(IRenderObj& system) override;

  private:
    D3DXVECTOR3 m_direction{0.0f, 0.0f, 1.0f};
};

class FaceAlongMovement : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "face-along-movement"; }
    Behavior* Clone() const override { return CloneOf(this); }
    // Sets only bit 1 and writes no normal, so a normal set by another behaviour stays.
    void Update(Particle& p, IRenderObj&) override { p.orientFlags |= 2; }
};

} // namespace QV::Particles
