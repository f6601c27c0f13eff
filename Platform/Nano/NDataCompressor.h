#pragma once

#include "NData.h"

#include <cstdint>

// Codecs of NDataCompressor, stored as four characters in reading order.
using NCompression = uint32_t;

inline constexpr NCompression kNCompressionZLib = 0x6E7A6C62; // "nzlb"
inline constexpr NCompression kNCompressionNull = 0x6E6E756C; // "nnul"

// Compressed blocks with a 12-byte header: the codec's four characters, four zero bytes and the
// uncompressed size (32-bit, most significant byte first), then the payload.
class NDataCompressor
{
  public:
    static constexpr size_t kHeaderSize = 12;

    // Compresses with `codec` (zlib at level 9). Falls back to stored bytes when compressing would grow the
    // block by kHeaderSize or more, or fails. Empty when the input is larger than the header can describe.
    static NData Compress(const NData& data, NCompression codec = kNCompressionZLib);

    // The original bytes; empty for a block shorter than the header, of an unknown codec, or whose payload
    // does not give exactly the size the header states.
    static NData Decompress(const NData& data);
};
