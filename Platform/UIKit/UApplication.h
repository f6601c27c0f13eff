#pragma once

#include "UViewController.h"

#include <memory>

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
};
