/*
 * Drives the iOS start-up of the game object as a chain of steps, each run only when the previous
 * one returned 0: self-initialisation, online services, the DLC download, the account login, crash
 * reporting, analytics, and finally the emulation layer. The login loops between keychain
 * credentials and a login sheet until one succeeds or nobody answers. The crash-report URL is
 * taken from the Brix registry and, when none is stored, built from a host setting that is guarded
 * by a mutex and then written back. App activation changes reach the game window as posted window
 * messages. The file also holds base-class push registration and a filter that lets pushed
 * registry values through only for listed names with a matching value type.
 */
#include "Targets/iOS/CiOSVodirGame.h"

#include "Alerts/CVodirAlert.h"
#include "Analytics/CCrashReporter.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirInfo.h"
#include "Application/CVodirUIApplication.h"
#include "Controllers/CVodirGameWindowController.h"
#include "DLC/CDLCManager.h"
#include "Game/CVodirGameProperties.h"
#include "Network/CClientHTTP.h"
#include "Network/CInternetUtilities.h"
#include "Online/CVodirNetManager.h"
#include "Strings/CVodirStrings.h"
#include "User/VodirNetUser.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"
#include "Startup/TvnStartup.h"

#include "NDictionary.h"
#include "NFileUtilities.h"
#include "NLog.h"
#include "NPreferences.h"

#include <brixwin_startup.h>
#include <windows.h>

#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace
{
constexpr UINT kMessageActivateApp = 0x001C;
constexpr UINT kMessageNonClientActivate = 0x0086;

// Guards gCrashReportHost, which is read and written only through SetCrashReportHost and
// GetCrashReportHost.
std::mutex gSettingsLock;
NString gCrashReportHost = "crashreports.vodir.invalid";

void PostToWindow(void* window, UINT message, WPARAM wParam)
{
    // A window that has not been created yet is skipped. The post is asynchronous, so messages are
    // queued in the order they are posted.
    if (window != nullptr)
        PostMessageA(static_cast<HWND>(window), message, wParam, 0);
}
} // namespace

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

// Every step goes to the program's log as "GameShell: pre-execution step <n> <name>".
int CiOSVodirGame::ExecuteLegacyPre()
{
    const auto step = [](int number, const char* name)
    { NLog::Write(NString::Format("GameShell: pre-execution step %d %s", number, name)); };
    step(1, "StartInitialiseSelf");
    int result = StartInitialiseSelf();
    // Each later step runs only when every earlier one returned 0, and the first non-zero result
    // is the one returned.
    if (result == 0)
    {
        step(2, "InitVodirNet");
        CVodirDisplayManager::PickDisplayByIndex(0);
        result = InitVodirNet();
    }
    if (result == 0)
    {
        step(3, "LoginVodirNet");
        // The DLC manager is created and its downloads are started before the login, so the login
        // does not hold them back.
        mDLCManager = std::make_unique<CDLCManager>();
        mDLCManager->StartDownloadFiles();
        result = LoginVodirNet();
    }
    if (result == 0)
    {
        step(4, "InitialiseCrashReporting");
        InitialiseCrashReporting();
        step(5, "InitialiseAnalytics");
        InitialiseAnalytics();
        step(6, "FinishInitialiseSelf");
        result = FinishInitialiseSelf();
    }
    if (result != 0)
        NLog::Write(NString::Format("GameShell: pre-execution ended: %d", result));
    // This runs on success and failure alike, after the log line.
    ExcludeAppSupportFromBackups();
    return result;
}

// Whatever the start-up gave: the Application Support folder is never copied into device backups.
void CiOSVodirGame::ExcludeAppSupportFromBackups()
{
    const NFile folder = NFileUtilities::GetDirectory(kNLocationAppSupport, kNDomainUser, false);
    const std::string path = folder.GetPath().GetStdString();
    // An empty path and a failed setxattr are only reported on stderr. Start-up goes on in both
    // cases.
    if (path.empty() || setxattr(path.c_str(), kExcludedFromBackupAttribute, "1", 1, 0) != 0)
        std::fprintf(stderr, "GameShell: Application Support not excluded from backups: %s\n",
                     path.empty() ? "no folder" : std::strerror(errno));
}

