/*
 * Implements the window operations that touch the native window object: creating and destroying
 * it, passing it frame, visibility, title, colour, orientation and gesture settings, and reading
 * its state back. mNative is set in CreateNative and cleared in DestroyNative, and most operations
 * do nothing while it is null. Orientation and gesture masks are computed on the calling thread
 * and only the results are handed over.
 */
#include "Window/CVodirWindow.h"

#include "UserInterface/CVodirUIViewController.h"
#include "UserInterface/CVodirUIWindow.h"
#include "Window/CVodirView.h"

#include "NRunLoop.h"
#include "UView.h"

// The native half of the window: UIKit objects are touched on the main thread only. Each operation runs
// there through AddToMainSync (at once when called on it) and waits; results come back through captures.

void CVodirWindow::CreateNative(const NRectangleT<float>& frame, uint32_t)
{
    NRunLoop::AddToMainSync(
        [this, frame]
        {
            // A second call keeps the existing native window.
            if (mNative != nullptr)
                return;
            NRectangleT<float> rectangle = frame;
            mNative = new CVodirUIWindow(this, &rectangle);
            // The cached frame is what the native window recorded, which may differ from the frame
            // asked for.
            mFrame = mNative->GetCachedFrame();
            // From the constructor the handler list is still empty, so this binding happens only
            // on a later call.
            if (!GetEventHandlers().empty())
                mNative->SetSource(this);
        });
}

void CVodirWindow::DestroyNative()
{
    // The lambda takes a copy of the pointer; mNative is cleared on the calling thread once the
    // wait returns.
    CVodirUIWindow* native = mNative;
    NRunLoop::AddToMainSync(
        [native]
        {
            if (native == nullptr)
                return;
            native->RemoveFromSuperview();
            delete native;
        });
    mNative = nullptr;
}

void CVodirWindow::RootViewChanged()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mNative != nullptr)
                mNative->SetRootView(mRootView != nullptr ? mRootView->GetNativeView() : nullptr);
        });
}

void CVodirWindow::SetFrame(const NRectangleT<float>& frame)
{
    NRunLoop::AddToMainSync(
        [this, frame]
        {
            if (mNative != nullptr)
                mNative->SetFrame(frame);
        });
}

void CVodirWindow::SetVisible(bool visible)
{
    NRunLoop::AddToMainSync(
        [this, visible]
        {
            if (mNative != nullptr)
                mNative->hidden = !visible;
        });
}

bool CVodirWindow::IsVisible() const
{
    bool visible = false;
    // Writing through the reference capture works because the call waits for the lambda to finish.
    NRunLoop::AddToMainSync([this, &visible] { visible = mNative != nullptr && !mNative->hidden; });
    return visible;
}

void CVodirWindow::Select()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mNative != nullptr)
                mNative->MakeKeyWindow();
        });
}

bool CVodirWindow::IsActive() const
{
    bool active = false;
    // Active means being the native key window, not the sActive pointer.
    NRunLoop::AddToMainSync([this, &active] { active = mNative != nullptr && UWindow::GetKeyWindow() == mNative; });
    return active;
}

void CVodirWindow::SetTitle(const NString& title)
{
    NRunLoop::AddToMainSync(
        [this, &title]
        {
            if (mNative != nullptr)
                mNative->GetVodirRootViewController()->SetTitle(title);
        });
}

NString CVodirWindow::GetTitle() const
{
    return mNative != nullptr ? mNative->GetVodirRootViewController()->GetTitle() : NString();
}

void CVodirWindow::SetBackgroundColor(const NColor& colour)
{
    NRunLoop::AddToMainSync(
        [this, colour]
        {
            // Stored inside the lambda, so GetBackgroundColor returns the new colour once the call
            // returns, with or without a native window.
            mBackgroundColour = colour;
            if (mNative != nullptr)
                mNative->backgroundColor = mBackgroundColour;
        });
}

