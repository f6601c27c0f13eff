/*
 * Runs the overlay as a lazily created singleton whose state is a set of atomic flags. Initialise
 * stores the window, manager and web view, and reads the capability flags only once a device
 * exists for the window. Show and Hide flip mVisible, hand attach and detach of the native view to
 * the main run loop, then tell the manager and broadcast. Gesture, controller, action and web-page
 * requests all go through DebouncedToggle. mKeepAttached and the window activation events decide
 * whether the view stays in the window while hidden or inactive.
 */
#include "Overlay/CVodirOverlay.h"

#include "Overlay/CVodirOverlayTouchGestureDetector.h"
#include "WebView/CVodirWebView.h"
#include "Window/CVodirWindowDevice.h"

#include "Events/CVodirEvent.h"

#include "NRunLoop.h"
#include "NTimeUtilities.h"
#include "UView.h"

#include <mutex>

namespace
{
// A toggle less than this many seconds after the last accepted one is ignored; one at 10.1 s after
// a toggle at 10.0 s is dropped.
constexpr double kToggleDebounce = 0.25;

// true maps to 2 and false to 1, so pending true and false requests can coexist:
// AttachOverlayToWindow(true) followed by AttachOverlayToWindow(false) leaves mKeepAttached at 3.
uint8_t KeepBit(bool keep)
{
    return keep ? 2 : 1;
}
} // namespace

CVodirOverlay* CVodirOverlay::Get()
{
    // The first atomic load lets later calls skip the mutex, and the second load under the lock
    // stops two threads that both saw null from each creating an overlay. The instance is never
    // deleted.
    static std::mutex lock;
    static std::atomic<CVodirOverlay*> instance{nullptr};
    CVodirOverlay* overlay = instance.load();
    if (overlay == nullptr)
    {
        std::lock_guard<std::mutex> hold(lock);
        overlay = instance.load();
        if (overlay == nullptr)
        {
            overlay = new CVodirOverlay();
            instance.store(overlay);
        }
    }
    return overlay;
}

CVodirOverlay::CVodirOverlay()
    : mDetector(std::make_unique<CVodirOverlayTouchGestureDetector>()), mClock([] { return NTimeUtilities::GetUpTime(); })
{
}

CVodirOverlay::~CVodirOverlay() = default;

void* CVodirOverlay::NativeView() const
{
    if (mWebView == nullptr)
        return nullptr;
    return mWebView->GetNativeView().get();
}

bool CVodirOverlay::Initialise(CVodirWindow* window, std::unique_ptr<IVodirOverlayUIManager> manager)
{
    if (mInitialised)
        return true;
    mManager = std::move(manager);
    mWebView = mManager != nullptr ? mManager->GetWebView() : nullptr;
    if (window != nullptr)
    {
        mWindow = window;
        // Succeeds only when a manager is given and the window already has a device; otherwise the
        // manager and window stay stored, mInitialised stays false, and a later call replaces them
        // and tries again.
        if (mManager != nullptr && CVodirWindowDevice::GetDeviceForWindow(window) != nullptr)
        {
            mInitialised = true;
            mCanShowOverlay = mManager->CanShowOverlay();
            mCanShowNotifications = mManager->CanShowNotifications();
        }
    }
    return mInitialised;
}

void CVodirOverlay::Show(VodirOverlayUITabID_t tab)
{
    if (!mInitialised || mVisible || !mCanShowOverlay)
        return;
    mVisible = true;
    // Attachment is handed to the main run loop before ShowOverlay is called; if no device is
    // found there, mAttached stays false and a later Show or AttachOverlayToWindow tries again.
    if (!mAttached)
    {
        NRunLoop::AddToMainSync(
            [this]
            {
                if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mWindow))
                {
                    device->AttachVodirNetOverlay(NativeView());
                    mAttached = true;
                }
            });
    }
    mManager->ShowOverlay(tab);
    BroadcastMessage(kVodirOverlayMsgShown);
}

void CVodirOverlay::Hide()
{
    if (!mInitialised || !mVisible || !mCanShowOverlay)
        return;
    mVisible = false;
    // Any pending keep request keeps the view in the window while hidden; after
    // AttachOverlayToWindow(true), for example, Hide leaves it attached.
    if (mAttached && mKeepAttached == 0)
        NRunLoop::AddToMainSync([this] { TakeOut(); });
    mManager->HideOverlay();
    BroadcastMessage(kVodirOverlayMsgHidden);
}

void CVodirOverlay::TakeOut()
{
    // When window deactivation has already detached the view, only that mark is cleared, so the
    // device is not asked to detach a second time.
    if (mDetachedForDeactivation)
        mDetachedForDeactivation = false;
    else if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mWindow))
        device->DetachVodirNetOverlay();
    mAttached = false;
}

