/*
 * Checks the online client's small value helpers against fixed tables: error-code names, decimal
 * id texts and id text forms, conversion between server times and NDate values, and the closest
 * supported language for a code. Each table loop streams its input text, so a failure names the
 * case.
 */
#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"
#include "Util/CVodirNetLanguageUtils.h"
#include "Util/CVodirNetTimeUtils.h"

#include "Strings/CVodirLanguage.h"

#include <gtest/gtest.h>

namespace VodirNetTypesTests
{
TEST(VodirNetErrNames, EveryCodeHasItsNameAndOthersAreInvalid)
{
    EXPECT_STREQ(VodirNetStrErr(kKNetErr_None), "kKNetErr_None");
    EXPECT_STREQ(VodirNetStrErr(kKNetErr_HTTPServiceUnavialable), "kKNetErr_HTTPServiceUnavialable");
    // Codes 53 and 54 still have names; 55 and any negative code get the invalid-enum text.
    EXPECT_STREQ(VodirNetStrErr(VodirNetErr(53)), "kKNetErr_Unknown");
    EXPECT_STREQ(VodirNetStrErr(VodirNetErr(54)), "kKNetErr_Count");
    EXPECT_STREQ(VodirNetStrErr(VodirNetErr(55)), "Invalid VodirNetErr Enum");
    EXPECT_STREQ(VodirNetStrErr(VodirNetErr(-1)), "Invalid VodirNetErr Enum");
}

TEST(VodirNetIDs, TextFormsReadAndWrite)
{
    struct Case
    {
        const char* text;
        uint32_t id;
    };
    // Leading zeros are accepted, a sign or any non-digit gives 0, and 4294967301 gives 0 rather
    // than the 5 its low 32 bits hold; the 23-digit text stops at its eleventh digit, before the
    // 64-bit sum could overflow.
    const Case cases[] = {
        {"123", 123},        {"12a", 0},  {"", 0},           {"-5", 0}, {"4294967295", 4294967295u},
        {"4294967296", 0},   {"4294967301", 0}, {"000042", 42}, {"99999999999999999999999", 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(VodirNetIDConvertFromIDString(test.text), test.id) << test.text;

    EXPECT_EQ(CVodirNetUserID().ToString(), "0");
    EXPECT_EQ(CVodirNetUserID(4294967295u).ToString(), "4294967295");
    EXPECT_EQ(CVodirNetLobbyID(7).GetType(), kVodirNetIDLobby);
}

TEST(VodirNetTime, ServerTimesAndDatesConvert)
{
    // A server time equal to this reference is NDate 0, and NDate counts seconds where server
    // times count milliseconds: 1.5 becomes the reference plus 1500.
    const uint64_t reference = 978307200000ull;
    EXPECT_EQ(CVodirNetTimeUtils::ToNDate(NNumber(reference)).GetTime(), 0.0);
    EXPECT_EQ(CVodirNetTimeUtils::FromNDate(NDate(0.0)).GetUInt64(), reference);
    EXPECT_EQ(CVodirNetTimeUtils::NDateToString(NDate(1.5)), NString(std::to_string(reference + 1500)));
    // Before 1970 there is no server time.
    EXPECT_EQ(CVodirNetTimeUtils::FromNDate(NDate(-1.0e10)).GetUInt64(), 0u);
}

TEST(VodirNetLanguages, ClosestSupportedLanguage)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Regional codes do not all map to their base language: es_AR and es_419 become es, while
    // es_MX and ca fall back to en.
    const Case cases[] = {
        {"es_AR", "es"}, {"es_419", "es"}, {"pt_BR", "pt_BR"}, {"ca", "en"},    {"en_GB", "en"},
        {"de", "de"},    {"zh_TW", "zh_TW"}, {"uk", "uk"},     {"es_MX", "en"},
    };
    for (const Case& test : cases)
    {
        const ISOLanguage in = CVodirLanguage::GetISOCodeFromISOCharacterCode(test.code);
        const ISOLanguage out = CVodirNetLanguageUtils::GetClosestLanguage(in);
        EXPECT_EQ(out, CVodirLanguage::GetISOCodeFromISOCharacterCode(test.expected)) << test.code;
    }
    EXPECT_EQ(CVodirNetLanguageUtils::GetClosestLanguage(kISOLanguageUnknown), kISOLanguageUnknown);
}
} // namespace VodirNetTypesTests
