/*
 * Exercises the Metal buffer layer through a fixture that builds a test device. It covers
 * resource-option selection, the choice between host and device buffer classes, staged uploads,
 * clears, copies, rings of discard-map instances, pooled backings and asynchronous reads. Most
 * tests pause the GPU through MTLTestControls and use InFlight to leave a committed command buffer
 * pending on a buffer. They then check what the buffer or pool does before and after ResumeGPU.
 * Make and Device downcast the created interface so tests can read internal counters, and each
 * test calls Create before using Metal() or Queue().
 */
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalBufferPool.h"
#include "MetalTestDevice.h"
#include "NThread.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace MetalBufferTests
{
// Fixture helpers shared by every buffer test, built on the test device fixture that owns the
// device and its queue.
class MetalBufferTest : public MetalTestDevice::Fixture
{
  protected:
    // Builds a buffer description with mapAccess set to 1 and the given binding, storage flags,
    // usage and size; fields not set here keep the description's defaults.
    static Vodir3DBufferDesc Desc(uint64_t size, uint32_t binding, uint32_t storageFlags, uint32_t usage = 0)
    {
        Vodir3DBufferDesc desc;
        desc.type = Vodir3D::ResourceType::Buffer;
        desc.mapAccess = 1;
        desc.binding = binding;
        desc.usage = usage;
        desc.storageFlags = storageFlags;
        desc.size = size;
        return desc;
    }
    std::unique_ptr<CMetalBuffer> Make(const Vodir3DBufferDesc& desc, const void* data = nullptr)
    {
        std::unique_ptr<Vodir3DBuffer> buffer = Metal().CreateBuffer(desc, data, "test", false);
        // Ownership moves from the interface pointer to a CMetalBuffer pointer with an unchecked
        // cast; a failed creation stays null, which the zero-size case relies on.
        return std::unique_ptr<CMetalBuffer>(static_cast<CMetalBuffer*>(buffer.release()));
    }
    // Unchecked cast, so call it only on buffers whose IsDeviceBuffer is true.
    static CMetalDeviceBuffer& Device(CMetalBuffer& buffer) { return static_cast<CMetalDeviceBuffer&>(buffer); }

    // Records a GPU access of `storage` in the open command buffer and commits it; with the GPU paused it
    // stays in flight.
    void InFlight(CMetalResourceStorage& storage, uint32_t access)
    {
        Queue().AddBufferAccess(storage, access, 0);
        // Finalizing turns the recorded access into the storage's last-read or last-write point
        // before the commit, which is what later maps and releases wait on.
        Queue().FinalizeDeviceAccesses();
        Queue().CommitOpenCommandBuffer(false, false, true);
    }
    // Maps the whole buffer for reading, copies the first size bytes and unmaps; a null map gives
    // an empty vector, so comparisons against expected bytes fail visibly instead of crashing.
    std::vector<uint8_t> Read(CMetalBuffer& buffer, uint64_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer.Map(MetalMap::kRead, 0, 0));
        std::vector<uint8_t> out;
        if (bytes != nullptr)
            out.assign(bytes, bytes + size);
        buffer.Unmap();
        return out;
    }
};

