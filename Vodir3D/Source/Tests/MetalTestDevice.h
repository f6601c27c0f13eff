#pragma once

// A Metal device over the GPU stand-in for the backend's tests: the backend registered, the stand-in at its
// defaults (iOS 12.1, every feature set), and helpers to make Metal objects and read the command log.
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "MTLTestControls.h"
#include "Metal.h"
#include "Targets/iOS/Core/CiOSVodirGPU.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace MetalTestDevice
{
class Fixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MTLTestControls::Reset();
        Vodir3DRegisterMetalBackend();
    }
    void TearDown() override
    {
        MTLTestControls::ResumeGPU();
        device.reset();
        MTLTestControls::WaitUntilGPUIdle();
        Vodir3DSetMetalDeviceFactory(nullptr);
        CiOSVodirGPU::SetMetalDeviceQuery(nullptr);
        MTLTestControls::Reset();
    }

    // Small staging ring, no load spreading unless asked: commits happen where the test says.
    static Vodir3DConfig Config()
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Mtl::SharedStagingBufferSizePower>(16);
        config.SetOption<K3DConfig::Mtl::EnableCommandBufferBalancing>(false);
        return config;
    }
    static Vodir3DConfig ThreadedConfig()
    {
        Vodir3DConfig config = Config();
        config.SetOption<K3DConfig::Mtl::UseThreadedEncoding>(true);
        config.SetOption<K3DConfig::Mtl::NumEncoderThreads>(2);
        config.SetOption<K3DConfig::Mtl::ThreadedEncodingQueueSize>(1u << 16);
        return config;
    }

    CMetalDevice* Create(const Vodir3DConfig& config = Config())
    {
        // The GPU thread lets go of the last device's objects before a new system device is made.
        device.reset();
        MTLTestControls::WaitUntilGPUIdle();
        device = Vodir3DDevice::Create(Vodir3DTestDevice::MetalOnlyGPU(), nullptr, 0, 0, 0, 0, config);
        return dynamic_cast<CMetalDevice*>(device.get());
    }

    CMetalDevice& Metal() const { return static_cast<CMetalDevice&>(*device); }
    CMetalCommandQueue& Queue() const { return *Metal().GetCommandQueue(); }
    MTLDevice MTL() const { return Metal().GetMTLDevice(); }

    MTLStrong<MTLBuffer> NewBuffer(NSUInteger length) const
    {
        return MTLStrong<MTLBuffer>::Adopt(MTL().newBufferWithLength(length, MTLResourceStorageModeShared));
    }
    MTLStrong<MTLTexture> NewTexture(NSUInteger width, NSUInteger height) const
    {
        MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
            MTLPixelFormatRGBA8Unorm, width, height, false);
        d.usage = MTLTextureUsageShaderRead | MTLTextureUsageRenderTarget;
        return MTLStrong<MTLTexture>::Adopt(MTL().newTextureWithDescriptor(d));
    }
    std::vector<uint8_t> Texels(MTLTexture texture) const
    {
        std::vector<uint8_t> bytes(texture.width() * texture.height() * 4);
        texture.getBytes(bytes.data(), texture.width() * 4,
                         MTLRegionMake2D(0, 0, texture.width(), texture.height()), 0);
        return bytes;
    }
    std::vector<MTLCommandRecord> TakeLog() const { return MTLTestControls::TakeCommandLog(MTL()); }

    MTLAutoreleasePool pool;
    std::unique_ptr<Vodir3DDevice> device;
};
} // namespace MetalTestDevice
