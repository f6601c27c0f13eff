/*
 * Accessors of the state handles. Each one reads from the implementation object behind the handle.
 * A handle with no implementation gets an empty device, a default descriptor or 0 instead. Compute
 * pipeline limits are fixed numbers here rather than device queries.
 */
#include "MTLInternal.h"

using namespace MetalStandIn;

MTLDevice MTLSamplerState::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLSamplerDescriptor MTLSamplerState::descriptor() const
{
    return mImpl ? mImpl->mDescriptor : MTLSamplerDescriptor();
}

MTLDevice MTLDepthStencilState::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLDepthStencilDescriptor MTLDepthStencilState::descriptor() const
{
    return mImpl ? mImpl->mDescriptor : MTLDepthStencilDescriptor();
}

MTLDevice MTLFence::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLDevice MTLRenderPipelineState::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLRenderPipelineDescriptor MTLRenderPipelineState::descriptor() const
{
    return mImpl ? mImpl->mDescriptor : MTLRenderPipelineDescriptor();
}

MTLDevice MTLComputePipelineState::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

NSUInteger MTLComputePipelineState::maxTotalThreadsPerThreadgroup() const
{
    if (!mImpl)
        return 0;
    // A requested limit of 0 means no request and gives 1024. Other requests are capped at 1024: a
    // request of 2048 gives 1024, one of 256 stays 256.
    NSUInteger requested = mImpl->mDescriptor.maxTotalThreadsPerThreadgroup;
    return requested ? std::min<NSUInteger>(requested, 1024) : 1024;
}

NSUInteger MTLComputePipelineState::threadExecutionWidth() const
{
    // Every live pipeline reports the same fixed width of 32.
    return mImpl ? 32 : 0;
}

MTLComputePipelineDescriptor MTLComputePipelineState::descriptor() const
{
    return mImpl ? mImpl->mDescriptor : MTLComputePipelineDescriptor();
}
