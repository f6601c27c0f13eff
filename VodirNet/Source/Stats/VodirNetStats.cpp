/*
 * Free functions over the registered CVodirNetStats service. Each call looks up the service, and
 * without it returns kKNetErr_Unknown, false or an empty list, or does nothing. Reads and writes
 * always address the logged-in user's values. Download and Upload are also refused in offline mode
 * before VodirNetCallFacade runs the member call passed to it as a lambda. SetStat only changes
 * values held locally; they reach the service through Upload.
 */
#include "Stats/VodirNetStats.h"

#include "Core/VodirNetCore.h"
#include "Stats/CVodirNetStats.h"
#include "User/VodirNetUser.h"

namespace VodirNetStats
{
namespace
{
// Looked up on every call, so the functions keep working across the service being registered or
// removed.
CVodirNetStats* Service()
{
    return CVodirNetService::Get<CVodirNetStats>();
}
} // namespace

// Downloads the logged-in user's values.
VodirNetErr Download(CVodirNetCallbackRef<VodirNetStatsDownloaded_t>* ref)
{
    return Download(ref, VodirNetUser::GetID());
}

// The service is checked before offline mode, so a missing service reports kKNetErr_Unknown even
// while offline.
VodirNetErr Download(CVodirNetCallbackRef<VodirNetStatsDownloaded_t>* ref, CVodirNetUserID user)
{
    if (Service() == nullptr)
        return kKNetErr_Unknown;
    if (VodirNetUser::IsOffline())
        return kKNetErr_UserOffline;
    return VodirNetCallFacade<CVodirNetStats, VodirNetStatsDownloaded_t>(
        ref, [user](CVodirNetStats& stats) { return stats.Download(user); });
}

VodirNetErr Upload(CVodirNetCallbackRef<VodirNetStatsUploaded_t>* ref)
{
    if (Service() == nullptr)
        return kKNetErr_Unknown;
    if (VodirNetUser::IsOffline())
        return kKNetErr_UserOffline;
    return VodirNetCallFacade<CVodirNetStats, VodirNetStatsUploaded_t>(
        ref, [](CVodirNetStats& stats) { return stats.Upload(); });
}

VodirNetErr LoadDefinitions(const NFile& file)
{
    CVodirNetStats* service = Service();
    return service != nullptr ? service->LoadDefinitions(file) : kKNetErr_Unknown;
}

bool GetStat(const char* key, float* value)
{
    CVodirNetStats* service = Service();
    // A null key is rejected before an NString is built from it. The value is read through the
    // same overload's type check.
    return service != nullptr && key != nullptr && service->GetValue(VodirNetUser::GetID(), NString(key), value);
}

bool GetStat(const char* key, int* value)
{
    CVodirNetStats* service = Service();
    return service != nullptr && key != nullptr && service->GetValue(VodirNetUser::GetID(), NString(key), value);
}

bool SetStat(const char* key, float value)
{
    CVodirNetStats* service = Service();
    // Changes the local value and marks it unsent; nothing is sent until Upload.
    return service != nullptr && key != nullptr && service->SetValue(NString(key), value);
}

bool SetStat(const char* key, int value)
{
    CVodirNetStats* service = Service();
    return service != nullptr && key != nullptr && service->SetValue(NString(key), value);
}

std::vector<NString> GetKeys()
{
    CVodirNetStats* service = Service();
    // The logged-in user always has a set, so this returns every defined key whenever the service
    // exists.
    return service != nullptr ? service->GetKeys(VodirNetUser::GetID()) : std::vector<NString>();
}

bool GetStatInfo(const char* key, bool* isInteger, double* window)
{
    CVodirNetStats* service = Service();
    return service != nullptr && key != nullptr && service->GetStatInfo(NString(key), isInteger, window);
}

// Without the service the listener is silently not added.
void AddListener(NListener* listener)
{
    if (CVodirNetStats* service = Service())
        service->AddListener(listener);
}

void RemoveListener(NListener* listener)
{
    if (CVodirNetStats* service = Service())
        service->RemoveListener(listener);
}
} // namespace VodirNetStats
