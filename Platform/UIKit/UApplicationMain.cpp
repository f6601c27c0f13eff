/*
 * Runs the application's main loop on the calling thread and lets other threads drive it.
 * UApplicationMain installs and launches the delegate, then turns the main run loop until the quit
 * flag is set. The driver calls queue work on that loop, most of them waiting for it through
 * AddToMainSync, so delegate callbacks and notifications happen on the main thread in the order
 * they were requested.
 */
#include "UApplicationMain.h"

#include "UNotificationCenter.h"

#include "NRunLoop.h"
#include "NTimeUtilities.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
std::atomic<bool> gRunning{false};
std::atomic<bool> gQuit{false};

// The caller blocks until the main loop has run the lambda, so capturing `call` by reference stays
// valid; with no delegate installed nothing happens.
void WithDelegate(const std::function<void(UApplicationDelegate&)>& call)
{
    NRunLoop::AddToMainSync(
        [&call]
        {
            if (UApplicationDelegate* delegate = UApplication::GetDelegate())
                call(*delegate);
        });
}
} // namespace

int UApplicationMain(const std::function<std::unique_ptr<UApplicationDelegate>()>& makeDelegate)
{
    NRunLoop::AdoptMain();
    // Cleared first so that a Stop from an earlier run does not end this one at once.
    gQuit = false;
    std::unique_ptr<UApplicationDelegate> delegate = makeDelegate ? makeDelegate() : nullptr;
    UApplication::SetDelegate(delegate.get());
    if (delegate != nullptr)
        delegate->DidFinishLaunching();
    gRunning = true;
    // Run is re-entered after each return until the quit flag is set, and only the function queued
    // by Stop sets it.
    while (!gQuit.load())
        NRunLoop::GetMain()->Run(kNTimeForever);
    gRunning = false;
    // The delegate is unregistered before it is destroyed, so a later GetDelegate returns null
    // rather than a destroyed object.
    UApplication::SetDelegate(nullptr);
    delegate.reset();
    return 0;
}

void UApplicationDriver::Stop()
{
    // Queued rather than done directly, so the flag is set on the main thread after any work
    // already queued ahead of it.
    NRunLoop::GetMain()->AddFunction(
        []
        {
            gQuit = true;
            NRunLoop::GetMain()->Stop();
        });
}

bool UApplicationDriver::IsRunning()
{
    return gRunning.load();
}

bool UApplicationDriver::WaitUntilRunning(double seconds)
{
    const auto deadline = NTimeUtilities::GetDeadline(seconds);
    while (!gRunning.load())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polls every millisecond; a limit of 0.5 seconds allows about 500 checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void UApplicationDriver::BecomeActive()
{
    WithDelegate([](UApplicationDelegate& d) { d.DidBecomeActive(); });
}

void UApplicationDriver::ResignActive()
{
    WithDelegate([](UApplicationDelegate& d) { d.WillResignActive(); });
}

void UApplicationDriver::MemoryWarning()
{
    WithDelegate([](UApplicationDelegate& d) { d.DidReceiveMemoryWarning(); });
}

void UApplicationDriver::Terminate()
{
    WithDelegate([](UApplicationDelegate& d) { d.WillTerminate(); });
}

void UApplicationDriver::AudioRouteChange()
{
    NRunLoop::AddToMainSync([] { UNotificationCenter::Post(kUAudioRouteChangeNotification); });
}

void UApplicationDriver::OrientationChange()
{
    NRunLoop::AddToMainSync([] { UNotificationCenter::Post(kUDeviceOrientationDidChangeNotification); });
}

void UApplicationDriver::DeliverDeviceToken(const NData& token)
{
    WithDelegate([&token](UApplicationDelegate& d) { d.DidRegisterForRemoteNotifications(token); });
}

void UApplicationDriver::FailRegistration(const NString& error)
{
    WithDelegate([&error](UApplicationDelegate& d) { d.DidFailToRegisterForRemoteNotifications(error); });
}

int UApplicationDriver::DeliverNotification(const NDictionary& payload, UApplicationState state)
{
    // Stays -1 when there is no delegate, or when its completion is not called while the callback
    // runs; with no delegate the application state is not set either.
    int result = -1;
    WithDelegate(
        [&](UApplicationDelegate& d)
        {
            UApplication::SetApplicationState(state);
            d.DidReceiveRemoteNotification(payload, [&result](int value) { result = value; });
        });
    return result;
}

void UApplicationDriver::Run(const std::function<void()>& function)
{
    NRunLoop::AddToMainSync(function);
}
