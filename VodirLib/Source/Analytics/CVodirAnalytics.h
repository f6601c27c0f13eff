#pragma once

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Analytics/CVodirAnalyticsEventData.h"
#include "Analytics/CVodirAnalyticsSessionUploader.h"

#include "NDBHandle.h"
#include "NFile.h"
#include "NMutex.h"
#include "NSemaphore.h"
#include "NString.h"
#include "NThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// The process-wide store of analytics events. Any thread submits events; they wait in a pending list
// until the store's low-priority worker thread writes them, grouped by session, into an SQLite file.
// Every load of the file opens a new session; the sessions of earlier runs are uploaded by one
// SessionUploader each and removed once everything in them was accepted.
class CVodirAnalytics : public NThread
{
  public:
    using EventData = CVodirAnalyticsEventData;
    using SessionDetails = CVodirAnalyticsSessionDetails;
    using SessionUploader = CVodirAnalyticsSessionUploader;

    // Larger files take no more events.
    static constexpr uint64_t kMaxDatabaseSize = 0x1FFFFFFF;
    static constexpr const char* kNoCrashEvent = "No.Crash.Event";

    // The process's store; made on first use and never destroyed. Tests may make stores of their own.
    static CVodirAnalytics* Get();
    CVodirAnalytics();
    ~CVodirAnalytics() override;

    // The session address of the analytics service (".../v2/session"), a setting of the game shell; read
    // when the file is loaded. Empty: nothing is uploaded.
    void SetServiceAddress(const NString& address);
    NString GetServiceAddress() const;

    // Whether the store can run: a game code, a database that is absent or a plain file, in a folder that
    // can be read and written. Starts the worker when it can.
    bool Initialise(const NFile& databaseFile, const SessionDetails& details, bool allowed);
    void SetActive(bool active);
    bool IsActive() const { return mActive.load(); }
    // Whether the worker has the file open.
    bool IsLoaded() const { return mLoaded.load(); }
    // A folder (or a link to one) that receives a readable XML copy of every event, one file per session.
    void SetDebugOutput(const NFile& folder);

    void AddEvent(const CVodirAnalyticsEvent& event);
    void AddEvent(EventData&& event);
    // Keeps the event until the next load files it under the session that was running when it happened.
    void AddCrashEvent(const CVodirAnalyticsEvent& event);
    EventData GetCrashEvent() const;

    // Stops the worker, which writes what is pending first.
    void Shutdown(bool unused = false);
    // Wakes the worker for a pass now.
    void Wake() { mWake.Signal(); }

    double GetServerConnectionTime() const;
    // 18 random bytes from the system's secure source as 24 characters of Base64.
    static NString GenerateInstallIdentifier();

    // Test hook: the events submitted so far (the last 1024), oldest first, and taking them out.
    std::vector<CVodirAnalyticsEvent> GetQueued() const;
    std::vector<CVodirAnalyticsEvent> TakeQueued();
    size_t GetPendingCount() const;

    // The three tables of the file, checked (and rebuilt when they do not fit) on every load.
    static bool ValidateTables(NDBHandle& db);
    // Writes the events into a session, each in a savepoint of its own: an event whose row or values
    // cannot all be written leaves nothing behind. 0 or the first error.
    NStatus SaveEventsToSession(const std::vector<EventData>& records, int64_t sessionId);

  protected:
    void Run() override;

  private:
    bool LoadOfflineEvents();
    void UnloadOfflineEvents();
    void ReadSessions();
    void RunFlush();
    void RunUploaders();
    void AppendOutput(const EventData& record);

    SessionDetails mDetails;
    std::vector<EventData> mPending; // guarded by mPendingLock
    NFile mDatabaseFile;
    NDBHandle mDB;
    mutable NMutex mPendingLock{3000};
    NMutex mDebugLock{3000};
    std::list<std::unique_ptr<SessionUploader>> mUploaders;
    std::unique_ptr<SessionUploader> mCurrent; // replaced only under mCurrentLock
    mutable std::mutex mCurrentLock;
    NSemaphore mWake{0};
    std::atomic<bool> mActive{true};
    NFile mDebugFolder;   // guarded by mDebugLock
    NString mDebugText;   // guarded by mDebugLock
    EventData mCrashSlot; // guarded by mPendingLock
    std::atomic<bool> mLoaded{false};
    NString mServiceAddress; // guarded by mPendingLock
    std::deque<CVodirAnalyticsEvent> mSubmitted; // guarded by mPendingLock
};
