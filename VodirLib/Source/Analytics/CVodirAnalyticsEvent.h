#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"

#include <cstdint>

// One analytics event: a name, the time it was made and typed values under text keys. Submitting hands it
// to the process-wide store and empties it; an event never submitted is dropped.
class CVodirAnalyticsEvent
{
  public:
    explicit CVodirAnalyticsEvent(const NString& name);

    const NString& GetName() const { return mName; }
    double GetTime() const { return mTime; }
    const NDictionary& GetValues() const { return mValues; }

    void SetValue(const NString& key, int64_t value) { mValues.SetValue(key, value); }
    void SetValue(const NString& key, double value) { mValues.SetValue(key, value); }
    void SetValue(const NString& key, const NString& value) { mValues.SetValue(key, value); }
    void SetValue(const NString& key, const char* value) { mValues.SetValue(key, NString(value)); }
    void SetValue(const NString& key, const NData& value) { mValues.SetValue(key, value); }

    void Submit();
    static void Submit(const NString& name);

  private:
    NString mName;
    double mTime;
    NDictionary mValues;
};
