/*
 * Tests a block pool that keeps many numbered, resizable blocks inside one host block, and tests
 * its free-space manager on its own. The tests fix the on-host layout: 28 fixed header bytes
 * (magic, header size, span-record count n, free-handle head, free-span table offset and count,
 * among others), then n eight-byte span records that place the allocation table, whose entries
 * hold each handle's spans. A block grows with one 1024-byte step of spare room, gives it back on
 * flush, and joins spans when its n slots are full. The pool writes everything when the last
 * outside reference goes or on Flush, and LoadPool reads it back and refuses damaged images.
 */
#include "blkLittleEndian.h"
#include "blkTestBlocks.h"
#include "crError.h"
#include "fsBlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace fsPoolTests
{

using YOK::CBlockPool;
using YOK::ErrPool;
using YOK::RCPtr;
using Span = CBlockPool::Span;

// Creates a pool whose blocks may hold at most spans spans each; a failed CreatePool counts as a
// test failure, and the returned pointer is then empty.
RCPtr<YOK::IPool> NewPool(RCPtr<YOK::IBlock> host, uint32_t spans = 8)
{
    RCPtr<YOK::IPool> pool;
    EXPECT_EQ(YOK::CreatePool(pool, host, spans), nullptr);
    return pool;
}

// Yields null when the block is not the pool's own block type, so callers that dereference it
// assume a block opened from a pool.
CBlockPool::Block* AsPoolBlock(const RCPtr<YOK::IBlock>& block)
{
    return dynamic_cast<CBlockPool::Block*>(block.Get());
}

// Reads the whole block from offset 0 into a vector sized by GetSize, so an empty block gives an
// empty vector.
std::vector<unsigned char> Bytes(const RCPtr<YOK::IBlock>& block)
{
    std::vector<unsigned char> out(block->GetSize());
    EXPECT_EQ(block->Read(0, out.data(), uint32_t(out.size())), nullptr);
    return out;
}

std::vector<unsigned char> Pattern(size_t n, unsigned char seed)
{
    std::vector<unsigned char> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i * 7 + (i >> 8));
    return out;
}

TEST(BlockPool, CreateWritesTheEmptyHeader)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    RCPtr<YOK::IPool> pool = NewPool(host);
    ASSERT_TRUE(pool);
    // With 8 span records the header is 28 + 8 × 8 = 92 bytes, and the 256-byte host is cut to
    // exactly that.
    ASSERT_EQ(host->GetSize(), 92u);
    const auto bytes = Bytes(host);
    EXPECT_EQ(std::memcmp(bytes.data(), "BPUL", 4), 0);
    EXPECT_EQ(YOK::LoadLE32(&bytes[4]), 92u);
    EXPECT_EQ(YOK::LoadLE32(&bytes[8]), 8u);
    // Free head, free-span table fields and every span record start at zero: no table exists yet.
    for (size_t i = 12; i < 92; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(pool->GetMaster(), 0u);

    RCPtr<YOK::IPool> none;
    // Zero span records per block is refused, and the out pointer stays empty.
    EXPECT_EQ(YOK::CreatePool(none, YOK::CreateDynamicMemBlock(256), 0), ErrPool);
    EXPECT_FALSE(none);
}

