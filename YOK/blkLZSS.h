#pragma once

#include <cstdint>

// LZSS: the small byte-oriented page coder. Literals and back-references with a one-bit flag each, no
// entropy coding. The parameter byte holds the offset bits (high nibble) and the length bits (low nibble).

namespace YOK
{
namespace LZSS
{

// The block label "LZSS" as stored (little-endian) and the size of the codec's parameters in the header.
inline constexpr uint32_t Label = 0x53535A4Cu;
inline constexpr uint32_t ParamsSize = 2;

// The player profile's parameters: a 4096-byte window and matches of 2 to 17 bytes.
inline constexpr uint8_t DefaultParam = 0xC4;

// Whether a parameter byte can be used: at least one offset bit, and items of 9 bits or more so that the
// zero padding after the last item can never be read as one.
bool IsValidParam(uint8_t param);

// Room a page of pageSize bytes may need: 9 * pageSize / 8 + 2 (all literals and a partial last byte).
uint64_t GetMaxCompressedSize(uint32_t pageSize);

// dstLen holds the room on entry and the stream length on return. ErrInvalidFormat when the room is not
// enough or the parameter byte is unusable.
const char* Compress(const void* src, uint32_t n, void* dst, uint32_t& dstLen, uint8_t param);

// dstLen holds the room on entry and the produced length on return. ErrInvalidFormat for a match that
// reaches before the output or past the room. Output is written strictly forward.
const char* Decompress(const void* src, uint32_t len, void* dst, uint32_t& dstLen, uint8_t param);

} // namespace LZSS
} // namespace YOK
