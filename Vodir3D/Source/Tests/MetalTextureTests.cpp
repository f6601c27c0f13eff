/*
 * Exercises CMetalTexture through a test device fixture. Each test creates the device with Create,
 * sometimes from a changed Config or device settings, then builds textures through Make. It
 * controls GPU timing with the MTLTestControls pause, resume and idle calls. InFlight records an
 * access and commits it, so while the GPU is paused the texture stays busy. The tests then check
 * mapping, uploads, discard instances, views and release, both while busy and after the GPU
 * finishes. ReadMap is the common read-back path.
 */
#include "Metal/CMetalTexture.h"
#include "MetalTestDevice.h"

#include <cstring>

namespace MetalTextureTests
{
class MetalTextureTest : public MetalTestDevice::Fixture
{
  protected:
    // Builds a single-sample, single-mip, single-layer RGBA8 descriptor with depth 1. Callers then
    // override arraySize, sampleCount, mipCount or format for the case under test.
    static Vodir3DTextureDesc Desc(uint32_t width, uint32_t height, uint32_t binding, uint32_t storageFlags,
                                   Vodir3D::ResourceType type = Vodir3D::ResourceType::Texture2D)
    {
        Vodir3DTextureDesc desc;
        desc.type = type;
        desc.binding = binding;
        desc.usage = 1;
        desc.storageFlags = storageFlags;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.sampleCount = 1;
        desc.mipCount = 1;
        desc.arraySize = 1;
        desc.SetFormat(Vodir3D::Format::R8G8B8A8_UNORM);
        return desc;
    }
    // A failed creation comes back as a null pointer, which the limit checks compare against.
    // defer is passed straight through as CreateTexture's third argument.
    std::unique_ptr<CMetalTexture> Make(const Vodir3DTextureDesc& desc,
                                        const std::vector<Vodir3DSubresourceDataDesc>& data = {}, bool defer = false)
    {
        std::unique_ptr<Vodir3DTexture> texture = Metal().CreateTexture(desc, data, defer, "test");
        // release moves ownership from the base-class pointer to the derived one, so exactly one
        // unique_ptr deletes the texture.
        return std::unique_ptr<CMetalTexture>(static_cast<CMetalTexture*>(texture.release()));
    }
    // Records one access on the queue, finalizes pending accesses and commits the open command
    // buffer. Called after PauseGPU, this leaves the texture in use by a submitted command buffer
    // that cannot complete.
    void InFlight(CMetalTexture& texture, uint32_t access)
    {
        Queue().AddTextureAccess(texture, access, 0);
        Queue().FinalizeDeviceAccesses();
        Queue().CommitOpenCommandBuffer(false, false, true);
    }
    // Maps sub-resource 0 with zero origin and size vectors and copies slicePitch bytes, which is
    // 64 for a 4x4 RGBA8 texture. An empty result means the map returned null. The unmap still
    // runs in that case.
    std::vector<uint8_t> ReadMap(CMetalTexture& texture, uint32_t flags = MetalMap::kRead)
    {
        unsigned rowPitch = 0, slicePitch = 0;
        const auto* bytes = static_cast<const uint8_t*>(texture.MapBase(
            0, flags, CVodirVector3<unsigned>(), CVodirVector3<unsigned>(), rowPitch, slicePitch));
        std::vector<uint8_t> out;
        if (bytes != nullptr)
            out.assign(bytes, bytes + slicePitch);
        texture.UnmapBase(0);
        return out;
    }
};

TEST_F(MetalTextureTest, DescriptorsAndLimits)
{
    MTLDeviceSettings settings = MTLTestControls::GetDeviceSettings();
    settings.featureSets &= ~(1u << 11); // no multisample arrays
    MTLTestControls::SetDeviceSettings(settings);
    ASSERT_NE(Create(), nullptr);
    // Twelve cube faces make two cubes, because Metal's arrayLength counts cubes rather than faces
    // (12 / 6 = 2).
    Vodir3DTextureDesc cube = Desc(4, 4, Vodir3D::kBindShaderResource, 0, Vodir3D::ResourceType::TextureCubeArray);
    cube.arraySize = 12;
    std::unique_ptr<CMetalTexture> cubes = Make(cube);
    ASSERT_NE(cubes, nullptr);
    EXPECT_EQ(cubes->GetActiveTexture().arrayLength(), 2u);

    Vodir3DTextureDesc msaa = Desc(4, 4, Vodir3D::kBindRenderTarget, 0, Vodir3D::ResourceType::Texture2DMSArray);
    msaa.sampleCount = 4;
    msaa.arraySize = 2;
    // With multisample arrays switched off in the device settings, a 4-sample multisample-array
    // request is expected to come out with a sample count of 1.
    EXPECT_EQ(Make(msaa)->GetMTLTextureDescriptor().sampleCount, 1u);

    // Storage: CPU write only is shared and write-combined; a depth-stencil texture is private.
    std::unique_ptr<CMetalTexture> upload = Make(Desc(4, 4, Vodir3D::kBindShaderResource, Vodir3D::kStorageCPUWrite));
    EXPECT_EQ(upload->GetActiveTexture().storageMode(), MTLStorageModeShared);
    EXPECT_EQ(upload->GetActiveTexture().cpuCacheMode(), MTLCPUCacheModeWriteCombined);
    Vodir3DTextureDesc depth = Desc(4, 4, Vodir3D::kBindDepthStencil, Vodir3D::kStorageCPURead);
    depth.SetFormat(Vodir3D::Format::D24_UNORM_S8_UINT);
    // The texture asks for CPU read but is still expected to get private storage, because it is a
    // depth-stencil texture.
    EXPECT_EQ(Make(depth)->GetStorageMode(), MTLStorageModePrivate);

    // Beyond the device's limits: refused before anything is made.
    const int64_t textures = MTLTestControls::GetLiveTextureCount();
    // 16385 is one above the 16384 size accepted further down, first in both dimensions and then
    // in width alone.
    EXPECT_EQ(Make(Desc(16385, 16385, Vodir3D::kBindShaderResource, 0)), nullptr);
    EXPECT_EQ(Make(Desc(16385, 1, Vodir3D::kBindShaderResource, 0)), nullptr);
    Vodir3DTextureDesc array = Desc(4, 4, Vodir3D::kBindShaderResource, 0, Vodir3D::ResourceType::Texture2DArray);
    array.arraySize = 2049;
    EXPECT_EQ(Make(array), nullptr);
    EXPECT_EQ(MTLTestControls::GetLiveTextureCount(), textures);
    // The largest size is accepted when passed with defer set to true.
    EXPECT_NE(Make(Desc(16384, 16384, Vodir3D::kBindShaderResource, 0), {}, true), nullptr);
}

TEST_F(MetalTextureTest, UploadsMapsAndReadBack)
{
    ASSERT_NE(Create(), nullptr);
    // A 4x4 RGBA8 texture is 64 bytes, and each byte holds its own index.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i);
    const uint32_t cpu = Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite;
    std::unique_ptr<CMetalTexture> texture =
        Make(Desc(4, 4, Vodir3D::kBindShaderResource, cpu), {{texels.data(), 16, 64}});
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadMap(*texture), texels);

