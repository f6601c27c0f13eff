/*
 * Each pack asks the server, with a HEAD request, for the MD5 of its archive and stores it as the
 * "server" checksum file. The "local" file holds the MD5 written after a successful install, and
 * comparing the two gives the status. HTTP answers arrive through DoMessage from the client and
 * are handled under mLock. Flags on that lock let Initialise hold a pre-downloaded archive until
 * this run's answer, or a connection failure, arrives; the held install is then posted to the main
 * run loop. Retry and install tasks hold only a weak reference to Life, which the destructor
 * clears, so they do nothing once the pack is gone.
 */
#include "RemoteResources/CVodirRemoteResourcePack.h"

#include "RemoteResources/CVodirRemoteResourceArchive.h"
#include "RemoteResources/CVodirRemoteResourceChecksum.h"
#include "RemoteResources/CVodirRemoteResourceDownloader_ODR.h"
#include "RemoteResources/CVodirRemoteResourceRetry.h"

#include "Network/CClientHTTP.h"
#include "VFS/CVodirVFSUtilities.h"

#include "NRunLoop.h"

#include <sys/stat.h>

#include <set>
#include <string>

namespace
{
// This response header carries the archive's MD5.
constexpr const char* kChecksumHeader = "X-Remote-Resource-MD5";
// Only a redirect response counts as an answer carrying the checksum; any other code is logged as
// a failure.
constexpr uint32_t kStatusRedirect = 302;

// Whether anything, a dangling link included, is at the path.
bool IsOccupied(const NFile& file)
{
    struct stat info{};
    // lstat does not follow links, so a link whose target is missing still counts and is deleted
    // before extraction.
    return ::lstat(file.GetPathUTF8().c_str(), &info) == 0;
}
} // namespace

CVodirRemoteResourcePack::Table& CVodirRemoteResourcePack::GetPackTable()
{
    // The table is allocated once and never deleted, so its packs are not destroyed at process
    // exit.
    static Table* sTable = new Table();
    return *sTable;
}

CVodirRemoteResourcePack::Table& CVodirRemoteResourcePack::GetUnregisteredPackTable()
{
    static Table* sTable = new Table();
    return *sTable;
}

CVodirRemoteResourcePack::CVodirRemoteResourcePack(const NString& identifier)
    : mIdentifier(identifier), mClient(CClientHTTP::Create(NString())), mLife(std::make_shared<Life>())
{
    // Life shares the pack pointer with retry and install tasks. Listening to the pack's own
    // client routes header and status messages to DoMessage.
    mLife->pack = this;
    mClient->AddListener(this);
}

CVodirRemoteResourcePack::~CVodirRemoteResourcePack()
{
    // Messages stop before the pointer is cleared.
    RemoveFromBroadcasters();
    {
        // Taking the mutex waits for a task that is running against this pack; the cleared pointer
        // makes later tasks return.
        std::lock_guard hold(mLife->mutex);
        mLife->pack = nullptr;
    }
    mDownloader.reset();
    mClient.reset();
}

void CVodirRemoteResourcePack::RegisterFile(const VodirVFS_SFile_t* file, unsigned long long size,
                                            const std::set<CVodirRemoteResource*>& resources)
{
    mFiles.push_back(file);
    mTotalSize += size;
    for (CVodirRemoteResource* resource : resources)
        mResources[resource] = false;
}

std::set<CVodirRemoteResource*> CVodirRemoteResourcePack::GetResources() const
{
    std::set<CVodirRemoteResource*> resources;
    for (const auto& [resource, downloaded] : mResources)
        resources.insert(resource);
    return resources;
}

bool CVodirRemoteResourcePack::IsMarkedDownloaded(CVodirRemoteResource* resource) const
{
    auto found = mResources.find(resource);
    // An unknown resource counts as not downloaded.
    return found != mResources.end() && found->second;
}

void CVodirRemoteResourcePack::Unregister(CVodirRemoteResource* resource)
{
    mResources.erase(resource);
}

