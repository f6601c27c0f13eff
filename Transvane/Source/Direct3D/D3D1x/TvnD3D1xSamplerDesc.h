#pragma once

#include <cstdint>

// A sampler description shaped as D3D11_SAMPLER_DESC.
struct D3D1x_SAMPLER_DESC
{
    uint32_t Filter;
    uint32_t AddressU;
    uint32_t AddressV;
    uint32_t AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    uint32_t ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};
static_assert(sizeof(D3D1x_SAMPLER_DESC) == 52);

// Filter 0, the three address modes clamp, everything else 0.
inline constexpr D3D1x_SAMPLER_DESC kDefaultD3D1xSamplerDesc = {0, 3, 3, 3, 0.0f, 0, 0, {0, 0, 0, 0}, 0.0f, 0.0f};