// Checks the MTLResourceOptions chosen for each combination of type, binding, CPU storage flags,
// depth-stencil use and storage-mode hint.
TEST_F(MetalBufferTest, ResourceOptions)
{
    ASSERT_NE(Create(), nullptr);
    const uint32_t kShared = MTLResourceStorageModeShared, kPrivate = MTLResourceStorageModePrivate,
                   kMemoryless = MTLResourceStorageModeMemoryless, kWC = MTLResourceCPUCacheModeWriteCombined;
    struct Case
    {
        Vodir3D::ResourceType type;
        uint32_t binding, storage, hint;
        bool depthStencil;
        uint32_t expected;
    };
    using T = Vodir3D::ResourceType;
    // By the table: CPU write alone gives shared plus write-combined, adding CPU read drops
    // write-combining, and no CPU access gives private. Depth-stencil stays private despite a CPU
    // read unless the hint is 1, hint 4 gives memoryless and hint 3 private. Multisampled textures
    // stay private, and staging storage is shared.
    const Case cases[] = {
        {T::Texture2D, 1, Vodir3D::kStorageCPUWrite, 0, false, kShared | kWC}, // CPU write only
        {T::Texture2D, 1, Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite, 0, false, kShared},
        {T::Texture2D, 1, 0, 0, false, kPrivate},
        {T::Texture2D, 4, Vodir3D::kStorageCPURead, 0, true, kPrivate}, // depth-stencil despite CPU access
        {T::Texture2D, 4, Vodir3D::kStorageCPURead, 1, true, kShared},
        {T::Texture2D, 4, 0, 4, true, kMemoryless},
        {T::Texture2D, 4, 0, 3, true, kPrivate},
        {T::Texture2DMS, 8, 0, 3, false, kPrivate},
        {T::Texture2DMS, 8, Vodir3D::kStorageCPURead, 0, false, kPrivate},
        {T::Texture2D, 1, Vodir3D::kStorageStaging, 0, false, kShared},
        {T::Buffer, 0, 0x1, 0, false, kPrivate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMetalResourceStorage::ComputeMTLResourceOptions(
                      Metal(), c.type, c.binding, 0, c.storage, false, c.depthStencil,
                      Vodir3DHints::MetalStorageModeHint(c.hint), Vodir3D::Format::R8G8B8A8_UNORM),
                  c.expected)
            << int(c.type) << " binding " << c.binding << " storage " << c.storage << " hint " << c.hint;
    // Passing true as the sixth argument adds untracked hazard tracking to an otherwise private
    // buffer.
    EXPECT_EQ(CMetalResourceStorage::ComputeMTLResourceOptions(Metal(), T::Buffer, 0, 0, 0, true, false,
                                                               Vodir3DHints::kMetalStorageModeDefault,
                                                               Vodir3D::Format::UNKNOWN),
              kPrivate | MTLResourceHazardTrackingModeUntracked);

    Vodir3DConfig config = Config();
    // With this option the CPU-write-only case from the table loses write-combining and is plain
    // shared.
    config.SetOption<K3DConfig::Mtl::ForceDefaultCPUCacheModeForBuffers>(true);
    ASSERT_NE(Create(config), nullptr);
    EXPECT_EQ(CMetalResourceStorage::ComputeMTLResourceOptions(Metal(), T::Texture2D, 1, 0, Vodir3D::kStorageCPUWrite,
                                                               false, false, Vodir3DHints::kMetalStorageModeDefault,
                                                               Vodir3D::Format::R8G8B8A8_UNORM),
              kShared);
}

TEST_F(MetalBufferTest, ClassChoiceAndPaddedDeviceBuffer)
{
    MTLDeviceSettings settings = MTLTestControls::GetDeviceSettings();
    // With alignment 4, a 4097-byte size rounds up to 4100 below.
    settings.featureSets &= ~(1u << 4); // no GPU family 3: buffer sizes align to 4
    MTLTestControls::SetDeviceSettings(settings);
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(Metal().GetBufferSizeAlignment(), 4u);
    const uint32_t cpu = Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite;

    // A plain CPU-visible 4096-byte buffer is host-side, an index binding makes it a device
    // buffer, host-requested storage keeps 8192 bytes host-side, and a size of zero fails
    // creation.
    EXPECT_FALSE(Make(Desc(4096, 0, cpu))->IsDeviceBuffer());
    EXPECT_TRUE(Make(Desc(4096, Vodir3D::kBindIndexBuffer, cpu))->IsDeviceBuffer());
    EXPECT_FALSE(Make(Desc(8192, 0, cpu | Vodir3D::kStorageHostRequested))->IsDeviceBuffer());
    EXPECT_EQ(Make(Desc(0, 0, cpu)), nullptr);

    std::vector<uint8_t> data(4097, 0xAB);
    // One byte past 4096 with no binding becomes a device buffer, unlike the 4096-byte case above.
    std::unique_ptr<CMetalBuffer> buffer = Make(Desc(4097, 0, cpu), data.data());
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->IsDeviceBuffer());
    // 4097 rounded up to the 4-byte alignment is 4100.
    EXPECT_EQ(Device(*buffer).GetAllocatedSize(), 4100u);
    const std::vector<uint8_t> bytes = Read(*buffer, 4100);
    ASSERT_EQ(bytes.size(), 4100u);
    // The last data byte keeps 0xAB while the three padding bytes, 4097 to 4099, read as zero.
    EXPECT_EQ(bytes[4096], 0xAB);
    EXPECT_EQ(bytes[4097], 0);
    EXPECT_EQ(bytes[4099], 0);
}

