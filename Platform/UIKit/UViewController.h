#pragma once

#include "NString.h"

#include <functional>
#include <memory>

// A screen of the headless interface. One controller may present another over itself; presenting and
// dismissing take an animation's time, after which the completion runs on the main loop.
//
// Every operation belongs to the main thread.
class UViewController : public std::enable_shared_from_this<UViewController>
{
  public:
    using Completion = std::function<void()>;

    UViewController() = default;
    UViewController(const UViewController&) = delete;
    UViewController& operator=(const UViewController&) = delete;
    virtual ~UViewController() = default;

    // Presents `controller` over this one. Ignored (the completion never runs) while another controller is
    // presented or when `controller` is null.
    void Present(const std::shared_ptr<UViewController>& controller, const Completion& completion);

    // Takes the presented controller off at once; the completion runs on the main loop afterwards. Nothing
    // happens (and the completion does not run) when nothing is presented.
    void Dismiss(const Completion& completion);

    std::shared_ptr<UViewController> GetPresented() const { return mPresented; }

    // Asks the interface to turn to the device's orientation under the current orientation rules. The
    // headless interface has nothing to turn; it counts the requests (test surface).
    static void AttemptRotationToDeviceOrientation();
    static int GetRotationAttemptsForTesting();

  protected:
    // Hooks for subclasses: the seconds the presentation animation takes, and what follows it.
    virtual double WillBePresented() { return 0.0; }
    virtual void DidPresent() {}

  private:
    std::shared_ptr<UViewController> mPresented;
};
