#pragma once

#include "Events/CVodirEventHandler.h"

#include "NGeometry.h"
#include "NListener.h"
#include "NTimer.h"

#include <atomic>
#include <cstdint>
#include <optional>

class CVodirGame;
class CVodirMouse;
class CVodirWindow;

// Keeps the pointer consistent with the game across pauses, the social overlay, and window resizes and
// drags: saves and restores its place, hides the cursor when asked, and disconnects it from the game window
// while a resize, a drag or the overlay lasts. Restores run 0.1 s later on the main loop's timer.
class CVodirGameMouseController : public NListener, public CVodirEventHandler
{
  public:
    // Disconnect flag bits.
    static constexpr uint32_t kDisconnectResizing = 1;
    static constexpr uint32_t kDisconnectDragging = 2;
    static constexpr uint32_t kDisconnectOverlay = 4;
    // The social service's overlay messages.
    static constexpr uint32_t kMsgOverlayShown = 0x536F3030;  // 'So00'
    static constexpr uint32_t kMsgOverlayHidden = 0x536F3031; // 'So01'
    // The emulation's private window value that makes the window drop mouse events.
    static constexpr int kWindowValueMousePaused = -1003;
    static constexpr double kRestoreDelay = 0.1;

    explicit CVodirGameMouseController(CVodirGame& game);
    ~CVodirGameMouseController() override;

    bool IsConnected() const { return (mDisconnectFlags & mDisconnectMask) == 0; }
    bool CanDisconnectMouseWhenHidden() const { return mDisconnectWhenHidden; }
    bool CanHideMouse() const { return mHide; }

    void SetDisconnectMouseWhenHidden(bool value) { mDisconnectWhenHidden = value; }
    void SetDisconnectMouse(bool value) { mDisconnect = value; }
    void SetHideMouse(bool value) { mHide = value; }
    void SetClampMouse(bool value) { mClamp = value; }

    void ResetMouse();
    void RestoreMouseLocation();
    bool IsMouseInsideWindow() const;
    void DoHideAndUnhideCursor();
    void DoDelayedRestore();

    NStatus DoEventAppDidPause(CVodirEvent& event) override;
    NStatus DoEventAppDidResume(CVodirEvent& event) override;
    NStatus DoEventWindowDidActivate(CVodirEvent& event) override;
    NStatus DoEventWindowDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventWindowWillResize(CVodirEvent& event) override;
    NStatus DoEventWindowDidResize(CVodirEvent& event) override;
    NStatus DoEventWindowWillDrag(CVodirEvent& event) override;
    NStatus DoEventWindowDidDrag(CVodirEvent& event) override;
    NStatus DoEventMouseMoved(CVodirEvent& event) override;
    NStatus DoEventMouseDragged(CVodirEvent& event) override;

    void DoMessage(NBroadcastMsg message, const void* param) override;

    // Inspection.
    std::optional<NPointT<float>> GetSavedLocation() const { return mSavedLocation; }
    uint32_t GetDisconnectFlags() const { return mDisconnectFlags; }
    bool IsPaused() const { return mPaused; }
    bool WasInsideAtPause() const { return mInsideAtPause; }
    bool IsRestorePending() const { return mRestorePending.load(std::memory_order_acquire); }
    uint32_t GetOverrideSlot() const { return mOverrideSlot; }
    NTimer& GetTimer() { return mTimer; }
    // The "HideAndUnhideCursorOnWindowActivate" value is read once per process (tests start again).
    static void ResetHideAndUnhideForTesting();

  private:
    CVodirWindow* GetWindow() const;
    NRectangleT<float> GetWindowFrame() const;
    NPointT<float> GetWindowCentre() const;
    void SaveLocation();
    void SetDisconnectFlag(uint32_t bit, bool set);
    void ApplyConnection();
    void ScheduleDelayedRestore();
    void ManageVisibility();
    void PlacePointer(const NPointT<float>& current);

    CVodirGame& mGame;
    CVodirMouse* mMouse;
    std::optional<NPointT<float>> mSavedLocation;
    NTimer mTimer;
    bool mPaused = false;
    bool mDisconnectWhenHidden = false;
    bool mDisconnect = false;
    bool mHide = false;
    bool mClamp = false;
    uint32_t mOverrideSlot;
    bool mInsideAtPause = false;
    std::atomic<bool> mRestorePending{false};
    uint32_t mDisconnectFlags = 0;
    uint32_t mDisconnectMask = kDisconnectResizing | kDisconnectDragging | kDisconnectOverlay;
};
