/*
 * Tests CMetalCommandQueue directly through the test device fixture, pausing and resuming the GPU
 * to hold command buffers pending. It covers id numbering with at most 64 ids outstanding,
 * completion callbacks in id order, the staging ring with its alignment, oversized buffers and
 * draining, timed-out waits that reserve nothing, and access positions. Those positions start from
 * a per-pass base; dummy passes share a base, and storage records its last read and last write by
 * position. Tests that use staging copy regions into a CPU-readable destination and read it back
 * after a flush.
 */
#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalResourceStorage.h"
#include "MetalTestDevice.h"
#include "NThread.h"

#include <atomic>
#include <thread>

namespace MetalCommandQueueTests
{
using MetalQueueTest = MetalTestDevice::Fixture;

// A device buffer the CPU can read back, whatever its size.
std::unique_ptr<Vodir3DBuffer> QueueTestDestination(CMetalDevice& device, uint64_t size)
{
    // Only CPU-read storage is set, so the buffer can be mapped for read after the copies land.
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.storageFlags = Vodir3D::kStorageCPURead;
    desc.size = size;
    return device.CreateBuffer(desc, nullptr, true, "destination", false);
}

TEST_F(MetalQueueTest, Opening65thIdWaitsForTheFirst)
{
    ASSERT_NE(Create(), nullptr);
    CMetalCommandQueue& queue = Queue();
    MTLTestControls::PauseGPU();
    for (int i = 0; i < 63; ++i) // ids 1 to 64 opened without a wait
        queue.CommitOpenCommandBuffer(false, false, true);
    // After 63 commits the open id is 64 and nothing has completed.
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), 64u);
    EXPECT_EQ(queue.GetCompletedCommandBufferId(), 0u);

    std::atomic<bool> opened{false};
    std::thread committer(
        [&]
        {
            // Opening id 65 would make 65 ids outstanding, so this blocks until id 1 completes.
            queue.CommitOpenCommandBuffer(false, false, true); // opens id 65
            opened = true;
        });
    NThread::USleep(50000);
    EXPECT_FALSE(opened.load()); // id 1 has not completed
    MTLTestControls::ResumeGPU();
    committer.join();
    EXPECT_TRUE(opened.load());
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), 65u);
    // Resuming lets id 1 complete, which unblocks the opening of 65.
    EXPECT_GE(queue.GetCompletedCommandBufferId(), 1u);
}

TEST_F(MetalQueueTest, CompletionRunsCallbacksOnceInIdOrder)
{
    ASSERT_NE(Create(), nullptr);
    CMetalCommandQueue& queue = Queue();
    std::vector<uint64_t> fired; // appended on the GPU thread, read after the waits
    std::vector<uint64_t> completedSeen;
    MTLTestControls::PauseGPU();
    for (uint64_t id = 1; id <= 4; ++id)
    {
        // Registers a callback for each of ids 1 to 4; ids 1 to 3 are committed while id 4 stays
        // open.
        queue.GetCompletedCallbacks().AddCallback(id,
                                                  [&, id]
                                                  {
                                                      fired.push_back(id);
                                                      completedSeen.push_back(
                                                          queue.GetCompletedCommandBufferId());
                                                  });
        if (id != 4)
            queue.CommitOpenCommandBuffer(false, false, true);
    }
    EXPECT_TRUE(fired.empty());
    MTLTestControls::ResumeGPU();
    // Waiting for the open id commits it first.
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), 4u);
    // Waiting on the open id commits it, which opens id 5.
    EXPECT_TRUE(queue.WaitForCmdIDCompletionInternal(4));
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), 5u);
    EXPECT_GE(queue.GetCompletedCommandBufferId(), 4u);
    EXPECT_EQ(fired, (std::vector<uint64_t>{1, 2, 3, 4}));
    // Each callback sees the completed id one below its own, so callbacks run before the completed
    // id moves past them.
    EXPECT_EQ(completedSeen, (std::vector<uint64_t>{0, 1, 2, 3}));
    // An id that has completed runs its callback at once; a completed id needs no wait.
    bool late = false;
    queue.GetCompletedCallbacks().AddCallback(2, [&] { late = true; });
    EXPECT_TRUE(late);
    EXPECT_TRUE(queue.WaitForCmdIDCompletionInternal(2));
    // Id 4 has already completed, so a scheduled wait returns at once and opens no new id.
    EXPECT_TRUE(queue.WaitForCmdIDScheduledInternal(4));
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), 5u);
}

