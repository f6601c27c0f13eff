#pragma once

#include "Overlay/IVodirOverlayUIManager.h"

#include "Events/CVodirEventHandler.h"

#include "NBroadcaster.h"

#include <atomic>
#include <functional>
#include <memory>

class CVodirWindow;
class CVodirOverlayTouchGestureDetector;

inline constexpr NBroadcastMsg kVodirOverlayMsgShown = NMakeBroadcastMsg("OvMS");
inline constexpr NBroadcastMsg kVodirOverlayMsgHidden = NMakeBroadcastMsg("OvMH");

// Host of the online-services overlay: a full-screen page over the game's 3D view. Opened and closed by
// a four-finger double tap, a controller event of kind 54 or the online services, with one 0.25 s debounce
// for every way of toggling; while shown it keeps touch, controller, mouse and text events from the game.
class CVodirOverlay : public CVodirEventHandler, public NBroadcaster
{
  public:
    // Controller event kind that toggles the overlay.
    static constexpr int32_t kToggleControllerKind = 54;

    static CVodirOverlay* Get();

    // Tests make their own.
    CVodirOverlay();
    ~CVodirOverlay() override;

    // Initialised once the window has a 3D device. Once initialised, later managers are dropped.
    bool Initialise(CVodirWindow* window, std::unique_ptr<IVodirOverlayUIManager> manager);
    void Show(VodirOverlayUITabID_t tab);
    void Hide();
    bool IsVisible() const { return mVisible.load(); }
    bool IsInitialised() const { return mInitialised.load(); }
    bool IsAttached() const { return mAttached.load(); }
    void ToggleVisibility();
    void ActivateGameOverlay(VodirOverlayUIActions_t action, unsigned int argument);
    void OpenWebPage(const NString& a, const NString& b);
    void NewNotification(const NString& icon, const NString& title, const NString& message, unsigned long long value,
                         bool stackable);
    void AttachOverlayToWindow(bool keep);
    void DetachOverlayFromWindow(bool request);

    NStatus DoEvent(CVodirEvent& event) override;

    // Seconds of uptime; tests replace it.
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

  private:
    void DebouncedToggle();
    void TakeOut();
    void* NativeView() const;

    CVodirWindow* mWindow = nullptr;
    CVodirWebView* mWebView = nullptr;
    std::unique_ptr<IVodirOverlayUIManager> mManager;
    std::atomic<bool> mVisible{false};
    std::atomic<bool> mInitialised{false};
    std::atomic<bool> mAttached{false};
    std::atomic<bool> mDetachedForDeactivation{false};
    std::atomic<uint8_t> mKeepAttached{0}; // bit 0: false requests, bit 1: true requests
    std::atomic<bool> mCanShowOverlay{false};
    std::atomic<bool> mCanShowNotifications{false};
    std::unique_ptr<CVodirOverlayTouchGestureDetector> mDetector;
    std::atomic<double> mLastToggleTime{0.0};
    std::function<double()> mClock;
};
