// Draw core arithmetic: index offsets, instancing, the user-pointer ring and constant upload ranges.
#include "Direct3D/Legacy/Core/TvnConstantUploadRange.h"
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"
#include "Direct3D/Legacy/Core/TvnUPRingBuffer.h"

#include <d3d9.h>
#include <gtest/gtest.h>

namespace DrawCoreTests
{
namespace A = TvnDrawArguments;

TEST(DrawCoreTests, IndexByteOffset)
{
    EXPECT_EQ(A::IndexByteOffset(0, 6, 1), 12u);
    EXPECT_EQ(A::IndexByteOffset(256, 6, 2), 280u);
    EXPECT_EQ(A::IndexByteOffset(0, 0xFFFFFFFFu, 2), 0x3FFFFFFFCull); // no 32-bit wrap
}

TEST(DrawCoreTests, InstancingFromStreamFrequencies)
{
    uint32_t freq[16] = {};
    bool used[16] = {true, true};
    uint32_t strides[16] = {20, 16};
    for (auto& f : freq)
        f = 1;

    freq[0] = A::kIndexedData | 5;
    freq[1] = A::kInstanceData | 1;
    A::Instancing inst = A::ResolveInstancing(freq, used, strides);
    EXPECT_EQ(inst.instanceCount, 5u);
    EXPECT_EQ(inst.divisors[0], 0u);
    EXPECT_EQ(inst.divisors[1], 1u);

    // Instance data without indexed data on stream 0: one instance.
    freq[0] = 1;
    inst = A::ResolveInstancing(freq, used, strides);
    EXPECT_EQ(inst.instanceCount, 1u);

    // Plain frequencies: not an instanced draw.
    freq[1] = 1;
    inst = A::ResolveInstancing(freq, used, strides);
    EXPECT_EQ(inst.instanceCount, 0u);
    EXPECT_EQ(inst.divisors[1], 0u);
}

TEST(DrawCoreTests, StreamFrequencySettings)
{
    struct Case
    {
        uint32_t stream, setting;
        bool instancing;
        HRESULT expected;
    } cases[] = {
        {0, A::kInstanceData | 1, true, D3DERR_INVALIDCALL},
        {1, A::kInstanceData | 1, true, D3D_OK},
        {1, A::kInstanceData | 1, false, D3DERR_INVALIDCALL},
        {0, A::kIndexedData | 5, true, D3D_OK},
        {2, 3, true, D3DERR_INVALIDCALL},
        {2, 1, false, D3D_OK},
        {1, A::kIndexedData | A::kInstanceData | 1, true, D3DERR_INVALIDCALL},
        {16, 1, true, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(A::ValidateStreamFrequency(c.stream, c.setting, c.instancing), c.expected)
            << c.stream << " " << std::hex << c.setting;
}

TEST(DrawCoreTests, PrimitiveVertexCounts)
{
    EXPECT_EQ(A::PrimitiveVertexCount(D3DPT_TRIANGLELIST, 4), 12u);
    EXPECT_EQ(A::PrimitiveVertexCount(D3DPT_TRIANGLESTRIP, 4), 6u);
    EXPECT_EQ(A::PrimitiveVertexCount(D3DPT_LINESTRIP, 4), 5u);
    EXPECT_EQ(A::PrimitiveVertexCount(D3DPT_LINELIST, 4), 8u);
    EXPECT_EQ(A::PrimitiveVertexCount(99, 4), 0u);
}

TEST(DrawCoreTests, UserPointerRingAppendsThenWraps)
{
    TvnUPRingBuffer ring;
    auto first = ring.Place(100 * 20, 20);
    ASSERT_TRUE(first.valid);
    EXPECT_TRUE(first.grow);
    EXPECT_EQ(first.newCapacity, 8000u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_TRUE(first.discard);

    auto second = ring.Place(100 * 20, 20);
    EXPECT_FALSE(second.grow);
    EXPECT_EQ(second.offset, 2000u);
    EXPECT_FALSE(second.discard);

    // A different stride rounds the write offset up to a multiple of it; a request that no longer fits wraps.
    auto third = ring.Place(23 * 10, 23);
    EXPECT_EQ(third.offset % 23, 0u);
    EXPECT_EQ(third.offset, 4002u);
    EXPECT_FALSE(third.discard);
    auto wrap = ring.Place(4000, 20);
    EXPECT_EQ(wrap.offset, 0u);
    EXPECT_TRUE(wrap.discard);

    // Larger than the capacity: a new buffer of four times the request, starting at 0.
    auto big = ring.Place(10000, 20);
    EXPECT_TRUE(big.grow);
    EXPECT_EQ(big.newCapacity, 40000u);
    EXPECT_EQ(big.offset, 0u);

    EXPECT_FALSE(ring.Place(0, 20).valid);
    EXPECT_FALSE(ring.Place(uint64_t(1) << 31, 4).valid);
}

TEST(DrawCoreTests, ConstantRangesAreClampedToTheRegisterCount)
{
    // Vertex floats 0-300 without software processing: 0-255.
    auto vs = TvnConstantUploadRange::Clamp(0, 300, 256);
    EXPECT_FALSE(vs.empty);
    EXPECT_EQ(vs.last, 255u);
    EXPECT_EQ(vs.BoundSize(16), 4096u);
    // Pixel constant 300 alone lies past the buffer: nothing is uploaded.
    EXPECT_TRUE(TvnConstantUploadRange::Clamp(300, 300, 224).empty);
    // Integer and boolean registers reach 2047 in bytecode.
    auto ints = TvnConstantUploadRange::Clamp(14, 2047, 16);
    EXPECT_EQ(ints.first, 14u);
    EXPECT_EQ(ints.last, 15u);
    EXPECT_EQ(ints.ByteOffset(16), 224u);
    EXPECT_EQ(ints.ByteSize(16), 32u);
    EXPECT_EQ(ints.BoundSize(4), 64u);
    EXPECT_TRUE(TvnConstantUploadRange::Clamp(5, 4, 16).empty);
}
} // namespace DrawCoreTests
