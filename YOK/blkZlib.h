#pragma once

#include <cstdint>

// ZLIB pages: each page is one zlib stream made and read by the zlib library.

namespace YOK
{
namespace Zlib
{

// The block label "ZLIB" as stored (little-endian); the codec has no parameters in the header.
inline constexpr uint32_t Label = 0x42494C5Au;
inline constexpr uint32_t ParamsSize = 0;

// zlib's default compression level.
inline constexpr int DefaultLevel = -1;

// Twice zlib's bound for one page, so a page buffer can hold a stream behind a whole decoded page.
uint64_t GetMaxCompressedSize(uint32_t pageSize);

// dstLen holds the room on entry and the stream length on return; any zlib failure is ErrInvalidFormat.
const char* Compress(const void* src, uint32_t n, void* dst, uint32_t& dstLen, int level);

// dstLen holds the room on entry and the length zlib reports on return, also on failure.
const char* Decompress(const void* src, uint32_t len, void* dst, uint32_t& dstLen);

} // namespace Zlib
} // namespace YOK
