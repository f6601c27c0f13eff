#include "Warmer/Vodir3DWarmerUtilities.h"

#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "NBundle.h"
#include "NFileUtilities.h"
#include "Warmer/Vodir3DWarmerDB.h"

NFile Vodir3DWarmerUtilities::GetVodirCacheFile(const NString& name)
{
    return CVodirFolders::GetAppSupport(name);
}

NFile Vodir3DWarmerUtilities::GetVodirCache()
{
    const NFile target = GetVodirCacheFile(kStoreName);
    InstallVodirCache(GetVodirCacheFile(kServerStoreName), target);
    // The application's shipped copy, looked up by its whole file name.
    InstallVodirCache(CFileUtilities::GetBundleResource(kStoreName, NString(), NString()), target);
    return target;
}

void Vodir3DWarmerUtilities::InstallVodirCache(const NFile& source, const NFile& target)
{
    if (!source.IsValid() || !target.IsValid() || !source.IsFile())
        return;

    if (!target.Exists())
    {
        source.CopyTo(target, NFileParents::Make);
        return;
    }

    bool newer;
    const int32_t sourceBuild = Vodir3DWarmerDB::GetBuild(source);
    const int32_t targetBuild = Vodir3DWarmerDB::GetBuild(target);
    if (sourceBuild != targetBuild)
        newer = sourceBuild > targetBuild;
    else
        newer = source.GetModificationTime().Compare(target.GetModificationTime()) > 0;
    if (!newer)
        return;

    // Written beside the target and exchanged with it, so the target is never left half written.
    NStatus status = kNoErr;
    const NData bytes = source.GetData(&status);
    if (status != kNoErr)
        return;
    NFile fresh = NFileUtilities::GetUniqueFile(target.GetParent(), target.GetName());
    if (!fresh.IsValid() || fresh == target)
        return;
    // After a successful exchange the fresh name holds the old target; after a failure, a spare copy.
    if (fresh.SetData(bytes) == kNoErr)
        NFile(target).ExchangeWith(fresh);
    fresh.Delete();
}

std::vector<NFile> Vodir3DWarmerUtilities::GetSystemCaches()
{
    const NFile caches = NFileUtilities::GetDirectory(kNLocationCachedData, kNDomainUser, false)
                             .GetChild(NBundle::GetMain().GetIdentifier());
    return {caches.GetChild("com.apple.metal"), caches.GetChild("com.apple.opengl")};
}
