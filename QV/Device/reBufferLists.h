#pragma once

// Managers of vertex and index ranges: the chunked lists that meshes share (ranges are never returned to a
// chunk) and the interfaces of the lists and of the dynamic vertex stack.

#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

namespace QV
{

class VertexBufferList : public IVBManager
{
  public:
    virtual bool CreateVb(VertexBuffer& range, unsigned count, unsigned stride, unsigned) = 0;
    virtual void Flush() = 0;
};

class IndexBufferList : public IIBManager
{
  public:
    virtual bool CreateIb(IndexBuffer& range, unsigned count, unsigned) = 0;
    virtual void Flush() = 0;
};

inline constexpr int kMaxBufferChunks = 60;

class VertexBufferChunkedList final : public VertexBufferList
{
  public:
    VertexBufferChunkedList(int chunkBytes, const char* name);

    void DestroyVb(const VertexBuffer&) override {}
    // A range of count × stride bytes on a 32-byte boundary; false when it cannot fit a chunk or no chunk can be
    // made.
    bool CreateVb(VertexBuffer& range, unsigned count, unsigned stride, unsigned) override;
    // Drops the list's own references to its chunks and logs the waste; the ranges keep the buffers alive.
    void Flush() override;

    int GetNumChunks() const { return m_nChunks; }
    uint32_t GetChunkUsed(int chunk) const { return m_chunks[chunk].used; }
    const VertexBuffer& GetChunk(int chunk) const { return m_chunks[chunk].buffer; }

  private:
    struct Chunk
    {
        VertexBuffer buffer;
        uint32_t used = 0;
    };
    const char* m_pName;
    Chunk m_chunks[kMaxBufferChunks];
    int m_nChunks = 0;
    uint32_t m_uChunkBytes;
};

class IndexBufferChunkedList final : public IndexBufferList
{
  public:
    explicit IndexBufferChunkedList(int chunkBytes);

    void DestroyIb(const IndexBuffer&) override {}
    bool CreateIb(IndexBuffer& range, unsigned count, unsigned) override;
    void Flush() override;

    int GetNumChunks() const { return m_nChunks; }
    uint32_t GetChunkUsed(int chunk) const { return m_chunks[chunk].used; }

  private:
    struct Chunk
    {
        IndexBuffer buffer;
        uint32_t used = 0;
    };
    Chunk m_chunks[kMaxBufferChunks];
    int m_nChunks = 0;
    uint32_t m_uChunkBytes;
};

VertexBufferChunkedList* CreateVertexBufferChunkedList(int chunkBytes, const char* name);
IndexBufferChunkedList* CreateIndexBufferChunkedList(int chunkBytes);

} // namespace QV
