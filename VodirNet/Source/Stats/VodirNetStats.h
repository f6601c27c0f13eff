#pragma once

#include "Service/CVodirNetCallback.h"
#include "Stats/CStatsResponders.h"
#include "Types/CVodirNetIDBase.h"

#include "NFile.h"
#include "NListener.h"
#include "NString.h"

#include <vector>

// What the overlay and the login manager ask of the statistics service.
namespace VodirNetStats
{
// kKNetErr_Unknown without the service, kKNetErr_UserOffline in offline mode, kKNetErr_Busy when nothing
// started.
VodirNetErr Download(CVodirNetCallbackRef<VodirNetStatsDownloaded_t>* ref);
VodirNetErr Download(CVodirNetCallbackRef<VodirNetStatsDownloaded_t>* ref, CVodirNetUserID user);
// Sends the logged-in user's values; the same answers as Download.
VodirNetErr Upload(CVodirNetCallbackRef<VodirNetStatsUploaded_t>* ref);
VodirNetErr LoadDefinitions(const NFile& file);
bool GetStat(const char* key, float* value);
bool GetStat(const char* key, int* value);
// The logged-in user's values; false for an unknown key or the other type.
bool SetStat(const char* key, float value);
bool SetStat(const char* key, int value);
std::vector<NString> GetKeys();
bool GetStatInfo(const char* key, bool* isInteger, double* window);
void AddListener(NListener* listener);
void RemoveListener(NListener* listener);
} // namespace VodirNetStats
