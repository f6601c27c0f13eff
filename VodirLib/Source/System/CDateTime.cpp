/*
 * Formats CDateTime values through ICU. The first construction of any CDateTime caches the system
 * zone's identifier once per process. GetTimeAsString then turns the local seconds since 1904 into
 * an absolute moment using that zone's offset. It formats the date and the time with new ICU
 * formatters set to the same zone.
 */
#include "System/CDateTime.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kUnixTo2001 = 978307200.0;

std::once_flag gZoneOnce;
NString gTimeZone; // mTimeZone: Olson identifier of the system's zone
// Stays false when the system reports an empty identifier; then no offset is removed, and ICU's
// own default zone does the formatting.
bool gTimeZoneSet = false;

icu::DateFormat::EStyle ToICU(CFDateFormatterStyle style)
{
    switch (style)
    {
        case kCFDateFormatterShortStyle:
            return icu::DateFormat::kShort;
        case kCFDateFormatterMediumStyle:
            return icu::DateFormat::kMedium;
        case kCFDateFormatterLongStyle:
            return icu::DateFormat::kLong;
        case kCFDateFormatterFullStyle:
            return icu::DateFormat::kFull;
        default:
            return icu::DateFormat::kNone;
    }
}

NString Format(icu::DateFormat* format, UDate moment)
{
    if (format == nullptr)
        return NString();
    // Each formatter is new, so the zone is set on every call; the formatter takes ownership of
    // the zone it is given.
    if (gTimeZoneSet)
        format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(gTimeZone.GetStdString())));
    icu::UnicodeString text;
    format->format(moment, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return NString(utf8);
}
} // namespace

// GetTime counts seconds since 2001, and adding the span from 1904 re-bases it: 10.7 becomes 10 +
// 3061152000.
CDateTime::CDateTime(const NDate& date)
    : mSeconds(int64_t(std::trunc(date.GetTime())) + kCFAbsoluteTimeIntervalSince1904)
{
    Initialize();
}

void CDateTime::Initialize()
{
    std::call_once(gZoneOnce,
                   []
                   {
                       gTimeZone = NTimeZone::GetIdentifier(kNTimeZoneDefault);
                       gTimeZoneSet = gTimeZone.IsNotEmpty();
                   });
}

NString CDateTime::GetTimeAsString(bool showDate, bool showTime, CFDateFormatterStyle dateStyle,
                                   CFDateFormatterStyle timeStyle, const NString& locale) const
{
    // The seconds are local time: take the zone's offset at that moment off to reach the absolute moment.
    double since2001 = double(mSeconds - kCFAbsoluteTimeIntervalSince1904);
    if (gTimeZoneSet)
        since2001 -= NTimeZone::GetOffset(gTimeZone, NDate(since2001));
    // UDate is milliseconds since 1970, hence the shift from 2001 and the factor of 1000.
    const UDate moment = (since2001 + kUnixTo2001) * 1000.0;
    const icu::Locale where = icu::Locale::createFromName(locale.GetUTF8());

    NString text;
    if (showDate)
    {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(ToICU(dateStyle), where));
        text = Format(format.get(), moment);
        if (showTime)
            text += " ";
    }
    if (showTime)
    {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(ToICU(timeStyle), where));
        text += Format(format.get(), moment);
    }
    return text;
}
