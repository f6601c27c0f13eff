#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Device/Vodir3DStateDesc.h"
#include "MTLTypes.h"
#include "NGeometry.h"

#include <cstdint>

// Conversions from the 3D layer's enumerations and records to Metal values. The tessellation enumerations
// are taken by their numbers (0 to 3, as the layer numbers them).
class CMetalTypes
{
  public:
    static ::MTLBlendOperation MTLBlendOperation(Vodir3D::BlendOp op);
    static Vodir3D::BlendOp K3DBlendOperation(::MTLBlendOperation op);
    static ::MTLBlendFactor MTLBlendFactor(Vodir3D::Blend blend);
    static Vodir3D::Blend K3DBlendFactor(::MTLBlendFactor factor);
    // The layer's red 1, green 2, blue 4, alpha 8 against Metal's red 8, green 4, blue 2, alpha 1.
    static ::MTLColorWriteMask MTLColorWriteMask(uint32_t writeEnable);
    static uint32_t K3DColorWriteMask(::MTLColorWriteMask mask);
    static ::MTLTextureType MTLTextureType(Vodir3D::ResourceType type);
    static ::MTLTessellationPartitionMode MTLTessPartitionMode(uint32_t partition);
    static ::MTLTessellationFactorStepFunction MTLTessFactorStepFunction(uint32_t stepFunction);
    static ::MTLWinding MTLTessWinding(uint32_t winding);
    static ::MTLTessellationControlPointIndexType MTLTessControlPointIndexType(Vodir3D::Index index);
    static ::MTLIndexType MTLIndexType(Vodir3D::Index index);
    static ::MTLViewport MTLViewport(const Vodir3D::Viewport& viewport);
    static ::MTLViewport MTLViewport(const NRectangleT<float>& rect);
    static ::MTLViewport MTLViewport(const Vodir3D::Rect& rect);
    // Sampler addressing, shared by sampler states and the samplers compiled into programs, so that both
    // sample alike. Mirror once mirrors repeatedly: the shading language's samplers have no mirror-then-clamp
    // mode; the two agree on coordinates from -1 to 1. Border is clamp to zero without border colours.
    static ::MTLSamplerAddressMode MTLSamplerAddressMode(Vodir3D::Address address, bool borderColors);
    // The shading language's name of an address mode that MTLSamplerAddressMode gives, as a constant sampler
    // spells it.
    static const char* MSLAddressName(::MTLSamplerAddressMode mode);
};
