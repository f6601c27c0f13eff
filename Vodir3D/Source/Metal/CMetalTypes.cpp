/*
 * Converts between the 3D layer's enumerations and records and Metal's values, in both directions
 * for blend operations, blend factors and colour write masks. Enumerations whose numbers line up
 * are cast directly. Those that differ go through index tables, with a fallback for input outside
 * the table. The write mask reverses its bit order, and viewports are widened to doubles, with
 * depth fixed to 0 to 1 where the source has none.
 */
#include "Metal/CMetalTypes.h"

#include <iterator>

namespace
{
// Layer blend factor to Metal: the layer puts source-alpha-saturated after the four blend-constant factors.
constexpr ::MTLBlendFactor kBlendFactors[] = {
    MTLBlendFactorZero,
    MTLBlendFactorOne,
    MTLBlendFactorSourceColor,
    MTLBlendFactorOneMinusSourceColor,
    MTLBlendFactorSourceAlpha,
    MTLBlendFactorOneMinusSourceAlpha,
    MTLBlendFactorDestinationColor,
    MTLBlendFactorOneMinusDestinationColor,
    MTLBlendFactorDestinationAlpha,
    MTLBlendFactorOneMinusDestinationAlpha,
    MTLBlendFactorBlendColor,
    MTLBlendFactorOneMinusBlendColor,
    MTLBlendFactorBlendAlpha,
    MTLBlendFactorOneMinusBlendAlpha,
    MTLBlendFactorSourceAlphaSaturated,
    MTLBlendFactorSource1Color,
    MTLBlendFactorOneMinusSource1Color,
    MTLBlendFactorSource1Alpha,
    MTLBlendFactorOneMinusSource1Alpha,
};

// Indexed by the layer's resource type number; types with no Metal texture type of their own fall
// back to a 2D texture.
constexpr ::MTLTextureType kTextureTypes[] = {
    MTLTextureType2D,      // none
    MTLTextureType1D,      // 1D
    MTLTextureType1DArray, // 1D array
    MTLTextureType2D,      // 2D
    MTLTextureType2DArray, // 2D array
    MTLTextureType2DMultisample,
    MTLTextureType2DArray, // multisample array: made as a plain 2D array
    MTLTextureTypeCube,
    MTLTextureTypeCubeArray,
    MTLTextureType3D,
    MTLTextureTypeTextureBuffer,
    MTLTextureType2D, // buffer
};

// Mirrors the low four bits and drops any higher ones, so 0b0011 (layer red and green) becomes
// 0b1100 (Metal red and green). Applying it twice gives the input back, which is why both
// write-mask directions use it.
uint32_t ReverseFourBits(uint32_t bits)
{
    return ((bits & 1) << 3) | ((bits & 2) << 1) | ((bits & 4) >> 1) | ((bits & 8) >> 3);
}
} // namespace

::MTLBlendOperation CMetalTypes::MTLBlendOperation(Vodir3D::BlendOp op)
{
    // A plain cast: the layer's blend-operation numbers are taken as Metal's own, so the two
    // enumerations must keep the same numbering.
    return ::MTLBlendOperation(uint32_t(op));
}

Vodir3D::BlendOp CMetalTypes::K3DBlendOperation(::MTLBlendOperation op)
{
    return Vodir3D::BlendOp(uint32_t(op));
}

::MTLBlendFactor CMetalTypes::MTLBlendFactor(Vodir3D::Blend blend)
{
    const uint32_t index = uint32_t(blend);
    // A value past the end of the table becomes Zero rather than reading out of bounds.
    return index < std::size(kBlendFactors) ? kBlendFactors[index] : MTLBlendFactorZero;
}

Vodir3D::Blend CMetalTypes::K3DBlendFactor(::MTLBlendFactor factor)
{
    // Linear search returning the first matching index; a Metal factor absent from the table comes
    // back as Zero.
    for (uint32_t i = 0; i < std::size(kBlendFactors); ++i)
    {
        if (kBlendFactors[i] == factor)
            return Vodir3D::Blend(i);
    }
    return Vodir3D::Blend::Zero;
}

