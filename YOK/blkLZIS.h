#pragma once

#include <cstdint>

// LZIS: the engine's own page coder, LZ77 over a 32 KiB window with Huffman-coded literals, lengths and
// distances, both code tables sent in front of each page.

namespace YOK
{

enum LZISCompressionMethod : int
{
    LZIS_FAST = 1,   // short hash chains, no lazy matching
    LZIS_NORMAL = 2, // the terrain maps' method
    LZIS_BEST = 3,   // long chains, lazy matching at every length
};

namespace LZIS
{

// The block label "LZIS" as stored (little-endian) and the size of the codec's parameters in the header.
inline constexpr uint32_t Label = 0x53495A4Cu;
inline constexpr uint32_t ParamsSize = 2;

// Room a page of pageSize bytes may need: 4 * pageSize / 3 + 218. Returned wide so a caller can refuse page
// sizes whose room does not fit in 32 bits.
uint64_t GetMaxCompressedSize(uint32_t pageSize);

// Compresses n bytes. dstLen holds the room on entry and the stream length on return. Null on success,
// ErrInvalidFormat for an unknown method or too little room.
const char* Compress(const void* src, uint32_t n, void* dst, uint32_t& dstLen, LZISCompressionMethod method);

// Decodes one stream. dstLen holds the room on entry and the produced length on return. Null on success,
// ErrInvalidFormat for damaged streams. Output is written strictly forward and never beyond the bytes
// produced, so the stream may sit at the end of the output buffer.
const char* Decompress(const void* src, uint32_t len, void* dst, uint32_t& dstLen);

} // namespace LZIS
} // namespace YOK
