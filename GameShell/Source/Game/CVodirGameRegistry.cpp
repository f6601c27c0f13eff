// The shell's registry defaults, launch requests and per-GPU values.

#include "Game/CVodirGame.h"

#include "Core/Vodir3DHints.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirRegistryKeys.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include "NPreferences.h"

#include <limits>

namespace
{
constexpr const char* kD3DConfigKey = "Software\\Transvane\\Direct3D\\Config";

// A launch request: the emulation's key first, else the user preference.
bool IsRequested(const char* name)
{
    return GetBrixRegistryBoolean(kBrixConfigKey, name, HKEY_CURRENT_USER) ||
           NPreferences::Get()->GetValueBool(name);
}
} // namespace

void CVodirGame::InitialiseRegistry()
{
    const HKEY root = HKEY_CURRENT_USER;
    const NString appKey = mGameProperties->GetPropertyString(kKPropertyAppRegistry);

    if (IsRequested("ClearPreferencesFolderOnLaunch"))
        ClearPreferencesData();

    // The saves request acts once: all three places read false afterwards.
    if (IsRequested("ClearSavesOnLaunch") || mGameProperties->GetRegistryBoolean("ClearSavesOnLaunch"))
    {
        mClearSavesOnLaunch = true;
        SetBrixRegistryBoolean(kBrixConfigKey, "ClearSavesOnLaunch", false, root);
        NPreferences::Get()->SetValue("ClearSavesOnLaunch", NVariant(false));
        mGameProperties->SetRegistryValueInternal("ClearSavesOnLaunch", NVariant(false));
    }

    if (IsRequested("ClearPreferencesOnLaunch"))
        ClearPreferences();

    Vodir3DHints::SetRobustContexts(mGameProperties->GetRegistryBoolean("UseRobustContexts"));
    Vodir3DHints::SetAllowOfflineRenderers(
        GetBrixRegistryBoolean(kD3DConfigKey, "AllowOfflineRenderers", root));

    // The Direct3D options and the three display values are kept per GPU.
    AddBrixRegistryInt32("AutoValueRemap\\GPURemap\\keys", kD3DConfigKey, 1, root);
    for (const char* value : {"ScreenW", "ScreenH", "FullScreen"})
        AddBrixRegistryInt32("AutoValueRemap\\GPURemap\\values",
                             Brixwin::GetBrixAppRegistryKey() + "\\" + value, 1, root);

    InitialiseRegistry(appKey);
    RegFlushKey(nullptr);
}

void CVodirGame::InitialiseRegistry(const NString&)
{
    const HKEY root = HKEY_CURRENT_USER;
    const NString key = Brixwin::GetBrixAppRegistryKey();

    // Counts starts; a clean shutdown deletes it, so what remains counts unclean ends. It stops at the
    // largest value instead of wrapping.
    int32_t crashes = 0;
    if (Brixwin::HasBrixRegistryValue(key, "CrashCounter", root))
    {
        const int32_t stored = GetBrixRegistryInt32(key, "CrashCounter", root);
        crashes = stored == std::numeric_limits<int32_t>::max() ? stored : stored + 1;
    }
    SetBrixRegistryInt32(key, "CrashCounter", crashes, root);

    AddBrixRegistryBoolean(key, "ShowAssertAlerts", false, root);
    AddBrixRegistryBoolean(key, "ConstrainLiveWindowResize", true, root);
    AddBrixRegistryInt32(key, "LiveWindowResizePercentage", GetPropertyNumber(VodirPropertyCode("lwrp")),
                         root);
    AddBrixRegistryInt32(key, "LiveWindowResizeThreshold", GetPropertyNumber(VodirPropertyCode("lwrt")),
                         root);
    AddBrixRegistryInt32(key, "MinWindowedWidth", GetPropertyNumber(VodirPropertyCode("mwnw")), root);
    AddBrixRegistryInt32(key, "MinWindowedHeight", GetPropertyNumber(VodirPropertyCode("mwnh")), root);
    for (const char* name :
         {"ShowTheHideDockCheckbox", "AllowPausing", "PauseOnSuspend", "PauseTimersOnPause",
          "PauseSoundOnPause", "PauseMoviesOnPause", "AddSteamCloudAlias"})
        AddBrixRegistryBoolean(key, name, true, root);
    AddBrixRegistryBoolean(key, "EnableHelpOverlayCache", true, root);

    // Consent follows the user's preference, but only where a choice was ever stored.
    for (const char* name : {"AllowSendUsageData", "AllowSendCrashReports"})
        if (Brixwin::HasBrixRegistryValue(key, name, root))
            SetBrixRegistryBoolean(key, name, NPreferences::Get()->GetValueBool(name), root);

    AddBrixRegistryBoolean(kBrixConfigKey, "ClearSavesEnabled", false, root);
    AddBrixRegistryBoolean(kBrixConfigKey, "DisableClearSaveDataAlert", false, root);
}
