/*
 * Ties each named remote resource to the packs that hold its files, which live in two pack tables,
 * one for registered packs and one for unregistered packs. RegisterFile and InitialiseUnregistered
 * create packs in those tables and link resources to them. InitialisePacks then initialises every
 * registered pack from a URL template, and UpdateStatus combines the packs' statuses. The
 * destructor unregisters the resource from each pack and erases any pack left with no resources.
 * Static helpers give the folder layout under the RemoteResources application-support folder,
 * error names and messages, and logging.
 */
#include "RemoteResources/CVodirRemoteResource.h"

#include "RemoteResources/CVodirRemoteResourceLog.h"
#include "RemoteResources/CVodirRemoteResourcePack.h"

#include "Files/CVodirFolders.h"
#include "Strings/CVodirStrings.h"

namespace
{
const char* const kErrorNames[] = {"None",     "InvalidResource", "NetworkFailed", "TimedOut", "Cancelled",
                                   "DiskFull", "DownloadCorrupt", "Generic",       "Unknown"};
} // namespace

CVodirRemoteResource::CVodirRemoteResource(const NString& name) : mName(name) {}

CVodirRemoteResource::~CVodirRemoteResource()
{
    // A pack is erased only if its table entry is this very pack, checked by address, so a pack
    // with the same ID in the other table is untouched.
    for (CVodirRemoteResourcePack* pack : mPacks)
    {
        pack->Unregister(this);
        if (pack->HasResources())
            continue;
        const NString id = pack->GetID();
        CVodirRemoteResourcePack::Table& packs = CVodirRemoteResourcePack::GetPackTable();
        auto found = packs.find(id);
        if (found != packs.end() && &found->second == pack)
            packs.erase(found);
        else
        {
            CVodirRemoteResourcePack::Table& unregistered = CVodirRemoteResourcePack::GetUnregisteredPackTable();
            auto other = unregistered.find(id);
            if (other != unregistered.end() && &other->second == pack)
                unregistered.erase(other);
        }
    }
}

int32_t CVodirRemoteResource::UpdateStatus()
{
    // The result is the lowest of the packs' statuses, starting from up-to-date, so a resource
    // with no packs counts as up to date.
    int32_t status = kStatusUpToDate;
    for (CVodirRemoteResourcePack* pack : mPacks)
        status = std::min(status, pack->GetStatus());
    // A resource that is not downloaded returns before any pack is marked downloaded.
    if (status == kStatusNotDownloaded)
    {
        VODIR_REMOTE_LOG(mName, "Resource not downloaded");
        return status;
    }
    VODIR_REMOTE_LOG(mName, status == kStatusUpToDate ? "Resource up to date" : "Resource out of date");
    for (CVodirRemoteResourcePack* pack : mPacks)
        pack->MarkDownloaded(this);
    return status;
}

void CVodirRemoteResource::InitialiseUnregistered(const CVodirRemoteResourceURLTemplate& urlTemplate,
                                                  const NFile& folder, unsigned long long size)
{
    // The pack is keyed by the resource's own name; if that pack already exists, nothing is linked
    // or initialised.
    auto [entry, created] = CVodirRemoteResourcePack::GetUnregisteredPackTable().try_emplace(mName, mName);
    if (!created)
        return;
    CVodirRemoteResourcePack* pack = &entry->second;
    mPacks.insert(pack);
    pack->InitialiseUnregistered(urlTemplate, this, folder, size);
    UpdateStatus();
}

void CVodirRemoteResource::Cancel()
{
    // Only packs recorded in mTransfers are cancelled; mPacks is not consulted.
    for (CVodirRemoteResourcePack* pack : mTransfers)
        pack->Cancel();
}

void CVodirRemoteResource::RegisterFile(const VodirVFS_SFile_t* file, unsigned long long size, const NString& packID,
                                        const std::set<CVodirRemoteResource*>& resources)
{
    // Resources are linked to a pack only when this call creates it; later calls for the same ID
    // still register the file but add no links.
    auto [entry, created] = CVodirRemoteResourcePack::GetPackTable().try_emplace(packID, packID);
    CVodirRemoteResourcePack* pack = &entry->second;
    if (created)
    {
        for (CVodirRemoteResource* resource : resources)
            resource->mPacks.insert(pack);
    }
    pack->RegisterFile(file, size, resources);
}

void CVodirRemoteResource::InitialisePacks(const CVodirRemoteResourceURLTemplate& urlTemplate)
{
    for (auto& [id, pack] : CVodirRemoteResourcePack::GetPackTable())
        pack.Initialise(urlTemplate);
}

NFile CVodirRemoteResource::GetRootDirectory()
{
    return CVodirFolders::GetAppSupport("RemoteResources");
}

NFile CVodirRemoteResource::GetDataDirectory()
{
    return GetRootDirectory().GetChild("Data");
}

NFile CVodirRemoteResource::GetDownloadsDirectory()
{
    return GetRootDirectory().GetChild("Downloads");
}

NFile CVodirRemoteResource::GetChecksumsDirectory()
{
    return GetRootDirectory().GetChild("Checksums");
}

NFile CVodirRemoteResource::GetLogsDirectory()
{
    return GetRootDirectory().GetChild("Logs");
}

std::vector<NFile> CVodirRemoteResource::GetLogFiles()
{
    return CVodirRemoteResourceLog::GetLogFiles(GetLogsDirectory());
}

const char* CVodirRemoteResource::GetErrorName(Error error)
{
    // Any value past the table, including a negative one turned unsigned, gives an empty name.
    const auto index = size_t(uint32_t(error));
    return index < std::size(kErrorNames) ? kErrorNames[index] : "";
}

NString CVodirRemoteResource::GetErrorMessage(Error error)
{
    // The message key is "RemoteResources.Error" followed by the name, such as
    // RemoteResources.ErrorTimedOut.
    return CVodirStrings::Get().GetString(NString("RemoteResources.Error") + GetErrorName(error));
}

void CVodirRemoteResource::LogMessage(const char* sourceFile, unsigned int line, const char* function,
                                      const NString& category, const NString& message)
{
    CVodirRemoteResourceLog::Get().Write(sourceFile, line, function, category, message);
}