void CVodirRemoteResourcePack::MarkDownloaded(CVodirRemoteResource* resource)
{
    // operator[] adds the resource when it was not registered.
    mResources[resource] = true;
}

void CVodirRemoteResourcePack::Cancel()
{
    if (mDownloader != nullptr)
        mDownloader->Cancel();
}

NFile CVodirRemoteResourcePack::GetChecksumFile(bool server) const
{
    // For the identifier P, this gives "P_server.md5" or "P_local.md5" in the checksums folder.
    return CVodirRemoteResource::GetChecksumsDirectory().GetChild(
        NString::Format("%@_%s.md5", mIdentifier, server ? "server" : "local"));
}

NFile CVodirRemoteResourcePack::GetDownloadFolder() const
{
    return CVodirRemoteResource::GetDownloadsDirectory().GetChild(mIdentifier);
}

NFile CVodirRemoteResourcePack::GetArchiveFile() const
{
    return GetDownloadFolder().GetChild(mIdentifier + ".zip");
}

void CVodirRemoteResourcePack::Initialise(const CVodirRemoteResourceURLTemplate& urlTemplate)
{
    // With an invalid template no URL or request is made, mAwaitingAnswer stays false, and a
    // pre-downloaded archive installs at once.
    if (urlTemplate.IsValid())
    {
        mURL = urlTemplate.MakeURL(mIdentifier);
        {
            StNMutex hold(mLock);
            // The flag is set before the request goes out. An answer on the transfer thread could
            // otherwise clear it first and leave it stuck true.
            mAwaitingAnswer = true;
        }
        SendChecksumRequest();
    }

    // Only a pack with no local checksum looks for a pre-downloaded archive; up-to-date and
    // out-of-date packs return here.
    if (UpdateStatus() != CVodirRemoteResource::kStatusNotDownloaded)
        return;
    // The downloader exists only for this copy and is released at once.
    mDownloader = std::make_unique<CVodirRemoteResourceDownloader_ODR>(mIdentifier, mTotalSize);
    auto [available, error] =
        static_cast<CVodirRemoteResourceDownloader_ODR&>(*mDownloader).CopyIfPreDownloaded();
    mDownloader.reset();
    // When nothing is available, or the copy fails, nothing is installed and the status stays not
    // downloaded.
    if (!available || error != CVodirRemoteResource::None)
        return;

    // The archive is installed once this run's server has answered: a checksum stored by an earlier run may
    // be stale.
    {
        StNMutex hold(mLock);
        // This check runs under the same lock the answer handlers use. Either an answer has
        // already cleared the flag and the install runs here, or the handler will see
        // mInstallWaiting and post the install.
        if (mAwaitingAnswer)
        {
            VODIR_REMOTE_LOG(mIdentifier, "Archive waits for the server's checksum");
            mInstallWaiting = true;
            return;
        }
    }
    Install();
}

void CVodirRemoteResourcePack::InitialiseUnregistered(const CVodirRemoteResourceURLTemplate& urlTemplate,
                                                      CVodirRemoteResource* resource, const NFile& targetFolder,
                                                      unsigned long long size)
{
    // These are set before Initialise, whose downloader uses mTotalSize and whose install uses
    // mTargetFolder.
    mResources[resource] = false;
    mTargetFolder = targetFolder;
    mTotalSize = size;
    Initialise(urlTemplate);
}

int32_t CVodirRemoteResourcePack::UpdateStatus()
{
    StNMutex hold(mLock);
    const NString local = CVodirRemoteResourceChecksum::ReadFile(GetChecksumFile(false));
    const NString server = CVodirRemoteResourceChecksum::ReadFile(GetChecksumFile(true));
    int32_t status;
    const char* format;
    // Examples: no local checksum gives not downloaded; local a with server a gives up to date;
    // local a with server b gives out of date; local a with no server checksum is assumed up to
    // date.
    if (local.IsEmpty())
    {
        status = CVodirRemoteResource::kStatusNotDownloaded;
        format = "Pack not downloaded (local checksum: \"%@\", server checksum: \"%@\")";
    }
    else if (server.IsNotEmpty() && local == server)
    {
        status = CVodirRemoteResource::kStatusUpToDate;
        format = "Pack up to date (local checksum: \"%@\", server checksum: \"%@\")";
    }
    else if (server.IsNotEmpty())
    {
        status = CVodirRemoteResource::kStatusOutOfDate;
        format = "Pack out of date (local checksum: \"%@\", server checksum: \"%@\")";
    }
    else
    {
        status = CVodirRemoteResource::kStatusUpToDate;
        format = "Pack assumed up to date (local checksum: \"%@\", server checksum: \"%@\")";
    }
    // The status is stored atomically so GetStatus can read it without the lock.
    mStatus.store(status);
    VODIR_REMOTE_LOG(mIdentifier, format, local, server);
    return status;
}

