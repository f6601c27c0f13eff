#pragma once

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Forward.h"
#include "NDigest.h"
#include "NString.h"
#include "NanoTypes.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <vector>

// Builds the analytics events that report every change the warmer makes to its store. Each event of an
// object carries the store's schema version; an event that is not to be submitted is built and dropped.
class Vodir3DWarmerAnalytics
{
  public:
    NStatus StoreObject(Vodir3DWarmerObject& object, const std::vector<NString>& tags, bool submit);
    NStatus ReplaceObject(const NDigest128& oldID, const NDigest128& newID);
    NStatus ReportObject(const NDigest128& id, K3DWarmerReason reason);
    NStatus DeleteObject(const NDigest128& id, K3DWarmerReason reason);
    NStatus UpdateObjectTime(const NDigest128& id, double seconds, bool submit);
    NStatus UpdateObjectTags(const NDigest128& id, const std::vector<NString>& tags, bool submit);

    // The level change event, time-stamped now; the caller submits it.
    static CVodirAnalyticsEvent MakeSetTag(const NString& levelName);

    // The field name of a state blob: its id as 32 lower-case hexadecimal digits.
    static NString GetStateKey(const NDigest128& stateID);
};
