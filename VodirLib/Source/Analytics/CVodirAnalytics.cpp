#include "Analytics/CVodirAnalytics.h"

CVodirAnalytics* CVodirAnalytics::Get()
{
    // Never destroyed: events may be submitted while the process ends.
    static auto* sStore = new CVodirAnalytics();
    return sStore;
}

void CVodirAnalytics::Queue(const CVodirAnalyticsEvent& event)
{
    std::lock_guard guard(mLock);
    mQueue.push_back(event);
}

std::vector<CVodirAnalyticsEvent> CVodirAnalytics::GetQueued() const
{
    std::lock_guard guard(mLock);
    return mQueue;
}

std::vector<CVodirAnalyticsEvent> CVodirAnalytics::TakeQueued()
{
    std::lock_guard guard(mLock);
    std::vector<CVodirAnalyticsEvent> taken;
    taken.swap(mQueue);
    return taken;
}
