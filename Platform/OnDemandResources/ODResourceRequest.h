#pragma once

#include "ODResourceStore.h"

#include "NFile.h"
#include "NString.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

// Progress of the one operation of a request.
class ODProgress
{
  public:
    double GetFractionCompleted() const { return mFraction.load(); }
    void SetFractionCompleted(double fraction) { mFraction.store(fraction); }
    void Pause() { mPaused.store(true); }
    void Resume() { mPaused.store(false); }
    bool IsPaused() const { return mPaused.load(); }
    // Cancels the download in progress; it ends with kODErrorUserCancelled.
    void Cancel();
    bool IsCancelled() const;

  private:
    friend class ODResourceRequest;
    std::atomic<double> mFraction{0.0};
    std::atomic<bool> mPaused{false};
    mutable std::mutex mMutex;
    bool mCancelled = false; // guarded by mMutex
};

// Access to the content of a set of tags. The completion handlers run on a platform thread of the request;
// the request waits for it when access ends or the request goes away.
class ODResourceRequest
{
  public:
    explicit ODResourceRequest(const std::set<NString>& tags);
    ~ODResourceRequest();
    ODResourceRequest(const ODResourceRequest&) = delete;
    ODResourceRequest& operator=(const ODResourceRequest&) = delete;

    // Answers whether every tag is on the device, without downloading.
    void ConditionallyBeginAccessing(const std::function<void(bool available)>& handler);
    // Downloads what is missing; null error on success.
    void BeginAccessing(const std::function<void(const ODError* error)>& handler);
    void EndAccessing();

    ODProgress& GetProgress() { return mProgress; }
    // Where the data assets of accessed tags are found.
    NFile GetBundle() const { return ODResourceStore::GetFolder(); }

  private:
    void Join();

    std::set<NString> mTags;
    ODProgress mProgress;
    std::thread mThread;
};

// Loads a data asset of an accessed, on-device tag by its name.
class ODDataAsset
{
  public:
    // False when no on-device tag of the bundle holds an asset of that name.
    static bool Load(const NString& name, const NFile& bundle, NData& data);
};
