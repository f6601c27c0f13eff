/*
 * Maps framework languages to Windows LANGIDs and three-letter country codes through one fixed
 * table. Each lookup is a linear scan that takes the first matching row. Row 0 holds the neutral
 * language with an empty country, and it is the fallback for unknown languages.
 */
#include "System/CVodirBrixSystem.h"

#include <stringapiset.h>

namespace
{
struct LanguageRow
{
    ISOLanguage language;
    Brixwin::BrixWinLanguage windows;
    const char* country3;
};

// The languages the emulation answers for, with the country each stands for.
constexpr LanguageRow gBrixISOToWinLanguageMap[] = {
    {ISOLanguage(0), {LANG_NEUTRAL, 0}, ""},
    {ISOLanguage(1), {LANG_ENGLISH, SUBLANG_ENGLISH_US}, "USA"},
    {ISOLanguage(2), {LANG_ENGLISH, SUBLANG_ENGLISH_UK}, "GBR"},
    {ISOLanguage(37), {LANG_FRENCH, 0}, "FRA"},
    {ISOLanguage(30), {LANG_SPANISH, 0}, "ESP"},
    {ISOLanguage(26), {LANG_GERMAN, 0}, "DEU"},
    {ISOLanguage(55), {LANG_ITALIAN, 0}, "ITA"},
    {ISOLanguage(85), {LANG_DUTCH, 0}, "NLD"},
    {ISOLanguage(93), {LANG_PORTUGUESE, 0}, "PRT"},
    {ISOLanguage(91), {LANG_POLISH, 0}, "POL"},
    {ISOLanguage(98), {LANG_RUSSIAN, 0}, "RUS"},
    {ISOLanguage(23), {LANG_CZECH, 0}, "CZE"},
    {ISOLanguage(25), {LANG_DANISH, 0}, "DNK"},
    {ISOLanguage(57), {LANG_JAPANESE, 0}, "JPN"},
};

// Returns null when no row carries the language; callers turn that into the row-0 or empty
// answers.
const LanguageRow* FindRow(ISOLanguage language)
{
    for (const LanguageRow& row : gBrixISOToWinLanguageMap)
        if (row.language == language)
            return &row;
    return nullptr;
}
} // namespace

namespace Brixwin
{
LANGID BrixWinLangIDFromISOLanguageCode(ISOLanguage language)
{
    const LanguageRow* row = FindRow(language);
    // For example, ISOLanguage(2) gives LANG_ENGLISH | SUBLANG_ENGLISH_UK << 10, which is 0x0809;
    // an unknown language gives row 0's LANGID, which is 0.
    return row != nullptr ? row->windows.GetLANGID() : gBrixISOToWinLanguageMap[0].windows.GetLANGID();
}

ISOLanguage BrixISOLanguageCodeFromWinLangID(unsigned langID)
{
    // The comparison is exact, so 0x040C does not match the French row, whose sub-language 0 gives
    // 0x000C.
    for (const LanguageRow& row : gBrixISOToWinLanguageMap)
        if (row.windows.GetLANGID() == langID)
            return row.language;
    return ISOLanguage(0);
}

bool BrixHasWinLanguage(ISOLanguage language)
{
    // ISOLanguage(0) counts as having a row, because row 0 is in the table.
    return FindRow(language) != nullptr;
}

const char* BrixWinCountry3CC(ISOLanguage language)
{
    const LanguageRow* row = FindRow(language);
    return row != nullptr ? row->country3 : "";
}
} // namespace Brixwin
