#pragma once

#include "Analytics/CVodirAnalyticsEventData.h"

#include "NListener.h"
#include "NRandom.h"
#include "NString.h"
#include "NanoTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CClientHTTP;
class NDBHandle;
class NSemaphore;

// What the store tells the analytics service about this run.
struct CVodirAnalyticsSessionDetails
{
    NString extraKey;   // an extra form key; may be empty
    NString extraValue; // sent under extraKey
    NString clientVersion;
    NString sku;
    NString gameCode; // the store stays off while it is empty
    NString edition;
    NString installId; // its first 24 characters are sent
};

// Sends the stored events of one session to the analytics service and removes them once accepted. Update
// runs on the store's worker thread, the only thread that touches the database; HTTP replies only change
// the state (and the token) and signal the wake semaphore.
class CVodirAnalyticsSessionUploader : public NListener
{
  public:
    enum State : int32_t
    {
        kStateFinished = 0,
        kStateBackingOff = 1,
        kStateStartNeeded = 2,
        kStateAwaitingStart = 3,
        kStateTokenReceived = 4,
        kStateIdle = 5,
        kStateAwaitingEvents = 6,
        kStateEventsAccepted = 7,
        kStateAwaitingTerminate = 8,
        kStateTerminated = 9,
    };

    static constexpr uint32_t kMaxBatch = 50;
    static constexpr uint32_t kMaxStartAttempts = 5;

    // `serviceAddress` is the session address (".../v2/session"); the current session's row is inserted here.
    CVodirAnalyticsSessionUploader(NDBHandle& db, int64_t sessionId, const CVodirAnalyticsSessionDetails& details,
                                   bool isCurrentSession, NSemaphore& wake, const NString& serviceAddress);
    ~CVodirAnalyticsSessionUploader() override;

    // One step; true when this uploader has nothing more to do in this run.
    bool Update(bool unused = false);

    void DoMessage(NBroadcastMsg message, const void* param) override;
    void HandleResponse(int status, const NData* body, double connectTime);

    int32_t GetState() const { return mState.load(); }
    int64_t GetSessionID() const { return mSessionID; }
    bool IsCurrentSession() const { return mIsCurrent; }
    NString GetToken() const;
    // Seconds the service took to accept the connection of the session start; -1 before it answered.
    double GetConnectionTime() const;
    size_t GetLoadedCount() const { return mBatch.size(); }

    // 1-128 characters of A-Z, a-z, 0-9, '.', '_' and '-', and neither "." nor "..": the token becomes a URL
    // path segment and a file name.
    static bool IsValidToken(const NString& token);

    // The clock of back-offs and upload spacing (seconds since 2001); null restores the real one.
    static void SetClock(NTime (*clock)());
    static NTime Now();

  private:
    struct LoadedEvent
    {
        int64_t row;
        CVodirAnalyticsEventData data;
    };

    void SetState(int32_t state);
    void RunInit();
    void RunAuthBegin();
    void RunSaveToken();
    bool RunIdle();
    void LoadBatch();
    void Terminate();
    void RunProcessing();
    void RunCleanup();
    void FailStart();
    bool Post(const NString& url, int32_t waitingState);
    // Deletes the rows with their values, inside one savepoint.
    void DeleteEvents(const std::vector<int64_t>& rows);

    const CVodirAnalyticsSessionDetails* mDetails;
    std::vector<LoadedEvent> mBatch;
    std::shared_ptr<CClientHTTP> mClient;
    uint32_t mBatchSize = 0;
    std::atomic<int32_t> mState{kStateFinished};
    NSemaphore* mWake;
    NDBHandle* mDB;
    mutable std::mutex mLock; // the token, the attempts, the connection time and the back-off end
    NString mToken;
    uint32_t mStartAttempts = 0;
    int64_t mSessionID;
    bool mIsCurrent;
    double mConnectionTime = -1.0;
    NTime mBackOffEnd = 0.0;
    NTime mNextUploadTime = 0.0;
    NRandom mRandom;
    NString mServiceAddress;
};