TEST(BlockPool, HandlesAreReusedNewestFirstAndFreedOnce)
{
    RCPtr<YOK::IPool> pool = NewPool(YOK::CreateDynamicMemBlock(256));
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(pool->Create(a), nullptr);
    ASSERT_EQ(pool->Create(b), nullptr);
    // Handles are numbered from 1; handle 0 is refused by Free and GetBlock below.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    // Entry count is kept to show that reusing a freed handle does not grow the allocation table.
    const uint32_t entries = dynamic_cast<CBlockPool*>(pool.Get())->GetFAT()->GetEntryCount();

    ASSERT_EQ(pool->Free(1), nullptr);
    EXPECT_EQ(pool->Free(1), ErrPool); // already free
    ASSERT_EQ(pool->Create(c), nullptr);
    EXPECT_EQ(c, 1u);
    EXPECT_EQ(dynamic_cast<CBlockPool*>(pool.Get())->GetFAT()->GetEntryCount(), entries);

    RCPtr<YOK::IBlock> open;
    ASSERT_EQ(pool->GetBlock(open, 2), nullptr);
    // A handle cannot be freed while a block object for it is still referenced.
    EXPECT_EQ(pool->Free(2), ErrPool); // open
    // 0 is not a handle, 3 is one past the last entry, and 1000 is far past the table.
    for (uint32_t bad : {0u, 3u, 1000u})
    {
        EXPECT_EQ(pool->Free(bad), ErrPool) << bad;
        RCPtr<YOK::IBlock> none;
        EXPECT_EQ(pool->GetBlock(none, bad), ErrPool) << bad;
        EXPECT_FALSE(none);
    }

    RCPtr<YOK::IBlock> again;
    ASSERT_EQ(pool->GetBlock(again, 2), nullptr);
    // Opening an open handle again returns the same object, not a second view of it.
    EXPECT_EQ(again.Get(), open.Get());
    EXPECT_EQ(pool->GetHandle(again), 2u);
    EXPECT_EQ(pool->GetHandle(YOK::CreateDynamicMemBlock(16)), 0u);
    YOK::IBlock* first = open.Get();
    open.Reset();
    again.Reset();
    // Both references are gone, so the block is closed and handle 2 may be freed.
    EXPECT_EQ(pool->Free(2), nullptr); // closed now
    // The freed handle reopens as an empty block: its old size is not kept.
    ASSERT_EQ(pool->Create(c), nullptr);
    ASSERT_EQ(pool->GetBlock(open, c), nullptr);
    EXPECT_EQ(open->GetSize(), 0u);
    (void)first;
}

TEST(PoolBlock, GrowsWithOneStepOfSpareRoomAndGivesItBackOnFlush)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    RCPtr<YOK::IPool> pool = NewPool(host);
    uint32_t handle = 0;
    ASSERT_EQ(pool->Create(handle), nullptr);
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(pool->GetBlock(block, handle), nullptr);
    CBlockPool::Block* pb = AsPoolBlock(block);
    // The first span goes right after the 92-byte header and is sized 10 + 1024, one step of spare
    // room past the request, so small growths need no move.
    ASSERT_EQ(block->SetSize(10), nullptr);
    ASSERT_EQ(pb->GetSpanCount(), 1);
    EXPECT_EQ(pb->GetSpans()[0].offset, 92u);
    EXPECT_EQ(pb->GetSpans()[0].size, 1034u);
    EXPECT_EQ(host->GetSize(), 92u + 1034u);
    // Flush cuts the span to the data size and, because the span ends the host, shrinks the host
    // to 92 + 10.
    ASSERT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(pb->GetSpans()[0].size, 10u);
    EXPECT_EQ(host->GetSize(), 102u); // the spare room at the end went back to the host
    EXPECT_FALSE(pb->IsDirty());
    // Setting the current size again changes nothing and leaves the block clean.
    ASSERT_EQ(block->SetSize(10), nullptr);
    EXPECT_FALSE(pb->IsDirty());

    // Appends at the end of the data grow in place.
    for (uint32_t size = 100; size <= 20000; size += 1500)
    {
        ASSERT_EQ(block->SetSize(size), nullptr);
        // Each growth stays one span because the block's span ends the data and extends in place.
        ASSERT_EQ(pb->GetSpanCount(), 1) << size;
    }
    const uint32_t size = block->GetSize();
    const uint32_t capacity = pb->GetCapacity();
    // Spare room of exactly two steps, 2048 bytes, is left in place on shrink.
    ASSERT_EQ(block->SetSize(capacity - 2048), nullptr); // within two steps: nothing given back
    EXPECT_EQ(pb->GetCapacity(), capacity);
    // Cutting 5000 bytes leaves more than two steps spare, so capacity drops to the new size plus
    // one step.
    ASSERT_EQ(block->SetSize(size - 5000), nullptr);
    EXPECT_EQ(pb->GetCapacity(), size - 5000 + 1024);
    // Size 0 releases every span instead of keeping spare room.
    ASSERT_EQ(block->SetSize(0), nullptr);
    EXPECT_EQ(pb->GetSpanCount(), 0);
    EXPECT_EQ(pb->GetCapacity(), 0u);

    unsigned char byte = 0;
    ASSERT_EQ(block->SetSize(4), nullptr);
    // A zero-length read exactly at the end succeeds; one byte past it fails.
    EXPECT_EQ(block->Read(4, &byte, 0), nullptr);
    EXPECT_EQ(block->Read(4, &byte, 1), ErrPool);
    // The end of offset 0xFFFFFFFF plus 2 does not fit in 32 bits, and the write is refused.
    EXPECT_EQ(block->Write(0xFFFFFFFFu, &byte, 2), ErrPool);
}

