/*
 * Turns the engine's immutable state descriptions into Metal form. Rasterizer and blend states
 * keep only their descriptions: rasterizer values are pushed onto a render encoder on demand, and
 * blend defaults are read from a default Metal colour attachment. Depth-stencil and sampler states
 * build their Metal objects once in the constructor, each inside an autorelease pool, and own them
 * through MTLStrong. A depth-stencil state with stencil enabled also builds a stencil-off twin.
 */
#include "Metal/CMetalStates.h"

#include "Metal/CMetalDevice.h"
#include "Metal/CMetalTypes.h"
#include "Metal/IMetalCommandEncoder.h"
#include "MTLDevice.h"
#include "MTLPipelineState.h"

namespace
{
// Capability bits (the device's capability set) read here.
constexpr unsigned kCapBorderColor = 0;

// Every filter other than Linear samples nearest.
MTLSamplerMinMagFilter MinMagFilter(Vodir3D::Filter filter)
{
    return filter == Vodir3D::Filter::Linear ? MTLSamplerMinMagFilterLinear : MTLSamplerMinMagFilterNearest;
}

// Point and Linear pick the mip filter; any other filter turns mipmapping off.
MTLSamplerMipFilter MipFilter(Vodir3D::Filter filter)
{
    switch (filter)
    {
    case Vodir3D::Filter::Point:
        return MTLSamplerMipFilterNearest;
    case Vodir3D::Filter::Linear:
        return MTLSamplerMipFilterLinear;
    default:
        return MTLSamplerMipFilterNotMipmapped;
    }
}

// Operations and compare functions are cast numerically, so the Vodir3D enum values are used as
// Metal values as they stand.
MTLStencilDescriptor StencilFace(const Vodir3DStencilFaceDesc& face)
{
    MTLStencilDescriptor stencil;
    stencil.stencilFailureOperation = MTLStencilOperation(face.stencilFailOp);
    stencil.depthStencilPassOperation = MTLStencilOperation(face.depthStencilPassOp);
    stencil.depthFailureOperation = MTLStencilOperation(face.depthFailOp);
    stencil.stencilCompareFunction = MTLCompareFunction(face.stencilCompare);
    stencil.readMask = face.readMask;
    stencil.writeMask = face.writeMask;
    return stencil;
}
} // namespace

CMetalRasterizerState::CMetalRasterizerState(CMetalDevice& device, const Vodir3DRasterizerDesc& desc)
    : Vodir3DRasterizerState(device, desc)
{
}

void CMetalRasterizerState::ApplyToEncoder(IMetalRenderCommandEncoder& encoder) const
{
    const Vodir3DRasterizerDesc& desc = GetDesc();
    // Front faces are counter-clockwise when frontCounterClockwise is set and clockwise otherwise;
    // only Wireframe draws lines.
    encoder.SetFrontFacingWinding(desc.frontCounterClockwise ? MTLWindingCounterClockwise : MTLWindingClockwise);
    encoder.SetTriangleFillMode(desc.fillMode == Vodir3D::FillMode::Wireframe ? MTLTriangleFillModeLines
                                                                                : MTLTriangleFillModeFill);
    // Cull mode is cast numerically; depth bias, slope scale and clamp are passed unchanged.
    encoder.SetCullMode(MTLCullMode(desc.cullMode));
    encoder.SetDepthBias(desc.depthBias, desc.slopeScaledDepthBias, desc.depthBiasClamp);
}

CMetalDepthStencilState::CMetalDepthStencilState(CMetalDevice& device, const Vodir3DDepthStencilDesc& desc)
    : Vodir3DDepthStencilState(device, desc)
{
    // The pool drains the temporary objects made while the Metal state is built.
    MTLAutoreleasePool pool;
    MTLDepthStencilDescriptor descriptor;
    // With depth disabled the compare function keeps the descriptor's default, while depth writes
    // still follow depthWriteEnable.
    if (desc.depthEnable)
        descriptor.depthCompareFunction = MTLCompareFunction(desc.depthCompare);
    descriptor.depthWriteEnabled = desc.depthWriteEnable != 0;
    // With stencil disabled both faces keep the default stencil descriptors.
    if (desc.stencilEnable)
    {
        descriptor.frontFaceStencil = StencilFace(desc.frontFace);
        descriptor.backFaceStencil = StencilFace(desc.backFace);
    }
    MTLDevice mtl = device.GetMTLDevice();
    mState = MTLStrong<MTLDepthStencilState>::Adopt(mtl.newDepthStencilStateWithDescriptor(descriptor));
    // The stencil-off twin keeps the depth settings and replaces both faces with default
    // operations and 0xFF masks; without stencil it is never built and stays null.
    if (desc.stencilEnable)
    {
        MTLStencilDescriptor off;
        off.readMask = 0xFF;
        off.writeMask = 0xFF;
        descriptor.frontFaceStencil = off;
        descriptor.backFaceStencil = off;
        mStateNoStencil = MTLStrong<MTLDepthStencilState>::Adopt(mtl.newDepthStencilStateWithDescriptor(descriptor));
    }
}

