/*
 * Relays layout to the window, marks the key input view during rotations, and keeps the
 * process-wide orientation mask.
 */
#include "UserInterface/CVodirUIViewController.h"

#include "UserInterface/CVodirUIView.h"
#include "UserInterface/CVodirUIWindow.h"

#include "NRunLoop.h"
#include "UView.h"

#include <atomic>
#include <typeinfo>

namespace
{
// Shared by all controllers; 0 means no mask has been set.
std::atomic<uint32_t> gOrientationMask{0};
} // namespace

void CVodirUIViewController::ViewDidLayoutSubviews()
{
    if (mWindow != nullptr)
        mWindow->DidLayoutSubviews();
}

void CVodirUIViewController::ViewWillTransitionToSize(const NSizeT<float>&)
{
    UView* view = mView.get();
    // The exact-type check guards the static_cast below, so subclasses of CVodirUIView are
    // skipped.
    if (view == nullptr || typeid(*view) != typeid(CVodirUIView))
        return;
    std::weak_ptr<UView> weak = mView;
    static_cast<CVodirUIView*>(view)->isDeviceOrientationChanging = true;
    // The flag is cleared on a later main-loop turn. A weak pointer is used so that a view freed
    // in the meantime is not touched.
    NRunLoop::AddToMainAsync(
        [weak]
        {
            if (std::shared_ptr<UView> keyView = weak.lock())
                static_cast<CVodirUIView*>(keyView.get())->isDeviceOrientationChanging = false;
        });
}

uint32_t CVodirUIViewController::SupportedInterfaceOrientations() const
{
    const uint32_t mask = gOrientationMask.load();
    // Without a mask set, the fixed default 30 is reported.
    return mask != 0 ? mask : 30;
}

void CVodirUIViewController::ViewSetInterfaceOrientationMask(uint32_t mask)
{
    gOrientationMask = mask;
}

void CVodirUIViewController::ViewForceOrientationUpdate()
{
    // The weak self lets the queued work do nothing if the controller is gone by then.
    std::weak_ptr<UViewController> weak = weak_from_this();
    NRunLoop::AddToMainAsync(
        [weak]
        {
            std::shared_ptr<UViewController> self = weak.lock();
            if (self == nullptr)
                return;
            auto plain = std::make_shared<UViewController>();
            UViewController::AttemptRotationToDeviceOrientation();
            self->Present(plain, nullptr);
            // An alert already up keeps the presentation: only the plain controller is taken off again.
            UView::Animate(0.0,
                           [&]
                           {
                               // Dismisses only while the plain controller is still the presented
                               // one.
                               if (self->GetPresented() == plain)
                                   self->Dismiss(nullptr);
                           });
        });
}
