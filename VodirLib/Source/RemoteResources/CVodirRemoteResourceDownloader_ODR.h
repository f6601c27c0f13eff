#pragma once

#include "RemoteResources/CVodirRemoteResourceDownloader.h"

#include "NFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class ODResourceRequest;

// Takes a pack's archive, "<identifier>.zip", from the platform's on-demand resources (tag = identifier)
// and writes it to Downloads/<identifier>/<identifier>.zip. Blocks its caller until the platform answers.
class CVodirRemoteResourceDownloader_ODR : public CVodirRemoteResourceDownloader
{
  public:
    CVodirRemoteResourceDownloader_ODR(const NString& identifier, unsigned long long size);
    ~CVodirRemoteResourceDownloader_ODR() override;

    // Copies the archive when the platform already holds it, without downloading: (available, error).
    std::pair<bool, CVodirRemoteResource::Error> CopyIfPreDownloaded();

    CVodirRemoteResource::Error Download(CVodirRemoteResource::DownloadStatus& status) override;
    void Pause() override;
    void Resume() override;
    void Cancel() override;
    double GetProgress() const override;
    uint64_t GetSize() const override { return mSize; }
    double GetSpeed() const override;
    double GetTimeRemaining() const override;

    // The archive's place in the downloads folder.
    NFile GetDestination() const;
    // The code a platform error maps to (logging the cases the feature logs).
    CVodirRemoteResource::Error MapError(int64_t code, const NString& description) const;

    // For measures: seconds on the kit's clock; tests may replace it.
    using Clock = std::function<double()>;
    void SetClock(Clock clock) { mClock = std::move(clock); }

  private:
    std::unique_ptr<ODResourceRequest> CreateResourceRequest() const;
    bool IsAvailable(ODResourceRequest& request) const;
    CVodirRemoteResource::Error CopyArchive(ODResourceRequest& request) const;
    double Now() const;

    mutable std::mutex mRequestLock; // guards mRequest against the transfer controls of other threads
    std::unique_ptr<ODResourceRequest> mRequest;
    uint64_t mSize = 0;
    std::atomic<double> mStartTime{0.0};
    Clock mClock;
};
