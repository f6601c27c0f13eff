/*
 * Decides which Direct3D feature levels a 3D device may report. Levels 9.1 to 9.3 are always
 * accepted. Levels 10.0 to 11.1 depend on the device's capability bits, unless the "AllowSM5" or
 * "AllowSM41" switches relax the check. DetermineFeatureLevel walks a preference list and returns
 * the first level IsFeatureLevelSupported accepts.
 */
#include "Direct3D/Shared/TvnD3DFeatureLevel.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"

#include <initializer_list>

namespace
{
// True only when every listed capability bit is set; an empty list gives true.
bool HasAll(const Vodir3DDevice& device, std::initializer_list<unsigned> flags)
{
    const auto& caps = device.GetCapBits();
    for (unsigned flag : flags)
    {
        if (!caps.test(flag))
            return false;
    }
    return true;
}
} // namespace

bool TvnD3D::IsFeatureLevelSupported(const Vodir3DDevice& device, D3D_FEATURE_LEVEL level)
{
    const bool allow41 = TvnD3DConfigRegistry::GetBoolean("AllowSM41");
    const bool allow5 = TvnD3DConfigRegistry::GetBoolean("AllowSM5");
    const bool sm5Flags = HasAll(device, {34, 36, 37, 41});

    bool level10 = true;
    bool level10_1 = true;
    bool level11 = true;
    // With AllowSM5, every level is accepted. With only AllowSM41, 10.0 and 10.1 pass and 11.x
    // still needs the four bits. With neither, each level needs its own bits and those of every
    // lower level, so a device missing bit 30 is refused 10.1 and 11.x but keeps 10.0.
    if (!allow5)
    {
        if (allow41)
        {
            level11 = sm5Flags;
        }
        else
        {
            level10 = HasAll(device, {33, 35, 39, 40});
            level10_1 = level10 && HasAll(device, {30, 12});
            level11 = level10_1 && sm5Flags;
        }
    }

    switch (level)
    {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
        return true;
    case D3D_FEATURE_LEVEL_10_0:
        return level10;
    case D3D_FEATURE_LEVEL_10_1:
        return level10_1;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return level11;
    // 12.x and unknown levels are never accepted, whatever the switches say.
    default:
        return false;
    }
}

bool TvnD3D::DetermineFeatureLevel(const Vodir3DDevice& device, const D3D_FEATURE_LEVEL* levels, unsigned count,
                                   D3D_FEATURE_LEVEL* out)
{
    if (levels == nullptr)
    {
        levels = kDefaultFeatureLevels;
        count = unsigned(std::size(kDefaultFeatureLevels));
    }
    // The list's order is the preference: with the default list, a device refused 11.0 but
    // accepted for 10.1 gets 10.1.
    for (unsigned i = 0; i < count; ++i)
    {
        if (IsFeatureLevelSupported(device, levels[i]))
        {
            if (out != nullptr)
                *out = levels[i];
            return true;
        }
    }
    if (out != nullptr)
        *out = D3D_FEATURE_LEVEL_9_1;
    return false;
}

const char* TvnD3D::GetFeatureLevelString(D3D_FEATURE_LEVEL level)
{
    switch (level)
    {
    case D3D_FEATURE_LEVEL_9_1:
        return "9.1";
    case D3D_FEATURE_LEVEL_9_2:
        return "9.2";
    case D3D_FEATURE_LEVEL_9_3:
        return "9.3";
    case D3D_FEATURE_LEVEL_10_0:
        return "10.0";
    case D3D_FEATURE_LEVEL_10_1:
        return "10.1";
    case D3D_FEATURE_LEVEL_11_0:
        return "11.0";
    case D3D_FEATURE_LEVEL_11_1:
        return "11.1";
    case D3D_FEATURE_LEVEL_12_0:
        return "12.0";
    case D3D_FEATURE_LEVEL_12_1:
        return "12.1";
    default:
        return "???";
    }
}