TEST_F(MetalBufferTest, WritesReachTheGPUBufferAndReadBack)
{
    ASSERT_NE(Create(), nullptr);
    // Private: initial data and later writes go through the staging ring.
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    std::unique_ptr<CMetalBuffer> hidden = Make(Desc(256, Vodir3D::kBindIndexBuffer, 0), data.data());
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetStorageMode(), MTLStorageModePrivate);
    EXPECT_EQ(hidden->Map(MetalMap::kWrite, 0, 0), nullptr); // never mapped
    const uint8_t patch[4] = {9, 9, 9, 9};
    // Writes bytes 100 to 103; being private, this goes through staging after the initial upload.
    hidden->BufferSubData(100, 4, patch);
    // Shared and readable: copies from the private one land in it.
    std::unique_ptr<CMetalBuffer> visible = Make(Desc(256, Vodir3D::kBindIndexBuffer, Vodir3D::kStorageCPURead));
    visible->CopyResource(*hidden);
    // The copy must complete before the read; the expected image is the initial ramp with bytes
    // 100 to 103 set to 9.
    ASSERT_TRUE(Queue().Flush(true, false, false));
    std::vector<uint8_t> expected = data;
    std::memcpy(expected.data() + 100, patch, 4);
    EXPECT_EQ(Read(*visible, 256), expected);

    // A busy shared buffer takes writes through the staging ring too; a map after completion sees them.
    MTLTestControls::PauseGPU();
    // A pending GPU write makes the shared buffer busy, so the next BufferSubData must not touch
    // its memory directly.
    InFlight(*visible, Vodir3D::kAccessWrite);
    visible->BufferSubData(0, 4, patch);
    // The staged upload is tagged with the open command buffer, so a read must wait for that id.
    EXPECT_EQ(Device(*visible).GetLastStagedUpload(), Queue().GetCurrentCommandBufferId());
    EXPECT_EQ(visible->Map(MetalMap::kRead | MetalMap::kDoNotWait, 0, 0), nullptr);
    MTLTestControls::ResumeGPU();
    // Read waits for completion: bytes 0 to 3 carry the patch and 4 to 7 keep the ramp values
    // copied in earlier.
    EXPECT_EQ(Read(*visible, 8), (std::vector<uint8_t>{9, 9, 9, 9, 4, 5, 6, 7}));
}

TEST_F(MetalBufferTest, ClearRepeatsTheWholeElement)
{
    ASSERT_NE(Create(), nullptr);
    const uint8_t element[4] = {1, 2, 3, 4};
    const uint8_t ones[4] = {1, 1, 1, 1};
    // Runs the same clears on a device buffer, which has an index binding, and on a host buffer,
    // which has none.
    for (bool device : {true, false})
    {
        std::unique_ptr<CMetalBuffer> buffer =
            Make(Desc(16, device ? uint32_t(Vodir3D::kBindIndexBuffer) : 0u, Vodir3D::kStorageCPURead));
        ASSERT_EQ(buffer->IsDeviceBuffer(), device);
        // The expected bytes show that the second and third arguments count 4-byte elements:
        // elements 0 and 1 are bytes 0 to 7, and elements 2 and 3 start at byte 8.
        buffer->ClearBufferData(Vodir3D::Format::R32_UINT, 0, 2, 4, ones);
        buffer->ClearBufferData(Vodir3D::Format::R32_UINT, 2, 2, 4, element);
        ASSERT_TRUE(Queue().Flush(true, false, false));
        EXPECT_EQ(Read(*buffer, 16), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 1, 2, 3, 4}))
            << (device ? "device" : "host");
    }
}

