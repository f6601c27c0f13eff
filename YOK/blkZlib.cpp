/*
 * Wraps zlib's one-shot compress2 and uncompress for single pages, passing buffer room in and
 * produced length out through dstLen and turning any zlib status other than Z_OK into
 * ErrInvalidFormat.
 */
#include "blkZlib.h"

#include "crError.h"

#include <zlib.h>

namespace YOK
{
namespace Zlib
{

uint64_t GetMaxCompressedSize(uint32_t pageSize)
{
    return 2 * uint64_t(compressBound(pageSize));
}

const char* Compress(const void* src, uint32_t n, void* dst, uint32_t& dstLen, int level)
{
    // The 32-bit room is widened to zlib's uLongf so compress2 can report the stream length in
    // place.
    uLongf room = dstLen;
    if (compress2(static_cast<Bytef*>(dst), &room, static_cast<const Bytef*>(src), n, level) != Z_OK)
        return ErrInvalidFormat;
    dstLen = static_cast<uint32_t>(room);
    return nullptr;
}

const char* Decompress(const void* src, uint32_t len, void* dst, uint32_t& dstLen)
{
    uLongf room = dstLen;
    const int rc = uncompress(static_cast<Bytef*>(dst), &room, static_cast<const Bytef*>(src), len);
    dstLen = static_cast<uint32_t>(room);
    return rc == Z_OK ? nullptr : ErrInvalidFormat;
}

} // namespace Zlib
} // namespace YOK
