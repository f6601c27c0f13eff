#pragma once

#include "NDate.h"
#include "NString.h"

#include <cstdint>

// The system's date-formatter styles.
enum CFDateFormatterStyle : int
{
    kCFDateFormatterNoStyle = 0,
    kCFDateFormatterShortStyle = 1,
    kCFDateFormatterMediumStyle = 2,
    kCFDateFormatterLongStyle = 3,
    kCFDateFormatterFullStyle = 4,
};

// Seconds from 1904-01-01 to 2001-01-01.
inline constexpr int64_t kCFAbsoluteTimeIntervalSince1904 = 3061152000;

// A date and time in whole seconds since 1904-01-01 00:00:00, read as local time when formatted.
class CDateTime
{
  public:
    explicit CDateTime(int64_t seconds = 0) : mSeconds(seconds) { Initialize(); }
    // Fractions of a second are dropped.
    explicit CDateTime(const NDate& date);

    int64_t GetSeconds() const { return mSeconds; }

    bool operator<(const CDateTime& other) const { return mSeconds < other.mSeconds; }
    bool operator>(const CDateTime& other) const { return mSeconds > other.mSeconds; }

    // The date and/or the time in the locale's styles, one space between them; empty when neither is shown.
    NString GetTimeAsString(bool showDate, bool showTime, CFDateFormatterStyle dateStyle,
                            CFDateFormatterStyle timeStyle, const NString& locale) const;

  private:
    // Takes the system's default time zone into the cache once.
    static void Initialize();

    int64_t mSeconds;
};