TEST_F(MetalBufferTest, PassesOpenedByFillsAndCopiesLeaveNothingOfTheDeviceBehind)
{
    // A fill that ends a render pass, then a kernel copy, on a thread whose own pool outlives the device: what
    // opening and ending those passes autoreleases must not keep the system device, so the next one is made
    // with the settings of its time.
    for (const bool threaded : {false, true})
    {
        // The first round uses the plain config and the second the threaded one, so both
        // submission paths are covered.
        ASSERT_NE(Create(threaded ? ThreadedConfig() : Config()), nullptr);
        std::unique_ptr<CMetalBuffer> index = Make(Desc(64, Vodir3D::kBindIndexBuffer, 0));
        std::unique_ptr<CMetalBuffer> other = Make(Desc(64, Vodir3D::kBindIndexBuffer, 0));
        ASSERT_TRUE(index->IsDeviceBuffer());
        Metal().BeginRenderPass(false);
        index->ClearBufferData(Vodir3D::Format::R8_UINT, 0, 64, 1, nullptr);
        index->CopySubData(*other, 4, 2, 8); // off the alignment: the copy kernel, in a compute pass
        index->ClearBufferData(Vodir3D::Format::R8_UINT, 0, 64, 1, nullptr);
        // Destroyed with the work still in the open command buffer.
        index.reset();
        other.reset();
        // The device is the fixture's member, released here while the cleared and copied work is
        // still unsubmitted.
        device.reset();
        MTLTestControls::WaitUntilGPUIdle();
        MTLDeviceSettings settings = MTLTestControls::GetDeviceSettings();
        settings.name = threaded ? "Threaded next GPU" : "Next GPU";
        MTLTestControls::SetDeviceSettings(settings);
        // The new system device reports the new name only if nothing autoreleased earlier still
        // holds the previous one; release balances this create.
        MTLDevice next = MTLCreateSystemDefaultDevice();
        EXPECT_EQ(next.name(), settings.name);
        next.release();
    }
}

TEST_F(MetalBufferTest, DiscardMapsOfABusyBufferGrowTheRing)
{
    Vodir3DConfig config = Config();
    // A future-instance cap of 10 * 256 bytes over a 256-byte buffer gives 10.
    config.SetOption<K3DConfig::Core::MaxBufferFutureInstanceSize>(10 * 256); // at most 10 instances
    ASSERT_NE(Create(config), nullptr);
    std::unique_ptr<CMetalBuffer> owned =
        Make(Desc(256, Vodir3D::kBindIndexBuffer, Vodir3D::kStorageCPUWrite, 1));
    CMetalDeviceBuffer& buffer = Device(*owned);
    EXPECT_EQ(buffer.GetMaxInstanceCount(), 10u);
    MTLTestControls::PauseGPU();
    std::vector<unsigned> counts{buffer.GetInstanceCount()};
    const uint32_t discard = MetalMap::kDiscard | MetalMap::kWrite | MetalMap::kDoNotWait;
    std::vector<void*> memory;
    // Each round makes the current instance busy and then maps with discard and no wait, so the
    // ring must grow or the map returns null.
    for (int i = 0; i < 40; ++i)
    {
        InFlight(buffer, Vodir3D::kAccessRead);
        void* mapped = buffer.Map(discard, 0, 0);
        if (mapped == nullptr)
            break; // the ring is full and the next instance busy: the map would wait
        memory.push_back(mapped);
        buffer.Unmap();
        // Counts are recorded only when they change, giving the growth steps.
        if (buffer.GetInstanceCount() != counts.back())
            counts.push_back(buffer.GetInstanceCount());
    }
    // The ring grows 1, 2, 3, 5, 8 and stops at the cap of 10.
    EXPECT_EQ(counts, (std::vector<unsigned>{1, 2, 3, 5, 8, 10}));
    EXPECT_EQ(buffer.GetInstanceCount(), 10u);
    // Without do-not-wait the map waits until the GPU has finished with the instance.
    std::atomic<bool> done{false};
    void* waited = nullptr;
    std::thread mapper(
        [&]
        {
            waited = buffer.Map(MetalMap::kDiscard | MetalMap::kWrite, 0, 0);
            done = true;
        });
    // 50 ms is enough for a non-waiting map to have returned; done still being false shows the map
    // is blocked.
    NThread::USleep(50000);
    EXPECT_FALSE(done.load());
    MTLTestControls::ResumeGPU();
    mapper.join();
    // Once the GPU resumes, the blocked map gets an instance.
    EXPECT_NE(waited, nullptr);
}

