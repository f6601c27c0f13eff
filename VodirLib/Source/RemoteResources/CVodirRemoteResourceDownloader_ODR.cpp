/*
 * Downloads a pack's archive through the platform's on-demand resources and copies it to the
 * downloads folder. Download first asks whether the tag is already on the device. If it is not,
 * Download starts a fresh request and parks it in mRequest under mRequestLock, so that Pause,
 * Resume, Cancel and GetProgress can reach it from other threads, then blocks on a semaphore until
 * the platform's callback answers. It then takes the request back, maps the platform error, copies
 * the archive on success and ends access to the request in every case. GetSpeed and
 * GetTimeRemaining derive their figures from the progress fraction, the declared size and
 * mStartTime.
 */
#include "RemoteResources/CVodirRemoteResourceDownloader_ODR.h"

#include "ODResourceRequest.h"

#include "NSemaphore.h"
#include "NTimeUtilities.h"

CVodirRemoteResourceDownloader_ODR::CVodirRemoteResourceDownloader_ODR(const NString& identifier,
                                                                       unsigned long long size)
    : CVodirRemoteResourceDownloader(identifier), mSize(size)
{
}

CVodirRemoteResourceDownloader_ODR::~CVodirRemoteResourceDownloader_ODR() = default;

double CVodirRemoteResourceDownloader_ODR::Now() const
{
    return mClock ? mClock() : NTimeUtilities::ClockToSeconds(NTimeUtilities::GetClockTime());
}

NFile CVodirRemoteResourceDownloader_ODR::GetDestination() const
{
    return CVodirRemoteResource::GetDownloadsDirectory().GetChild(mIdentifier).GetChild(mIdentifier + ".zip");
}

std::unique_ptr<ODResourceRequest> CVodirRemoteResourceDownloader_ODR::CreateResourceRequest() const
{
    return std::make_unique<ODResourceRequest>(std::set<NString>{mIdentifier});
}

bool CVodirRemoteResourceDownloader_ODR::IsAvailable(ODResourceRequest& request) const
{
    // The callback writes into locals captured by reference, so the wait must finish before they
    // are read or go out of scope.
    NSemaphore answered;
    bool available = false;
    request.ConditionallyBeginAccessing(
        [&](bool onDevice)
        {
            available = onDevice;
            answered.Signal();
        });
    answered.Wait();
    return available;
}

CVodirRemoteResource::Error CVodirRemoteResourceDownloader_ODR::CopyArchive(ODResourceRequest& request) const
{
    const NString name = mIdentifier + ".zip";
    NData data;
    // A missing or unloadable asset counts as a corrupt download rather than a network failure.
    if (!ODDataAsset::Load(name, request.GetBundle(), data))
    {
        VODIR_REMOTE_LOG(mIdentifier, "Failed to load asset %@", name);
        return CVodirRemoteResource::DownloadCorrupt;
    }
    const NFile destination = GetDestination();
    if (!destination.IsValid())
        return CVodirRemoteResource::Unknown;
    NStatus result = NFile(destination).SetData(data);
    if (result == kNErrDiskFull)
        return CVodirRemoteResource::DiskFull;
    if (result != kNoErr)
    {
        VODIR_REMOTE_LOG(mIdentifier, "Failed to copy asset %@ to %@ (error: %d)", name, destination.GetPath(),
                         result);
        return CVodirRemoteResource::Unknown;
    }
    return CVodirRemoteResource::None;
}

std::pair<bool, CVodirRemoteResource::Error> CVodirRemoteResourceDownloader_ODR::CopyIfPreDownloaded()
{
    std::unique_ptr<ODResourceRequest> request = CreateResourceRequest();
    const bool available = IsAvailable(*request);
    CVodirRemoteResource::Error error = CVodirRemoteResource::None;
    if (available)
        error = CopyArchive(*request);
    // Access is ended whether or not the archive was there or copied.
    request->EndAccessing();
    return {available, error};
}