// Blocks that take turns growing fill all span slots; further growth joins spans and keeps the contents.
TEST(PoolBlock, FullSpanSlotsJoinAndKeepTheBytes)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(4096);
    // Two span records per block, so each block can hold at most two separate spans.
    RCPtr<YOK::IPool> pool = NewPool(host, 2);
    uint32_t ha = 0, hb = 0;
    ASSERT_EQ(pool->Create(ha), nullptr);
    ASSERT_EQ(pool->Create(hb), nullptr);
    RCPtr<YOK::IBlock> a, b;
    ASSERT_EQ(pool->GetBlock(a, ha), nullptr);
    ASSERT_EQ(pool->GetBlock(b, hb), nullptr);
    std::vector<unsigned char> contentA, contentB;
    for (int round = 0; round < 12; ++round)
    {
        for (auto* pair : {&a, &b})
        {
            RCPtr<YOK::IBlock>& block = *pair;
            std::vector<unsigned char>& content = pair == &a ? contentA : contentB;
            // Each round appends 700 + 300 × round bytes, seeded differently for each block so
            // that bytes copied to the wrong block would show.
            const auto more = Pattern(700 + 300 * round, uint8_t(round * 3 + (pair == &a)));
            const uint32_t at = block->GetSize();
            ASSERT_EQ(block->SetSize(at + uint32_t(more.size())), nullptr);
            ASSERT_EQ(block->Write(at, more.data(), uint32_t(more.size())), nullptr);
            content.insert(content.end(), more.begin(), more.end());
            // With two slots a third separate span is impossible, so growth past that has to move
            // or join spans.
            ASSERT_LE(AsPoolBlock(block)->GetSpanCount(), 2);
            ASSERT_EQ(block->Flush(), nullptr); // gives the spare room back, so the other block lands behind
        }
    }
    EXPECT_EQ(Bytes(a), contentA);
    EXPECT_EQ(Bytes(b), contentB);
    // Dropping both references before the pool flush lets the pool record their final spans in the
    // table.
    a.Reset();
    b.Reset();
    ASSERT_EQ(pool->Flush(), nullptr);
    pool.Reset();

    RCPtr<YOK::IPool> loaded;
    // Reloading from the same host shows the joined spans were written, not only kept in memory.
    ASSERT_EQ(YOK::LoadPool(loaded, host), nullptr);
    ASSERT_EQ(loaded->GetBlock(a, ha), nullptr);
    ASSERT_EQ(loaded->GetBlock(b, hb), nullptr);
    EXPECT_EQ(Bytes(a), contentA);
    EXPECT_EQ(Bytes(b), contentB);
}

