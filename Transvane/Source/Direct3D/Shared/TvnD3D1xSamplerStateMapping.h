#pragma once

#include <cstdint>

// The sampler state's mappings from Direct3D 10/11 numbers to the 3D layer's: address modes (wrap 0, clamp 1,
// mirror 2, mirror once 3, border 4) and comparison functions (never 0, less 1 ... always 7). The sampler
// state object answers its two static mappings with these.
namespace TvnD3D1xSamplerStateMapping
{
// 2 mirror -> 2, 3 clamp -> 1, 4 border -> 4, 5 mirror once -> 3, anything else (wrap included) -> 0.
uint32_t GetAddressMode(uint32_t mode);
// 2 less to 8 always -> 1 to 7; anything else (never included) -> 0.
uint32_t GetCompareFunc(uint32_t function);
} // namespace TvnD3D1xSamplerStateMapping
