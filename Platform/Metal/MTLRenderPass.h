#pragma once

// MTLRenderPassDescriptor (a value; `[MTLRenderPassDescriptor renderPassDescriptor]` is
// `MTLRenderPassDescriptor::renderPassDescriptor()`). Attachments hold their textures strongly, as the platform's
// descriptor properties do. A Clear load action fills the attachment's level and slice (or depth plane, or the
// layers of a layered pass) with the clear value when the pass starts on the GPU; a MultisampleResolve store
// action averages the samples into the resolve texture when the pass ends.

#include "MTLBuffer.h"
#include "MTLTexture.h"

#include <array>

struct MTLRenderPassAttachmentDescriptor
{
    MTLStrong<MTLTexture> texture;
    NSUInteger level = 0;
    NSUInteger slice = 0;
    NSUInteger depthPlane = 0;
    MTLStrong<MTLTexture> resolveTexture;
    NSUInteger resolveLevel = 0;
    NSUInteger resolveSlice = 0;
    NSUInteger resolveDepthPlane = 0;
    MTLLoadAction loadAction = MTLLoadActionDontCare;
    MTLStoreAction storeAction = MTLStoreActionDontCare;
};

struct MTLRenderPassColorAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    MTLClearColor clearColor{0.0, 0.0, 0.0, 1.0};
};

struct MTLRenderPassDepthAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    double clearDepth = 1.0;
};

struct MTLRenderPassStencilAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    uint32_t clearStencil = 0;
};

struct MTLRenderPassDescriptor
{
    std::array<MTLRenderPassColorAttachmentDescriptor, 8> colorAttachments{};
    MTLRenderPassDepthAttachmentDescriptor depthAttachment;
    MTLRenderPassStencilAttachmentDescriptor stencilAttachment;
    MTLStrong<MTLBuffer> visibilityResultBuffer;
    NSUInteger renderTargetArrayLength = 0;
    NSUInteger renderTargetWidth = 0;
    NSUInteger renderTargetHeight = 0;
    NSUInteger defaultRasterSampleCount = 0;

    static MTLRenderPassDescriptor renderPassDescriptor() { return {}; }
};
