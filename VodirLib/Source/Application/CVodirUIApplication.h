#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"
#include "UApplication.h"

#include <functional>
#include <memory>
#include <vector>

class CVodirEvent;
class CVodirEventSource;
class UWindow;

// The application delegate: runs the shell's run procedure once after launch, turns the platform's
// application callbacks into application events for the bound source (the application object), registers
// for push notifications and handles the notifications received.
class CVodirUIApplication : public UApplicationDelegate
{
  public:
    using RunProc = std::function<void()>;

    CVodirUIApplication() = default;
    ~CVodirUIApplication() override;

    // The delegate of the shared application, or null.
    static CVodirUIApplication* SharedInstance();
    // The shell stores its run procedure before the platform's main function starts.
    static void SetRunProc(const RunProc& proc);

    void LockActive() override;
    void UnlockActive() override;
    static bool IsActiveLocked();

    // -12 without a bound source; otherwise the source's answer, dispatched on the main thread.
    int DispatchEvent(CVodirEvent* event);
    CVodirEventSource* GetSource() const { return mSource; }
    void SetSource(CVodirEventSource* source) { mSource = source; }
    UWindow* GetWindow() const { return mWindow; }
    void SetWindow(UWindow* window) { mWindow = window; }

    // Runs the stored run procedure once; later calls do nothing.
    void RunApp();

    // Stores the registration data, asks for notification permission and, once answered, has the
    // application register for remote notifications. Blocks until the permission request has completed.
    void RegisterForRemoteNotificationsWithData(const NData* data);

    // Platform callbacks.
    bool DidFinishLaunching() override;
    void DidBecomeActive() override;
    void WillResignActive() override;
    void DidReceiveMemoryWarning() override;
    void WillTerminate() override;
    void AudioRouteDidChange();
    void OrientationDidChange();
    void DidRegisterForRemoteNotifications(const NData& token) override;
    void DidFailToRegisterForRemoteNotifications(const NString& error) override;
    void DidReceiveRemoteNotification(const NDictionary& payload, const std::function<void(int)>& completion) override;

    // The token as the platform prints it ("<a1b2c3d4 e5f60718>"), and the hexadecimal text made of it.
    static NString DescribeDeviceToken(const NData& token);
    static NString GetTokenText(const NString& description);
    static NString GetStoredDeviceToken();
    static NData GetStoredRegistrationData();

    // Schemes a notification's link may use besides https: the application's own URL schemes, from the
    // bundle's "CFBundleURLTypes" unless set.
    static void SetOwnURLSchemes(const std::vector<NString>& schemes);
    static bool IsOpenableURL(const NString& url);

    // Back to the state before launch (no run procedure, unlocked, no token or registration data).
    static void ResetForTesting();

  private:
    int DispatchApplicationEvent(int kind);
    void ApplyRegistryUpdate(const NDictionary& payload);
    void ShowNotificationAlert(const NDictionary& payload, const NString& url);
    static void SendBadgeReset();

    CVodirEventSource* mSource = nullptr;
    UWindow* mWindow = nullptr;
    uint64_t mRunAppWork = 0; // the scheduled runApp, until it has run
};
