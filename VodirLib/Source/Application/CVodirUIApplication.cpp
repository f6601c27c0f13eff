/*
 * Acts as the platform's application delegate. Lifecycle and system notifications become
 * application events, which DispatchEvent hands to the bound event source on the main thread,
 * waiting for the result. It also carries the remote-notification flow: authorization and
 * registration, turning token bytes into text, registering the token with the push service, and
 * acting on incoming payloads. State shared across threads lives in one lock-guarded,
 * never-destroyed record; the active lock is a separate atomic flag.
 */
#include "Application/CVodirUIApplication.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirApplication.h"
#include "Application/CVodirProcess.h"
#include "Application/CVodirPushNotifications.h"
#include "Events/CVodirEvent.h"
#include "Events/CVodirEventSource.h"

#include "NArray.h"
#include "NBundle.h"
#include "NLog.h"
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "UAlertController.h"
#include "UNotificationCenter.h"
#include "UUserNotificationCenter.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace
{
// While set, DidBecomeActive and WillResignActive return at once.
std::atomic<bool> gActiveLock{false};

struct DelegateState
{
    std::mutex lock;
    CVodirUIApplication::RunProc runProc;
    NString deviceToken;
    NData registrationData;
    std::optional<std::vector<NString>> ownSchemes;
};

DelegateState& AppDelegate()
{
    static auto* sState = new DelegateState();
    return *sState;
}

// The value at a dotted key path of nested dictionaries; empty when any step is missing.
NVariant GetValueAtPath(const NDictionary& payload, const NString& path)
{
    NDictionary level = payload;
    // Example: "aps.alert.title" steps through the dictionaries "aps" and "alert" and returns the
    // value under "title"; a non-dictionary midway gives an empty value.
    const std::vector<NString> keys = path.Split(".");
    for (size_t i = 0; i < keys.size(); ++i)
    {
        NVariant value = level.GetValue(keys[i]);
        // The last key returns its value of any type, empty when missing.
        if (i + 1 == keys.size())
            return value;
        const NDictionary* next = value.GetValue<NDictionary>();
        if (next == nullptr)
            return NVariant();
        level = *next;
    }
    // Reached only when there are no keys.
    return NVariant();
}

NString GetStringAtPath(const NDictionary& payload, const NString& path)
{
    const NString* text = GetValueAtPath(payload, path).GetValue<NString>();
    return text != nullptr ? *text : NString();
}

// Element `index` of the array at `path` as text; empty when the array is missing, shorter or the element
// is not a string.
NString GetArrayStringAtPath(const NDictionary& payload, const NString& path, size_t index)
{
    NVariant value = GetValueAtPath(payload, path);
    const NArray* array = value.GetValue<NArray>();
    if (array == nullptr || index >= array->GetSize())
        return NString();
    const NString* text = array->GetValue(index).GetValue<NString>();
    return text != nullptr ? *text : NString();
}

std::optional<NNumber> GetNumberAtPath(const NDictionary& payload, const NString& path)
{
    return GetValueAtPath(payload, path).GetNumber();
}

bool IsContentAvailable(const NDictionary& payload)
{
    std::optional<NNumber> number = GetNumberAtPath(payload, "aps.content-available");
    // Only the integer 1 counts; a string, another number or a missing key gives false.
    return number.has_value() && number->IsInteger() && number->GetInt64() == 1;
}

std::vector<NString> ReadBundleSchemes()
{
    std::vector<NString> schemes;
    // A missing or non-array entry gives an empty list.
    const NArray* types = NBundle::GetMain().GetInfoValue("CFBundleURLTypes").GetValue<NArray>();
    if (types == nullptr)
        return schemes;
    types->ForEach(
        [&schemes](size_t, const NVariant& type)
        {
            const NDictionary* entry = type.GetValue<NDictionary>();
            const NArray* names =
                entry != nullptr ? entry->GetValue("CFBundleURLSchemes").GetValue<NArray>() : nullptr;
            if (names != nullptr)
                names->ForEach(
                    [&schemes](size_t, const NVariant& name)
                    {
                        // Non-strings and empty names are skipped; duplicates are kept.
                        if (const NString* text = name.GetValue<NString>(); text != nullptr && text->IsNotEmpty())
                            schemes.push_back(*text);
                    });
        });
    return schemes;
}

// The scheme of a URL text (letters, digits, "+", "-", "." after a first letter, then ":"); empty when none.
NString GetScheme(const NString& url)
{
    // Example: "myapp:open" has its colon at 5 and gives "myapp"; ":x" and "3d:x" give empty, the
    // first for the colon at 0, the second for its leading digit.
    const std::string& text = url.GetStdString();
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return NString();
    for (size_t i = 0; i < colon; ++i)
    {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Only the first character must be a letter; the others may also be digits, "+", "-" or
        // ".".
        if (!letter && (i == 0 || !other))
            return NString();
    }
    return NString(text.substr(0, colon));
}
} // namespace

