// The display options kept in the registry, and the resolution matching.

#include "Game/CVodirGame.h"

#include "Game/CVodirRegistryKeys.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CGameRulesLoader.h"
#include "Steam/SteamUtilities.h"

#include <windows.h>

namespace
{

// AdjustResolution hands this scorer to FindClosestResolution. With no game object it uses the
// display manager's plain difference. If the game rejects a candidate, that candidate scores
// 0xFFFFFFFF, the largest uint32_t. Accepted candidates use the game's own difference.
uint32_t ScoreResolution(const ResInfo& target, const ResInfo& candidate, float aspect)
{
    CVodirGame* game = CVodirGame::Get();
    if (game == nullptr)
        return CVodirDisplayManager::GetResolutionDifference(target, candidate, aspect);
    if (!game->ValidateResolution(candidate.width, candidate.height))
        return 0xFFFFFFFFu;
    return game->GetResolutionDifference(target, candidate, aspect);
}

// A rule's default value as a number: booleans as 0 or 1; absent or text as 0.
int AsInteger(const CRegistryValue& value)
{
    switch (value.GetType())
    {
        case kRegistryTypeBoolean:
            return value.GetBoolean() ? 1 : 0;
        case kRegistryTypeInteger:
            return value.GetInteger();
        case kRegistryTypeDouble:
            // Doubles are cut toward zero, so 1.9 gives 1 and -1.9 gives -1.
            return int(value.GetDouble());
        default:
            return 0;
    }
}
} // namespace

// Each Add call's result is OR-ed into `added`. The registry is flushed once at the end, and only
// when at least one call returned true.
void CVodirGame::SaveDefaultDisplayOptions()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    bool added = AddBrixRegistryInt32(appKey, "ScreenW", GetPropertyNumber(VodirPropertyCode("dwnw")), kRoot);
    added |= AddBrixRegistryInt32(appKey, "ScreenH", GetPropertyNumber(VodirPropertyCode("dwnh")), kRoot);
    added |= AddBrixRegistryBoolean(appKey, "RestoreResOnSuspend", true, kRoot);
    added |= AddBrixRegistryBoolean(appKey, "RestoreMouseOnSuspend", true, kRoot);
    added |= AddBrixRegistryBoolean(appKey, "FullScreen", true, kRoot);
    if (added)
        RegFlushKey(nullptr);
}

// Shrinks the options to the largest listed resolution that has the same aspect ratio and an area
// no larger than maxArea. Example: for 2560x1440 with maxArea 2,100,000, 1920x1080 (area
// 2,073,600) qualifies. If no candidate qualifies, the options stay unchanged.
void CVodirGame::LimitResolutionArea(VideoOptions& options, uint32_t maxArea,
                                     const std::vector<ResInfo>& list)
{
    // Nothing changes when there is no cap (maxArea is 0) or when the current area already fits
    // within it.
    if (maxArea == 0 || maxArea >= options.width * options.height)
        return;
    const uint32_t width = options.width, height = options.height;
    uint32_t best = 0;
    for (const ResInfo& candidate : list)
    {
        const uint32_t area = candidate.width * candidate.height;
        // The aspect ratio is compared by multiplying across in 64 bits, which avoids rounding
        // from division. For 1920x1080 against 2560x1440, both products are 2,764,800.
        if (uint64_t(candidate.height) * width == uint64_t(candidate.width) * height && area <= maxArea &&
            area > best)
        {
            best = area;
            options.width = candidate.width;
            options.height = candidate.height;
        }
    }
}

