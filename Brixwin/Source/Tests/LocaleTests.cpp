/*
 * Checks the emulated Win32 locale and region queries against the preferred-language list and the
 * region code tables. The Locale fixture clears the preferred languages after each of its tests,
 * so no list set by one test reaches the next. The LocaleTables tests read the language map, the
 * default language ID and the alpha-2/GeoID table directly. GetLocaleInfo counts include the
 * terminator, while the GetGeoInfo expectations count characters without it.
 */
#include "System/CVodirBrixSystem.h"
#include "System/CVodirRegionCodeMap.h"

#include <windows.h>

#include <NLocale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace LocaleTests
{
class Locale : public ::testing::Test
{
  protected:
    // TearDown runs even after failed expectations, so a preferred-language override never leaks
    // into later tests.
    void TearDown() override { NLocale::SetPreferredLanguages({}); }
};
} // namespace LocaleTests

using LocaleTests::Locale;

TEST_F(Locale, LanguageIdFollowsThePreferredLanguages)
{
    // "sv" alone gives ID 0000 further down, so with {"sv", "fr"} the answer comes from fr, the
    // next language in the list the tables know. Five characters means four hex digits plus the
    // terminator.
    NLocale::SetPreferredLanguages({"sv", "fr"});
    WCHAR text[8];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, 5), 5);
    EXPECT_EQ(std::u16string(text), u"000c");
    uint32_t number = 0;
    // With LOCALE_RETURN_NUMBER the buffer receives a 32-bit number and the count is in WCHARs, so
    // 2 WCHARs hold its 4 bytes.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&number), 2),
              2);
    EXPECT_EQ(number, 0x000Cu);
    char narrow[8];
    // The narrow call counts chars the same way: "FRA" plus terminator is 4. Locale 0 is answered
    // from the same preferred list.
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_SABBREVCTRYNAME, narrow, 8), 4);
    EXPECT_STREQ(narrow, "FRA");

    // With no language the tables know, the ID reads 0000 and the country abbreviation is empty,
    // still counted as 1 for its terminator.
    NLocale::SetPreferredLanguages({"sv"});
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ILANGUAGE, narrow, 8), 5);
    EXPECT_STREQ(narrow, "0000");
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_SABBREVCTRYNAME, narrow, 8), 1);
    EXPECT_STREQ(narrow, "");

    SetLastError(0);
    // The buffer is filled with 'x' so the string check below proves a terminator was written.
    // This type returns an empty string with count 1 and still sets ERROR_INVALID_PARAMETER.
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_IDEFAULTANSICODEPAGE, narrow, 6), 1);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    SetLastError(0);
    // The ID needs 5 chars, so a 4-char buffer fails with 0. A null buffer of size 0 only asks for
    // the size and gets 5.
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ILANGUAGE, narrow, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ILANGUAGE, nullptr, 0), 5);
}

TEST_F(Locale, LocaleInfoExAnswersForTheNameGiven)
{
    WCHAR text[16];
    // GetLocaleInfoEx answers for the locale name it is given, not for the preferred list: "pt-BR"
    // gives its language part "pt", 3 with the terminator.
    EXPECT_EQ(GetLocaleInfoEx(u"pt-BR", LOCALE_SISO639LANGNAME, text, 9), 3);
    EXPECT_EQ(std::u16string(text), u"pt");
    EXPECT_EQ(GetLocaleInfoEx(u"en-US", LOCALE_SISO3166CTRYNAME, text, 16), 3);
    EXPECT_EQ(std::u16string(text), u"EN");
    EXPECT_EQ(GetLocaleInfoEx(u"de", LOCALE_SSHORTDATE, text, 16), 11);
    EXPECT_EQ(std::u16string(text), u"yyyy/MM/dd");
    // Asking for a number from this string-valued type fails with 0.
    EXPECT_EQ(GetLocaleInfoEx(u"de", LOCALE_SISO639LANGNAME | LOCALE_RETURN_NUMBER, text, 16), 0);
    SetLastError(0);
    // The short date needs 11 characters, so a 4-character buffer fails and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetLocaleInfoEx(u"de", LOCALE_SSHORTDATE, text, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(LocaleTables, LanguageMapAndDefaultLanguage)
{
    EXPECT_EQ(Brixwin::BrixWinLangIDFromISOLanguageCode(ISOLanguage(26)), 0x0007);
    EXPECT_EQ(Brixwin::BrixWinLangIDFromISOLanguageCode(ISOLanguage(115)), 0);
    EXPECT_EQ(Brixwin::BrixISOLanguageCodeFromWinLangID(0x0809), ISOLanguage(2));
    EXPECT_EQ(Brixwin::BrixISOLanguageCodeFromWinLangID(0x0407), ISOLanguage(0));
    EXPECT_EQ(GetUserDefaultLangID(), 0x0809);
}

TEST(LocaleTables, RegionCodes)
{
    const CVodirRegionCodeMap& map = CVodirRegionCodeMap::Get();
    // There are 250 alpha-2 codes but only 247 GeoIDs, so some codes have no GeoID. Those map to
    // 0, as "SS" does below, while strings missing from the table map to -1.
    EXPECT_EQ(map.GetAlpha2Count(), 250u);
    EXPECT_EQ(map.GetGeoIDCount(), 247u);
    struct Case
    {
        const char* alpha2;
        int geoID;
    } cases[] = {{"us", 244}, {"US", 244}, {"GB", 242}, {"DE", 94}, {"JP", 122}, {"SS", 0}, {"XX", -1}, {"Unknown", -1}};
    // The lookup ignores letter case, since "us" and "US" both give 244. A longer string such as
    // "Unknown" gets -1, like an unknown code.
    for (const Case& c : cases)
        EXPECT_EQ(map.ISO31661Alpha2ToGeoID(c.alpha2), c.geoID) << c.alpha2;

    char narrow[8];
    EXPECT_EQ(GetGeoInfoA(220, GEO_ISO3, narrow, 8, 0), 3);
    EXPECT_STREQ(narrow, "???");
    EXPECT_EQ(GetGeoInfoA(125, GEO_ISO3, narrow, 8, 0), 3);
    EXPECT_STREQ(narrow, "SJM");
    // Unknown GeoIDs, -1 included, return 0.
    EXPECT_EQ(GetGeoInfoA(333, GEO_ISO2, narrow, 8, 0), 0);
    EXPECT_EQ(GetGeoInfoA(-1, GEO_ISO2, narrow, 8, 0), 0);
    WCHAR wide[4] = {u'x'};
    // A 2-WCHAR buffer leaves no room for the terminator after "US": nothing is written and
    // wide[0] keeps 'x', though 2 is returned. A 3-WCHAR buffer gets the string.
    EXPECT_EQ(GetGeoInfoW(244, GEO_ISO2, wide, 2, 0), 2);
    EXPECT_EQ(wide[0], u'x');
    EXPECT_EQ(GetGeoInfoW(244, GEO_ISO2, wide, 3, 0), 2);
    EXPECT_EQ(std::u16string(wide), u"US");
    EXPECT_EQ(GetGeoInfoW(244, GEO_ISO3, nullptr, 0, 0), 3);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), -1);

    // Every GeoID maps back to the code it came from.
    for (int id : {244, 242, 94, 84, 217, 118, 122, 45, 203, 32, 39, 12, 166, 176, 90, 270, 257, 15126, 19618,
                   31706, 7299303, 10028789, 161832015, 161832256})
        EXPECT_EQ(map.ISO31661Alpha2ToGeoID(map.GeoIDToISO31661Alpha2(id)), id) << id;
}
