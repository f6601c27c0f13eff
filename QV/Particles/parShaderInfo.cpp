/*
 * Builds an emitter's draw settings with the configured default simulation rate, and compares two
 * settings to decide whether their emitters can share one draw.
 */
#include "parShaderInfo.h"

#include "parBehavior.h"

namespace QV::Particles
{

ShaderInfo::ShaderInfo() : fps(unsigned(int(DefaultParticleSimulFps))) {}

bool ShaderInfo::CanUseSingleDip(const ShaderInfo& o) const
{
    // The direction is compared component by component with exact float equality, so vectors that
    // differ only by rounding count as different.
    return blendMode == o.blendMode && global == o.global && fixedDirection == o.fixedDirection &&
           viewDependentOpacity == o.viewDependentOpacity && depthWrite == o.depthWrite &&
           alphaTestValue == o.alphaTestValue && direction.x == o.direction.x && direction.y == o.direction.y &&
           direction.z == o.direction.z && drawOrder == o.drawOrder && softness == o.softness &&
           framesX == o.framesX && framesY == o.framesY;
}

} // namespace QV::Particles
