#pragma once

#include "Core/Vodir3DProfilerItem.h"
#include "Core/Vodir3DTypes.h"

#include <cstdint>

// Helpers shared by the context core's draw and emulation files.

// Stage slots of the context core.
constexpr unsigned kStageVertex = 0, kStageHull = 1, kStageDomain = 2, kStageGeometry = 3, kStagePixel = 4,
                   kStageCompute = 5;
// The first patch-list topology.
constexpr uint32_t kPatch = 11;

inline uint32_t IndexSize(Vodir3D::Index type)
{
    return type == Vodir3D::Index::UInt16 ? 2 : type == Vodir3D::Index::UInt32 ? 4 : 0;
}

inline void Count(CVodirProfilerItem_Base* item, uint64_t amount = 1)
{
    if (item != nullptr)
        item->value += amount;
}