void CVodirOverlay::DebouncedToggle()
{
    const double now = mClock();
    // Only an accepted toggle moves mLastToggleTime, so ignored calls do not extend the window:
    // after a toggle at 3.0, calls at 3.1 and 3.2 are dropped and one at 3.3 goes through.
    if (now < mLastToggleTime.load() + kToggleDebounce || !mInitialised || !mCanShowOverlay)
        return;
    if (mVisible)
        Hide();
    else
        Show(0);
    mLastToggleTime = now;
}

void CVodirOverlay::ToggleVisibility()
{
    DebouncedToggle();
}

void CVodirOverlay::ActivateGameOverlay(VodirOverlayUIActions_t action, unsigned int argument)
{
    // The overlay toggles only when the manager reports that it took the action, and visibility
    // decides whether that shows or hides it.
    if (mInitialised && mCanShowOverlay && mManager->ActivateGameOverlay(action, argument))
        DebouncedToggle();
}

void CVodirOverlay::OpenWebPage(const NString& a, const NString& b)
{
    if (mInitialised && mCanShowOverlay && mManager->OpenURL(a, b))
        DebouncedToggle();
}

void CVodirOverlay::NewNotification(const NString& icon, const NString& title, const NString& message,
                                    unsigned long long value, bool stackable)
{
    if (mInitialised && mCanShowNotifications)
        mManager->NewNotification(icon, title, message, value, stackable);
}

void CVodirOverlay::AttachOverlayToWindow(bool keep)
{
    // The bit is set before the mAttached check, so the keep request is recorded even when the
    // view is already attached.
    mKeepAttached |= KeepBit(keep);
    if (mAttached)
        return;
    NRunLoop::AddToMainSync(
        [this]
        {
            if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mWindow))
            {
                device->AttachVodirNetOverlay(NativeView());
                mAttached = true;
            }
        });
}

void CVodirOverlay::DetachOverlayFromWindow(bool request)
{
    // Detaches when no keep request is pending, or when a true request is withdrawn while hidden;
    // the bit is cleared only after this check. With mKeepAttached at 2 and the overlay hidden,
    // DetachOverlayFromWindow(true) detaches and leaves 0.
    if (mAttached && (mKeepAttached == 0 || (request && !mVisible)))
        NRunLoop::AddToMainSync([this] { TakeOut(); });
    mKeepAttached &= uint8_t(~KeepBit(request));
}

NStatus CVodirOverlay::DoEvent(CVodirEvent& event)
{
    // Returns 0 for an event handled here, otherwise kNotHandled.
    constexpr NStatus kNotHandled = -12;
    if (mCanShowOverlay)
    {
        // Touch and controller events return from this block whether or not they toggle, so the
        // activation checks below never see them while mCanShowOverlay is set.
        if (event.GetClass() == kKEventClassTouch)
        {
            if (event.GetKind() == kKEventTouchMulti &&
                mDetector->Evaluate(event, event.GetTouchRawType()) == CVodirOverlayTouchGestureDetector::kDetected)
                DebouncedToggle();
            return mVisible ? 0 : kNotHandled;
        }
        if (event.GetClass() == kKEventClassController)
        {
            if (event.GetKind() == KEventKind(kToggleControllerKind))
                DebouncedToggle();
            return mVisible ? 0 : kNotHandled;
        }
    }
    // Deactivation detaches a shown or kept view and sets mDetachedForDeactivation, so the next
    // activation reattaches it and TakeOut skips its own detach.
    if (event.GetKind() == kKEventWindowDidDeactivate && (mVisible || mKeepAttached != 0))
    {
        if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mWindow))
        {
            NRunLoop::AddToMainSync([device] { device->DetachVodirNetOverlay(); });
            mDetachedForDeactivation = true;
        }
        return kNotHandled;
    }
    if (event.GetKind() == kKEventWindowDidActivate && mDetachedForDeactivation)
    {
        if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mWindow))
        {
            void* view = NativeView();
            // The view pointer is read now but attached later, and the mark stays set until the
            // posted block runs.
            NRunLoop::AddToMainAsync(
                [this, device, view]
                {
                    device->AttachVodirNetOverlay(view);
                    mDetachedForDeactivation = false;
                });
        }
        return kNotHandled;
    }
    // Mouse and text events are claimed only while the overlay is visible; when it is hidden they
    // return kNotHandled.
    if ((event.GetClass() == kKEventClassMouse || event.GetClass() == kKEventClassText) && mVisible)
        return 0;
    return kNotHandled;
}
