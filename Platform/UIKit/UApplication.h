#pragma once

#include "UViewController.h"

#include "NData.h"
#include "NGeometry.h"
#include "NDictionary.h"
#include "NString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Receives the application's activation changes. The framework's application object installs one.
class UApplicationDelegate
{
  public:
    virtual ~UApplicationDelegate() = default;
    virtual void WillResignActive() = 0;
    virtual void DidBecomeActive() = 0;
    // While locked, the two calls above are to do nothing.
    virtual void LockActive() = 0;
    virtual void UnlockActive() = 0;

    // The rest of the platform's application callbacks, all on the main thread; by default they do nothing.
    virtual bool DidFinishLaunching() { return true; }
    virtual void DidReceiveMemoryWarning() {}
    virtual void WillTerminate() {}
    virtual void DidRegisterForRemoteNotifications(const NData& /*token*/) {}
    virtual void DidFailToRegisterForRemoteNotifications(const NString& /*error*/) {}
    // `completion` takes the fetch result (0: new data).
    virtual void DidReceiveRemoteNotification(const NDictionary& /*payload*/, const std::function<void(int)>& completion)
    {
        completion(0);
    }
};

enum UApplicationState : int32_t
{
    kUApplicationStateActive = 0,
    kUApplicationStateInactive = 1,
    kUApplicationStateBackground = 2,
};

// Interface orientations (the status bar's).
enum UInterfaceOrientation : int32_t
{
    kUInterfaceOrientationUnknown = 0,
    kUInterfaceOrientationPortrait = 1,
    kUInterfaceOrientationPortraitUpsideDown = 2,
    kUInterfaceOrientationLandscapeLeft = 4,
    kUInterfaceOrientationLandscapeRight = 3,
};

// The headless application: its key window's root view controller, its delegate, whether it is active and
// the on-screen keyboard. The root view controller and the keyboard belong to the main thread.
class UApplication
{
  public:
    static std::shared_ptr<UViewController> GetRootViewController();

    // The delegate is not owned; null removes it.
    static void SetDelegate(UApplicationDelegate* delegate);
    static UApplicationDelegate* GetDelegate();

    // Active unless a test says otherwise.
    static bool IsActive();
    static void SetActive(bool active);

    static bool IsKeyboardVisible();
    static void ShowKeyboard();
    static void HideKeyboard(bool animated);

    // Application state, active unless a test says otherwise.
    static UApplicationState GetApplicationState();
    static void SetApplicationState(UApplicationState state);

    // The icon's badge number.
    static int64_t GetBadgeNumber();
    static void SetBadgeNumber(int64_t number);

    // Whether the screen is kept on.
    static bool IsIdleTimerDisabled();
    static void SetIdleTimerDisabled(bool disabled);

    static bool GetSupportsShakeToEdit();
    static void SetSupportsShakeToEdit(bool supports);

    static UInterfaceOrientation GetStatusBarOrientation();
    static void SetStatusBarOrientation(UInterfaceOrientation orientation);
    // The status bar's frame in points: 20 high across the main screen unless a test sets another.
    static NRectangleT<float> GetStatusBarFrame();
    static void SetStatusBarFrame(const NRectangleT<float>& frame);

    // URLs are recorded, never opened.
    static void OpenURL(const NString& url);
    static std::vector<NString> GetOpenedURLs();

    // Remote-notification registration requests, counted.
    static void RegisterForRemoteNotifications();
    static size_t GetRemoteNotificationRegistrations();

    // The audio session: category "ambient" mixes with other audio.
    static void SetAudioCategory(const NString& category);
    static NString GetAudioCategory();
    static void SetAudioActive(bool active);
    static bool IsAudioActive();

    // Accessibility: the screen reader, and the registrations of gestures conflicting with the zoom gesture.
    static bool IsVoiceOverRunning();
    static void SetVoiceOverRunning(bool running);
    static void RegisterGesturesConflictingWithZoom();
    static size_t GetZoomConflictRegistrations();

    // The store's review prompt requests, counted; nothing is shown.
    static void RequestStoreReview();
    static size_t GetStoreReviewRequests();

    // Back to a fresh application: active, no badge, nothing recorded (the delegate stays).
    static void ResetForTesting();
};