TEST(PoolBlock, MemoryAddressOnlyForOneSpanInMemory)
{
    for (bool hidden : {false, true})
    {
        // A HiddenMemBlock host gives no memory address, so a pool block over it has none either.
        RCPtr<YOK::IBlock> host = hidden ? RCPtr<YOK::IBlock>(new blkTestBlocks::HiddenMemBlock())
                                         : YOK::CreateDynamicMemBlock(256);
        RCPtr<YOK::IPool> pool = NewPool(host);
        uint32_t handle = 0;
        ASSERT_EQ(pool->Create(handle), nullptr);
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, handle), nullptr);
        EXPECT_EQ(block->GetMemoryAddress(), nullptr); // no span yet
        // One 64-byte span in the dynamic host: its address is the host's address plus the 92-byte
        // header.
        ASSERT_EQ(block->SetSize(64), nullptr);
        if (hidden)
            EXPECT_EQ(block->GetMemoryAddress(), nullptr);
        else
            EXPECT_EQ(block->GetMemoryAddress(), static_cast<unsigned char*>(host->GetMemoryAddress()) + 92);
    }
}

// Releasing the last outside reference writes the table, its span records and the header; freed space is
// reused and given back at the host's end.
TEST(BlockPool, LastReleaseWritesEverythingAndReloads)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    std::vector<std::vector<unsigned char>> contents;
    {
        RCPtr<YOK::IPool> pool = NewPool(host);
        for (unsigned char i = 0; i < 3; ++i)
        {
            uint32_t handle = 0;
            ASSERT_EQ(pool->Create(handle), nullptr);
            RCPtr<YOK::IBlock> block;
            ASSERT_EQ(pool->GetBlock(block, handle), nullptr);
            contents.push_back(Pattern(3000 + 500 * i, i));
            ASSERT_EQ(block->SetSize(uint32_t(contents.back().size())), nullptr);
            ASSERT_EQ(block->Write(0, contents.back().data(), uint32_t(contents.back().size())), nullptr);
        }
        // Leaving this scope drops the last outside reference to the pool, which writes the table,
        // span records, header and master handle.
        pool->SetMaster(2);
    }
    RCPtr<YOK::IPool> pool;
    ASSERT_EQ(YOK::LoadPool(pool, host), nullptr);
    // The master handle survives the write and reload.
    EXPECT_EQ(pool->GetMaster(), 2u);
    for (uint32_t h = 1; h <= 3; ++h)
    {
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, h), nullptr);
        EXPECT_EQ(Bytes(block), contents[h - 1]) << h;
    }

    // Freeing the middle block leaves a hole that the next block of that size takes.
    const uint32_t sizeBefore = host->GetSize();
    RCPtr<YOK::IBlock> second;
    ASSERT_EQ(pool->GetBlock(second, 2), nullptr);
    // Offset of handle 2's only span: the hole that freeing it will leave.
    const uint32_t hole = AsPoolBlock(second)->GetSpans()[0].offset;
    second.Reset();
    ASSERT_EQ(pool->Free(2), nullptr);
    uint32_t handle = 0;
    ASSERT_EQ(pool->Create(handle), nullptr);
    EXPECT_EQ(handle, 2u);
    RCPtr<YOK::IBlock> reused;
    ASSERT_EQ(pool->GetBlock(reused, handle), nullptr);
    // 1000 bytes plus one 1024-byte step fit in the hole of at least 3500 bytes, so first fit puts
    // the block there and the host does not grow.
    ASSERT_EQ(reused->SetSize(1000), nullptr);
    EXPECT_EQ(AsPoolBlock(reused)->GetSpans()[0].offset, hole);
    reused.Reset();
    EXPECT_EQ(host->GetSize(), sizeBefore);

    // A block at the end of the data gives its space back to the host when freed.
    uint32_t last = 0;
    ASSERT_EQ(pool->Create(last), nullptr);
    RCPtr<YOK::IBlock> tail;
    ASSERT_EQ(pool->GetBlock(tail, last), nullptr);
    ASSERT_EQ(tail->SetSize(5000), nullptr);
    // The new block lands at the data end, so the host grows by 5000 plus one 1024-byte step.
    EXPECT_EQ(host->GetSize(), sizeBefore + 5000 + 1024);
    tail.Reset();
    ASSERT_EQ(pool->Free(last), nullptr);
    // Freeing a block whose span ends the data gives that space back to the host.
    EXPECT_EQ(host->GetSize(), sizeBefore);
    // Handle 3 is freed before Flush so the reload can show that a free handle stays unusable.
    ASSERT_EQ(pool->Free(3), nullptr);
    ASSERT_EQ(pool->Flush(), nullptr);
    pool.Reset();
    ASSERT_EQ(YOK::LoadPool(pool, host), nullptr);
    RCPtr<YOK::IBlock> first;
    ASSERT_EQ(pool->GetBlock(first, 1), nullptr);
    EXPECT_EQ(Bytes(first), contents[0]);
    EXPECT_EQ(pool->GetBlock(first, 3), ErrPool); // a free handle opens nothing
}

