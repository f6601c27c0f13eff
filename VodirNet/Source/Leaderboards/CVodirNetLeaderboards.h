#pragma once

#include "Http/CResponderList.h"
#include "Leaderboards/CLeaderboardRequests.h"
#include "Leaderboards/CLeaderboardsResponder.h"
#include "Leaderboards/CVodirNetLeaderboard.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NMutex.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>

// The game's leaderboards by name, filled from the list the service publishes and by the boards created, and
// forgotten at every login and logout; the requests that create boards, download entries and submit scores,
// and the entries downloaded.
class CVodirNetLeaderboards : public CVodirNetAuthenticatedService
{
  public:
    // The result of one entry download, kept until released or until the service goes.
    struct EntriesRequest
    {
        uint64_t mHandle = 0;
        VodirNetLeaderboardEntries mEntries;
    };

    CVodirNetLeaderboards();
    ~CVodirNetLeaderboards() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t&) override { ClearTable(); }
    void OnLogout(const VodirNetLogout_t&) override { ClearTable(); }

    // Each start returns the request's callback, which the caller binds; null when it did not start. A request
    // stays in its list until its result was handled.
    // Starts the list request; null while it runs.
    CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* DownloadLeaderboards();
    CVodirNetCallback<VodirNetLeaderboardCreated_t>* CreateLeaderboard(const NString& name, VodirNetSortMethod sort);
    // Ranks `firstRank` (from 1) to `firstRank + count - 1`; the result's handle reads them.
    CVodirNetCallback<VodirNetLeaderboardsDownloadedEntries_t>* DownloadEntries(const NString& name,
                                                                               uint32_t firstRank, uint32_t count);
    CVodirNetCallback<VodirNetLeaderboardScoreSubmitted_t>* SubmitScore(const NString& name, int32_t score,
                                                                       VodirNetLeaderboardUploadMethod method);

    std::map<NString, CVodirNetLeaderboard> GetLeaderboards() const;
    // The entries of a finished download; null for a handle that names none.
    VodirNetLeaderboardEntries GetDownloadedEntries(uint64_t handle) const;
    // Forgets a download's entries.
    void ReleaseDownloadedEntries(uint64_t handle);
    size_t GetDownloadedEntriesCount() const;
    // Running requests of each kind.
    size_t GetRunningRequestCount() const;

  private:
    void OnDownload(const VodirNetLeaderboardsDownloaded_t& result);
    void OnCreate(const NDictionary& request);
    void OnDownloadEntries(const VodirNetLeaderboardsDownloadedEntries_t& result, const NDictionary& request);
    void ClearTable();

    std::map<NString, CVodirNetLeaderboard> mBoards;
    std::unique_ptr<CLeaderboardsResponder> mList;
    mutable NMutex mLock{kLockSpinCount};
    std::list<EntriesRequest> mEntriesResults; // oldest first; under the table lock
    CResponderList<CDownloadEntriesResponder> mEntryDownloads;
    CResponderList<CCreateLeaderboardResponder> mCreates;
    CResponderList<CSubmitScoreResponder> mSubmits;
    std::atomic<uint64_t> mNextHandle{1};
};