    // Busy: the upload goes through the staging ring and a GPU copy (the ring emptied first: the device's
    // own upload at creation filled this small one).
    ASSERT_TRUE(Queue().Flush(true, false, false));
    MTLTestControls::PauseGPU();
    InFlight(*texture, Vodir3D::kAccessRead);
    const uint8_t row[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    // The update writes row 2 (origin y = 2, size 4x1x1) with a pitch of 16. It starts at byte 2 *
    // 16 = 32, which the memcpy into expected mirrors.
    texture->UpdateSubresource(row, 16, 16, CVodirVector3<unsigned>(0, 2, 0), CVodirVector3<unsigned>(4, 1, 1), 0,
                               0);
    // While the GPU is paused, a kDoNotWait read of the busy texture yields nothing.
    EXPECT_EQ(ReadMap(*texture, MetalMap::kRead | MetalMap::kDoNotWait), std::vector<uint8_t>());
    MTLTestControls::ResumeGPU();
    std::vector<uint8_t> expected = texels;
    std::memcpy(expected.data() + 32, row, 16);
    // Once the GPU resumes, a waiting read sees the updated row.
    EXPECT_EQ(ReadMap(*texture), expected);

    // A write map followed by unmap uploads the region; a read-only map changes nothing.
    unsigned rowPitch = 0, slicePitch = 0;
    // The origin (1,1) with size 1x1 selects one texel: row 1 * 16 + column 1 * 4 = byte 20, the
    // same offset that expected is patched at below. The reported row pitch of 4 covers only the
    // one-texel-wide region, not the texture's 16.
    auto* mapped = static_cast<uint8_t*>(texture->MapBase(0, MetalMap::kWrite, CVodirVector3<unsigned>(1, 1, 0),
                                                          CVodirVector3<unsigned>(1, 1, 1), rowPitch, slicePitch));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(rowPitch, 4u);
    std::memset(mapped, 0xEE, 4);
    texture->UnmapBase(0);
    std::memset(expected.data() + 16 + 4, 0xEE, 4);
    std::vector<uint8_t> readBack(64);
    // Reads straight from the Metal texture, bypassing MapBase, to show the unmap reached the
    // texture itself.
    texture->GetActiveTexture().getBytes(readBack.data(), 16, MTLRegionMake2D(0, 0, 4, 4), 0);
    EXPECT_EQ(readBack, expected);

    // Asynchronous read of a texture whose writes have completed: done on return.
    auto read = std::make_shared<Vodir3DAsyncReadData>();
    texture->BeginAsyncRead(read);
    Vodir3DAsyncReadData::MapInfo info;
    ASSERT_TRUE(read->GetAsyncReadData(0, info));
    // The async read reports the full-row pitch of 16.
    EXPECT_EQ(info.rowPitch, 16u);
    EXPECT_EQ(std::memcmp(info.data, expected.data(), 64), 0);
}

TEST_F(MetalTextureTest, DoNotWaitMapOfATextureTheGPUWrites)
{
    ASSERT_NE(Create(), nullptr);
    std::unique_ptr<CMetalTexture> texture = Make(Desc(4, 4, Vodir3D::kBindShaderResource, Vodir3D::kStorageCPURead));
    MTLTestControls::PauseGPU();
    InFlight(*texture, Vodir3D::kAccessWrite);
    // The pitches start at 1 so the check can see the failed map set them to zero.
    unsigned rowPitch = 1, slicePitch = 1;
    EXPECT_EQ(texture->MapBase(0, MetalMap::kRead | MetalMap::kDoNotWait, CVodirVector3<unsigned>(),
                               CVodirVector3<unsigned>(), rowPitch, slicePitch),
              nullptr);
    EXPECT_EQ(rowPitch, 0u);
    EXPECT_EQ(slicePitch, 0u);
    MTLTestControls::ResumeGPU();
}

TEST_F(MetalTextureTest, DiscardMapsOfABusyTextureGrowTheRing)
{
    Vodir3DConfig config = Config();
    config.SetOption<K3DConfig::Core::MaxTextureFutureInstanceSize>(15 * 64); // 15 instances of 4 x 4 x 4 bytes
    ASSERT_NE(Create(config), nullptr);
    std::unique_ptr<CMetalTexture> texture =
        Make(Desc(4, 4, Vodir3D::kBindShaderResource, Vodir3D::kStorageCPUWrite));
    // The instance limit is derived from the config: 15 * 64 bytes / 64 bytes per instance = 15
    // instances.
    EXPECT_EQ(texture->GetMaxInstanceCount(), 15u);
    MTLTestControls::PauseGPU();
    // Only changes in the instance count are recorded, giving the growth steps across the loop.
    std::vector<unsigned> counts{texture->GetInstanceCount()};
    const uint32_t discard = MetalMap::kDiscard | MetalMap::kWrite | MetalMap::kDoNotWait;
    // Thirty passes are twice the limit, so the loop reaches the point where every instance is
    // busy and the map fails.
    for (int i = 0; i < 30; ++i)
    {
        // Each pass makes the currently active instance busy before the next discard map.
        InFlight(*texture, Vodir3D::kAccessRead);
        MTLTexture drawn = texture->GetActiveTexture();
        unsigned rowPitch = 0, slicePitch = 0;
        void* mapped = texture->MapBase(0, discard, CVodirVector3<unsigned>(), CVodirVector3<unsigned>(), rowPitch,
                                        slicePitch);
        if (mapped == nullptr)
            break; // every instance in flight and the ring full
        // A successful discard map switches the texture to a different active instance.
        EXPECT_NE(texture->GetActiveTexture(), drawn);
        texture->UnmapBase(0);
        if (texture->GetInstanceCount() != counts.back())
            counts.push_back(texture->GetInstanceCount());
    }
    // The count grows by one up to 11, then in steps of two up to the limit of 15.
    EXPECT_EQ(counts, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15}));
    EXPECT_EQ(texture->GetInstanceCount(), 15u);
    MTLTestControls::ResumeGPU();
    MTLTestControls::WaitUntilGPUIdle();
    // After the GPU is idle, the reset returns the texture to a single instance.
    texture->ResetDiscardInstances();
    EXPECT_EQ(texture->GetInstanceCount(), 1u);
    texture.reset();

    Vodir3DConfig small = Config();
    small.SetOption<K3DConfig::Core::MaxTextureFutureInstanceSize>(4 * 64 - 1);
    ASSERT_NE(Create(small), nullptr);
    // A limit of 4 * 64 - 1 = 255 bytes holds only 3 whole 64-byte instances.
    EXPECT_EQ(Make(Desc(4, 4, Vodir3D::kBindShaderResource, Vodir3D::kStorageCPUWrite))->GetMaxInstanceCount(), 3u);
}

