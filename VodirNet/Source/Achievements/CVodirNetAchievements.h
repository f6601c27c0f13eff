#pragma once

#include "Achievements/CAchvRequests.h"
#include "Achievements/CFetchAchvResponder.h"
#include "Achievements/CUnlockAchvResponder.h"
#include "Achievements/VodirNetAchievementTypes.h"
#include "Http/CResponderList.h"
#include "Service/CVodirNetAuthenticatedService.h"
#include "Types/CVodirNetIDBase.h"

#include "NFile.h"
#include "NMutex.h"

#include <memory>
#include <vector>

// The achievement definitions and the player's unlocks: the confirmed set as the service last reported it
// and the pending set of unlocks it has not confirmed yet, both kept in scrambled offline caches so that
// unlocks made without a connection are sent after the next login.
class CVodirNetAchievements : public CVodirNetAuthenticatedService
{
  public:
    CVodirNetAchievements();
    ~CVodirNetAchievements() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void Update() override;
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t& login) override;
    // Both sets survive a logout.
    void OnLogout(const VodirNetLogout_t&) override {}

    // The fetch of the logged-in user's unlocked list; null when it did not start.
    CVodirNetCallback<VodirNetAchievementsDownloaded_t>* DownloadUnlocked();
    // Sends the pending set; an empty one completes at once with kKNetErr_None. Null when nothing started.
    CVodirNetCallback<VodirNetAchievementsUploaded_t>* Upload(bool withDates);
    // kKNetErr_InvalidArgument for a missing icons folder or definitions file, kKNetErr_Aborted for a file that
    // is not XML, else the result of reading the definitions.
    VodirNetErr LoadAchievements(const NFile& definitions, const NFile& icons);
    // Records an unlock made on this device: pending and cached at once, sent when a user is logged in. False
    // for an empty id or one already confirmed.
    bool AddUnlock(const NString& id, const NDate& date);

    // Copies: the confirmed entries in id order, then the pending ones.
    std::vector<CVodirNetXMLAchievement> GetUnlocked() const;
    std::vector<CVodirNetXMLAchievementDetails> GetDetails() const;
    NFile GetIconsFolder() const;
    CVodirNetAchievementDict GetConfirmed() const;
    CVodirNetAchievementDict GetPending() const;

    void LoadOfflineAchievements(CVodirNetUserID user);
    void SaveOfflineAchievements(CVodirNetUserID user);
    void TrimOfflineAchievements();
    void UploadOfflineAchievements(CVodirNetUserID user);
    void Clear();

    bool IsFetchBusy() const { return mFetch != nullptr && mFetch->IsBusy(); }
    size_t GetRunningUploadCount() const { return mUnlocks.GetSize(); }

  private:
    void OnDownloaded(const VodirNetAchievementsDownloaded_t& result);
    void OnUploaded(const VodirNetAchievementsUploaded_t& result, CVodirNetAchievementDict& reply);
    void OnReset(const VodirNetAchievementReset_t& result);
    void OnResetAll(const VodirNetAchievementsResetAll_t& result);
    // Trims, saves the caches for the logged-in user and clears the dirty flag.
    void Settle();

    std::unique_ptr<CFetchAchvResponder> mFetch;
    std::unique_ptr<CFetchAchvDetailsResponder> mDetailsRequest;
    CResponderList<CUnlockAchvResponder> mUnlocks;
    CResponderList<CResetAchvResponder> mResets;
    std::unique_ptr<CResetAllAchvResponder> mResetAll;
    CVodirNetAchievementDict mConfirmed;
    CVodirNetAchievementDict mPending;
    std::vector<CVodirNetXMLAchievementDetails> mDefinitions;
    NFile mIconsFolder;
    mutable NMutex mLock{kLockSpinCount};
    mutable NMutex mDefinitionsLock{kLockSpinCount};
    bool mCacheDirty = false;
};
