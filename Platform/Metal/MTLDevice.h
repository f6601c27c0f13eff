#pragma once

// MTLDevice, the headless GPU. `MTLCreateSystemDefaultDevice()` returns the system device (+1): while one is alive
// every call returns it, otherwise a new one is made with the settings of MTLTestControls (feature sets, sample
// counts, ...). `newBufferWithLength:options:` is `newBufferWithLength(length, options)`, `supportsFeatureSet:` is
// `supportsFeatureSet(set)` and so on. Failures of the new... calls return null (and fill the error where the
// message has one); invalid arguments also leave a validation message on the device (MTLTestControls).

#include "Forward.h"
#include "MTLCommandBuffer.h"
#include "MTLCommandEncoder.h"
#include "MTLCommandQueue.h"
#include "MTLLibrary.h"
#include "MTLObject.h"
#include "MTLPipelineState.h"
#include "MTLStates.h"
#include "MTLTexture.h"
#include "MTLBuffer.h"
#include "MTLTypes.h"

#include <string>

class MTLDevice : public MTLHandle<MTLDevice, MetalStandIn::DeviceImpl>
{
  public:
    using MTLHandle::MTLHandle;

    std::string name() const;
    bool supportsFeatureSet(MTLFeatureSet featureSet) const;
    bool supportsTextureSampleCount(NSUInteger sampleCount) const;
    bool areRasterOrderGroupsSupported() const;
    NSUInteger minimumLinearTextureAlignmentForPixelFormat(MTLPixelFormat format) const;
    uint64_t recommendedMaxWorkingSetSize() const;
    bool areProgrammableSamplePositionsSupported() const;
    NSUInteger readWriteTextureSupport() const;
    NSUInteger maxBufferLength() const;
    NSUInteger maxThreadgroupMemoryLength() const;
    MTLSize maxThreadsPerThreadgroup() const;
    NSUInteger argumentBuffersSupport() const;
    NSUInteger maxArgumentBufferSamplerCount() const;

    MTLCommandQueue newCommandQueue() const;
    MTLCommandQueue newCommandQueueWithMaxCommandBufferCount(NSUInteger count) const;
    MTLBuffer newBufferWithLength(NSUInteger length, NSUInteger options) const;
    MTLBuffer newBufferWithBytes(const void* bytes, NSUInteger length, NSUInteger options) const;
    MTLTexture newTextureWithDescriptor(const MTLTextureDescriptor& descriptor) const;
    MTLSamplerState newSamplerStateWithDescriptor(const MTLSamplerDescriptor& descriptor) const;
    MTLDepthStencilState newDepthStencilStateWithDescriptor(const MTLDepthStencilDescriptor& descriptor) const;
    MTLRenderPipelineState newRenderPipelineStateWithDescriptor(const MTLRenderPipelineDescriptor& descriptor,
                                                                MTLError* error) const;
    // newComputePipelineStateWithDescriptor:options:reflection:error: (options and reflection are not used)
    MTLComputePipelineState newComputePipelineStateWithDescriptor(const MTLComputePipelineDescriptor& descriptor,
                                                                  NSUInteger options, void* reflection,
                                                                  MTLError* error) const;
    MTLFence newFence() const;
    MTLLibrary newDefaultLibrary() const;
    MTLLibrary newLibraryWithFile(const std::string& path, MTLError* error) const;
    MTLLibrary newLibraryWithSource(const std::string& source, const MTLCompileOptions& options,
                                    MTLError* error) const;
};

MTLDevice MTLCreateSystemDefaultDevice();

// The OS version the platform reports, encoded as 0x30000000 + (major << 16) + (minor << 8) + patch: an iOS
// version (12.1.0 unless the test controls set another).
uint32_t MTLSystemOSVersion();
