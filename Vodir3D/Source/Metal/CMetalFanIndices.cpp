/*
 * Turns a triangle fan into an explicit triangle list, built either from a consecutive vertex
 * range or from an existing 16- or 32-bit index buffer. Prepare resets the output List and checks
 * the corner count. Expand then writes each triangle (0, t+1, t+2) as raw bytes of the chosen
 * index width.
 */
#include "Metal/CMetalFanIndices.h"

#include <cstring>

namespace
{
template <typename Index, typename Corner> void Expand(Corner corner, unsigned corners, std::vector<uint8_t>& bytes)
{
    // A fan of n corners has n-2 triangles. For example, 5 corners give (0,1,2), (0,2,3) and
    // (0,3,4), which is 9 indices.
    const size_t triangles = corners - 2;
    bytes.resize(triangles * 3 * sizeof(Index));
    auto* out = bytes.data();
    for (size_t t = 0; t < triangles; ++t)
    {
        const Index triangle[3] = {Index(corner(0)), Index(corner(t + 1)), Index(corner(t + 2))};
        // memcpy stores into the byte vector without assuming index alignment.
        std::memcpy(out + t * sizeof(triangle), triangle, sizeof(triangle));
    }
}

bool Prepare(unsigned corners, CMetalFanIndices::List& list)
{
    list.bytes.clear();
    list.count = 0;
    // Fewer than three corners is a success with an empty list.
    if (corners < 3)
        return true;
    // Widened to 64 bits so the comparison cannot overflow.
    if (uint64_t(corners) - 2 > CMetalFanIndices::kMaxTriangles)
        return false;
    list.count = (corners - 2) * 3;
    return true;
}
} // namespace

bool CMetalFanIndices::FromVertices(unsigned first, unsigned corners, List& list)
{
    if (!Prepare(corners, list))
        return false;
    if (list.count == 0)
        return true;
    // The last vertex index is computed in 64 bits; ranges ending past 32 bits fail.
    const uint64_t last = uint64_t(first) + corners - 1;
    if (last > UINT32_MAX)
        return false;
    auto corner = [first](size_t i) { return uint32_t(first + i); };
    // Uses 16-bit indices only when the highest index fits. For example, first 65534 with 3
    // corners gives last 65536, which selects 32-bit.
    if (last <= UINT16_MAX)
    {
        list.type = Vodir3D::Index::UInt16;
        Expand<uint16_t>(corner, corners, list.bytes);
    }
    else
    {
        list.type = Vodir3D::Index::UInt32;
        Expand<uint32_t>(corner, corners, list.bytes);
    }
    return true;
}

bool CMetalFanIndices::FromIndices(const void* indices, Vodir3D::Index type, unsigned corners, List& list)
{
    if (type != Vodir3D::Index::UInt16 && type != Vodir3D::Index::UInt32)
        return false;
    if (!Prepare(corners, list))
        return false;
    // The type is set before the empty check, so an empty list still carries the input index type.
    list.type = type;
    if (list.count == 0)
        return true;
    if (indices == nullptr)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(indices);
    if (type == Vodir3D::Index::UInt16)
        Expand<uint16_t>(
            [bytes](size_t i)
            {
                uint16_t v;
                // memcpy reads indices from a possibly unaligned buffer.
                std::memcpy(&v, bytes + 2 * i, 2);
                return v;
            },
            corners, list.bytes);
    else
        Expand<uint32_t>(
            [bytes](size_t i)
            {
                uint32_t v;
                std::memcpy(&v, bytes + 4 * i, 4);
                return v;
            },
            corners, list.bytes);
    return true;
}