TEST_F(MetalTextureTest, BufferBackedTexturesLiveInTheirBuffer)
{
    ASSERT_NE(Create(), nullptr);
    std::vector<uint8_t> texels(2 * 2 * 4, 0x42);
    // With no binding and staging storage, the texture lives only in a staging buffer.
    Vodir3DTextureDesc desc = Desc(2, 2, 0, Vodir3D::kStorageStaging | Vodir3D::kStorageCPURead);
    desc.mipCount = 2;
    // Mip 0 is 2x2 (pitch 8, slice 16) and mip 1 is 1x1 (pitch 4, slice 4); both are filled from
    // the same 0x42 bytes.
    std::unique_ptr<CMetalTexture> texture = Make(desc, {{texels.data(), 8, 16}, {texels.data(), 4, 4}});
    ASSERT_NE(texture, nullptr);
    // No Metal texture object is created for this texture.
    EXPECT_FALSE(texture->GetActiveTexture());
    // Mip 1 starts after mip 0's 2 * 2 * 4 = 16 bytes, so one instance is 16 + 4 = 20 bytes.
    EXPECT_EQ(texture->GetSubresourceOffset(1), 16u);
    EXPECT_EQ(texture->GetStagingInstanceSize(), 20u);
    const auto* bytes = static_cast<const uint8_t*>(texture->GetStagingBuffer().contents());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 20), std::vector<uint8_t>(20, 0x42));

    // A map with an origin points into the sub-resource; discarding while busy grows the buffer.
    unsigned rowPitch = 0, slicePitch = 0;
    auto* at = static_cast<uint8_t*>(texture->MapBase(0, MetalMap::kWrite, CVodirVector3<unsigned>(1, 1, 0),
                                                      CVodirVector3<unsigned>(1, 1, 1), rowPitch, slicePitch));
    // The origin (1,1) in mip 0 is row 1 * pitch 8 + column 1 * 4 bytes = byte 12 of the buffer.
    EXPECT_EQ(at, static_cast<uint8_t*>(texture->GetStagingBuffer().contents()) + 12);
    MTLTestControls::PauseGPU();
    InFlight(*texture, Vodir3D::kAccessRead);
    EXPECT_NE(texture->MapBase(0, MetalMap::kDiscard | MetalMap::kWrite | MetalMap::kDoNotWait,
                               CVodirVector3<unsigned>(), CVodirVector3<unsigned>(), rowPitch, slicePitch),
              nullptr);
    // A discard map while the buffer is in flight adds a second instance instead of failing.
    EXPECT_EQ(texture->GetInstanceCount(), 2u);
    MTLTestControls::ResumeGPU();
}