TEST_F(MetalQueueTest, StagingRegions)
{
    ASSERT_NE(Create(), nullptr);
    CMetalCommandQueue& queue = Queue();
    const uint32_t S = queue.GetStagingSize();
    ASSERT_EQ(S, 65536u);
    // base is the start of the ring's CPU memory, used to check where each region lands.
    auto* base = static_cast<uint8_t*>(queue.GetStagingBuffer()->GetCurrentMTLBuffer().contents());
    std::unique_ptr<Vodir3DBuffer> owned = QueueTestDestination(Metal(), 2 * S);
    ASSERT_NE(owned, nullptr);
    Vodir3DBuffer& destination = *owned;

    // The first region of an empty ring starts at its base.
    uint8_t* region = queue.GetStagingBufferRegion(100, 16);
    ASSERT_EQ(region, base);
    std::memset(region, 0x11, 100);
    queue.CopyStagingBufferRegionToBuffer(0, 100, destination);
    // Aligned after the first region.
    region = queue.GetStagingBufferRegion(8, 64);
    // 100 bytes rounded up to the 64-byte alignment puts the second region at 128.
    EXPECT_EQ(region, base + 128);
    std::memset(region, 0x22, 8);
    queue.CopyStagingBufferRegionToBuffer(200, 8, destination);
    const uint64_t cursor = queue.GetStagingWriteCursor();

    // S + 1 bytes: a buffer of its own, the ring and the open buffer untouched.
    const uint64_t id = queue.GetCurrentCommandBufferId();
    // A request larger than the ring gets a separate buffer sized exactly S + 1.
    region = queue.GetStagingBufferRegion(S + 1, 16);
    ASSERT_NE(queue.GetOversizedStagingBuffer(), nullptr);
    EXPECT_EQ(queue.GetOversizedStagingBuffer()->GetSize(), uint64_t(S) + 1);
    std::memset(region, 0x33, S + 1);
    queue.CopyStagingBufferRegionToBuffer(S - 1, S + 1, destination);
    // The copy consumes the oversized buffer and leaves the ring cursor and the open id as they
    // were.
    EXPECT_EQ(queue.GetOversizedStagingBuffer(), nullptr);
    EXPECT_EQ(queue.GetStagingWriteCursor(), cursor);
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), id);

    // S bytes mid-ring: the ring drains (the open buffer is committed) and the region starts at 0.
    region = queue.GetStagingBufferRegion(S, 16);
    EXPECT_EQ(region, base);
    EXPECT_EQ(queue.GetCurrentCommandBufferId(), id + 1);
    EXPECT_EQ(queue.GetStagingWriteCursor() % S, 0u);
    std::memset(region, 0x44, S);
    // The copy takes bytes 0 to 15, overwriting the start of the first region's data.
    queue.CopyStagingBufferRegionToBuffer(0, 16, destination);
    ASSERT_TRUE(queue.Flush(true, false, false));

    const auto* bytes = static_cast<const uint8_t*>(destination.Map(Vodir3D::kBufferMapRead, 0, 0));
    ASSERT_NE(bytes, nullptr);
    // Byte 16 still holds the first region, 200 the second, S - 1 to 2S - 1 the oversized copy,
    // and 0 to 15 the last one.
    EXPECT_EQ(bytes[16], 0x11);
    EXPECT_EQ(bytes[200], 0x22);
    EXPECT_EQ(bytes[S - 1], 0x33);
    EXPECT_EQ(bytes[2 * S - 1], 0x33);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[15], 0x44);
}

TEST_F(MetalQueueTest, TimedOutWaitsReportFailureAndReserveNothing)
{
    Vodir3DConfig config = MetalQueueTest::Config();
    config.SetOption<K3DConfig::Mtl::CommandBufferTimeout>(1);
    ASSERT_NE(Create(config), nullptr);
    CMetalCommandQueue& queue = Queue();
    const uint32_t S = queue.GetStagingSize();
    std::unique_ptr<Vodir3DBuffer> owned = QueueTestDestination(Metal(), S);
    ASSERT_NE(owned, nullptr);
    Vodir3DBuffer& destination = *owned;
    // Half the ring is taken and copied, tying those bytes to the open id.
    ASSERT_NE(queue.GetStagingBufferRegion(S / 2, 16), nullptr);
    queue.CopyStagingBufferRegionToBuffer(0, S / 2, destination);

    MTLTestControls::PauseGPU();
    const uint64_t id = queue.GetCurrentCommandBufferId();
    // With the GPU paused the one-unit timeout expires, and the wait reports failure.
    EXPECT_FALSE(queue.WaitForCmdIDCompletionInternal(id));
    // The ring holds S / 2 bytes the GPU has not released: a region of S cannot be had.
    const uint64_t cursor = queue.GetStagingWriteCursor();
    EXPECT_EQ(queue.GetStagingBufferRegion(S, 16), nullptr);
    // The failed request leaves the write cursor unchanged.
    EXPECT_EQ(queue.GetStagingWriteCursor(), cursor);
    MTLTestControls::ResumeGPU();
    EXPECT_TRUE(queue.WaitForCmdIDCompletionInternal(id));
    // After completion, the whole ring is free again.
    EXPECT_NE(queue.GetStagingBufferRegion(S, 16), nullptr);
    queue.CopyStagingBufferRegionToBuffer(0, 16, destination);
}