CVodirUIApplication::~CVodirUIApplication()
{
    // Removes the run-loop function that DidFinishLaunching added, and the observers.
    NRunLoop::GetMain()->RemoveFunction(mRunAppWork);
    UNotificationCenter::RemoveObserver(this);
}

CVodirUIApplication* CVodirUIApplication::SharedInstance()
{
    // Null when the platform's delegate is missing or of another type.
    return dynamic_cast<CVodirUIApplication*>(UApplication::GetDelegate());
}

void CVodirUIApplication::SetRunProc(const RunProc& proc)
{
    std::lock_guard guard(AppDelegate().lock);
    AppDelegate().runProc = proc;
}

void CVodirUIApplication::LockActive()
{
    gActiveLock = true;
}

void CVodirUIApplication::UnlockActive()
{
    gActiveLock = false;
}

bool CVodirUIApplication::IsActiveLocked()
{
    return gActiveLock.load();
}

int CVodirUIApplication::DispatchEvent(CVodirEvent* event)
{
    // Checked early to skip the main-thread hop, and again on the main thread, since the source
    // may have been unbound meanwhile.
    if (mSource == nullptr || event == nullptr)
        return kNErrNotHandled;
    int result = kNErrNotHandled;
    // Synchronous, so result and the caller's event stay valid until the dispatch is done.
    NRunLoop::AddToMainSync(
        [this, event, &result]
        {
            if (mSource != nullptr)
                result = mSource->DispatchEvent(*event);
        });
    return result;
}

int CVodirUIApplication::DispatchApplicationEvent(int kind)
{
    // A stack event is enough, since DispatchEvent waits for the dispatch.
    CVodirEvent event(kKEventClassApplication, KEventKind(kind));
    return DispatchEvent(&event);
}

void CVodirUIApplication::RunApp()
{
    RunProc proc;
    {
        std::lock_guard guard(AppDelegate().lock);
        // Swapped out, so the procedure runs at most once however often RunApp is called, and runs
        // outside the lock, so it may call SetRunProc.
        proc.swap(AppDelegate().runProc);
    }
    if (proc)
        proc();
}

bool CVodirUIApplication::DidFinishLaunching()
{
    // RunApp is driven from the main run loop, so a procedure set after launch still runs.
    mRunAppWork = NRunLoop::GetMain()->AddFunction([this] { RunApp(); }, 0.01);
    UApplication::SetSupportsShakeToEdit(false);
    UNotificationCenter::AddObserver(this, kUAudioRouteChangeNotification, nullptr,
                                     [this](const void*, const NDictionary&) { AudioRouteDidChange(); });
    UNotificationCenter::AddObserver(this, kUDeviceOrientationDidChangeNotification, nullptr,
                                     [this](const void*, const NDictionary&) { OrientationDidChange(); });
    UApplication::SetAudioCategory("ambient");
    UApplication::SetAudioActive(true);
    return true;
}

void CVodirUIApplication::DidBecomeActive()
{
    if (gActiveLock.load())
        return;
    // Only a nonzero badge is reset, and the server is told only once a token is known.
    if (UApplication::GetBadgeNumber() != 0)
    {
        UApplication::SetBadgeNumber(0);
        if (GetStoredDeviceToken().IsNotEmpty())
            SendBadgeReset();
    }
    // Enabled again in WillResignActive.
    UApplication::SetIdleTimerDisabled(true);
    DispatchApplicationEvent(kKEventAppDidActivate);
}

void CVodirUIApplication::WillResignActive()
{
    if (gActiveLock.load())
        return;
    UApplication::SetIdleTimerDisabled(false);
    DispatchApplicationEvent(kKEventAppDidDeactivate);
}

void CVodirUIApplication::DidReceiveMemoryWarning()
{
    DispatchApplicationEvent(kKEventAppLowMemory);
}

void CVodirUIApplication::WillTerminate()
{
    DispatchApplicationEvent(kKEventAppShouldQuit);
    // Terminate does not return; the quit event goes out first, so handlers see it before the
    // terminators run.
    CVodirProcess::Get()->Terminate(0);
}

