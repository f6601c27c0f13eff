/*
 * Tracks at most one presented controller per controller and defers presentation callbacks to the
 * main run loop, passing the presented controller's animation seconds along with them. Rotation
 * requests only increment a process-wide counter.
 */
#include "UViewController.h"

#include "NRunLoop.h"

#include <atomic>

namespace
{
std::atomic<int> gRotationAttempts{0};
} // namespace

void UViewController::Present(const std::shared_ptr<UViewController>& controller, const Completion& completion)
{
    if (controller == nullptr || mPresented != nullptr)
        return;
    mPresented = controller;
    double animation = controller->WillBePresented();
    NRunLoop::AddToMainAsync(
        [controller, completion]
        {
            if (completion)
                completion();
            controller->DidPresent();
        },
        animation);
}

void UViewController::Dismiss(const Completion& completion)
{
    if (mPresented == nullptr)
        return;
    mPresented.reset();
    if (completion)
        NRunLoop::AddToMainAsync(completion);
}

void UViewController::AttemptRotationToDeviceOrientation()
{
    gRotationAttempts++;
}

int UViewController::GetRotationAttemptsForTesting()
{
    return gRotationAttempts.load();
}
