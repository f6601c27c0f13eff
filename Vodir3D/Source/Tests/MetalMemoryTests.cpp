/*
 * Checks the device's memory accounting: buffer events move bytes between live and volatile
 * tallies, and only live private memory counts toward GetCurrentAllocatedVRAM. SetUp creates the
 * device and runs it once, so allocations made during creation are settled before each test reads
 * its baseline.
 */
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

    // Reads one storage mode's byte total from a tally, whose bytes are indexed by MTLStorageMode
    // and read with load().
    int64_t Bytes(const MetalMemoryTally& tally, MTLStorageMode mode) const { return tally.bytes[mode].load(); }
};

TEST_F(MetalMemory, AllocateVolatileAndFreeLeaveTheTalliesAsTheyWere)
{
    const uint64_t before = Metal().GetCurrentAllocatedVRAM();
    const MetalMemoryTallies& t = Metal().GetMemoryTallies();
    // Runs the same allocate, make-volatile and free sequence for the plain tally pair and then
    // the pooled pair, and checks that each pair returns to its starting values.
    for (const bool pooled : {false, true})
    {
        MTLStrong<MTLBuffer> buffer =
            MTLStrong<MTLBuffer>::Adopt(MTL().newBufferWithLength(4096, MTLResourceStorageModePrivate));
        // The checks use allocatedSize rather than the 4096 requested, because the tallies are
        // compared against the size Metal reports, which may differ.
        const int64_t size = int64_t(buffer->allocatedSize());
        const MetalMemoryTally& live = pooled ? t.pooledBufferMemory : t.bufferMemory;
        const MetalMemoryTally& idle = pooled ? t.volatilePooledBufferMemory : t.volatileBufferMemory;
        const int64_t liveBefore = Bytes(live, MTLStorageModePrivate);
        Metal().OnMTLBufferAllocated(buffer.get(), pooled);
        EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before + uint64_t(size));
        Metal().OnMTLBufferVolatile(buffer.get(), pooled);
        EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before); // volatile memory is not counted
        EXPECT_EQ(Bytes(idle, MTLStorageModePrivate), size);
        // Freed with true as the second argument after the volatile event; the checks below expect
        // the live and volatile tallies to return to their starting bytes and a zero count.
        Metal().OnMTLBufferFreed(buffer.get(), true, pooled);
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
    const int64_t targets = Bytes(Metal().GetMemoryTallies().renderTargetMemory, MTLStorageModePrivate);
    CMetalTexture* texture = MakeTexture(TargetDesc(64, 64));
    // The 64 x 64 render target's allocatedSize must be added both to the VRAM total and to the
    // render-target tally.
    ASSERT_NE(texture->GetActiveTexture(), MTLTexture());
    const uint64_t size = texture->GetActiveTexture().allocatedSize();
    EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before + size);
    EXPECT_EQ(Bytes(Metal().GetMemoryTallies().renderTargetMemory, MTLStorageModePrivate), targets + int64_t(size));
    // Clearing the fixture's textures destroys the texture, which must take its bytes back out of
    // the VRAM total.
    textures.clear();
    EXPECT_EQ(Metal().GetCurrentAllocatedVRAM(), before);
}
} // namespace MetalMemoryTests
