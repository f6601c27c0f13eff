#pragma once

// The shader cache's key: an effect file name and a shader definition.

#include "reShaderDef.h"

#include <cstddef>
#include <cstdint>

namespace QV
{

struct TShaderKey
{
    YOK::StrID name;
    TShaderDef def;

    TShaderKey() = default;
    TShaderKey(YOK::StrID n, const TShaderDef& d) : name(n), def(d) {}

    bool operator==(const TShaderKey& o) const { return name == o.name && def == o.def; }
    bool operator!=(const TShaderKey& o) const { return !(*this == o); }

    // The wrapping sum of the two interned texts' identities and the four words.
    uint64_t Hash() const
    {
        return uint64_t(reinterpret_cast<uintptr_t>(name.c_str())) +
               uint64_t(reinterpret_cast<uintptr_t>(def.defines.c_str())) + def.features + def.hardware + def.pass +
               def.geometry;
    }
};
static_assert(sizeof(TShaderKey) == 32);

struct TShaderKeyHash
{
    size_t operator()(const TShaderKey& key) const { return size_t(key.Hash()); }
};

} // namespace QV
