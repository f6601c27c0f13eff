#include "Targets/iOS/CiOSVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirUIApplication.h"
#include "Controllers/CVodirGameWindowController.h"
#include "DLC/CDLCManager.h"
#include "Game/CVodirGameProperties.h"
#include "Network/CClientHTTP.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"

#include "NDictionary.h"

#include <brixwin_startup.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace
{
constexpr UINT kMessageActivateApp = 0x001C;
constexpr UINT kMessageNonClientActivate = 0x0086;

std::mutex gSettingsLock;
CiOSVodirGame::CrashReporterHook gCrashReporterHook;
NString gCrashReportHost = "crashreports.vodir.invalid";

void PostToWindow(void* window, UINT message, WPARAM wParam)
{
    if (window != nullptr)
        PostMessageA(static_cast<HWND>(window), message, wParam, 0);
}
} // namespace

void CiOSVodirGame::SetCrashReporterHook(CrashReporterHook hook)
{
    std::lock_guard hold(gSettingsLock);
    gCrashReporterHook = std::move(hook);
}

void CiOSVodirGame::SetCrashReportHost(const NString& host)
{
    std::lock_guard hold(gSettingsLock);
    gCrashReportHost = host;
}

NString CiOSVodirGame::GetCrashReportHost()
{
    std::lock_guard hold(gSettingsLock);
    return gCrashReportHost;
}

int CiOSVodirGame::ExecuteLegacyPre()
{
    int result = StartInitialiseSelf();
    if (result == 0)
    {
        CVodirDisplayManager::PickDisplayByIndex(0);
        result = InitVodirNet();
    }
    if (result == 0)
    {
        mDLCManager = std::make_unique<CDLCManager>();
        result = LoginVodirNet();
    }
    if (result == 0)
    {
        InitialiseCrashReporting();
        InitialiseAnalytics();
        result = FinishInitialiseSelf();
    }
    return result;
}

void CiOSVodirGame::InitialiseCrashReporting()
{
    if (mGameProperties->HasRegistryValue("DisableVodirCrashReporter") &&
        mGameProperties->GetRegistryBoolean("DisableVodirCrashReporter"))
        return;
    uint32_t flags = GetPropertyNumber(VodirPropertyCode("ifpn")) != 0 ? 1 : 0;
    if (GetPropertyNumber(VodirPropertyCode("test")) != 0)
        flags |= 2;
    else
        flags |= GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "AllowSendCrashReports",
                                        HKEY_CURRENT_USER)
                     ? 8
                     : 4;
    CrashReporterHook hook;
    {
        std::lock_guard hold(gSettingsLock);
        hook = gCrashReporterHook;
    }
    if (!hook)
        return;
    VodirCrashReporterSetup setup;
    const NFile preferences = GetGamePreferences(NString(), false);
    setup.attachmentFolder = preferences.GetChild("Preferences Data");
    setup.reportFolder = GetGamePreferences("CrashReports", true);
    setup.url = GetCrashReportURL();
    setup.flags = flags;
    setup.infoString = CVodirInfo::Get()->GenerateInfoString();
    setup.installID = mGameProperties->GetRegistryString("VodirAnalyticsInstallID");
    hook(setup);
}

NString CiOSVodirGame::GetCrashReportURL() const
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    NString url;
    if (GetBrixRegistryBoolean(appKey, "SubmitToLocalCrashReportServer", root))
        url = "https://127.0.0.1:8888/";
    else if (Brixwin::HasBrixRegistryValue(appKey, "VodirCrashReportURL", root))
        url = GetBrixRegistryString(appKey, "VodirCrashReportURL", root);
    if (url.IsEmpty())
    {
        url = "https://" + GetCrashReportHost() + "/reportcrash/";
        SetBrixRegistryString(appKey, "VodirCrashReportURL", url, root);
    }
    return url;
}

int CiOSVodirGame::InitVodirNet() const
{
    // The online services start with their own work.
    return 0;
}

int CiOSVodirGame::LoginVodirNet() const
{
    // The login sheet arrives with the online services; until then there is nobody to log in.
    return 0;
}

VodirNetDelivery_t CiOSVodirGame::GetVodirNetDeliveryInfo()
{
    return {"ios_bundle", CVodirInfo::Get()->GetIdentifier().IsEmpty() ? NString("unknown")
                                                                       : CVodirInfo::Get()->GetIdentifier()};
}

