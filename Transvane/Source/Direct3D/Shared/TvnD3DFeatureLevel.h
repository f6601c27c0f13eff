#pragma once

#include <d3dcommon.h>

class Vodir3DDevice;

// Which Direct3D feature levels a 3D device can offer, by its capability flags and the "AllowSM41" and
// "AllowSM5" switches.
namespace TvnD3D
{
// The list used when the caller gives none: 11.0, 10.1, 10.0, 9.3, 9.2, 9.1.
inline constexpr D3D_FEATURE_LEVEL kDefaultFeatureLevels[] = {
    D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
    D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
};

bool IsFeatureLevelSupported(const Vodir3DDevice& device, D3D_FEATURE_LEVEL level);
// The first supported level of the list (the default list when `levels` is null, whatever `count`) goes to
// *out; without one, 9.1 goes there and false is returned. `out` may be null.
bool DetermineFeatureLevel(const Vodir3DDevice& device, const D3D_FEATURE_LEVEL* levels, unsigned count,
                           D3D_FEATURE_LEVEL* out);
// "9.1" ... "12.1"; "???" for anything else.
const char* GetFeatureLevelString(D3D_FEATURE_LEVEL level);
} // namespace TvnD3D