TEST_F(MetalBufferTest, FutureMapOfADirectBufferWithABusyNextInstanceFails)
{
    ASSERT_NE(Create(), nullptr);
    std::unique_ptr<CMetalBuffer> owned =
        Make(Desc(256, Vodir3D::kBindIndexBuffer, Vodir3D::kStorageCPUWrite, 1));
    CMetalDeviceBuffer& buffer = Device(*owned);
    MTLTestControls::PauseGPU();
    InFlight(buffer, Vodir3D::kAccessRead);
    // With a single busy instance there is no idle next instance to reserve, so the future map
    // fails and does not grow the ring.
    EXPECT_EQ(buffer.Map(MetalMap::kFuture | MetalMap::kDiscard | MetalMap::kWrite, 0, 0), nullptr);
    EXPECT_EQ(buffer.GetInstanceCount(), 1u);
    // A plain non-waiting discard map may grow the ring instead, from 1 to 2.
    EXPECT_NE(buffer.Map(MetalMap::kDiscard | MetalMap::kWrite | MetalMap::kDoNotWait, 0, 0), nullptr);
    EXPECT_EQ(buffer.GetInstanceCount(), 2u);
    // Now an idle instance is ahead: a future map reserves it, and replaying it moves there.
    EXPECT_NE(buffer.Map(MetalMap::kFuture | MetalMap::kDiscard | MetalMap::kWrite, 0, 0), nullptr);
    const uint32_t before = buffer.GetCurrentInstance();
    buffer.AdvanceToFutureInstance();
    // With two instances the current index wraps, so the next index is (before + 1) % 2.
    EXPECT_EQ(buffer.GetCurrentInstance(), (before + 1) % 2);
    MTLTestControls::ResumeGPU();
}

TEST_F(MetalBufferTest, PooledBackingsAndBins)
{
    Vodir3DConfig config = Config();
    config.SetOption<K3DConfig::Mtl::UseDeviceBufferPools>(true);
    ASSERT_NE(Create(config), nullptr);
    struct Case
    {
        uint64_t size;
        uint32_t binding, storage;
        bool pooled;
    };
    // Only the small private index buffers are pooled: 2 MiB, unordered-access and stream-output
    // bindings, and CPU-readable storage each take a direct backing.
    const Case cases[] = {
        {768, Vodir3D::kBindIndexBuffer, 0, true},
        {1024, Vodir3D::kBindIndexBuffer, 0, true},
        {2u << 20, Vodir3D::kBindIndexBuffer, 0, false},
        {768, Vodir3D::kBindUnorderedAccess, 0, false},
        {768, Vodir3D::kBindStreamOutput, 0, false},
        {768, Vodir3D::kBindIndexBuffer, Vodir3D::kStorageCPURead, false},
    };
    std::vector<std::unique_ptr<CMetalBuffer>> kept;
    for (const Case& c : cases)
    {
        kept.push_back(Make(Desc(c.size, c.binding, c.storage)));
        ASSERT_NE(kept.back(), nullptr);
        EXPECT_EQ(Device(*kept.back()).GetBacking().GetIsPooledBacked(), c.pooled) << c.size << " " << c.binding;
    }
    // The pool is keyed by resource options, so the first pooled buffer's options find the pool
    // that served both pooled cases.
    CMetalBufferPool* pool = Metal().GetBufferPool(kept[0]->resourceOptions, true);
    ASSERT_NE(pool, nullptr);
    // Both 768 and 1024 round up to bin 2's 1024-byte slices, which share a single allocation.
    EXPECT_EQ(pool->GetBinInstanceSize(2), 1024u);
    EXPECT_EQ(pool->GetBinHandedOutCount(2), 2u); // 768 and 1024 both from the 1024-byte bin
    EXPECT_EQ(pool->GetBinHandedOutCount(1), 0u);
    EXPECT_EQ(pool->GetBinAllocationCount(2), 1u);

    // A slice whose buffer the GPU still uses goes back only when that command buffer completes.
    MTLTestControls::PauseGPU();
    InFlight(*kept[0], Vodir3D::kAccessRead);
    // Releasing while a read is in flight keeps the slice counted as handed out until the command
    // buffer completes.
    kept[0].reset();
    EXPECT_EQ(pool->GetBinHandedOutCount(2), 2u);
    MTLTestControls::ResumeGPU();
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(pool->GetBinHandedOutCount(2), 1u);
    kept.clear();
    // After every buffer is gone, the bin keeps one empty allocation rather than freeing it.
    EXPECT_EQ(pool->GetBinHandedOutCount(2), 0u);
    EXPECT_EQ(pool->GetBinKeptEmptyCount(2), 1u); // one empty allocation kept
}

