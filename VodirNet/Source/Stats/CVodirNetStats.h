#pragma once

#include "Service/CVodirNetAuthenticatedService.h"
#include "Stats/CStatistics.h"
#include "Stats/CStatsResponders.h"
#include "Types/CVodirNetIDBase.h"

#include "NFile.h"
#include "NMutex.h"

#include <map>
#include <memory>
#include <vector>

// The statistic definitions, the logged-in user's values and the values downloaded for other users.
class CVodirNetStats : public CVodirNetAuthenticatedService
{
  public:
    CVodirNetStats();
    ~CVodirNetStats() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override { Clear(); }
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t& login) override;
    // The values stay.
    void OnLogout(const VodirNetLogout_t&) override {}

    // Null when the download did not start.
    CVodirNetCallback<VodirNetStatsDownloaded_t>* Download(CVodirNetUserID user);
    // Sends the logged-in user's values; null when it did not start.
    CVodirNetCallback<VodirNetStatsUploaded_t>* Upload();
    bool IsBusy(CVodirNetUserID user) const;
    bool GetValue(CVodirNetUserID user, const NString& key, int* value) const;
    bool GetValue(CVodirNetUserID user, const NString& key, float* value) const;
    // Changes the logged-in user's value of a defined statistic of that type.
    bool SetValue(const NString& key, int value);
    bool SetValue(const NString& key, float value);
    std::vector<NString> GetKeys(CVodirNetUserID user) const;
    bool GetStatInfo(const NString& key, bool* isInteger, double* window) const;
    // kKNetErr_Aborted without the file, kKNetErr_InvalidArgument without a "list" object,
    // kKNetErr_UnrecognizedFormat for a bad definition.
    VodirNetErr LoadDefinitions(const NFile& file);
    void InitialiseStatsMap();
    void OnRead(const VodirNetStatsDownloaded_t& record, const CStatistics* statistics);
    void Clear();
    void ClearOthers();

    std::map<NString, std::vector<NString>> GetStatsMap() const;
    size_t GetRunningDownloadCount() const;

    // The player has set values that no finished upload has sent yet.
    bool HasUnsentValues() const;

  private:
    const CStatistics* GetStatistics(CVodirNetUserID user) const;
    // Notes a value the player set, under the statistics lock.
    void NoteOwnChange(const NString& key);
    // Puts the player's unsent values over a downloaded set, under the statistics lock.
    void KeepOwnChanges(CStatistics& downloaded, CVodirNetUserID user);

    std::unique_ptr<CReadStatsResponder> mRead;
    std::unique_ptr<CWriteStatsResponder> mWrite;
    CStatistics mOwn;
    std::map<uint32_t, std::unique_ptr<CStatistics>> mOthers;
    std::map<uint32_t, std::unique_ptr<CReadStatsResponder>> mDownloads;
    mutable NMutex mLock{kLockSpinCount};
    std::map<NString, std::vector<NString>> mStatsMap;
    bool mOwnValuesChanged = false;
    // The keys the player set since the last upload that sent them, each with the serial of its last change;
    // a download does not replace these values.
    std::map<NString, uint64_t> mOwnChanges;
    uint64_t mChangeSerial = 0;
    // The last change the running upload carries.
    uint64_t mUploadSerial = 0;
    // The player the changes were made for; 0 while nobody was logged in.
    uint32_t mChangesUser = 0;
};
