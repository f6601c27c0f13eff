#pragma once

#include "RemoteResources/CVodirRemoteResourceUI.h"

#include "Alerts/CVodirAlert.h"

#include "NMutex.h"

#include <array>
#include <mutex>
#include <optional>
#include <vector>

// Shows what the feature is doing in one non-modal alert: the action with a wait indicator, or the first
// resource in progress with a progress bar, its status and a Cancel button.
class CVodirRemoteResourceUIProgressAlert : public CVodirRemoteResourceUI
{
  public:
    struct ResourceState
    {
        NString identifier;
        NString name;
        CancelFunction cancel;
        ResourceProgress progress;
    };

    static constexpr int kButtonCancel = 6;

    CVodirRemoteResourceUIProgressAlert();
    ~CVodirRemoteResourceUIProgressAlert() override;
    CVodirRemoteResourceUIProgressAlert(const CVodirRemoteResourceUIProgressAlert&) = delete;
    CVodirRemoteResourceUIProgressAlert& operator=(const CVodirRemoteResourceUIProgressAlert&) = delete;

    int ShowProgress() override;
    void HideProgress() override;
    void OnActionBegin(Action action, const CancelFunction& cancel) override;
    void OnActionSucceed(Action action) override;
    void OnActionFail(Action action, CVodirRemoteResource::Error error) override;
    void OnResourceBegin(const ResourceDescription& description, const ResourceProgress& progress,
                         const CancelFunction& cancel) override;
    void OnResourceProgress(const NString& identifier, const ResourceProgress& progress) override;
    void OnResourceSucceed(const NString& identifier) override;
    void OnResourceFail(const NString& identifier, CVodirRemoteResource::Error error) override;

    // Raise or lower the suppression of every progress alert of the process.
    static void SurpressAlert();
    static void AllowAlert();

    // Read-back for the shell and tests.
    const CVodirAlert& GetAlert() const { return mAlert; }
    bool IsCancelButtonShown() const;
    int32_t GetSuppressionCount() const;

  private:
    void SurpressAlertImpl();
    void AllowAlertImpl();
    void UpdateProgressAlert();
    void UpdateProgressAlertProgress();
    void ApplyVisibility();
    void RemoveAction(const NString& identifier);
    void SetCurrentCancel(const CancelFunction& cancel);
    bool OnButton(int value);

    mutable NMutex mLock{3000};
    std::array<bool, kActionCount> mActionActive{};
    std::array<CancelFunction, kActionCount> mActionCancel;
    std::vector<NString> mBegun;
    std::vector<ResourceState> mStates;
    CVodirAlert mAlert;
    std::optional<Action> mShownAction;
    NString mCurrentIdentifier;
    uint64_t mCurrentIndex = 0;
    ResourceProgress mCurrentProgress;
    // The button's callback runs on the main thread, which a reporting thread holding mLock may be waiting
    // for; the cancel function therefore has a lock of its own that is never held while waiting.
    std::mutex mCancelLock;
    CancelFunction mCurrentCancel; // guarded by mCancelLock (written under mLock as well)
    bool mCancelButtonShown = false;
    bool mProgressWanted = false;
    int32_t mSuppression = 0;
};
