// Vertex and index ranges over a real device: chunked lists, the dynamic stack and locks.
#include "qvDeviceFixture.h"

#include "reBufferLists.h"
#include "reDynVBStack.h"
#include "reDX9Error.h"
#include "reEngineLink.h"
#include "reRenderDevice.h"

namespace reBufferTests
{
class BufferTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
    }
};

TEST_F(BufferTest, ChunkedVertexListOpensChunksAndRefusesWhatCannotFit)
{
    QV::VertexBufferChunkedList list(1024, "Meshes");
    QV::VertexBuffer a, b, c;
    ASSERT_TRUE(list.CreateVb(a, 10, 12, 0));
    EXPECT_EQ(list.GetChunkUsed(0), 128u); // 120 bytes rounded up to 32
    EXPECT_EQ(a.GetOffset(), 0u);
    EXPECT_EQ(a.GetStride(), 12u);
    ASSERT_TRUE(list.CreateVb(b, 64, 8, 0));
    EXPECT_EQ(b.GetOffset(), 128u);
    EXPECT_EQ(b.GetBuffer(), a.GetBuffer());
    // 384 bytes remain: a request of exactly that does not fit, so a second chunk opens.
    ASSERT_TRUE(list.CreateVb(c, 384, 1, 0));
    EXPECT_EQ(list.GetNumChunks(), 2);
    EXPECT_EQ(c.GetOffset(), 0u);
    EXPECT_NE(c.GetBuffer(), a.GetBuffer());

    // 512 + 512 in a chunk of 1024: the second opens a new chunk.
    QV::VertexBufferChunkedList halves(1024, "halves");
    QV::VertexBuffer h1, h2;
    ASSERT_TRUE(halves.CreateVb(h1, 512, 1, 0));
    ASSERT_TRUE(halves.CreateVb(h2, 512, 1, 0));
    EXPECT_EQ(halves.GetNumChunks(), 2);
    EXPECT_NE(h1.GetBuffer(), h2.GetBuffer());

    // Larger than a chunk: refused, never a range past the buffer.
    QV::VertexBuffer big;
    EXPECT_FALSE(list.CreateVb(big, 2048, 1, 0));
    EXPECT_EQ(big.GetBuffer(), nullptr);
    EXPECT_EQ(list.GetNumChunks(), 2);
    // A whole chunk fits a new chunk exactly.
    QV::VertexBuffer whole;
    EXPECT_TRUE(list.CreateVb(whole, 1024, 1, 0));
    EXPECT_EQ(list.GetNumChunks(), 3);

    // The ranges keep their buffers after the list lets its chunks go; nothing more comes from them.
    list.Flush();
    EXPECT_NE(a.GetBuffer(), nullptr);
    QV::VertexBuffer later;
    ASSERT_TRUE(list.CreateVb(later, 4, 4, 0));
    EXPECT_EQ(list.GetNumChunks(), 4);
    EXPECT_NE(later.GetBuffer(), nullptr);
}

TEST_F(BufferTest, ChunkedListsStopAtSixtyChunks)
{
    QV::IndexBufferChunkedList list(1024);
    std::vector<QV::IndexBuffer> ranges(61);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(list.CreateIb(ranges[size_t(i)], 256, 0)) << i; // 512 bytes: two per chunk would fill it
    EXPECT_EQ(list.GetNumChunks(), 60);
    EXPECT_FALSE(list.CreateIb(ranges[60], 256, 0));
    EXPECT_FALSE(list.CreateIb(ranges[60], 1024, 0)); // 2048 bytes: larger than a chunk
    // Index ranges grow by exactly their bytes.
    EXPECT_EQ(list.GetChunkUsed(0), 512u);
    EXPECT_EQ(ranges[0].GetCount(), 256u);
    list.Flush();
}

TEST_F(BufferTest, IndexLocksReachTheirRange)
{
    QV::IndexBufferChunkedList list(1024);
    QV::IndexBuffer first, second;
    ASSERT_TRUE(list.CreateIb(first, 3, 0));
    ASSERT_TRUE(list.CreateIb(second, 3, 0));
    EXPECT_EQ(second.GetOffset(), 6u);
    auto* data = static_cast<uint16_t*>(second.Lock(1, 2, QV::LockNoOverwrite));
    ASSERT_NE(data, nullptr);
    data[0] = 0xBEEF;
    second.Unlock();
    auto* whole = static_cast<uint16_t*>(first.Lock(0, 6, QV::LockNoOverwrite)); // reads through the first range
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole[4], 0xBEEF);
    first.Unlock();
}

