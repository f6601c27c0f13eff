/*
 * Owns a native UI window and does most work on it through synchronous main-thread run-loop calls,
 * so callers on any thread see the effect when the call returns. Destruction first broadcasts
 * kVodirWindowMsgGoingAway, then drops event handlers, then deletes the native window.
 */
#include "Events/CVodirWindow.h"

#include "UserInterface/CVodirUIWindow.h"

#include "NRunLoop.h"
#include "UView.h"

CVodirWindow::~CVodirWindow()
{
    mBroadcaster.BroadcastMessage(kVodirWindowMsgGoingAway, this);
    // Unbind from the native window while this is still a window.
    RemoveEventHandlers();
    DestroyNative();
}

void CVodirWindow::CreateNative(const NRectangleT<float>& frame, unsigned)
{
    NRunLoop::AddToMainSync(
        [this, frame]
        {
            // A second CreateNative is a no-op.
            if (mNative != nullptr)
                return;
            NRectangleT<float> rectangle = frame;
            mNative = new CVodirUIWindow(this, &rectangle);
            mFrame = mNative->GetCachedFrame();
            // The native window is made the event source only if handlers were already registered.
            if (!GetEventHandlers().empty())
                mNative->SetSource(this);
        });
}

void CVodirWindow::DestroyNative()
{
    if (mNative == nullptr)
        return;
    NRunLoop::AddToMainSync(
        [this]
        {
            delete mNative;
            mNative = nullptr;
        });
}

void CVodirWindow::SetRootView(const std::shared_ptr<UView>& view)
{
    mRootView = view;
    RootViewChanged();
}

void CVodirWindow::RootViewChanged()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mNative != nullptr)
                mNative->SetRootView(mRootView);
        });
}

bool CVodirWindow::IsActive() const
{
    bool active = false;
    // Reading on the main run loop orders it after main-thread work queued earlier, and blocks the
    // caller until then.
    NRunLoop::AddToMainSync([this, &active] { active = mActive.load(); });
    return active;
}

NPointT<float> CVodirWindow::ToGlobal(const NPointT<float>& point, const NRectangleT<float>* frame) const
{
    // A null frame uses the cached mFrame: point (10, 20) with origin (100, 50) gives (110, 70).
    const NRectangleT<float> from = frame != nullptr ? *frame : mFrame;
    return NPointT<float>(point.x + from.origin.x, point.y + from.origin.y);
}

NPointT<float> CVodirWindow::FromGlobal(const NPointT<float>& point, const NRectangleT<float>* frame) const
{
    const NRectangleT<float> from = frame != nullptr ? *frame : mFrame;
    return NPointT<float>(point.x - from.origin.x, point.y - from.origin.y);
}

uint32_t CVodirWindow::GetGestureMask(const std::vector<KEventKind>& kinds,
                                      const std::unordered_map<KEventKind, unsigned long long>& options)
{
    // Starts with every bit set, and each requested kind clears bits: a tap with empty options
    // clears 0x1, 0x2, 0x4 and 0x10, giving 0xFFFFFFE8, while a swipe clears none.
    uint32_t mask = 0xFFFFFFFFu;
    for (KEventKind kind : kinds)
    {
        uint64_t word = 0;
        if (auto it = options.find(kind); it != options.end())
            word = it->second;
        // Depends on the whole map, so a kind missing from a non-empty map reads word 0, whose
        // fields are not 1, just as with no options.
        const bool withOptions = !options.empty();
        const bool oneFinger = withOptions && (word & 0xFF) == 1;
        const bool single = withOptions && ((word >> 8) & 0xFF) == 1;
        switch (kind)
        {
            case kKEventGestureTap:
                mask &= ~0x1u;
                if (!single)
                    mask &= ~0x2u;
                if (!oneFinger)
                    mask &= ~0x4u;
                if (!single && !oneFinger)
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
                if (!oneFinger)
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
    // Ignored until the native window exists.
    if (mNative != nullptr)
        mNative->RefreshGestureList(GetGestureMask(kinds, options));
}
