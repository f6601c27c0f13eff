/*
 * Fills each particle's facing normal for the orientation behaviours and marks the particle as
 * oriented by that normal, and lets the fixed-direction behaviour rewrite other behaviours' shader
 * settings once per system. Every computed normal goes through NormalizeOr with kZ as the
 * fallback, so a zero input gives an upward facing instead of a NaN.
 */
#include "parOrientation.h"

#include "parIRenderObj.h"
#include "parInternal.h"
#include "parTerrain.h"

#include <algorithm>
#include <cstdint>

namespace QV::Particles
{

namespace
{
}

// A zero vector has no direction: the normal stays (0, 0, 1).
void FaceMovement::Update(Particle& p, IRenderObj&)
{
    p.normal = NormalizeOr(p.velocity, kZ);
    p.orientFlags |= 1;
}

void FacePoint::CloneFrom(const Behavior* source)
{
    // The base copy runs first; when the source is of another type only the base fields are taken
    // and the centre keeps its current value.
    Behavior::CloneFrom(source);
    if (const auto* s = dynamic_cast<const FacePoint*>(source))
        m_center = s->m_center;
}

void FacePoint::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idCenter, m_center);
}

void FacePoint::Face(Particle& p) const
{
    p.normal = NormalizeOr(m_center - p.position, kZ);
    p.orientFlags |= 1;
}

void FaceTerrain::Update(Particle& p, IRenderObj&)
{
    // Particles already in world space are sampled as they are; the rest go through the transform
    // last given to UpdateTransforms.
    const D3DXVECTOR3 at = p.world ? p.position : TransformFull(p.position, m_world);
    const int x = ToCentimetres(at.x);
    const int y = ToCentimetres(at.y);
    // Neighbours 50 cm either side; the int range is kept by saturating.
    auto add = [](int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
    const int h1 = SurfaceHeightAt(add(x, -50), y);
    const int h2 = SurfaceHeightAt(add(x, 50), y);
    const int h3 = SurfaceHeightAt(x, add(y, -50));
    const int h4 = SurfaceHeightAt(x, add(y, 50));
    // Central differences over the two 100 cm spans: with h1 = 120, h2 = 80 and h3 = h4 the vector
    // is (0.4, 0, 1) before normalizing, leaning away from the higher side.
    p.normal = NormalizeOr(D3DXVECTOR3(float(h1 - h2) * 0.01f, float(h3 - h4) * 0.01f, 1.0f), kZ);
    p.orientFlags |= 1;
}

void FaceDirection::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    if (const auto* s = dynamic_cast<const FaceDirection*>(source))
        m_direction = s->m_direction;
}

void FaceDirection::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idDirection, m_direction);
}

void FaceDirection::PostLoad()
{
    m_direction = NormalizeOr(m_direction, kZ);
}

void FaceAlongConstDir::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    if (const auto* s = dynamic_cast<const FaceAlongConstDir*>(source))
        m_direction = s->m_direction;
}

void FaceAlongConstDir::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadVector(e, idDirection, m_direction);
}

void FaceAlongConstDir::PostLoad()
{
    m_direction = NormalizeOr(m_direction, kZ);
}

void FaceAlongConstDir::Init(IRenderObj& system)
{
    for (int i = 0; i < system.GetNumBehaviors(); ++i)
    {
        Behavior* b = system.GetBehavior(i);
        // Only behaviours that share a bin with this one and carry shader info are changed; a copy
        // of the info is edited and written back.
        if (b == nullptr || (b->GetBins() & m_bins) == 0 || b->GetShaderInfo() == nullptr)
            continue;
        ShaderInfo info = *b->GetShaderInfo();
        info.fixedDirection = true;
        info.direction = m_direction;
        b->SetShaderInfo(info);
    }
}

} // namespace QV::Particles
