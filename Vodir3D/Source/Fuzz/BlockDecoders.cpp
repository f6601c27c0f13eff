// Block-compressed texels from fuzz bytes: a header picks the format, the size and the pitches, the rest is
// block data. Expansion must read only the blocks the pitches and sizes describe and write only its output.
#include "Core/Vodir3DBC6HDecoder.h"
#include "Core/Vodir3DBC7Decoder.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Core/Vodir3DTextureConversion.h"

#include <cstring>
#include <vector>

using Vodir3D::Format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 16)
    {
        uint8_t rgba[64];
        Vodir3DBC7Decoder::DecodeBlock(data, rgba);
        // Unsigned output never carries a sign, and no value exceeds the largest finite half.
        uint16_t rgb[48];
        Vodir3DBC6HDecoder::DecodeBlock(data, false, rgb);
        for (const uint16_t half : rgb)
            if (half > 0x7BFF)
                __builtin_trap();
        Vodir3DBC6HDecoder::DecodeBlock(data, true, rgb);
        for (const uint16_t half : rgb)
            if ((half & 0x7FFF) > 0x7BFF)
                __builtin_trap();
    }
    if (size < 6)
        return 0;
    static const Format kSources[] = {Format::BC1_UNORM, Format::BC2_UNORM,      Format::BC3_UNORM_SRGB,
                                      Format::BC7_UNORM, Format::BC7_UNORM_SRGB, Format::BC6H_UF16,
                                      Format::BC6H_SF16};
    static const Format kDestinations[] = {Format::B8G8R8A8_UNORM, Format::R8G8B8A8_UNORM, Format::BC3_UNORM,
                                           Format::R16G16B16A16_FLOAT, Format::BC6H_UF16};
    const Format source = kSources[data[0] % 7];
    const Format destination = kDestinations[data[1] % 5];
    // Depths of 32 and more take the threaded BC6H split.
    const uint32_t width = data[2] % 19 + 1, height = data[3] % 19 + 1, depth = data[4] % 8 == 7 ? 33 : data[4] % 3 + 1;
    const uint32_t padding = data[5] % 24;
    const uint8_t* blocks = data + 6;
    const size_t available = size - 6;
    const uint64_t rowPitch = Vodir3DPixelFormat::CalculatePitchForFormat(source, width) + padding;
    const uint64_t rows = Vodir3DPixelFormat::CalculateBlockRowsForFormat(source, height);
    const uint64_t slicePitch = rowPitch * rows;
    // The caller's promise: the described region lies inside its data.
    if (slicePitch * depth > available)
        return 0;
    std::vector<uint8_t> copy(blocks, blocks + slicePitch * depth);
    std::vector<uint8_t> out;
    if (Vodir3DTextureConversion::ExpandCompressed(out, source, destination, width, height, depth, copy.data(),
                                                   uint32_t(rowPitch), uint32_t(slicePitch)) &&
        (out.empty() || out.size() % (size_t(width) * height * depth) != 0))
        __builtin_trap();
    return 0;
}
