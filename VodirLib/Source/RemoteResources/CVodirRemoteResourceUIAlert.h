#pragma once

#include "RemoteResources/CVodirRemoteResourceUI.h"

#include "Alerts/CVodirAlert.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Asks the remote-resource questions with one alert each. While a question is up every progress alert of
// the process is suppressed.
class CVodirRemoteResourceUIAlert : public CVodirRemoteResourceUI
{
  public:
    using AlertHook = std::function<void(CVodirAlert&)>;
    using RetryHook = std::function<void(CVodirAlert&, CVodirRemoteResource::Error)>;

    static constexpr int kButtonConfirm = 5;
    static constexpr int kButtonCancel = 6;

    CVodirRemoteResourceUIAlert() = default;
    ~CVodirRemoteResourceUIAlert() override;

    int AskDownload(const DownloadAnswer& answer, bool cancellable, const DownloadRequest& request) override;
    int AskSucceed() override;
    int AskRetryGeneric(const RetryAnswer& answer, bool cancellable, CVodirRemoteResource::Error error) override;
    int AskRetryNoSpace(const RetryAnswer& answer, bool cancellable, unsigned long requiredBytes) override;
    int AskRetryNoConnection(const RetryAnswer& answer, bool cancellable) override;
    int AskRetryWithCellular(const RetryAnswer& answer, bool cancellable) override;

    // Suppresses progress, pushes the alert and calls `answer` with whether the confirming button was
    // pressed.
    void PushSimpleAlert(const std::shared_ptr<CVodirAlert>& alert, const std::function<void(bool)>& answer);

    static NString GetDownloadRequestShortDescription(DownloadReason reason);
    static NString GetDownloadRequestConfirmButton(DownloadReason reason);

    void SetDownloadQuestionHook(AlertHook hook) { mDownloadHook = std::move(hook); }
    void SetSuccessHook(AlertHook hook) { mSuccessHook = std::move(hook); }
    void SetRetryHook(RetryHook hook) { mRetryHook = std::move(hook); }
    void SetOfferOptions(bool offer) { mOfferOptions = offer; }

  private:
    // Question alerts live from their push until their callback has run.
    struct Pending
    {
        std::shared_ptr<CVodirAlert> alert;
        std::shared_ptr<std::atomic<bool>> answered;
    };

    int AskRetry(const RetryAnswer& answer, bool cancellable, const NString& message, const NString& explanation,
                 CVodirRemoteResource::Error error, bool generic);
    // Keeps the alert until answered, pushes it, and lets go of answered ones.
    void Push(const std::shared_ptr<CVodirAlert>& alert, const std::shared_ptr<std::atomic<bool>>& answered);

    AlertHook mDownloadHook;
    AlertHook mSuccessHook;
    RetryHook mRetryHook;
    bool mOfferOptions = false;

    std::mutex mPendingLock;
    std::vector<Pending> mPending;
};
