// The pool allocator over a caller's buffer: size classes, splitting, merging and the pool limits.
#include "external/tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tlsfTests
{

// Blocks in pool order, as the walker reports them.
struct Walked
{
    std::vector<std::pair<size_t, bool>> blocks; // size, used
};

// Callback for tlsf_walk_pool, with user pointing at the Walked to fill.
void Collect(void*, size_t size, int used, void* user)
{
    static_cast<Walked*>(user)->blocks.emplace_back(size, used != 0);
}

Walked Walk(tlsf_t tlsf)
{
    Walked walked;
    tlsf_walk_pool(tlsf_get_pool(tlsf), Collect, &walked);
    return walked;
}

class Pool
{
  public:
    // uint64_t storage keeps the buffer 8-byte aligned. The element count rounds bytes up to whole
    // words, but the pool is given exactly bytes.
    explicit Pool(size_t bytes) : m_memory((bytes + 7) / 8) { m_tlsf = tlsf_create_with_pool(m_memory.data(), bytes); }
    tlsf_t tlsf() const { return m_tlsf; }

  private:
    std::vector<uint64_t> m_memory;
    tlsf_t m_tlsf = nullptr;
};

TEST(Tlsf, FreshPoolIsOneFreeBlock)
{
    Pool pool(64 * 1024);
    const Walked walked = Walk(pool.tlsf());
    ASSERT_EQ(walked.blocks.size(), 1u);
    // The whole buffer except the control structure and the pool overhead.
    EXPECT_EQ(walked.blocks[0].first, 64 * 1024 - kTlsfControlSize - kTlsfPoolOverhead);
    EXPECT_FALSE(walked.blocks[0].second);
}

TEST(Tlsf, RequestsRoundToBlockSizes)
{
    Pool pool(64 * 1024);
    // Zero bytes and kTlsfBlockSizeMax both fail.
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 0), nullptr);
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), kTlsfBlockSizeMax), nullptr);
    struct Case
    {
        size_t request, block;
    } cases[] = {{1, 24}, {24, 24}, {25, 32}, {300, 304}};
    // Requests round up to a multiple of 8 with a floor of 24: 1 gives 24, 25 gives 32 and 300
    // gives 304.
    for (const Case& c : cases)
    {
        void* p = tlsf_malloc(pool.tlsf(), c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(tlsf_block_size(p), c.block) << c.request;
    }
}

TEST(Tlsf, AdjacentFreesMergeIntoOneBlock)
{
    Pool pool(64 * 1024);
    // Block a rounds to 104. Merged with b, that is 104 + 8 for b's header + 200 = 312, and a
    // request for 310 also rounds to 312.
    void* a = tlsf_malloc(pool.tlsf(), 100);
    void* b = tlsf_malloc(pool.tlsf(), 200);
    void* c = tlsf_malloc(pool.tlsf(), 300);
    ASSERT_NE(c, nullptr);
    tlsf_free(pool.tlsf(), a);
    tlsf_free(pool.tlsf(), b);
    // After a and b are freed, the walk starts with their merged free block, followed by c in use.
    Walked walked = Walk(pool.tlsf());
    ASSERT_GE(walked.blocks.size(), 3u);
    // Both blocks and the header between them.
    EXPECT_EQ(walked.blocks[0], std::make_pair(size_t(104 + 8 + 200), false));
    EXPECT_TRUE(walked.blocks[1].second);
    // The merged block serves a request that neither could alone, at the same address.
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 310), a);
    // Freeing null does nothing.
    tlsf_free(pool.tlsf(), nullptr);
    tlsf_free(pool.tlsf(), c);
    // Once c and a are freed, every block merges back into one free block.
    tlsf_free(pool.tlsf(), a);
    walked = Walk(pool.tlsf());
    ASSERT_EQ(walked.blocks.size(), 1u);
    EXPECT_FALSE(walked.blocks[0].second);
}

TEST(Tlsf, SmallestPoolHoldsOneSmallestBlock)
{
    // Room for exactly one block of the minimum size.
    Pool pool(kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockSizeMin);
    void* p = tlsf_malloc(pool.tlsf(), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 1), nullptr);
    tlsf_free(pool.tlsf(), p);
    // The freed block is handed back for a request of the full minimum size.
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 24), p);
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 1), nullptr);
}

TEST(Tlsf, RefusesMisalignedOrTooSmallMemory)
{
    std::vector<uint64_t> memory(2048);
    auto* bytes = reinterpret_cast<char*>(memory.data());
    // A base four bytes off 8-byte alignment is refused.
    EXPECT_EQ(tlsf_create(bytes + 4), nullptr);
    tlsf_t tlsf = tlsf_create(bytes);
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 8), nullptr); // no pool yet
    // The pool starts right after the control structure. The buffer holds 2048 * 8 = 16384 bytes,
    // enough for the 1024 added at the end.
    char* pool = bytes + kTlsfControlSize;
    // A misaligned start, a size too small for one minimum block after the overhead, and a size
    // below the overhead all fail.
    EXPECT_EQ(tlsf_add_pool(tlsf, pool + 4, 1024), nullptr);
    EXPECT_EQ(tlsf_add_pool(tlsf, pool, kTlsfPoolOverhead + 16), nullptr);
    EXPECT_EQ(tlsf_add_pool(tlsf, pool, 4), nullptr);
    // A usable size of 2^32 bytes or more is refused before the memory is touched.
    EXPECT_EQ(tlsf_add_pool(tlsf, pool, kTlsfBlockSizeMax + kTlsfPoolOverhead), nullptr);
    EXPECT_EQ(tlsf_add_pool(tlsf, pool, 1024), pool);
}

// Many interleaved allocations and frees keep the blocks disjoint and the pool whole.
TEST(Tlsf, MixedTrafficKeepsThePoolConsistent)
{
    Pool pool(256 * 1024);
    std::vector<std::pair<uint8_t*, size_t>> live;
    // A fixed seed with a linear congruential step gives the same sequence on every run.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 2000; ++round)
    {
        // While blocks are live, about one round in three frees a random one, after checking that
        // every byte still holds its size truncated to 8 bits.
        if (!live.empty() && next() % 3 == 0)
        {
            const size_t at = next() % live.size();
            for (size_t i = 0; i < live[at].second; ++i)
                ASSERT_EQ(live[at].first[i], uint8_t(live[at].second)) << "block overwritten";
            tlsf_free(pool.tlsf(), live[at].first);
            live.erase(live.begin() + ptrdiff_t(at));
            continue;
        }
        // Most sizes fall in 1..300, and about one round in eight allows up to 20000. Failed
        // allocations are skipped.
        const size_t size = 1 + next() % (next() % 8 == 0 ? 20000 : 300);
        auto* p = static_cast<uint8_t*>(tlsf_malloc(pool.tlsf(), size));
        if (p == nullptr)
            continue;
        // Fills the block with its own size so that any overlap later shows up as a changed byte.
        std::fill(p, p + size, uint8_t(size));
        live.emplace_back(p, size);
    }
    for (auto& [p, size] : live)
        tlsf_free(pool.tlsf(), p);
    const Walked walked = Walk(pool.tlsf());
    // After all the frees, a single free block of the full usable size means every neighbour
    // merged.
    ASSERT_EQ(walked.blocks.size(), 1u);
    EXPECT_EQ(walked.blocks[0].first, 256 * 1024 - kTlsfControlSize - kTlsfPoolOverhead);
}

} // namespace tlsfTests
