/*
 * Implements the block streams: the factories wrap a block in a read stream at offset 0, a write
 * stream at 0, or a write stream at the block's current size. Reads and read skips fail with
 * ErrBlock unless the whole range lies inside the block. Writes and write skips first call
 * Reserve, which grows the block when the range runs past its size, and the write stream's
 * destructor trims a grown block to the final position.
 */
#include "Streams/blkBlockStream.h"

#include "crError.h"

namespace YOK
{

RCPtr<IReadStream> CreateReadBlockStream(RCPtr<IBlock> block)
{
    return RCPtr<IReadStream>(new CReadBlockStream(block));
}

RCPtr<IWriteStream> CreateWriteBlockStream(RCPtr<IBlock> block)
{
    return RCPtr<IWriteStream>(new CWriteBlockStream(block, 0));
}

RCPtr<IWriteStream> CreateAppendBlockStream(RCPtr<IBlock> block)
{
    return RCPtr<IWriteStream>(new CWriteBlockStream(block, block->GetSize()));
}

const char* CReadBlockStream::Read(void* dst, unsigned int len)
{
    // The position only advances after the block read succeeds, so a failed read leaves the stream
    // where it was.
    if (!BlockRangeInside(m_position, len, m_block->GetSize()))
        return ErrBlock;
    if (const char* err = m_block->Read(m_position, dst, len))
        return err;
    m_position += len;
    return nullptr;
}

const char* CReadBlockStream::Skip(unsigned int len)
{
    if (!BlockRangeInside(m_position, len, m_block->GetSize()))
        return ErrBlock;
    m_position += len;
    return nullptr;
}

CWriteBlockStream::~CWriteBlockStream()
{
    // Only a block this stream enlarged is cut back to the written position, dropping unused
    // growth; a failure here can only be reported.
    if (m_grown && m_block->SetSize(m_position) != nullptr)
        ErrorReport(__FILE__, __LINE__);
}

const char* CWriteBlockStream::Reserve(unsigned int len)
{
    const uint32_t size = m_block->GetSize();
    if (BlockRangeInside(m_position, len, size))
        return nullptr;
    // Summed in 64 bits so a position plus length past 4 GiB is refused instead of wrapping.
    const uint64_t needed = uint64_t(m_position) + len;
    if (needed > 0xFFFFFFFFu)
        return ErrBlock;
    // Below 0xFFF00000 the block grows by at least 1 MiB: size 10 with position 5 and len 20 grows
    // to 10 + 0x100000. Closer to the limit, adding 1 MiB would wrap, so it grows only to the
    // exact need.
    const uint32_t grown = size >= 0xFFF00000u ? uint32_t(needed) : std::max(size + 0x100000u, uint32_t(needed));
    if (const char* err = m_block->SetSize(grown))
        return err;
    m_grown = true;
    return nullptr;
}

const char* CWriteBlockStream::Write(const void* src, unsigned int len)
{
    if (const char* err = Reserve(len))
        return err;
    if (const char* err = m_block->Write(m_position, src, len))
        return err;
    m_position += len;
    return nullptr;
}

const char* CWriteBlockStream::Skip(unsigned int len)
{
    if (const char* err = Reserve(len))
        return err;
    m_position += len;
    return nullptr;
}

} // namespace YOK