CMetalBlendState::CMetalBlendState(CMetalDevice& device, const Vodir3DBlendDesc& desc)
    : Vodir3DBlendState(device, desc), mDevice(device)
{
}

const Vodir3DBlendDesc& CMetalBlendState::GetDefaultBlendStateDesc()
{
    // Built once on first call; C++ static initialisation is thread-safe, so concurrent first
    // calls still build it only once.
    static const Vodir3DBlendDesc defaults = [] {
        const MTLRenderPipelineColorAttachmentDescriptor attachment;
        Vodir3DBlendDesc desc;
        // Every render target gets the same values, converted from Metal's default attachment back
        // into Vodir3D enums.
        for (Vodir3DRenderTargetBlendDesc& target : desc.renderTargets)
        {
            target.blendEnable = attachment.blendingEnabled;
            target.sourceColor = CMetalTypes::K3DBlendFactor(attachment.sourceRGBBlendFactor);
            target.destinationColor = CMetalTypes::K3DBlendFactor(attachment.destinationRGBBlendFactor);
            target.colorOp = CMetalTypes::K3DBlendOperation(attachment.rgbBlendOperation);
            target.sourceAlpha = CMetalTypes::K3DBlendFactor(attachment.sourceAlphaBlendFactor);
            target.destinationAlpha = CMetalTypes::K3DBlendFactor(attachment.destinationAlphaBlendFactor);
            target.alphaOp = CMetalTypes::K3DBlendOperation(attachment.alphaBlendOperation);
            target.writeMask = CMetalTypes::K3DColorWriteMask(MTLColorWriteMask(attachment.writeMask));
        }
        return desc;
    }();
    return defaults;
}

CMetalSamplerState::CMetalSamplerState(CMetalDevice& device, const Vodir3DSamplerDesc& desc)
    : Vodir3DSamplerState(device, desc), mDevice(device)
{
    MTLAutoreleasePool pool;
    // Border-colour support changes how the address modes below are mapped.
    const bool borderColors = device.GetCapBits().test(kCapBorderColor);
    MTLSamplerDescriptor descriptor;
    descriptor.minFilter = MinMagFilter(desc.minFilter);
    descriptor.magFilter = MinMagFilter(desc.magFilter);
    descriptor.mipFilter = MipFilter(desc.mipFilter);
    descriptor.sAddressMode = CMetalTypes::MTLSamplerAddressMode(desc.addressU, borderColors);
    descriptor.tAddressMode = CMetalTypes::MTLSamplerAddressMode(desc.addressV, borderColors);
    descriptor.rAddressMode = CMetalTypes::MTLSamplerAddressMode(desc.addressW, borderColors);
    // LOD clamps are passed as given.
    descriptor.lodMinClamp = desc.minLOD;
    descriptor.lodMaxClamp = desc.maxLOD;
    // The compare function is set only when the device supports compare samplers; otherwise the
    // descriptor keeps its default.
    if (device.HasMetalFeature(CMetalDevice::kFeatureCompareSamplers))
        descriptor.compareFunction = MTLCompareFunction(desc.compareFunction);
    // Anisotropy is truncated, so 4.7 gives 4, and 0 or less gives 0.
    descriptor.maxAnisotropy = desc.maxAnisotropy > 0.0f ? NSUInteger(desc.maxAnisotropy) : 0;
    mState = MTLStrong<MTLSamplerState>::Adopt(device.GetMTLDevice().newSamplerStateWithDescriptor(descriptor));
}
