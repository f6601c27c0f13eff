#pragma once

#include "Strings/ISOLanguage.h"

// Maps the player's language to one the online service supports.
class CVodirNetLanguageUtils
{
  public:
    // Supported languages unchanged, Latin-American Spanish to Spanish, everything else to English.
    static ISOLanguage GetClosestLanguage(ISOLanguage language);
};
