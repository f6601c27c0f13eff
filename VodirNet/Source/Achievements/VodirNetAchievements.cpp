/*
 * Free functions in front of the achievements service: each looks up the registered
 * CVodirNetAchievements instance and returns a failure code or an empty result when none is
 * registered. Queries take the copies the service hands back and scan them in order by id, so the
 * first match wins and the service's own sets are never changed from here.
 */
#include "Achievements/VodirNetAchievements.h"

#include "Achievements/CVodirNetAchievements.h"
#include "Core/VodirNetCore.h"
#include "User/VodirNetUser.h"

namespace VodirNetAchievements
{
namespace
{
CVodirNetAchievements* Service()
{
    return CVodirNetService::Get<CVodirNetAchievements>();
}

// The first entry of that id, confirmed set first.
bool FindUnlocked(const char* id, CVodirNetXMLAchievement& found)
{
    CVodirNetAchievements* service = Service();
    if (service == nullptr || id == nullptr)
        return false;
    for (const CVodirNetXMLAchievement& entry : service->GetUnlocked())
    {
        // The comparison is made against the raw C string; a null id has already been turned away
        // above.
        if (entry.GetID() == id)
        {
            found = entry;
            return true;
        }
    }
    return false;
}

bool FindDefinition(const char* id, CVodirNetXMLAchievementDetails& found)
{
    CVodirNetAchievements* service = Service();
    if (service == nullptr || id == nullptr)
        return false;
    for (const CVodirNetXMLAchievementDetails& details : service->GetDetails())
    {
        if (details.GetID() == id)
        {
            found = details;
            return true;
        }
    }
    return false;
}
} // namespace

VodirNetErr Download(CVodirNetCallbackRef<VodirNetAchievementsDownloaded_t>* ref)
{
    CVodirNetAchievements* service = Service();
    if (service == nullptr)
        return kKNetErr_Unknown;
    // While offline, the cached unlocks are loaded in place of a fetch and the call reports
    // kKNetErr_UserOffline even though the local state was refreshed.
    if (VodirNetUser::IsOffline())
    {
        service->LoadOfflineAchievements(CVodirNetUserID(0));
        return kKNetErr_UserOffline;
    }
    // The facade gets the fetch callback from DownloadUnlocked and ties it to the caller's ref; a
    // null callback there means no fetch started.
    return VodirNetCallFacade<CVodirNetAchievements, VodirNetAchievementsDownloaded_t>(
        ref, [](CVodirNetAchievements& achievements) { return achievements.DownloadUnlocked(); });
}

VodirNetErr LoadAchievements(const NFile& definitions, const NFile& iconsFolder)
{
    CVodirNetAchievements* service = Service();
    return service != nullptr ? service->LoadAchievements(definitions, iconsFolder) : kKNetErr_Aborted;
}

VodirNetErr Unlock(const char* id)
{
    CVodirNetAchievements* service = Service();
    if (service == nullptr)
        return kKNetErr_Unknown;
    // AddUnlock refuses an empty id or one already confirmed, and both cases are reported as
    // kKNetErr_InvalidArgument.
    if (id == nullptr || !service->AddUnlock(NString(id), NDate()))
        return kKNetErr_InvalidArgument;
    return kKNetErr_None;
}

bool IsUnlocked(const char* id)
{
    CVodirNetXMLAchievement entry;
    // An entry only counts as unlocked when it carries a date, so a dateless record reads as
    // locked.
    return FindUnlocked(id, entry) && entry.HasDate();
}

NDate GetDate(const char* id)
{
    CVodirNetXMLAchievement entry;
    if (FindUnlocked(id, entry))
        return entry.GetDate();
    // An unknown id yields a date of 0.0 rather than a failure code.
    return NDate(0.0);
}

std::vector<NString> GetUnlocked()
{
    // The ids come in the service's order: confirmed entries sorted by id, then the pending ones.
    std::vector<NString> ids;
    if (CVodirNetAchievements* service = Service())
        for (const CVodirNetXMLAchievement& entry : service->GetUnlocked())
            ids.push_back(entry.GetID());
    return ids;
}

std::vector<NString> GetAchievementKeys()
{
    std::vector<NString> keys;
    if (CVodirNetAchievements* service = Service())
        for (const CVodirNetXMLAchievementDetails& details : service->GetDetails())
            keys.push_back(details.GetID());
    return keys;
}

VodirNetErr GetDetails(const char* id, bool* secret, int32_t* points, NString* progressStat, int32_t* minProgress,
                       int32_t* maxProgress, NFile* iconFile)
{
    CVodirNetXMLAchievementDetails details;
    if (!FindDefinition(id, details))
        return kKNetErr_Unavailable;
    if (secret != nullptr)
        *secret = details.IsSecret();
    if (points != nullptr)
        *points = details.GetPoints();
    if (progressStat != nullptr)
        *progressStat = details.GetProgressStat();
    if (minProgress != nullptr)
        *minProgress = details.GetMinProgress();
    if (maxProgress != nullptr)
        *maxProgress = details.GetMaxProgress();
    // The icon file is resolved against the icons folder given to LoadAchievements, whether or not
    // that file exists.
    if (iconFile != nullptr)
        *iconFile = Service()->GetIconsFolder().GetChild(details.GetIconFilename());
    return kKNetErr_None;
}

VodirNetErr GetLocalizedDetails(const char* id, ISOLanguage language, NString* name, NString* description)
{
    CVodirNetXMLAchievementDetails details;
    if (!FindDefinition(id, details))
        return kKNetErr_Unavailable;
    // An empty name is remembered as kKNetErr_Unavailable but does not stop the description from
    // being filled in.
    VodirNetErr result = kKNetErr_None;
    if (name != nullptr)
    {
        *name = details.GetLocalizedName(language);
        if (name->IsEmpty())
            result = kKNetErr_Unavailable;
    }
    if (description != nullptr)
    {
        *description = details.GetLocalizedDescription(language);
        if (description->IsEmpty())
            return kKNetErr_Unavailable;
    }
    return result;
}

void AddAchievementsListener(NListener* listener)
{
    // Without a registered service the listener is dropped silently, and
    // RemoveAchievementsListener likewise does nothing.
    if (CVodirNetAchievements* service = Service())
        service->AddListener(listener);
}

void RemoveAchievementsListener(NListener* listener)
{
    if (CVodirNetAchievements* service = Service())
        service->RemoveListener(listener);
}
} // namespace VodirNetAchievements
