/*
 * Implements progress cancellation and tag requests over the ODResourceStore tables. Each request
 * runs its completion handler on a std::thread kept in mThread. The begin calls, EndAccessing and
 * the destructor all join the previous thread first, so one handler thread at most runs per
 * request. BeginAccessing checks every tag, reports half progress and blocks in the store while
 * downloads are held. It then marks the tags OnDevice.
 */
#include "ODResourceRequest.h"

#include "NData.h"

void ODProgress::Cancel()
{
    {
        std::lock_guard guard(mMutex);
        mCancelled = true;
    }
    // Called after mMutex is released, because a waiter's cancel check takes mMutex while it holds
    // the store lock.
    ODResourceStore::WakeWaiters();
}

bool ODProgress::IsCancelled() const
{
    std::lock_guard guard(mMutex);
    return mCancelled;
}

ODResourceRequest::ODResourceRequest(const std::set<NString>& tags) : mTags(tags) {}

ODResourceRequest::~ODResourceRequest()
{
    // The download thread uses this, so it must finish before the members go away.
    Join();
}

void ODResourceRequest::Join()
{
    if (mThread.joinable())
        mThread.join();
}

void ODResourceRequest::ConditionallyBeginAccessing(const std::function<void(bool available)>& handler)
{
    // Assigning to a std::thread that is still joinable calls std::terminate.
    Join();
    bool available = true;
    for (const NString& tag : mTags)
        available = available && ODResourceStore::GetTagState(tag) == ODTagState::OnDevice;
    mThread = std::thread([handler, available] { handler(available); });
}

void ODResourceRequest::BeginAccessing(const std::function<void(const ODError* error)>& handler)
{
    Join();
    mThread = std::thread(
        [this, handler]
        {
            for (const NString& tag : mTags)
            {
                // Tags are checked in set order, and the first unknown or Failing tag ends the
                // operation. InStore tags pass.
                std::optional<ODTagState> state = ODResourceStore::GetTagState(tag);
                if (!state)
                {
                    ODError error{kODErrorInvalidTag, NString("The requested application data doesn't exist.")};
                    handler(&error);
                    return;
                }
                if (*state == ODTagState::Failing)
                {
                    ODError error = ODResourceStore::GetTagError(tag);
                    handler(&error);
                    return;
                }
            }
            // Download what is in the store; a held download waits half way.
            mProgress.SetFractionCompleted(0.5);
            // The second check catches a cancel made while downloads were not held.
            if (!ODResourceStore::WaitWhileHeld([this] { return mProgress.IsCancelled(); }) ||
                mProgress.IsCancelled())
            {
                ODError error{kODErrorUserCancelled, NString("The operation was cancelled.")};
                handler(&error);
                return;
            }
            for (const NString& tag : mTags)
                ODResourceStore::SetTag(tag, ODTagState::OnDevice);
            mProgress.SetFractionCompleted(1.0);
            handler(nullptr);
        });
}

void ODResourceRequest::EndAccessing()
{
    Join();
}

bool ODDataAsset::Load(const NString& name, const NFile& bundle, NData& data)
{
    if (!bundle.IsValid())
        return false;
    // Only folders named after an OnDevice tag are searched.
    for (const NFile& tagFolder : bundle.GetChildren())
    {
        if (ODResourceStore::GetTagState(tagFolder.GetName()) != ODTagState::OnDevice)
            continue;
        NFile asset = tagFolder.GetChild(name);
        if (!asset.IsValid() || !asset.IsFile())
            continue;
        NStatus status = 0;
        data = asset.GetData(&status);
        // The first folder that holds the file decides the result, even if reading it fails.
        return status == 0;
    }
    return false;
}