TEST_F(MetalQueueTest, DummyPassOverflowStartsANewBase)
{
    ASSERT_NE(Create(), nullptr);
    CMetalCommandQueue& queue = Queue();
    MTLStrong<MTLTexture> target = NewTexture(2, 2);
    MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].storeAction = MTLStoreActionStore;
    queue.GetBlitEncoder();
    // Opening and ending a blit encoder starts a new base, which the test expects to be 0x100.
    queue.EndEncoding(false);
    const uint64_t base = queue.GetBaseAccessPosition();
    EXPECT_EQ(base, 0x100u);
    // Each of 128 dummy passes takes the next position above the shared base, and only the 128th
    // sets the overflow flag.
    for (int i = 1; i <= 128; ++i)
    {
        queue.BeginDummyPass(pass);
        EXPECT_EQ(queue.GetAccessPosition(0), base + uint64_t(i));
        queue.OnDummyPass(false);
        EXPECT_EQ(queue.GetDummyPassOverflow(), i == 128) << i;
    }
    EXPECT_EQ(queue.GetBaseAccessPosition(), base); // dummy passes share their base
    queue.BeginDummyPass(pass);                     // the 129th ends the 128th with a new base
    // The new base is 0x100 above the old one, and its first dummy pass takes base + 0x101.
    EXPECT_EQ(queue.GetBaseAccessPosition(), base + 0x100);
    EXPECT_FALSE(queue.GetDummyPassOverflow());
    EXPECT_EQ(queue.GetAccessPosition(0), base + 0x101);
    queue.EndEncoding(false);
}

TEST_F(MetalQueueTest, AccessPositionsOrderReadsAndWrites)
{
    // Records each change of device access the queue reports, so the test can see dropped
    // accesses.
    struct Storage : CMetalResourceStorage
    {
        using CMetalResourceStorage::CMetalResourceStorage;
        void OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess flags, MetalTimePoint point) override
        {
            reported.push_back({flags, point.accessPosition});
        }
        std::vector<std::pair<uint32_t, uint64_t>> reported;
    };
    ASSERT_NE(Create(), nullptr);
    CMetalCommandQueue& queue = Queue();
    Storage buffer(Metal()), texture(Metal());
    // The device's creation may have left a pass open (its own upload); positions count from after it.
    queue.EndEncoding(false);
    const uint64_t base = queue.GetBaseAccessPosition();
    queue.BeginComputePass();
    queue.AddBufferAccess(buffer, Vodir3D::kAccessRead | Vodir3D::kAccessWrite, 1);
    queue.AddTextureAccess(texture, Vodir3D::kAccessWrite, 7);
    queue.FinalizeDeviceAccesses();
    // Within the compute pass a position is the pass base plus 0x80 plus the tag: tag 1 gives base
    // + 0x81 and tag 7 gives base + 0x87.
    EXPECT_EQ(buffer.lastRead, (MetalTimePoint{1, base + 0x81}));
    EXPECT_EQ(buffer.lastWrite, (MetalTimePoint{1, base + 0x81}));
    EXPECT_EQ(texture.lastWrite.accessPosition, base + 0x87u);
    // A tag-6 read below the texture's last write is dropped; a write is kept only at or past it.
    queue.AddTextureAccess(texture, Vodir3D::kAccessRead, 6);
    queue.FinalizeDeviceAccesses();
    EXPECT_EQ(texture.lastRead.accessPosition, 0u);
    // The dropped read is reported with no access flags.
    EXPECT_EQ(texture.reported.back().first, 0u);
    queue.EndEncoding(false);
    queue.AddBufferAccess(buffer, Vodir3D::kAccessRead, 1);
    queue.FinalizeDeviceAccesses();
    // Ending the encoder moves the base up by 0x100, so tag 1 now gives base + 0x181.
    EXPECT_EQ(buffer.lastRead.accessPosition, base + 0x181u);
}
} // namespace MetalCommandQueueTests
