#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NNumber.h"
#include "NString.h"
#include "NVariant.h"

#include <concepts>
#include <cstdint>
#include <vector>

// One analytics event: a name, the time it was made (seconds since 2001) and typed values under text keys.
// A value is an NNumber (a 64-bit integer or a double), an NString or an NData; setting a key again
// replaces its value. Submitting hands a copy to the process-wide store and empties the event. One thread
// at a time uses an event.
class CVodirAnalyticsEvent
{
  public:
    explicit CVodirAnalyticsEvent(const NString& name);

    const NString& GetID() const { return mName; }
    const NString& GetName() const { return mName; }
    double GetTime() const { return mTime; }
    const NDictionary& GetValues() const { return mValues; }
    bool IsUnique() const { return mUnique; }

    // Integers of any width, bools included, are kept as 64-bit integers.
    template <std::integral T> void SetValue(const NString& key, T value)
    {
        mValues.SetValue(key, NNumber(int64_t(value)));
    }
    void SetValue(const NString& key, double value) { mValues.SetValue(key, NNumber(value)); }
    void SetValue(const NString& key, const NString& value) { mValues.SetValue(key, value); }
    void SetValue(const NString& key, const char* value) { mValues.SetValue(key, NString(value)); }
    void SetValue(const NString& key, const NData& value) { mValues.SetValue(key, value); }

    bool HasKey(const NString& key) const { return mValues.HasKey(key); }
    // The keys in the dictionary's order; the flag is not used.
    std::vector<NString> GetKeys(bool sorted = false) const;
    // The value; empty when the key is absent.
    NVariant GetValue(const NString& key) const { return mValues.GetValue(key); }

    // Hands the event to the store, then clears the name, the time and the values.
    void Submit();
    // Submits an event with that name, the current time and no values.
    static void Submit(const NString& name);

  private:
    bool mUnique = false;
    NString mName;
    double mTime;
    NDictionary mValues;
};
