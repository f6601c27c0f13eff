#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Service/CVodirNetCallback.h"

#include "Strings/ISOLanguage.h"

#include "NDate.h"
#include "NFile.h"
#include "NListener.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// What the overlay, the statistics service and the login manager ask of the achievements service.
namespace VodirNetAchievements
{
// kKNetErr_Unknown without the service; kKNetErr_UserOffline (after loading the device's cache) in offline
// mode; kKNetErr_Busy when no fetch started.
VodirNetErr Download(CVodirNetCallbackRef<VodirNetAchievementsDownloaded_t>* ref);
// kKNetErr_Aborted without the service.
VodirNetErr LoadAchievements(const NFile& definitions, const NFile& iconsFolder);
// Records an unlock made now on this device; kKNetErr_InvalidArgument for an empty or already confirmed id.
VodirNetErr Unlock(const char* id);

// Confirmed or pending with a date.
bool IsUnlocked(const char* id);
// The zero date when the id is not unlocked.
NDate GetDate(const char* id);
std::vector<NString> GetUnlocked();
std::vector<NString> GetAchievementKeys();
// kKNetErr_Unavailable without the service or a definition of that id.
VodirNetErr GetDetails(const char* id, bool* secret, int32_t* points, NString* progressStat, int32_t* minProgress,
                       int32_t* maxProgress, NFile* iconFile);
// The texts of the closest supported language; kKNetErr_Unavailable when a requested one is empty.
VodirNetErr GetLocalizedDetails(const char* id, ISOLanguage language, NString* name, NString* description);

void AddAchievementsListener(NListener* listener);
void RemoveAchievementsListener(NListener* listener);
} // namespace VodirNetAchievements
