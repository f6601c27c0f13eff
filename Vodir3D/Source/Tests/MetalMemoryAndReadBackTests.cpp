/*
 * Tests three parts of the Metal device on the draw fixture: its memory tallies for buffers and
 * textures, reading a texture back into a CImage, and opening the overlay pass. Each fixture
 * creates the device with DrawConfig and calls Run before the test body. The memory tests compare
 * GetCurrentAllocatedVRAM and the per-storage-mode tallies before and after each event, so they do
 * not depend on what the device already holds.
 */
#include "Images/CImage.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

namespace MetalMemoryTests
{
class MetalMemory : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Run();
    }

    // Reads one storage mode's byte counter from a tally; the counters are atomics, hence load.
    int64_t Bytes(const MetalMemoryTally& tally, MTLStorageMode mode) const { return tally.bytes[mode].load(); }
};

TEST_F(MetalMemory, AllocateVolatileAndFreeLeaveTheTalliesAsTheyWere)
{
    const uint64_t before = Metal().GetCurrentAllocatedVRAM();
    const MetalMemoryTallies& t = Metal().GetMemoryTallies();
    // The same event sequence is checked against the plain and the pooled pair of tallies.
    for (const bool pooled : {false, true})
    {
        MTLStrong<MTLBuffer> buffer =
            MTLStrong<MTLBuffer>::Adopt(MTL().newBufferWithLength(4096, MTLResourceStorageModePrivate));
        // Tallies count the allocated size, which may exceed the 4096 requested, so the
        // expectations use it.
        const int64_t size = int64_t(buffer->allocatedSize());
        const MetalMemoryTally& live = pooled ? t.pooledBufferMemory : t.bufferMemory;
        const MetalMemoryTally& idle = pooled ? t.volatilePooledBufferMemory : t.volatileBufferMemory;
        const int64_t liveBefore = Bytes(live, MTLStorageModePrivate);
        Metal().OnMTLBufferAllocated(buffer.get(), pooled);
        EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before + uint64_t(size));
        // Going volatile moves the bytes from the video memory total into the idle tally.
        Metal().OnMTLBufferVolatile(buffer.get(), pooled);
        EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before); // volatile memory is not counted
        EXPECT_EQ(Bytes(idle, MTLStorageModePrivate), size);
        Metal().OnMTLBufferFreed(buffer.get(), true, pooled);
        // After the free, the live tally, the idle bytes and the idle count are all back where
        // they started.
        EXPECT_EQ(Bytes(live, MTLStorageModePrivate), liveBefore);
        EXPECT_EQ(Bytes(idle, MTLStorageModePrivate), 0);
        EXPECT_EQ(idle.counts[MTLStorageModePrivate].load(), 0);
    }
    // Shared memory is tallied but is not video memory.
    MTLStrong<MTLBuffer> shared =
        MTLStrong<MTLBuffer>::Adopt(MTL().newBufferWithLength(4096, MTLResourceStorageModeShared));
    Metal().OnMTLBufferAllocated(shared.get(), false);
    EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before);
    Metal().OnMTLBufferFreed(shared.get(), false, false);
}

TEST_F(MetalMemory, TexturesCountWhileTheyLive)
{
    const uint64_t before = Metal().GetCurrentAllocatedVRAM();
    // Render targets are tallied separately, in their own private-storage counter.
    const int64_t targets = Bytes(Metal().GetMemoryTallies().renderTargetMemory, MTLStorageModePrivate);
    CMetalTexture* texture = MakeTexture(TargetDesc(64, 64));
    ASSERT_NE(texture->GetActiveTexture(), MTLTexture());
    const uint64_t size = texture->GetActiveTexture().allocatedSize();
    EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before + size);
    EXPECT_EQ(Bytes(Metal().GetMemoryTallies().renderTargetMemory, MTLStorageModePrivate), targets + int64_t(size));
    // Releasing the fixture's textures must take their bytes back off the total.
    textures.clear();
    EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before);
}
} // namespace MetalMemoryTests

namespace MetalImageOfContextTests
{
class MetalImageOfContext : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Run();
    }

    // Builds a 4 × 2 texture without mipmaps that can be sampled and rendered to, in the storage
    // mode given.
    MTLStrong<MTLTexture> Texture(MTLPixelFormat format, MTLStorageMode mode) const
    {
        MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, 4, 2, false);
        d.usage = MTLTextureUsageShaderRead | MTLTextureUsageRenderTarget;
        d.setStorageMode(mode);
        return MTLStrong<MTLTexture>::Adopt(MTL().newTextureWithDescriptor(d));
    }
};

