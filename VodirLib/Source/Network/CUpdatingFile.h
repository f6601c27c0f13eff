#pragma once

#include "Network/CClientHTTP.h"

#include "NBroadcaster.h"
#include "NFile.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A local copy of a file kept current from a URL. The constructor asks for the URL with the ETag of the
// copy it has; a 200 reply replaces the copy and its ETag, a 304 keeps both. Users hear 'UFud' when the
// update finished and 'UFuf' when it failed, on the HTTP transfer thread. GetFile waits for the download
// only for files on the list of files to update before use.
class CUpdatingFile : public NListener, public NBroadcaster
{
  public:
    static constexpr NBroadcastMsg kMsgUpdatingFileReady = NMakeBroadcastMsg("UFud");
    static constexpr NBroadcastMsg kMsgUpdatingFileFailed = NMakeBroadcastMsg("UFuf");

    // Waits without a time-out of their own give up after this long, and the update then counts as failed.
    static constexpr uint32_t kUnlimitedWaitSeconds = 60;

    CUpdatingFile(const NFile& fallback, const NFile& local, const NString& url, bool allowed,
                  uint32_t timeoutSeconds);
    ~CUpdatingFile() override;

    void DoMessage(NBroadcastMsg message, const void* param) override;
    virtual void OnFileReady();
    virtual void OnFail();

    bool IsUpToDate() const { return mFinished.load(); }
    bool HasUpdated() const { return mFinished.load() && mUpdated.load(); }
    bool HasFailed() const { return mFailed.load(); }

    // The local copy when there is one, else the fallback; waits for the update first when the file is to
    // be updated before use. Not on the HTTP transfer thread.
    NFile GetFile();
    // Returns once the update finished or failed (bounded by the time-out). Not on the transfer thread.
    void Wait();
    bool ShouldGetFileSynchronously();

    const NFile& GetLocalFile() const { return mLocalFile; }
    const NFile& GetETagFile() const { return mETagFile; }

    // Registers the list of files to update before use (a property list with the URL suffixes under
    // "Files"), downloaded with a 60-second time-out.
    static void InitSynchronouslyDownloadedFiles(const NFile& fallback, const NFile& local, const NString& url,
                                                 bool allowed);
    // The URL suffixes of that list, read on first need.
    static std::vector<NString> GetSynchURLs();
    // The suffixes of a list file's text; strings only.
    static std::vector<NString> ParseSynchURLs(const NData& propertyList);
    // Forgets the list and its file (for tests).
    static void ResetSynchURLs();

    static std::unique_ptr<CUpdatingFile> sUpdateBeforeUseFiles;

  protected:
    // For derived classes: the request waits for StartUpdate, which the most derived constructor calls once
    // its object is whole, so no reply reaches a part still being built. Without downloads it fails at once.
    struct StartLater
    {
    };
    CUpdatingFile(const NFile& fallback, const NFile& local, const NString& url, bool allowed,
                  uint32_t timeoutSeconds, StartLater);
    // Sends the request the constructor held back; once only, and only on the constructing thread.
    void StartUpdate();

    void SendHttpRequest(const NString& etag);
    void RecordEtag(const KHTTPHeaderList& headers);

  private:
    // The first of the update's endings wins; later ones are ignored.
    bool BeginEnding();
    void EndAsFailed();
    void EndAsFinished(bool updated);
    bool WaitForEnd();

    NFile mLocalFile;
    NFile mFallbackFile;
    NFile mETagFile;
    NString mURL;
    std::shared_ptr<CClientHTTP> mClient;
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mUpdated{true};
    std::atomic<bool> mFailed{false};
    NFile mDebugFile;
    uint32_t mTimeoutSeconds;
    NMutex mFileLock;

    std::atomic<bool> mEnding{false};
    std::atomic<bool> mIsListFile{false};
    std::mutex mStateLock;
    std::condition_variable mStateChanged;
    bool mStartPending = false;
};
