#pragma once

#include "NDataDigest.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Descriptions and keys are compared and hashed as raw bytes. Every description of the layer names its
// padding as zero-initialised members, so two equal descriptions have equal bytes however they were made.
namespace Vodir3D
{
template <typename Desc> uint64_t HashDescription(const Desc& desc)
{
    static_assert(std::is_trivially_copyable_v<Desc>);
    return NDataDigest::GetRuntime64(&desc, sizeof(Desc), 0);
}

template <typename Desc> bool EqualDescriptions(const Desc& a, const Desc& b)
{
    static_assert(std::is_trivially_copyable_v<Desc>);
    return std::memcmp(&a, &b, sizeof(Desc)) == 0;
}
} // namespace Vodir3D