void CiOSVodirGame::InitialiseCrashReporting()
{
    // A registry switch that is present and true turns off crash reporting entirely, before any
    // flags are computed.
    if (mGameProperties->HasRegistryValue("DisableVodirCrashReporter") &&
        mGameProperties->GetRegistryBoolean("DisableVodirCrashReporter"))
        return;
    // Worked flags: "ifpn" non-zero gives 1. A test run then adds 2; otherwise
    // AllowSendCrashReports adds 8 when true and 4 when false. For example, ifpn set, not a test
    // run and sending allowed gives 1|8 = 9.
    uint32_t flags = GetPropertyNumber(VodirPropertyCode("ifpn")) != 0 ? 1 : 0;
    if (GetPropertyNumber(VodirPropertyCode("test")) != 0)
        flags |= 2;
    else
        flags |= GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "AllowSendCrashReports",
                                        HKEY_CURRENT_USER)
                     ? 8
                     : 4;
    const NString installID = mGameProperties->GetRegistryString("VodirAnalyticsInstallID");
    CCrashReporter* reporter = CCrashReporter::GetCrashReporter();
    // With no reporter, nothing further is set up. The flags and install ID computed above go
    // unused.
    if (reporter == nullptr)
        return;
    reporter->AddEmailAttachmentToReport(GetGamePreferences(NString(), false).GetChild("Preferences Data"));
    reporter->Init(GetGamePreferences("CrashReports", true), GetCrashReportURL(), flags,
                   CVodirInfo::Get()->GenerateInfoString(), installID);
}

NString CiOSVodirGame::GetCrashReportURL() const
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    NString url;
    // Precedence: the local-server switch comes first, then a stored VodirCrashReportURL.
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

int CiOSVodirGame::LoginVodirNet() const
{
    // The login is skipped when the "fkit" property is 0, when online play is off, or when there
    // is no login manager. Every path in this method returns 0.
    if (GetPropertyNumber(VodirPropertyCode("fkit")) == 0 || !IsOnlineEnabled())
        return 0;
    CVodirNetManager* manager = CVodirNetManager::sVodirNetLoginManager;
    if (manager == nullptr)
        return 0;

    // A request to forget the stored account acts once, from either place.
    constexpr const char* kClearKeychain = "ClearVodirNetKeychain";
    constexpr const char* kBrixConfigKey = "Software\\Brixwin\\Config";
    NPreferences* preferences = NPreferences::Get();
    // Either source triggers the clear. Both are then reset to false so the clear does not repeat
    // on the next start.
    if ((preferences->HasKey(kClearKeychain) && preferences->GetValueBool(kClearKeychain)) ||
        GetBrixRegistryBoolean(kBrixConfigKey, kClearKeychain, HKEY_CURRENT_USER))
    {
        manager->ClearFromKeychain();
        preferences->SetValue(kClearKeychain, NVariant(false));
        SetBrixRegistryBoolean(kBrixConfigKey, kClearKeychain, false, HKEY_CURRENT_USER);
    }

    const CVodirStrings& strings = CVodirStrings::Get();
    NString title = strings.GetString("Startup.PellamLoginTitle");
    NString message = strings.GetString("Startup.LoginSheetDescription");
    NString email;
    uint64_t attempts = 0;
    CVodirNetManager::LoginListener listener(*manager);
    for (;;)
    {
        bool createAccount = false;
        // When auto-login is possible, the stored keychain credentials are used and no sheet is
        // shown.
        if (CVodirNetManager::CanAutoLogin())
            manager->LoadFromKeychain();
        else
        {
            const int answer = ShowLoginSheet(title, message, email, createAccount);
            // Nobody to answer (a headless run): no login this time.
            if (answer == kLoginSheetNoAnswer)
                break;
        }
        // Choosing create-account only opens the sign-up page, so the loop shows the sheet again
        // without attempting a login.
        if (createAccount)
            continue;
        const CVodirNetManager::Response& response = listener.Login();
        attempts++;
        if (response.success)
            break;
        // After a failure, the next sheet shows the failure title and the server's message, or a
        // generic one when that is empty. The stored credentials are cleared so auto-login does
        // not retry them.
        title = strings.GetString("Startup.PellamLoginFailedTitle");
        message = response.message.IsNotEmpty() ? response.message : strings.GetString("Startup.LoginSheetInvalidDetails");
        manager->ClearFromKeychain();
    }
    // This is reached after a success or after a sheet with no answer. The attempt count and login
    // state go to analytics.
    manager->StoreToKeychain();
    CVodirAnalyticsEvent event("Vodir.VodirNet.iOS.Login");
    event.SetValue("attempts", int64_t(attempts));
    event.SetValue("did_login", int64_t(VodirNetUser::IsLoggedIn() ? 1 : 0));
    event.Submit();
    return 0;
}

