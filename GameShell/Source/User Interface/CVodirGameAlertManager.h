#pragma once

#include "User Interface/ShowAlertDialogHandler.h"

#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"

#include <atomic>
#include <deque>
#include <functional>

// The shell's alert manager: with the feature "UseVodirUIAlerts" it shows alerts in the overlay's dialog (or
// keeps them until the overlay can), otherwise as the framework's modal alerts.
class CVodirGameAlertManager : public CVodirAlertManager
{
  public:
    static CVodirGameAlertManager* Get();

    CVodirGameAlertManager() = default;
    ~CVodirGameAlertManager() override = default;

    void Push(CVodirAlert& alert) override;
    void Quit() override;
    bool IsCurrentlyAsync() override;
    int DoFallbackAlert(CVodirAlert& alert) override;

    void SetAlertCurrentlyShowing(bool showing) { mAlertCurrentlyShowing.store(showing, std::memory_order_release); }
    bool IsAlertCurrentlyShowing() const { return mAlertCurrentlyShowing.load(std::memory_order_acquire); }
    static AlertDialogInfo VodirAlertToAlertDialogInfo(const CVodirAlert& alert);

    // Nothing in the game sets these; tests do.
    void SetOverlayReady(bool ready) { mOverlayReady = ready; }
    void SetNativeAlertsOnly(bool native) { mNativeAlertsOnly = native; }
    void SetQuitTarget(std::function<void(bool)> target) { mQuitTarget = std::move(target); }
    void SetDialogHandler(ShowAlertDialogHandler* handler) { mDialogHandler = handler; }
    size_t GetPendingCount() const { return mPendingAlerts.size(); }

  private:
    std::deque<CVodirAlert> mPendingAlerts;
    bool mOverlayReady = false;
    bool mNativeAlertsOnly = false;
    std::atomic<bool> mAlertCurrentlyShowing{false};
    std::function<void(bool)> mQuitTarget;
    ShowAlertDialogHandler* mDialogHandler = nullptr;
};