::MTLSamplerAddressMode CMetalTypes::MTLSamplerAddressMode(Vodir3D::Address address, bool borderColors)
{
    switch (address)
    {
        case Vodir3D::Address::Wrap:
            return MTLSamplerAddressModeRepeat;
        case Vodir3D::Address::Clamp:
            return MTLSamplerAddressModeClampToEdge;
        case Vodir3D::Address::Mirror:
        case Vodir3D::Address::MirrorOnce:
            return MTLSamplerAddressModeMirrorRepeat;
        case Vodir3D::Address::Border:
            return borderColors ? MTLSamplerAddressModeClampToBorderColor : MTLSamplerAddressModeClampToZero;
        default:
            // Unknown address values repeat, the same as Wrap.
            return MTLSamplerAddressModeRepeat;
    }
}

const char* CMetalTypes::MSLAddressName(::MTLSamplerAddressMode mode)
{
    switch (mode)
    {
        case MTLSamplerAddressModeClampToEdge:
            return "clamp_to_edge";
        case MTLSamplerAddressModeMirrorRepeat:
            return "mirrored_repeat";
        case MTLSamplerAddressModeClampToZero:
            return "clamp_to_zero";
        case MTLSamplerAddressModeClampToBorderColor:
            return "clamp_to_border";
        default:
            // Repeat, and any mode that MTLSamplerAddressMode never returns, are spelt as repeat.
            return "repeat";
    }
}

::MTLColorWriteMask CMetalTypes::MTLColorWriteMask(uint32_t writeEnable)
{
    return ::MTLColorWriteMask(ReverseFourBits(writeEnable));
}

uint32_t CMetalTypes::K3DColorWriteMask(::MTLColorWriteMask mask)
{
    return ReverseFourBits(uint32_t(mask));
}

::MTLTextureType CMetalTypes::MTLTextureType(Vodir3D::ResourceType type)
{
    const uint32_t index = uint32_t(type);
    return index < std::size(kTextureTypes) ? kTextureTypes[index] : MTLTextureType2D;
}

::MTLTessellationPartitionMode CMetalTypes::MTLTessPartitionMode(uint32_t partition)
{
    // Only the low two bits are kept, so the layer's 0 to 3 pass unchanged and 5 becomes 1.
    return ::MTLTessellationPartitionMode(partition & 3);
}

::MTLTessellationFactorStepFunction CMetalTypes::MTLTessFactorStepFunction(uint32_t stepFunction)
{
    return ::MTLTessellationFactorStepFunction(stepFunction & 3);
}

::MTLWinding CMetalTypes::MTLTessWinding(uint32_t winding)
{
    // Only 1 selects counterclockwise; 0 and every other value wind clockwise.
    return winding == 1 ? MTLWindingCounterClockwise : MTLWindingClockwise;
}

::MTLTessellationControlPointIndexType CMetalTypes::MTLTessControlPointIndexType(Vodir3D::Index index)
{
    switch (index)
    {
        case Vodir3D::Index::UInt16:
            return MTLTessellationControlPointIndexTypeUInt16;
        case Vodir3D::Index::UInt32:
            return MTLTessellationControlPointIndexTypeUInt32;
        default:
            // No index type, or an unrecognised one, reads control points in order without an
            // index buffer.
            return MTLTessellationControlPointIndexTypeNone;
    }
}

::MTLIndexType CMetalTypes::MTLIndexType(Vodir3D::Index index)
{
    // Metal's index type has no "none" value, so None is mapped to 16-bit like UInt16.
    return index == Vodir3D::Index::UInt32 ? MTLIndexTypeUInt32 : MTLIndexTypeUInt16;
}

::MTLViewport CMetalTypes::MTLViewport(const Vodir3D::Viewport& v)
{
    // Fields in MTLViewport order: origin x, origin y, width, height, near depth, far depth.
    return {double(v.x),      double(v.y),        double(v.width),
            double(v.height), double(v.minDepth), double(v.maxDepth)};
}

::MTLViewport CMetalTypes::MTLViewport(const NRectangleT<float>& rect)
{
    return {double(rect.origin.x),
            double(rect.origin.y),
            double(rect.size.width),
            double(rect.size.height),
            0.0,
            1.0};
}

::MTLViewport CMetalTypes::MTLViewport(const Vodir3D::Rect& rect)
{
    // Differences in 32 bits, as the edges are.
    const int32_t width = int32_t(uint32_t(rect.right) - uint32_t(rect.left));
    // With left 10 and right 4, the unsigned difference wraps to 0xFFFFFFFA and reads back as -6.
    // An inverted rectangle therefore gives a negative size rather than a huge one.
    const int32_t height = int32_t(uint32_t(rect.bottom) - uint32_t(rect.top));
    return {double(rect.left), double(rect.top), double(width), double(height), 0.0, 1.0};
}