int CiOSVodirGame::ShowLoginSheet(const NString& title, const NString& message, NString& email,
                                  bool& createAccount) const
{
    const CVodirStrings& strings = CVodirStrings::Get();
    CVodirAlert sheet;
    sheet.SetAlertMessage(title);
    sheet.SetExplanation(message);
    sheet.SetHumanReadableID("VodirNetLoginSheet");
    // The e-mail field is pre-filled with the last address typed, so a retry keeps it. The
    // password field always starts empty.
    sheet.mTextFields.push_back({email, strings.GetString("Startup.LoginSheetEmail"), "email"});
    sheet.mTextFields.push_back({NString(), strings.GetString("Startup.LoginSheetPassword"), "password"});
    sheet.AddButton(strings.GetString("Startup.LoginSheetLoginButton"), kLoginSheetLogin, kAlertButtonDefault, true);
    sheet.AddButton(strings.GetString("Startup.LoginSheetCreateLink"), kLoginSheetCreateAccount, kAlertButtonOther,
                    true);
    sheet.SetNoAnswerResult(kLoginSheetNoAnswer);
    const int answer = sheet.DoDialog(-1);
    if (answer == kLoginSheetCreateAccount)
    {
        createAccount = true;
        CInternetUtilities::LaunchURL(strings.GetString("Vodir.VodirCreateAccountURL"), false);
    }
    else if (answer == kLoginSheetLogin)
    {
        email = sheet.GetTextFieldValue(0);
        // Uses the static manager directly; LoginVodirNet has already checked that it is non-null
        // before showing the sheet.
        CVodirNetManager::sVodirNetLoginManager->SetCredentials(email, sheet.GetTextFieldValue(1));
    }
    return answer;
}

VodirNetDelivery_t CiOSVodirGame::GetVodirNetDeliveryInfo()
{
    // An empty bundle identifier is reported as "unknown".
    return {"ios_bundle", CVodirInfo::Get()->GetIdentifier().IsEmpty() ? NString("unknown")
                                                                       : CVodirInfo::Get()->GetIdentifier()};
}

int CiOSVodirGame::FinishInitialiseSelf()
{
    // The flag makes the Brix and Transvane start-up run at most once per game object, even if
    // this method is called again.
    if (!mBrixStarted)
    {
        mBrixStarted = true;
        BrixInitialize();
        // Before any hosted code asks the emulated modules for their Direct3D, DXGI, compiler, input and
        // sound entry points.
        TransvaneStartup();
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
    // The base handler runs first. The window then gets the activation, focus and non-client
    // activation messages in this order.
    PostToWindow(window, WM_ACTIVATE, WA_ACTIVE);
    PostToWindow(window, kMessageActivateApp, 1);
    PostToWindow(window, WM_SETFOCUS, 0);
    PostToWindow(window, kMessageNonClientActivate, 1);
    return -12;
}

NStatus CiOSVodirGame::DoEventAppDidDeactivate(CVodirEvent& event)
{
    CVodirGame::DoEventAppDidDeactivate(event);
    // Active taps are cleared before the window is told it has lost activation and focus. The
    // kill-focus message carries the window's own handle as its wParam.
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
    // localtime_r fills tm_gmtoff, the local offset in seconds from GMT, which is sent as text.
    localtime_r(&now, &local);
    NDictionary fields;
    fields.SetValue("pushId", info->GetIdentifier());
    fields.SetValue("language", CVodirLanguage::GetISO639LanguageCodeFromISOCode(GetLanguageCode()));
    fields.SetValue("secondsFromGMT", NString::Format("%ld", long(local.tm_gmtoff)));
    fields.SetValue("isDevOrTestFlight", NString("false"));
    fields.SetValue("platform", NString("iOS"));
    fields.SetValue("version", info->GetVersion());
    // The fields are encoded as post data by CClientHTTP. Registration happens only when a shared
    // application instance exists.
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
    // Bool, int32 and int64 are widened to one int64 so each type check below compares a single
    // number. Any other kind, such as a string, is not a number.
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
            // Only 0 or 1 become a boolean, so an integer 2 is rejected rather than read as true.
            return isNumber && (number == 0 || number == 1) ? NVariant(number != 0) : NVariant();
        case TunableType::Integer:
            // For example, int64 5000000000 is outside the int32 range and is rejected.
            return isNumber && number >= INT32_MIN && number <= INT32_MAX ? NVariant(int32_t(number))
                                                                          : NVariant();
        case TunableType::Real:
            // A double is accepted unchanged, and any integer or bool is converted to a double.
            if (value.IsType<double>())
                return value;
            return isNumber ? NVariant(double(number)) : NVariant();
    }
    return NVariant();
}
} // namespace

void CVodirGame::UpdateRegistryValue(NString name, NVariant value)
{
    // Names containing a path separator are refused, so a value can never reach another registry
    // key.
    if (name.Contains("\\") || name.Contains("/"))
        return;
    // Names not on the list fall through the loop and are ignored without any write.
    for (const auto& [tunable, type] : kTunableValues)
    {
        if (name != tunable)
            continue;
        const NVariant accepted = GetTunableValue(type, value);
        if (!accepted.IsValid())
            return;
        // Only the converted value is stored, and the registry is flushed straight away.
        mGameProperties->SetRegistryValueInternal(name, accepted);
        RegFlushKey(nullptr);
        return;
    }
}