KSafeAreaInsets CVodirWindow::GetSafeAreaInsets() const
{
    KSafeAreaInsets insets;
    NRunLoop::AddToMainSync(
        [this, &insets]
        {
            std::shared_ptr<UView> root = mNative != nullptr ? mNative->GetRootView() : nullptr;
            // Insets stay all zero when there is no native window or root view.
            if (root != nullptr)
                insets = KSafeAreaInsets{root->safeAreaInsets.top, root->safeAreaInsets.left,
                                         root->safeAreaInsets.bottom, root->safeAreaInsets.right};
        });
    return insets;
}

void CVodirWindow::SetShouldAutoHideHomeIndicator(bool hide)
{
    NRunLoop::AddToMainSync(
        [this, hide]
        {
            if (mNative != nullptr)
                mNative->SetShouldHideHomeIndicator(hide);
        });
}

uint32_t CVodirWindow::ConvertInterfaceOrientationMask(uint32_t mask)
{
    uint32_t converted = 0;
    // Example: mask 6 has bits 2 and 4, giving 2 | 16 = 18.
    if ((mask & 2) != 0)
        converted |= 2; // portrait
    if ((mask & 4) != 0)
        converted |= 16; // landscape left
    if ((mask & 8) != 0)
        converted |= 8; // landscape right
    if ((mask & 16) != 0)
        converted |= 4; // upside down
    return converted;
}

void CVodirWindow::SetInterfaceOrientationMask(uint32_t mask)
{
    const uint32_t converted = ConvertInterfaceOrientationMask(mask);
    // Converted on the calling thread; only the result crosses to the main thread.
    NRunLoop::AddToMainSync(
        [this, converted]
        {
            if (mNative != nullptr)
                mNative->SetInterfaceOrientationMask(converted);
        });
}

void CVodirWindow::ForceOrientationUpdate()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mNative != nullptr)
                mNative->ForceOrientationUpdate();
        });
}

uint32_t CVodirWindow::GetGestureMask(const std::vector<KEventKind>& kinds,
                                      const std::unordered_map<KEventKind, unsigned long long>& options)
{
    // Every bit starts set, and each requested kind clears the bits of its recognisers.
    uint32_t mask = 0xFFFFFFFFu;
    for (KEventKind kind : kinds)
    {
        uint64_t word = 0;
        // A kind with no options entry uses option word 0.
        if (auto it = options.find(kind); it != options.end())
            word = it->second;
        // The low byte and the next byte each count only when exactly 1.
        const bool oneTouch = (word & 0xFF) == 1;
        const bool single = ((word >> 8) & 0xFF) == 1;
        switch (kind)
        {
            case kKEventGestureTap:
                // With option word 0 a tap clears 0x1, 0x2, 0x4 and 0x10, leaving 0xFFFFFFE8.
                mask &= ~0x1u;
                if (!single)
                    mask &= ~0x2u;
                if (!oneTouch)
                    mask &= ~0x4u;
                if (!single && !oneTouch)
                    mask &= ~0x10u;
                break;
            case kKEventGesturePan:
                mask &= ~0x400u;
                break;
            case kKEventGesturePinch:
                mask &= ~0x200u;
                break;
            case kKEventGestureRotate:
                mask &= ~0x100u;
                break;
            case kKEventGesturePress:
                mask &= ~0x20u;
                // As with taps, each byte that is not exactly 1 clears one more bit.
                if (!oneTouch)
                    mask &= ~0x40u;
                if (!single)
                    mask &= ~0x80u;
                break;
            default:
                break;
        }
    }
    return mask;
}

void CVodirWindow::SetGestureEvents(const std::vector<KEventKind>& kinds,
                                    const std::unordered_map<KEventKind, unsigned long long>& options)
{
    // The native window moves the rebuild to the main thread itself.
    if (mNative != nullptr)
        mNative->RefreshGestureList(GetGestureMask(kinds, options));
}
