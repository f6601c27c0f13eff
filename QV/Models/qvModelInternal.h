#pragma once

// Helpers shared by the mesh sources.

#include "Streams/blkBlockStream.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace QV
{

// Every copy's vertices must be reachable by 16-bit indices.
inline constexpr uint32_t MaxIndexedVertices = 65536;

inline void Put16(uint8_t* at, int16_t value)
{
    std::memcpy(at, &value, 2);
}

// Truncation toward zero kept as the low 16 bits; out-of-range values give 0.
inline int16_t S16(float value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return 0;
    return int16_t(uint16_t(uint32_t(int32_t(value))));
}

template <class T> bool ReadValue(YOK::IReadStream& stream, T& value)
{
    return stream.Read(&value, sizeof(T)) == nullptr;
}

} // namespace QV
