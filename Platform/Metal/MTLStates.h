/*
 * The handle classes take their construction and ownership from MTLHandle over an implementation
 * type. Their descriptor accessors return the kept descriptor by value, so editing the returned
 * copy never changes the state object. A default-constructed handle holds no implementation; its
 * accessors give an empty device and a default descriptor.
 */
#pragma once

// Immutable state objects made by the device from value descriptors: MTLSamplerState
// (`newSamplerStateWithDescriptor:`), MTLDepthStencilState (`newDepthStencilStateWithDescriptor:`) and MTLFence
// (`newFence`). Each keeps a copy of its descriptor for inspection.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

#include <cfloat>
#include <optional>
#include <string>

// With the defaults, sampling is nearest and unmipmapped, clamps to the edge on every axis and
// uses normalised coordinates. lodMaxClamp at FLT_MAX leaves the level of detail unclamped from
// above.
struct MTLSamplerDescriptor
{
    MTLSamplerMinMagFilter minFilter = MTLSamplerMinMagFilterNearest;
    MTLSamplerMinMagFilter magFilter = MTLSamplerMinMagFilterNearest;
    MTLSamplerMipFilter mipFilter = MTLSamplerMipFilterNotMipmapped;
    NSUInteger maxAnisotropy = 1;
    MTLSamplerAddressMode sAddressMode = MTLSamplerAddressModeClampToEdge;
    MTLSamplerAddressMode tAddressMode = MTLSamplerAddressModeClampToEdge;
    MTLSamplerAddressMode rAddressMode = MTLSamplerAddressModeClampToEdge;
    MTLSamplerBorderColor borderColor = MTLSamplerBorderColorTransparentBlack;
    bool normalizedCoordinates = true;
    float lodMinClamp = 0.0f;
    float lodMaxClamp = FLT_MAX;
    MTLCompareFunction compareFunction = MTLCompareFunctionNever;
    std::string label;
};

struct MTLStencilDescriptor
{
    MTLStencilOperation stencilFailureOperation = MTLStencilOperationKeep;
    MTLStencilOperation depthFailureOperation = MTLStencilOperationKeep;
    MTLStencilOperation depthStencilPassOperation = MTLStencilOperationKeep;
    MTLCompareFunction stencilCompareFunction = MTLCompareFunctionAlways;
    // All-ones masks read and write every stencil bit, so the masks change nothing until they are
    // narrowed.
    uint32_t readMask = 0xFFFFFFFF;
    uint32_t writeMask = 0xFFFFFFFF;
};

// A stencil face left empty (nil) means stencil testing off for that face.
struct MTLDepthStencilDescriptor
{
    // With the defaults, every depth test passes and nothing is written to depth.
    MTLCompareFunction depthCompareFunction = MTLCompareFunctionAlways;
    bool depthWriteEnabled = false;
    std::optional<MTLStencilDescriptor> frontFaceStencil;
    std::optional<MTLStencilDescriptor> backFaceStencil;
    std::string label;
};

// descriptor() returns the sampler's descriptor as it was when the device made it.
class MTLSamplerState : public MTLHandle<MTLSamplerState, MetalStandIn::SamplerStateImpl>
{
  public:
    using MTLHandle::MTLHandle;
    MTLDevice device() const;
    MTLSamplerDescriptor descriptor() const;
};

class MTLDepthStencilState : public MTLHandle<MTLDepthStencilState, MetalStandIn::DepthStencilStateImpl>
{
  public:
    using MTLHandle::MTLHandle;
    MTLDevice device() const;
    MTLDepthStencilDescriptor descriptor() const;
};

// A fence carries no descriptor; only its device can be read back.
class MTLFence : public MTLHandle<MTLFence, MetalStandIn::FenceImpl>
{
  public:
    using MTLHandle::MTLHandle;
    MTLDevice device() const;
};
