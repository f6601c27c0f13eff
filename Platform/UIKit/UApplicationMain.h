#pragma once

#include "UApplication.h"
#include "UTouch.h"

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"

#include <functional>
#include <memory>

// The kit's main function: makes the calling thread the main thread, creates the delegate, delivers the
// launch and then turns the main run loop on that thread. It returns only when a test stops it (the real one
// never returns), after the delegate has been removed and destroyed.
int UApplicationMain(const std::function<std::unique_ptr<UApplicationDelegate>()>& makeDelegate);

// The test-control surface of a running application: every call is carried out on the main thread, and
// the caller waits for it.
class UApplicationDriver
{
  public:
    // Makes UApplicationMain return once the current main-loop work is done. Any thread.
    static void Stop();
    // Whether UApplicationMain has delivered the launch and not yet returned.
    static bool IsRunning();
    // Waits, within `seconds`, until the main loop runs; false on time-out.
    static bool WaitUntilRunning(double seconds);

    // The six application callbacks.
    static void BecomeActive();
    static void ResignActive();
    static void MemoryWarning();
    static void Terminate();
    static void AudioRouteChange();
    static void OrientationChange();

    // Push: a device token, a registration failure, a received notification in an application state (the
    // state is set first). The notification returns the value its completion was called with (-1 when
    // never called).
    static void DeliverDeviceToken(const NData& token);
    static void FailRegistration(const NString& error);
    static int DeliverNotification(const NDictionary& payload, UApplicationState state);

    // Runs `function` on the main thread and waits.
    static void Run(const std::function<void()>& function);
};
