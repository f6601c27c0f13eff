/*
 * Tests the memory blocks. A dynamic block, in steps of 256 here, rounds its capacity up to whole
 * steps, keeps it when the size shrinks and frees it only at size 0. Reads, writes and moves must
 * lie inside the block with no wrapping sums, and static blocks stay on the caller's bytes.
 * CopyBlock resizes the destination to the source and copies in chunks of the given size, passing
 * errors up.
 */
#include "blkMemBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace blkMemBlockTests
{

using YOK::ErrBlock;

TEST(MemBlock, GrowsInStepsAndShrinksOnlyToZero)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    // The cast reaches CMemBlock for GetCapacity, and fails the test if the block is of another
    // class.
    auto* mem = dynamic_cast<YOK::CMemBlock*>(block.Get());
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    EXPECT_EQ(block->GetMemoryAddress(), nullptr);

    const struct
    {
        uint32_t size;
        uint32_t capacity;
    } steps[] = {{1, 256}, {256, 256}, {257, 512}, {1000, 1024}, {100, 1024}, {1024, 1024}, {0, 0}, {513, 768}};
    unsigned char first = 0xA5;
    for (const auto& s : steps)
    {
        ASSERT_EQ(block->SetSize(s.size), nullptr) << s.size;
        EXPECT_EQ(block->GetSize(), s.size);
        EXPECT_EQ(mem->GetCapacity(), s.capacity) << s.size;
        // The address is null exactly when no capacity is held, before the first size and after
        // size 0.
        EXPECT_EQ(block->GetMemoryAddress() == nullptr, s.capacity == 0);
        if (s.size == 1)
        {
            ASSERT_EQ(block->Write(0, &first, 1), nullptr);
        }
        if (s.size == 257)
        {
            unsigned char kept = 0;
            ASSERT_EQ(block->Read(0, &kept, 1), nullptr);
            EXPECT_EQ(kept, first); // reallocation keeps the bytes
        }
    }
    // Beyond what 32 bits can hold in whole steps.
    EXPECT_EQ(block->SetSize(0xFFFFFFFFu), ErrBlock);
    EXPECT_EQ(block->GetSize(), 513u);
}

TEST(MemBlock, RangeChecksRefuseWrappingSums)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(16);
    ASSERT_EQ(block->SetSize(100), nullptr);
    unsigned char buffer[200] = {};
    // A range passes when offset + len stays within the size of 100 without wrapping: 0xFFFFFFF0 +
    // 0x20 wraps to 0x10, and 101 with length 0 fails because the offset itself lies past the end.
    const struct
    {
        uint32_t offset;
        uint32_t len;
        bool ok;
    } cases[] = {
        {0, 100, true},    {100, 0, true},    {99, 1, true},          {100, 1, false},
        {0, 101, false},   {101, 0, false},   {0xFFFFFFF0u, 0x20, false}, {50, 0xFFFFFFFFu, false},
        {0xFFFFFFFFu, 1, false},
    };
    for (const auto& c : cases)
    {
        if (c.ok)
        {
            EXPECT_EQ(block->Read(c.offset, buffer, c.len), nullptr) << c.offset << "+" << c.len;
            EXPECT_EQ(block->Write(c.offset, buffer, c.len), nullptr) << c.offset << "+" << c.len;
            continue;
        }
        EXPECT_EQ(block->Read(c.offset, buffer, c.len), ErrBlock) << c.offset << "+" << c.len;
        EXPECT_EQ(block->Write(c.offset, buffer, c.len), ErrBlock) << c.offset << "+" << c.len;
        // Move checks the range on both its source and its destination side.
        EXPECT_EQ(block->Move(c.offset, 0, c.len), ErrBlock) << c.offset << "+" << c.len;
        EXPECT_EQ(block->Move(0, c.offset, c.len), ErrBlock) << c.offset << "+" << c.len;
    }
}

