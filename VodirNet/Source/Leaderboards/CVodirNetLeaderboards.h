#pragma once

#include "Leaderboards/CLeaderboardsResponder.h"
#include "Leaderboards/CVodirNetLeaderboard.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NMutex.h"

#include <map>
#include <memory>

// The game's leaderboards by name, filled from the list the service publishes and forgotten at every login
// and logout.
class CVodirNetLeaderboards : public CVodirNetAuthenticatedService
{
  public:
    CVodirNetLeaderboards();
    ~CVodirNetLeaderboards() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t&) override { ClearTable(); }
    void OnLogout(const VodirNetLogout_t&) override { ClearTable(); }

    // Starts the list request; null while it runs.
    CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* DownloadLeaderboards();
    std::map<NString, CVodirNetLeaderboard> GetLeaderboards() const;

  private:
    void OnDownload(const VodirNetLeaderboardsDownloaded_t& result);
    void ClearTable();

    std::map<NString, CVodirNetLeaderboard> mBoards;
    std::unique_ptr<CLeaderboardsResponder> mList;
    mutable NMutex mLock{kLockSpinCount};
};