TEST_F(MetalBufferTest, PoolFreesAfterCompletionAndGrowsItsRing)
{
    ASSERT_NE(Create(), nullptr);
    const auto& bins = Metal().GetBufferPoolBins();
    // Built directly over the device's bin table for private storage, so the test drives opened
    // and completed ids by hand.
    CMetalBufferPool pool(Metal(), MTLResourceStorageModePrivate, bins.data(), uint32_t(bins.size()));
    // No bin takes 3 MiB, so the allocation returns null.
    EXPECT_EQ(pool.AllocateBufferInstance(3u << 20), nullptr);
    // first is the next id that can complete; first - 1 has already completed.
    const uint64_t first = Queue().GetCompletedCommandBufferId() + 1;

    // Freed after an id that has completed: available at once.
    pool.AllocateBufferInstance(256)->FreeAfterCmd(first - 1);
    EXPECT_EQ(pool.GetBinHandedOutCount(0), 0u);

    // 34 slices pending on 34 ids, more than the ring's 32 slots.
    for (uint64_t id = first; id < first + 34; ++id)
    {
        // Each slice waits on its own id; CommandBufferOpened advances the pool to the next id.
        pool.AllocateBufferInstance(256)->FreeAfterCmd(id);
        pool.CommandBufferOpened(id + 1);
    }
    // 34 pending ids exceed the 32 slots, so the ring doubles to 64.
    EXPECT_EQ(pool.GetRingCapacity(), 64u);
    EXPECT_EQ(pool.GetBinHandedOutCount(0), 34u);
    // Completing first + 9 releases the ten slices for first to first + 9: 34 - 10 = 24 remain.
    pool.CommandBufferCompleted(first + 9);
    EXPECT_EQ(pool.GetBinHandedOutCount(0), 24u);
    pool.CommandBufferCompleted(first + 33);
    EXPECT_EQ(pool.GetBinHandedOutCount(0), 0u);
    // All the 256-byte slices, 35 counting the first, were served from one allocation by reuse.
    EXPECT_EQ(pool.GetBinAllocationCount(0), 1u);
}

TEST_F(MetalBufferTest, ReleasedDirectBufferLivesUntilItsCommandBufferCompletes)
{
    Vodir3DConfig config = Config();
    config.SetOption<K3DConfig::Mtl::PurgeBuffersBeforeRelease>(true);
    ASSERT_NE(Create(config), nullptr);
    const int64_t before = MTLTestControls::GetLiveBufferCount();
    std::unique_ptr<CMetalBuffer> buffer = Make(Desc(256, Vodir3D::kBindIndexBuffer, 0));
    EXPECT_EQ(MTLTestControls::GetLiveBufferCount(), before + 1);
    MTLTestControls::PauseGPU();
    InFlight(*buffer, Vodir3D::kAccessRead);
    // Released while the GPU still reads it, so the Metal buffer stays alive until that command
    // buffer completes.
    buffer.reset();
    EXPECT_EQ(MTLTestControls::GetLiveBufferCount(), before + 1);
    MTLTestControls::ResumeGPU();
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(MTLTestControls::GetLiveBufferCount(), before);
}

TEST_F(MetalBufferTest, AsynchronousReads)
{
    ASSERT_NE(Create(), nullptr);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::unique_ptr<CMetalBuffer> buffer = Make(Desc(8, Vodir3D::kBindIndexBuffer, Vodir3D::kStorageCPURead), data);
    // The last write has completed: the read is done before BeginAsyncRead returns.
    auto now = std::make_shared<Vodir3DAsyncReadData>();
    // No GPU work is pending on the buffer, so the read finishes inside BeginAsyncRead.
    buffer->BeginAsyncRead(now);
    ASSERT_TRUE(now->IsReady());
    Vodir3DAsyncReadData::MapInfo info;
    ASSERT_TRUE(now->GetAsyncReadData(0, info));
    EXPECT_EQ(std::memcmp(info.data, data, 8), 0);

    // Behind a pending write: a second read replaces the first, which is never completed.
    MTLTestControls::PauseGPU();
    // The pending write makes later reads wait for its command buffer.
    InFlight(*buffer, Vodir3D::kAccessWrite);
    auto first = std::make_shared<Vodir3DAsyncReadData>();
    auto second = std::make_shared<Vodir3DAsyncReadData>();
    buffer->BeginAsyncRead(first);
    buffer->BeginAsyncRead(second);
    EXPECT_FALSE(second->IsReady());
    MTLTestControls::ResumeGPU();
    // Each of up to ten frames advances, flushes and processes the async read list until the
    // second read is ready.
    for (int frame = 0; frame < 10 && !second->IsReady(); ++frame)
    {
        Queue().AdvanceFrame();
        ASSERT_TRUE(Queue().Flush(true, true, false));
        Queue().GetAsyncReadList().ProcessAsyncRead();
    }
    EXPECT_TRUE(second->IsReady());
    // The replaced first request is never filled.
    EXPECT_FALSE(first->IsReady());
}
} // namespace MetalBufferTests
