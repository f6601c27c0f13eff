/*
 * Hands out vertex and index ranges from fixed-size managed buffers, each list keeping up to
 * kMaxBufferChunks chunks with a bump offset per chunk. A request is first checked against the
 * chunk size, then placed in the first live chunk with room, or in a new chunk made through the
 * engine link. Ranges are never given back; Flush drops the list's references and stops every
 * existing chunk from being picked again. The vertex list keeps each chunk's offset on a 32-byte
 * boundary, while the index list packs 2-byte indices with no padding.
 */
#include "reBufferLists.h"

#include "reEngineLink.h"
#include "reLogCategories.h"

namespace QV
{
namespace
{
// Whether the request can ever fit: a range never reaches past its chunk's buffer.
bool FitsAChunk(uint64_t bytes, uint32_t chunkBytes, const char* kind)
{
    // A request of exactly the chunk size passes this check.
    if (bytes <= chunkBytes)
        return true;
    QV_ERROR(DbgCat_Core, "%s: a request of %llu bytes exceeds the chunk size of %u bytes\n", kind,
             static_cast<unsigned long long>(bytes), chunkBytes);
    return false;
}
} // namespace

// A zero or negative chunk size becomes 0, so every non-empty request later fails FitsAChunk. All
// kMaxBufferChunks wrappers get the name up front, including chunks that are never created.
VertexBufferChunkedList::VertexBufferChunkedList(int chunkBytes, const char* name)
    : m_pName(name), m_uChunkBytes(chunkBytes > 0 ? uint32_t(chunkBytes) : 0)
{
    for (Chunk& chunk : m_chunks)
        chunk.buffer.SetDebugName(name);
}

// First fit over the chunks in creation order. The caller's range receives the chunk's buffer, its
// current byte offset, count and stride.
bool VertexBufferChunkedList::CreateVb(VertexBuffer& range, unsigned count, unsigned stride, unsigned)
{
    const uint64_t bytes = uint64_t(count) * stride;
    if (!FitsAChunk(bytes, m_uChunkBytes, "VertexBufferChunkedList"))
        return false;
    Chunk* found = nullptr;
    for (int i = 0; i < m_nChunks && found == nullptr; ++i)
    {
        Chunk& chunk = m_chunks[i];
        // A flushed chunk has let its buffer go: nothing more comes from it.
        if (chunk.buffer.GetBuffer() != nullptr && uint64_t(m_uChunkBytes - chunk.used) > bytes)
            found = &chunk;
    }
    if (found == nullptr)
    {
        // The count is never lowered, Flush included, so a list can make at most kMaxBufferChunks
        // chunks in its lifetime.
        if (m_nChunks >= kMaxBufferChunks)
            return false;
        Chunk& chunk = m_chunks[m_nChunks];
        // The chunk is made as m_uChunkBytes elements of 1 byte each.
        if (!GetEngineLink().CreateVertexBuffer(chunk.buffer, int(m_uChunkBytes), 1, 0, D3DPOOL_MANAGED, __FILE__,
                                                __LINE__))
        {
            QV_ERROR(DbgCat_Core, "VertexBufferChunkedList: unable to allocate vertex buffer no.%d of size %d!\n",
                     m_nChunks + 1, int(m_uChunkBytes));
            return false;
        }
        chunk.used = 0;
        ++m_nChunks;
        found = &chunk;
    }
    // The range starts at the chunk's fill level before this request.
    range.Set(found->buffer.GetBuffer(), found->used, count, stride);
    // Rounds the new fill level up to 32 bytes: used 0 and 40 bytes give (0 + 40 + 31) & ~31 = 64,
    // so the next range starts at byte 64.
    const uint64_t used = (uint64_t(found->used) + bytes + 31) & ~uint64_t(31);
    // Rounding near the end can pass the chunk size, so the level is capped at it.
    found->used = used > m_uChunkBytes ? m_uChunkBytes : uint32_t(used);
    return true;
}

// Waste is summed over all chunks, including those already released by an earlier Flush.
void VertexBufferChunkedList::Flush()
{
    uint64_t waste = 0;
    for (int i = 0; i < m_nChunks; ++i)
    {
        waste += m_uChunkBytes - m_chunks[i].used;
        m_chunks[i].buffer.Free();
    }
    QV_LOG(DbgCat_Debug, "VertexBufferChunkedList stats: %d buffers, %d wasted Kb\n", m_nChunks, int(waste / 1024));
}

IndexBufferChunkedList::IndexBufferChunkedList(int chunkBytes) : m_uChunkBytes(chunkBytes > 0 ? uint32_t(chunkBytes) : 0)
{
}

bool IndexBufferChunkedList::CreateIb(IndexBuffer& range, unsigned count, unsigned)
{
    // Each 16-bit index takes 2 bytes.
    const uint64_t bytes = uint64_t(count) * 2;
    if (!FitsAChunk(bytes, m_uChunkBytes, "IndexBufferChunkedList"))
        return false;
    Chunk* found = nullptr;
    for (int i = 0; i < m_nChunks && found == nullptr; ++i)
    {
        Chunk& chunk = m_chunks[i];
        if (chunk.buffer.GetBuffer() != nullptr && uint64_t(m_uChunkBytes - chunk.used) > bytes)
            found = &chunk;
    }
    if (found == nullptr)
    {
        if (m_nChunks >= kMaxBufferChunks)
            return false;
        Chunk& chunk = m_chunks[m_nChunks];
        // The buffer is sized in indices, so this is half the byte size.
        if (!GetEngineLink().CreateIndexBuffer(chunk.buffer, m_uChunkBytes / 2, 0, D3DPOOL_MANAGED, __FILE__,
                                               __LINE__))
        {
            QV_ERROR(DbgCat_Core, "IndexBufferChunkedList: unable to allocate index buffer no.%d of size %d!\n",
                     m_nChunks + 1, int(m_uChunkBytes));
            return false;
        }
        chunk.used = 0;
        ++m_nChunks;
        found = &chunk;
    }
    range.Set(found->buffer.GetBuffer(), found->used, count);
    // No rounding here, and the chunk was picked with more free bytes than requested, so the level
    // stays below m_uChunkBytes.
    found->used += uint32_t(bytes);
    return true;
}

void IndexBufferChunkedList::Flush()
{
    uint64_t waste = 0;
    for (int i = 0; i < m_nChunks; ++i)
    {
        waste += m_uChunkBytes - m_chunks[i].used;
        m_chunks[i].buffer.Free();
    }
    QV_LOG(DbgCat_Debug, "IndexBufferChunkedList stats: %d buffers, %d wasted Kb\n", m_nChunks, int(waste / 1024));
}

// The caller owns the returned list.
VertexBufferChunkedList* CreateVertexBufferChunkedList(int chunkBytes, const char* name)
{
    return new VertexBufferChunkedList(chunkBytes, name);
}

IndexBufferChunkedList* CreateIndexBufferChunkedList(int chunkBytes)
{
    return new IndexBufferChunkedList(chunkBytes);
}

} // namespace QV