// Byte i of each pixel row holds B 0x10, G 0x20, R 0x30 + i and A 0x40, with alpha read back as
// FF. So pixel (0, 0) is 0xFF302010, and pixel (3, 1), at byte (1 × 4 + 3) × 4 = 28, has R 0x30 +
// 28 = 0x4C. The rect passed in still yields the whole 4 × 2 texture.
TEST_F(MetalImageOfContext, ReadsTheWholeTextureInEveryStorageMode)
{
    MTLStrong<MTLTexture> shared = Texture(MTLPixelFormatBGRA8Unorm, MTLStorageModeShared);
    std::vector<uint8_t> bytes(4 * 2 * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        bytes[i] = 0x10; // B
        bytes[i + 1] = 0x20;
        bytes[i + 2] = uint8_t(0x30 + i);
        bytes[i + 3] = 0x40; // alpha: read as opaque
    }
    // Rows are 16 bytes: 4 pixels of 4 bytes.
    shared->replaceRegion(MTLRegionMake2D(0, 0, 4, 2), 0, bytes.data(), 16);
    MTLStrong<MTLTexture> gpuOnly = Texture(MTLPixelFormatBGRA8Unorm, MTLStorageModePrivate);
    // The private copy can only be filled by a GPU blit; readback must then reach it as well.
    Queue().GetBlitEncoder()->CopyFromTextureToTexture(shared.get(), 0, 0, MTLOrigin{}, MTLSize{4, 2, 1},
                                                       gpuOnly.get(), 0, 0, MTLOrigin{});
    for (MTLTexture texture : {shared.get(), gpuOnly.get()})
    {
        CImage image;
        ASSERT_TRUE(Metal().GetImageOfContextInternal(texture, NRectangleT<float>(1, 1, 1, 1), image));
        EXPECT_EQ(image.GetWidth(), 4u);
        EXPECT_EQ(image.GetHeight(), 2u);
        EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 0), 0xFF302010u);
        EXPECT_EQ(image.GetImageBuffer().GetPixel(3, 1), 0xFF4C2010u);
    }
    // Outside the BGRA8 family: nothing read, the image untouched.
    CImage image;
    // RGBA8 is refused, and the image is left invalid rather than partly written.
    EXPECT_FALSE(Metal().GetImageOfContextInternal(Texture(MTLPixelFormatRGBA8Unorm, MTLStorageModeShared).get(),
                                                   NRectangleT<float>(), image));
    EXPECT_FALSE(image.IsValid());
    // Without a back buffer there is no context image.
    EXPECT_FALSE(device->GetImageOfContext(NRectangleT<float>(0, 0, 4, 2), image));
}
} // namespace MetalImageOfContextTests

namespace MetalOverlayPassTests
{
class MetalOverlayPass : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Run();
    }
};

// Without a back buffer the overlay pass stays closed. With a bound depth target and a
// single-sampled drawable, the pass keeps the drawable's contents and shares the frame's depth. A
// 4-sample drawable still opens the pass, but with no depth attachment and a DontCare load.
TEST_F(MetalOverlayPass, SharesTheFrameDepthOnlyWhenTheSampleCountsAgree)
{
    EXPECT_FALSE(Metal().IsOverlayPassOpen());
    device->PrepareForOverlayDraw(); // no back buffer: stays closed
    EXPECT_FALSE(Metal().IsOverlayPassOpen());

    CMetalTexture* colour = MakeTexture(TargetDesc(8, 8));
    Vodir3DTextureDesc depthDesc = TargetDesc(8, 8, Vodir3D::Format::D32_FLOAT);
    depthDesc.binding = Vodir3D::kBindDepthStencil;
    CMetalTexture* depth = MakeTexture(depthDesc);
    Vodir3DResourceViewDesc depthView = TargetViewDesc(Vodir3D::Format::D32_FLOAT);
    depthView.binding = Vodir3D::kBindDepthStencil;
    views.push_back(depth->CreateResourceView(depthView));
    // Binding colour and depth puts a depth texture in the frame's pass, which the overlay can
    // then share.
    Bind(MakeView(*colour, Vodir3D::Format::R8G8B8A8_UNORM), views.back().get());
    ASSERT_TRUE(Metal().GetRenderPassDescriptor().depthAttachment.texture);

    CMetalTexture* drawable = MakeTexture(TargetDesc(8, 8, Vodir3D::Format::B8G8R8A8_UNORM));
    Metal().PrepareForOverlayDrawToTexture(drawable->GetActiveTexture(), Vodir3D::Format::B8G8R8A8_UNORM);
    EXPECT_TRUE(Metal().IsOverlayPassOpen());
    const MTLRenderPassDescriptor& pass = Metal().GetOverlayPassDescriptor();
    EXPECT_TRUE(pass.colorAttachments[0].texture.get() == drawable->GetActiveTexture());
    EXPECT_EQ(pass.colorAttachments[0].loadAction, MTLLoadActionLoad);
    EXPECT_TRUE(pass.depthAttachment.texture.get() == depth->GetActiveTexture());

    // A multisampled drawable cannot share the single-sampled depth buffer.
    MTLTextureDescriptor msDesc =
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatBGRA8Unorm, 8, 8, false);
    msDesc.textureType = MTLTextureType2DMultisample;
    msDesc.sampleCount = 4;
    msDesc.usage = MTLTextureUsageRenderTarget;
    msDesc.setStorageMode(MTLStorageModePrivate);
    MTLStrong<MTLTexture> multisampled = MTLStrong<MTLTexture>::Adopt(MTL().newTextureWithDescriptor(msDesc));
    ASSERT_EQ(multisampled->sampleCount(), 4u);
    Metal().PrepareForOverlayDrawToTexture(multisampled.get(), Vodir3D::Format::B8G8R8A8_UNORM);
    EXPECT_TRUE(Metal().IsOverlayPassOpen());
    // `pass` is a reference, so it reflects the descriptor rebuilt by the second call.
    EXPECT_FALSE(pass.depthAttachment.texture);
    EXPECT_EQ(pass.depthAttachment.loadAction, MTLLoadActionDontCare);
}
} // namespace MetalOverlayPassTests