TEST(BlockPool, FlushWithoutChangesWritesNothing)
{
    // This host counts its write and resize calls and can be armed to refuse them.
    RCPtr<blkTestBlocks::FailingMemBlock> host = new blkTestBlocks::FailingMemBlock();
    {
        RCPtr<YOK::IPool> pool = NewPool(host.Get());
        uint32_t handle = 0;
        ASSERT_EQ(pool->Create(handle), nullptr);
        ASSERT_EQ(pool->Flush(), nullptr);
    }
    RCPtr<YOK::IPool> pool;
    ASSERT_EQ(YOK::LoadPool(pool, host.Get()), nullptr);
    // From here on a host write or resize would be counted; opening and closing an unchanged block
    // must leave the pool clean.
    host->Arm(0);
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(pool->GetBlock(block, 1), nullptr);
    block.Reset();
    EXPECT_EQ(pool->Flush(), nullptr);
    pool.Reset();
    // No counted host calls: neither the block release, nor the flush, nor the pool release wrote
    // anything.
    EXPECT_EQ(host->GetCalls(), 0);
}

// Each write or resize of the host during one pool flush is refused in turn: the flush reports it, and a
// flush on a working host afterwards stores a pool that loads with every block intact.
TEST(BlockPool, HostFailuresDuringFlushAreReported)
{
    RCPtr<blkTestBlocks::FailingMemBlock> host = new blkTestBlocks::FailingMemBlock();
    RCPtr<YOK::IPool> pool = NewPool(host.Get());
    std::vector<std::vector<unsigned char>> contents;
    // Each change adds a written block and, from the second on, frees the previous handle, so the
    // pool has a hole and must keep a free-span table.
    auto change = [&](unsigned char seed) {
        uint32_t handle = 0;
        ASSERT_EQ(pool->Create(handle), nullptr);
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, handle), nullptr);
        contents.push_back(Pattern(2000 + seed, seed));
        ASSERT_EQ(block->SetSize(uint32_t(contents.back().size())), nullptr);
        ASSERT_EQ(block->Write(0, contents.back().data(), uint32_t(contents.back().size())), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
        if (handle > 1)
        {
            ASSERT_EQ(pool->Free(handle - 1), nullptr); // free space in the middle: a free-span table
        }
        pool->SetMaster(handle);
    };
    change(0);
    change(1);
    // Armed with a count this flush never reaches, so nothing fails; the calls it counts give the
    // number of steps to fail in turn.
    host->Arm(1000);
    ASSERT_EQ(pool->Flush(), nullptr);
    const int steps = host->GetCalls();
    ASSERT_GE(steps, 3);
    for (int failAt = 0; failAt < steps; ++failAt)
    {
        host->Disarm();
        // A fresh change before each attempt gives the armed flush work to do.
        change(uint8_t(failAt + 2));
        host->Arm(failAt);
        EXPECT_NE(pool->Flush(), nullptr) << "step " << failAt;
    }
    host->Disarm();
    // After a run of failed flushes, a flush on a working host must still store a pool that loads.
    ASSERT_EQ(pool->Flush(), nullptr);
    const uint32_t master = pool->GetMaster();
    pool.Reset();

    ASSERT_EQ(YOK::LoadPool(pool, host.Get()), nullptr);
    ASSERT_EQ(pool->GetMaster(), master);
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(pool->GetBlock(block, master), nullptr);
    EXPECT_EQ(Bytes(block), contents.back());
}