int CiOSVodirGame::FinishInitialiseSelf()
{
    if (!mBrixStarted)
    {
        mBrixStarted = true;
        BrixInitialize();
    }
    return 0;
}

int CiOSVodirGame::InitialiseDisplay()
{
    return 0;
}

NStatus CiOSVodirGame::DoEventAppDidActivate(CVodirEvent& event)
{
    CVodirGame::DoEventAppDidActivate(event);
    void* window = mWindowController->GetWindow();
    PostToWindow(window, WM_ACTIVATE, WA_ACTIVE);
    PostToWindow(window, kMessageActivateApp, 1);
    PostToWindow(window, WM_SETFOCUS, 0);
    PostToWindow(window, kMessageNonClientActivate, 1);
    return -12;
}

NStatus CiOSVodirGame::DoEventAppDidDeactivate(CVodirEvent& event)
{
    CVodirGame::DoEventAppDidDeactivate(event);
    ClearActiveTaps();
    void* window = mWindowController->GetWindow();
    PostToWindow(window, kMessageActivateApp, 0);
    PostToWindow(window, WM_ACTIVATE, 0x10000);
    PostToWindow(window, WM_KILLFOCUS, WPARAM(window));
    return -12;
}

// The base class's iOS operations.

void CVodirGame::InitialisePushNotifications()
{
    const CVodirInfo* info = CVodirInfo::Get();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    NDictionary fields;
    fields.SetValue("pushId", info->GetIdentifier());
    fields.SetValue("language", CVodirLanguage::GetISO639LanguageCodeFromISOCode(GetLanguageCode()));
    fields.SetValue("secondsFromGMT", NString::Format("%ld", long(local.tm_gmtoff)));
    fields.SetValue("isDevOrTestFlight", NString("false"));
    fields.SetValue("platform", NString("iOS"));
    fields.SetValue("version", info->GetVersion());
    const NData body = CClientHTTP::GetPostDataForDictionary(fields);
    if (CVodirUIApplication* application = CVodirUIApplication::SharedInstance())
        application->RegisterForRemoteNotificationsWithData(&body);
}

namespace
{
enum class TunableType
{
    Boolean,
    Integer,
    Real,
};

// The values a push may tune: switches and limits of the game's own behaviour, never a server, a crash-report
// address or a path.
constexpr std::pair<const char*, TunableType> kTunableValues[] = {
    {"PauseOnSuspend", TunableType::Boolean},
    {"PauseTimersOnPause", TunableType::Boolean},
    {"PauseSoundOnPause", TunableType::Boolean},
    {"PauseMoviesOnPause", TunableType::Boolean},
    {"ShowFrameRateValue", TunableType::Integer},
    {"LogAnalytics", TunableType::Boolean},
    {"UseMultipleGestureRecognisers", TunableType::Boolean},
    {"PressMoveLimit", TunableType::Real},
    {"DiscreteScrollingThreshold", TunableType::Real},
    {"EnableScreenRecorder", TunableType::Boolean},
    {"DisableVodirNetOverlay", TunableType::Boolean},
};

// The value in the type the name allows; an empty variant when it is of another kind.
NVariant GetTunableValue(TunableType type, const NVariant& value)
{
    int64_t number = 0;
    bool isNumber = true;
    if (value.IsType<bool>())
        number = *value.GetValue<bool>() ? 1 : 0;
    else if (value.IsType<int32_t>())
        number = *value.GetValue<int32_t>();
    else if (value.IsType<int64_t>())
        number = *value.GetValue<int64_t>();
    else
        isNumber = false;
    switch (type)
    {
        case TunableType::Boolean:
            return isNumber && (number == 0 || number == 1) ? NVariant(number != 0) : NVariant();
        case TunableType::Integer:
            return isNumber && number >= INT32_MIN && number <= INT32_MAX ? NVariant(int32_t(number))
                                                                          : NVariant();
        case TunableType::Real:
            if (value.IsType<double>())
                return value;
            return isNumber ? NVariant(double(number)) : NVariant();
    }
    return NVariant();
}
} // namespace

void CVodirGame::UpdateRegistryValue(NString name, NVariant value)
{
    if (name.Contains("\\") || name.Contains("/"))
        return;
    for (const auto& [tunable, type] : kTunableValues)
    {
        if (name != tunable)
            continue;
        const NVariant accepted = GetTunableValue(type, value);
        if (!accepted.IsValid())
            return;
        mGameProperties->SetRegistryValueInternal(name, accepted);
        RegFlushKey(nullptr);
        return;
    }
}
