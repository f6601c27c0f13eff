/*
 * Holds a graphics layer's link to the warmer: the constructor sets the task limit from the
 * processor count, FinaliseWarmerClient registers the client for its classes and
 * ShutdownWarmerClient unregisters it, each doing nothing when there is no warmer.
 */
#include "Warmer/Vodir3DWarmerClient.h"

#include "NSystemUtilities.h"
#include "Warmer/Vodir3DWarmer.h"

#include <algorithm>

Vodir3DWarmerClient::Vodir3DWarmerClient(Vodir3DWarmer* warmer, const std::vector<NString>& classes)
    : mWarmer(warmer), mClasses(classes), mMaxTasks(GetDefaultMaxTasks(NSystemUtilities::GetCPUCount()))
{
}

void Vodir3DWarmerClient::GetRecentObjects(std::unordered_set<NDigest128>&) {}

uint32_t Vodir3DWarmerClient::GetDefaultMaxTasks(uint32_t cpuCount)
{
    // For example, 8 processors give 4 tasks, and 1 processor gives 0, which is raised to 1.
    return std::max<uint32_t>(cpuCount / 2, 1);
}

bool Vodir3DWarmerClient::CanAcceptTasks() const
{
    const uint32_t limit = mMaxTasks.load();
    // A limit of 0 makes this always true.
    return limit == 0 || mRunningTasks.load() < limit;
}

void Vodir3DWarmerClient::FinaliseWarmerClient()
{
    if (mWarmer != nullptr)
        mWarmer->RegisterClient(this, mClasses);
}

void Vodir3DWarmerClient::ShutdownWarmerClient()
{
    if (mWarmer != nullptr)
        mWarmer->UnregisterClient(this);
}
