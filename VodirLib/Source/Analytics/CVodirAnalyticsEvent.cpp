#include "Analytics/CVodirAnalyticsEvent.h"

#include "Analytics/CVodirAnalytics.h"

#include "NTimeUtilities.h"

CVodirAnalyticsEvent::CVodirAnalyticsEvent(const NString& name) : mName(name), mTime(NTimeUtilities::GetTime()) {}

void CVodirAnalyticsEvent::Submit()
{
    CVodirAnalytics::Get()->Queue(*this);
    mName.Clear();
    mValues.Clear();
}

void CVodirAnalyticsEvent::Submit(const NString& name)
{
    CVodirAnalyticsEvent(name).Submit();
}
