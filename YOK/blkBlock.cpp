/*
 * Implements Move and CopyBlock on top of each block's own Read, Write, GetSize and SetSize, and
 * defines the two error texts. Both copy through a heap buffer allocated with nothrow, so an
 * allocation failure comes back as ErrBlock rather than an exception.
 */
#include "blkBlock.h"

#include <algorithm>
#include <memory>
#include <new>

namespace YOK
{

const char* const ErrBlock = "Block Error";
const char* const ErrMemBlockNotSizable = "Memory block is not sizable";

const char* IBlock::Move(uint32_t dst, uint32_t src, uint32_t len)
{
    const uint32_t size = GetSize();
    // Both ranges are checked before any byte moves, so a bad range leaves the block unchanged.
    if (!BlockRangeInside(dst, len, size) || !BlockRangeInside(src, len, size))
        return ErrBlock;
    if (len == 0)
        return nullptr;
    const uint32_t chunk = std::min<uint32_t>(len, 65536);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk]);
    if (!buffer)
        return ErrBlock;
    uint32_t remaining = len;
    while (remaining > 0)
    {
        const uint32_t n = std::min(remaining, chunk);
        // Backwards when the destination lies above the source, so overlapping bytes are read before written.
        const uint32_t at = dst > src ? remaining - n : len - remaining;
        if (const char* err = Read(src + at, buffer.get(), n))
            return err;
        if (const char* err = Write(dst + at, buffer.get(), n))
            return err;
        remaining -= n;
    }
    return nullptr;
}

const char* CopyBlock(RCPtr<IBlock> src, RCPtr<IBlock> dst, uint32_t chunk)
{
    if (!src || !dst || chunk == 0)
        return ErrBlock;
    const uint32_t size = src->GetSize();
    // dst is resized first, so a dst that cannot take the new size fails before any copy. A size
    // of 0 still truncates dst.
    if (const char* err = dst->SetSize(size))
        return err;
    if (size == 0)
        return nullptr;
    const uint32_t bufferSize = std::min(size, chunk);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferSize]);
    if (!buffer)
        return ErrBlock;
    for (uint32_t o = 0; o < size;)
    {
        const uint32_t n = std::min(bufferSize, size - o);
        if (const char* err = src->Read(o, buffer.get(), n))
            return err;
        if (const char* err = dst->Write(o, buffer.get(), n))
            return err;
        o += n;
    }
    return nullptr;
}

} // namespace YOK
