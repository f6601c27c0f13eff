#include "UserInterface/CVodirUIViewController.h"

#include "UserInterface/CVodirUIView.h"
#include "UserInterface/CVodirUIWindow.h"

#include "NRunLoop.h"

#include <atomic>
#include <typeinfo>

namespace
{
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
    if (view == nullptr || typeid(*view) != typeid(CVodirUIView))
        return;
    std::weak_ptr<UView> weak = mView;
    static_cast<CVodirUIView*>(view)->isDeviceOrientationChanging = true;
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
    return mask != 0 ? mask : 30;
}

void CVodirUIViewController::ViewSetInterfaceOrientationMask(uint32_t mask)
{
    gOrientationMask = mask;
}