// Starts from the display manager's current options, then overrides them with registry values.
// Each key name has `name` appended, so an empty name reads plain "ScreenW". Always returns 0.
int CVodirGame::LoadDisplayOptions(VideoOptions& options, const NString& name)
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    CVodirDisplayManager::GetOptions(options);
    const int32_t width = GetBrixRegistryInt32(appKey, "ScreenW" + name, kRoot);
    const int32_t height = GetBrixRegistryInt32(appKey, "ScreenH" + name, kRoot);
    // A saved size is used only when both width and height are nonzero. Otherwise a nonzero
    // MaxDefaultResolutionArea caps the current size, using every resolution the display manager
    // lists.
    if (width != 0 && height != 0)
    {
        options.width = uint32_t(width);
        options.height = uint32_t(height);
    }
    else if (const uint32_t maxArea =
                 uint32_t(GetBrixRegistryInt32(appKey, "MaxDefaultResolutionArea", kRoot));
             maxArea != 0)
    {
        std::vector<ResInfo> list(CVodirDisplayManager::GetResolutionCount());
        for (size_t index = 0; index < list.size(); index++)
            CVodirDisplayManager::GetResolution(index, list[index]);
        LimitResolutionArea(options, maxArea, list);
    }
    // Full screen and anti-aliasing change only when their values exist, so missing keys keep the
    // display manager's values. The anti-aliasing level is stored under kDirect3DKey, not under
    // the app key.
    if (Brixwin::HasBrixRegistryValue(appKey, "FullScreen" + name, kRoot))
        options.fullScreen = GetBrixRegistryBoolean(appKey, "FullScreen" + name, kRoot) ? 1 : 0;
    if (Brixwin::HasBrixRegistryValue(kDirect3DKey, "FSAALevel" + name, kRoot))
        options.antiAliasing = uint32_t(GetBrixRegistryInt32(kDirect3DKey, "FSAALevel" + name, kRoot));
    // This check comes last, so a Big Picture launch forces full screen even when the registry
    // says otherwise.
    if (SteamUtilities::IsLaunchedFromBigPicture())
        options.fullScreen = 1;
    return 0;
}

// Only the unnamed set is pushed to the display manager; named sets are kept in the registry
// alone. Each value is written only when it differs from the stored one. The flush happens once,
// and only if some write returned ERROR_SUCCESS. Always returns 0.
int CVodirGame::SaveDisplayOptions(const VideoOptions& options, const NString& name)
{
    if (name.IsEmpty())
        CVodirDisplayManager::SetOptions(options);
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    bool written = false;
    if (uint32_t(GetBrixRegistryInt32(appKey, "ScreenW" + name, kRoot)) != options.width)
        written |=
            SetBrixRegistryInt32(appKey, "ScreenW" + name, int32_t(options.width), kRoot) == ERROR_SUCCESS;
    if (uint32_t(GetBrixRegistryInt32(appKey, "ScreenH" + name, kRoot)) != options.height)
        written |=
            SetBrixRegistryInt32(appKey, "ScreenH" + name, int32_t(options.height), kRoot) == ERROR_SUCCESS;
    if (uint32_t(GetBrixRegistryInt32(kDirect3DKey, "FSAALevel" + name, kRoot)) != options.antiAliasing)
        written |= SetBrixRegistryInt32(kDirect3DKey, "FSAALevel" + name, int32_t(options.antiAliasing),
                                        kRoot) == ERROR_SUCCESS;
    if (GetBrixRegistryBoolean(appKey, "FullScreen" + name, kRoot) != (options.fullScreen != 0))
        written |= SetBrixRegistryBoolean(appKey, "FullScreen" + name, options.fullScreen != 0, kRoot) ==
                   ERROR_SUCCESS;
    if (written)
        RegFlushKey(nullptr);
    return 0;
}

bool CVodirGame::AdjustResolution(VideoOptions& options)
{
    ResInfo found;
    // When no resolution is found, the method returns false and the options are left untouched.
    if (!CVodirDisplayManager::FindClosestResolution(found, options.width, options.height, true,
                                                     &ScoreResolution))
        return false;
    options.width = found.width;
    options.height = found.height;
    return true;
}

// Missing or text-valued rules read as 0 through AsInteger, so an absent AdjustResolution rule
// skips the adjustment. Fields other than width and height are not touched.
void CVodirGame::GetDefaultOptions(VideoOptions& options)
{
    Rules::CGameRulesLoader* loader = Rules::CGameRulesLoader::GetInstance();
    options.width = uint32_t(AsInteger(loader->GetDefaultRegistyValue("ScreenW")));
    options.height = uint32_t(AsInteger(loader->GetDefaultRegistyValue("ScreenH")));
    if (AsInteger(loader->GetDefaultRegistyValue("AdjustResolution")) != 0)
        AdjustResolution(options);
}

void CVodirGame::ResetToDefaultOptions()
{
    // The rules are reset before LoadDisplayOptions runs, so the options are read from the
    // registry as it stands after the reset. The result is then adjusted when asked and saved
    // under the unnamed keys.
    Rules::CGameRulesLoader::GetInstance()->ResetToDefaults();
    VideoOptions options;
    LoadDisplayOptions(options, NString());
    if (GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "AdjustResolution", HKEY_CURRENT_USER))
        AdjustResolution(options);
    SaveDisplayOptions(options, NString());
}

bool CVodirGame::IsUsingDefaultOptions()
{
    return false;
}
