/*
 * Checks that NLocale splits POSIX-style names into language and country codes. Also checks that a
 * name set with SetCurrentName decides the current locale and the preferred language list.
 */
#include "NLocale.h"

#include <gtest/gtest.h>

namespace nlocale_tests
{
struct Case
{
    const char* name;
    const char* language;
    const char* country;
};

TEST(NLocaleTests, ParsesPosixNames)
{
    // An encoding after "." and a modifier after "@" are dropped, and "-" works like "_". The
    // country is uppercased, and a numeric region such as 419 is kept. "C", "POSIX", "C.UTF-8" and
    // the empty name fall back to "en", and a country containing a non-letter is dropped.
    const Case cases[] = {
        {"de_DE.UTF-8", "de", "DE"}, {"pt_BR", "pt", "BR"},   {"en-gb", "en", "GB"},
        {"fr_CA.UTF-8@euro", "fr", "CA"}, {"ja", "ja", ""},    {"es_419", "es", "419"},
        {"C", "en", ""},             {"POSIX", "en", ""},     {"", "en", ""},
        {"C.UTF-8", "en", ""},       {"de_D!.UTF-8", "de", ""},
    };
    for (const Case& c : cases)
    {
        NLocale locale{NString(c.name)};
        EXPECT_EQ(locale.GetLanguageCode(), c.language) << c.name;
        EXPECT_EQ(locale.GetCountryCode(), c.country) << c.name;
    }
}

TEST(NLocaleTests, OverrideWinsOverEnvironmentAndFormsPreferredLanguage)
{
    NLocale::SetCurrentName("pt_BR.UTF-8");
    EXPECT_EQ(NLocale::GetCurrent().GetIdentifier(), "pt_BR");
    // The identifier uses "_" while the preferred language joins the same parts with "-".
    EXPECT_EQ(NLocale::GetPreferredLanguages(), std::vector<NString>{"pt-BR"});
    NLocale::SetCurrentName("de");
    EXPECT_EQ(NLocale::GetPreferredLanguages(), std::vector<NString>{"de"});
    // Resets the name to empty at the end, so the values set here do not stay in place for later
    // tests.
    NLocale::SetCurrentName(NString());
}
} // namespace nlocale_tests
