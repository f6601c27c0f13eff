#pragma once

#include "NString.h"

#include <functional>
#include <map>

// An analytics event: a name, the time it was made and string values. Submit hands it to the analytics
// queue (the sink installed by start-up; without one the event is dropped) and clears it.
class CVodirAnalyticsEvent
{
  public:
    using Values = std::map<NString, NString>;
    using Sink = std::function<void(const NString& name, double time, const Values& values)>;

    explicit CVodirAnalyticsEvent(const NString& name);

    void SetValue(const NString& key, const NString& value) { mValues[key] = value; }
    void Submit();

    static void SetSink(Sink sink);

  private:
    NString mName;
    double mTime;
    Values mValues;
};