// Builds pool files by hand: n = 2, the allocation table in one span at 44, and two handles.
struct PoolImage
{
    std::vector<unsigned char> bytes;

    PoolImage()
    {
        // 140 bytes: a 44-byte header (28 fixed bytes plus two 8-byte span records), a 32-byte
        // table at 44 and handle 1's 64 data bytes at 76.
        bytes.assign(44 + 32 + 64, 0);
        // Magic at 0, header size 44 at 4, n = 2 at 8; the table's one span record is at 28.
        Set(0, 0x4C555042u);
        Set(4, 44);
        Set(8, 2);
        Set(28, 44); // the table: 2 entries of 16 bytes
        Set(32, 32);
        Set(44, 76); // handle 1: 64 bytes at 76
        Set(48, 64);
    }
    // Writes one little-endian 32-bit field; the image must already reach that offset.
    void Set(size_t at, uint32_t value) { YOK::StoreLE32(&bytes[at], value); }
};

TEST(BlockPoolLoad, RefusesDamagedHeadersAndLists)
{
    {
        PoolImage good;
        RCPtr<YOK::IPool> pool;
        ASSERT_EQ(YOK::LoadPool(pool, YOK::CreateStaticMemBlock(good.bytes.data(), uint32_t(good.bytes.size()))),
                  nullptr);
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, 1), nullptr);
        // Handle 2's entry is all zero, which opens as an empty block.
        EXPECT_EQ(block->GetSize(), 64u);
        ASSERT_EQ(pool->GetBlock(block, 2), nullptr);
        EXPECT_EQ(block->GetSize(), 0u);
    }
    // Each case spoils one field of a good image, and LoadPool must refuse it with
    // ErrInvalidFormat and leave the pointer empty; e.g. n = 1000 needs 28 + 8000 header bytes in
    // a 140-byte host, a table at 8 overlaps the 44-byte header, and 30 is not a multiple of the
    // 16-byte entry.
    const struct
    {
        const char* what;
        void (*spoil)(PoolImage&);
    } cases[] = {
        {"magic", [](PoolImage& p) { p.Set(0, 0x4C555043u); }},
        {"n = 0", [](PoolImage& p) { p.Set(8, 0); }},
        {"span records beyond the host", [](PoolImage& p) { p.Set(8, 1000); }},
        {"table span beyond the host", [](PoolImage& p) { p.Set(32, 4096); }},
        {"table span over the header", [](PoolImage& p) { p.Set(28, 8); }},
        {"table record with one zero field", [](PoolImage& p) { p.Set(28, 0); }},
        {"table not whole entries", [](PoolImage& p) { p.Set(32, 30); }},
        {"free head beyond the table", [](PoolImage& p) { p.Set(12, 3); }},
        {"free head on a used entry", [](PoolImage& p) { p.Set(12, 1); }},
        {"free list loops",
         [](PoolImage& p) {
             // The free head names handle 2, whose entry is otherwise unused, so only the loop
             // makes the list wrong.
             p.Set(12, 2);
             p.Set(60, 2); // handle 2 is free and names itself next
         }},
    };
    for (const auto& c : cases)
    {
        PoolImage image;
        c.spoil(image);
        RCPtr<YOK::IPool> pool = nullptr;
        EXPECT_EQ(YOK::LoadPool(pool, YOK::CreateStaticMemBlock(image.bytes.data(), uint32_t(image.bytes.size()))),
                  ErrInvalidFormat)
            << c.what;
        EXPECT_FALSE(pool) << c.what;
    }

    // A damaged free-span table does not stop a pack from being read: the table is read only when space is
    // first taken or given back, and then it is refused.
    const struct
    {
        const char* what;
        void (*spoil)(PoolImage&);
    } freeCases[] = {
        {"free-span table beyond the host",
         [](PoolImage& p) {
             // Two 8-byte records at 130 reach 146, past the 140-byte host.
             p.Set(16, 130);
             p.Set(20, 2);
         }},
        {"free spans out of order",
         [](PoolImage& p) {
             p.Set(16, 124); // at the end: the data end becomes 124
             p.Set(20, 2);
             // Entries 100/4 then 80/4: the second starts below the first.
             p.Set(124, 100);
             p.Set(128, 4);
             p.Set(132, 80);
             p.Set(136, 4);
             p.bytes.resize(140);
         }},
        {"free span reaching the data end",
         [](PoolImage& p) {
             // The free span 100..132 ends at 132, where the table starts, which is the data end.
             p.Set(16, 132);
             p.Set(20, 1);
             p.Set(132, 100);
             p.Set(136, 32);
         }},
        {"free span over the header",
         [](PoolImage& p) {
             p.Set(16, 132);
             p.Set(20, 1);
             // A free span at 20 lies inside the 44-byte header.
             p.Set(132, 20);
             p.Set(136, 4);
         }},
    };
    for (const auto& c : freeCases)
    {
        PoolImage image;
        c.spoil(image);
        RCPtr<YOK::IPool> pool;
        // Loading still succeeds because the free-span table is not read yet.
        ASSERT_EQ(YOK::LoadPool(pool, YOK::CreateStaticMemBlock(image.bytes.data(), uint32_t(image.bytes.size()))),
                  nullptr)
            << c.what;
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(pool->GetBlock(block, 1), nullptr) << c.what;
        EXPECT_EQ(block->GetSize(), 64u) << c.what;
        block.Reset();
        // Freeing handle 1 gives space back, so the table is read now and refused.
        EXPECT_EQ(pool->Free(1), ErrInvalidFormat) << c.what;
        EXPECT_EQ(pool->Free(1), ErrInvalidFormat) << c.what; // read again, refused again
    }

    // Entries that cannot be a block open as nothing: one zero field in the first record, a span beyond the
    // host or over the header.
    const struct
    {
        uint32_t offset;
        uint32_t size;
    } entries[] = {{0, 5}, {76, 0x7FFFFFFF}, {100, 64}, {8, 4}};
    for (const auto& e : entries)
    {
        PoolImage image;
        // Only handle 2's first span record changes: {0,5} has one zero field, {76, 0x7FFFFFFF}
        // and {100,64} run past the 140-byte host, and {8,4} lies in the header.
        image.Set(60, e.offset);
        image.Set(64, e.size);
        RCPtr<YOK::IPool> pool;
        ASSERT_EQ(YOK::LoadPool(pool, YOK::CreateStaticMemBlock(image.bytes.data(), uint32_t(image.bytes.size()))),
                  nullptr);
        RCPtr<YOK::IBlock> block;
        EXPECT_EQ(pool->GetBlock(block, 2), ErrPool) << e.offset << "," << e.size;
    }
    PoolImage image;
    // Handle 2 with offset 0 and size 5 cannot be a block, so Free refuses it, as GetBlock does.
    image.Set(64, 5);
    RCPtr<YOK::IPool> pool;
    ASSERT_EQ(YOK::LoadPool(pool, YOK::CreateStaticMemBlock(image.bytes.data(), uint32_t(image.bytes.size()))),
              nullptr);
    EXPECT_EQ(pool->Free(2), ErrPool);
}