void CVodirUIApplication::AudioRouteDidChange()
{
    DispatchApplicationEvent(kKEventAppAudioRouteDidChange);
}

void CVodirUIApplication::OrientationDidChange()
{
    DispatchApplicationEvent(kKEventAppOrientationDidChange);
}

void CVodirUIApplication::RegisterForRemoteNotificationsWithData(const NData* data)
{
    {
        std::lock_guard guard(AppDelegate().lock);
        // Null stores empty data; this body goes later with the token registration.
        AppDelegate().registrationData = data != nullptr ? *data : NData();
    }
    // Shared, so the semaphore lives on until the callback returns, even after Wait has.
    auto answered = std::make_shared<NSemaphore>();
    UUserNotificationCenter::RequestAuthorization(kUAuthorizationBadge | kUAuthorizationSound | kUAuthorizationAlert,
                                                  [answered](bool, const NString&)
                                                  {
                                                      // Registration is asked for whether or not access
                                                      // was granted, and queued asynchronously, so a
                                                      // caller waiting on the main thread does not block
                                                      // it.
                                                      NRunLoop::AddToMainAsync(
                                                          [] { UApplication::RegisterForRemoteNotifications(); });
                                                      answered->Signal();
                                                  });
    // Blocks the caller until the authorization answer arrives.
    answered->Wait();
}

NString CVodirUIApplication::DescribeDeviceToken(const NData& token)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "<";
    // Example: bytes 01 AB 02 03 04 give "<01ab0203 04>", with a space before every fourth byte
    // after the first.
    for (size_t i = 0; i < token.GetSize(); ++i)
    {
        if (i != 0 && i % 4 == 0)
            text += ' ';
        const uint8_t byte = token.GetData()[i];
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    text += '>';
    return NString(text);
}

NString CVodirUIApplication::GetTokenText(const NString& description)
{
    std::string text;
    // Strips spaces and angle brackets: "<01ab0203 04>" becomes "01ab020304".
    for (char c : description.GetStdString())
        if (c != ' ' && c != '<' && c != '>')
            text += c;
    return NString(text);
}

NString CVodirUIApplication::GetStoredDeviceToken()
{
    std::lock_guard guard(AppDelegate().lock);
    return AppDelegate().deviceToken;
}

NData CVodirUIApplication::GetStoredRegistrationData()
{
    std::lock_guard guard(AppDelegate().lock);
    return AppDelegate().registrationData;
}

void CVodirUIApplication::DidRegisterForRemoteNotifications(const NData& token)
{
    const NString text = GetTokenText(DescribeDeviceToken(token));
    NData body;
    {
        std::lock_guard guard(AppDelegate().lock);
        // Stored before sending, so a badge reset can use it.
        AppDelegate().deviceToken = text;
        body = AppDelegate().registrationData;
    }
    CVodirAnalyticsEvent event("Vodir.VodirLib.PushNotifications");
    event.SetValue("Push_Notification_Token", text);
    event.Submit();
    // Example path: "devices/01ab020304/registrations", with the stored registration data as the
    // body.
    CVodirPushNotifications::SendToServer(NString::Join({"devices", text, "registrations"}, "/"), &body);
}

void CVodirUIApplication::DidFailToRegisterForRemoteNotifications(const NString& error)
{
    NLog::Write(NString::Format("Remote notification support is unavailable due to error: %@", error));
}

void CVodirUIApplication::SendBadgeReset()
{
    // An empty token leaves the middle segment empty; the request goes all the same.
    CVodirPushNotifications::SendToServer(NString::Join({"devices", GetStoredDeviceToken(), "badge"}, "/"), nullptr);
}

void CVodirUIApplication::SetOwnURLSchemes(const std::vector<NString>& schemes)
{
    std::lock_guard guard(AppDelegate().lock);
    AppDelegate().ownSchemes = schemes;
}

bool CVodirUIApplication::IsOpenableURL(const NString& url)
{
    const NString scheme = GetScheme(url);
    if (scheme.IsEmpty())
        return false;
    if (scheme.EqualTo("https", kNStringNoCase))
        return url.GetStdString().compare(scheme.GetUTF8Size(), 3, "://") == 0 && url.GetUTF8Size() > scheme.GetUTF8Size() + 3;
    std::vector<NString> own;
    {
        std::lock_guard guard(AppDelegate().lock);
        // The bundle is read once, unless SetOwnURLSchemes ran first; the list is copied so
        // comparing runs outside the lock.
        if (!AppDelegate().ownSchemes.has_value())
            AppDelegate().ownSchemes = ReadBundleSchemes();
        own = *AppDelegate().ownSchemes;
    }
    // Compared without case; any other scheme, http included, is refused unless listed.
    for (const NString& name : own)
        if (scheme.EqualTo(name, kNStringNoCase))
            return true;
    return false;
}

