/*
 * Checks the streams over blocks: a write stream grows an empty dynamic block 0x100000 bytes at a
 * time and, on release, trims only what it grew back to its end. An append stream starts at the
 * block's current size, and a read stream refuses to read or skip past the end.
 */
#include "Streams/blkBlockStream.h"
#include "blkMemBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace blkBlockStreamTests
{

using namespace YOK;

RCPtr<IBlock> BlockOf(const std::string& bytes)
{
    RCPtr<IBlock> block = CreateDynamicMemBlock(256);
    block->SetSize(uint32_t(bytes.size()));
    block->Write(0, bytes.data(), uint32_t(bytes.size()));
    return block;
}

TEST(BlockStreams, WriteStreamGrowsByOneMebibyteAndTrimsWhatItGrew)
{
    RCPtr<IBlock> block = CreateDynamicMemBlock(256);
    {
        RCPtr<IWriteStream> stream = CreateWriteBlockStream(block);
        ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
        // While the stream lives the block holds a whole mebibyte; the inner braces end the stream
        // so the trim to 10 can be seen.
        EXPECT_EQ(block->GetSize(), 0x100000u);
    }
    EXPECT_EQ(block->GetSize(), 10u);

    // Nothing grown, nothing trimmed: the bytes after the written ones stay.
    RCPtr<IBlock> existing = BlockOf(std::string(100, 'x'));
    // The temporary stream dies at the end of this statement, so the check below already sees the
    // released state.
    CreateWriteBlockStream(existing)->Write("abc", 3);
    EXPECT_EQ(existing->GetSize(), 100u);
    char head[4] = {};
    existing->Read(0, head, 4);
    EXPECT_EQ(std::string(head, 4), "abcx");

    // An append stream writes at the end.
    CreateAppendBlockStream(existing)->Write("END", 3);
    ASSERT_EQ(existing->GetSize(), 103u);
    existing->Read(100, head, 3);
    EXPECT_EQ(std::string(head, 3), "END");

    RCPtr<IBlock> skipped = CreateDynamicMemBlock(256);
    ASSERT_EQ(CreateWriteBlockStream(skipped)->Skip(1000), nullptr);
    EXPECT_EQ(skipped->GetSize(), 1000u);

    // The end of a write may not pass 4 GiB.
    RCPtr<IBlock> small = CreateDynamicMemBlock(256);
    RCPtr<IWriteStream> far = CreateWriteBlockStream(small);
    ASSERT_EQ(far->Skip(16), nullptr);
    // 16 + 0xFFFFFFF0 is 0x100000000, one past the largest 32-bit end, so it is refused; far is
    // still alive, so the block keeps the mebibyte grown for the first skip.
    EXPECT_EQ(far->Skip(0xFFFFFFF0u), ErrBlock);
    EXPECT_EQ(small->GetSize(), 0x100000u);
    RCPtr<IBlock> fixed = CreateStaticMemBlock("abcd", 4);
    RCPtr<IWriteStream> overflow = CreateAppendBlockStream(fixed);
    EXPECT_EQ(overflow->Write("x", 1), ErrMemBlockNotSizable);
}

TEST(BlockStreams, ReadStreamStopsAtTheEnd)
{
    RCPtr<IReadStream> stream = CreateReadBlockStream(BlockOf("abcdef"));
    char buffer[8] = {};
    ASSERT_EQ(stream->Skip(2), nullptr);
    ASSERT_EQ(stream->Read(buffer, 4), nullptr);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(stream->Read(buffer, 1), ErrBlock);
    EXPECT_EQ(stream->Skip(1), ErrBlock);
    EXPECT_EQ(stream->Read(buffer, 0), nullptr);
}

} // namespace blkBlockStreamTests
