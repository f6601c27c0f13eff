/*
 * Keeps the cloud container's state in process-wide globals behind one mutex: a sign-in token, an
 * optional root, a download switch and per-path status strings. An empty token makes container
 * paths and document lists empty, and makes no item ubiquitous. File-system work runs after the
 * mutex is released, on a root copied while it was held.
 */
#include "CDFileManager.h"

#include "NFile.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace
{
std::mutex gManagerGuard;
NString gToken;
NString gRoot;
bool gDownloadsSucceed = true;
std::map<NString, NString> gStatuses;

// The caller must hold gManagerGuard. With no root set and HOME unset, the root is
// "/tmp/CloudDocuments".
NString RootLocked()
{
    if (gRoot.IsNotEmpty())
        return gRoot;
    const char* home = std::getenv("HOME");
    return NString(home != nullptr ? home : "/tmp") + NString("/CloudDocuments");
}

bool IsBelow(const NString& path, const NString& root)
{
    // The "/" suffix keeps siblings out: with root "/r/Cloud", "/r/CloudX/a" is not below it but
    // "/r/Cloud/a" is.
    return path == root || path.StartsWith(root + NString("/"));
}
} // namespace

NString CDFileManager::GetUbiquityIdentityToken()
{
    std::lock_guard hold(gManagerGuard);
    return gToken;
}

NString CDFileManager::GetContainerPath(const NString& identifier)
{
    NString path;
    {
        std::lock_guard hold(gManagerGuard);
        if (gToken.IsEmpty())
            return NString();
        // An empty identifier maps to the "default" folder, for example
        // "$HOME/CloudDocuments/default".
        path = RootLocked() + NString("/") + (identifier.IsEmpty() ? NString("default") : identifier);
    }
    NFile folder(path);
    if (!folder.IsDirectory())
    {
        // Creates the root folder when it is missing, before the container folder itself.
        NFile parent = folder.GetParent();
        if (!parent.Exists())
            parent.CreateDirectory();
        folder.CreateDirectory();
    }
    return path;
}

bool CDFileManager::StartDownloading(const NString& path)
{
    std::lock_guard hold(gManagerGuard);
    // Grants any path below the root, whether it exists or not; nothing is actually downloaded.
    return gDownloadsSucceed && gToken.IsNotEmpty() && IsBelow(path, RootLocked());
}

bool CDFileManager::IsUbiquitousItem(const NString& path)
{
    {
        std::lock_guard hold(gManagerGuard);
        if (gToken.IsEmpty() || !IsBelow(path, RootLocked()))
            return false;
    }
    // Checked outside the lock, so the file-system call does not hold the mutex.
    return NFile(path).Exists();
}

bool CDFileManager::GetDownloadingStatus(const NString& path, NString& status)
{
    if (!IsUbiquitousItem(path))
        return false;
    std::lock_guard hold(gManagerGuard);
    const auto found = gStatuses.find(path);
    // Statuses are keyed by the exact path string, so a path with no status set reads as current.
    status = found == gStatuses.end() ? NString(kStatusCurrent) : found->second;
    return true;
}

std::vector<NString> CDFileManager::GetAllDocuments()
{
    std::vector<NString> documents;
    NString root;
    {
        std::lock_guard hold(gManagerGuard);
        if (gToken.IsEmpty())
            return documents;
        root = RootLocked();
    }
    // Descends into every folder below the root, across all containers, and collects files only.
    std::function<void(const NFile&)> walk = [&](const NFile& folder)
    {
        for (const NFile& child : folder.GetChildren())
        {
            if (child.IsDirectory())
                walk(child);
            else
                documents.push_back(child.GetPath());
        }
    };
    walk(NFile(root));
    return documents;
}

void CDFileManager::SetUbiquityIdentityToken(const NString& token)
{
    std::lock_guard hold(gManagerGuard);
    gToken = token;
}

void CDFileManager::SetContainerRoot(const NString& path)
{
    std::lock_guard hold(gManagerGuard);
    gRoot = path;
}

NString CDFileManager::GetContainerRoot()
{
    std::lock_guard hold(gManagerGuard);
    return RootLocked();
}

void CDFileManager::SetDownloadRequestsSucceed(bool succeed)
{
    std::lock_guard hold(gManagerGuard);
    gDownloadsSucceed = succeed;
}

void CDFileManager::SetDownloadingStatus(const NString& path, const NString& status)
{
    std::lock_guard hold(gManagerGuard);
    if (status.IsEmpty())
        gStatuses.erase(path);
    else
        gStatuses[path] = status;
}

void CDFileManager::Reset()
{
    std::lock_guard hold(gManagerGuard);
    gToken.Clear();
    gRoot.Clear();
    gDownloadsSucceed = true;
    gStatuses.clear();
}
