#pragma once

#include "RemoteResources/CVodirRemoteResource.h"
#include "RemoteResources/CVodirRemoteResourceURLTemplate.h"

#include "NFile.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CClientHTTP;
class CVodirRemoteResourceDownloader;
struct VodirVFS_SFile_t;

// One zip archive of remote content: the resources that need it, the files it must deliver, and its status,
// which compares the MD5 of the installed archive ("local") with the one the server announced ("server").
class CVodirRemoteResourcePack : public NListener
{
  public:
    using Table = std::map<NString, CVodirRemoteResourcePack>;

    // The packs of the configured resources, and one per resource registered at run time.
    static Table& GetPackTable();
    static Table& GetUnregisteredPackTable();

    explicit CVodirRemoteResourcePack(const NString& identifier);
    ~CVodirRemoteResourcePack() override;

    void RegisterFile(const VodirVFS_SFile_t* file, unsigned long long size,
                      const std::set<CVodirRemoteResource*>& resources);
    // Asks the server for the checksum, works out the status, and installs an archive that on-demand
    // resources already hold.
    void Initialise(const CVodirRemoteResourceURLTemplate& urlTemplate);
    void InitialiseUnregistered(const CVodirRemoteResourceURLTemplate& urlTemplate, CVodirRemoteResource* resource,
                                const NFile& targetFolder, unsigned long long size);
    int32_t UpdateStatus();
    // Installs Downloads/ID/ID.zip when its MD5 matches the checksum this run's server announced, or as it
    // is when the server announced none; the archive is deleted afterwards whatever the outcome.
    CVodirRemoteResource::Error Install();
    void Unregister(CVodirRemoteResource* resource);
    void MarkDownloaded(CVodirRemoteResource* resource);
    void Cancel();

    NString GetID() const { return mIdentifier; }
    int32_t GetStatus() const { return mStatus.load(); }
    std::set<CVodirRemoteResource*> GetResources() const;
    bool IsMarkedDownloaded(CVodirRemoteResource* resource) const;
    bool HasResources() const { return !mResources.empty(); }
    const std::vector<const VodirVFS_SFile_t*>& GetFiles() const { return mFiles; }
    uint64_t GetTotalSize() const { return mTotalSize; }
    NString GetURL() const { return mURL; }
    double GetInstallProgress() const { return mInstallProgress.load(); }

    NFile GetChecksumFile(bool server) const;
    NFile GetArchiveFile() const;
    NFile GetDownloadFolder() const;

    void DoMessage(NBroadcastMsg message, const void* param) override;

  private:
    // What a retry task holds: the pack while it lives.
    struct Life
    {
        std::mutex mutex;
        CVodirRemoteResourcePack* pack = nullptr;
    };

    void SendChecksumRequest();
    void OnHeaders(uint32_t statusCode, const NString& announced);
    void OnTransportStatus(uint32_t status, uint32_t failure);
    // Runs Install on the main run loop, if the pack still exists then.
    void PostInstall();
    CVodirRemoteResource::Error InstallArchive(const NFile& archive, const NString& digest);

    NString mIdentifier;
    std::map<CVodirRemoteResource*, bool> mResources;
    std::vector<const VodirVFS_SFile_t*> mFiles;
    uint64_t mTotalSize = 0;
    NString mURL;
    NFile mTargetFolder;
    std::atomic<int32_t> mStatus{CVodirRemoteResource::kStatusNotDownloaded};
    std::atomic<double> mInstallProgress{0.0};
    std::shared_ptr<CClientHTTP> mClient;
    std::unique_ptr<CVodirRemoteResourceDownloader> mDownloader;
    std::shared_ptr<Life> mLife;

    // Serialises the checksum files, the status and the flags below between the transfer thread and the
    // caller's thread.
    mutable NMutex mLock{3000};
    bool mAwaitingAnswer = false; // a checksum request has been sent and not answered
    bool mInstallWaiting = false; // an archive waits for the server's checksum
    NString mAnnounced;           // the checksum this run's server announced; empty when none
};