void CVodirRemoteResourcePack::SendChecksumRequest()
{
    // Without a URL no request is sent, so scheduled retries do nothing either.
    if (mURL.IsNotEmpty())
        mClient->GetURLAsync(mURL, kHTTPMethodHEAD);
}

void CVodirRemoteResourcePack::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message == kMsgHTTPReceiveHeader)
    {
        const auto* headers = static_cast<const MsgHTTPReceiveHeader*>(param);
        OnHeaders(headers->statusCode, headers->headers.GetValue(kChecksumHeader));
    }
    else if (message == kMsgHTTPStatus)
    {
        const auto* status = static_cast<const MsgHTTPStatus*>(param);
        OnTransportStatus(status->status, status->failure);
    }
}

void CVodirRemoteResourcePack::OnHeaders(uint32_t statusCode, const NString& announced)
{
    bool install = false;
    {
        StNMutex hold(mLock);
        if (statusCode == kStatusRedirect)
        {
            // The normalised value becomes this run's announcement. The server file is rewritten
            // and the status recomputed only when the value differs: with stored a, announced b
            // and local a, the pack becomes out of date.
            const NString value = CVodirRemoteResourceChecksum::NormaliseAnnouncement(announced);
            mAnnounced = value;
            const NFile serverFile = GetChecksumFile(true);
            if (value != CVodirRemoteResourceChecksum::ReadFile(serverFile))
            {
                CVodirRemoteResourceChecksum::WriteFile(serverFile, value);
                VODIR_REMOTE_LOG(mIdentifier, "Checksum updated from server: %@", value);
                UpdateStatus();
            }
        }
        else
            VODIR_REMOTE_LOG(mIdentifier, "Failed to update checksum from server (error: %d)", int(statusCode));
        // Any header answer ends the wait. The held install is taken and cleared under the lock,
        // so it is posted only once.
        mAwaitingAnswer = false;
        install = mInstallWaiting;
        mInstallWaiting = false;
    }
    // A header answer resets the retry delay.
    CVodirRemoteResourceRetry::Reset();
    if (install)
        PostInstall();
}

void CVodirRemoteResourcePack::OnTransportStatus(uint32_t status, uint32_t failure)
{
    // Other transport statuses are ignored here; header answers go to OnHeaders.
    if (status != kHTTPStatusCancelled && status != kHTTPStatusUnexpectedDisconnect)
        return;
    // Without an answer there is no checksum to hold the archive to: it is installed as it is.
    bool install = false;
    {
        StNMutex hold(mLock);
        // mAnnounced is left as it was. Unless an earlier redirect set it, the archive is accepted
        // as it is.
        mAwaitingAnswer = false;
        install = mInstallWaiting;
        mInstallWaiting = false;
    }
    if (install)
        PostInstall();

    const double delay = CVodirRemoteResourceRetry::NextDelay();
    VODIR_REMOTE_LOG(mIdentifier,
                     "Connection %s while requesting checksum from server (error: %d); retrying in %f seconds",
                     status == kHTTPStatusCancelled ? "cancelled" : "unexpectedly disconnected", int(failure), delay);
    // The task keeps only a weak reference. The lock and null check under Life's mutex keep it
    // from calling into a destroyed pack.
    std::weak_ptr<Life> life = mLife;
    CVodirRemoteResourceRetry::Schedule(delay,
                                        [life]
                                        {
                                            std::shared_ptr<Life> alive = life.lock();
                                            if (alive == nullptr)
                                                return;
                                            std::lock_guard hold(alive->mutex);
                                            if (alive->pack != nullptr)
                                                alive->pack->SendChecksumRequest();
                                        });
}

