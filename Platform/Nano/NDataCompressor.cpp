/*
 * Packs bytes into a self-describing block: a 12-byte big-endian header naming the codec and the
 * uncompressed size, then either a zlib stream or the raw bytes. Compress tries zlib and falls
 * back to storing, so both paths end in MakeBlock. Decompress reads the header back and accepts a
 * block only when its payload yields exactly the stated size.
 */
#include "NDataCompressor.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace
{
// Most significant byte first, so 0x6E7A6C62 is written as the bytes 6E 7A 6C 62.
void WriteBig32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

uint32_t ReadBig32(const uint8_t* in)
{
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

NData MakeBlock(NCompression codec, size_t originalSize, const uint8_t* payload, size_t payloadSize)
{
    NData block;
    if (!block.SetSize(NDataCompressor::kHeaderSize + payloadSize))
        return {};
    uint8_t* out = block.GetMutableData();
    WriteBig32(out, codec);
    WriteBig32(out + 4, 0);
    // Compress rejects inputs above the 32-bit range before calling here, so this cast keeps the
    // full size.
    WriteBig32(out + 8, uint32_t(originalSize));
    // Skipping the copy for an empty payload means an empty input's data pointer is never read.
    if (payloadSize != 0)
        std::copy(payload, payload + payloadSize, out + NDataCompressor::kHeaderSize);
    return block;
}

// zlib never expands a stream by more than this factor, so a stated size far above it is a lie.
constexpr uint64_t kZLibMaxRatio = 1032;
} // namespace

NData NDataCompressor::Compress(const NData& data, NCompression codec)
{
    const size_t size = data.GetSize();
    if (size > std::numeric_limits<uint32_t>::max())
        return {};

    if (codec == kNCompressionZLib)
    {
        uLongf packedSize = compressBound(uLong(size));
        std::vector<uint8_t> packed(packedSize);
        // An empty input still gives zlib a non-null source pointer.
        const Bytef* source = data.IsEmpty() ? reinterpret_cast<const Bytef*>("") : data.GetData();
        // Stored bytes instead whenever compressing would grow the block by the header or more.
        if (compress2(packed.data(), &packedSize, source, uLong(size), 9) == Z_OK && packedSize < size)
            return MakeBlock(kNCompressionZLib, size, packed.data(), packedSize);
    }
    return MakeBlock(kNCompressionNull, size, data.GetData(), size);
}

NData NDataCompressor::Decompress(const NData& data)
{
    if (data.GetSize() < kHeaderSize)
        return {};
    const uint8_t* in = data.GetData();
    const NCompression codec = ReadBig32(in);
    const uint32_t originalSize = ReadBig32(in + 8);
    const uint8_t* payload = in + kHeaderSize;
    const size_t payloadSize = data.GetSize() - kHeaderSize;

    if (codec == kNCompressionNull)
    {
        if (payloadSize != originalSize)
            return {};
        return NData(payloadSize, payload);
    }
    // Compress never writes a zlib block for empty input, since a packed size can never be below
    // zero, so a zlib header stating size 0 is refused.
    if (codec != kNCompressionZLib || originalSize == 0)
        return {};
    // For example, a 10-byte payload may claim at most 10 * 1032 + 64 = 10384 bytes; larger claims
    // are refused before any allocation.
    if (uint64_t(originalSize) > uint64_t(payloadSize) * kZLibMaxRatio + 64)
        return {};

    NData result;
    if (!result.SetSize(originalSize))
        return {};
    uLongf outSize = originalSize;
    uLong inSize = uLong(payloadSize);
    // outSize must come back equal to the header's size, so a stream that ends early fails.
    if (uncompress2(result.GetMutableData(), &outSize, payload, &inSize) != Z_OK || outSize != originalSize)
        return {};
    return result;
}
