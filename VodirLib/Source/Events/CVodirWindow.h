#pragma once

#include "Events/CVodirEventSource.h"
#include "Events/VodirEventTypes.h"

#include "NBroadcaster.h"
#include "NGeometry.h"
#include "NString.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class CVodirUIWindow;
class UView;

// Broadcast by a window to its listeners from its destructor, with the window as the parameter.
inline constexpr NBroadcastMsg kVodirWindowMsgGoingAway = 0xDEAD81D0;

// A framework window as the event layer sees it: an event source with a frame (in screen points, as last
// cached from its native window) and a title, and the native window it makes for itself. Listeners (the
// window's 3D devices) learn when it goes away.
class CVodirWindow : public CVodirEventSource
{
  public:
    CVodirWindow() = default;
    ~CVodirWindow() override;

    void AddListener(NListener* listener) { mBroadcaster.AddListener(listener); }
    void RemoveListener(NListener* listener) { mBroadcaster.RemoveListener(listener); }

    NRectangleT<float> GetFrame() const { return mFrame; }
    NString GetTitle() const { return mTitle; }

    // Kept by the native side when the window's frame or root view changes.
    void SetCachedFrame(const NRectangleT<float>& frame) { mFrame = frame; }
    void SetTitle(const NString& title) { mTitle = title; }

    // The native window, made on the main thread; null before CreateNative.
    void CreateNative(const NRectangleT<float>& frame, unsigned flags);
    void DestroyNative();
    CVodirUIWindow* GetNativeWindow() const { return mNative; }
    // The view that fills the native window; applied by RootViewChanged.
    void SetRootView(const std::shared_ptr<UView>& view);
    void RootViewChanged();

    // Whether the window is active; asked on the main thread.
    bool IsActive() const;
    void SetActive(bool active) { mActive.store(active); }

    // Window to global coordinates and back: plus or minus the origin of `frame`, or of the window's frame.
    NPointT<float> ToGlobal(const NPointT<float>& point, const NRectangleT<float>* frame = nullptr) const;
    NPointT<float> FromGlobal(const NPointT<float>& point, const NRectangleT<float>* frame = nullptr) const;

    // Rebuilds the native window's recognisers for the gesture kinds and their option words.
    void SetGestureEvents(const std::vector<KEventKind>& kinds,
                          const std::unordered_map<KEventKind, unsigned long long>& options);
    // The recogniser mask for the kinds (a set bit leaves a recogniser out).
    static uint32_t GetGestureMask(const std::vector<KEventKind>& kinds,
                                   const std::unordered_map<KEventKind, unsigned long long>& options);

  private:
    NRectangleT<float> mFrame;
    NString mTitle;
    CVodirUIWindow* mNative = nullptr;
    std::shared_ptr<UView> mRootView;
    std::atomic<bool> mActive{false};
    NBroadcaster mBroadcaster;
};