// The free-space manager over a bare host, its data area set by the host's size.
TEST(PoolSpans, MergesTakesFirstFitAndShrinksAtTheEnd)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(16);
    ASSERT_EQ(host->SetSize(400), nullptr);
    // No free-span table and no table record, so the data end comes from the host size, 400.
    CBlockPool::SpanManager spans(host.Get(), 0, 0);
    ASSERT_EQ(spans.FreeSpan(100, 50), nullptr);
    ASSERT_EQ(spans.FreeSpan(200, 50), nullptr);
    EXPECT_EQ(spans.FreeSpan(120, 50), ErrPool); // overlaps
    EXPECT_EQ(spans.FreeSpan(390, 20), ErrPool); // beyond the data
    EXPECT_EQ(spans.GetFreeSpanSize(100), 50u);
    EXPECT_EQ(spans.GetFreeSpanSize(101), 0u);
    // At the data end the free size is unbounded, reported as 0xFFFFFFFF, since the host can grow.
    EXPECT_EQ(spans.GetFreeSpanSize(400), 0xFFFFFFFFu);
    // 150..200 touches both free ranges, so all three merge into 100..250.
    ASSERT_EQ(spans.FreeSpan(150, 50), nullptr);
    ASSERT_EQ(spans.GetFreeList().size(), 1u);
    EXPECT_EQ(spans.GetFreeList()[0].offset, 100u);
    EXPECT_EQ(spans.GetFreeList()[0].size, 150u);

    uint32_t offset = 0;
    // First fit takes the start of 100..250, leaving 130..250.
    ASSERT_EQ(spans.NewSpan(offset, 30), nullptr);
    EXPECT_EQ(offset, 100u); // first fit
    bool done = true;
    // The offset form takes space only at the start of a free range, and done tells whether it
    // did.
    ASSERT_EQ(spans.NewSpan(140, 10, done), nullptr);
    EXPECT_FALSE(done); // no free range starts there
    // 130 starts the remaining range, leaving 140..250.
    ASSERT_EQ(spans.NewSpan(130, 10, done), nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(spans.NewSpan(offset, 0), ErrPool);
    EXPECT_EQ(spans.NewSpan(401, 1, done), ErrPool);

    // Giving back what reaches the data end shrinks the host to the merged range's start.
    ASSERT_EQ(spans.FreeSpan(250, 150), nullptr);
    // 250..400 reaches the data end and merges with 140..250, so the host is cut to 140 and no
    // free range remains.
    EXPECT_EQ(host->GetSize(), 140u);
    EXPECT_TRUE(spans.GetFreeList().empty());
    // With no free range the span is taken at the end, growing the host from 140 to 200.
    ASSERT_EQ(spans.NewSpan(offset, 60), nullptr);
    EXPECT_EQ(offset, 140u);
    EXPECT_EQ(host->GetSize(), 200u);
}

