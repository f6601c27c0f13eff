#pragma once

#include "Alerts/CVodirAlert.h"
#include "Cloud/CCoordinatedFileCollisionResolver.h"

#include "NFile.h"
#include "NString.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

// Keeps local folders or files (the save profiles) in step with copies in the application's cloud documents
// container: each synchronisation waits for the container's documents to be downloaded and merges every
// location both ways, the newer side winning, asking the player once about files deleted in the cloud.
class CVodirCloudDrive
{
  public:
    static CVodirCloudDrive* Get();

    void SetContainerIdentifier(const NString& identifier) { mContainerIdentifier = identifier; }
    void AddSyncLocation(const NFile& local, const NString& cloudName);
    void AddSyncLocation(const NString& local, const NString& cloudName) { AddSyncLocation(NFile(local), cloudName); }

    // A synchronisation on a thread of its own; dropped while one runs.
    void AsyncSynchronise(double timeout);
    // A synchronisation on this thread; while one runs elsewhere, waits for it instead.
    void SynchroniseNow(double timeout);
    void Synchronise(double timeout, bool retry);

    bool RequestUpdate();
    // Whether the container's documents are all current within `timeout` seconds (0: true at once).
    static bool WaitForUpdate(double timeout);
    static bool IsInCloud(const NFile& file);
    NString GetCloudDirectoryPath() const;
    NString MakeCloudPath(const NString& cloudName) const;
    static unsigned GetLocalFileCount(const NString& path);

    CVodirAlert MakeOnDeleteAlert();
    // True when the player chose Retry.
    bool RunTimeoutAlertCheckRetry();
    void DoOfflineOverwriteAlert();
    void DoOfflineOverwriteNoFilesFoundAlert();
    // Runs this thread's run loop in 0.25 s slices until the game's window exists.
    void WaitUntilInGame();

    void SetAlertOnDelete(bool alert) { mAlertOnDelete = alert; }
    void SetOfferOfflineChoice(bool offer) { mOfferOfflineChoice = offer; }
    void SetCopyCloudOverLocal(bool copy) { mCopyCloudOverLocal = copy; }
    bool GetCopyCloudOverLocal() const { return mCopyCloudOverLocal; }
    bool GetOfflineChoiceMade() const { return mOfflineChoiceMade; }
    bool GetCountLocalFiles() const { return mCountLocalFiles; }
    void SetInGame(bool inGame) { mInGame = inGame; }
    bool IsInGame() const { return mInGame; }
    bool IsSynchronising() const { return mSynchronising; }

    // Where the connection type comes from (CInternetUtilities::GetConnectionType unless replaced); for tests.
    static void SetConnectionTypeSource(const std::function<int32_t()>& source);
    // Back to the state after construction; for tests.
    void ResetForTesting();

  private:
    CVodirCloudDrive() = default;

    NString mContainerIdentifier;
    std::vector<std::pair<NString, NString>> mSyncLocations; // cloud name, local path
    CCoordinatedFileCollisionResolver mResolver;
    std::atomic<bool> mAlertOnDelete{true};
    std::atomic<bool> mOfferOfflineChoice{false};
    std::atomic<bool> mCountLocalFiles{false};
    std::atomic<bool> mOfflineChoiceMade{false};
    std::atomic<bool> mCopyCloudOverLocal{false};
    std::atomic<bool> mInGame{false};
    std::atomic<bool> mSynchronising{false};
};
