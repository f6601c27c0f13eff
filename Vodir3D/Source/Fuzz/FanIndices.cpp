// Expands arbitrary bytes as the 16- or 32-bit corners of a triangle fan, and a run of vertices from an
// arbitrary first vertex, checking every triangle against its corners.
#include "Metal/CMetalFanIndices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Reads entry i of the expanded list as 2 or 4 bytes through memcpy, so the alignment of the byte
// buffer does not matter.
uint32_t At(const CMetalFanIndices::List& list, size_t i)
{
    uint32_t value = 0;
    std::memcpy(&value, list.bytes.data() + i * (list.type == Vodir3D::Index::UInt16 ? 2 : 4),
                list.type == Vodir3D::Index::UInt16 ? 2 : 4);
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const Vodir3D::Index type = (data[0] & 1) != 0 ? Vodir3D::Index::UInt32 : Vodir3D::Index::UInt16;
    const size_t indexSize = type == Vodir3D::Index::UInt16 ? 2 : 4;
    const uint8_t* corners = data + 5;
    // Trailing bytes that do not fill a whole index are ignored. Example: 13 bytes after the
    // header with 4-byte indices give 3 corners.
    const unsigned count = unsigned((size - 5) / indexSize);
    CMetalFanIndices::List list;
    if (!CMetalFanIndices::FromIndices(count != 0 ? corners : nullptr, type, count, list))
        return 0;
    // A fan of n corners must become n-2 triangles, that is 3*(n-2) indices, and none for fewer
    // than 3 corners. Example: 5 corners give 9 indices.
    if (list.type != type || list.bytes.size() != size_t(list.count) * indexSize ||
        list.count != (count < 3 ? 0 : 3 * (count - 2)))
        __builtin_trap();
    for (unsigned t = 0; 3 * t < list.count; ++t)
    {
        uint32_t expected[3] = {};
        // Triangle t is formed from corner 0, corner t+1 and corner t+2.
        for (int k = 0; k < 3; ++k)
            std::memcpy(&expected[k], corners + indexSize * (k == 0 ? 0 : t + k), indexSize);
        for (int k = 0; k < 3; ++k)
            if (At(list, 3 * t + k) != expected[k])
                __builtin_trap();
    }

    uint32_t first = 0;
    std::memcpy(&first, data + 1, 4);
    // The run length comes from the input size, 0 to 4095 vertices. The triangles are checked only
    // when FromVertices succeeds.
    const unsigned run = unsigned(size % 4096);
    if (CMetalFanIndices::FromVertices(first, run, list))
        for (unsigned t = 0; 3 * t < list.count; ++t)
            if (At(list, 3 * t) != first || At(list, 3 * t + 1) != first + t + 1 || At(list, 3 * t + 2) != first + t + 2)
                __builtin_trap();
    return 0;
}