TEST(PoolSpans, TableGoesIntoTheFirstFreeRangeThatHoldsIt)
{
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(16);
    ASSERT_EQ(host->SetSize(1000), nullptr);
    CBlockPool::SpanManager spans(host.Get(), 0, 0);
    ASSERT_EQ(spans.FreeSpan(100, 16), nullptr);
    ASSERT_EQ(spans.FreeSpan(200, 24), nullptr);
    ASSERT_EQ(spans.FreeSpan(300, 40), nullptr);
    uint32_t offset = 0, count = 0;
    // Three records need 24 bytes: 100/16 is too small, 200/24 is the first that fits, so the host
    // does not grow.
    ASSERT_EQ(spans.Flush(offset, count), nullptr);
    EXPECT_EQ(offset, 200u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(host->GetSize(), 1000u);

    // Taking that range marks the list for writing again; with no range large enough it goes to the end.
    bool done = false;
    ASSERT_EQ(spans.NewSpan(200, 24, done), nullptr);
    EXPECT_TRUE(spans.IsDirty());
    ASSERT_EQ(spans.NewSpan(300, 40, done), nullptr);
    // Only 112..116 stays free; its one 8-byte record fits in no free range, so the table goes to
    // 1000 and the host grows to 1008.
    ASSERT_EQ(spans.NewSpan(100, 12, done), nullptr);
    ASSERT_EQ(spans.Flush(offset, count), nullptr);
    EXPECT_EQ(offset, 1000u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(host->GetSize(), 1008u);

    // The table sits at the host's end, so the reload takes its offset, 1000, as the data end.
    CBlockPool::SpanManager reloaded(host.Get(), offset, count, 28);
    ASSERT_EQ(reloaded.Load(), nullptr);
    EXPECT_EQ(reloaded.GetDataEnd(), 1000u);
    ASSERT_EQ(reloaded.GetFreeList().size(), 1u);
    EXPECT_EQ(reloaded.GetFreeList()[0].offset, 112u);
    EXPECT_EQ(reloaded.GetFreeList()[0].size, 4u);
}

} // namespace fsPoolTests
