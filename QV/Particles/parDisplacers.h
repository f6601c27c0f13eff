/*
 * Declares the particle displacers and the pieces they are built from. The five shape displacers
 * are birth-only behaviours that keep a shape in local space, plus a world-space copy refreshed by
 * UpdateTransforms. The ground displacers all come from one template, Displacer, which combines a
 * height policy (terrain, water or surface) with a time policy (birth only, or birth and every
 * tick). A macro that only adds the name stamps out six concrete classes from it.
 */
#pragma once

// Displacers: place new particles on a circle, a regular ring, a sphere shell, a segment or a game object's
// polyline, or set their height to the ground, the water or the highest walkable surface under them.

#include "parBehavior.h"

#include <vector>

namespace QV::Particles
{

// The world factor of the geometric displacers: reciprocal length of the world matrix's first row, 0 for none.
float WorldFactor(const D3DXMATRIX& world);

// Offsets new particles to a random point of an annulus between m_inner and m_radius, in the plane
// normal to m_normal.
class DisplacerCircle : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "displacer-circle"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

    // Expose the basis and radii as PostLoad left them.
    const D3DXVECTOR3& GetAxis1() const { return m_axis1; }
    const D3DXVECTOR3& GetAxis2() const { return m_axis2; }
    float GetInner() const { return m_inner; }
    float GetRadius() const { return m_radius; }

  private:
    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldCenter{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_normal{0.0f, 0.0f, 0.0f};
    // The default X and Y axes give Birth a basis even before PostLoad runs.
    D3DXVECTOR3 m_axis1{1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_axis2{0.0f, 1.0f, 0.0f};
    float m_inner = 0.0f;
    float m_radius = 0.0f;
    float m_worldFactor = 1.0f;
};

// Places successive births at evenly spaced points of a circle in the local XY plane.
// m_nextSegment is the cursor that advances once per birth, and CloneFrom copies it.
class DisplacerCircleRegular : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "displacer-circle-regular"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    // The only post-load step resets the world factor.
    void PostLoad() override { m_worldFactor = 1.0f; }
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldCenter{0.0f, 0.0f, 0.0f};
    // BeginElement fills this from the idRadiusInner attribute.
    float m_radius = 0.0f;
    int m_segments = 0;
    int m_nextSegment = 0;
    float m_worldFactor = 1.0f;
};

// Offsets new particles to a random point of a shell between m_inner and m_radius around m_center.
class DisplacerSphere : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "displacer-sphere"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    D3DXVECTOR3 m_center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldCenter{0.0f, 0.0f, 0.0f};
    float m_inner = 0.0f;
    float m_radius = 0.0f;
    float m_worldFactor = 1.0f;
};