void CVodirRemoteResourcePack::PostInstall()
{
    std::weak_ptr<Life> life = mLife;
    NRunLoop::AddToMainAsync(
        [life]
        {
            std::shared_ptr<Life> alive = life.lock();
            if (alive == nullptr)
                return;
            std::lock_guard hold(alive->mutex);
            if (alive->pack != nullptr)
                alive->pack->Install();
        });
}

CVodirRemoteResource::Error CVodirRemoteResourcePack::Install()
{
    VODIR_REMOTE_LOG(mIdentifier, "Installing...");
    const NFile archive = GetArchiveFile();
    // The digest is taken before installing; InstallArchive refuses an empty digest as corrupt.
    const NString digest = CVodirRemoteResourceChecksum::ComputeFileMD5(archive);
    CVodirRemoteResource::Error error = InstallArchive(archive, digest);

    // The download folder is removed whatever the outcome, so a failed archive has to be fetched
    // again.
    NFile(GetDownloadFolder()).Delete();
    if (error == CVodirRemoteResource::None)
    {
        VODIR_REMOTE_LOG(mIdentifier, "Installation complete");
        StNMutex hold(mLock);
        // The local checksum is written only on success. The status is then recomputed: up to date
        // when it equals the server checksum or when there is none.
        CVodirRemoteResourceChecksum::WriteFile(GetChecksumFile(false), digest);
        UpdateStatus();
    }
    else
        VODIR_REMOTE_LOG(mIdentifier, "Error: %@", CVodirRemoteResource::GetErrorMessage(error));
    return error;
}

