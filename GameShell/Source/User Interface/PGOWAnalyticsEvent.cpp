/*
 * Keeps per-control click counts and the name of the alert now shown. sCollecting is never set to
 * true, so AddClick returns at once, while SwitchAlert always records its argument.
 */
#include "User Interface/PGOWAnalyticsEvent.h"

namespace
{
// Main thread only.
bool sCollecting = false;
NDictionary sCounters;
NString sCurrentAlert;
} // namespace

void PGOWAnalyticsEvent::AddClick(const NString& control)
{
    if (!sCollecting)
        return;
    sCounters.SetValue(control, NVariant(sCounters.GetValueInt64(control) + 1));
}

void PGOWAnalyticsEvent::SwitchAlert(const NString& alert)
{
    sCurrentAlert = alert;
}

bool PGOWAnalyticsEvent::IsCollecting()
{
    return sCollecting;
}

NDictionary PGOWAnalyticsEvent::GetCounters()
{
    return sCounters;
}

NString PGOWAnalyticsEvent::GetCurrentAlert()
{
    return sCurrentAlert;
}
