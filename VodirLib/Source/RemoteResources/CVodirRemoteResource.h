#pragma once

#include "RemoteResources/CVodirRemoteResourceURLTemplate.h"

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <set>
#include <vector>

class CVodirRemoteResourcePack;
struct VodirVFS_SFile_t;

// One named piece of remote content: the packs that hold its files, and its status, the worst of theirs.
// Also what the whole remote-resource feature shares: its folders, error codes and log.
class CVodirRemoteResource
{
  public:
    enum Error : int32_t
    {
        None = 0,
        InvalidResource = 1,
        NetworkFailed = 2,
        TimedOut = 3,
        Cancelled = 4,
        DiskFull = 5,
        DownloadCorrupt = 6,
        Generic = 7,
        Unknown = 8,
    };

    // Statuses of packs and resources.
    enum Status : int32_t
    {
        kStatusNotDownloaded = 0,
        kStatusOutOfDate = 1,
        kStatusUpToDate = 2,
    };

    // Passed by the caller of a download; a downloader sets state 2 once its transfer has started.
    struct DownloadStatus
    {
        int32_t state = 0;
    };

    explicit CVodirRemoteResource(const NString& name);
    virtual ~CVodirRemoteResource();
    CVodirRemoteResource(const CVodirRemoteResource&) = delete;
    CVodirRemoteResource& operator=(const CVodirRemoteResource&) = delete;

    // The status, recomputed from the packs (never stored).
    int32_t Initialise() { return UpdateStatus(); }
    int32_t UpdateStatus();
    // Gives a resource registered at run time a pack of its own, installing into `folder`.
    void InitialiseUnregistered(const CVodirRemoteResourceURLTemplate& urlTemplate, const NFile& folder,
                                unsigned long long size);
    void Cancel();

    const NString& GetName() const { return mName; }
    const std::set<CVodirRemoteResourcePack*>& GetPacks() const { return mPacks; }

    static void RegisterFile(const VodirVFS_SFile_t* file, unsigned long long size, const NString& packID,
                             const std::set<CVodirRemoteResource*>& resources);
    static void InitialisePacks(const CVodirRemoteResourceURLTemplate& urlTemplate);

    // Below the application-support folder's "RemoteResources".
    static NFile GetRootDirectory();
    static NFile GetDataDirectory();
    static NFile GetDownloadsDirectory();
    static NFile GetChecksumsDirectory();
    static NFile GetLogsDirectory();
    // The log files, newest first.
    static std::vector<NFile> GetLogFiles();

    static NString GetErrorMessage(Error error);
    static const char* GetErrorName(Error error);

    // One line in the remote-resource log; the format is this code's own, never outside text.
    template <typename... Args>
    static void Log(const char* sourceFile, unsigned int line, const char* function, const NString& category,
                    const char* format, const Args&... args)
    {
        LogMessage(sourceFile, line, function, category, NString::Format(format, args...));
    }
    static void LogMessage(const char* sourceFile, unsigned int line, const char* function, const NString& category,
                           const NString& message);

  private:
    NString mName;
    std::set<CVodirRemoteResourcePack*> mPacks;
    std::set<CVodirRemoteResourcePack*> mTransfers;
};

#define VODIR_REMOTE_LOG(category, ...) CVodirRemoteResource::Log(__FILE__, __LINE__, __func__, category, __VA_ARGS__)
