#pragma once

// Triangle fans as indexed triangle lists: Metal draws no fans.
#include "Core/Vodir3DTypes.h"

#include <cstdint>
#include <vector>

namespace CMetalFanIndices
{
// Fans of more triangles than this are not expanded (the Direct3D 9 layer's primitive limit).
constexpr uint64_t kMaxTriangles = 0xFFFFFF;

struct List
{
    std::vector<uint8_t> bytes;
    Vodir3D::Index type = Vodir3D::Index::UInt16;
    unsigned count = 0; // indices
};

// The triangles (c0, c1, c2), (c0, c2, c3), ... of a fan whose corners are the vertices first, first + 1, ...;
// 16-bit indices when they fit. False for a fan above the limit; an empty list below three corners.
bool FromVertices(unsigned first, unsigned corners, List& list);
// The same for corners given as 16- or 32-bit indices; the list keeps their type.
bool FromIndices(const void* indices, Vodir3D::Index type, unsigned corners, List& list);
} // namespace CMetalFanIndices
