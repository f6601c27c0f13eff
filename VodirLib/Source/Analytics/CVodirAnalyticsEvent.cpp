/*
 * Makes events stamped with the current time and hands copies to the process-wide store; Submit
 * then clears the event, so submitting it again adds one with no name.
 */
#include "Analytics/CVodirAnalyticsEvent.h"

#include "Analytics/CVodirAnalytics.h"

#include "NTimeUtilities.h"

CVodirAnalyticsEvent::CVodirAnalyticsEvent(const NString& name) : mName(name), mTime(NTimeUtilities::GetTime()) {}

std::vector<NString> CVodirAnalyticsEvent::GetKeys(bool) const
{
    return mValues.GetKeys();
}

void CVodirAnalyticsEvent::Submit()
{
    CVodirAnalytics::Get()->AddEvent(*this);
    mName.Clear();
    mTime = 0.0;
    mValues.Clear();
}

void CVodirAnalyticsEvent::Submit(const NString& name)
{
    CVodirAnalyticsEvent(name).Submit();
}