TEST(MemBlock, MoveMatchesAnOverlappingMemoryMove)
{
    // Each case compares against memmove on an ascending pattern, with dst above and below src,
    // overlapping, at small and 150000-byte lengths, and a zero-length move.
    const struct
    {
        uint32_t size, dst, src, len;
    } cases[] = {{110, 10, 0, 100}, {110, 0, 10, 100}, {200000, 7, 0, 150000}, {200000, 0, 7, 150000}, {5, 2, 2, 0}};
    for (const auto& c : cases)
    {
        std::vector<unsigned char> expected(c.size);
        std::iota(expected.begin(), expected.end(), 0);
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
        ASSERT_EQ(block->SetSize(c.size), nullptr);
        ASSERT_EQ(block->Write(0, expected.data(), c.size), nullptr);
        std::memmove(expected.data() + c.dst, expected.data() + c.src, c.len);
        ASSERT_EQ(block->Move(c.dst, c.src, c.len), nullptr);
        EXPECT_EQ(std::memcmp(block->GetMemoryAddress(), expected.data(), c.size), 0) << c.dst << "<-" << c.src;
    }
}

TEST(MemBlock, StaticBlocksKeepTheirBounds)
{
    char bytes[100] = "caller";
    YOK::RCPtr<YOK::IBlock> fixed = YOK::CreateStaticMemBlock(bytes, 100);
    EXPECT_EQ(fixed->GetMemoryAddress(), bytes);
    EXPECT_EQ(fixed->SetSize(100), nullptr);
    EXPECT_EQ(fixed->SetSize(50), YOK::ErrMemBlockNotSizable);
    EXPECT_EQ(fixed->GetSize(), 100u);
    ASSERT_EQ(fixed->Write(0, "C", 1), nullptr);
    EXPECT_EQ(bytes[0], 'C');

    YOK::RCPtr<YOK::IBlock> sizeable = YOK::CreateStaticMemBlockSizeable(bytes, 100);
    EXPECT_EQ(sizeable->GetSize(), 0u);
    char got[4] = {};
    // Reads and writes are bounded by the capacity, not by the current size.
    EXPECT_EQ(sizeable->Read(50, got, 4), nullptr);
    // 96 + 4 ends exactly at the capacity of 100, and 97 + 4 is one past it.
    EXPECT_EQ(sizeable->Write(96, "abcd", 4), nullptr);
    EXPECT_EQ(sizeable->Write(97, "abcd", 4), ErrBlock);
    EXPECT_EQ(sizeable->SetSize(99), nullptr);
    EXPECT_EQ(sizeable->GetSize(), 99u);
    // The full capacity itself is refused, and the size stays.
    EXPECT_EQ(sizeable->SetSize(100), ErrBlock);
    EXPECT_EQ(sizeable->SetSize(0xFFFFFFFFu), ErrBlock);
    EXPECT_EQ(sizeable->GetSize(), 99u);
}

TEST(MemBlock, CopyBlockCopiesInChunksAndPassesErrorsUp)
{
    std::vector<unsigned char> source(1000);
    std::iota(source.begin(), source.end(), 3);
    YOK::RCPtr<YOK::IBlock> src = YOK::CreateStaticMemBlock(source.data(), 1000);
    YOK::RCPtr<YOK::IBlock> dst = YOK::CreateDynamicMemBlock(64);
    // With chunks of 7, the 1000 bytes take 142 full chunks and a last one of 6.
    ASSERT_EQ(YOK::CopyBlock(src, dst, 7), nullptr);
    ASSERT_EQ(dst->GetSize(), 1000u);
    EXPECT_EQ(std::memcmp(dst->GetMemoryAddress(), source.data(), 1000), 0);

    YOK::RCPtr<YOK::IBlock> empty = YOK::CreateStaticMemBlock(nullptr, 0);
    // An empty source shrinks the destination to 0.
    ASSERT_EQ(YOK::CopyBlock(empty, dst, 0x100000), nullptr);
    EXPECT_EQ(dst->GetSize(), 0u);

    unsigned char small[10];
    YOK::RCPtr<YOK::IBlock> fixed = YOK::CreateStaticMemBlock(small, 10);
    // The 10-byte static destination cannot take size 1000, and its error is returned as is.
    EXPECT_EQ(YOK::CopyBlock(src, fixed, 0x100000), YOK::ErrMemBlockNotSizable);
}

} // namespace blkMemBlockTests
