/*
 * Translates sampler address-mode and comparison-function numbers by fixed tables.
 */
#include "Direct3D/Shared/TvnD3D1xSamplerStateMapping.h"

uint32_t TvnD3D1xSamplerStateMapping::GetAddressMode(uint32_t mode)
{
    switch (mode)
    {
    case 2: return 2;
    case 3: return 1;
    case 4: return 4;
    case 5: return 3;
    default: return 0;
    }
}

uint32_t TvnD3D1xSamplerStateMapping::GetCompareFunc(uint32_t function)
{
    // A shift down by one: 2 gives 1 and 8 gives 7, while 0, 1 or 9 give 0.
    return function >= 2 && function <= 8 ? function - 1 : 0;
}
