#pragma once

#include "RemoteResources/CVodirRemoteResourceUI.h"

#include "NMutex.h"

#include <array>
#include <vector>

// Fans every report out to all its interfaces, oldest first, and gives each question to the newest interface
// that handles it. Remembers the active actions and the resources in progress, so that an interface added
// later is brought up to date. The interfaces are not owned; each is removed before it goes away.
class CVodirRemoteResourceUIStack : public CVodirRemoteResourceUI
{
  public:
    struct ResourceState
    {
        ResourceDescription description;
        CancelFunction cancel;
        ResourceProgress progress;
    };

    CVodirRemoteResourceUIStack() = default;

    void AddUI(CVodirRemoteResourceUI& ui);
    void RemoveUI(CVodirRemoteResourceUI& ui);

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
    int AskDownload(const DownloadAnswer& answer, bool cancellable, const DownloadRequest& request) override;
    int AskSucceed() override;
    int AskRetryGeneric(const RetryAnswer& answer, bool cancellable, CVodirRemoteResource::Error error) override;
    int AskRetryNoSpace(const RetryAnswer& answer, bool cancellable, unsigned long requiredBytes) override;
    int AskRetryNoConnection(const RetryAnswer& answer, bool cancellable) override;
    int AskRetryWithCellular(const RetryAnswer& answer, bool cancellable) override;

    std::vector<ResourceState> GetResourceStates() const;
    bool IsActionActive(Action action) const;

  private:
    // Asks the interfaces newest first until one answers other than -12.
    template <typename Question> int AskNewestFirst(const Question& question);
    void RemoveState(const NString& identifier);

    mutable NMutex mLock{3000};
    std::vector<CVodirRemoteResourceUI*> mInterfaces; // oldest first
    std::vector<ResourceState> mStates;
    std::array<bool, kActionCount> mActionActive{};
};
