/*
 * Locates and installs the warmer's store file and names the system shader cache folders. It also
 * keeps a table from the game's level names to app level tags, which GetLevel and SetLevel match
 * against the first open warmer. Level calls go through WithOpenWarmer, which holds the device
 * list locked for the call and does nothing when no device has an open warmer.
 */
#include "Warmer/Vodir3DWarmerUtilities.h"

#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "NBundle.h"
#include "NFileUtilities.h"
#include "Device/Vodir3DDevice.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerAnalytics.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerTags.h"

#include <unordered_map>

NFile Vodir3DWarmerUtilities::GetVodirCacheFile(const NString& name)
{
    return CVodirFolders::GetAppSupport(name);
}

NFile Vodir3DWarmerUtilities::GetVodirCache()
{
    const NFile target = GetVodirCacheFile(kStoreName);
    // The server copy is installed first; the shipped copy then wins only if it is newer than
    // whatever the target has become.
    InstallVodirCache(GetVodirCacheFile(kServerStoreName), target);
    // The application's shipped copy, looked up by its whole file name.
    InstallVodirCache(CFileUtilities::GetBundleResource(kStoreName, NString(), NString()), target);
    return target;
}

void Vodir3DWarmerUtilities::InstallVodirCache(const NFile& source, const NFile& target)
{
    if (!source.IsValid() || !target.IsValid() || !source.IsFile())
        return;

    // A missing target gets a plain copy, with its parent folders made.
    if (!target.Exists())
    {
        source.CopyTo(target, NFileParents::Make);
        return;
    }

    bool newer;
    const int32_t sourceBuild = Vodir3DWarmerDB::GetBuild(source);
    const int32_t targetBuild = Vodir3DWarmerDB::GetBuild(target);
    // Build numbers decide first: a source at build 12 over a target at 10 is installed. With both
    // at 10, only a later modification time installs it.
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
    // A name equal to the target would write the copy over the target itself, so nothing is done.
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

namespace
{
// The level tables; set and read from the game's thread.
std::vector<NString> sLegacyLevels;
std::unordered_map<NString, NString> sLegacyLevelTags;

// The warmer of the first device whose warmer is open, with the device list locked for the call.
template <typename Function> bool WithOpenWarmer(Function&& function)
{
    const Vodir3DDevice::LockedDeviceList devices = Vodir3DDevice::GetLockedDeviceList();
    for (Vodir3DDevice* device : devices.Get())
    {
        Vodir3DWarmer* warmer = device->GetWarmer();
        if (warmer != nullptr && warmer->IsOpen())
        {
            function(*warmer);
            return true;
        }
    }
    return false;
}
} // namespace

void Vodir3DWarmerUtilities::SetLevels(const std::vector<NString>& levels, uint64_t)
{
    // Each call replaces the whole table.
    sLegacyLevels = levels;
    sLegacyLevelTags.clear();
    for (size_t position = 0; position < levels.size(); ++position)
        sLegacyLevelTags[levels[position]] = NString::Format(kK3DWarmerTagAppLevelN, int(position));
}

NString Vodir3DWarmerUtilities::GetLevel()
{
    NString level;
    WithOpenWarmer([&](Vodir3DWarmer& warmer) {
        const NString tag = warmer.GetCaptureTag();
        level = tag;
        // A reverse search through the table; with no open warmer the result stays empty.
        for (const auto& [name, levelTag] : sLegacyLevelTags)
        {
            if (levelTag == tag)
            {
                level = name;
                break;
            }
        }
    });
    return level;
}

void Vodir3DWarmerUtilities::SetLevel(const NString& level, K3DWarmerPriority priority)
{
    // The event is made and submitted even when no warmer is open.
    CVodirAnalyticsEvent event = Vodir3DWarmerAnalytics::MakeSetTag(level);
    WithOpenWarmer([&](Vodir3DWarmer& warmer) {
        // operator[] adds an empty entry for a name that is not listed, so that name stays in the
        // table afterwards.
        warmer.SetCaptureTag(sLegacyLevelTags[level]);
        warmer.SetPriority(priority);
    });
    event.Submit();
}

bool Vodir3DWarmerUtilities::Flush(NInterval seconds)
{
    bool done = true;
    WithOpenWarmer([&](Vodir3DWarmer& warmer) { done = warmer.Flush(seconds); });
    return done;
}
