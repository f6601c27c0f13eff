// Block-compressed texels from fuzz bytes: a header picks the format, the size and the pitches, the rest is
// block data. Expansion must read only the blocks the pitches and sizes describe and write only its output.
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
    }
    if (size < 6)
        return 0;
    static const Format kSources[] = {Format::BC1_UNORM, Format::BC2_UNORM,      Format::BC3_UNORM_SRGB,
                                      Format::BC7_UNORM, Format::BC7_UNORM_SRGB, Format::BC6H_UF16};
    static const Format kDestinations[] = {Format::B8G8R8A8_UNORM, Format::R8G8B8A8_UNORM, Format::BC3_UNORM};
    const Format source = kSources[data[0] % 6];
    const Format destination = kDestinations[data[1] % 3];
    const uint32_t width = data[2] % 19 + 1, height = data[3] % 19 + 1, depth = data[4] % 3 + 1;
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
        out.size() != size_t(width) * height * depth * 4)
        __builtin_trap();
    return 0;
}