TEST_F(BufferTest, DynamicStackBumpsAndEmptiesAsAWhole)
{
    std::unique_ptr<QV::IDynVbStack> stack(QV::CreateDynVBStack(10, 16));
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->GetVertexBuffer()->IsDynamic());
    EXPECT_EQ(stack->GetTotalBytes(), 160u);
    QV::VertexBuffer a, b, c;
    ASSERT_TRUE(stack->CreateVb(a, 4, 16));
    ASSERT_TRUE(stack->CreateVb(b, 6, 16)); // exactly the free bytes
    EXPECT_EQ(b.GetOffset(), 64u);
    EXPECT_EQ(stack->GetFreeBytes(), 0u);
    EXPECT_FALSE(stack->CreateVb(c, 1, 1));
    a.Free();
    EXPECT_EQ(stack->GetNumBuffers(), 1u);
    EXPECT_EQ(stack->GetFreeBytes(), 0u); // not until the last range goes
    b.Free();
    EXPECT_EQ(stack->GetFreeBytes(), 160u);

    // A reset frees the handed-out ranges and recreates the buffer without the dynamic usage.
    ASSERT_TRUE(stack->CreateVb(a, 2, 16));
    auto* restorer = dynamic_cast<QV::DynVBStack*>(stack.get());
    ASSERT_NE(restorer, nullptr);
    restorer->ClearDevResources();
    EXPECT_EQ(a.GetBuffer(), nullptr);
    EXPECT_EQ(stack->GetNumBuffers(), 0u);
    ASSERT_TRUE(restorer->RestoreDevResources(2));
    EXPECT_EQ(stack->GetTotalBytes(), 160u);
    EXPECT_FALSE(stack->GetVertexBuffer()->IsDynamic());
    ASSERT_TRUE(stack->CreateVb(a, 2, 16));
    EXPECT_EQ(a.GetOffset(), 0u);
}

TEST_F(BufferTest, WrappersShareTheirBuffer)
{
    QV::VertexBuffer whole("whole");
    ASSERT_TRUE(QV::GetEngineLink().CreateVertexBuffer(whole, 8, 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                       D3DPOOL_DEFAULT, __FILE__, __LINE__));
    EXPECT_TRUE(whole.IsDynamic());
    EXPECT_EQ(QV::BufferLockFlags(QV::LockDiscard, true), DWORD(D3DLOCK_DISCARD));
    EXPECT_EQ(QV::BufferLockFlags(QV::LockNoOverwrite, true), DWORD(D3DLOCK_NOOVERWRITE));
    EXPECT_EQ(QV::BufferLockFlags(QV::LockDiscard, false), 0u);
    {
        QV::VertexBuffer copy(whole);
        EXPECT_EQ(copy.GetBuffer(), whole.GetBuffer());
        EXPECT_EQ(copy.GetCount(), 8u);
    }
    whole.Free();
    EXPECT_EQ(whole.GetBuffer(), nullptr);
    EXPECT_EQ(whole.GetOffset(), 0xFFFFFFFFu);
    EXPECT_EQ(whole.Lock(0, 1, QV::LockDiscard), nullptr);
}

TEST_F(BufferTest, FailedCreationNamesPoolUsageAndSize)
{
    QV::RenderDevice::ClearResourceFailureStatus();
    QV::VertexBuffer vb("vb");
    EXPECT_FALSE(QV::GetEngineLink().CreateVertexBuffer(vb, 0, 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                        D3DPOOL_DEFAULT, "a.cpp", 7));
    EXPECT_NE(QV::GetLastDX9ErrorText().find(
                  "a.cpp(7): Failed to allocate DEFAULT DYNAMIC+WRITEONLY vertex buffer (0 Kb)"),
              std::string::npos);
    QV::IndexBuffer ib;
    EXPECT_FALSE(QV::GetEngineLink().CreateIndexBuffer(ib, 0, 0x40, D3DPOOL_SCRATCH, "b.cpp", 9));
    EXPECT_NE(QV::GetLastDX9ErrorText().find("b.cpp(9): Failed to allocate UNKNOWN POOL  index buffer (0 Kb)"),
              std::string::npos);
    // An empty request is no shortage of memory.
    EXPECT_FALSE(QV::RenderDevice::DoResourceFailed());
}

} // namespace reBufferTests