CVodirRemoteResource::Error CVodirRemoteResourcePack::InstallArchive(const NFile& archiveFile, const NString& digest)
{
    CVodirRemoteResourceArchive archive;
    // An archive that fails to open, or has an empty digest, is reported as corrupt.
    if (!archive.Open(archiveFile) || digest.IsEmpty())
    {
        VODIR_REMOTE_LOG(mIdentifier, "Failed to load archive: %@", archiveFile.GetPath());
        return CVodirRemoteResource::DownloadCorrupt;
    }

    // Only an archive with the checksum this run's server announced is installed. Without an announcement
    // (no answer, an error status, no header) the pack the platform delivered is kept as it is; a checksum
    // stored by an earlier run does not count, or a stale one would refuse the pack at every start.
    {
        NString announced;
        {
            StNMutex hold(mLock);
            announced = mAnnounced;
        }
        // For example, an announcement a with digest b is refused; an empty announcement lets the
        // archive through.
        if (announced.IsNotEmpty() && announced != digest)
        {
            VODIR_REMOTE_LOG(mIdentifier, "Archive checksum %@ does not match the server's checksum \"%@\"", digest,
                             announced);
            return CVodirRemoteResource::DownloadCorrupt;
        }
    }

    // Names are outside data: refuse the whole archive before anything is written when one could leave the
    // folder.
    NStatus scan = archive.VisitEntries(
        [this](const CVodirRemoteResourceArchive::Entry& entry)
        {
            // This first pass writes nothing. The first unsafe name stops the visit with
            // kNErrPermission.
            if (CVodirRemoteResourceArchive::IsSafeEntryName(entry.name))
                return kNoErr;
            VODIR_REMOTE_LOG(mIdentifier, "Unsafe item in archive: %@", NString(entry.name));
            return kNErrPermission;
        });
    if (scan != kNoErr)
    {
        // Unsafe names have already been logged one by one, so only other errors, which are read
        // failures, are logged here.
        if (scan != kNErrPermission)
            VODIR_REMOTE_LOG(mIdentifier, "Failed to load archive: %@", archiveFile.GetPath());
        return CVodirRemoteResource::DownloadCorrupt;
    }

    const NFile dataFolder = CVodirRemoteResource::GetDataDirectory();
    // Expected paths are relative to the data folder. For example, data folder D and file
    // D/a/b.png give "a/b.png"; a path outside D is kept whole.
    const std::string dataPrefix = dataFolder.GetPathUTF8() + "/";
    std::set<std::string> expected;
    for (const VodirVFS_SFile_t* file : mFiles)
    {
        std::string path = CVodirVFSUtilities::FullpathOf(file);
        if (path.compare(0, dataPrefix.size(), dataPrefix) == 0)
            path.erase(0, dataPrefix.size());
        expected.insert(path);
    }

    const uint64_t count = archive.GetEntryCount();
    // With a target folder every entry is extracted under it. Without one, only expected entries
    // are extracted, into the data folder.
    const bool hasTarget = mTargetFolder.IsValid();
    CVodirRemoteResource::Error error = CVodirRemoteResource::None;
    mInstallProgress.store(0.0);
    const NStatus visited = archive.VisitEntries(
        [&](const CVodirRemoteResourceArchive::Entry& entry)
        {
            std::string name = entry.name;
            // A folder entry's name ends in '/', which is dropped so it can match an expected
            // path: "a/" becomes "a".
            if (entry.isFolder)
                name.pop_back();
            NStatus result = kNoErr;
            auto found = expected.find(name);
            if (found != expected.end() || hasTarget)
            {
                // Erasing the path marks it as delivered; whatever is left is checked after the
                // visit.
                if (found != expected.end())
                    expected.erase(found);
                NFile destination;
                result = CVodirRemoteResourceArchive::ResolveDestination(hasTarget ? mTargetFolder : dataFolder,
                                                                         entry.name, destination);
                // An existing item, a dangling link included, is deleted so the extraction writes
                // a fresh one.
                if (result == kNoErr && IsOccupied(destination))
                    result = NFile(destination).Delete();
                if (result == kNoErr)
                    result = archive.ExtractCurrent(entry, destination);
                const NString shown = destination.IsValid() ? destination.GetPath() : NString(name);
                // Disk full is reported as its own error and is not logged here.
                if (result == kNErrDiskFull)
                    error = CVodirRemoteResource::DiskFull;
                else if (result != kNoErr)
                {
                    VODIR_REMOTE_LOG(mIdentifier, "Failed to extract %@ to %@ (error: %d)", NString(entry.name),
                                     shown, result);
                    error = CVodirRemoteResource::Unknown;
                }
                else
                    VODIR_REMOTE_LOG(mIdentifier, "Extracted %@ to %@", NString(entry.name), shown);
            }
            else
                VODIR_REMOTE_LOG(mIdentifier, "Unexpected item in archive: %@", NString(entry.name));
            // Each entry that succeeds, including a skipped unexpected one, adds 1/count; with 4
            // entries each adds 0.25. A failing entry adds nothing.
            if (result == kNoErr && count > 0)
                mInstallProgress.store(mInstallProgress.load() + 1.0 / double(count));
            return result;
        });
    // A visit failure with no per-entry error is a read failure and is reported as corrupt;
    // per-entry errors keep their own code.
    if (visited != kNoErr && error == CVodirRemoteResource::None)
    {
        VODIR_REMOTE_LOG(mIdentifier, "Failed to load archive: %@", archiveFile.GetPath());
        error = CVodirRemoteResource::DownloadCorrupt;
    }

    if (error == CVodirRemoteResource::None)
    {
        // An expected path that was not extracted passes only when it already exists as a
        // directory in the data folder. Every other missing path is logged and makes the archive
        // corrupt.
        for (const std::string& path : expected)
        {
            const NFile folder = dataFolder.GetChild(NString(path));
            if (folder.IsValid() && folder.IsDirectory())
                continue;
            VODIR_REMOTE_LOG(mIdentifier, "Could not find %@ in downloaded archive", NString(path));
            error = CVodirRemoteResource::DownloadCorrupt;
        }
    }
    return error;
}
