#include "crDateTime.h"

#include "crScriptCalls.h"
#include "locLoc.h"
#include "stlString.h"

#include <array>
#include <cstring>
#include <tuple>

namespace YOK
{

namespace
{

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The translation markers of the date parts; an index outside a table has no marker.
struct DateTimeTranslationStrings
{
    std::array<std::string, 32> days;
    std::array<std::string, 13> months;
    std::array<std::string, 41> years;
    std::array<std::string, 24> hours;
    std::string am = "[[YOK_1537][am][datetime_am]]";
    std::string pm = "[[YOK_1538][pm][datetime_pm]]";

    DateTimeTranslationStrings()
    {
        for (int i = 1; i <= 31; ++i)
            days[size_t(i)] = stlPrintf("[[YOK_%d][%02d][datetime_day]]", 1538 + i, i);
        for (int i = 1; i <= 12; ++i)
            months[size_t(i)] = stlPrintf("[[YOK_%d][%s][datetime_month]]", 1569 + i, kMonthNames[i - 1]);
        for (int i = 0; i <= 40; ++i)
            years[size_t(i)] = stlPrintf("[[YOK_%d][%d][datetime_year]]", 1582 + i, 2000 + i);
        for (int i = 0; i <= 23; ++i)
            hours[size_t(i)] = stlPrintf("[[YOK_%d][%02d][datetime_hour]]", 1623 + i, i);
    }
};

const DateTimeTranslationStrings& Strings()
{
    static const DateTimeTranslationStrings strings;
    return strings;
}

// The marker's text in the default language: "[[id][text][context]]" gives text; anything else stays.
std::string MarkerText(const std::string& marker)
{
    if (marker.rfind("[[", 0) != 0)
        return marker;
    const size_t open = marker.find("][");
    const size_t close = open == std::string::npos ? open : marker.find("][", open + 2);
    if (close == std::string::npos)
        return marker;
    return marker.substr(open + 2, close - open - 2);
}

// A part from its table, or the plain number when the table has no entry for it.
template <size_t N>
std::string Part(const std::array<std::string, N>& table, int index, int value, const char* plain)
{
    if (index >= 0 && size_t(index) < N && !table[size_t(index)].empty())
        return MarkerText(table[size_t(index)]);
    return stlPrintf(plain, value);
}

} // namespace

DateTime::DateTime(const SYSTEMTIME& t)
    : year(t.wYear), month(t.wMonth), dayOfWeek(t.wDayOfWeek), day(t.wDay), hour(t.wHour), minute(t.wMinute),
      second(t.wSecond), millisecond(t.wMilliseconds)
{
}

DateTime::DateTime(_Now)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    *this = DateTime(now);
}

void DateTime::ToSystemTime(SYSTEMTIME& t) const
{
    t = {year, month, dayOfWeek, day, hour, minute, second, millisecond};
}

bool DateTime::operator<(const DateTime& o) const
{
    return std::tie(year, month, day, hour, minute, second, millisecond) <
           std::tie(o.year, o.month, o.day, o.hour, o.minute, o.second, o.millisecond);
}

// A part's marker for translation, or the plain number when the table has none.
template <size_t N>
static std::string Marker(const std::array<std::string, N>& table, int index, int value, const char* plain)
{
    if (index >= 0 && size_t(index) < N && !table[size_t(index)].empty())
        return table[size_t(index)];
    return stlPrintf(plain, value);
}

std::string DateTime::GetDateTimeTranslated() const
{
    const DateTimeTranslationStrings& s = Strings();
    // With the scripts' translation in place the texts go through it; else the default language stands.
    if (Loc::GetTable() != nullptr && GetScriptCalls() != nullptr)
    {
        std::vector<std::string> params = {
            Marker(s.days, day, day, "%02d"),
            Marker(s.months, month, month, "%02d"),
            Marker(s.years, int(year) - 2000, year, "%d"),
            Marker(s.hours, hour, hour, "%02d"),
            stlPrintf("%02d", minute),
            stlPrintf("%02d", second),
            hour < 12 ? s.am : s.pm,
        };
        return Loc::Translatef_IntsAsStrings("[[YOK_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]", params);
    }
    // "[[YOK_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]" in the default language.
    const std::string parts[7] = {
        Part(s.days, day, day, "%02d"),
        Part(s.months, month, month, "%02d"),
        Part(s.years, int(year) - 2000, year, "%d"),
        Part(s.hours, hour, hour, "%02d"),
        stlPrintf("%02d", minute),
        stlPrintf("%02d", second),
        MarkerText(hour < 12 ? s.am : s.pm),
    };
    return parts[0] + "-" + parts[1] + "-" + parts[2] + " " + parts[3] + ":" + parts[4] + ":" + parts[5] + " " +
           parts[6];
}

} // namespace YOK
