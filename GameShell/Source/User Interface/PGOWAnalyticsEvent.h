#pragma once

#include "NDictionary.h"
#include "NString.h"

// Usage counts of the options pages. Collection is off for the whole run: reports only remember the alert
// shown now.
class PGOWAnalyticsEvent
{
  public:
    static void AddClick(const NString& control);
    static void SwitchAlert(const NString& alert);

    static bool IsCollecting();
    static NDictionary GetCounters();
    static NString GetCurrentAlert();
};
