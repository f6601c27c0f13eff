// Analytics consent, the analytics session and the basic events.

#include "Game/CVodirGame.h"

#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirInfo.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirStrings.h"

#include "NPreferences.h"

#include <windows.h>

#include <atomic>

namespace
{
constexpr const char* kAllowUsage = "AllowSendUsageData";
constexpr const char* kAllowCrashes = "AllowSendCrashReports";

enum ConsentButton
{
    kConsentQuit = 3,
    kConsentSend = 5,
    kConsentDisable = 6,
    kConsentSendCrashes = 7,
};

std::atomic<bool> gBasicEventsSent{false};
std::atomic<int> gAnalyticsPermissionsResult{0};
} // namespace

void CVodirGame::SetAnalyticsPermissionsResultForTesting(int result)
{
    gAnalyticsPermissionsResult = result;
}

int CVodirGame::InitialiseAnalyticsPermissions()
{
    if (const int answer = gAnalyticsPermissionsResult.load(); answer != 0)
        return answer;
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    const bool asked = Brixwin::HasBrixRegistryValue(appKey, kAllowUsage, root) &&
                       Brixwin::HasBrixRegistryValue(appKey, kAllowCrashes, root);
    const bool forced = GetBrixRegistryBoolean(appKey, "PrereleaseForcedAnalytics", root) &&
                        !(GetBrixRegistryBoolean(appKey, kAllowUsage, root) &&
                          GetBrixRegistryBoolean(appKey, kAllowCrashes, root));
    if (asked && !forced)
        return 0;

    const CVodirStrings& strings = CVodirStrings::Get();
    CVodirAlert alert;
    alert.SetAlertMessage(strings.GetString("Startup.UsageStatisticsDialogTitle"));
    alert.SetHumanReadableID("UsageStatisticsAlert");
    alert.SetStyle(KAlertStyle(1));
    if (forced)
    {
        alert.SetExplanation(strings.GetString("Startup.UsageStatisticsDialogForcedAnalyticsBody"));
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogQuit"), kConsentQuit,
                        kAlertButtonAlternate, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSend"), kConsentSend,
                        kAlertButtonDefault, true);
    }
    else
    {
        alert.SetExplanation(strings.GetString("Startup.UsageStatisticsDialogBody"));
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogDisable"), kConsentDisable,
                        kAlertButtonAlternate, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSend"), kConsentSend,
                        kAlertButtonDefault, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSendCrashes"), kConsentSendCrashes,
                        kAlertButtonOther, true);
    }
    CVodirAlertManager* manager = CVodirAlert::GetManager();
    const bool modal = manager == nullptr || !manager->IsCurrentlyAsync();
    auto result = std::make_shared<int>(0);
    alert.SetCallBack(
        [this, modal, result](const CVodirAlert*, int value)
        {
            ConsentChosen(value, modal, *result);
            return false;
        });
    if (manager != nullptr)
        manager->Push(alert);
    else
        alert.DoDialog(-1);
    return *result;
}

void CVodirGame::ConsentChosen(int value, bool modal, int& result)
{
    if (modal)
        result = value == kConsentQuit ? -2 : 0;
    const bool usage = value == kConsentSend;
    const bool crashes = value == kConsentSend || value == kConsentSendCrashes;
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    SetBrixRegistryBoolean(appKey, kAllowUsage, usage, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(appKey, kAllowCrashes, crashes, HKEY_CURRENT_USER);
    if (value == kConsentSend)
        InitialiseBasicAnalyticsEvents();
    NPreferences::Get()->SetValue(kAllowUsage, NVariant(usage));
    NPreferences::Get()->SetValue(kAllowCrashes, NVariant(crashes));
}

void CVodirGame::InitialiseAnalytics()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    if (!Brixwin::HasBrixRegistryValue(appKey, "VodirAnalyticsInstallID", HKEY_CURRENT_USER) ||
        GetBrixRegistryString(appKey, "VodirAnalyticsInstallID", HKEY_CURRENT_USER).IsEmpty())
    {
        const NString identifier = CVodirAnalytics::GenerateInstallIdentifier();
        SetBrixRegistryString(appKey, "VodirAnalyticsInstallID", identifier, HKEY_CURRENT_USER);
    }
}

void CVodirGame::InitialiseBasicAnalyticsEvents()
{
    if (gBasicEventsSent.load())
        return;
    if (!GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), kAllowUsage, HKEY_CURRENT_USER))
        return;
    if (gBasicEventsSent.exchange(true))
        return;
    const CVodirInfo* info = CVodirInfo::Get();
    CVodirAnalyticsEvent event("Vodir.GameShell.Initialise");
    event.SetValue("version", info->GetVersion());
    event.SetValue("sku", info->GetSKUName());
    event.SetValue("game_code", info->GetGameCode());
    event.SetValue("edition", info->GetGameEdition());
    event.Submit();
    CVodirAnalyticsEvent::Submit("Vodir.GameShell.StillAlive");
}

void CVodirGame::ResetBasicAnalyticsEventsForTesting()
{
    gBasicEventsSent = false;
}
