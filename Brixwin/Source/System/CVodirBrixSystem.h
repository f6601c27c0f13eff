#pragma once

#include <windows.h>

#include "Strings/ISOLanguage.h"

namespace Brixwin
{
// A Windows language: primary language and sub-language.
struct BrixWinLanguage
{
    uint8_t primary = 0;
    uint8_t sublanguage = 0;

    LANGID GetLANGID() const { return LANGID(primary | (sublanguage << 10)); }
};

// The LANGID of a framework language; 0 for a language without a row.
LANGID BrixWinLangIDFromISOLanguageCode(ISOLanguage language);
// The framework language with exactly this LANGID, sub-language included; 0 when none.
ISOLanguage BrixISOLanguageCodeFromWinLangID(unsigned langID);
// Whether the language has a row.
bool BrixHasWinLanguage(ISOLanguage language);
// The three-letter country abbreviation of a language with a row; "" otherwise.
const char* BrixWinCountry3CC(ISOLanguage language);
} // namespace Brixwin