// Offsets new particles to a uniform point of the segment from m_p1 to m_p2.
class DisplacerLine : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "displacer-line"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;

  private:
    D3DXVECTOR3 m_p1{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldP1{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_p2{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_worldP2{0.0f, 0.0f, 0.0f};
};

// Places new particles on a game object's polyline, uniformly by length, replacing rather than
// adding to their position.
class DisplacerPolyLine : public Behavior
{
  public:
    // local is in metres; world is local under the last world matrix; cumulative is the arc length
    // in metres from the first point.
    struct Point
    {
        D3DXVECTOR3 local{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 world{0.0f, 0.0f, 0.0f};
        float cumulative = 0.0f;
    };

    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "displacer-poly-line"; }
    Behavior* Clone() const override;
    // Copies only the base settings; see Clone for the selection flag.
    void CloneFrom(const Behavior* source) override { Behavior::CloneFrom(source); }
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;
    bool GatherRenderData() override;
    void SetGameObject(ZEK::GameObject* object) override;
    bool SkipParticles() override;

    // Fetches the object's "polyline" member points (centimetres) into the staged list.
    void UpdatePoints();
    // Stages points (centimetres) as UpdatePoints does.
    void StagePoints(const std::vector<D3DXVECTOR3>& centimetres);
    size_t GetNumLivePoints() const;

  private:
    // Birth reads m_live and StagePoints writes m_staged; both lists and the ready flag change
    // only under the shared lock.
    std::vector<Point> m_live;
    std::vector<Point> m_staged;
    bool m_stagedReady = false;
    // The source of the "polyline" points; while it is null, UpdatePoints does nothing.
    ZEK::GameObject* m_pObject = nullptr;
    bool m_selectionBuilding = false;
};

// Ground heights of the displacers (centimetres at a point in centimetres).
struct TGetTerrainHeight
{
    static int GetHeight(int x, int y);
};
struct TGetWaterHeight
{
    static int GetHeight(int x, int y);
};
struct TGetSurfaceHeight
{
    static int GetHeight(int x, int y);
};
// Once at birth, or at birth and on every tick.
struct TBirthOnly
{
    static constexpr int Type = Behavior::TypeBirth;
};
struct TLifeTime
{
    static constexpr int Type = Behavior::TypeBirthAndUpdater;
};

// Ground displacer: height of the policy's surface plus a drawn distance. Derived names the concrete class.
template <class Derived, class Height, class Time> class Displacer : public Behavior
{
  public:
    // The world matrix starts as identity, so DoMove works before the first UpdateTransforms.
    Displacer() { SetIdentity(m_world); }
    int GetType() const override { return Time::Type; }
    const char* GetName() const override { return "displacer"; }
    // Casts to Derived so that the copy has the concrete class and keeps its name.
    Behavior* Clone() const override { return CloneOf(static_cast<const Derived*>(this)); }
    void CloneFrom(const Behavior* source) override
    {
        Behavior::CloneFrom(source);
        // Copies only the distance; the copy keeps an identity world matrix until its own
        // UpdateTransforms.
        if (const auto* src = dynamic_cast<const Displacer*>(source))
            m_distance = src->m_distance;
    }
    void BeginElement(const YOK::IXmlElement* element) override
    {
        Behavior::BeginElement(element);
        ReadRange(element, idDistance, m_distance);
    }
    void Birth(Particle& p, std::vector<Particle>&, Behavior*) override
    {
        // The distance is drawn once and stored on the particle, so per-tick moves keep the same
        // offset above the surface.
        p.displacerValue = RangeDraw(m_distance);
        DoMove(p);
    }
    void Update(Particle& p, IRenderObj&) override
    {
        // Time::Type is a compile-time constant; for TBirthOnly this does nothing.
        if (Time::Type == TypeBirthAndUpdater)
            DoMove(p);
    }
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX&) override { m_world = world; }

    // Looks up the surface under the particle's world position, then sets z to the drawn distance
    // plus the height in metres; for example, displacerValue 0.5 and height 1200 cm give z = 12.5.
    // For local particles, only the matrix's z translation (_43) is subtracted to bring z back.
    void DoMove(Particle& p) const
    {
        const D3DXVECTOR3 at = p.world ? p.position : TransformFull(p.position, m_world);
        const int h = Height::GetHeight(ToCm(at.x), ToCm(at.y));
        const float z = p.displacerValue + float(h) * 0.01f;
        p.position.z = p.world ? z : z - m_world._43;
    }

  private:
    static int ToCm(float metres);

    D3DXMATRIX m_world;
    Range<float> m_distance;
};

// Non-template function that ToCm forwards to; its body lives in parDisplacers.cpp.
int DisplacerToCentimetres(float metres);
template <class Derived, class Height, class Time> int Displacer<Derived, Height, Time>::ToCm(float metres)
{
    return DisplacerToCentimetres(metres);
}

// Each generated class overrides only GetName and passes itself as Derived, so Clone copies the
// concrete class.
#define QV_PARTICLES_GROUND_DISPLACER(Class, Name, Height, Time)                                                     \
    class Class : public Displacer<Class, Height, Time>                                                              \
    {                                                                                                                \
      public:                                                                                                        \
        const char* GetName() const override { return Name; }                                                       \
    };
QV_PARTICLES_GROUND_DISPLACER(DisplacerTerrainBirth, "displacer-terrain-birth", TGetTerrainHeight, TBirthOnly)
QV_PARTICLES_GROUND_DISPLACER(DisplacerWaterBirth, "displacer-water-birth", TGetWaterHeight, TBirthOnly)
QV_PARTICLES_GROUND_DISPLACER(DisplacerSurfaceBirth, "displacer-surface-birth", TGetSurfaceHeight, TBirthOnly)
QV_PARTICLES_GROUND_DISPLACER(DisplacerTerrain, "displacer-terrain", TGetTerrainHeight, TLifeTime)
QV_PARTICLES_GROUND_DISPLACER(DisplacerWater, "displacer-water", TGetWaterHeight, TLifeTime)
QV_PARTICLES_GROUND_DISPLACER(DisplacerSurface, "displacer-surface", TGetSurfaceHeight, TLifeTime)
#undef QV_PARTICLES_GROUND_DISPLACER

} // namespace QV::Particles