void CVodirUIApplication::DidReceiveRemoteNotification(const NDictionary& payload,
                                                       const std::function<void(int)>& completion)
{
    const UApplicationState state = UApplication::GetApplicationState();
    // Only the first element of "aps.url-args" is considered.
    const NString url = GetArrayStringAtPath(payload, "aps.url-args", 0);
    const bool openable = url.IsNotEmpty() && IsOpenableURL(url);
    // Inactive: an openable URL is opened with no alert. Background: only a content-available
    // payload is applied, with no badge reset. Otherwise: the badge reset is always sent, then an
    // update or an alert.
    if (state == kUApplicationStateInactive)
    {
        if (openable)
            UApplication::OpenURL(url);
    }
    else if (state == kUApplicationStateBackground)
    {
        if (IsContentAvailable(payload))
            ApplyRegistryUpdate(payload);
    }
    else
    {
        SendBadgeReset();
        if (IsContentAvailable(payload))
            ApplyRegistryUpdate(payload);
        else
            ShowNotificationAlert(payload, openable ? url : NString());
    }
    // Always 0, whatever happened.
    if (completion)
        completion(0);
}

void CVodirUIApplication::ApplyRegistryUpdate(const NDictionary& payload)
{
    const NString name = GetStringAtPath(payload, "data.registryKey.name");
    const NString type = GetStringAtPath(payload, "data.registryKey.type");
    const NVariant raw = GetValueAtPath(payload, "data.registryKey.value");
    const std::optional<NNumber> number = raw.GetNumber();

    NVariant value;
    // Unknown types change nothing. A missing or non-number value gives 0. For "data", the 64-bit
    // integer becomes eight bytes, least significant first: 258 gives 02 01 00 00 00 00 00 00.
    if (type == "integer")
        value = NVariant(int32_t(number.has_value() ? number->GetInt32() : 0));
    else if (type == "string")
        value = NVariant(raw.GetString().value_or(NString()));
    else if (type == "double")
        value = NVariant(number.has_value() ? number->GetFloat64() : 0.0);
    else if (type == "data")
    {
        const uint64_t bits = uint64_t(number.has_value() ? number->GetInt64() : 0);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(bits >> (8 * i));
        value = NVariant(NData(sizeof(bytes), bytes));
    }
    else
        return;

    // Dropped when no application object exists.
    if (CVodirApplication* application = CVodirApplication::Get())
        application->UpdateRegistryValue(name, value);
}

void CVodirUIApplication::ShowNotificationAlert(const NDictionary& payload, const NString& url)
{
    std::vector<UAlertButton> buttons;
    // Button 0 always comes, titled by the first action, which is empty if missing; button 1 comes
    // only with a URL.
    buttons.push_back(UAlertButton{GetArrayStringAtPath(payload, "aps.actions", 0), 0, false, true});
    if (url.IsNotEmpty())
        buttons.push_back(UAlertButton{GetArrayStringAtPath(payload, "aps.actions", 1), 1, false, true});

    std::shared_ptr<UViewController> root = UApplication::GetRootViewController();
    auto alert = UAlertController::Create(UAlertKind::Custom, GetStringAtPath(payload, "aps.alert.title"),
                                          GetStringAtPath(payload, "aps.alert.body"), buttons,
                                          [url](int32_t value)
                                          {
                                              // Any answer dismisses the alert; only button 1
                                              // opens the URL.
                                              UApplication::GetRootViewController()->Dismiss(nullptr);
                                              if (value == 1 && url.IsNotEmpty())
                                                  UApplication::OpenURL(url);
                                          });
    // Cancelling answers 0, the same as the first button.
    alert->SetCancelValue(0);
    // Runs the current loop in 0.25-second slices until nothing is presented, so alerts never
    // stack; the caller waits that long.
    while (root->GetPresented() != nullptr)
        NRunLoop::GetCurrent()->Run(0.25);
    root->Present(alert, nullptr);
}

void CVodirUIApplication::ResetForTesting()
{
    // Leaves the run-loop function and the observers in place.
    gActiveLock = false;
    std::lock_guard guard(AppDelegate().lock);
    AppDelegate().runProc = nullptr;
    AppDelegate().deviceToken = NString();
    AppDelegate().registrationData = NData();
    AppDelegate().ownSchemes.reset();
}