TEST_F(MetalTextureTest, RenderTargetsStartZeroAndReleaseAfterTheirCommandBuffer)
{
    Vodir3DConfig config = Config();
    config.SetOption<K3DConfig::Mtl::PurgeTexturesBeforeRelease>(true);
    ASSERT_NE(Create(config), nullptr);
    const int64_t before = MTLTestControls::GetLiveTextureCount();
    std::unique_ptr<CMetalTexture> target =
        Make(Desc(4, 4, Vodir3D::kBindRenderTarget | Vodir3D::kBindShaderResource, Vodir3D::kStorageCPURead));
    ASSERT_TRUE(Queue().Flush(true, false, false));
    // A new render target reads back as 64 zero bytes.
    EXPECT_EQ(ReadMap(*target), std::vector<uint8_t>(64, 0));
    EXPECT_NE(target->lastWrite.commandBufferId, 0u); // the zero clear is a GPU write

    // A view of the whole texture is the texture itself; a view in another format is a Metal view.
    Vodir3DResourceViewDesc whole;
    whole.count = 1;
    whole.mipCount = 1;
    whole.binding = Vodir3D::kBindShaderResource;
    whole.type = Vodir3D::ResourceType::Texture2D;
    whole.SetFormat(Vodir3D::Format::R8G8B8A8_UNORM);
    std::unique_ptr<Vodir3DResourceView> view = target->CreateResourceView(whole);
    // A view matching the texture's format, type and full range returns the same MTLTexture.
    EXPECT_EQ(static_cast<CMetalResourceView&>(*view).GetMTLTexture(), target->GetActiveTexture());
    Vodir3DResourceViewDesc srgb = whole;
    srgb.SetFormat(Vodir3D::Format::R8G8B8A8_UNORM_SRGB);
    std::unique_ptr<Vodir3DResourceView> other = target->CreateResourceView(srgb);
    MTLTexture reinterpreted = static_cast<CMetalResourceView&>(*other).GetMTLTexture();
    EXPECT_NE(reinterpreted, target->GetActiveTexture());
    // The sRGB view is a separate texture whose parent is the active texture.
    EXPECT_EQ(reinterpreted.parentTexture(), target->GetActiveTexture());
    view.reset();
    other.reset();

    MTLTestControls::PauseGPU();
    InFlight(*target, Vodir3D::kAccessRead);
    target.reset();
    // While the GPU is paused, destroying an in-flight target leaves its Metal texture alive.
    EXPECT_GT(MTLTestControls::GetLiveTextureCount(), before);
    MTLTestControls::ResumeGPU();
    MTLTestControls::WaitUntilGPUIdle();
    // Once the GPU is idle, the live count returns to the level before the target was created.
    EXPECT_EQ(MTLTestControls::GetLiveTextureCount(), before);
}
} // namespace MetalTextureTests