CVodirRemoteResource::Error CVodirRemoteResourceDownloader_ODR::MapError(int64_t code,
                                                                         const NString& description) const
{
    switch (code)
    {
    // 0 is what Download's locals still hold when the callback reports no failure.
    case 0:
        return CVodirRemoteResource::None;
    case kODErrorUserCancelled:
        return CVodirRemoteResource::Cancelled;
    case kODErrorLowSpace:
        return CVodirRemoteResource::DiskFull;
    case kODErrorMaximumSizeExceeded:
        VODIR_REMOTE_LOG(mIdentifier, "%@", description);
        return CVodirRemoteResource::DiskFull;
    case kODErrorInvalidTag:
        return CVodirRemoteResource::InvalidResource;
    default:
        VODIR_REMOTE_LOG(mIdentifier, "%@ (error: %d)", description, int(code));
        return CVodirRemoteResource::Unknown;
    }
}

CVodirRemoteResource::Error CVodirRemoteResourceDownloader_ODR::Download(CVodirRemoteResource::DownloadStatus& status)
{
    std::unique_ptr<ODResourceRequest> request = CreateResourceRequest();
    bool available = IsAvailable(*request);
    CVodirRemoteResource::Error error = CVodirRemoteResource::None;
    if (available)
        VODIR_REMOTE_LOG(mIdentifier, "Files already downloaded");
    else
    {
        // The request that answered "not on device" is released, and a new one is made for the
        // transfer.
        request->EndAccessing();
        request = CreateResourceRequest();
        // A raw pointer is kept because mRequest owns the request until the transfer ends.
        ODResourceRequest* current = request.get();
        {
            std::lock_guard hold(mRequestLock);
            mRequest = std::move(request);
        }
        mStartTime = Now();
        NSemaphore answered;
        int64_t code = 0;
        NString description;
        current->BeginAccessing(
            [&](const ODError* failure)
            {
                if (failure != nullptr)
                {
                    code = failure->code;
                    description = failure->description;
                }
                answered.Signal();
            });
        // Set after BeginAccessing has been called and before the wait, so the caller sees the
        // transfer as started while this thread blocks.
        status.state = 2;
        answered.Wait();
        error = MapError(code, description);
        available = error == CVodirRemoteResource::None;
        // Taking ownership back leaves mRequest null. From then on Pause, Resume and Cancel do
        // nothing, and GetProgress reports 0.
        std::lock_guard hold(mRequestLock);
        request = std::move(mRequest);
    }
    if (available)
        error = CopyArchive(*request);
    request->EndAccessing();
    return error;
}

void CVodirRemoteResourceDownloader_ODR::Pause()
{
    std::lock_guard hold(mRequestLock);
    if (mRequest == nullptr)
        return;
    mRequest->GetProgress().Pause();
    VODIR_REMOTE_LOG(mIdentifier, "Download paused");
}

void CVodirRemoteResourceDownloader_ODR::Resume()
{
    std::lock_guard hold(mRequestLock);
    if (mRequest == nullptr)
        return;
    mRequest->GetProgress().Resume();
    VODIR_REMOTE_LOG(mIdentifier, "Download resumed");
}

void CVodirRemoteResourceDownloader_ODR::Cancel()
{
    std::lock_guard hold(mRequestLock);
    if (mRequest != nullptr)
        mRequest->GetProgress().Cancel();
}

double CVodirRemoteResourceDownloader_ODR::GetProgress() const
{
    std::lock_guard hold(mRequestLock);
    return mRequest != nullptr ? mRequest->GetProgress().GetFractionCompleted() : 0.0;
}

double CVodirRemoteResourceDownloader_ODR::GetSpeed() const
{
    // Bytes done are estimated from the fraction and the declared size: a size of 1000, progress
    // of 0.5 and 10 s since mStartTime give 50 bytes per second. Once done reaches the size, or
    // before any time has passed, the speed is 0.
    const double done = GetProgress() * double(mSize);
    const double elapsed = Now() - mStartTime;
    if (done < double(mSize) && elapsed > 0.0)
        return done / elapsed;
    return 0.0;
}

double CVodirRemoteResourceDownloader_ODR::GetTimeRemaining() const
{
    // For example, 1000 bytes at progress 0.5 and a speed of 50 leave 500 bytes, giving 10 s.
    const double left = double(mSize) - GetProgress() * double(mSize);
    const double speed = GetSpeed();
    // No byte yet: the time is unknown, reported as 0.
    return left > 0.0 && speed > 0.0 ? left / speed : 0.0;
}
