// Tracked, aggregate, fixed and stack allocation, and the byte-order routines.
#include <string.h>

#include "GrannyTestSupport.h"
#include "granny_aggr_alloc.h"
#include "granny_fixed_allocator.h"
#include "granny_stack_allocator.h"

namespace memory_tests
{
namespace
{

using MemoryTest = granny_test::RuntimeFixture;

TEST_F(MemoryTest, TrackedBlockIsAlignedBehindItsHeader)
{
    // After the file name come a line number, the alignment 16 and the size 40. The block must
    // come back 16-byte aligned, with the allocator's tag stored 64 bytes before it.
    void* block = granny::BasicTrackedAllocate("here", 7, 16, 40, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    granny::uint32 tag;
    memcpy(&tag, static_cast<char*>(block) - 64, 4);
    EXPECT_EQ(tag, 0xCA5ECA5Eu);
    // The free may name a different line than the allocation; a correct free logs no "not
    // allocated" message.
    granny::BasicTrackedDeallocate("here", 8, block);
    EXPECT_FALSE(Logged("not allocated"));
}

TEST_F(MemoryTest, SecondFreeIsLoggedAndFreesNothing)
{
    void* block = granny::BasicTrackedAllocate("here", 1, 4, 8, 0);
    void* other = granny::BasicTrackedAllocate("here", 2, 4, 8, 0);
    // The second free of the same block is logged exactly once as an error. The other block stays
    // allocated and writable until it is freed itself.
    granny::BasicTrackedDeallocate("here", 3, block);
    granny::BasicTrackedDeallocate("here", 4, block);
    EXPECT_TRUE(Logged("which was not allocated by this allocator"));
    memset(other, 0x5A, 8); // still live
    granny::BasicTrackedDeallocate("here", 5, other);
    EXPECT_EQ(CountOf(granny::ErrorLogMessage), 1);
}

struct AggrOwner
{
    granny::int32 Count;
    granny::int32* Items;
    char* Name;
};

TEST_F(MemoryTest, AggregateFillsPointersAndCounts)
{
    granny::aggr_allocator aggr;
    granny::InitializeAggregateAllocation_(aggr);
    AggrOwner* owner;
    granny::AggregateAllocate(aggr, &owner, sizeof(AggrOwner));
    // This count/pointer pair has zero elements, so the allocator stores Count 0 and a null Items.
    granny::AggregateAllocate_(aggr, owner, offsetof(AggrOwner, Count), offsetof(AggrOwner, Items), 0, 4);
    // Name gets 16 bytes placed right after the owner, inside the same block.
    granny::AggregateAllocate_(aggr, owner, offsetof(AggrOwner, Name), 16);
    // Ending returns one block holding the owner and every piece, and owner itself points at its
    // start.
    void* block = granny::EndAggregateAllocation_(aggr, __FILE__, __LINE__, 0);
    ASSERT_EQ(block, owner);
    EXPECT_EQ(owner->Count, 0);
    EXPECT_EQ(owner->Items, nullptr);
    EXPECT_EQ(owner->Name, reinterpret_cast<char*>(owner) + sizeof(AggrOwner));
    // One deallocation releases everything, which s_Live returning to 0 confirms.
    GrannyDeallocate(block);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(MemoryTest, SixtyFifthAggregatePieceIsRefused)
{
    granny::aggr_allocator aggr;
    granny::InitializeAggregateAllocation_(aggr);
    void* pieces[65];
    // All 65 requests go through one allocator. The 65th fails the parameter check, the whole
    // allocation fails, every piece pointer is left null and nothing is allocated.
    for (void*& piece : pieces)
        granny::AggregateAllocate(aggr, &piece, 4);
    EXPECT_TRUE(Logged("Parameter check failed"));
    EXPECT_EQ(granny::EndAggregateAllocation_(aggr, __FILE__, __LINE__, 0), nullptr);
    for (void* piece : pieces)
        EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(MemoryTest, FixedAllocatorBlockSizes)
{
    granny::fixed_allocator fixed;
    granny::InitializeFixedAllocator(fixed, 20);
    std::vector<void*> units;
    for (int i = 0; i < 65; ++i)
        units.push_back(granny::AllocateFixed(fixed));
    // With 20-byte units the first block holds 64 units, so the 65th unit opens a second block.
    EXPECT_EQ(fixed.UnitsPerBlock, 64);
    EXPECT_EQ(s_Live, 2); // the 65th unit needed a second block
    granny::DeallocateFixed(fixed, units[3]);
    EXPECT_EQ(granny::AllocateFixed(fixed), units[3]); // freed units are reused
    for (void* unit : units)
        granny::DeallocateFixed(fixed, unit);
    // Freeing every unit returns both blocks, and the next allocation starts a block of 200 units.
    EXPECT_EQ(s_Live, 0);
    void* again = granny::AllocateFixed(fixed);
    EXPECT_EQ(fixed.UnitsPerBlock, 200);
    int stranger;
    granny::DeallocateFixed(fixed, &stranger);
    EXPECT_TRUE(Logged("was not allocated by this allocator"));
    granny::DeallocateFixed(fixed, again);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(MemoryTest, StackUnitsAreNumberedAcrossBlocks)
{
    granny::stack_allocator stack;
    // A zero first argument is refused. With 8, seven 8-byte units get indices 0 to 6 in order.
    EXPECT_FALSE(granny::StackInitialize(stack, 0, 4));
    ASSERT_TRUE(granny::StackInitialize(stack, 8, 3));
    for (int i = 0; i < 7; ++i)
    {
        int index;
        auto* unit = static_cast<long long*>(granny::NewStackUnit(stack, &index));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(index, i);
        *unit = i * 10;
    }
    EXPECT_EQ(*static_cast<long long*>(granny::GetStackUnit(stack, 4)), 40);
    // Popping 5 of the 7 units leaves indices 0 and 1 with their values intact.
    granny::PopStackUnits(stack, 5);
    EXPECT_EQ(granny::GetStackUnitCount(stack), 2);
    EXPECT_EQ(*static_cast<long long*>(granny::GetStackUnit(stack, 1)), 10);
    granny::StackCleanUp(stack);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(MemoryTest, ByteReversalLeavesPartialUnits)
{
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    // Reverse16 swaps each byte pair. Reverse32 reverses only whole 4-byte groups, so the last 2
    // of the 6 bytes stay as they are.
    granny::Reverse16(6, bytes);
    EXPECT_EQ(memcmp(bytes, "\x02\x01\x04\x03\x06\x05", 6), 0);
    unsigned char words[6] = {1, 2, 3, 4, 5, 6};
    granny::Reverse32(6, words);
    EXPECT_EQ(memcmp(words, "\x04\x03\x02\x01\x05\x06", 6), 0);
    EXPECT_EQ(granny::Reverse32(0x11223344u), 0x44332211u);
    // AlignN rounds 13 up to the next multiple of 4; an alignment of 0 leaves the value unchanged.
    EXPECT_EQ(granny::AlignN(13, 4), 16u);
    EXPECT_EQ(granny::AlignN(13, 0), 13u);
}

} // namespace
} // namespace memory_tests
